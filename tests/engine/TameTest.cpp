#include "engine/Tame.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sorvan
{
namespace
{
// Pole frequency of a normalised cookbook biquad (band-pass or low-pass).
double poleHz(float a1, float a2, double rate)
{
    return std::acos(-double(a1) / (1.0 + double(a2))) * rate / (2.0 * M_PI);
}

struct Extremes
{
    float maxReduction[3] = {};
    float minGainTarget[3] = {1.0f, 1.0f, 1.0f};
};

// Feeds a mono signal to both channels the way the renderer does: wake when asleep, then
// the per-sample detector update, which decides every eighth sample.
Extremes drive(Tame& t, const std::vector<float>& x)
{
    Extremes run;
    for (float v : x)
    {
        if (!t.awake)
            t.wake(v, v);
        t.detect(v, v);
        for (int j = 0; j < 3; ++j)
        {
            run.maxReduction[j] = std::max(run.maxReduction[j], t.reduction[j]);
            run.minGainTarget[j] = std::min(run.minGainTarget[j], t.gainTarget[j]);
        }
    }
    return run;
}

// Noise between 6 and 8 kHz: a sum of sines with seeded phases.
std::vector<float> sibilance(int length, double rate, float level)
{
    std::vector<float> x(std::size_t(length), 0.0f);
    std::uint32_t state = 99;
    for (double hz = 6000.0; hz <= 8000.0; hz += 100.0)
    {
        state = state * 1664525u + 1013904223u;
        const double phase = double(state >> 8) / 16777216.0 * 2.0 * M_PI;
        for (int i = 0; i < length; ++i)
            x[i] += level * float(std::sin(2.0 * M_PI * hz * i / rate + phase));
    }
    return x;
}

// A de-esser at 48 kHz with its levels pinned: band j's fast level far above its slow one.
Tame pinnedAt48k(float amount)
{
    Tame t;
    t.prepare(48000.0);
    t.amountTarget = t.amount = amount;
    t.restart();
    for (int j = 0; j < 4; ++j)
    {
        t.fast[j] = 1.0f;
        t.slow[j] = 1e-6f;
    }
    t.slow[3] = 1.0f; // the reference band holds still
    return t;
}
} // namespace

TEST(Tame, LookAheadIsHalfAMillisecondUpToTheRing)
{
    const std::pair<double, int> cases[] = {{8000, 4},    {44100, 22},   {48000, 24},  {96000, 48},
                                            {192000, 96}, {254000, 127}, {768000, 127}};
    for (const auto& [rate, samples] : cases)
    {
        Tame t;
        t.prepare(rate);
        EXPECT_EQ(t.lookahead, samples) << rate;
    }
}

TEST(Tame, BandsAreLimitedBelowNyquist)
{
    struct Case
    {
        double rate;
        double detect[4];
        double correct[3];
    };
    const Case cases[] = {
        {48000, {3000, 6000, 11000, 600}, {3000, 6000, 9000}},
        {22050, {3000, 6000, 9922.5, 600}, {3000, 6000, 9000}},
        {16000, {3000, 6000, 7200, 600}, {3000, 6000, 7200}},
    };
    for (const Case& c : cases)
    {
        Tame t;
        t.prepare(c.rate);
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_NEAR(poleHz(t.detectA1[j], t.detectA2[j], c.rate), c.detect[j], 0.05)
                << c.rate << " band " << j;
            EXPECT_EQ(t.detectB0[j], t.detectB0[j + 4]);
            EXPECT_EQ(t.detectA1[j], t.detectA1[j + 4]);
            EXPECT_EQ(t.detectA2[j], t.detectA2[j + 4]);
        }
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(poleHz(t.corrA1[j], t.corrA2[j], c.rate), c.correct[j], 0.05)
                << c.rate << " section " << j;
        EXPECT_EQ(t.corrB1[0], 0.0f);
        EXPECT_FLOAT_EQ(t.corrB1[2], 2.0f * t.corrB0[2]); // the low-pass
    }
}

TEST(Tame, RestartAndWakeStartStates)
{
    Tame t;
    t.prepare(48000.0);
    EXPECT_FALSE(t.awake);
    EXPECT_EQ(t.mix, 1.0f);

    t.amountTarget = 0.7f;
    t.restart();
    EXPECT_TRUE(t.awake);
    EXPECT_EQ(t.mix, 0.0f);
    EXPECT_EQ(t.amount, 0.7f);
    EXPECT_EQ(t.warmup, 0);

    struct Case
    {
        double rate;
        float x;
        int warmup;
    };
    const Case cases[] = {{48000, 0.1f, 300}, {44100, 0.1f, 275}, {48000, 0.0f, 0}, {48000, 1e-6f, 0}};
    for (const Case& c : cases)
    {
        Tame w;
        w.prepare(c.rate);
        w.amountTarget = 1.0f;
        w.fast[1] = 5.0f;
        w.reduction[2] = 3.0f;
        w.wake(c.x, 0.0f);
        EXPECT_TRUE(w.awake);
        EXPECT_EQ(w.warmup, c.warmup) << c.rate << " " << c.x;
        EXPECT_EQ(w.mix, 1.0f);
        EXPECT_EQ(w.mixTarget, 1.0f);
        EXPECT_EQ(w.amount, 0.0f); // a wake-up leaves the amount gliding where it was
        EXPECT_EQ(w.fast[1], 0.0f);
        EXPECT_EQ(w.reduction[2], 0.0f);
    }
}

