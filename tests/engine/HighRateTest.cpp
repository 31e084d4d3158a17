#include "engine/Reverb.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorvan
{
namespace
{
// Level in dB of both channels over a quarter second starting at the given second.
double levelDb(const test::Stereo& y, double rate, double second)
{
    const int from = int(second * rate), to = std::min(int((second + 0.25) * rate), int(y.left.size()));
    double energy = 0.0;
    for (int i = from; i < to; ++i)
        energy += double(y.left[i]) * y.left[i] + double(y.right[i]) * y.right[i];
    return 10.0 * std::log10(energy / double(2 * (to - from)) + 1e-30);
}
} // namespace

// Long, bass-heavy loops at high rates: the loop filters' low end must stay below a gain of
// one however low the corner sits against the rate, so an impulse decays at the pace the
// engine's own low-decay estimate gives instead of growing. One case per rate and setting,
// so the long renders run side by side.
struct BassHeavyCase
{
    double rate;
    float decay, lows, lowsHz, size;
    double seconds;
};

class TankStabilityAtHighRates : public ::testing::TestWithParam<BassHeavyCase>
{
};

TEST_P(TankStabilityAtHighRates, BassHeavyTailsDecay)
{
    const BassHeavyCase& c = GetParam();
    const double seconds = c.seconds;
    Params p;
    p.decay = c.decay;
    p.lows = c.lows;
    p.lowCrossoverHz = c.lowsHz;
    p.size = c.size;
    p.lowCutOn = 0.0f;
    const auto y = test::render(p, test::both(test::impulse(int(seconds * c.rate))), c.rate);
    ASSERT_TRUE(test::allFinite(y.left) && test::allFinite(y.right)) << c.rate;
    const double start = levelDb(y, c.rate, 1.0), end = levelDb(y, c.rate, seconds - 0.25);
    const double expectedFall = 60.0 * (seconds - 1.25) / Reverb::estimateLowDecaySeconds(p);
    EXPECT_LT(end, start - 0.75 * expectedFall) << c.rate << " Hz, decay " << c.decay << ": " << start
                                                << " dB at 1 s, " << end << " dB at the end";
}

INSTANTIATE_TEST_SUITE_P(Cases, TankStabilityAtHighRates,
                         ::testing::Values(BassHeavyCase{192000.0, 3.5f, 3.0f, 100.0f, 0.0f, 3.0},
                                           BassHeavyCase{88200.0, 30.0f, 3.0f, 100.0f, 0.0f, 6.0},
                                           BassHeavyCase{96000.0, 30.0f, 3.0f, 100.0f, 0.0f, 6.0},
                                           BassHeavyCase{192000.0, 12.0f, 3.0f, 150.0f, 1.0f, 3.0},
                                           BassHeavyCase{384000.0, 3.5f, 3.0f, 100.0f, 0.0f, 3.0},
                                           BassHeavyCase{768000.0, 6.0f, 2.5f, 100.0f, 0.5f, 3.0}));

// The level compensation describes the settings, not the session: the same settings give the
// same level (within 0.5 dB) from 44.1 kHz to 768 kHz.
TEST(TankStability, AutoLevelDoesNotDependOnTheRate)
{
    Params bassHeavy;
    bassHeavy.size = 1.0f;
    bassHeavy.decay = 30.0f;
    bassHeavy.lows = 3.0f;
    bassHeavy.highs = 1.5f;
    bassHeavy.lowCutOn = bassHeavy.highCutOn = 0.0f;
    Params lowCorner = bassHeavy;
    lowCorner.lowCrossoverHz = 100.0f;
    lowCorner.highs = 0.1f;
    lowCorner.size = 0.0f;
    for (const Params& p : {Params{}, bassHeavy, lowCorner})
    {
        const float reference = Reverb::autoLevelFor(p, 48000.0f);
        for (float rate : {44100.0f, 88200.0f, 96000.0f, 192000.0f, 384000.0f, 768000.0f})
            EXPECT_NEAR(20.0f * std::log10(Reverb::autoLevelFor(p, rate) / reference), 0.0f, 0.5f)
                << rate << " Hz, decay " << p.decay << ", lows " << p.lows;
    }
}
} // namespace sorvan
