/*
 * Checks the numbers the engine derives from its settings: loop gains, shelves, delay lengths,
 * modulation depths, output filters and gains. No audio is processed; most tests put the same
 * settings in target and current, so that no glide is pending, and call updateCoefficients
 * themselves. The results are compared with formulas written out again here, with filters set up
 * directly, or with a second engine. A test that edits settings afterwards has to call
 * updateCoefficients again before it reads anything.
 */
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace sorvan
{
namespace
{
// An engine at rest on the given settings, as after the first chunk.
std::unique_ptr<Reverb> updated(const Params& p, double rate = 48000.0)
{
    auto r = std::make_unique<Reverb>();
    EXPECT_TRUE(r->prepare(rate, 512));
    r->target = r->current = p;
    r->updateCoefficients();
    return r;
}

// Linear gain of one lane's filter at hz. The bank stores one coefficient per row and one lane per
// column, so rows 0 to 5 of a column are gathered into a scalar filter that can report its
// magnitude.
float shelfGainAt(const float (&bank)[8][16], int lane, float hz, float fs)
{
    engine::SvfMix s;
    s.a1 = bank[0][lane];
    s.a2 = bank[1][lane];
    s.a3 = bank[2][lane];
    s.m0 = bank[3][lane];
    s.m1 = bank[4][lane];
    s.m2 = bank[5][lane];
    return s.magnitudeAt(hz, fs);
}
} // namespace

TEST(TankCoefficients, DecayLawClampsItsSettings)
{
    struct Case
    {
        void (*edit)(Params&);
        void (*same)(Params&);
    };
    // Each pair holds a setting outside its range and the limit it must fall back to. A decay of
    // 100 s, for instance, has to give bit for bit the gains and filters of 60 s.
    const Case cases[] = {
        {[](Params& p) { p.decay = 0.05f; }, [](Params& p) { p.decay = 0.1f; }},
        {[](Params& p) { p.decay = 100.0f; }, [](Params& p) { p.decay = 60.0f; }},
        {[](Params& p) { p.lows = 0.1f; }, [](Params& p) { p.lows = 0.25f; }},
        {[](Params& p) { p.lows = 5.0f; }, [](Params& p) { p.lows = 3.0f; }},
        {[](Params& p) { p.highs = 0.01f; }, [](Params& p) { p.highs = 0.02f; }},
        {[](Params& p) { p.highs = 2.0f; }, [](Params& p) { p.highs = 1.5f; }},
        {[](Params& p) { p.lowCrossoverHz = 50.0f; }, [](Params& p) { p.lowCrossoverHz = 100.0f; }},
    };
    for (const auto& c : cases)
    {
        Params a, b;
        c.edit(a);
        c.same(b);
        auto ra = updated(a), rb = updated(b);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(ra->loopGain[i], rb->loopGain[i]);
            for (int row = 0; row < 6; ++row)
            {
                EXPECT_EQ(ra->lowShelves[row][i], rb->lowShelves[row][i]);
                EXPECT_EQ(ra->highBands[row][i], rb->highBands[row][i]);
            }
        }
    }
}

TEST(TankCoefficients, LoopGainTakesSixtyDecibelsOffInTheTuningDecay)
{
    Params p;
    p.decay = 2.0f;
    auto r = updated(p);
    const float scale = Reverb::roomScale(p.size);
    // Loop length in samples: delay plus allpass in ms, times 48 samples per ms. The gain per trip
    // must multiply up to 10^-3 over 1.09 * 2 = 2.18 s. With both scales at 1 the loop would be
    // 40.2 * 48 = 1929.6 samples and the gain about 0.880.
    const float loop = (37.1f * scale + Reverb::loopApScale(scale) * 3.1f) * 48.0f;
    EXPECT_NEAR(r->loopGain[0], std::pow(10.0f, -3.0f * loop / (1.09f * 2.0f * 48000.0f)), 1e-6f);
    // The calm copy shares the coefficients, not the states.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(r->calmHighBands[row][7], r->highBands[row][7]);
}

