/*
 * Checks the early-reflection part of Reverb: how long the pattern lasts, the unit shape drawn for
 * a distance, how that shape becomes sample delays, and the envelope derived from the settings. A
 * shape holds 20 taps for each of two channels, with times as fractions of the span, and
 * earlyTapsFor scales them by the span in samples. The distance test also needs an order of calls:
 * prepare, then setDistance, then glideDistance with a progress from 0 to 1.
 */
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace sorvan
{
TEST(EarlyPattern, LengthFollowsSizeAndDistance)
{
    struct Case
    {
        float size, distance, ms;
    };
    // Size is held to 0..1 and distance to 0..0.5. At distance 0 the length is 4 + 24 * size ms,
    // at 0.5 it is 25 * 4.8^size - 5 * 6^size, and between them the two are blended linearly. The
    // last row is half way: 0.5 * (16 + 54.77 - 12.25), about 29.26 ms.
    const Case cases[] = {
        {0.0f, 0.0f, 4.0f},
        {1.0f, 0.0f, 28.0f},
        {0.0f, 0.5f, 20.0f},
        {1.0f, 0.5f, 90.0f},
        {1.0f, 0.9f, 90.0f},
        {0.0f, -0.3f, 4.0f},
        {2.0f, 0.0f, 28.0f},
        {-1.0f, 0.5f, 20.0f},
        {0.5f, 0.25f,
         0.5f * (16.0f + 25.0f * std::exp(1.5686159f * 0.5f) - 5.0f * std::exp(1.7917595f * 0.5f))}};
    for (const auto& c : cases)
        EXPECT_NEAR(Reverb::earlyEndMs(c.size, c.distance), c.ms, 1e-4f) << c.size << ", " << c.distance;
    EXPECT_EQ(Reverb::earlyStartMs(0.3f, 0.2f), 0.0f);
}

TEST(EarlyPattern, ShapeIsDeterministicNormalisedAndOrdered)
{
    for (float distance : {0.0f, 0.25f, 0.5f})
    {
        const auto a = Reverb::earlyShapeFor(distance);
        const auto b = Reverb::earlyShapeFor(distance);
        // A byte comparison is stricter than comparing values: two calls must leave identical
        // memory for the whole struct.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        EXPECT_EQ(a.time[0][0], 0.0f);
        EXPECT_GT(a.gain[0][0], 0.0f);
        // The right channel starts 3 % of the span after the left, so the first taps of the two
        // sides never coincide.
        EXPECT_FLOAT_EQ(a.time[1][0], 0.03f);
        EXPECT_GT(a.gain[1][0], 0.0f);
        for (int c = 0; c < 2; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 20; ++k)
            {
                sum += a.gain[c][k] * a.gain[c][k];
                if (k > 0)
                    EXPECT_GT(a.time[c][k], a.time[c][k - 1]);
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
    }
    const auto near = Reverb::earlyShapeFor(0.0f);
    const auto far = Reverb::earlyShapeFor(0.5f);
    // Each tap is drawn inside the middle 70 % of its own twentieth, which is what keeps the order
    // strict: tap 1 lies in 0.0575..0.0925 and tap 2 can't start before 0.1075. Raising to 0.75
    // keeps that order and moves taps later, as 0.0625 becomes 0.125.
    for (int k = 1; k < 20; ++k)
    {
        EXPECT_GE(near.time[0][k], (float(k) + 0.15f) / 20.0f - 1e-6f);
        EXPECT_LT(near.time[0][k], (float(k) + 0.85f) / 20.0f);
        EXPECT_NEAR(far.time[0][k], std::pow(near.time[0][k], 0.75f), 1e-5f); // same draws, later taps
    }
}

TEST(EarlyPattern, TapsTurnTimesIntoDelaysAndFractions)
{
    Reverb r;
    ASSERT_TRUE(r.prepare(48000.0, 512));
    const auto shape = Reverb::earlyShapeFor(0.5f);
    Reverb::EarlyDelays delays{};
    Reverb::EarlyFracs fracs{};
    // With the last argument at 0 the pattern collapses onto the minimum delay of one sample,
    // without a fraction.
    r.earlyTapsFor(2.0f, 0.5f, shape, delays, fracs, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 20; ++k)
        {
            EXPECT_EQ(delays[c][k], 1);
            EXPECT_EQ(fracs[c][k], 0.0f);
        }
    r.earlyTapsFor(2.0f, 0.5f, shape, delays, fracs, 1.0f);
    // 90 ms at 48 kHz is 4320 samples, size 2 counting as 1. The first right tap at 0.03 lands at
    // 129.6, stored as delay 130 (129 plus the one-sample minimum) and fraction 0.6.
    const float span = 90.0f * 48.0f;
    for (int k = 0; k < 20; ++k)
    {
        EXPECT_NEAR(float(delays[1][k] - 1) + fracs[1][k], shape.time[1][k] * span, 2e-3f);
        EXPECT_GE(fracs[1][k], 0.0f);
        EXPECT_LT(fracs[1][k], 1.0f);
    }
    float start = 0.0f, end = 0.0f;
    r.earlyTimesFor(0.15f, 0.0f, start, end);
    EXPECT_EQ(start, 1.0f);
    EXPECT_NEAR(end, 4.0f * 48.0f, 1e-3f);
}

TEST(EarlyPattern, DistanceChangeSetsLevelAndGlidesTheCorners)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    // The points follow 1.4 - 0.8 * distance with distance held at 0.5, so 0.7 gives 1.0.
    const std::pair<float, float> levels[] = {{0.0f, 1.4f}, {0.25f, 1.2f}, {0.7f, 1.0f}};
    for (auto [d, level] : levels)
    {
        r->setDistance(d);
        EXPECT_NEAR(r->distanceLevel, level, 1e-6f) << d;
        EXPECT_TRUE(r->distanceGliding);
        EXPECT_EQ(r->earlyTapsSoftKey, -1.0f);
        r->glideDistance(1.0f);
    }

    r->setDistance(0.0f); // from far to near
    r->glideDistance(0.0f);
    EXPECT_FLOAT_EQ(r->distanceCornerHz[1], 9000.0f);
    EXPECT_FLOAT_EQ(r->softCornerHz, 4500.0f);
    // Corners glide by ratio, not by difference: half way from 9000 to 15000 Hz is about 11619 Hz,
    // where a linear glide would give 12000.
    r->glideDistance(0.5f);
    EXPECT_NEAR(r->distanceCornerHz[1], std::sqrt(9000.0f * 15000.0f), 0.5f);
    r->glideDistance(1.0f);
    EXPECT_FALSE(r->distanceGliding);
    const float nearHz[4] = {19000.0f, 15000.0f, 12000.0f, 10000.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r->distanceCornerHz[i], nearHz[i]);
    EXPECT_EQ(r->softCornerHz, 9000.0f);
    EXPECT_EQ(r->softLowpassCoef, r->softCornerCoef);

    // The near corner of 19000 Hz is limited to 0.45 * 16000 = 7200 Hz, which makes the
    // coefficient about 0.941.
    ASSERT_TRUE(r->prepare(16000.0, 512)); // corners above 0.45 fs use 0.45 fs
    r->setDistance(0.0f);
    r->glideDistance(1.0f);
    EXPECT_FLOAT_EQ(r->distanceCoef[0], 1.0f - std::exp(-2.0f * 3.14159265f * 7200.0f / 16000.0f));
}

TEST(EarlyPattern, EnvelopeIsNormalisedToItsGrid)
{
    Params p;
    p.size = 0.5f;
    p.distance = 0.3f;
    float peak = 0.0f;
    const float span = Reverb::earlyEndMs(p.size, p.distance);
    // The peak is exactly 1 only on the grid the envelope is normalised to, so this loop has to
    // keep the 0.5 ms step from 0 to the span.
    for (float t = 0.0f; t <= span; t += 0.5f)
        peak = std::max(peak, Reverb::earlyEnvelope(p, t));
    EXPECT_NEAR(peak, 1.0f, 1e-5f);
    EXPECT_LT(Reverb::earlyEnvelope(p, span + 200.0f), 1e-3f);

    // Soft start shrinks the pattern and widens and delays the bumps.
    p.softStart = 1.0f;
    EXPECT_LT(Reverb::earlyEnvelope(p, 0.0f), Reverb::earlyEnvelope(p, 12.0f));
    p.softStart = 0.0f;
    p.distance = std::nanf("");
    EXPECT_TRUE(std::isfinite(Reverb::earlyEnvelope(p, 3.0f)));
}

// The curve the editor draws is the per-time envelope, value for value.
TEST(EarlyPattern, EnvelopeCurveEqualsTheEnvelopeAtEachMillisecond)
{
    struct Case
    {
        float size, distance, softStart;
    };
    for (const auto c : {Case{0.5f, 0.3f, 0.0f}, Case{1.0f, 0.5f, 1.0f}, Case{0.0f, 0.0f, 0.4f},
                         Case{0.7f, std::nanf(""), 0.0f}})
    {
        Params p;
        p.size = c.size;
        p.distance = c.distance;
        p.softStart = c.softStart;
        float curve[160];
        Reverb::earlyEnvelopeCurve(p, curve, 160);
        // Index i stands for i milliseconds. Exact equality also rules out NaN in the row with a
        // NaN distance, as NaN never equals itself.
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ(curve[i], Reverb::earlyEnvelope(p, static_cast<float>(i))) << c.size << " " << i;
    }
}
} // namespace sorvan
