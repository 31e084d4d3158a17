/*
 * Checks the two halves of the ducking detector apart from the audio path: turning user parameters
 * into the numbers the detector works with, and turning a stereo key into peak and mid levels
 * through optional low-cut and high-cut filters. Tests write parameters straight into `current`
 * and then call duckSettings or triggerLevels. The filters keep state inside the engine, so a key
 * may be fed in blocks, and tests that compare signals start from a fresh engine. Out-of-range and
 * non-finite parameters run through both halves, because the results must stay bounded whatever is
 * set.
 */
#include "engine/Reverb.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace sorvan
{
namespace
{
using test::inf;
using test::nan;

// duckSettings and triggerLevels read only the rates and `current`, so a constructed
// engine with its rates set is enough.
std::unique_ptr<Reverb> engineAt(double rate)
{
    auto r = std::make_unique<Reverb>();
    r->sampleRate = rate;
    r->keySampleRate = rate;
    return r;
}

// One value per key sample. With both filters off, peak is the larger magnitude of the two
// channels and mid is their average.
struct KeyOut
{
    std::vector<float> peak, mid;
};

// Feeds the key in blocks through one engine, so filter state carries over from call to call. Both
// channels need the same length and block must be positive. The last block may be short: 1000
// samples in blocks of 7 end with one of 6.
KeyOut runKey(Reverb& r, const std::vector<float>& l, const std::vector<float>& rr, int block)
{
    KeyOut out{std::vector<float>(l.size()), std::vector<float>(l.size())};
    for (int s = 0; s < int(l.size()); s += block)
    {
        const int n = std::min(block, int(l.size()) - s);
        r.triggerLevels(l.data() + s, rr.data() + s, out.peak.data() + s, out.mid.data() + s, n);
    }
    return out;
}

// Largest magnitude from index `from` onwards, in dB relative to 1; a later start skips the
// filters' settling. Silence gives minus infinity. A NaN sample is passed over, since std::max
// keeps its first argument when the comparison fails, so finiteness needs a check of its own.
double peakDb(const std::vector<float>& x, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return 20.0 * std::log10(double(p));
}
} // namespace

// Times are expected in samples at the case's rate: a swell of 800 ms is 38400 samples and steps
// by 1/38400. Limits show in the same units. A swell is held between 50 ms and 768000 samples (16
// s), a hold ends at 192000 samples (4 s), an attack of 0 ms still takes 4.8 samples (0.1 ms) and
// a release of 1 ms becomes 480 samples (10 ms).
TEST(DuckSettings, ReferenceValues)
{
    struct Case
    {
        const char* what;
        double rate;
        // Lambdas without captures convert to plain function pointers, which lets one table pair a
        // parameter change with the field it should affect.
        void (*set)(Params&);
        double (*get)(const DuckSettings&);
        double expected;
    };
    // The slope is 1 - 1/ratio, so ratio 4 gives 0.75, and ratio 100 gives 0.95 because the ratio
    // stops at 20. The curve power is 4 to the magnitude of the curve: 0.5 gives 2, and both 1 and
    // -1 give 4. A threshold becomes 10^(dB/20) after being held between -48 and 0 dB. NaN falls
    // back to the value that does nothing: ratio 1, no hold, no depth.
    const Case cases[] = {
        {"ratio 1", 48000, [](Params& p) { p.duckRatio = 1.0f; },
         [](const DuckSettings& d) { return double(d.ratioSlope); }, 0.0},
        {"ratio 4", 48000, [](Params& p) { p.duckRatio = 4.0f; },
         [](const DuckSettings& d) { return double(d.ratioSlope); }, 0.75},
        {"ratio 100", 48000, [](Params& p) { p.duckRatio = 100.0f; },
         [](const DuckSettings& d) { return double(d.ratioSlope); }, 0.95},
        {"ratio NaN", 48000, [](Params& p) { p.duckRatio = nan; },
         [](const DuckSettings& d) { return double(d.ratioSlope); }, 0.0},
        {"curve 1", 48000, [](Params& p) { p.duckCurve = 1.0f; },
         [](const DuckSettings& d) { return double(d.curvePower); }, 4.0},
        {"curve -1", 48000, [](Params& p) { p.duckCurve = -1.0f; },
         [](const DuckSettings& d) { return double(d.curvePower); }, 4.0},
        {"curve 0", 48000, [](Params& p) { p.duckCurve = 0.0f; },
         [](const DuckSettings& d) { return double(d.curvePower); }, 1.0},
        {"curve 0.5", 48000, [](Params& p) { p.duckCurve = 0.5f; },
         [](const DuckSettings& d) { return double(d.curvePower); }, 2.0},
        {"curve 3", 48000, [](Params& p) { p.duckCurve = 3.0f; },
         [](const DuckSettings& d) { return double(d.curve); }, 1.0},
        {"swell 10 ms uses 50", 48000, [](Params& p) { p.duckSwellMs = 10.0f; },
         [](const DuckSettings& d) { return double(d.swellStep); }, 1.0 / 2400.0},
        {"swell 800 ms", 48000, [](Params& p) { p.duckSwellMs = 800.0f; },
         [](const DuckSettings& d) { return double(d.swellStep); }, 1.0 / 38400.0},
        {"swell inf", 48000, [](Params& p) { p.duckSwellMs = inf; },
         [](const DuckSettings& d) { return double(d.swellStep); }, 1.0 / 768000.0},
        {"hold 100 ms", 48000, [](Params& p) { p.duckHoldMs = 100.0f; },
         [](const DuckSettings& d) { return double(d.holdSamples); }, 4800.0},
        {"hold 250 ms", 44100, [](Params& p) { p.duckHoldMs = 250.0f; },
         [](const DuckSettings& d) { return double(d.holdSamples); }, 11025.0},
        {"hold 5000 ms", 48000, [](Params& p) { p.duckHoldMs = 5000.0f; },
         [](const DuckSettings& d) { return double(d.holdSamples); }, 192000.0},
        {"hold NaN", 48000, [](Params& p) { p.duckHoldMs = nan; },
         [](const DuckSettings& d) { return double(d.holdSamples); }, 0.0},
        {"threshold -18 dB", 48000, [](Params& p) { p.duckThresholdDb = -18.0f; },
         [](const DuckSettings& d) { return double(d.threshold); }, 0.12589254},
        {"threshold -60 dB", 48000, [](Params& p) { p.duckThresholdDb = -60.0f; },
         [](const DuckSettings& d) { return double(d.thresholdDb); }, -48.0},
        {"threshold +6 dB", 48000, [](Params& p) { p.duckThresholdDb = 6.0f; },
         [](const DuckSettings& d) { return double(d.threshold); }, 1.0},
        {"range 60 dB", 48000, [](Params& p) { p.duckRangeDb = 60.0f; },
         [](const DuckSettings& d) { return double(d.rangeDb); }, 48.0},
        {"attack 10 ms", 48000, [](Params& p) { p.duckAttackMs = 10.0f; },
         [](const DuckSettings& d) { return double(d.attackCoef); }, 1.0 - std::exp(-1.0 / 480.0)},
        {"attack 0 ms", 48000, [](Params& p) { p.duckAttackMs = 0.0f; },
         [](const DuckSettings& d) { return double(d.attackCoef); }, 1.0 - std::exp(-1.0 / 4.8)},
        {"release 300 ms", 48000, [](Params& p) { p.duckReleaseMs = 300.0f; },
         [](const DuckSettings& d) { return double(d.releaseCoef); }, 1.0 - std::exp(-1.0 / 14400.0)},
        {"release 1 ms", 48000, [](Params& p) { p.duckReleaseMs = 1.0f; },
         [](const DuckSettings& d) { return double(d.releaseCoef); }, 1.0 - std::exp(-1.0 / 480.0)},
        {"depth 2", 48000, [](Params& p) { p.ducking = 2.0f; },
         [](const DuckSettings& d) { return double(d.amount); }, 1.0},
        {"depth NaN", 48000, [](Params& p) { p.ducking = nan; },
         [](const DuckSettings& d) { return double(d.amount); }, 0.0},
    };
    for (const Case& c : cases)
    {
        // A fresh engine per case keeps the other parameters at their defaults.
        auto r = engineAt(c.rate);
        c.set(r->current);
        const double got = c.get(r->duckSettings());
        // The tolerance is absolute up to 1 and relative above it: a hold of 4800 samples may be
        // off by 0.048.
        EXPECT_NEAR(got, c.expected, 1e-5 * std::max(1.0, std::fabs(c.expected))) << c.what;
    }
}

TEST(DuckSettings, TriggerModes)
{
    struct Case
    {
        bool noteStart, level;
        bool fromNoteStart, fromLevel;
    };
    // Level wins when both flags are set, so the two results are never true together.
    const Case cases[] = {{false, false, false, false},
                          {true, false, true, false},
                          {false, true, false, true},
                          {true, true, false, true}};
    auto r = engineAt(48000);
    for (const Case& c : cases)
    {
        r->current.duckFromNoteStart = c.noteStart;
        r->current.duckFromLevel = c.level;
        const DuckSettings d = r->duckSettings();
        EXPECT_EQ(d.fromNoteStart, c.fromNoteStart) << c.noteStart << c.level;
        EXPECT_EQ(d.fromLevel, c.fromLevel) << c.noteStart << c.level;
    }
}

TEST(DuckSettings, NonFiniteSettingsGiveFiniteValues)
{
    for (float bad : {nan, inf, -inf})
    {
        auto r = engineAt(48000);
        Params& p = r->current;
        // All the numeric settings go bad at once, so no value derived from several of them can
        // lean on a good one.
        p.ducking = p.duckHoldMs = p.duckSwellMs = p.duckCurve = bad;
        p.duckThresholdDb = p.duckRatio = p.duckAttackMs = p.duckReleaseMs = p.duckRangeDb = bad;
        const DuckSettings d = r->duckSettings();
        for (float v : {d.amount, d.swellStep, d.curve, d.curvePower, d.threshold, d.thresholdDb,
                        d.ratioSlope, d.rangeDb, d.attackCoef, d.releaseCoef})
            EXPECT_TRUE(std::isfinite(v)) << bad;
        // The hold is an integer, where a non-finite value could not show itself. Converting NaN
        // or infinity to an integer is undefined, so the setting has to be limited before the
        // conversion.
        EXPECT_GE(d.holdSamples, 0) << bad;
        EXPECT_LE(d.holdSamples, 192000) << bad;
    }
}

TEST(TriggerLevels, FiltersSwitchByCornerAndRate)
{
    struct Case
    {
        double rate;
        float lo, hi;
        bool lowOn, highOn;
    };
    // The low cut starts to work between 20.5 and 21 Hz. The high cut rests near 20 kHz or from
    // 0.45 of the rate, whichever is lower: at 44100 that is 19845 Hz, so 19845 is off and 19800
    // on; at 32000 it is 14400 Hz, between the two cases. A NaN corner leaves its filter off.
    const Case cases[] = {
        {48000, 20.0f, 20000.0f, false, false}, {48000, 20.5f, 19999.5f, false, false},
        {48000, 21.0f, 19999.0f, true, true},   {44100, 20.0f, 20000.0f, false, false},
        {44100, 20.0f, 19845.0f, false, false}, {44100, 20.0f, 19800.0f, false, true},
        {32000, 20.0f, 15000.0f, false, false}, {32000, 20.0f, 14000.0f, false, true},
        {48000, nan, nan, false, false},        {48000, 500.0f, 20000.0f, true, false},
    };
    // Different noise per channel keeps peak and mid apart, so a mix-up of channels or outputs
    // would show.
    const auto l = test::noise(256, 11);
    const auto rr = test::noise(256, 12);
    for (const Case& c : cases)
    {
        auto r = engineAt(c.rate);
        r->current.duckLowCutHz = c.lo;
        r->current.duckHighCutHz = c.hi;
        const KeyOut out = runKey(*r, l, rr, 32);
        EXPECT_EQ(r->keyCutOn[0], c.lowOn) << c.rate << " " << c.lo;
        EXPECT_EQ(r->keyCutOn[1], c.highOn) << c.rate << " " << c.hi;
        // Exact comparison is intended: with both filters off the key must pass without any
        // rounding from them, and with either on at least one sample must differ.
        bool straight = true;
        for (std::size_t i = 0; i < l.size(); ++i)
            straight = straight && out.peak[i] == std::max(std::fabs(l[i]), std::fabs(rr[i])) &&
                       out.mid[i] == (l[i] + rr[i]) * 0.5f;
        EXPECT_EQ(straight, !c.lowOn && !c.highOn) << c.rate << " " << c.lo << " " << c.hi;
    }
}

TEST(TriggerLevels, EmptyCallTracksTheCorners)
{
    auto r = engineAt(48000);
    r->current.duckLowCutHz = 500.0f;
    r->current.duckHighCutHz = 8000.0f;
    // With a count of zero the buffers may be null, yet the corners, switches and coefficients
    // must still be brought up to date.
    r->triggerLevels(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(r->keyCutOn[0]);
    EXPECT_TRUE(r->keyCutOn[1]);
    // The coefficient is tan(pi * corner / rate), the bilinear transform's frequency warping: 500
    // Hz at 48000 gives about 0.0327.
    EXPECT_FLOAT_EQ(r->keyCutG[0], std::tan(500.0f * float(M_PI) / 48000.0f));
    EXPECT_FLOAT_EQ(r->keyCutG[1], std::tan(8000.0f * float(M_PI) / 48000.0f));
    EXPECT_EQ(r->keyCutHz[0], 500.0f);
    EXPECT_EQ(r->keyCutHz[1], 8000.0f);

    // A corner moved on a running engine is followed by the next call, even an empty one.
    r->current.duckLowCutHz = 100.0f;
    r->triggerLevels(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_FLOAT_EQ(r->keyCutG[0], std::tan(100.0f * float(M_PI) / 48000.0f));
}

TEST(TriggerLevels, TwelveDecibelButterworthResponse)
{
    struct Case
    {
        float lo, hi;
        double hz;
        double minDb, maxDb;
    };
    // A second-order Butterworth filter loses 3.01 dB at its corner and about 40 dB a decade
    // beyond it. At 10 kHz the warping adds loss to the high cut, so that window reaches far below
    // -40. At 4.8 samples per period the samples can miss the crest by 7.5 degrees, or 0.07 dB,
    // which the -0.1 bounds allow for.
    const Case cases[] = {
        {1000.0f, 20000.0f, 1000.0, -3.11, -2.91}, // -3 dB at the low-cut corner
        {1000.0f, 20000.0f, 100.0, -40.2, -39.8},  // 12 dB per octave below it
        {1000.0f, 20000.0f, 10000.0, -0.1, 0.05},
        {20.0f, 1000.0f, 1000.0, -3.11, -2.91}, // -3 dB at the high-cut corner
        {20.0f, 1000.0f, 100.0, -0.1, 0.05},
        {20.0f, 1000.0f, 10000.0, -80.0, -40.0},
        {300.0f, 3000.0f, 1000.0, -1.0, 0.05}, // both in series
    };
    const double rate = 48000.0;
    for (const Case& c : cases)
    {
        auto r = engineAt(rate);
        r->current.duckLowCutHz = c.lo;
        r->current.duckHighCutHz = c.hi;
        // Equal channels make mid the filtered sine itself and peak its magnitude, so both must
        // show the same level. Measuring starts after 12000 samples, a quarter of a second, once
        // the filters have settled.
        const auto s = test::sine(24000, c.hz, rate);
        const KeyOut out = runKey(*r, s, s, 32);
        const double db = peakDb(out.mid, 12000);
        EXPECT_GE(db, c.minDb) << c.lo << " " << c.hi << " at " << c.hz;
        EXPECT_LE(db, c.maxDb) << c.lo << " " << c.hi << " at " << c.hz;
        EXPECT_FLOAT_EQ(float(peakDb(out.peak, 12000)), float(db));
    }
}

TEST(TriggerLevels, SameOutputHoweverTheKeyIsSplit)
{
    const auto l = test::noise(1000, 21);
    const auto rr = test::noise(1000, 22);
    KeyOut whole;
    // The undivided run has to come first, because its output becomes the reference for the
    // others.
    for (int block : {1000, 32, 7, 1})
    {
        auto r = engineAt(48000);
        r->current.duckLowCutHz = 200.0f;
        r->current.duckHighCutHz = 5000.0f;
        const KeyOut out = runKey(*r, l, rr, block);
        if (block == 1000)
            whole = out;
        // Equality is exact: filter state may depend on the samples seen so far, but not on where
        // calls begin and end.
        EXPECT_EQ(out.mid, whole.mid) << block;
        EXPECT_EQ(out.peak, whole.peak) << block;
    }
}

TEST(TriggerLevels, OutsideCornersStayFinite)
{
    const auto l = test::noise(48000, 31);
    const auto rr = test::noise(48000, 32);
    // All 81 pairs are run, so a bad corner on one filter also meets good and bad ones on the
    // other. The list covers values below zero, near zero and far above half the rate, where an
    // unlimited tangent would give useless coefficients.
    const float corners[] = {-inf, -1000.0f, -5.0f, 0.0f, 1e-20f, 5.0f, 1e30f, inf, nan};
    for (float lo : corners)
        for (float hi : corners)
        {
            auto r = engineAt(48000);
            r->current.duckLowCutHz = lo;
            r->current.duckHighCutHz = hi;
            const KeyOut out = runKey(*r, l, rr, 32);
            EXPECT_TRUE(test::allFinite(out.mid) && test::allFinite(out.peak)) << lo << " " << hi;
            // Finite alone is not enough, since an unstable filter can grow for a long time before
            // it overflows. The bound of 20 dB is a peak of 10, taken from the first sample so
            // that the onset counts too.
            EXPECT_LT(peakDb(out.peak, 0), 20.0) << lo << " " << hi;
        }
}
} // namespace sorvan
