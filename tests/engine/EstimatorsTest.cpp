/*
 * Checks the static functions that predict Reverb's behaviour from a Params record alone, without
 * running audio: crossovers, decay per frequency, early level, EQ response, automatic level and
 * the conversion of an older damping setting. Most tests start from a neutral record, change a few
 * fields and compare with closed formulas or limits worked out by hand. The later ones lean on the
 * earlier rules, since decay, EQ and level share the same clamped fields. The last test writes
 * non-finite values into the record slot by slot and requires usable results from the estimators.
 */
#include "engine/Reverb.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

namespace sorvan
{
namespace
{
using test::inf;
using test::nan;

// Settings whose loop shaping and EQ equal the loudness reference.
Params referenceShaping()
{
    Params p;
    p.lows = 0.5f;
    p.lowCrossoverHz = 500.0f;
    p.highs = 0.22f;
    p.highCrossoverHz = 3000.0f;
    p.eqLowDb = p.eqMidDb = p.eqHighDb = p.eqTiltDb = 0.0f;
    return p;
}

// The EQ tests start here so that the dB total holds only the section a test turns on. The
// switches for the cuts are floats, like the other settings.
Params noCutsNoEq()
{
    Params p;
    p.lowCutOn = p.highCutOn = 0.0f;
    p.eqLowDb = p.eqMidDb = p.eqHighDb = p.eqTiltDb = 0.0f;
    return p;
}
} // namespace

TEST(Estimators, CrossoversAndProbes)
{
    struct Case
    {
        float hx;
        float lx;
        float high;
        float low;
        float highProbe;
        float lowProbe;
    };
    // The high crossover is held to 1000..20000 Hz, the low one to 100 Hz up to the smaller of
    // 2000 Hz and half the clamped high one. So 500/800 becomes 1000/500. The probes sit an octave
    // outside: twice the high crossover, at most 21000 Hz, and half the low one. NaN ends at the
    // lower limit for the high crossover but at the upper limit for the low one.
    const Case cases[] = {
        {3000.0f, 500.0f, 3000.0f, 500.0f, 6000.0f, 250.0f},
        {500.0f, 800.0f, 1000.0f, 500.0f, 2000.0f, 250.0f},
        {3000.0f, 50.0f, 3000.0f, 100.0f, 6000.0f, 50.0f},
        {15000.0f, 5000.0f, 15000.0f, 2000.0f, 21000.0f, 1000.0f},
        {30000.0f, 900.0f, 20000.0f, 900.0f, 21000.0f, 450.0f},
        {nan, 800.0f, 1000.0f, 500.0f, 2000.0f, 250.0f},
        {4000.0f, nan, 4000.0f, 2000.0f, 8000.0f, 1000.0f},
        {-inf, -inf, 1000.0f, 100.0f, 2000.0f, 50.0f},
    };
    for (const Case& c : cases)
    {
        Params p;
        p.highCrossoverHz = c.hx;
        p.lowCrossoverHz = c.lx;
        EXPECT_FLOAT_EQ(Reverb::highCrossoverHz(p), c.high) << c.hx << ' ' << c.lx;
        EXPECT_FLOAT_EQ(Reverb::lowCrossoverHz(p), c.low) << c.hx << ' ' << c.lx;
        EXPECT_FLOAT_EQ(Reverb::highProbeHz(p), c.highProbe) << c.hx << ' ' << c.lx;
        EXPECT_FLOAT_EQ(Reverb::lowProbeHz(p), c.lowProbe) << c.hx << ' ' << c.lx;
    }
    // Ten probes an octave apart, from 25 Hz to 12800 Hz.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(Reverb::levelProbeHz(k), 25.0f * float(1 << k)) << k;
}

TEST(Estimators, FlatLoopFiltersDecayAtTheSetting)
{
    Params p;
    p.lows = 1.0f;
    p.highs = 1.0f;
    for (float decay : {0.01f, 0.5f, 6.0f, 40.0f})
        for (float hx : {1000.0f, 5000.0f})
            for (float hz : {30.0f, 250.0f, 1000.0f, 6000.0f, 18000.0f})
            {
                p.decay = decay;
                p.highCrossoverHz = hx;
                // A quarter of the high crossover stays below the limit of half of it, so both
                // crossovers are used as set: 250 with 1000 Hz, 1250 with 5000 Hz.
                p.lowCrossoverHz = 0.25f * hx;
                EXPECT_NEAR(Reverb::bandGainAt(p, hz, Reverb::meanLoopMs(p)), 1.0f, 1e-5f);
                // The decay setting itself has a floor of 0.1 s, so 0.01 is expected to behave as
                // 0.1.
                const float expected = std::max(decay, 0.1f);
                EXPECT_NEAR(Reverb::decayAt(p, hz), expected, 2e-3f * expected) << decay << ' ' << hz;
            }
}

TEST(Estimators, BandDecaysFollowLowsAndHighs)
{
    // Far below the lows crossover the loop decays at lows x decay, far above the highs
    // crossover at highs x decay.
    Params p;
    p.decay = 4.0f;
    p.lows = 2.0f;
    p.lowCrossoverHz = 800.0f;
    p.highs = 0.25f;
    p.highCrossoverHz = 2000.0f;
    EXPECT_NEAR(Reverb::decayAt(p, 20.0f), 8.0f, 0.1f);
    EXPECT_NEAR(Reverb::decayAt(p, 20000.0f), 1.0f, 0.05f);
    EXPECT_GT(Reverb::estimateLowDecaySeconds(p), 4.0f);
    EXPECT_LT(Reverb::estimateHighDecaySeconds(p), 4.0f);

    // The decay is never shorter than 50 ms.
    p.decay = 0.1f;
    // 0.1 s * 0.02 would be 2 ms, far under the floor of the result. This floor is separate from
    // the 0.1 s one on the setting.
    p.highs = 0.02f;
    EXPECT_FLOAT_EQ(Reverb::decayAt(p, 20000.0f), 0.05f);

    // Frozen, both estimates return the stored decay untouched: no band factor, although lows and
    // highs are still far from 1, and no floor, so even 0 comes back as 0.
    p.freeze = true;
    for (float decay : {0.0f, 3.0f, 100.0f})
    {
        p.decay = decay;
        EXPECT_EQ(Reverb::estimateLowDecaySeconds(p), decay);
        EXPECT_EQ(Reverb::estimateHighDecaySeconds(p), decay);
    }
}

TEST(Estimators, EarlySmoothnessAndAttack)
{
    struct EarlyCase
    {
        float early;
        float size;
        float density;
        float db;
    };
    // No early level, a negative one or NaN reads -100 dB. Otherwise the result is 20 log10(early)
    // plus an offset from size and density, with early held at 2 and size to 0..1. At size 1 the
    // offset is 4.6206 dB: early 2 gives 6.0206 + 4.6206 = 10.6412, and early 0.5 gives -6.0206 +
    // 4.6206 = -1.4. A NaN size counts as 0, an infinite one as 1.
    const EarlyCase early[] = {
        {0.0f, 0.5f, 0.5f, -100.0f},     {-1.0f, 0.5f, 0.5f, -100.0f},    {nan, 0.5f, 0.5f, -100.0f},
        {0.5f, 0.0f, 0.3f, -6.1f},       {0.5f, 0.0f, 0.0f, -6.1f},       {0.5f, 0.0f, 0.9f, -6.4f},
        {2.0f, 1.0f, 0.9f, 10.6411998f}, {5.0f, 2.0f, 1.0f, 10.6411998f}, {0.5f, 0.0625f, 0.3f, -5.7f},
        {0.5f, 0.5f, 0.6f, -3.6f},       {0.25f, 0.75f, 0.3f, -9.0206f},  {0.5f, nan, nan, -6.1f},
        {0.5f, inf, -inf, -1.4f},
    };
    for (const EarlyCase& c : early)
    {
        Params p;
        p.early = c.early;
        p.size = c.size;
        p.density = c.density;
        EXPECT_NEAR(Reverb::estimateEarlyDb(p), c.db, 1e-4f) << c.early << ' ' << c.size << ' ' << c.density;
    }

    Params p;
    for (float d : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f})
    {
        p.density = d;
        EXPECT_NEAR(Reverb::estimateSmoothness(p), (d + d * d) / 2.0f, 1e-5f) << d;
    }
    // Worked by hand: (0.9 + 0.81) / 2 = 0.855. Density is held to 0..1, and NaN counts as 0.
    p.density = 0.9f;
    EXPECT_NEAR(Reverb::estimateSmoothness(p), 0.855f, 1e-5f);
    p.density = 3.0f;
    EXPECT_FLOAT_EQ(Reverb::estimateSmoothness(p), 1.0f);
    p.density = nan;
    EXPECT_FLOAT_EQ(Reverb::estimateSmoothness(p), 0.0f);

