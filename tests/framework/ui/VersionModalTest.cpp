/*
 * Checks the version overlay and the text it copies for a support request or for pasting back. The
 * header builds the version record and the settings text; the overlay joins the two, and the
 * preset manager must be able to read the result again. The overlay's tests replace its hooks for
 * the clipboard, links and closing, so they record calls instead of reaching the system. The
 * settings tests change parameters, locks and the shared settings, and clear away what would
 * outlast the processor.
 */
#include "framework/ui/VersionModal.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using juce::Rectangle;
using sorvan::uitest::HeaderEditor;
using sorvan::uitest::pumpMessages;

// A middle dot between spaces. The bytes are UTF-8, which has to be said: a juce::String made from
// a plain char pointer expects ASCII.
const juce::String dot = juce::String(juce::CharPointer_UTF8(" \xc2\xb7 "));

// Fixes everything but the commit, so the card tests do not depend on the revision this build was
// made from.
plx::VersionInfo infoWith(const juce::String& commit)
{
    return {"SORVAN", "REVERB", "1.0.3", "VST3" + dot + "64-bit", commit, "Legal"};
}

struct VersionModalTest : ::testing::Test
{
    SorvanAudioProcessor processor;
};

TEST_F(VersionModalTest, VersionRecordOfThisBuild)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    auto info = h.getVersionInfo();
    EXPECT_EQ(info.name, "SORVAN");
    EXPECT_EQ(info.kind, "REVERB");
    EXPECT_EQ(info.version, "1.0.3");
    EXPECT_EQ(info.version, juce::String(JucePlugin_VersionString)) << "the host and the overlay agree";
    // No wrapper built the fixture's processor, so its type is undefined and the format falls back
    // to the general name.
    EXPECT_EQ(info.build, "Plugin" + dot + "64-bit");
    EXPECT_EQ(info.commit, plx::buildCommit());

    // A wrapper sets the type for the processors it builds, as each plug-in format does.
    for (const auto& [type, format] : {std::pair{juce::AudioProcessor::wrapperType_VST3, "VST3"},
                                       std::pair{juce::AudioProcessor::wrapperType_LV2, "LV2"},
                                       std::pair{juce::AudioProcessor::wrapperType_Standalone, "Standalone"},
                                       std::pair{juce::AudioProcessor::wrapperType_AudioUnit, "AU"}})
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
        SorvanAudioProcessor hosted;
        // The type is read while a processor is constructed. It is set back at once, so that
        // processors made later in the run do not inherit it; the editor below takes the format
        // from the processor.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        HeaderEditor hostedEditor(hosted);
        const auto hostedInfo = hostedEditor.header.getVersionInfo();
        EXPECT_EQ(hostedInfo.build, juce::String(format) + dot + "64-bit");
        auto summary = "SORVAN 1.0.3" + dot + format + dot + "64-bit";
        // A build may carry no commit; the summary then ends after "64-bit", without a trailing
        // dot.
        if (hostedInfo.commit.isNotEmpty())
            summary << dot << hostedInfo.commit;
        EXPECT_EQ(hostedInfo.summary(), summary);
    }
    // 42 is no wrapper type JUCE defines: an unknown value must still give a name.
    EXPECT_EQ(plx::formatName(static_cast<juce::AudioProcessor::WrapperType>(42)), "Plugin");

    h.nameOverride = "SORVAN X";
    h.versionNote = "beta";
    info = h.getVersionInfo();
    EXPECT_EQ(info.name, "SORVAN X");
    EXPECT_EQ(info.version, "1.0.3 beta");
}

TEST_F(VersionModalTest, CardShrinksWithoutACommit)
{
    // The commit takes one row of 22 px, 304 - 282. With three rows the card starts at (530 - 304)
    // / 2 = 113 and the copy button at 113 + 66 + 152 = 331; with two rows they are at 124 and 124
    // + 44 + 152 = 320.
    for (const auto& [commit, height, rows] : {std::tuple{"f65843d", 304, 3}, std::tuple{"", 282, 2}})
    {
        plx::VersionModal modal(infoWith(commit));
        modal.setBounds(0, 0, 720, 530);
        EXPECT_EQ(modal.card(), Rectangle<int>(190, (530 - height) / 2, 340, height));
        EXPECT_EQ(modal.commitCopy.isVisible(), rows == 3);
        EXPECT_EQ(modal.copyButton.getY(), modal.card().getY() + 22 * rows + 152);
        EXPECT_EQ(modal.copyButton.getBounds().getCentreX(), 360);
        EXPECT_EQ(modal.info.summary().contains("f65843d"), rows == 3);
    }
}

