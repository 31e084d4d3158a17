/*
 * Drives the ways into the match panel of a live editor and checks what then stands in the
 * editor's one modal slot. The fixture writes a short clip, a copy of it and a preset file to a
 * scratch folder, and the tests drop those paths on the window, press the browser's action button
 * or call openMatch(). Buttons that swap one overlay for another post the second half of the work,
 * so messages have to be pumped before the slot is read again. The later tests cover the graph
 * timers behind the panel and posted calls that outlive the window.
 */
#include "framework/ui/PresetBrowser.h"
#include "framework/ui/SettingsModal.h"
#include "match/panel/MatchPanel.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "tests/ui/support/LivePlay.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using sorvan::uitest::pumpMessages;

// Members are built in the order they are declared: the settings root comes before the processor,
// and the processor before the editor made from it. The scratch folder has its path by the time
// the constructor body fills it.
struct MatchEntryTest : ::testing::Test
{
    MatchEntryTest()
    {
        folder.createDirectory();
        // A short stereo clip, and a preset file of this product.
        juce::WavAudioFormat wav;
        // The writer takes over the output stream. The format is 8000 Hz, stereo, 16 bit, so the
        // 800 samples below last 0.1 s.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            new juce::FileOutputStream(folder.getChildFile("TAKE.WAV")), 8000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer(2, 800);
        // A sine of 0.05 radians a sample, about 64 Hz at this rate, with a peak of 0.5. The right
        // channel is a copy of the left.
        for (int s = 0; s < 800; ++s)
            buffer.setSample(0, s, 0.5f * std::sin(0.05f * float(s)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 800);
        writer->writeFromAudioSampleBuffer(buffer, 0, 800);
        // Destroying the writer completes the WAV header and closes the file; a copy taken earlier
        // could be cut short.
        writer.reset();
        folder.getChildFile("TAKE.WAV").copyFileTo(folder.getChildFile("take verb.wav"));
        folder.getChildFile("Hall.sorvan")
            .replaceWithText(processor.presets.presetToJson(processor.presets.currentPreset(), ""));
    }

    ~MatchEntryTest() override
    {
        // The editor, with any panel and clips it holds, goes before the files are deleted and
        // before the processor it was made from.
        editor.reset();
        folder.deleteRecursively();
    }

    juce::String path(const char* name) const { return folder.getChildFile(name).getFullPathName(); }
    // Null both when the slot is empty and when another overlay fills it, so a non-null result
    // also proves the type.
    MatchPanel* panel() const { return dynamic_cast<MatchPanel*>(editor->modal.get()); }

    sorvan::uitest::ScopedSettingsRoot root;
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor{
        dynamic_cast<SorvanAudioProcessorEditor*>(processor.createEditor())};
    juce::File folder = juce::File::createTempFile("matchentry");
};

// The lone preset's expected text comes from the header itself, so what is checked is that the
// editor passes such a drop on, not the wording. The fixture makes nothing under /x, so those
// answers have to come from the file names. Three audio files still say "these two", and a preset
// beside one audio file does not count: the text is "this file".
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
        // Interest in a drag follows the text: notes.txt has none, so the window refuses it.
        EXPECT_EQ(editor->isInterestedInFileDrag(c.paths), c.text.isNotEmpty());
    }

    // Audio with a preset: the panel opens with the audio; the preset is not imported.
    const auto userPresets = plx::PresetManager::appDataFolder("Sorvan").getChildFile("Presets");
    const int presetsBefore = userPresets.getNumberOfChildFiles(juce::File::findFiles);
    // The preset is listed first, so the panel has to look past it to find the audio.
    editor->filesDropped({path("Hall.sorvan"), path("TAKE.WAV")}, 10, 10);
    ASSERT_NE(panel(), nullptr);
    auto* first = panel();
    ASSERT_NE(first->dryBox->clip, nullptr);
    EXPECT_EQ(first->dryBox->clip->name, "TAKE.WAV");
    EXPECT_EQ(userPresets.getNumberOfChildFiles(juce::File::findFiles), presetsBefore);

    // Audio dropped while the panel is open goes to that panel.
    editor->filesDropped({path("take verb.wav")}, 10, 10);
    // The same address shows that the open panel was kept. Its dry box already holds TAKE.WAV, so
    // the new clip goes to the wet box.
    EXPECT_EQ(panel(), first);
    ASSERT_NE(first->wetBox->clip, nullptr);
    EXPECT_EQ(first->wetBox->clip->name, "take verb.wav");

    // Audio dropped over another overlay replaces it by a new panel.
    EditorTestAccess::header(*editor).showSettings();
    ASSERT_NE(dynamic_cast<plx::SettingsModal*>(editor->modal.get()), nullptr);
    editor->filesDropped({path("TAKE.WAV")}, 10, 10);
    ASSERT_NE(panel(), nullptr);
    EXPECT_EQ(panel()->dryBox->clip->name, "TAKE.WAV");
    // The earlier panel had a clip here. An empty wet box shows that nothing was carried over,
    // which comparing addresses could not prove, since freed memory may be used again.
    EXPECT_EQ(panel()->wetBox->clip, nullptr);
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
        // The click posts its work, so the panel is in the slot only after the pump.
        browser->actionButton.onClick();
        pumpMessages();
        ASSERT_NE(panel(), nullptr);
        EXPECT_EQ(panel()->seed, 1u);
        EXPECT_EQ(panel()->dryBox->clip, nullptr);
        EXPECT_TRUE(panel()->matchButton.isVisible());
        EXPECT_FALSE(panel()->matchButton.isEnabled());
        EXPECT_FALSE(panel()->swapButton.isVisible());
        // The second round expects seed 1 again. A panel kept or restored from this round would
        // show 2.
        ++panel()->seed; // the next round must start afresh
    }

    // SAVE AS NEW: the panel goes first, then the browser opens in the free slot.
    panel()->saveAsNewButton.onClick();
    // Before the pump the slot may be empty or still hold a hidden overlay; both count as closed.
    EXPECT_EQ(editor->modal == nullptr || !editor->modal->isVisible(), true);
    pumpMessages();
    EXPECT_NE(dynamic_cast<plx::PresetBrowser*>(editor->modal.get()), nullptr);
}