    // The estimate is 0.025 + 0.32 * attack with attack held to 0..1.5, so 0.5 gives 0.185 s and 9
    // gives the same 0.505 s as 1.5.
    for (auto [attack, seconds] : {std::pair{0.0f, 0.025f}, std::pair{1.5f, 0.505f}, std::pair{9.0f, 0.505f},
                                   std::pair{-1.0f, 0.025f}, std::pair{0.5f, 0.185f}})
    {
        p.attackSeconds = attack;
        EXPECT_FLOAT_EQ(Reverb::estimateAttackSeconds(p), seconds) << attack;
    }
}

TEST(Estimators, EqResponseOfCutsBandsAndWall)
{
    Params p = noCutsNoEq();
    // Gains this small count as no band at all, which is why the comparison with 0 can be exact.
    p.eqLowDb = 0.01f;
    p.eqMidDb = -0.01f;
    for (float hz : {20.0f, 1000.0f, 20000.0f})
        EXPECT_EQ(Reverb::eqResponseDb(p, hz), 0.0f) << hz;

    // Cuts: -3.01 dB at their own frequency for both slopes; 12 or 24 dB per octave beyond.
    for (float slope : {0.0f, 1.0f})
    {
        Params c = noCutsNoEq();
        c.lowCutOn = 1.0f;
        c.lowCut24 = slope;
        c.lowCutHz = 200.0f;
        // Far beyond the corner a second-order cut loses a factor of 4 per octave, 20 log10(4) =
        // 12.041 dB, and a fourth-order one a factor of 16, 24.082 dB. The pairs below are
        // measured two octaves or more past the corner, where the slope has settled to within the
        // tolerance.
        const float perOctave = slope > 0.5f ? 24.082f : 12.041f;
        EXPECT_NEAR(Reverb::eqResponseDb(c, 200.0f), -3.0103f, 1e-3f);
        EXPECT_NEAR(Reverb::eqResponseDb(c, 50.0f) - Reverb::eqResponseDb(c, 25.0f), perOctave, 0.05f);
        c.lowCutOn = 0.0f;
        c.highCutOn = 1.0f;
        c.highCut24 = slope;
        c.highCutHz = 4000.0f;
        EXPECT_NEAR(Reverb::eqResponseDb(c, 4000.0f), -3.0103f, 1e-3f);
        // The response takes no sample rate, so a frequency such as 32 kHz can be asked for like
        // the others.
        EXPECT_NEAR(Reverb::eqResponseDb(c, 16000.0f) - Reverb::eqResponseDb(c, 32000.0f), perOctave, 0.05f);
    }
    // A high cut below the low cut sits at the low cut's frequency.
    Params crossed = noCutsNoEq();
    crossed.lowCutOn = crossed.highCutOn = 1.0f;
    crossed.lowCutHz = 1000.0f;
    crossed.highCutHz = 500.0f;
    // Both cuts now meet at 1000 Hz and each takes 3.0103 dB there, which adds up to 6.0206.
    EXPECT_NEAR(Reverb::eqResponseDb(crossed, 1000.0f), -6.0206f, 1e-3f);
    // A very low cut frequency is simply no cut.
    crossed.lowCutHz = 0.0f;
    crossed.highCutOn = 0.0f;
    EXPECT_NEAR(Reverb::eqResponseDb(crossed, 1000.0f), 0.0f, 1e-6f);

    // The vintage wall: flat in the pass band, nothing at its first zero (2.5 = w of section 1).
    Params wall = noCutsNoEq();
    wall.highCutOn = 1.0f;
    // The ordinary cut is moved far above the audible range so that what remains is the wall's own
    // doing. It can't be switched off instead, because the wall works only while the high cut is
    // on, as the last check of this block shows.
    wall.highCutHz = 100000.0f;
    const float cutOnly = Reverb::eqResponseDb(wall, 1000.0f);
    wall.highCutVintage = 1.0f;
    EXPECT_NEAR(Reverb::eqResponseDb(wall, 1000.0f), cutOnly, 0.05f);
    EXPECT_NEAR(Reverb::eqResponseDb(wall, 0.0f), 0.0f, 1e-6f);
    // This is about 16602 Hz. A true zero would read minus infinity in dB, but the reading stops
    // at about -120.
    const float zeroHz = float(std::sqrt(2.500111103) * 10500.0);
    EXPECT_NEAR(Reverb::eqResponseDb(wall, zeroHz), -120.0f, 0.1f);
    EXPECT_LT(Reverb::eqResponseDb(wall, 12000.0f), -20.0f);
    for (float hz : {15000.0f, 18000.0f, 22000.0f})
        EXPECT_LT(Reverb::eqResponseDb(wall, hz), -60.0f) << hz;
    wall.highCutOn = 0.0f;
    EXPECT_EQ(Reverb::eqResponseDb(wall, zeroHz), 0.0f);

    // Shelves, bell and tilt at their limits; gains are taken as stored, beyond +-12 dB.
    Params eq = noCutsNoEq();
    eq.eqLowDb = 18.0f;
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 10.0f), 18.0f, 0.2f);
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 20000.0f), 0.0f, 0.05f);
    eq = noCutsNoEq();
    eq.eqMidDb = -9.0f;
    eq.eqMidHz = 700.0f;
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 700.0f), -9.0f, 1e-3f);
    eq = noCutsNoEq();
    eq.eqHighDb = 6.0f;
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 20.0f), 0.0f, 0.05f);
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 20000.0f), 6.0f, 0.3f);
    eq = noCutsNoEq();
    eq.eqTiltDb = 6.0f;
    // A tilt is split between the ends: 6 dB means 3 dB down in the lows and 3 dB up in the highs.
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 15.0f), -3.0f, 0.1f);
    EXPECT_NEAR(Reverb::eqResponseDb(eq, 20000.0f), 3.0f, 0.2f);
}