TEST_F(VersionModalTest, CopiesTheSummaryAndSettingsAndSaysSoFor1500ms)
{
    HeaderEditor editor(processor);
    editor.header.showVersion();
    auto* modal = dynamic_cast<plx::VersionModal*>(editor.modal.get());
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(modal->copyButton.isVisible());
    juce::StringArray clipboard;
    // Collects the copies in order, so the test can tell them apart and leaves the system's
    // clipboard alone.
    modal->copyToClipboard = [&clipboard](const juce::String& text) { clipboard.add(text); };

    modal->copyButton.triggerClick();
    pumpMessages();
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_EQ(clipboard[0], modal->info.summary() + "\n" + editor.header.copySettingsText());
    // Square brackets mark the id and value pairs of the parameter lines; the summary line above
    // them must hold none.
    EXPECT_FALSE(clipboard[0].upToFirstOccurrenceOf("\n", false, false).contains("["));
    EXPECT_EQ(modal->copyButton.getButtonText(), "COPIED");

    // A second press restarts the 1.5 s: the text comes back well after the first press's
    // 1.5 s would have ended. Only a lower bound on the wall clock, which a busy machine
    // cannot break; it allows for the framework's timers firing up to a tenth of a second
    // early.
    EXPECT_EQ(modal->getTimerInterval(), 1500);
    // Leaves about 300 ms of the first press's time. If the second press did not restart the
    // timer, the text would come back after those 300 ms, well short of the 1000 ms asked for
    // below.
    pumpMessages(1200);
    const auto secondPress = juce::Time::getMillisecondCounter();
    modal->copyButton.triggerClick();
    EXPECT_EQ(modal->copyButton.getButtonText(), "COPIED");
    ASSERT_TRUE(
        sorvan::uitest::pumpUntil([&] { return modal->copyButton.getButtonText() == "COPY SETTINGS"; }));
    // Both counters are unsigned 32-bit values, so the difference stays right even if the counter
    // wraps between them.
    EXPECT_GE(juce::Time::getMillisecondCounter() - secondPress, 1000u);

    // The revision line copies the summary alone; the link opens the maker's site.
    std::vector<juce::URL> opened;
    // Records the address and reports success, so no browser opens during the test.
    modal->openUrl = [&opened](const juce::URL& url) {
        opened.push_back(url);
        return true;
    };
    sorvan::uitest::OnDesktop window(editor);
    // The revision line shows only when the build has a commit, so this part depends on how the
    // tests were built.
    if (modal->commitCopy.isVisible())
    {
        window.click(modal->commitCopy, {5.0f, 5.0f});
        EXPECT_EQ(clipboard[clipboard.size() - 1], modal->info.summary());
    }
    window.click(modal->link, {5.0f, 5.0f});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(false), plx::VersionModal::site().toString(false));
}

TEST_F(VersionModalTest, ClosesOnPlainReturnOrEscapeAndOutsideTheCard)
{
    plx::VersionModal modal(infoWith("abc"));
    modal.setBounds(0, 0, 720, 530);
    int closes = 0;
    // The overlay stands alone here, without an editor. The hook only counts, so the same overlay
    // serves for every key and click.
    modal.onClose = [&closes] { ++closes; };
    const auto command = juce::ModifierKeys::commandModifier;
    struct Case
    {
        juce::KeyPress key;
        bool closes;
    };
    // Return closes this overlay, unlike the settings one, but either key counts only without
    // modifiers.
    for (const auto& c :
         {Case{juce::KeyPress(juce::KeyPress::escapeKey), true},
          Case{juce::KeyPress(juce::KeyPress::returnKey), true},
          Case{juce::KeyPress(juce::KeyPress::escapeKey, command, 0), false},
          Case{juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0), false},
          Case{juce::KeyPress('a'), false}})
    {
        closes = 0;
        EXPECT_EQ(modal.keyPressed(c.key), c.closes) << c.key.getTextDescription();
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.key.getTextDescription();
    }

    sorvan::uitest::OnDesktop window(modal);
    closes = 0;
    window.click(modal, modal.card().getCentre().toFloat());
    EXPECT_EQ(closes, 0);
    // The card is 340 px wide and centred in 720, so it starts at x = 190 and this point is well
    // outside it.
    window.click(modal, {10.0f, 10.0f});
    EXPECT_EQ(closes, 1);
    modal.closeButton.triggerClick();
    pumpMessages();
    // The count was not reset after the click outside: one from that click and one from the
    // button.
    EXPECT_EQ(closes, 2);
}