TEST(TankCoefficients, FreezeHoldsTheLoops)
{
    Params p;
    p.freeze = true;
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target = r->current = p;
    // Set by hand before the update, because the freeze otherwise fades in while audio runs; this
    // is also why updated() isn't used here.
    r->freezeAmount = 1.0f;
    r->updateCoefficients();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(r->loopGain[i], 0.99999f);
        for (float hz : {50.0f, 1000.0f, 15000.0f})
        {
            EXPECT_NEAR(shelfGainAt(r->lowShelves, i, hz, 48000.0f), 1.0f, 1e-4f);
            EXPECT_NEAR(shelfGainAt(r->highBands, i, hz, 48000.0f), 1.0f, 1e-4f);
        }
    }
    EXPECT_EQ(r->inputGainTarget, 0.0f);
}

TEST(TankCoefficients, LowCornerNeverRisesAboveHalfTheHighCrossover)
{
    Params p;
    p.highCrossoverHz = 500.0f;
    p.lowCrossoverHz = 800.0f;
    auto r = updated(p);
    const float fs = 48000.0f;
    // The corner sits at 500 Hz: the shelf is half way (in dB) there.
    const float low = shelfGainAt(r->lowShelves, 3, 10.0f, fs);
    // The square root of a gain is half of it in decibels: a plateau of 0.25 (-12 dB) would read
    // 0.5 (-6 dB) at the corner. The plateau itself is read at 10 Hz, far below the corner.
    EXPECT_NEAR(shelfGainAt(r->lowShelves, 3, 500.0f, fs), std::sqrt(low), 0.01f);
}

TEST(TankCoefficients, PredelayAndAttackLengths)
{
    struct Case
    {
        float predelayMs, attackSeconds, predelaySamples, attackSamples;
    };
    // The first row hits both upper limits, 2000 ms of predelay and 1.5 s of attack. The second
    // asks for 10.5 samples and gets 11, as the predelay is rounded to whole samples, and its
    // negative attack becomes 0.
    const Case cases[] = {
        {2500.0f, 2.0f, 96000.0f, 1500.0f * 48.0f},
        {10.5f / 48.0f, -1.0f, 11.0f, 0.0f},
        {30.0f, 0.02f, 1440.0f, 960.0f},
    };
    for (const auto& c : cases)
    {
        Params p;
        p.predelayMs = c.predelayMs;
        p.attackSeconds = c.attackSeconds;
        auto r = updated(p);
        EXPECT_EQ(r->predelayTarget, c.predelaySamples);
        EXPECT_FLOAT_EQ(r->attackSamples, c.attackSamples);
    }
}

TEST(TankCoefficients, ModulationLaw)
{
    Params p;
    p.mod = 0.0f;
    auto still = updated(p);
    EXPECT_EQ(still->sharedDepthTarget, 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(still->allpassDepthTarget[i], 0.0f);
        EXPECT_EQ(still->slowDepthTarget[i], 0.0f);
        EXPECT_EQ(still->fastDepthTarget[i], 0.0f);
        EXPECT_GT(still->chorusDepthTarget[i], 0.0f);
    }

    const Params d;
    auto at48 = updated(d, 48000.0), at96 = updated(d, 96000.0);
    for (int i = 0; i < 16; ++i)
    {
        // Walk rates count per sample, so doubling the sample rate must halve them to keep the
        // same speed in seconds.
        EXPECT_NEAR(at96->slowWalkRate[i], 0.5f * at48->slowWalkRate[i], 1e-12f);
        EXPECT_NEAR(at96->rotationWalkRate[i], 0.5f * at48->rotationWalkRate[i], 1e-12f);
        EXPECT_GE(at48->slowDepthTarget[i], 0.0f);
        EXPECT_GE(at48->fastDepthTarget[i], 0.0f);
        EXPECT_GE(at48->allpassDepthTarget[i], 0.0f);
    }
    // The rotation scale is 1 at the default density, for a chorus depth of 1.23 * 2.
    EXPECT_NEAR(at48->mixAngleTarget, 0.2985f, 1e-3f);
    EXPECT_NEAR(at48->loopAllpassCoef, 0.193f, 1e-3f);
}

