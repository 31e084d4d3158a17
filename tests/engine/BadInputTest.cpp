#include "engine/Reverb.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace sorvan
{
namespace
{
using test::inf;
using test::nan;

#define SORVAN_FIELD(name)                                                                                   \
    {                                                                                                        \
#name, &Params::name                                                                                 \
    }
struct Field
{
    const char* name;
    float Params::*member;
};
constexpr Field floatFields[] = {
    SORVAN_FIELD(decay),
    SORVAN_FIELD(size),
    SORVAN_FIELD(density),
    SORVAN_FIELD(predelayMs),
    SORVAN_FIELD(highs),
    SORVAN_FIELD(lows),
    SORVAN_FIELD(highCrossoverHz),
    SORVAN_FIELD(lowCrossoverHz),
    SORVAN_FIELD(lowCutHz),
    SORVAN_FIELD(lowCut24),
    SORVAN_FIELD(highCutHz),
    SORVAN_FIELD(highCut24),
    SORVAN_FIELD(highCutVintage),
    SORVAN_FIELD(lowCutOn),
    SORVAN_FIELD(highCutOn),
    SORVAN_FIELD(eqLowHz),
    SORVAN_FIELD(eqLowDb),
    SORVAN_FIELD(eqMidHz),
    SORVAN_FIELD(eqMidDb),
    SORVAN_FIELD(eqMidQ),
    SORVAN_FIELD(eqHighHz),
    SORVAN_FIELD(eqHighDb),
    SORVAN_FIELD(eqTiltDb),
    SORVAN_FIELD(mod),
    SORVAN_FIELD(modRate),
    SORVAN_FIELD(chorusRate),
    SORVAN_FIELD(width),
    SORVAN_FIELD(bassMonoHz),
    SORVAN_FIELD(attackSeconds),
    SORVAN_FIELD(ducking),
    SORVAN_FIELD(duckHoldMs),
    SORVAN_FIELD(duckSwellMs),
    SORVAN_FIELD(duckCurve),
    SORVAN_FIELD(duckThresholdDb),
    SORVAN_FIELD(duckRatio),
    SORVAN_FIELD(duckAttackMs),
    SORVAN_FIELD(duckReleaseMs),
    SORVAN_FIELD(duckRangeDb),
    SORVAN_FIELD(duckLowCutHz),
    SORVAN_FIELD(duckHighCutHz),
    SORVAN_FIELD(tame),
    SORVAN_FIELD(distance),
    SORVAN_FIELD(softStart),
    SORVAN_FIELD(mix),
    SORVAN_FIELD(early),
    SORVAN_FIELD(chorus),
};
#undef SORVAN_FIELD
} // namespace

// A setting that is not a finite number (a damaged preset, a host's bad automation) lands on
// one of its bounds: the engine keeps running, its output stays finite, and nothing in it
// converts a non-finite float to an integer (UndefinedBehaviorSanitizer would say so).
TEST(BadSettings, NonFiniteSettingsLandOnABound)
{
    Reverb r;
    ASSERT_TRUE(r.prepare(48000.0, 256));
    const auto input = test::noise(2048, 21, 0.5f);
    for (const Field& field : floatFields)
        for (float bad : {inf, -inf, nan})
        {
            r.reset();
            r.target = test::everyFeature();
            r.target.*field.member = bad;
            r.dirty = true;
            auto left = input, right = input;
            for (int s = 0; s < int(left.size()); s += 256)
                r.process(left.data() + s, right.data() + s, 256);
            EXPECT_TRUE(test::allFinite(left) && test::allFinite(right)) << field.name << " = " << bad;
        }
}
} // namespace sorvan

namespace sorvan
{
// One bad input sample, in one channel or both, on either lane width: it enters as silence,
// so the output equals that of the same input with a zero in its place.
TEST(BadInput, ANonFiniteSampleEntersAsSilence)
{
    constexpr int length = 12000, at = 2000;
    Params p;
    p.decay = 3.0f;
    const auto clean = test::both(test::noise(length, 22, 0.3f));
    for (test::Lanes lanes : {test::Lanes::Four, test::Lanes::Eight})
        for (float bad : {nan, inf, -inf})
            for (bool bothChannels : {false, true})
            {
                auto zeroed = clean, poisoned = clean;
                zeroed.left[at] = poisoned.left[at] = 0.0f;
                poisoned.right[at] = bad;
                if (bothChannels)
                {
                    zeroed.right[at] = 0.0f;
                    poisoned.left[at] = bad;
                }
                else
                    zeroed.right[at] = 0.0f;
                const auto y = test::render(p, poisoned, 48000.0, lanes, 256);
                const auto expected = test::render(p, zeroed, 48000.0, lanes, 256);
                EXPECT_EQ(test::maxDifference(y, expected), 0.0f)
                    << bad << (bothChannels ? " both" : " right");
            }
}

// Should a non-finite value reach the engine's state anyway, the engine clears it instead of
// keeping it for the rest of the tail (or through a sleep): half a second later the output
// is finite and the reverb works again.
TEST(BadInput, APoisonedStateIsClearedAndTheReverbRecovers)
{
    Reverb r;
    ASSERT_TRUE(r.prepare(48000.0, 256));
    r.target.mix = 1.0f;
    r.dirty = true;
    auto left = test::noise(48000, 23, 0.3f), right = test::noise(48000, 24, 0.3f);
    r.process(left.data(), right.data(), 4800);
    r.tankLines.line[5][(r.tankLines.writePos - 100) & r.tankLines.mask] = nan;
    r.process(left.data() + 4800, right.data() + 4800, 48000 - 4800);
    const std::vector<float> late(left.begin() + 4800 + 24000, left.end());
    EXPECT_TRUE(test::allFinite(late));
    double energy = 0.0;
    for (float x : late)
        energy += double(x) * x;
    EXPECT_GT(energy / double(late.size()), 1e-4) << "the reverb works again";
}
} // namespace sorvan
