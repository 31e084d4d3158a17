/*
 * Builds the plug-in's built-in presets as lists of parameter ids with values, then wraps them for
 * the preset manager. Rows in an older parameter set pass through a conversion that folds size,
 * space, tone and the linear modulation settings into present ids. The other recipes use present
 * ids directly and convert little more than "mod" and "chorus", from an older square law to knob
 * positions. Helper functions append to one shared list, so the order of their calls is the order
 * of the presets. The last step moves each non-empty value list into a callable that writes the
 * pairs through the manager's setter.
 */
#include "plugin/FactoryPresets.h"

#include "engine/KnobLaws.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvan
{
namespace
{
using Recipes = std::vector<FactoryRecipe>;
using Values = std::vector<std::pair<juce::String, float>>;

/** A preset of the older parameter set: a fixed voicing (or Custom) with the older size,
    space, tone, linear modulation and chorus settings. */
struct OldTypePreset
{
    // The table below fills these fields by position, so the field order is its column order. Most
    // neighbours are floats: swapping two fields, or inserting one in the middle, would still
    // compile and quietly move values into the wrong settings.
    const char* category;
    const char* name;
    // Custom makes oldTypeValues read the space, early, tone and chorus columns. With any other
    // type those four columns are ignored and the voicing supplies the values, so editing them in
    // such a row changes nothing.
    ReverbType type;
    float decay;    // s
    float size;     // older size 0..1
    float density;  // 0..1
    float predelay; // ms, before the room's own delay is added
    // Not the final value: oldTypeValues folds the tone into it, together with both cuts, and
    // writes what the fold returns.
    float highs;    // ratio of the decay
    float lowCut;   // Hz
    float highCut;  // Hz
    float mod;      // older linear setting: amount = 2 x mod
    float width;    // 0..1
    float ducking;  // 0 means none
    float mix;      // 0..1
    float space;    // older space 0..1 (Custom only)
    // Read for Custom and fixed voicings alike, except Void, whose rows get 200 ms whatever stands
    // here.
    float attack;   // ms
    float early;    // linear gain x 0.5 (Custom only)
    float tone;     // -1..1 (Custom only)
    float chorus;   // older linear setting (Custom only)
};

// clang-format off
constexpr OldTypePreset presets[] = {
    {"Halls", "Concert Hall", LushHall, 2.8f, 0.85f, 0.9f, 25, 0.34f, 150, 9000, 0.3f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Halls", "Lush Hall Long", LushHall, 8, 0.9f, 0.9f, 40, 0.19f, 200, 11000, 0.6f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Halls", "Cathedral", DarkHall, 12, 1, 1, 60, 0.1f, 120, 8000, 0.5f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Starting Points", "Lush Hall", LushHall, 6, 0.8f, 0.9f, 30, 0.22f, 150, 12000, 0.5f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Starting Points", "Dark Hall", DarkHall, 4.5f, 0.85f, 0.9f, 30, 0.17f, 180, 6000, 0.4f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Starting Points", "Bright Hall", BrightHall, 3.5f, 0.8f, 0.9f, 20, 0.33f, 300, 16000, 0.4f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Starting Points", "Void", Void, 15, 1, 1, 0, 0.16f, 200, 12000, 0.7f, 1, 0, 0.35f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Rooms", "Small Room", BrightHall, 0.6f, 0.25f, 1, 5, 0.4f, 200, 12000, 0.1f, 0.9f, 0, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Rooms", "Live Room", LushHall, 1.2f, 0.45f, 0.9f, 12, 0.5f, 200, 12000, 0.2f, 1, 0, 0.23f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Rooms", "Chamber", LushHall, 1.8f, 0.55f, 0.9f, 15, 0.34f, 250, 10000, 0.3f, 1, 0, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Rooms", "Wide Space", BrightHall, 2.2f, 0.7f, 0.9f, 20, 0.36f, 300, 14000, 0.5f, 1, 0, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Vocals", "Vocal Shine", BrightHall, 1.8f, 0.6f, 1, 40, 0.37f, 350, 15000, 0.3f, 1, 0.3f, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Drums", "Snare Bloom", BrightHall, 1.5f, 0.6f, 1, 10, 0.38f, 400, 13000, 0.2f, 1, 0, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Instruments", "Piano Hall", LushHall, 2.5f, 0.75f, 0.9f, 20, 0.35f, 120, 10000, 0.3f, 1, 0, 0.25f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Instruments", "Pad Wash", LushHall, 6, 0.9f, 0.9f, 50, 0.17f, 250, 9000, 0.8f, 1, 0, 0.35f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Ambient", "Endless", LushHall, 25, 1, 0.9f, 80, 0.06f, 200, 9000, 0.8f, 1, 0, 0.35f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Ambient", "Bright Cloud", BrightHall, 12, 0.95f, 0.9f, 40, 0.21f, 400, 18000, 0.9f, 1, 0, 0.35f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Ambient", "Distant", DarkHall, 5, 0.9f, 0.9f, 150, 0.16f, 300, 6000, 0.5f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Ambient", "Slow Bloom", LushHall, 10, 1, 0.8f, 200, 0.12f, 250, 10000, 0.6f, 1, 0, 0.3f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"FX", "Void Send", Void, 20, 1, 1, 20, 0.13f, 200, 12000, 0.7f, 1, 0, 1, 0.5f, 0, 0.5f, 0, 0.5f},
    {"FX", "Void Grain", Void, 12, 1, 0.3f, 0, 0.23f, 250, 14000, 0.8f, 1, 0.2f, 0.35f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Character", "Dark Bloom", Custom, 10, 1, 0.9f, 20, 0.15f, 150, 12000, 0.6f, 1, 0.3f, 0.3f, 0.75f, 600, 0.1f, -0.6f, 0.55f},
    {"Character", "Glass Cloud", Custom, 9, 0.9f, 0.9f, 30, 0.32f, 200, 16000, 0.7f, 1, 0.2f, 0.3f, 0.65f, 300, 0.3f, 0.7f, 0.8f},
    {"Character", "Tight Slap Plate", Custom, 1.4f, 0.5f, 1, 0, 0.45f, 250, 14000, 0.2f, 1, 0, 0.25f, 0.2f, 0, 1, 0.4f, 0.3f},
    {"Character", "Lead Halo", Custom, 7, 0.9f, 0.9f, 45, 0.26f, 250, 12000, 0.6f, 1, 0.3f, 0.3f, 0.6f, 0, 0.35f, 0.2f, 0.65f},
    {"Mix Tools", "Short Ambience", BrightHall, 0.4f, 0.2f, 1, 0, 0.43f, 300, 14000, 0.1f, 1, 0, 0.17f, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Mix Tools", "Send: Hall", LushHall, 3, 0.8f, 0.9f, 20, 0.36f, 250, 12000, 0.4f, 1, 0, 1, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Mix Tools", "Send: Room", BrightHall, 1, 0.4f, 1, 10, 0.4f, 250, 12000, 0.2f, 1, 0, 1, 0.5f, 0, 0.5f, 0, 0.5f},
    {"Mix Tools", "Send: Long Tail", LushHall, 7, 0.9f, 0.9f, 30, 0.18f, 250, 10000, 0.5f, 1, 0, 1, 0.5f, 0, 0.5f, 0, 0.5f},
};
// clang-format on

/** The early level that the fixed-voicing presets had by name; the others take their
    voicing's own. */
float earlyFor(const char* name, ReverbType type)
{
    // The gains here are in the same unit as OldTypePreset::early, half the linear gain, because
    // both go through earlyDbOf.
    struct Voiced
    {
        const char* name;
        float early;
    };
    // Rows are found by the full preset name, case included. Renaming a preset in the table above
    // without renaming it here raises no error: the preset just drops to its voicing's early
    // level.
    static constexpr Voiced voiced[] = {
        {"Concert Hall", 0.6f}, {"Cathedral", 0.35f}, {"Small Room", 0.85f},     {"Live Room", 0.75f},
        {"Chamber", 0.7f},      {"Wide Space", 0.7f}, {"Vocal Shine", 0.55f},    {"Snare Bloom", 0.75f},
        {"Piano Hall", 0.65f},  {"Pad Wash", 0.25f},  {"Short Ambience", 0.85f}, {"Send: Hall", 0.55f},
        {"Send: Room", 0.85f},
    };
    for (const auto& row : voiced)
        if (std::strcmp(row.name, name) == 0)
            return row.early;
    // Reached by names without a row, such as "Endless" or "Send: Long Tail". Custom presets don't
    // come here, as oldTypeValues takes their early level from their own column.
    return CustomShape::like(type).early;
}

/** Early level in dB from a linear gain x 0.5: "Off" (-24) at 0 or below. */
float earlyDbOf(float early)
{
    // Doubling undoes the x 0.5 scale: 0.5 gives 0 dB, 0.25 gives about -6 dB and 0.85 about 4.6
    // dB. The test for 0 or below comes first because the logarithm has no finite value there. The
    // clamp holds the rest within -24..12, so a gain of 2 (12.04 dB) ends at 12.
    return early <= 0.0f ? -24.0f : std::clamp(20.0f * std::log10(2.0f * early), -24.0f, 12.0f);
}

// Picks a distance from the preset's category and name, since the older rows have no column for
// it. The result is one of three values: 0, 0.5 or 1.
float distanceFor(const OldTypePreset& row)
{
    const juce::String category(row.category), name(row.name);
    // "Wide Space" is filed under Rooms but is left out here and gets 0.5 like the halls. "Short
    // Ambience" and "Send: Room" are filed under Mix Tools, so their names have to be listed for
    // them to get 0.
    if ((category == "Rooms" && name != "Wide Space") || name == "Short Ambience" || name == "Send: Room")
        return 0.0f;
    // Everything not matched above lands on 0.5, a newly added row included, unless it is called
    // "Cathedral".
    return name == "Cathedral" ? 1.0f : 0.5f;
}

// Rewrites one older row as values for present parameter ids. It first settles the four voicing
// settings, then converts the size, then folds the tone, because each step feeds the next. Ids
// missing from the returned list, such as "lows" or the EQ bands, are not set by these recipes.
Values oldTypeValues(const OldTypePreset& row)
{
    // Concert Hall, for example, has 0.5 in its chorus column, but as a LushHall row it takes
    // legacyChorusOf(LushHall) instead. Dark Bloom is Custom and keeps its own 0.75, -0.6, 0.55
    // and 0.1.
    const bool custom = row.type == Custom;
    const float space = custom ? row.space : legacySpaceOf(row.type);
    const float tone = custom ? row.tone : legacyToneOf(row.type);
    const float chorus = custom ? row.chorus : legacyChorusOf(row.type);
    const float early = custom ? row.early : earlyFor(row.name, row.type);
    // The older size depends on the space for its meaning, so the space must be settled first.
    // From here on only the converted size is used, for the fold, the "size" id and the predelay;
    // row.size is not read again.
    const float size = Reverb::sizeForLegacy(row.size, space);

    // Input for the tone fold: the fields must be set before the call. The highs, both cuts and
    // the high crossover in the recipe come from the returned fold, not from the row.
    Params p;
    p.decay = row.decay;
    p.size = size;
    p.highs = row.highs;
    p.lowCutHz = row.lowCut;
    p.highCutHz = row.highCut;
    const auto fold = Reverb::foldLegacyTone(p, tone);

    // A ducking of 0 becomes a switch at 0 with "ducking" at 0.5, not an amount of 0. Vocal
    // Shine's 0.3 gives a switch at 1 and an amount of 0.3.
    const bool ducks = row.ducking > 0.0f;
    // The delay added to the predelay is 5 ms at a converted size of 0, about 12 ms at 0.5 and 30
    // ms at 1, and the sum is rounded to whole milliseconds. Modulation and chorus are clamped to
    // 0..1 and doubled before they become knob positions, so a mod of 0.3 enters modKnob as 0.6
    // and no row can pass more than 2.
    return {{"decay", row.decay},
            {"size", size},
            {"density", row.density},
            // The old rooms added a delay of their own that grew with the room.
            {"predelay", std::round(row.predelay + 5.0f * std::pow(6.0f, size))},
            {"highs", fold.highs},
            {"lowcut", fold.lowCutHz},
            {"highcut", fold.highCutHz},
            {"highxover", fold.highCrossoverHz},
            {"mod", modKnob(2.0f * std::clamp(row.mod, 0.0f, 1.0f))},
            {"width", row.width},
            {"duckon", ducks ? 1.0f : 0.0f},
            {"ducking", ducks ? row.ducking : 0.5f},
            {"mix", row.mix},
            // The old void voicing swelled in on its own.
            {"cattack", row.type == Void ? 200.0f : row.attack},
            {"cearlydb", earlyDbOf(early)},
            {"chorus", chorusKnob(2.0f * std::clamp(chorus, 0.0f, 1.0f))},
            {"distance", distanceFor(row)}};
}

// Keeps the table's row order in the list.
void addOldTypePresets(Recipes& list)
{
    for (const auto& row : presets)
        list.push_back({row.category, row.name, oldTypeValues(row)});
}

// Written out by hand because it uses settings that OldTypePreset has no column for: the low ratio
// and its crossover, the modulation rate, a cut slope and the EQ. Its size and predelay are
// present values and get no conversion; only "mod" and "chorus" go through the square law.
void addVintageConcertHall(Recipes& list)
{
    list.push_back({"Halls",
                    "Vintage Concert Hall",
                    {{"decay", 4.2f},
                     {"size", 0.745f},
                     {"density", 0.9f},
                     {"predelay", 25.0f},
                     {"cattack", 100.0f},
                     {"cearlydb", 12.0f},
                     {"chorus", chorusKnobFromSquareLaw(0.5f)},
                     {"highs", 0.22f},
                     {"highxover", 5880.0f},
                     {"lows", 1.3f},
                     {"lowxover", 607.0f},
                     {"mod", modKnobFromSquareLaw(0.5f)},
                     {"modrate", 0.43f},
                     {"lowcut", 20.0f},
                     {"highcut", 10000.0f},
                     {"highcutslope", 2.0f},
                     {"eqlowfreq", 300.0f},
                     {"eqlowgain", 0.0f},
                     {"eqmidfreq", 2000.0f},
                     {"eqmidgain", 4.5f},
                     {"eqmidq", 0.4f},
                     {"eqhighfreq", 4000.0f},
                     {"eqhighgain", -1.5f},
                     {"width", 1.0f},
                     {"duckon", 0.0f},
                     {"mix", 0.3f}}});
}

// Unlike the vintage hall, this one also sets the soft start, the distance, the tilt and the low
// cut's slope. The early level is already in dB and goes in as it is, without earlyDbOf.
void addClassicLargeHall(Recipes& list)
{
    list.push_back({"Halls",
                    "Classic Large Hall",
                    {{"decay", 2.44209f},
                     {"size", 0.344377f},
                     {"density", 0.778855f},
                     {"predelay", 39.3409f},
                     {"highs", 0.388809f},
                     {"lows", 0.802852f},
                     {"highxover", 3994.41f},
                     {"lowxover", 1997.21f},
                     {"lowcut", 20.3647f},
                     {"lowcutslope", 1.0f},
                     {"highcut", 17644.1f},
                     {"highcutslope", 0.0f},
                     {"mod", modKnobFromSquareLaw(0.5f)},
                     {"modrate", 0.43f},
                     {"eqlowfreq", 86.9909f},
                     {"eqlowgain", -8.0f},
                     {"eqmidfreq", 332.306f},
                     {"eqmidgain", -11.0f},
                     {"eqmidq", 3.99937f},
                     {"eqhighfreq", 1250.65f},
                     {"eqhighgain", -4.4f},
                     {"eqtilt", 0.0f},
                     {"width", 1.0f},
                     {"softstart", 0.908096f},
                     {"distance", 0.361549f},
                     {"duckon", 0.0f},
                     {"mix", 0.249741f},
                     {"cattack", 230.604f},
                     {"cearlydb", -11.2762f},
                     {"chorus", chorusKnobFromSquareLaw(0.5f)}}});
}

// Expands a compact table into recipes that all set the same ids. Sizes and predelays are present
// values here: Vocal Hall's 60 ms stays 60, with no room delay added as oldTypeValues would.
void addVocalPresets(Recipes& list)
{
    struct Vocal
    {
        const char* name;
        // Filled by position like OldTypePreset, so a new field needs a value at the same place in
        // each row below. The early level is in dB, where -24 means off.
        float decay, size, density, predelay, highs, lowCut, highCut, earlyDb, distance;
        float mod, chorus; // older square-law settings
        // A ducking of 0 means none. The two gains belong to bands whose frequencies are the same
        // for all rows, 300 Hz and 6000 Hz; a gain of 0 still writes the frequency.
        float ducking, mix, eqLowGain, eqHighGain, softStart;
    };
    // clang-format off
    static constexpr Vocal vocals[] = {
        {"Vocal Plate", 1.8f, 0.45f, 1, 20, 0.5f, 250, 12000, -24, 0, 0.4f, 0.4f, 0, 0.22f, -3, 1.5f, 0},
        {"Vocal Room", 0.8f, 0.3f, 1, 8, 0.45f, 200, 12000, -3, 0, 0.2f, 0.3f, 0, 0.15f, 0, 0, 0},
        {"Vocal Chamber", 1.4f, 0.5f, 0.95f, 15, 0.42f, 250, 11000, -6, 0.2f, 0.3f, 0.4f, 0, 0.2f, -2, 0, 0},
        {"Vocal Hall", 2.6f, 0.7f, 0.9f, 60, 0.4f, 300, 11000, -9, 0.4f, 0.45f, 0.55f, 0, 0.24f, -3, 0, 0},
        {"Ballad Hall", 4, 0.85f, 0.9f, 80, 0.32f, 250, 10000, -12, 0.5f, 0.5f, 0.6f, 0.4f, 0.25f, -2, -1.5f, 0.3f},
        {"Backing Vocal Wash", 5, 0.9f, 0.9f, 30, 0.25f, 350, 9000, -18, 0.5f, 0.7f, 0.7f, 0, 0.35f, -3, -2, 0.5f},
        {"Trance Vocal Throw", 6, 0.95f, 0.9f, 100, 0.28f, 300, 12000, -18, 0.5f, 0.6f, 0.65f, 0.8f, 0.3f, -3, 0, 0.3f},
    };
    // clang-format on
    for (const auto& row : vocals)
    {
        // Same rule as in oldTypeValues: Ballad Hall's 0.4 gives a switch at 1 and 0.4, while
        // Vocal Plate's 0 gives a switch at 0 and 0.5.
        const bool ducks = row.ducking > 0.0f;
        list.push_back({"Vocals",
                        row.name,
                        {{"decay", row.decay},
                         {"size", row.size},
                         {"density", row.density},
                         {"predelay", row.predelay},
                         {"highs", row.highs},
                         {"lowcut", row.lowCut},
                         {"highcut", row.highCut},
                         {"cearlydb", row.earlyDb},
                         {"distance", row.distance},
                         {"mod", modKnobFromSquareLaw(row.mod)},
                         {"chorus", chorusKnobFromSquareLaw(row.chorus)},
                         {"duckon", ducks ? 1.0f : 0.0f},
                         {"ducking", ducks ? row.ducking : 0.5f},
                         {"eqlowfreq", 300.0f},
                         {"eqlowgain", row.eqLowGain},
                         {"eqhighfreq", 6000.0f},
                         {"eqhighgain", row.eqHighGain},
                         {"softstart", row.softStart},
                         {"mix", row.mix}}});
    }
}

// Holds the presets that set ids of their own choice, so each carries a value list instead of a
// row of fixed columns. Choice settings such as "duckevery" or "predelaynote" are given as row
// numbers, so reordering the choices behind them would change what these presets select.
void addDistinctPresets(Recipes& list)
{
    struct Distinct
    {
        const char* category;
        const char* name;
        // Holds only the ids the preset cares about. "Bass Pump", for instance, has neither "mod"
        // nor "chorus".
        Values values;
        /** The "mod" and "chorus" values are knob positions already, not square-law settings. */
        bool knobPositions = false;
    };

    // Both tempo-pumping presets start from the same grid: ducking on, keyed by the tempo
    // every 1/4, no hold, the swell synced.
    const Values pump{{"duckon", 1}, {"duckkey", 2}, {"duckevery", 5}, {"duckhold", 0}, {"duckswellsync", 1}};
    // Puts the shared grid first and the preset's own values after it. Since the pairs are applied
    // in list order, an id repeated in `rest` would be written last; the two presets that use this
    // repeat none.
    auto pumped = [&pump](Values rest) {
        Values all = pump;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };

    // clang-format off
    const Distinct distinct[] = {
        {"Drums", "Kick Room", {{"decay", 0.5f}, {"size", 0.35f}, {"density", 1}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 3}, {"highs", 0.6f}, {"lows", 0.6f}, {"lowcut", 60}, {"highcut", 8000}, {"bassmono", 150}, {"eqlowfreq", 80}, {"eqlowgain", 3}, {"eqmidfreq", 400}, {"eqmidgain", -5}, {"eqmidq", 1.2f}, {"width", 0.7f}, {"mod", 0.1f}, {"chorus", 0.2f}, {"mix", 0.18f}}},
        {"Drums", "Snare Plate", {{"decay", 1.6f}, {"size", 0.5f}, {"density", 1}, {"predelay", 5}, {"distance", 0}, {"cearlydb", -24}, {"highs", 0.7f}, {"lowcut", 250}, {"highcut", 15000}, {"eqmidfreq", 220}, {"eqmidgain", 3}, {"eqmidq", 0.9f}, {"eqhighfreq", 7000}, {"eqhighgain", 2}, {"tame", 0.4f}, {"mod", 0.3f}, {"chorus", 0.3f}, {"mix", 0.25f}}},
        {"Drums", "Trashy Room", {{"decay", 0.7f}, {"size", 0.3f}, {"density", 0.25f}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 6}, {"highs", 1}, {"lowcut", 300}, {"highcut", 16000}, {"eqmidfreq", 2500}, {"eqmidgain", 5}, {"eqmidq", 0.8f}, {"width", 0.6f}, {"mod", 0.1f}, {"mix", 0.25f}}},
        {"Drums", "Overhead Air", {{"decay", 1.1f}, {"size", 0.55f}, {"density", 1}, {"predelay", 10}, {"distance", 0}, {"cearlydb", -3}, {"highs", 0.9f}, {"lowcut", 600}, {"lowcutslope", 1}, {"highcut", 18000}, {"eqhighfreq", 8000}, {"eqhighgain", 4}, {"tame", 0.3f}, {"mod", 0.25f}, {"mix", 0.18f}}},
        {"Drums", "Big 80s Snare", {{"decay", 2.5f}, {"size", 0.9f}, {"density", 1}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 6}, {"highs", 0.6f}, {"lowcut", 300}, {"highcut", 12000}, {"eqmidfreq", 250}, {"eqmidgain", 3}, {"mod", 0.3f}, {"mix", 0.3f}}},
        {"Drums", "Drum Ambience", {{"decay", 0.4f}, {"size", 0.25f}, {"density", 1}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.5f}, {"lowcut", 250}, {"highcut", 10000}, {"width", 0.8f}, {"mod", 0.1f}, {"chorus", 0.2f}, {"mix", 0.12f}}},
        {"Drums", "Tight Snare Room", {{"decay", 0.6f}, {"size", 0.3f}, {"density", 1}, {"predelay", 3}, {"distance", 0}, {"cearlydb", 3}, {"highs", 0.5f}, {"lowcut", 300}, {"highcut", 11000}, {"eqmidfreq", 220}, {"eqmidgain", 2}, {"eqmidq", 0.9f}, {"mod", 0.1f}, {"mix", 0.15f}}},
        {"Drums", "Tom Room", {{"decay", 0.9f}, {"size", 0.45f}, {"density", 1}, {"predelay", 5}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.4f}, {"lows", 1.1f}, {"lowcut", 100}, {"highcut", 8000}, {"bassmono", 150}, {"mod", 0.1f}, {"mix", 0.15f}}},
        {"Drums", "Drum Bus Glue", {{"decay", 0.8f}, {"size", 0.4f}, {"density", 1}, {"predelay", 5}, {"distance", 0}, {"cearlydb", -3}, {"highs", 0.4f}, {"lowcut", 200}, {"highcut", 9000}, {"bassmono", 200}, {"eqmidfreq", 400}, {"eqmidgain", -3}, {"mod", 0.15f}, {"mix", 0.1f}}},
        {"Rooms", "Booth", {{"decay", 0.3f}, {"size", 0.1f}, {"density", 1}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.3f}, {"lowcut", 250}, {"highcut", 8000}, {"width", 0.5f}, {"mod", 0.05f}, {"mix", 0.12f}}},
        {"Rooms", "Small Studio", {{"decay", 0.5f}, {"size", 0.2f}, {"density", 1}, {"predelay", 2}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.45f}, {"lowcut", 200}, {"highcut", 11000}, {"width", 0.8f}, {"mod", 0.1f}, {"mix", 0.15f}}},
        {"Rooms", "Wooden Room", {{"decay", 0.8f}, {"size", 0.35f}, {"density", 0.95f}, {"predelay", 5}, {"distance", 0}, {"cearlydb", -3}, {"highs", 0.3f}, {"lows", 1.2f}, {"lowxover", 300}, {"lowcut", 120}, {"highcut", 8000}, {"eqhighfreq", 6000}, {"eqhighgain", -2}, {"mod", 0.15f}, {"mix", 0.18f}}},
        {"Rooms", "Tiled Room", {{"decay", 1}, {"size", 0.2f}, {"density", 1}, {"predelay", 0}, {"distance", 0}, {"cearlydb", 3}, {"highs", 0.9f}, {"lowcut", 300}, {"highcut", 15000}, {"eqmidfreq", 2500}, {"eqmidgain", 3}, {"eqmidq", 1.2f}, {"width", 0.7f}, {"mix", 0.15f}}},
        {"Guitar", "Amp Room", {{"decay", 0.9f}, {"size", 0.4f}, {"predelay", 6}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.35f}, {"lowcut", 150}, {"highcut", 6000}, {"eqmidfreq", 800}, {"eqmidgain", 2}, {"width", 0.5f}, {"mod", 0.2f}, {"mix", 0.2f}}},
        {"Guitar", "Slapback Space", {{"decay", 0.8f}, {"size", 0.45f}, {"density", 0.35f}, {"predelay", 95}, {"distance", 0}, {"cearlydb", 6}, {"highs", 0.5f}, {"lowcut", 250}, {"highcut", 7000}, {"width", 0.6f}, {"mod", 0.15f}, {"mix", 0.25f}}},
        {"Guitar", "Ambient Swell", {{"decay", 9}, {"size", 0.9f}, {"predelay", 20}, {"cattack", 700}, {"cearlydb", -24}, {"highs", 0.3f}, {"lowcut", 300}, {"highcut", 9000}, {"mod", 0.7f}, {"chorus", 0.8f}, {"duckon", 1}, {"ducking", 0.3f}, {"mix", 0.35f}}},
        {"Guitar", "Post-Rock Wall", {{"decay", 14}, {"size", 1}, {"density", 1}, {"predelay", 0}, {"distance", 0.8f}, {"highs", 0.25f}, {"lows", 1.2f}, {"lowcut", 200}, {"highcut", 8000}, {"eqmidfreq", 400}, {"eqmidgain", -3}, {"mod", 0.6f}, {"chorus", 0.6f}, {"mix", 0.4f}}},
        {"Bass", "Bass Room", {{"decay", 0.6f}, {"size", 0.35f}, {"density", 1}, {"predelay", 10}, {"distance", 0}, {"cearlydb", 0}, {"highs", 0.4f}, {"lowcut", 100}, {"highcut", 5000}, {"bassmono", 200}, {"width", 0.8f}, {"mod", 0.1f}, {"mix", 0.15f}}},
        {"Bass", "Sub-Safe Hall", {{"decay", 2.2f}, {"size", 0.7f}, {"predelay", 30}, {"highs", 0.4f}, {"lowcut", 300}, {"lowcutslope", 1}, {"highcut", 10000}, {"bassmono", 300}, {"eqmidfreq", 300}, {"eqmidgain", -3}, {"mix", 0.2f}}},
        {"Bass", "Bass Pump", pumped({{"decay", 1.8f}, {"size", 0.6f}, {"predelay", 15}, {"highs", 0.4f}, {"lowcut", 200}, {"bassmono", 200}, {"ducking", 0.9f}, {"duckswellnote", 3}, {"mix", 0.25f}})},
        {"Instruments", "Warm Strings Hall", {{"decay", 3.2f}, {"size", 0.8f}, {"density", 0.95f}, {"predelay", 30}, {"distance", 0.6f}, {"highs", 0.3f}, {"lows", 1.4f}, {"lowxover", 350}, {"lowcut", 60}, {"highcut", 9000}, {"eqhighfreq", 6000}, {"eqhighgain", -2}, {"mod", 0.5f}, {"mix", 0.3f}}},
        {"Character", "Lo-Fi Vintage", {{"decay", 2.5f}, {"size", 0.6f}, {"density", 0.7f}, {"lowcut", 400}, {"highcut", 5000}, {"highcutslope", 2}, {"eqmidfreq", 1200}, {"eqmidgain", 4}, {"width", 0.5f}, {"mod", modKnob(5.3f)}, {"modrate", 2}, {"chorus", chorusKnob(8.7f)}, {"chorusrate", 2}, {"mix", 0.3f}}, true},
        {"FX", "Pumping Hall", pumped({{"decay", 5}, {"size", 0.85f}, {"highs", 0.3f}, {"lowcut", 250}, {"ducking", 1}, {"duckswellnote", 5}, {"duckcurve", -0.3f}, {"mix", 0.35f}})},
        {"FX", "Tempo Echo Hall", {{"decay", 4}, {"size", 0.9f}, {"density", 0.15f}, {"predelaysync", 1}, {"predelaynote", 9}, {"highs", 0.35f}, {"lowcut", 300}, {"highcut", 9000}, {"mod", 0.4f}, {"mix", 0.3f}}},
        {"FX", "Telephone Space", {{"decay", 1.5f}, {"size", 0.5f}, {"lowcut", 700}, {"lowcutslope", 1}, {"highcut", 3000}, {"highcutslope", 1}, {"eqmidfreq", 1500}, {"eqmidgain", 6}, {"eqmidq", 1}, {"width", 0.3f}, {"mix", 0.3f}}},
    };
    // clang-format on

    for (const auto& preset : distinct)
    {
        // A copy, because the table is const and the conversion below overwrites values in place.
        Values values = preset.values;
        // "Lo-Fi Vintage" is the one preset with the flag set: its table entry already calls
        // modKnob and chorusKnob, and a second conversion would move both knobs away from the
        // intended positions.
        if (!preset.knobPositions)
            for (auto& [id, value] : values)
            {
                // The ids are compared whole, so "modrate" and "chorusrate" pass through
                // unchanged. A preset without "mod" or "chorus" gets no such entry added.
                if (id == "mod")
                    value = modKnobFromSquareLaw(value);
                else if (id == "chorus")
                    value = chorusKnobFromSquareLaw(value);
            }
        list.push_back({preset.category, preset.name, std::move(values)});
    }
}
} // namespace