TEST(TankCoefficients, DensityLaw)
{
    Params p;
    p.density = 0.0f;
    auto r = updated(p);
    // Zero density still leaves a small rotation of pi / 40, about 4.5 degrees, while the loop
    // allpass coefficient goes all the way to 0.
    EXPECT_NEAR(r->mixAngleTarget, 3.14159265f / 40.0f, 1e-6f);
    EXPECT_EQ(r->loopAllpassCoef, 0.0f);
    EXPECT_FLOAT_EQ(r->diffusion, 0.1f);
    EXPECT_NEAR(r->lowMixAllpassDelay, 1.0f / std::tan(471.238922f / 48000.0f), 0.05f);
}

TEST(TankCoefficients, DiffuserLengthsFollowTheRoomScale)
{
    Reverb r;
    ASSERT_TRUE(r.prepare(48000.0, 512));
    std::array<float, 4> left{}, right{};
    r.diffuserLengthsFor(0.86f, left, right);
    const float leftMs[4] = {4.77f, 3.59f, 12.73f, 9.3f}, rightMs[4] = {4.97f, 3.37f, 13.19f, 8.93f};
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_NEAR(left[std::size_t(j)], 0.9f * leftMs[j] * 48.0f, 1e-3f);
        EXPECT_NEAR(right[std::size_t(j)], 0.9f * rightMs[j] * 48.0f, 1e-3f);
    }
    // A tiny room would give lengths far below one sample; they stop at 1.
    r.diffuserLengthsFor(0.0001f, left, right);
    for (float v : left)
        EXPECT_EQ(v, 1.0f);
}

TEST(OutputCoefficients, CutsAndBassMono)
{
    const float fs = 48000.0f;
    Params p;
    p.lowCutHz = 500.0f;
    p.highCutHz = 300.0f;
    p.bassMonoHz = 40.0f;
    auto r = updated(p);
    engine::Svf expect;
    expect.setCutoff(500.0f, fs);
    // The high cut was set to 300 Hz, below the low cut, and is raised to the low cut's 500 Hz.
    EXPECT_EQ(r->highCut12Svf[1].g, expect.g);
    EXPECT_EQ(r->highCut24Svf[0][1].g, expect.g);
    expect.setCutoff(120.0f, fs);
    EXPECT_EQ(r->bassMonoAllpass.g, expect.g);
    EXPECT_EQ(r->bassMonoOn, 1.0f);
    EXPECT_FLOAT_EQ(r->lowCut24Svf[1][1].k, 0.76536685f);

    r->current.bassMonoHz = r->target.bassMonoHz = 1000.0f;
    r->updateCoefficients();
    expect.setCutoff(600.0f, fs);
    EXPECT_EQ(r->bassMonoHighpass[1].g, expect.g);
    r->current.bassMonoHz = r->target.bassMonoHz = 0.0f;
    r->updateCoefficients();
    // Switching bass mono off clears only the flag; the filter keeps its last corner, 600 Hz,
    // instead of following the setting to 0.
    EXPECT_EQ(r->bassMonoHighpass[1].g, expect.g);
    EXPECT_EQ(r->bassMonoOn, 0.0f);
}

