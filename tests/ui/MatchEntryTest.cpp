#include "framework/ui/PresetBrowser.h"
#include "framework/ui/SettingsModal.h"
#include "match/panel/MatchPanel.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using sorvan::uitest::pumpMessages;

struct MatchEntryTest : ::testing::Test
{
    MatchEntryTest()
    {
        folder.createDirectory();
        // A short stereo clip, and a preset file of this product.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::FileOutputStream(folder.getChildFile("TAKE.WAV")), 8000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer(2, 800);
        for (int s = 0; s < 800; ++s)
            buffer.setSample(0, s, 0.5f * std::sin(0.05f * float(s)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 800);
        writer->writeFromAudioSampleBuffer(buffer, 0, 800);
        writer.reset();
        folder.getChildFile("TAKE.WAV").copyFileTo(folder.getChildFile("take verb.wav"));
        folder.getChildFile("Hall.sorvan")
            .replaceWithText(processor.presets.presetToJson(processor.presets.currentPreset(), ""));
    }

    ~MatchEntryTest() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }
    MatchPanel* panel() const { return dynamic_cast<MatchPanel*>(editor->modal.get()); }

    sorvan::uitest::ScopedSettingsRoot root;
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor{
        dynamic_cast<SorvanAudioProcessorEditor*>(processor.createEditor())};
    juce::File folder = juce::File::createTempFile("matchentry");
};

TEST_F(MatchEntryTest, DropsWithAudioGoToMatchingAndOthersToTheHeader)
{
    const auto headerText = EditorTestAccess::header(*editor).describeDrop({path("Hall.sorvan")});
    ASSERT_TRUE(headerText.isNotEmpty());
    const struct
    {
        juce::StringArray paths;
        juce::String text;
    } cases[] = {
        {{"/x/TAKE.WAV"}, "Drop to match a reverb with this file"},
        {{"/x/a.aiff", "/x/b.aiff", "/x/c.aiff"}, "Drop to match a reverb with these two"},
        {{path("Hall.sorvan")}, headerText},
        {{path("Hall.sorvan"), "/x/clip.bwclip"}, "Drop to match a reverb with this file"},
        {{"/x/notes.txt"}, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(editor->fileDrop.describe(c.paths), c.text) << c.paths.joinIntoString(" + ");
        EXPECT_EQ(editor->isInterestedInFileDrag(c.paths), c.text.isNotEmpty());
    }

    // Audio with a preset: the panel opens with the audio; the preset is not imported.
    const auto userPresets = plx::PresetManager::appDataFolder("Sorvan").getChildFile("Presets");
    const int presetsBefore = userPresets.getNumberOfChildFiles(juce::File::findFiles);
    editor->filesDropped({path("Hall.sorvan"), path("TAKE.WAV")}, 10, 10);
    ASSERT_NE(panel(), nullptr);
    auto* first = panel();
    ASSERT_TRUE(first->dryBox->clip.has_value());
    EXPECT_EQ(first->dryBox->clip->name, "TAKE.WAV");
    EXPECT_EQ(userPresets.getNumberOfChildFiles(juce::File::findFiles), presetsBefore);

    // Audio dropped while the panel is open goes to that panel.
    editor->filesDropped({path("take verb.wav")}, 10, 10);
    EXPECT_EQ(panel(), first);
    ASSERT_TRUE(first->wetBox->clip.has_value());
    EXPECT_EQ(first->wetBox->clip->name, "take verb.wav");

    // Audio dropped over another overlay replaces it by a new panel.
    EditorTestAccess::header(*editor).showSettings();
    ASSERT_NE(dynamic_cast<plx::SettingsModal*>(editor->modal.get()), nullptr);
    editor->filesDropped({path("TAKE.WAV")}, 10, 10);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->dryBox->clip->name, "TAKE.WAV");
    EXPECT_FALSE(panel()->wetBox->clip.has_value());
}

TEST_F(MatchEntryTest, TheBrowserActionOpensAFreshPanelAndSaveAsNewOpensTheBrowserAfterIt)
{
    for (int round = 0; round < 2; ++round)
    {
        EditorTestAccess::header(*editor).showPresetBrowser(false);
        auto* browser = dynamic_cast<plx::PresetBrowser*>(editor->modal.get());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->actionButton.getButtonText(),
                  juce::String::fromUTF8("MATCH A REVERB\xe2\x80\xa6"));
        browser->actionButton.onClick();
        pumpMessages();
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->seed, 1u);
        EXPECT_FALSE(panel()->dryBox->clip.has_value());
        EXPECT_TRUE(panel()->matchButton.isVisible());
        EXPECT_FALSE(panel()->matchButton.isEnabled());
        EXPECT_FALSE(panel()->swapButton.isVisible());
        ++panel()->seed; // the next round must start afresh
    }

    // SAVE AS NEW: the panel goes first, then the browser opens in the free slot.
    panel()->saveAsNewButton.onClick();
    EXPECT_EQ(editor->modal == nullptr || !editor->modal->isVisible(), true);
    pumpMessages();
    EXPECT_NE(dynamic_cast<plx::PresetBrowser*>(editor->modal.get()), nullptr);
}

TEST_F(MatchEntryTest, AWindowClosedBeforeAPostedCallRunsLeavesNoCrash)
{
    // The browser's action and SAVE AS NEW both post a call, then the window closes.
    EditorTestAccess::header(*editor).showPresetBrowser(false);
    dynamic_cast<plx::PresetBrowser*>(editor->modal.get())->actionButton.onClick();
    editor.reset();
    pumpMessages();

    editor.reset(dynamic_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    editor->openMatch();
    panel()->saveAsNewButton.onClick();
    editor.reset();
    pumpMessages();
    SUCCEED();
}
} // namespace