TEST(Estimators, AutoLevelIsNeutralAtTheReferenceShaping)
{
    for (float fs : {44100.0f, 48000.0f, 96000.0f})
        for (float decay : {0.1f, 1.0f, 6.0f, 60.0f})
            for (float size : {0.0f, 0.674f, 1.0f})
                for (float cutsOn : {0.0f, 1.0f})
                {
                    Params p = referenceShaping();
                    p.decay = decay;
                    p.size = size;
                    // Cuts and wall are switched together here, and the level has to stay at 1
                    // either way: they don't count towards the compensation, unlike the EQ bands
                    // and the loop shaping below.
                    p.lowCutOn = p.highCutOn = cutsOn;
                    p.highCutVintage = cutsOn;
                    EXPECT_NEAR(Reverb::autoLevelFor(p, fs), 1.0f, 1e-6f)
                        << fs << ' ' << decay << ' ' << size << ' ' << cutsOn;
                }

    // The level works against the shaping: louder EQ or longer-lasting highs lower it, quieter EQ
    // raises it.
    Params boosted = referenceShaping();
    boosted.eqMidDb = 6.0f;
    EXPECT_LT(Reverb::autoLevelFor(boosted, 48000.0f), 0.9f);
    Params cut = referenceShaping();
    cut.eqMidDb = -6.0f;
    EXPECT_GT(Reverb::autoLevelFor(cut, 48000.0f), 1.1f);
    Params brighter = referenceShaping();
    brighter.highs = 1.0f;
    EXPECT_LT(Reverb::autoLevelFor(brighter, 48000.0f), 1.0f);

    // At most +-18 dB.
    Params silent = referenceShaping();
    silent.eqLowDb = silent.eqMidDb = silent.eqHighDb = -60.0f;
    // A low Q widens the bell so that the three bands together move the whole range, enough to
    // push the level to its limit. The limits are the factors 8 and 1/8, about 18.06 dB each way.
    silent.eqMidQ = 0.3f;
    EXPECT_FLOAT_EQ(Reverb::autoLevelFor(silent, 48000.0f), 8.0f);
    Params loud = referenceShaping();
    loud.eqLowDb = loud.eqMidDb = loud.eqHighDb = 60.0f;
    loud.eqMidQ = 0.3f;
    EXPECT_FLOAT_EQ(Reverb::autoLevelFor(loud, 48000.0f), 0.125f);
}