TEST(OutputCoefficients, WetEqGainsAndSwitches)
{
    Params p;
    p.eqLowDb = 18.0f;
    p.eqTiltDb = 12.0f;
    auto r = updated(p);
    engine::EqBand expect;
    // The 18 dB asked for is limited to 12 dB, a gain of about 3.98.
    expect.set(engine::EqBand::LowShelf, 200.0f, std::pow(10.0f, 12.0f / 20.0f), 0.0f, 48000.0f);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(r->wetEq[1].target[c], expect.target[c]);
    expect.set(engine::EqBand::HighShelf, 2500.0f, std::pow(10.0f, 6.0f / 20.0f), 0.0f, 48000.0f);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(r->wetEq[8].target[c], expect.target[c]);
    EXPECT_TRUE(r->wetEqOn[0]);
    EXPECT_FALSE(r->wetEqOn[1]);
    EXPECT_TRUE(r->wetEqOn[3]);

    // Switched off but still gliding out: stays active until both are within 0.01 dB.
    r->target.eqMidDb = 0.0f;
    r->current.eqMidDb = -3.0f;
    r->updateCoefficients();
    EXPECT_TRUE(r->wetEqOn[1]);
    r->current.eqMidDb = 0.005f;
    r->updateCoefficients();
    EXPECT_FALSE(r->wetEqOn[1]);
}

TEST(OutputCoefficients, MixLawAndLevelCache)
{
    const float halfPi = 1.5707963f;
    for (float mix : {0.0f, 0.5f, 1.0f})
    {
        Params p;
        p.mix = mix;
        auto r = updated(p);
        EXPECT_FLOAT_EQ(r->dryGainTarget, std::cos(mix * halfPi));
        const float meanGain = [&] {
            float s = 0.0f;
            for (float g : r->loopGain)
                s += g;
            return s / 16.0f;
        }();
        // The floor keeps the shape from dropping below 0.0001^0.25 = 0.1 as the loop gain nears
        // 1. A mean gain of 0.9 gives 0.19^0.25, about 0.66.
        const float shape = std::pow(std::max(1.0f - meanGain * meanGain, 0.0001f), 0.25f);
        EXPECT_FLOAT_EQ(r->wetGainTarget, std::sin(mix * halfPi) * 2.18f * shape * r->autoLevel);
    }

    auto r = updated(Params{});
    r->target.mix = r->current.mix = 0.9f;
    r->target.width = 0.2f;
    r->updateCoefficients();
    // The key holds the settings of the last level computation, so its old mix shows that changes
    // of mix and width alone don't trigger a new one.
    EXPECT_EQ(r->levelCacheKey.mix, Params{}.mix); // cached level reused
    r->target.eqTiltDb = 3.0f;
    r->updateCoefficients();
    EXPECT_EQ(r->levelCacheKey.mix, 0.9f); // recomputed for the new tilt
    EXPECT_EQ(r->levelCacheKey.eqTiltDb, 3.0f);

    r->target.highCutVintage = 1.0f;
    r->target.highCutOn = 0.0f;
    r->updateCoefficients();
    EXPECT_EQ(r->vintageOn, 0.0f);
    r->target.highCutOn = 1.0f;
    r->updateCoefficients();
    EXPECT_EQ(r->vintageOn, 1.0f);
}

TEST(OutputCoefficients, VintageWallEdgeFollowsTheSampleRate)
{
    for (double rate : {16000.0, 44100.0, 48000.0, 96000.0})
    {
        auto r = std::make_unique<Reverb>();
        ASSERT_TRUE(r->prepare(rate, 512));
        const float fs = float(rate);
        // At 16 kHz the edge is 0.45 * 16000 = 7200 Hz; the other three rates reach the 10500 Hz
        // limit.
        const float edge = std::min(0.45f * fs, 10500.0f);
        auto wallDb = [&](float hz) {
            float m = 1.0f;
            for (const auto& section : r->vintageWall[1])
                m *= section.magnitudeAt(hz, fs);
            return 20.0f * std::log10(m);
        };
        EXPECT_NEAR(wallDb(10.0f), 0.0f, 0.01f) << rate;
        EXPECT_GT(wallDb(0.9f * edge), -0.3f) << rate;
        // The stopband is only measured where it lies below half the sample rate. At 16 kHz, 1.7 *
        // 7200 = 12240 Hz is past 8000 Hz, so that rate skips the check.
        if (1.7f * edge < 0.5f * fs)
            EXPECT_LT(wallDb(1.7f * edge), -60.0f) << rate;
    }
}
} // namespace sorvan
