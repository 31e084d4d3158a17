/*
 * Writes out, as plain data, the parameter layout the tests expect: for each host parameter its
 * ID, range, mapping law, default and the text shown for that default. Rows are filled by
 * position, so the columns of the struct and of the table must change together. Row order is data
 * too, since it stands for the order hosts see. The array size is fixed: a surplus row fails to
 * compile, while a row taken out leaves a last entry with null pointers unless the size changes as
 * well. A small hash turns a string ID into the host's number for it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sorvan::test
{
// Decides how the other columns are read: the default of a choice is a row index, that of a switch
// is 0 or 1, that of a float is a plain value.
enum class Kind
{
    Float,
    Switch,
    Choice
};

/** How a float's plain value maps to the control: linear (with an optional step),
    skewed so the middle of the control falls on `centre`, or one of the two custom laws. */
enum class Law
{
    Linear,
    // Example: predelay runs from 0 to 500 with centre 80, so the middle of the control gives 80
    // and not 250.
    Centred,
    // Used by the five filter and EQ frequencies that run from 20 to 20000.
    Log,
    // Used by one row, bassmono. The snapshot tests show its effect at the low end: 40 is read
    // back as 60, and 10 as 0.
    BassMono,
    // For switches and choices, whose values are whole rows and need no curve.
    None
};

struct LayoutRow
{
    const char* id;
    const char* name;
    Kind kind;
    Law law;
    // Range ends in plain units. A choice ends at its last row, so a list of 13 notes ends at 12
    // and a change to the list must change `end` too.
    float start;
    float end;
    float centre; // Centred only
    // Zero leaves the value continuous. Only linear rows carry a step, such as 0.1 for the EQ
    // gains.
    float step;
    // In plain units, not the control's 0 to 1 position. For predelaynote the 4 is a row of
    // `notes`, counted from 0, which is 1/16.
    float defaultValue;
    const char* items; // choices, joined by '|'
    // Not derivable from the default alone: 0.43 reads "0.97 Hz" for modrate but "1.4 Hz" for
    // chorusrate, and 20 reads "Off" for ducklowcut.
    const char* defaultText;
};

// Fills the centre column where the law has no centre. Zero is an ordinary number, so the law, not
// this value, tells whether a row has one.
inline constexpr float none = 0.0f;
inline constexpr auto F = Kind::Float;
inline constexpr auto S = Kind::Switch;
inline constexpr auto C = Kind::Choice;
inline constexpr auto Lin = Law::Linear;
inline constexpr auto Ctr = Law::Centred;

// Rows run from short to long, with T for triplet and D for dotted. Row numbers are not shared
// between the three lists: 1/4 is row 10 here, row 6 in `swellNotes` and row 5 in `everyNotes`.
inline constexpr const char* notes = "1/64|1/32T|1/32|1/16T|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/4D|1/2";
inline constexpr const char* swellNotes = "1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|1/2D|1/1|2/1";
inline constexpr const char* everyNotes = "1/16|1/8T|1/8|1/4T|1/8D|1/4|1/4D|1/2|1/1";