TEST(Estimators, AutoLevelDoesNotAllocate)
{
    Params p;
    p.eqMidDb = 3.0f;
    p.highCutVintage = 1.0f;
    float level = 0.0f;
    // Only the call under test may stand between the guard and the reading of its count. The level
    // is checked afterwards so that the test framework's own work stays out of it.
    test::AllocationGuard guard;
    level = Reverb::autoLevelFor(p, 48000.0f);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_GT(level, 0.0f);
}

TEST(Estimators, LegacyDampingFindsTheMatchingHighs)
{
    for (float size : {0.0f, 0.5f, 1.0f})
        for (float decay : {0.3f, 3.0f, 20.0f})
            for (float damping : {0.0f, 0.3f, 0.7f, 1.0f})
                for (float tone : {-1.0f, 0.0f, 1.0f})
                {
                    Params p;
                    p.size = size;
                    p.decay = decay;
                    const float highs = Reverb::highsForLegacyDamping(p, damping, tone);
                    ASSERT_GE(highs, 0.02f);
                    ASSERT_LE(highs, 1.0f);

                    // The target the old one-pole damping gave, evaluated independently.
                    const float base = tone < 0.0f ? std::pow(0.3f, -tone) : std::pow(3.0f, tone);
                    const float corner = 20000.0f * std::pow(0.06f, damping) * base;
                    // r is 8000 Hz over the one-pole's corner, the corner being held to 400..21600
                    // Hz. Full damping with the darkest tone gives 20000 * 0.06 * 0.3 = 360 Hz, so
                    // r becomes 20, the value 8000 / 400 has at the limit.
                    const float r = corner < 400.0f ? 20.0f : 8000.0f / std::min(corner, 21600.0f);
                    const float loss = 10.0f * std::log10(1.0f + r * r);
                    // Losses add up as dB per second, and the target is the time to lose 60 dB. If
                    // the mean loop were 60 ms, a corner of 8000 Hz would lose 3.01 dB per pass or
                    // 50.2 dB per second. A decay of 3 s adds 20, giving 60 / 70.2 = 0.855 s.
                    const float target = 60.0f / (loss * 1000.0f / Reverb::meanLoopMs(p) + 60.0f / decay);
                    p.highs = highs;
                    const float reached = Reverb::decayAt(p, 8000.0f);
                    // At either bound of highs the search may have stopped short of the target, so
                    // the match is required only inside them.
                    if (highs > 0.021f && highs < 0.999f)
                        EXPECT_NEAR(reached, target, 1e-3f * target)
                            << size << ' ' << decay << ' ' << damping;
                }

    // A damping that barely shortens a short decay keeps the highs close to the decay; one
    // that even the darkest highs can't reach stays at the lower bound.
    Params p;
    p.size = 1.0f;
    p.decay = 0.1f;
    // The corner of 60000 Hz is limited to 21600 here and costs about 0.56 dB per pass, little
    // beside the 600 dB per second of a 0.1 s decay.
    EXPECT_GT(Reverb::highsForLegacyDamping(p, 0.0f, 1.0f), 0.98f);
    p.size = 0.0f;
    p.decay = 6.0f;
    const float darkest = Reverb::highsForLegacyDamping(p, 1.0f, -1.0f);
    EXPECT_GE(darkest, 0.02f);
    EXPECT_LT(darkest, 0.0201f);
}

