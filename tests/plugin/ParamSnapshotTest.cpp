/*
 * Checks how the processor's host parameters become the Params value that readParams returns. The
 * tests set parameters in plain units, or store to the processor's atomics directly, then take a
 * snapshot and compare its fields. They pin down the conversions in between: synced notes to
 * milliseconds, choices to rows, decibels to gains, and switches that zero or override other
 * fields. Two helpers flatten a snapshot into named numbers so that whole snapshots can be
 * compared. Most tests reuse one processor, while the table-driven ones for tempo and ducking
 * build a new one for each case.
 */
#include "tests/plugin/ProcessorHelpers.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace sorvan::test
{
namespace
{
// A name beside each number lets a failed comparison say which field differs. Double holds the
// float, flag and enum fields alike.
struct Field
{
    const char* name;
    double value;
};

/** Every field of a settings value, in declaration order. */
std::vector<Field> fieldsOf(const Params& p)
{
    // A field added to Params must be added here too, or the whole-snapshot comparisons will not
    // see it. The enum and the flags are cast because braces forbid an implicit conversion from an
    // integer type to double; the floats widen without a cast.
    return {{"type", static_cast<double>(p.type)},
            {"decay", p.decay},
            {"size", p.size},
            {"density", p.density},
            {"predelayMs", p.predelayMs},
            {"highs", p.highs},
            {"lows", p.lows},
            {"highCrossoverHz", p.highCrossoverHz},
            {"lowCrossoverHz", p.lowCrossoverHz},
            {"lowCutHz", p.lowCutHz},
            {"lowCut24", p.lowCut24},
            {"highCutHz", p.highCutHz},
            {"highCut24", p.highCut24},
            {"highCutVintage", p.highCutVintage},
            {"lowCutOn", p.lowCutOn},
            {"highCutOn", p.highCutOn},
            {"eqLowHz", p.eqLowHz},
            {"eqLowDb", p.eqLowDb},
            {"eqMidHz", p.eqMidHz},
            {"eqMidDb", p.eqMidDb},
            {"eqMidQ", p.eqMidQ},
            {"eqHighHz", p.eqHighHz},
            {"eqHighDb", p.eqHighDb},
            {"eqTiltDb", p.eqTiltDb},
            {"mod", p.mod},
            {"modRate", p.modRate},
            {"chorusRate", p.chorusRate},
            {"width", p.width},
            {"bassMonoHz", p.bassMonoHz},
            {"attackSeconds", p.attackSeconds},
            {"ducking", p.ducking},
            {"duckHoldMs", p.duckHoldMs},
            {"duckSwellMs", p.duckSwellMs},
            {"duckCurve", p.duckCurve},
            {"duckTempo", static_cast<double>(p.duckTempo)},
            {"duckFromNoteStart", static_cast<double>(p.duckFromNoteStart)},
            {"duckFromLevel", static_cast<double>(p.duckFromLevel)},
            {"duckThresholdDb", p.duckThresholdDb},
            {"duckRatio", p.duckRatio},
            {"duckAttackMs", p.duckAttackMs},
            {"duckReleaseMs", p.duckReleaseMs},
            {"duckRangeDb", p.duckRangeDb},
            {"duckLowCutHz", p.duckLowCutHz},
            {"duckHighCutHz", p.duckHighCutHz},
            {"tame", p.tame},
            {"distance", p.distance},
            {"softStart", p.softStart},
            {"mix", p.mix},
            {"freeze", static_cast<double>(p.freeze)},
            {"early", p.early},
            {"chorus", p.chorus}};
}

void expectSameFields(const Params& actual, const Params& expected)
{
    const auto a = fieldsOf(actual);
    const auto e = fieldsOf(expected);
    // The tolerance is relative for large values and absolute for small ones: 20000 Hz may be off
    // by 0.2, while 0.5 may be off by 0.00001. Both lists come from the same function, so one
    // length serves for both.
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i].value, e[i].value, 1e-5 * std::max(1.0, std::abs(e[i].value))) << a[i].name;
}
} // namespace

