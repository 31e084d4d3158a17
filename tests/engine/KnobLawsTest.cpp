/*
 * Pins the functions that turn knob positions and settings into engine amounts, and those that
 * carry settings of an older scheme into the current one. Tables of inputs run past the legal
 * range and into NaN and infinity, so the limits are tested along with the curves. A converted
 * legacy value is also fed through the current law, which has to reproduce the amount or scale of
 * the old formula. No engine is prepared and no audio rendered, so the cases share no state and
 * can run in any order.
 */
#include "engine/KnobLaws.h"
#include "engine/Reverb.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
using test::inf;
using test::nan;
} // namespace

// The knob functions take an amount and return a position from 0 to 1; the amount functions go the
// other way, up to 16 for mod and 32 for chorus. Too much saturates, while negative input and NaN
// both give 0.
TEST(KnobLaws, ReferenceValues)
{
    struct Case
    {
        const char* name;
        float value;
        float expected;
    };
    // The square-law rows pass through the amount 4x²: 0.6 stands for 1.44 and 1 for 4, whose
    // chorus knob is 0.1964866. Their input is limited to 0..1 first, which is why 5 gives the
    // same as 1.
    const Case cases[] = {
        {"modKnob(1)", modKnob(1.0f), 0.2546374f},
        {"chorusKnob(1)", chorusKnob(1.0f), 0.0529444f},
        {"modKnobFromSquareLaw(0.55)", modKnobFromSquareLaw(0.55f), 0.2903773f},
        {"chorusKnobFromSquareLaw(0.6)", chorusKnobFromSquareLaw(0.6f), 0.0753617f},
        {"chorusKnobFromSquareLaw(1)", chorusKnobFromSquareLaw(1.0f), 0.1964866f},
        {"chorusKnobFromSquareLaw(5)", chorusKnobFromSquareLaw(5.0f), 0.1964866f},
        {"chorusKnobFromSquareLaw(0)", chorusKnobFromSquareLaw(0.0f), 0.0f},
        {"chorusKnobFromSquareLaw(-1)", chorusKnobFromSquareLaw(-1.0f), 0.0f},
        {"modAmount(1)", modAmount(1.0f), 16.0f},
        {"chorusAmount(1)", chorusAmount(1.0f), 32.0f},
        {"modAmount(-0.5)", modAmount(-0.5f), 0.0f},
        {"chorusAmount(-0.5)", chorusAmount(-0.5f), 0.0f},
        {"modAmount(2)", modAmount(2.0f), 16.0f},
        {"chorusAmount(2)", chorusAmount(2.0f), 32.0f},
        {"modKnob(-1)", modKnob(-1.0f), 0.0f},
        {"chorusKnob(-1)", chorusKnob(-1.0f), 0.0f},
        {"modKnob(17)", modKnob(17.0f), 1.0f},
        {"chorusKnob(33)", chorusKnob(33.0f), 1.0f},
        {"modKnob(inf)", modKnob(inf), 1.0f},
        {"modAmount(NaN)", modAmount(nan), 0.0f},
        {"chorusKnob(NaN)", chorusKnob(nan), 0.0f},
        {"chorusKnobFromSquareLaw(NaN)", chorusKnobFromSquareLaw(nan), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.expected, 1e-6f) << c.name;
}

TEST(KnobLaws, KnobsRoundTripThroughTheirAmounts)
{
    // Both ends are included; a stretch where the curve went flat would lose the knob position and
    // fail here.
    for (int i = 0; i <= 1000; ++i)
    {
        const float knob = float(i) / 1000.0f;
        EXPECT_NEAR(modKnob(modAmount(knob)), knob, 1e-6f) << knob;
        EXPECT_NEAR(chorusKnob(chorusAmount(knob)), knob, 1e-6f) << knob;
    }
    // The tolerance is absolute up to an amount of 1 and relative above it, since float rounding
    // grows with the value: 2e-6 at 0.5 but 3.2e-5 at 16.
    for (float amount : {0.01f, 0.5f, 1.0f, 3.7f, 10.0f, 16.0f})
        EXPECT_NEAR(modAmount(modKnob(amount)), amount, 2e-6f * std::max(amount, 1.0f)) << amount;
    for (float amount : {0.01f, 0.5f, 1.0f, 4.0f, 17.0f, 32.0f})
        EXPECT_NEAR(chorusAmount(chorusKnob(amount)), amount, 2e-6f * std::max(amount, 1.0f)) << amount;
    // The square-law conversion lands on the knob of the same amount.
    for (float x : {0.1f, 0.3f, 0.55f, 0.9f})
    {
        // For x = 0.55 both knobs must lead back to 4 * 0.3025 = 1.21, although the two curves
        // place that amount at different positions.
        EXPECT_NEAR(modAmount(modKnobFromSquareLaw(x)), 4.0f * x * x, 1e-5f) << x;
        EXPECT_NEAR(chorusAmount(chorusKnobFromSquareLaw(x)), 4.0f * x * x, 1e-5f) << x;
    }
}

TEST(RoomScale, ScalesAndTheirLimits)
{
    // The three points fit 0.15 * (2 / 0.15)^size: at 0.674 the power is about 5.73, which gives
    // 0.8596. Sizes outside 0..1 stop at the ends, and NaN takes the smallest room.
    EXPECT_FLOAT_EQ(Reverb::roomScale(0.0f), 0.15f);
    EXPECT_FLOAT_EQ(Reverb::roomScale(1.0f), 2.0f);
    EXPECT_NEAR(Reverb::roomScale(0.674f), 0.8596f, 1e-4f);
    EXPECT_FLOAT_EQ(Reverb::roomScale(-3.0f), 0.15f);
    EXPECT_FLOAT_EQ(Reverb::roomScale(7.0f), Reverb::roomScale(1.0f));
    EXPECT_FLOAT_EQ(Reverb::roomScale(nan), 0.15f);

    struct Case
    {
        float in;
        float out;
    };
    // Up to 0.45 the result rests on a floor of 0.65, and from 0.85 on it equals the input. In
    // between a bend joins them, lifting 0.65 to 0.7. NaN falls to the floor.
    for (const Case& c : {Case{0.3f, 0.65f}, Case{0.45f, 0.65f}, Case{0.65f, 0.7f}, Case{0.85f, 0.85f},
                          Case{1.5f, 1.5f}, Case{nan, 0.65f}})
        EXPECT_FLOAT_EQ(Reverb::loopApScale(c.in), c.out) << c.in;
    // The knee joins both straight parts without a step.
    EXPECT_NEAR(Reverb::loopApScale(0.8499f), 0.8499f, 1e-6f);
    EXPECT_NEAR(Reverb::loopApScale(0.4501f), 0.65f, 1e-6f);

    // Equal steps of size multiply the scale by equal factors, here about 6.37 for each half of
    // the range.
    EXPECT_NEAR(Reverb::diffuserScale(0.0f), 0.0741f, 1e-4f);
    EXPECT_NEAR(Reverb::diffuserScale(0.5f), 0.4721f, 1e-4f);
    EXPECT_NEAR(Reverb::diffuserScale(1.0f), 3.0087f, 1e-4f);
}

TEST(RoomScale, LegacySizeGivesTheOldRoomScale)
{
    // The old formula gives 0.5 * 0.86 * 2 = 0.86 for this pair, which the current law reaches at
    // a size of about 0.674. The corners (0, 0) and (1, 1) give 0.15 and 2, exactly the ends of
    // the current range, so each legal old pair has a size.
    EXPECT_NEAR(Reverb::sizeForLegacy(0.8f, 0.5f), 0.6742f, 1e-4f);
    EXPECT_NEAR(Reverb::sizeForLegacy(0.0f, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(Reverb::sizeForLegacy(1.0f, 1.0f), 1.0f, 1e-6f);
    // The two inputs are limited separately, before they are combined: -1 becomes 0 and 9 becomes
    // 1.
    EXPECT_NEAR(Reverb::sizeForLegacy(-1.0f, 9.0f), Reverb::sizeForLegacy(0.0f, 1.0f), 1e-6f);
    EXPECT_NEAR(Reverb::sizeForLegacy(nan, nan), 0.0f, 1e-6f);
    for (float size : {0.0f, 0.25f, 0.6f, 1.0f})
        for (float space : {0.0f, 0.4f, 1.0f})
        {
            const float oldScale = 0.5f * (0.3f + 0.7f * size) * std::pow(4.0f, space);
            EXPECT_NEAR(Reverb::roomScale(Reverb::sizeForLegacy(size, space)), oldScale, 2e-6f * oldScale)
                << size << ' ' << space;
        }
}

TEST(Voicing, LegacyTableAndVoicings)
{
    struct Case
    {
        int type;
        float chorus;
        float space;
        float tone;
        float shapeEarly;
        float chorusDepth;
        float earlyGain;
    };
    // Types 1 to 3 have rows of their own; the other values tried, -1 and 1000 among them, share
    // one neutral row. The depth is 4 * chorus², so 0.5 gives 1, and the early gain is twice the
    // shape's early value, so 0.9 gives 1.8.
    const Case cases[] = {
        {1, 0.33753368f, 0.68925577f, -1.0f, 0.2f, 0.4557170f, 0.4f},
        {2, 0.64770341f, 0.56875181f, 1.0f, 0.9f, 1.6780789f, 1.8f},
        {3, 1.0f, 1.0f, -0.20311399f, 0.0f, 3.9999995f, 0.0f},
        {0, 0.5f, 0.5f, 0.0f, 0.5f, 0.9999993f, 1.0f},
        {4, 0.5f, 0.5f, 0.0f, 0.5f, 0.9999993f, 1.0f},
        {-1, 0.5f, 0.5f, 0.0f, 0.5f, 0.9999993f, 1.0f},
        {1000, 0.5f, 0.5f, 0.0f, 0.5f, 0.9999993f, 1.0f},
    };
    for (const Case& c : cases)
    {
        const auto type = ReverbType(c.type);
        EXPECT_FLOAT_EQ(legacyChorusOf(type), c.chorus) << c.type;
        EXPECT_FLOAT_EQ(legacySpaceOf(type), c.space) << c.type;
        EXPECT_FLOAT_EQ(legacyToneOf(type), c.tone) << c.type;
        const CustomShape shape = CustomShape::like(type);
        EXPECT_FLOAT_EQ(shape.early, c.shapeEarly) << c.type;
        // The shape stores a knob position on the current curve, not the legacy value, so the
        // table's chorus has to be converted before comparing.
        EXPECT_NEAR(shape.chorus, chorusKnobFromSquareLaw(legacyChorusOf(type)), 1e-7f) << c.type;
        const Reverb::Voicing v = Reverb::voicingFor(type);
        EXPECT_NEAR(v.chorusDepth, c.chorusDepth, 2e-6f) << c.type;
        EXPECT_NEAR(v.earlyGain, c.earlyGain, 1e-6f) << c.type;
    }
}

TEST(Voicing, SettingsVoicingReadsTheShapeOnlyForCustom)
{
    Params p;
    p.type = Custom;
    struct Case
    {
        float early;
        float chorus;
        float earlyGain;
        float chorusDepth;
    };
    // The early setting is limited to 0..2 and then doubled, so 3 and infinity both end at a gain
    // of 4. The chorus knob is limited to 0..1, where 1 means a depth of 32. NaN silences either
    // one.
    for (const Case& c :
         {Case{-0.1f, 0.0f, 0.0f, 0.0f}, Case{3.0f, 2.0f, 4.0f, 32.0f}, Case{0.5f, 1.0f, 1.0f, 32.0f},
          Case{0.25f, -1.0f, 0.5f, 0.0f}, Case{nan, nan, 0.0f, 0.0f}, Case{inf, inf, 4.0f, 32.0f}})
    {
        p.early = c.early;
        p.chorus = c.chorus;
        const Reverb::Voicing v = Reverb::voicingFor(p);
        EXPECT_FLOAT_EQ(v.earlyGain, c.earlyGain) << c.early;
        EXPECT_NEAR(v.chorusDepth, c.chorusDepth, 1e-5f) << c.chorus;
    }

    // If the shape were read here, these values would give an early gain of 0 and a depth of 32
    // instead of the type's own voicing.
    p.type = BrightHall;
    p.early = 0.0f;
    p.chorus = 1.0f;
    const Reverb::Voicing bright = Reverb::voicingFor(p);
    EXPECT_NEAR(bright.chorusDepth, 1.6780789f, 2e-6f);
    EXPECT_NEAR(bright.earlyGain, 1.8f, 1e-6f);
}

TEST(Voicing, OldToneFoldsIntoFourSettings)
{
    Params p;
    p.highs = 1.4f;
    p.highCutHz = 25000.0f;
    p.lowCutHz = -5.0f;
    p.highCrossoverHz = 3333.0f;
    // A tone of 0 leaves the crossover alone, yet the limits still apply: highs stop at 1, the
    // high cut at 20 kHz and the low cut at 0.
    const Reverb::ToneFold neutral = Reverb::foldLegacyTone(p, 0.0f);
    EXPECT_FLOAT_EQ(neutral.highCrossoverHz, 3333.0f);
    EXPECT_FLOAT_EQ(neutral.highs, 1.0f);
    EXPECT_FLOAT_EQ(neutral.highCutHz, 20000.0f);
    EXPECT_FLOAT_EQ(neutral.lowCutHz, 0.0f);

    p = Params{};
    p.highCutHz = 12000.0f;
    p.lowCutHz = 100.0f;
    // The darkest tone brings a high cut of 4500 Hz, and the lower of the two cuts wins over
    // 12000. It also scales the default highs of 0.22 by 0.4305, to about 0.095.
    const Reverb::ToneFold dark = Reverb::foldLegacyTone(p, -1.0f);
    EXPECT_NEAR(dark.highCrossoverHz, 2090.5f, 0.1f);
    EXPECT_NEAR(dark.highCutHz, 4500.0f, 0.01f);
    EXPECT_NEAR(dark.highs, 0.4305f * 0.22f, 1e-4f);
    EXPECT_FLOAT_EQ(dark.lowCutHz, 100.0f);
    EXPECT_EQ(Reverb::foldLegacyTone(p, -5.0f).highCutHz, dark.highCutHz);

    // The brightest tone works from the other side: its 350 Hz low cut wins over 100 because it is
    // higher, while the high cut stays as set.
    const Reverb::ToneFold bright = Reverb::foldLegacyTone(p, 1.0f);
    EXPECT_NEAR(bright.highCrossoverHz, 4171.2f, 0.1f);
    EXPECT_FLOAT_EQ(bright.lowCutHz, 350.0f);
    EXPECT_NEAR(bright.highs, 2.1577f * 0.22f, 1e-4f);
    EXPECT_FLOAT_EQ(bright.highCutHz, 12000.0f);
    // Unlimited, the product would be 0.8 * 2.1577, about 1.73.
    p.highs = 0.8f;
    EXPECT_FLOAT_EQ(Reverb::foldLegacyTone(p, 1.0f).highs, 1.0f);

    // A NaN tone counts as the darkest one rather than spreading NaN.
    const Reverb::ToneFold bad = Reverb::foldLegacyTone(p, nan);
    EXPECT_EQ(bad.highCutHz, Reverb::foldLegacyTone(p, -1.0f).highCutHz);
    EXPECT_FALSE(std::isnan(bad.highs) || std::isnan(bad.highCrossoverHz) || std::isnan(bad.lowCutHz));
}
} // namespace sorvan