// Behind the match panel's dimmed card the live graphs stand still, since every repaint there
// costs the window a frame; they run again, each at its own rate, as soon as the panel closes.
TEST_F(MatchEntryTest, TheLiveGraphsStandStillBehindThePanelAndRunAgainOnceItCloses)
{
    using Access = EditorTestAccess;
    sorvan::uitest::LivePlay play(processor);
    sorvan::uitest::paintToImage(*editor);
    auto& shape = Access::shapeGraph(*editor);
    auto& sound = Access::liveSound(*editor);
    const std::vector<juce::Timer*> graphs{&Access::eqCurve(*editor), &Access::pitchScope(*editor),
                                           &Access::stereoScope(*editor), &Access::duckHistoryGraph(*editor),
                                           &Access::duckResponseGraph(*editor)};
    // Each timer's interval is noted before the panel covers it, to compare with the rate it
    // restarts at.
    std::vector<int> intervals;
    for (auto* g : graphs)
        intervals.push_back(g->getTimerInterval());
    const auto running = [&] {
        return std::count_if(graphs.begin(), graphs.end(), [](auto* g) { return g->isTimerRunning(); });
    };
    // If a timer were not running here, the later count of 0 would prove nothing about the panel.
    ASSERT_EQ(running(), 5);
    const auto phrase = [](std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); };
    const auto tick = [&](double) { Access::tick(*editor); };

    const auto covered = [&] {
        sorvan::uitest::RepaintWatch watch(*editor);
        play.play(0.5, phrase, tick);
        EXPECT_EQ(running(), 0);
        // This must hold the second time too, after half a second of uncovered play, so no frames
        // may be left from before the panel opened.
        EXPECT_TRUE(sound.frames.empty()) << "the live analysis went on";
        EXPECT_EQ(std::count(watch.repainted.begin(), watch.repainted.end(), &shape.motion), 0);
    };
    // Closed by the panel itself: everything runs again at once.
    editor->openMatch();
    covered();
    panel()->closeButton.onClick();
    // No tick comes between the click and this check: closing by the panel's own button restarts
    // the timers directly.
    EXPECT_EQ(running(), 5);
    for (size_t i = 0; i < graphs.size(); ++i)
        EXPECT_EQ(graphs[i]->getTimerInterval(), intervals[i]);
    play.play(0.5, phrase, tick);
    EXPECT_FALSE(sound.hits.empty());
    EXPECT_FALSE(shape.hitsShown.empty());

    // Replaced by another overlay: from the next tick.
    editor->openMatch();
    covered();
    Access::header(*editor).showPresetBrowser(false);
    // Here the panel is replaced from outside and does not close itself, so the restart waits for
    // this tick.
    Access::tick(*editor);
    EXPECT_EQ(running(), 5);
}

TEST_F(MatchEntryTest, AWindowClosedBeforeAPostedCallRunsLeavesNoCrash)
{
    // The browser's action and SAVE AS NEW both post a call, then the window closes.
    EditorTestAccess::header(*editor).showPresetBrowser(false);
    dynamic_cast<plx::PresetBrowser*>(editor->modal.get())->actionButton.onClick();
    editor.reset();
    // The posted call runs now, with its editor already destroyed.
    pumpMessages();

    editor.reset(dynamic_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    editor->openMatch();
    panel()->saveAsNewButton.onClick();
    editor.reset();
    pumpMessages();
    // There is no value to compare; getting this far is the result.
    SUCCEED();
}
} // namespace
