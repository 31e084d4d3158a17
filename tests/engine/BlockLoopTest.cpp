/*
 * Drives the reverb's block loop and reads its public state between calls, to check parameter
 * glides, sleep and wake, freeze, empty lengths, allocation and tiny ramp values. The first chunk
 * after prepare sets the gliding values to their targets at once; after that they close in on a
 * new target by one step per chunk. A chunk holds at most 32 samples, so the lengths used here are
 * chosen around that number.
 */
#include "engine/Reverb.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace sorvan
{
namespace
{
// The first chunk has already run here, so a later change of target glides instead of snapping.
std::unique_ptr<Reverb> settledReverb(double rate = 48000.0)
{
    auto r = std::make_unique<Reverb>();
    EXPECT_TRUE(r->prepare(rate, 512));
    float l[32] = {}, rr[32] = {};
    r->process(l, rr, 32); // snap
    return r;
}

// Share of the remaining distance covered by one step of n samples, with a time constant of 50 ms.
// At 48 kHz and n = 32 that is 1 - exp(-32 / 2400), about 0.01324.
float glideCoefficient(int n, double rate = 48000.0)
{
    return 1.0f - std::exp(-float(n) / (float(rate) * 0.05f));
}

void silence(Reverb& r, int samples, int block = 32)
{
    std::vector<float> l(static_cast<std::size_t>(block)), rr(static_cast<std::size_t>(block));
    for (int done = 0; done < samples; done += block)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(rr.begin(), rr.end(), 0.0f);
        r.process(l.data(), rr.data(), std::min(block, samples - done));
    }
}
} // namespace

TEST(BlockLoop, GlideStepsPerChunk)
{
    struct Case
    {
        int samples;
        float from;
        float to;
        float expected;
    };
    const float a32 = glideCoefficient(32);
    const float a1 = glideCoefficient(1);
    // 33 samples make two chunks, 32 and 1, so the second step starts where the first ended and
    // uses the one-sample coefficient. Steps multiply rather than add: one full chunk from 2
    // towards 4 gives 2 * 2^0.01324, about 2.018.
    const Case cases[] = {
        {32, 2.0f, 4.0f, 2.0f * std::pow(2.0f, a32)},
        {33, 2.0f, 4.0f,
         [&] {
             const float c = 2.0f * std::pow(2.0f, a32);
             return c * std::pow(4.0f / c, a1);
         }()},
        {0, 2.0f, 4.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        auto r = settledReverb();
        r->target.decay = c.from;
        r->current.decay = c.from;
        r->target.decay = c.to;
        std::vector<float> l(std::size_t(std::max(c.samples, 1))), rr = l;
        r->process(l.data(), rr.data(), c.samples);
        EXPECT_FLOAT_EQ(r->current.decay, c.expected) << c.samples << " samples";
    }
    EXPECT_NEAR(a32, 0.01324f, 1e-5f);
}

TEST(BlockLoop, GeometricGlideLandsWithinItsTolerance)
{
    auto r = settledReverb();
    r->current.highCutHz = 1000.0f;
    r->target.highCutHz = 2000.0f;
    int chunks = 0;
    // The log distance shrinks by exp(-32 / 2400) per chunk, so it falls from ln 2 to 1e-4, the
    // 0.2 Hz checked below, after about 663 chunks. The cap only ends a glide that would never
    // land.
    while (r->current.highCutHz != 2000.0f && chunks < 100000)
    {
        const float before = r->current.highCutHz;
        const bool moved = r->glideParams(32);
        if (r->current.highCutHz != 2000.0f)
        {
            EXPECT_TRUE(moved);
            EXPECT_NEAR(r->current.highCutHz / before, std::pow(2000.0f / before, glideCoefficient(32)),
                        1e-5f);
        }
        else
        {
            EXPECT_FALSE(moved); // the landing step does not count as a change
            EXPECT_LE(2000.0f - before, 0.2f);
        }
        ++chunks;
    }
    EXPECT_EQ(r->current.highCutHz, 2000.0f);
    EXPECT_FALSE(r->glideParams(32));

    // Bass mono switched off: the glided value stays where it was.
    r->current.bassMonoHz = 120.0f;
    r->target.bassMonoHz = 0.0f;
    r->glideParams(32);
    EXPECT_EQ(r->current.bassMonoHz, 120.0f);
    // Distance and the vintage switch are read from the target only.
    r->target.distance = 0.1f;
    r->target.highCutVintage = 1.0f;
    r->glideParams(32);
    EXPECT_EQ(r->current.distance, 0.5f);
    EXPECT_EQ(r->current.highCutVintage, 0.0f);
}

TEST(BlockLoop, SleepsAfterTheQuietCountAndWakesOnTheThreshold)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    EXPECT_EQ(r->sleepAfterSamples(), 0 + 24000); // nothing computed before the first snap
    // 25440 is 24000 plus 1440 samples, or half a second plus 30 ms. Stopping one chunk short and
    // then adding it pins the exact chunk in which the engine falls asleep.
    silence(*r, 25440 - 32);
    EXPECT_EQ(r->sleepAfterSamples(), 25440);
    EXPECT_FALSE(r->asleep);
    silence(*r, 32);
    EXPECT_TRUE(r->asleep);

    // Still asleep below the threshold; output is the input times the dry gain.
    float l[32] = {}, rr[32] = {}, traceA[32], gain[32];
    l[5] = 0.99e-6f;
    std::fill(std::begin(traceA), std::end(traceA), 9.0f);
    r->process(l, rr, 32, traceA, gain);
    EXPECT_TRUE(r->asleep);
    EXPECT_FLOAT_EQ(l[5], 0.99e-6f * r->dryGain);
    EXPECT_EQ(traceA[5], 0.0f);
    EXPECT_EQ(gain[5], 1.0f);

    // A sample exactly at the threshold wakes the engine; 0.99e-6 did not.
    l[5] = 1e-6f;
    r->target.mix = 0.2f;
    r->process(l, rr, 32);
    EXPECT_FALSE(r->asleep);
    EXPECT_EQ(r->current.mix, 0.2f); // woke with a snap, not a glide
}

