/*
 * Pastes clipboard texts into a preset manager and checks which are accepted, what they set and
 * what a refusal leaves untouched. A text may hold a JSON preset, with or without prose around it,
 * or lines with settings such as [decay = 2.5]. pastePreset returns an empty string on success and
 * the message to show otherwise. An accepted text counts as a whole preset, so parameters it
 * doesn't name go to their defaults.
 */
#include "framework/presets/PresetManager.h"
#include "tests/framework/presets/PresetFixture.h"

#include <gtest/gtest.h>

namespace plx
{
namespace
{
using PresetPasteTest = test::PresetFixture;

const juce::String notAPreset = "The clipboard doesn't hold a Sorvan preset";

// The copied settings listing, as the about overlay writes it.
const juce::String listing = "Sorvan 1.0.0 (abc) AU\n"
                             "Preset: Big Hall (changed)\n"
                             "Decay: 2.50 s  [decay = 2.5]\n"
                             "Size: 40 %  [size = 0.4]\n"
                             "Low Cut: 300 Hz  [lowcut = 300]\n"
                             "Freeze: On  [freeze = 1] (not in presets)\n"
                             "Mix: 50 %  [mix = 0.5] (locked)\n"
                             "Extra: {\"type\": \"Extra\", \"properties\": {\"a\": 1}}\n"
                             "Settings for every instance: stopCutsTail = 1, defaultUiScale = 1.25\n";
} // namespace

TEST_F(PresetPasteTest, TextsThatPasteAndWhatTheySet)
{
    struct Case
    {
        juce::String text;
        float decay;
        float lowcut;
    };
    // The defaults are 6 for decay and 150 for lowcut, so those numbers mean the text didn't set
    // the parameter. Braces that hold no readable JSON don't spoil a text: the bracketed settings
    // after them still count, as with the broken object followed by lowcut = 400. The byte counts
    // given to fromUTF8 take in the stray last byte.
    const Case cases[] = {
        {presets.presetToJson(juce::ValueTree("SorvanState"), "Named") + "", 6.0f, 150.0f},
        {"Have a look:\n" + presetText(3.0f) + "\nCheers }", 3.0f, 150.0f},
        {"{\"plugin\": \"Vennix\", \"parameters\": {\"decay\": 3}}", 3.0f, 150.0f},
        {listing, 2.5f, 300.0f},
        {"decay = 2.5\nlowcut = 2e2\r\nsize = 0.5 = 1", 2.5f, 200.0f},
        {"[decay = 2.5]", 2.5f, 150.0f},
        {"[decay = 1]\n[decay = 4.5]", 4.5f, 150.0f},
        {"Preset: Odd {name\n[decay = 2.5]", 2.5f, 150.0f},
        {"{\"plugin\": \"Sorvan\", broken}\n[lowcut = 400]", 6.0f, 400.0f},
        // An exponent too long for the framework's reader is read as what it stands for:
        // infinity, which counts as absent.
        {"[decay = 1e4009999999]\n[lowcut = 4e0000000000000000002]", 6.0f, 400.0f},
        // Malformed UTF-8 as the clipboard's text keeps it: the lead bytes claim the line
        // break and the bracket after them, and a last one the text's end.
        {juce::String::fromUTF8("Copied\xE0\n[decay = 2.5]\n\xF0\n[lowcut = 200]\xEB", 39), 2.5f, 200.0f},
        {juce::String::fromUTF8("{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 3}}\xF4", 49), 3.0f, 150.0f},
    };
    for (const auto& c : cases)
    {
        // 9 and 900 are neither defaults nor expected results, so a parameter the paste fails to
        // touch shows up.
        processor.setPlain("decay", 9.0f);
        processor.setPlain("lowcut", 900.0f);
        EXPECT_EQ(presets.pastePreset(c.text), "") << c.text;
        EXPECT_FLOAT_EQ(processor.plain("decay"), c.decay) << c.text;
        EXPECT_FLOAT_EQ(processor.plain("lowcut"), c.lowcut) << c.text;
    }
}

TEST_F(PresetPasteTest, TextsThatAreRefusedChangeNothing)
{
    struct Case
    {
        juce::String text;
        juce::String error;
    };
    // The third text fails on each line: a decimal comma, a word, a capital in the id, no spaces
    // around the equals sign, an unknown id. JSON that names another plugin settles the matter,
    // even with a usable setting after it. Names are compared with case: Vennix is accepted above,
    // vennix is not.
    const Case cases[] = {
        {"", notAPreset},
        {"hello", notAPreset},
        {"[decay = 2,5]\n[decay = two]\n[Decay = 2.5]\n[decay=2.5]\n[nothing = 1]", notAPreset},
        {"{\"plugin\": \"Sorvan\"}", notAPreset},
        {"{\"plugin\": \"Other Verb\", \"parameters\": {\"decay\": 2}}\n[decay = 2.5]",
         "That's a preset for Other Verb"},
        {"{\"plugin\": \"vennix\", \"parameters\": {}}", "That's a preset for vennix"},
        {juce::String::repeatedString("{", 100000) + "}", notAPreset},
        // Far more settings than any preset holds: refused before the reader looks each one up.
        {[] {
             juce::MemoryOutputStream out;
             out << "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 2";
             for (int i = 0; i < 80000; ++i)
                 out << ", \"p" << i << "\": 1";
             return out.toString() + "}}";
         }(),
         notAPreset},
    };
    processor.setPlain("decay", 9.0f);
    // Clears the flag that setting decay raised, so the checks after the loop would catch a
    // refused paste that marks a change.
    presets.setName("Mine");
    for (const auto& c : cases)
    {
        // Only the first 60 characters go into a failure message, as some of these texts are
        // 100000 characters or longer.
        EXPECT_EQ(presets.pastePreset(c.text), c.error) << c.text.substring(0, 60);
        EXPECT_FLOAT_EQ(processor.plain("decay"), 9.0f);
    }
    EXPECT_FALSE(presets.dirty);
    EXPECT_FALSE(undo.manager.canUndo());
}

TEST_F(PresetPasteTest, ASettingNamedOnManyLinesIsAppliedOnceWithTheLastValue)
{
    // About a megabyte of lines: applying, and the migration before it, see one setting
    // per parameter, however long the text.
    juce::MemoryOutputStream text;
    // Decay runs through the whole numbers 1 to 9 and ends on 8 (79999 % 9 is 7), so the 4.5 added
    // after the loop can only come from the last line.
    for (int i = 0; i < 80000; ++i)
        text << "Decay: 1 s  [decay = " << 1 + i % 9 << "]\n[lowcut = 200]\n";
    text << "[decay = 4.5]\n";
    int children = 0;
    // Runs before the values are applied, so it counts what the text was reduced to: one child for
    // decay and one for lowcut.
    presets.beforeApply = [&children](juce::ValueTree& preset) { children = preset.getNumChildren(); };

    EXPECT_EQ(presets.pastePreset(text.toString()), "");
    EXPECT_EQ(children, 2);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 4.5f);
    EXPECT_FLOAT_EQ(processor.plain("lowcut"), 200.0f);
}