// Gathers the recipes afresh on each call. The call order below is the order of the result,
// independent of category: "Classic Large Hall" follows the vocal presets although it is filed
// under Halls.
std::vector<FactoryRecipe> factoryRecipes()
{
    Recipes list;
    // Matches the present count: 1 Init, 29 older rows, 1 vintage hall, 7 vocals, 1 large hall and
    // 25 distinct presets. Going past it costs a reallocation and nothing else.
    list.reserve(64);
    // Carries no values on purpose: factoryPresets leaves its apply unset, which marks it off from
    // presets that write parameters.
    list.push_back({"Halls", "Init", {}});
    addOldTypePresets(list);
    addVintageConcertHall(list);
    addVocalPresets(list);
    addClassicLargeHall(list);
    addDistinctPresets(list);
    return list;
}

// Turns the recipes into the form the preset manager takes, one entry for each recipe and in the
// same order.
std::vector<plx::PresetManager::Factory> factoryPresets()
{
    std::vector<plx::PresetManager::Factory> list;
    // The loop binds by non-const reference to a temporary list that lives until the loop ends,
    // which is what lets the values be moved out below.
    for (auto& recipe : factoryRecipes())
    {
        plx::PresetManager::Factory factory{recipe.category, recipe.name, {}};
        // The callable owns its values, so it stays usable after the recipes are gone. It only
        // reads them, so applying a preset again writes the same pairs. The emptiness test has to
        // come before the move, which takes the recipe's list away.
        if (!recipe.values.empty())
            factory.apply = [values = std::move(recipe.values)](plx::PresetManager::Setter& setter) {
                // Writes the pairs in recipe order and touches no other id.
                for (const auto& [id, value] : values)
                    setter.set(id, value);
            };
        list.push_back(std::move(factory));
    }
    return list;
}
} // namespace sorvan