// Writes out the snapshot of an untouched processor by hand. Most values equal the parameter
// defaults, but some are converted or switched off on the way, so the list is not a copy of the
// layout table.
TEST(ParamSnapshot, DefaultsGiveTheDefaultSnapshot)
{
    SorvanAudioProcessor processor;

    // Start from values no field should keep, so a field the snapshot misses shows.
    Params expected;
    expected.type = Custom;
    expected.decay = 3.5f;
    expected.size = 0.674f;
    expected.density = 0.9f;
    expected.predelayMs = 35.0f;
    expected.highs = 0.35f;
    expected.lows = 0.5f;
    expected.highCrossoverHz = 3000.0f;
    expected.lowCrossoverHz = 500.0f;
    expected.lowCutHz = 200.0f;
    expected.lowCut24 = 0.0f;
    expected.highCutHz = 14000.0f;
    expected.highCut24 = 0.0f;
    expected.highCutVintage = 0.0f;
    expected.lowCutOn = 1.0f;
    expected.highCutOn = 1.0f;
    expected.eqLowHz = 200.0f;
    expected.eqLowDb = 0.0f;
    expected.eqMidHz = 1000.0f;
    expected.eqMidDb = 0.0f;
    expected.eqMidQ = 0.7f;
    expected.eqHighHz = 5000.0f;
    expected.eqHighDb = 0.0f;
    expected.eqTiltDb = 0.0f;
    expected.mod = 0.290377f;
    expected.modRate = 0.43f;
    expected.chorusRate = 0.43f;
    expected.width = 1.0f;
    expected.bassMonoHz = 0.0f;
    expected.attackSeconds = 0.0f;
    // The ducking parameter itself defaults to 0.5. The snapshot has 0 because the separate duckon
    // switch starts off.
    expected.ducking = 0.0f;
    expected.duckHoldMs = 0.0f;
    expected.duckSwellMs = 800.0f;
    expected.duckCurve = 0.5f;
    expected.duckTempo = false;
    expected.duckFromNoteStart = false;
    expected.duckFromLevel = false;
    expected.duckThresholdDb = -18.0f;
    expected.duckRatio = 4.0f;
    expected.duckAttackMs = 10.0f;
    expected.duckReleaseMs = 300.0f;
    expected.duckRangeDb = 18.0f;
    // This and the 20000 Hz below are shown to the user as "Off", yet the snapshot carries the
    // plain frequencies.
    expected.duckLowCutHz = 20.0f;
    expected.duckHighCutHz = 20000.0f;
    expected.tame = 0.0f;
    expected.distance = 0.5f;
    expected.softStart = 0.0f;
    expected.mix = 0.32f;
    expected.freeze = false;
    // The Early parameter defaults to 0 dB, which is a gain of 0.5 here and not 1.
    expected.early = 0.5f;
    expected.chorus = 0.075362f;

    // Checked apart from the fields because the tempo is not part of the snapshot.
    ASSERT_EQ(processor.bpm.load(), 120.0);
    expectSameFields(processor.readParams(), expected);
}

// A synced time is 240000 / bpm milliseconds for a whole note, times the note's length. At 120 bpm
// a whole note lasts 2000 ms, so 1/4 gives 500 and 1/16 gives 125.
TEST(ParamSnapshot, SyncedTimesFollowTheTempoWithinItsLimits)
{
    struct Case
    {
        const char* sync;
        const char* note;
        // Index into the note list of that parameter. Row 7 is 1/2T for the swell but 1/8 for the
        // pre-delay and the hold.
        float row;
        double bpm;
        // A pointer to member, so that one table can test three different fields.
        float Params::*field;
        float ms;
    };
    // The tempo is held between 20 and 999 bpm: 10 bpm gives the 3000 ms of a quarter at 20, and 0
    // bpm gives 12000 / 64 = 187.5 ms with no division by zero. The 2/1 swell at 60 bpm gives 8000
    // ms, so a synced time may exceed the 4000 ms limit of its free-running parameter.
    const Case cases[] = {
        {"predelaysync", "predelaynote", 10, 120.0, &Params::predelayMs, 500.0f},
        {"predelaysync", "predelaynote", 4, 120.0, &Params::predelayMs, 125.0f},
        {"predelaysync", "predelaynote", 10, 10.0, &Params::predelayMs, 3000.0f},
        {"predelaysync", "predelaynote", 10, 1200.0, &Params::predelayMs, 60000.0f / 999.0f},
        {"predelaysync", "predelaynote", 1, 100.0, &Params::predelayMs, 50.0f},
        {"duckswellsync", "duckswellnote", 12, 60.0, &Params::duckSwellMs, 8000.0f},
        {"duckswellsync", "duckswellnote", 7, 90.0, &Params::duckSwellMs, 888.8889f},
        {"duckholdsync", "duckholdnote", 0, 999.0, &Params::duckHoldMs, 3.753754f},
        {"duckholdsync", "duckholdnote", 0, 0.0, &Params::duckHoldMs, 187.5f},
    };
    for (const auto& c : cases)
    {
        SorvanAudioProcessor processor;
        setPlain(processor, c.sync, 1.0f);
        setPlain(processor, c.note, c.row);
        processor.bpm.store(c.bpm);
        EXPECT_NEAR(processor.readParams().*c.field, c.ms, 1e-3f)
            << c.note << " row " << c.row << " at " << c.bpm;

        // With sync off the fields fall back to their defaults of 35, 800 and 0 ms. No expected
        // time above equals the default of its own field, so the inequality is a real check.
        setPlain(processor, c.sync, 0.0f);
        EXPECT_NE(processor.readParams().*c.field, c.ms) << "unsynced times ignore the tempo";
    }
}