struct CopySettingsTest : ::testing::Test
{
    void TearDown() override
    {
        // A key left behind would add a settings line to the copied text, and the first test
        // counts on there being none at its start.
        settings().removeValue("stopCutsTail");
        settings().saveIfNeeded();
    }
    static juce::PropertiesFile& settings() { return plx::PresetManager::settingsFor("Sorvan"); }

    SorvanAudioProcessor processor;
};

TEST_F(CopySettingsTest, ListsThePresetEveryParameterAndTheSharedSettings)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    // Trimmed first because a closing newline would give an empty last line, which would upset the
    // line count and the lookup of the last line below.
    auto lines = juce::StringArray::fromLines(h.copySettingsText().trimEnd());
    EXPECT_EQ(lines[0], "Preset: Init");
    EXPECT_EQ(lines.size(), 1 + static_cast<int>(processor.presets.params.size())) << "no settings line yet";

    // One change for each thing the text must show or leave out: locks as marks, the favourite not
    // at all, the shared setting on a last line of its own, and the new decay value as "(changed)"
    // after the preset's name.
    processor.presets.lockedIds = {"freeze", "mix"};
    processor.presets.setFavourite("Init", true);
    settings().setValue("stopCutsTail", true);
    processor.parameters.getParameter("decay")->setValueNotifyingHost(0.3f);
    lines = juce::StringArray::fromLines(h.copySettingsText().trimEnd());
    EXPECT_EQ(lines[0], "Preset: Init (changed)");

    for (size_t i = 0; i < processor.presets.params.size(); ++i)
    {
        auto* p = processor.presets.params[i];
        const auto& line = lines[static_cast<int>(i) + 1];
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.startsWith(p->getName(100) + ": "));
        // The pair holds the parameter's id and its real value, not the normalised 0 to 1 one, as
        // plain number text. It comes after the readable value, which is free to be rounded or
        // worded.
        const auto pair =
            "  [" + p->paramID + " = " + plx::numberText(p->convertFrom0to1(p->getValue())) + "]";
        EXPECT_TRUE(line.contains(pair));
        auto marks = line.fromLastOccurrenceOf("]", false, false);
        // freeze carries both marks: it is locked above, and presets leave it out whether it is
        // locked or not.
        if (p->paramID == "freeze")
            EXPECT_EQ(marks, " (not in presets) (locked)");
        else if (p->paramID == "mix")
            EXPECT_EQ(marks, " (locked)");
        else
            EXPECT_EQ(marks, "");
        // The unit follows the value once.
        const auto value =
            line.fromFirstOccurrenceOf(": ", false, false).upToLastOccurrenceOf("  [", false, false);
        const auto label = p->getLabel().trim();
        if (label.isNotEmpty())
        {
            EXPECT_TRUE(value.endsWith(label));
            // A parameter's own text may already end in its unit; adding the label again would
            // give something like "2 s s".
            EXPECT_FALSE(value.endsWith(label + " " + label));
        }
    }
    EXPECT_TRUE(lines[lines.size() - 1].startsWith("Settings for every instance: "));
    // A true value is written as 1, the text form of a boolean var.
    EXPECT_TRUE(lines[lines.size() - 1].contains("stopCutsTail = 1"));
    EXPECT_FALSE(lines[lines.size() - 1].contains("favourites"));
    // TearDown removes only stopCutsTail, so the favourite has to be taken back here.
    processor.presets.setFavourite("Init", false);
}

