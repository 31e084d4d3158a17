/*
 * Declares every parameter of the tree: ID, name, range, default and, for floats, the text shown
 * and how typed text is read. The small helpers build ranges and add one parameter each, and
 * createLayout calls them in turn to fill the layout it returns. The IDs are the keys under which
 * states and presets store values, and migrateState tests for them by name, so a renamed ID loses
 * its saved value. Stored values are plain ones such as seconds, Hz or row numbers, which
 * readParams then interprets.
 */
#include "engine/KnobLaws.h"
#include "plugin/NoteValues.h"
#include "plugin/SorvanAudioProcessor.h"
#include "plugin/ValueTexts.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;
using namespace sorvan;

// Bends the range so that the middle of the knob's travel gives `centre`, which must lie strictly
// between the ends. Decay (0.3 to 30, centre 5) gives 5 at half travel and about 1.04 at a
// quarter.
Range centred(float start, float end, float centre)
{
    Range range(start, end);
    range.setSkewForCentre(centre);
    return range;
}

// A step of 0 leaves the range continuous; otherwise values snap to multiples of the step counted
// from `start`.
Range linear(float start, float end, float step = 0.0f)
{
    return {start, end, step};
}

// Keeps the table's order, so a choice's row number is also the index of its note value.
// Reordering a table changes what saved rows mean.
template <std::size_t N> juce::StringArray namesOf(const std::array<NoteValue, N>& table)
{
    juce::StringArray names;
    for (const auto& row : table)
        names.add(row.name);
    return names;
}

// `text` and `parser` are a pair: what one prints, the other should read back as the same plain
// value. The 1 in the ParameterID is JUCE's version hint, not part of the saved ID.
void addFloat(Layout& layout, const char* id, const char* name, Range range, float defaultValue,
              TextFunction text, Parser parser)
{
    layout.add(
        std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{id, 1}, name, range, defaultValue,
                                                    juce::AudioParameterFloatAttributes{}
                                                        .withStringFromValueFunction(std::move(text))
                                                        .withValueFromStringFunction(std::move(parser))));
}

void addSwitch(Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, defaultValue));
}

// The value is the row number as a float. readParams compares these numbers, so rows can't be
// reordered without changing it and every saved state.
void addChoice(Layout& layout, const char* id, const char* name, const juce::StringArray& items,
               int defaultIndex)
{
    layout.add(
        std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, items, defaultIndex));
}
} // namespace

juce::StringArray SorvanAudioProcessor::noteNames()
{
    return namesOf(NoteValues::noteValues);
}