// A choice's row is its value truncated toward zero and limited to the table, for every
// value a host may send: no value, however far out or not a number, leaves the table.
TEST(ParamSnapshot, ChoiceRowsStayInTheirTableForAnyValue)
{
    // Converting a float to int is undefined in C++ when the value does not fit or is not a
    // number. The limits therefore have to be applied before the conversion, and these values test
    // that.
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> rows[] = {{-0.5f, 0},  {0.99f, 0},        {4.7f, 4},   {12.0f, 12},
                                          {40.0f, 12}, {1e10f, 12},       {-1e10f, 0}, {inf, 12},
                                          {-inf, 0},   {std::nanf(""), 0}};
    for (const auto& [value, row] : rows)
        EXPECT_EQ(choiceRow(value, 13), row) << value;

    // A raw value that is not a number picks the first row: a 1/64 note, and the input trigger.
    SorvanAudioProcessor processor;
    setPlain(processor, "predelaysync", 1.0f);
    // Set to the tempo trigger first, so that duckTempo would be true if the bad value below were
    // ignored and the old row kept.
    setPlain(processor, "duckkey", 2.0f);
    processor.bpm.store(120.0);
    *processor.parameters.getRawParameterValue("predelaynote") = std::nanf("");
    *processor.parameters.getRawParameterValue("duckkey") = std::nanf("");
    const auto p = processor.readParams();
    // A whole note lasts 2000 ms at 120 bpm, and 2000 / 64 = 31.25.
    EXPECT_FLOAT_EQ(p.predelayMs, 31.25f);
    EXPECT_FALSE(p.duckTempo);
}

// Changes many parameters at once and reads them back together. It shows which switches alter
// another field: an EQ band that is off reports 0 dB.
TEST(ParamSnapshot, SwitchesAndLevels)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "eqlowgain", 6.0f);
    setPlain(processor, "eqmidgain", -4.0f);
    setPlain(processor, "eqhighgain", 3.0f);
    setPlain(processor, "eqmidq", 2.0f);
    setPlain(processor, "eqlowon", 0.0f);
    setPlain(processor, "eqhighon", 0.0f);
    setPlain(processor, "lowcutslope", 1.0f);
    setPlain(processor, "highcutslope", 2.0f);
    setPlain(processor, "highcuton", 0.0f);
    setPlain(processor, "cattack", 250.0f);
    setPlain(processor, "distance", 0.8f);
    setPlain(processor, "freeze", 1.0f);

    auto p = processor.readParams();
    // The gain was set to 6 dB, but its band is off. The frequency below is still reported, so
    // turning a band off flattens it without moving it. The mid band was left on and keeps its -4
    // dB.
    EXPECT_EQ(p.eqLowDb, 0.0f);
    EXPECT_NEAR(p.eqMidDb, -4.0f, 1e-5f);
    EXPECT_EQ(p.eqHighDb, 0.0f);
    EXPECT_NEAR(p.eqLowHz, 200.0f, 1e-3f);
    EXPECT_NEAR(p.eqHighHz, 5000.0f, 1e-2f);
    EXPECT_NEAR(p.eqMidQ, 2.0f, 1e-5f);
    EXPECT_EQ(p.lowCut24, 1.0f);
    // The vintage slope, row 2, raises both flags. Row 1, tested further down, raises this one
    // alone, so code that looks only at highCut24 cannot tell the two apart.
    EXPECT_EQ(p.highCut24, 1.0f);
    EXPECT_EQ(p.highCutVintage, 1.0f);
    EXPECT_EQ(p.highCutOn, 0.0f);
    // The parameter counts in milliseconds and the field in seconds: 250 becomes 0.25.
    EXPECT_NEAR(p.attackSeconds, 0.25f, 1e-5f);
    EXPECT_NEAR(p.distance, 0.8f, 1e-6f) << "the snapshot carries the distance unfolded";
    EXPECT_TRUE(p.freeze);

    setPlain(processor, "highcutslope", 1.0f);
    EXPECT_EQ(processor.readParams().highCutVintage, 0.0f);
    EXPECT_EQ(processor.readParams().highCut24, 1.0f);

    // The gain is 0.5 * 10^(dB / 20): at 12 dB that is 0.5 * 3.981072 = 1.990536. The bottom of
    // the range is an exception, as -24 dB gives exact silence and not the 0.0315 of the formula.
    const std::pair<float, float> early[] = {
        {-24.0f, 0.0f}, {0.0f, 0.5f}, {12.0f, 1.990536f}, {-6.0f, 0.250594f}};
    for (const auto& [db, gain] : early)
    {
        setPlain(processor, "cearlydb", db);
        EXPECT_NEAR(processor.readParams().early, gain, 1e-5f) << db << " dB";
    }

    setPlain(processor, "bassmono", 150.0f);
    EXPECT_NEAR(processor.readParams().bassMonoHz, 150.0f, 1e-3f);
    // A frequency that is on but too low is raised to 60 Hz, while one close to zero counts as
    // off. The field is thus 0 for 10 Hz and 60 for 40 Hz.
    setPlain(processor, "bassmono", 40.0f);
    EXPECT_NEAR(processor.readParams().bassMonoHz, 60.0f, 1e-3f);
    setPlain(processor, "bassmono", 10.0f);
    EXPECT_EQ(processor.readParams().bassMonoHz, 0.0f);
}