TEST(BlockLoop, FreezeKeepsTheEngineAwake)
{
    auto r = settledReverb();
    r->target.freeze = true;
    r->dirty = true;
    silence(*r, 48000);
    EXPECT_FALSE(r->asleep);
    r->target.freeze = false;
    silence(*r, 32);
    EXPECT_GT(r->freezeAmount, 0.0f);
    // The quiet count stays at 0 while the freeze is still fading out, so sleep can't cut that
    // fade short.
    EXPECT_EQ(r->silentSamples, 0);
}

TEST(BlockLoop, ZeroAndNegativeLengthsDoNothing)
{
    auto r = settledReverb();
    r->target.decay = 3.0f;
    float l = 1.0f, rr = 1.0f;
    r->process(&l, &rr, 0);
    r->process(&l, &rr, -5);
    EXPECT_EQ(l, 1.0f);
    EXPECT_NE(r->current.decay, 3.0f);
}

TEST(BlockLoop, ProcessNeitherAllocatesNorFrees)
{
    auto r = settledReverb();
    auto l = test::noise(4096, 21), rr = test::noise(4096, 22);
    std::vector<float> a(4096), b(4096), c(4096), g(4096);
    test::AllocationGuard guard;
    for (int s = 0; s < 4096; s += 512)
    {
        r->target.decay = 1.0f + float(s) / 1000.0f;
        r->dirty = true;
        r->process(l.data() + s, rr.data() + s, 512, a.data() + s, g.data() + s, l.data() + s, rr.data() + s,
                   b.data() + s, c.data() + s);
    }
    r->reset();
    r->process(l.data(), rr.data(), 100);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.deallocations(), 0u);
}
} // namespace sorvan

namespace sorvan
{
TEST(BlockLoop, ClosingRampsNeverReachTheDenormalRange)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.freeze = true; // closes the reverb's input gate along a 20 ms ramp
    r->target.mix = 0.0f;    // fades the wet gain out the same way
    r->dirty = true;
    float l[32] = {}, rr[32] = {};
    // This first chunk snaps, which would leave the gate closed at once. Opening it for one chunk
    // gives the second freeze a nonzero gain to ramp down from.
    r->process(l, rr, 32);
    r->target.freeze = false;
    r->dirty = true;
    r->process(l, rr, 32);
    r->target.freeze = true;
    r->dirty = true;
    for (int i = 0; i < 3 * 48000 / 32; ++i) // the ramp passes 1e-38 after about 1.8 s
    {
        std::fill(std::begin(l), std::end(l), 1e-3f);
        std::fill(std::begin(rr), std::end(rr), 1e-3f);
        r->process(l, rr, 32);
    }
    // Shows that the ramp really closed. The checks after it accept an exact zero, but nothing
    // between zero and about 1.18e-38.
    EXPECT_LT(r->inputGain, 1e-30f);
    EXPECT_NE(std::fpclassify(r->inputGain), FP_SUBNORMAL);
    EXPECT_NE(std::fpclassify(r->wetGain), FP_SUBNORMAL);
}
} // namespace sorvan