// A name holding what no reader takes (as a name read by an older version may): the copied
// text is well-formed, names it as one rule mends it, and pastes back.
TEST_F(CopySettingsTest, ACopyOfANameHoldingWhatNoReaderTakesIsWellFormedAndPastesBack)
{
    HeaderEditor editor(processor);
    auto& presets = processor.presets;
    // Two surrogate halves, each added as a character of its own, and the first value past
    // Unicode's last code point, 0x10FFFF. Each is replaced by one U+FFFD, hence the three in the
    // expected text.
    presets.setName("Odd " + juce::String::charToString(0xD800) + juce::String::charToString(0xDC00) +
                    juce::String::charToString(0x110000));
    processor.parameters.getParameter("decay")->setValueNotifyingHost(0.3f);
    const auto decay = processor.parameters.getParameter("decay")->getValue();
    const auto text = editor.header.copySettingsText();
    // Mending text that is already well-formed changes nothing, so equality shows there was
    // nothing left to mend.
    EXPECT_EQ(plx::wellFormedText(text), text);
    EXPECT_TRUE(text.startsWith(
        juce::String::fromUTF8("Preset: Odd \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD (changed)\n")));

    // Moved away from the copied 0.3, so that only the paste can bring it back.
    processor.parameters.getParameter("decay")->setValueNotifyingHost(0.7f);
    ASSERT_EQ(presets.pastePreset(text), "");
    EXPECT_NEAR(processor.parameters.getParameter("decay")->getValue(), decay, 1e-5f);
}

// Makes a round trip for each factory preset: apply it, note its real values, copy the text, move
// to the preset 17 places on, then paste. As 17 is less than the 64 presets, the wrapped index is
// a different one each time: 46 goes to 63, 47 to 0.
TEST_F(CopySettingsTest, PastedBackEveryFactoryPresetComesBack)
{
    HeaderEditor editor(processor);
    auto& presets = processor.presets;
    ASSERT_EQ(presets.factories.size(), 64u);
    auto* freeze = processor.parameters.getParameter("freeze");
    auto* mix = processor.parameters.getParameter("mix");
    presets.lockedIds = {"mix"};

    for (size_t i = 0; i < presets.factories.size(); ++i)
    {
        presets.applyFactory(static_cast<int>(i));
        const auto name = presets.getName();
        SCOPED_TRACE(name);
        // Real values in the order of params, so expected[k] belongs to params[k] when they are
        // compared after the paste.
        std::vector<float> expected;
        for (auto* p : presets.params)
            expected.push_back(p->convertFrom0to1(p->getValue()));
        // The summary goes in front, as the overlay's copy button puts it, so pasting has to cope
        // with a line that holds no setting.
        const auto text = editor.header.getVersionInfo().summary() + "\n" + editor.header.copySettingsText();

        // Move everything away, the excluded and the locked parameters included.
        presets.applyFactory(static_cast<int>((i + 17) % presets.factories.size()));
        presets.setName(name);
        // Mirrored within the normalised range, so that a paste that wrongly set freeze or mix
        // from the text would show.
        const float frozen = 1.0f - freeze->getValue();
        freeze->setValueNotifyingHost(frozen);
        const float lockedMix = 1.0f - mix->getValue();
        mix->setValueNotifyingHost(lockedMix);

        ASSERT_EQ(presets.pastePreset(text), "");
        EXPECT_EQ(presets.getName(), name);
        // A pasted preset counts as changed, even when its values match the factory preset of that
        // name.
        EXPECT_TRUE(presets.dirty.load());
        for (size_t k = 0; k < presets.params.size(); ++k)
        {
            auto* p = presets.params[k];
            // The paste must leave these two alone, so they are compared with their mirrored
            // values after the loop.
            if (p->paramID == "freeze" || p->paramID == "mix")
                continue;
            const float v = p->convertFrom0to1(p->getValue());
            // The tolerance is relative above 1 and absolute below: a value of 8000 may be off by
            // 0.04, one of 0.5 by 0.000005. The values have been through text and the parameter's
            // own range conversion.
            EXPECT_NEAR(v, expected[k], 5e-6f * std::max(1.0f, std::abs(expected[k]))) << p->paramID;
        }
        EXPECT_FLOAT_EQ(mix->getValue(), lockedMix) << "a locked parameter keeps its value";
        EXPECT_FLOAT_EQ(freeze->getValue(), frozen) << "presets never set freeze";
    }
}
} // namespace