/** The 60 host parameters in the order hosts see them. */
inline constexpr std::array<LayoutRow, 60> hostParameters{{
    {"decay", "Decay", F, Ctr, 0.3f, 30.0f, 5.0f, 0, 3.5f, "", "3.5 s"},
    {"size", "Size", F, Lin, 0, 1, none, 0, 0.674f, "", "67 %"},
    {"density", "Density", F, Lin, 0, 1, none, 0, 0.9f, "", "90 %"},
    {"predelay", "Pre-delay", F, Ctr, 0, 500, 80, 0, 35, "", "35 ms"},
    {"predelaysync", "Pre-delay Sync", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
    {"predelaynote", "Pre-delay Note", C, Law::None, 0, 12, none, 0, 4, notes, "1/16"},
    {"highs", "Highs", F, Ctr, 0.02f, 1.5f, 0.25f, 0, 0.35f, "", "35 %"},
    {"lows", "Lows", F, Ctr, 0.25f, 3, 1, 0, 0.5f, "", "50 %"},
    {"highxover", "Highs Freq", F, Ctr, 1000, 20000, 3000, 0, 3000, "", "3.0 kHz"},
    {"lowxover", "Lows Freq", F, Ctr, 100, 2000, 250, 0, 500, "", "500 Hz"},
    {"lowcut", "Low Cut", F, Law::Log, 20, 20000, none, 0, 200, "", "200 Hz"},
    {"lowcutslope", "Low Cut Slope", C, Law::None, 0, 1, none, 0, 0, "12 dB/oct|24 dB/oct", "12 dB/oct"},
    {"highcut", "High Cut", F, Law::Log, 20, 20000, none, 0, 14000, "", "14.0 kHz"},
    {"highcutslope", "High Cut Slope", C, Law::None, 0, 2, none, 0, 0, "12 dB/oct|24 dB/oct|Vintage",
     "12 dB/oct"},
    {"mod", "Modulation", F, Lin, 0, 1, none, 0, 0.290377f, "", "29 %"},
    {"eqlowfreq", "EQ Low Freq", F, Law::Log, 20, 20000, none, 0, 200, "", "200 Hz"},
    {"eqlowgain", "EQ Low Gain", F, Lin, -12, 12, none, 0.1f, 0, "", "0.0 dB"},
    {"eqmidfreq", "EQ Mid Freq", F, Law::Log, 20, 20000, none, 0, 1000, "", "1.0 kHz"},
    {"eqmidgain", "EQ Mid Gain", F, Lin, -12, 12, none, 0.1f, 0, "", "0.0 dB"},
    {"eqmidq", "EQ Mid Q", F, Ctr, 0.3f, 4, 0.8f, 0, 0.7f, "", "0.70"},
    {"eqhighfreq", "EQ High Freq", F, Law::Log, 20, 20000, none, 0, 5000, "", "5.0 kHz"},
    {"eqhighgain", "EQ High Gain", F, Lin, -12, 12, none, 0.1f, 0, "", "0.0 dB"},
    {"lowcuton", "Low Cut On", S, Law::None, 0, 1, none, 0, 1, "", "On"},
    {"eqlowon", "EQ Low On", S, Law::None, 0, 1, none, 0, 1, "", "On"},
    {"eqmidon", "EQ Mid On", S, Law::None, 0, 1, none, 0, 1, "", "On"},
    {"eqhighon", "EQ High On", S, Law::None, 0, 1, none, 0, 1, "", "On"},
    {"highcuton", "High Cut On", S, Law::None, 0, 1, none, 0, 1, "", "On"},
    {"eqtilt", "EQ Tilt", F, Lin, -12, 12, none, 0.1f, 0, "", "0.0 dB"},
    {"modrate", "Mod Rate", F, Ctr, 0.05f, 3, 0.43f, 0, 0.43f, "", "0.97 Hz"},
    {"chorusrate", "Chorus Rate", F, Ctr, 0.05f, 3, 0.43f, 0, 0.43f, "", "1.4 Hz"},
    {"width", "Width", F, Lin, 0, 1, none, 0, 1, "", "100 %"},
    {"tame", "De-Ess", F, Lin, 0, 1, none, 0, 0, "", "0 %"},
    {"softstart", "Soft Start", F, Lin, 0, 1, none, 0, 0, "", "0 %"},
    {"distance", "Distance", F, Lin, 0, 1, none, 0, 0.5f, "", "50 %"},
    {"bassmono", "Bass Mono", F, Law::BassMono, 0, 300, none, 0, 0, "", "Off"},
    {"duckon", "Ducking On", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
    {"ducking", "Ducking", F, Lin, 0, 1, none, 0, 0.5f, "", "50 %"},
    {"duckhold", "Ducking Hold", F, Ctr, 0, 1000, 200, 0, 0, "", "0 ms"},
    {"duckswell", "Ducking Swell", F, Ctr, 50, 4000, 700, 0, 800, "", "800 ms"},
    {"duckcurve", "Ducking Curve", F, Lin, -1, 1, none, 0, 0.5f, "", "Early 50 %"},
    {"duckholdsync", "Ducking Hold Sync", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
    {"duckholdnote", "Ducking Hold Note", C, Law::None, 0, 12, none, 0, 4, notes, "1/16"},
    {"duckswellsync", "Ducking Swell Sync", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
    {"duckswellnote", "Ducking Swell Note", C, Law::None, 0, 12, none, 0, 6, swellNotes, "1/4"},
    {"duckkey", "Ducking Trigger", C, Law::None, 0, 2, none, 0, 0, "Input|Sidechain|Tempo", "Input"},
    {"duckevery", "Ducking Every", C, Law::None, 0, 8, none, 0, 5, everyNotes, "1/4"},
    {"duckfrom", "Ducking Follows", C, Law::None, 0, 2, none, 0, 0, "Note End|Note Start|Level", "Note End"},
    {"duckthresh", "Ducking Threshold", F, Lin, -48, 0, none, 0.5f, -18, "", "-18 dB"},
    {"duckratio", "Ducking Ratio", F, Ctr, 1, 20, 4, 0, 4, "", "4.0 : 1"},
    {"duckattack", "Ducking Attack", F, Ctr, 0.1f, 200, 10, 0, 10, "", "10 ms"},
    {"duckrelease", "Ducking Release", F, Ctr, 10, 4000, 300, 0, 300, "", "300 ms"},
    {"duckrange", "Ducking Range", F, Lin, 0, 48, none, 0.5f, 18, "", "18 dB"},
    {"ducklowcut", "Ducking Low Cut", F, Ctr, 20, 1000, 150, 0, 20, "", "Off"},
    {"duckhighcut", "Ducking High Cut", F, Ctr, 1000, 20000, 5000, 0, 20000, "", "Off"},
    {"mix", "Mix", F, Lin, 0, 1, none, 0, 0.32f, "", "32 %"},
    {"freeze", "Freeze", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
    {"cattack", "Attack", F, Ctr, 0, 1500, 300, 0, 0, "", "0 ms"},
    {"cearlydb", "Early", F, Lin, -24, 12, none, 0, 0, "", "0.0 dB"},
    {"chorus", "Chorus", F, Lin, 0, 1, none, 0, 0.075362f, "", "8 %"},
    {"bypass", "Bypass", S, Law::None, 0, 1, none, 0, 0, "", "Off"},
}};

/** The host parameter number of a string ID: h = 31 h + code point, kept to 31 bits.
    The IDs are ASCII, so their bytes are their code points. */
inline std::uint32_t hostNumber(std::string_view id)
{
    std::uint32_t h = 0;
    // Example: "mix" goes 109, then 31 * 109 + 105 = 3484, then 31 * 3484 + 120 = 108124. The cast
    // keeps a byte above 127 from turning negative where char is signed.
    for (const char c : id)
        h = 31u * h + static_cast<unsigned char>(c);
    // Unsigned overflow wraps, and the low 31 bits depend on nothing above them, so one mask at
    // the end equals a mask at each step.
    return h & 0x7fffffffu;
}
} // namespace sorvan::test