TEST(Tame, ReductionIsCappedAt24Decibels)
{
    Tame t = pinnedAt48k(1.0f);
    for (int d = 0; d < 2000; ++d)
    {
        t.decide();
        for (int j = 0; j < 3; ++j)
            ASSERT_LE(t.reduction[j], 24.0f) << "decision " << d;
    }
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(t.reduction[j], 24.0f, 1e-3f);
        EXPECT_NEAR(t.gainTarget[j], std::pow(10.0f, -1.2f), 1e-5f);
    }
    EXPECT_EQ(t.mixTarget, 0.0f);
}

TEST(Tame, CutsBelowOneHundredthOfADecibelLeaveUnityGain)
{
    Tame t = pinnedAt48k(0.5f);
    std::fill(std::begin(t.fast), std::end(t.fast), 0.0f); // nothing wanted: reductions release
    t.reduction[0] = 0.015f;                               // 0.5 x 0.015 < 0.01 dB
    t.reduction[1] = 0.03f;                                // 0.5 x 0.03 > 0.01 dB
    t.decide();
    EXPECT_EQ(t.gainTarget[0], 1.0f);
    EXPECT_LT(t.gainTarget[1], 1.0f);
    EXPECT_FLOAT_EQ(t.gainTarget[1], std::pow(10.0f, -0.5f * t.reduction[1] / 20.0f));
    EXPECT_FLOAT_EQ(t.gainStep[1], (t.gainTarget[1] - 1.0f) * 0.125f);
}

TEST(Tame, WarmUpWantsNoCutAndThenStartsFromThePresent)
{
    Tame t = pinnedAt48k(1.0f);
    t.warmup = 4;
    t.reduction[1] = 12.0f;
    t.mean[1] = 0.5f;
    t.wide = 0.25f;
    float expected = 12.0f;
    for (int d = 0; d < 4; ++d)
    {
        t.decide();
        expected += t.reduceReleaseCoef * (0.0f - expected);
        EXPECT_FLOAT_EQ(t.reduction[1], expected) << "decision " << d;
    }
    EXPECT_EQ(t.warmup, 0);
    EXPECT_EQ(t.slow[1], t.fast[1]);
    EXPECT_EQ(t.meanSlow[1], t.mean[1]);
    EXPECT_EQ(t.wideSlow, t.wide);
    // Levels that hold still after the warm-up want no cut either.
    t.decide();
    EXPECT_LT(t.reduction[1], expected);
    EXPECT_EQ(t.reduction[0], 0.0f);
}

TEST(Tame, AmountZeroGoesToSleep)
{
    // Asleep from the start: a wake-up at amount 0 sleeps again at the first decision.
    {
        Tame t;
        t.prepare(48000.0);
        drive(t, test::sine(8, 7000.0, 48000.0, 0.5f));
        EXPECT_FALSE(t.awake);
        EXPECT_EQ(t.mixTarget, 1.0f);
    }
    // Running with a cut, then the amount turned to 0: the gains return to 1, the mix to
    // 1, and the stage stops.
    Tame t;
    t.prepare(48000.0);
    t.amountTarget = 1.0f;
    t.restart();
    drive(t, sibilance(4800, 48000.0, 0.05f));
    ASSERT_TRUE(t.awake);
    ASSERT_LT(t.mixTarget, 1.0f);
    t.amountTarget = 0.0f;
    const auto rest = sibilance(48000, 48000.0, 0.05f);
    int decisions = 0;
    for (std::size_t i = 0; i < rest.size() && t.awake; ++i)
    {
        t.detect(rest[i], rest[i]);
        decisions += t.phase == 0;
    }
    EXPECT_FALSE(t.awake);
    EXPECT_LT(decisions, 2400); // the amount, then the mix, glide home: about 1/3 s
    EXPECT_EQ(t.amount, 0.0f);
    EXPECT_EQ(t.mixTarget, 1.0f);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(t.gainTarget[j], 1.0f);
}

TEST(Tame, SibilantBurstIsCutInItsBandWhileASteadyToneIsNot)
{
    const double rate = 48000.0;
    const int toneLength = 24000; // half a second of a steady 1 kHz tone
    const int burstLength = 1440; // then 30 ms of 6-8 kHz noise over it
    const int afterLength = 24000;
    // Starts a quarter period in, so the wake-up sees a sounding signal and warms up.
    auto tone = test::sine(toneLength + burstLength + afterLength + 12, 1000.0, rate, 0.3f);
    tone.erase(tone.begin(), tone.begin() + 12);
    const auto burst = sibilance(burstLength, rate, 0.01f);

    Tame t;
    t.prepare(rate);
    t.amountTarget = 1.0f; // turned up while asleep: the first sample wakes it with a warm-up

    const std::vector<float> steady(tone.begin(), tone.begin() + toneLength);
    const Extremes calm = drive(t, steady);
    EXPECT_GT(t.amount, 0.99f);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_LT(calm.maxReduction[j], 0.01f) << "band " << j;
        EXPECT_EQ(calm.minGainTarget[j], 1.0f) << "band " << j;
    }

    std::vector<float> hiss(tone.begin() + toneLength, tone.begin() + toneLength + burstLength);
    for (int i = 0; i < burstLength; ++i)
        hiss[i] += burst[i];
    const Extremes cut = drive(t, hiss);
    EXPECT_GT(cut.maxReduction[1], 6.0f);
    EXPECT_LT(cut.maxReduction[0], 1.0f); // the 3 kHz band is left alone
    EXPECT_LT(cut.minGainTarget[1], std::pow(10.0f, -6.0f / 20.0f));

    const std::vector<float> after(tone.begin() + toneLength + burstLength, tone.end());
    drive(t, after);
    EXPECT_LT(t.reduction[1], 0.1f);
    EXPECT_TRUE(t.awake);
}
} // namespace sorvan