juce::AudioProcessorValueTreeState::ParameterLayout SorvanAudioProcessor::createLayout()
{
    const juce::StringArray slopes{"12 dB/oct", "24 dB/oct"};
    const auto hz = logRange(20.0f, 20000.0f);
    const auto eqGain = linear(-12.0f, 12.0f, 0.1f);
    const auto unit = linear(0.0f, 1.0f);

    Layout layout;
    // The default is a plain value within the range, not a 0 to 1 position: 3.5 is seconds.
    addFloat(layout, "decay", "Decay", centred(0.3f, 30.0f, 5.0f), 3.5f, secondsText, plainValue);
    addFloat(layout, "size", "Size", unit, 0.674f, percentText, percentValue);
    addFloat(layout, "density", "Density", unit, 0.9f, percentText, percentValue);
    addFloat(layout, "predelay", "Pre-delay", centred(0.0f, 500.0f, 80.0f), 35.0f, msText, plainValue);
    addSwitch(layout, "predelaysync", "Pre-delay Sync", false);
    // The default 4 is a row of NoteValues::noteValues, counted from 0.
    addChoice(layout, "predelaynote", "Pre-delay Note", noteNames(), 4);
    addFloat(layout, "highs", "Highs", centred(0.02f, 1.5f, 0.25f), 0.35f, percentText, percentValue);
    // New instances start at 0.5, but migrateState gives 1.0 to an older state without this ID.
    // The two differ, so changing this default leaves those states alone.
    addFloat(layout, "lows", "Lows", centred(0.25f, 3.0f, 1.0f), 0.5f, percentText, percentValue);
    addFloat(layout, "highxover", "Highs Freq", centred(1000.0f, 20000.0f, 3000.0f), 3000.0f, hzText,
             hzValue);
    // As with Lows, an older state without this ID gets 250 Hz from migrateState, not this
    // default.
    addFloat(layout, "lowxover", "Lows Freq", centred(100.0f, 2000.0f, 250.0f), 500.0f, hzText, hzValue);
    addFloat(layout, "lowcut", "Low Cut", hz, 200.0f, hzText, hzValue);
    addChoice(layout, "lowcutslope", "Low Cut Slope", slopes, 0);
    addFloat(layout, "highcut", "High Cut", hz, 14000.0f, hzText, hzValue);
    // Vintage must stay row 2, since readParams recognises it by a value above 1.5.
    addChoice(layout, "highcutslope", "High Cut Slope", {"12 dB/oct", "24 dB/oct", "Vintage"}, 0);
    // The default is written as an amount on the older square law and converted to a knob
    // position, by the same function that migrateState uses for "modulation".
    addFloat(layout, "mod", "Modulation", unit, modKnobFromSquareLaw(0.55f), percentText, percentValue);
    addFloat(layout, "eqlowfreq", "EQ Low Freq", hz, 200.0f, hzText, hzValue);
    addFloat(layout, "eqlowgain", "EQ Low Gain", eqGain, 0.0f, dbText, plainValue);
    addFloat(layout, "eqmidfreq", "EQ Mid Freq", hz, 1000.0f, hzText, hzValue);
    addFloat(layout, "eqmidgain", "EQ Mid Gain", eqGain, 0.0f, dbText, plainValue);
    addFloat(layout, "eqmidq", "EQ Mid Q", centred(0.3f, 4.0f, 0.8f), 0.7f, qText, plainValue);
    addFloat(layout, "eqhighfreq", "EQ High Freq", hz, 5000.0f, hzText, hzValue);
    addFloat(layout, "eqhighgain", "EQ High Gain", eqGain, 0.0f, dbText, plainValue);
    // migrateState also adds this and the four switches below as on when a state lacks them, so
    // older sounds keep their filters.
    addSwitch(layout, "lowcuton", "Low Cut On", true);
    addSwitch(layout, "eqlowon", "EQ Low On", true);
    addSwitch(layout, "eqmidon", "EQ Mid On", true);
    addSwitch(layout, "eqhighon", "EQ High On", true);
    addSwitch(layout, "highcuton", "High Cut On", true);
    addFloat(layout, "eqtilt", "EQ Tilt", eqGain, 0.0f, dbText, plainValue);
    // Text and parser take the same factor; changing only one would make typed values read back
    // differently. The default equals the centre, so the knob starts at half travel.
    addFloat(layout, "modrate", "Mod Rate", centred(0.05f, 3.0f, 0.43f), 0.43f, wobbleText(2.25f),
             wobbleValue(2.25f));
    addFloat(layout, "chorusrate", "Chorus Rate", centred(0.05f, 3.0f, 0.43f), 0.43f, wobbleText(3.33f),
             wobbleValue(3.33f));
    addFloat(layout, "width", "Width", unit, 1.0f, percentText, percentValue);
    addFloat(layout, "tame", "De-Ess", unit, 0.0f, percentText, percentValue);
    addFloat(layout, "softstart", "Soft Start", unit, 0.0f, percentText, percentValue);
    addFloat(layout, "distance", "Distance", unit, 0.5f, percentText, percentValue);
    // The default 0 means off, as readParams passes on nothing below 60 Hz.
    addFloat(layout, "bassmono", "Bass Mono", bassMonoRange(), 0.0f, bassMonoText, bassMonoValue);
    addSwitch(layout, "duckon", "Ducking On", false);
    // The amount starts at a half although the switch is off, so switching on ducks at once.
    // migrateState restores the same 0.5 when an older amount of practically nothing meant off.
    addFloat(layout, "ducking", "Ducking", unit, 0.5f, percentText, percentValue);
    addFloat(layout, "duckhold", "Ducking Hold", centred(0.0f, 1000.0f, 200.0f), 0.0f, timeText, timeValue);
    addFloat(layout, "duckswell", "Ducking Swell", centred(50.0f, 4000.0f, 700.0f), 800.0f, timeText,
             timeValue);
    addFloat(layout, "duckcurve", "Ducking Curve", linear(-1.0f, 1.0f), 0.5f, curveText, curveValue);
    addSwitch(layout, "duckholdsync", "Ducking Hold Sync", false);
    addChoice(layout, "duckholdnote", "Ducking Hold Note", noteNames(), 4);
    addSwitch(layout, "duckswellsync", "Ducking Swell Sync", false);
    // Rows come from the swell table, not the one behind noteNames(), and readParams must look
    // them up in that same table.
    addChoice(layout, "duckswellnote", "Ducking Swell Note", namesOf(NoteValues::swellNoteValues), 6);
    addChoice(layout, "duckkey", "Ducking Trigger", {"Input", "Sidechain", "Tempo"}, 0);
    addChoice(layout, "duckevery", "Ducking Every", namesOf(NoteValues::everyNoteValues), 5);
    // readParams knows these rows by number: 1 is Note Start and 2 is Level, and neither counts
    // while the trigger is Tempo.
    addChoice(layout, "duckfrom", "Ducking Follows", {"Note End", "Note Start", "Level"}, 0);
    addFloat(layout, "duckthresh", "Ducking Threshold", linear(-48.0f, 0.0f, 0.5f), -18.0f, wholeDbText,
             plainValue);
    addFloat(layout, "duckratio", "Ducking Ratio", centred(1.0f, 20.0f, 4.0f), 4.0f, ratioText, plainValue);
    addFloat(layout, "duckattack", "Ducking Attack", centred(0.1f, 200.0f, 10.0f), 10.0f, shortTimeText,
             timeValue);
    addFloat(layout, "duckrelease", "Ducking Release", centred(10.0f, 4000.0f, 300.0f), 300.0f, timeText,
             timeValue);
    addFloat(layout, "duckrange", "Ducking Range", linear(0.0f, 48.0f, 0.5f), 18.0f, wholeDbText, plainValue);
    addFloat(layout, "ducklowcut", "Ducking Low Cut", centred(20.0f, 1000.0f, 150.0f), 20.0f, duckLowCutText,
             duckLowCutValue);
    addFloat(layout, "duckhighcut", "Ducking High Cut", centred(1000.0f, 20000.0f, 5000.0f), 20000.0f,
             duckHighCutText, duckHighCutValue);
    addFloat(layout, "mix", "Mix", unit, 0.32f, percentText, percentValue);
    addSwitch(layout, "freeze", "Freeze", false);
    // The value is in milliseconds; readParams turns it into seconds, so 1500 becomes 1.5.
    addFloat(layout, "cattack", "Attack", centred(0.0f, 1500.0f, 300.0f), 0.0f, timeText, timeValue);
    // migrateState clamps converted "cearly" values to these same ends: an older 1.0 becomes about
    // 6.02 dB, and 0 becomes -24.
    addFloat(layout, "cearlydb", "Early", linear(-24.0f, 12.0f), 0.0f, earlyText, earlyValue);
    // Converted from the older square law like Modulation, but with the chorus's own function.
    addFloat(layout, "chorus", "Chorus", unit, chorusKnobFromSquareLaw(0.6f), percentText, percentValue);
    return layout;
}