// Shows how three parameters combine into one amount and three flags. With duckon off the amount
// is 0, but the flags still follow their parameters. Following the level sets the amount to 1 in
// place of 0.3. The tempo trigger overrides the follow choice: both follow flags stay false and
// the amount stays 0.3.
TEST(ParamSnapshot, DuckingTriggerAndFollowFlags)
{
    struct Case
    {
        bool on;
        // Row of duckkey: 0 is Input, 1 is Sidechain, 2 is Tempo.
        int trigger;
        // Row of duckfrom: 0 is Note End, 1 is Note Start, 2 is Level.
        int follows;
        float ducking;
        bool tempo, noteStart, level;
    };
    // "ducking" is set to 0.3 in every case.
    const Case cases[] = {
        {false, 0, 0, 0.0f, false, false, false}, {false, 2, 0, 0.0f, true, false, false},
        {false, 0, 2, 0.0f, false, false, true},  {true, 0, 0, 0.3f, false, false, false},
        {true, 1, 1, 0.3f, false, true, false},   {true, 0, 2, 1.0f, false, false, true},
        {true, 1, 2, 1.0f, false, false, true},   {true, 2, 2, 0.3f, true, false, false},
        {true, 2, 1, 0.3f, true, false, false},
    };
    for (const auto& c : cases)
    {
        SorvanAudioProcessor processor;
        setPlain(processor, "ducking", 0.3f);
        setPlain(processor, "duckon", c.on ? 1.0f : 0.0f);
        setPlain(processor, "duckkey", static_cast<float>(c.trigger));
        setPlain(processor, "duckfrom", static_cast<float>(c.follows));
        const auto p = processor.readParams();
        SCOPED_TRACE(testing::Message()
                     << "on " << c.on << " trigger " << c.trigger << " follows " << c.follows);
        EXPECT_NEAR(p.ducking, c.ducking, 1e-6f);
        EXPECT_EQ(p.duckTempo, c.tempo);
        EXPECT_EQ(p.duckFromNoteStart, c.noteStart);
        EXPECT_EQ(p.duckFromLevel, c.level);
    }
}

TEST(ParamSnapshot, WetOnlyReportsFullMixWithoutTouchingTheParameter)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "mix", 0.2f);
    processor.wetOnly.store(true);
    EXPECT_EQ(processor.readParams().mix, 1.0f);
    // Checks the raw value and, below, the parameter object. If the override were written into
    // either, the user's mix would be lost once wetOnly is cleared.
    EXPECT_NEAR(processor.paramValues[ParamIndex::mix]->load(), 0.2f, 1e-6f);
    EXPECT_NEAR(parameter(processor, "mix").convertFrom0to1(parameter(processor, "mix").getValue()), 0.2f,
                1e-6f);

    processor.wetOnly.store(false);
    EXPECT_NEAR(processor.readParams().mix, 0.2f, 1e-6f);
}

// The setting lives in two places, an atomic flag and a property of the parameter tree's state,
// and the setter has to update both. It is not a snapshot field, so the snapshot must stay the
// same when it changes.
TEST(ParamSnapshot, CalmHighsIsStoredAndRecordedInTheState)
{
    SorvanAudioProcessor processor;
    // The flag starts on, so the test turns it off first to see a real change.
    EXPECT_TRUE(processor.calmHighs.load());
    const auto before = processor.readParams();

    processor.setCalmHighs(false);
    EXPECT_FALSE(processor.calmHighs.load());
    EXPECT_FALSE(static_cast<bool>(processor.parameters.state.getProperty("calmHighs")));
    expectSameFields(processor.readParams(), before);

    processor.setCalmHighs(true);
    EXPECT_TRUE(static_cast<bool>(processor.parameters.state.getProperty("calmHighs")));
}
} // namespace sorvan::test