TEST(Estimators, NonFiniteFieldsAreHarmless)
{
    // Every float slot of the record, one at a time, set to NaN and to either infinity.
    for (std::size_t slot = 1; slot < sizeof(Params) / 4; ++slot)
    {
        if (slot == offsetof(Params, duckTempo) / 4 || slot == offsetof(Params, freeze) / 4)
            continue;
        for (float bad : {nan, inf, -inf})
        {
            Params p;
            p.type = Custom;
            // Gains well away from 0 keep the EQ bands in play, since near-zero ones are skipped
            // and their frequency and Q might then go unread.
            p.eqLowDb = p.eqMidDb = p.eqHighDb = 3.0f;
            p.eqTiltDb = -2.0f;
            p.highCutVintage = 1.0f;
            // Copying the bytes reaches any slot by its offset without naming the member.
            std::memcpy(reinterpret_cast<char*>(&p) + 4 * slot, &bad, sizeof bad);
            const auto where = ::testing::Message() << "slot " << slot << " = " << bad;

            const float level = Reverb::autoLevelFor(p, 48000.0f);
            // Both comparisons are false for NaN, so the range check rejects it as well.
            EXPECT_TRUE(level >= 0.125f && level <= 8.0f) << where << " level " << level;
            EXPECT_TRUE(std::isfinite(Reverb::meanLoopMs(p))) << where;
            for (float hz : {50.0f, 1000.0f, 12000.0f})
                EXPECT_GE(Reverb::decayAt(p, hz), 0.05f) << where; // false for NaN
            // These three may be infinite, for instance with an infinite setting, but never NaN.
            EXPECT_FALSE(std::isnan(Reverb::estimateLowDecaySeconds(p))) << where;
            EXPECT_FALSE(std::isnan(Reverb::estimateHighDecaySeconds(p))) << where;
            EXPECT_FALSE(std::isnan(Reverb::estimateEarlyDb(p))) << where;
            EXPECT_TRUE(std::isfinite(Reverb::estimateSmoothness(p))) << where;
            EXPECT_TRUE(std::isfinite(Reverb::estimateAttackSeconds(p))) << where;
            // One sum checks both probes, because it is finite only if each of them is.
            EXPECT_TRUE(std::isfinite(Reverb::lowProbeHz(p) + Reverb::highProbeHz(p))) << where;
            (void)Reverb::eqResponseDb(p, 1000.0f);
            const float highs = Reverb::highsForLegacyDamping(p, bad, bad);
            EXPECT_TRUE(highs >= 0.02f && highs <= 1.0f) << where;
            const Reverb::Voicing v = Reverb::voicingFor(p);
            EXPECT_TRUE(std::isfinite(v.chorusDepth) && std::isfinite(v.earlyGain)) << where;
        }
    }
}
} // namespace sorvan