TEST_F(PresetPasteTest, APasteIsOneUnsavedUndoableChange)
{
    presets.lockedIds.add("mix");
    processor.setPlain("mix", 0.9f);
    processor.setPlain("size", 0.1f);
    presets.setName("Mine");

    // The listing carries mix = 0.5 and freeze = 1, but mix is locked and freeze is excluded, so
    // both stay as they were.
    ASSERT_EQ(presets.pastePreset(listing), "");
    EXPECT_EQ(presets.getName(), "Mine");
    EXPECT_TRUE(presets.dirty);
    EXPECT_FLOAT_EQ(processor.plain("mix"), 0.9f);
    EXPECT_EQ(processor.param("freeze").getValue(), 0.0f);
    EXPECT_FLOAT_EQ(processor.plain("size"), 0.4f);

    // Cleared by hand so that the flag can only come from the second paste, which changes no
    // value.
    presets.dirty = false;
    ASSERT_EQ(presets.pastePreset(listing), ""); // the same again: no step, yet unsaved
    EXPECT_TRUE(presets.dirty);

    // One undo brings back both size and decay. That nothing is left to undo shows the second
    // paste recorded no step.
    undo.undo();
    EXPECT_FLOAT_EQ(processor.plain("size"), 0.1f);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 6.0f);
    EXPECT_FALSE(undo.manager.canUndo());
}

TEST_F(PresetPasteTest, AnEmptyPresetReturnsEverythingToDefaults)
{
    processor.setPlain("decay", 9.0f);
    // An empty parameters object is a valid preset that names nothing. Without the parameters key
    // the same text is refused.
    EXPECT_EQ(presets.pastePreset("{\"plugin\": \"Sorvan\", \"parameters\": {}}"), "");
    EXPECT_FLOAT_EQ(processor.plain("decay"), 6.0f);
}
} // namespace plx
