/*
 * Checks how an engine gets ready, starts over and empties its memories, looking directly at its
 * internal fields as well as its output. Preparing sets ring sizes, memory placement and
 * rate-dependent constants, or refuses the rate and leaves the engine passing audio through. A
 * reset restarts the modulation walks, asks for a snap to the target settings and begins a wipe
 * that later process calls carry out in portions. The wipe can also be advanced without
 * processing, by calling clearAhead.
 */
#include "engine/Reverb.h"
#include "engine/simd/CpuFeatures.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sorvan
{
namespace
{
std::unique_ptr<Reverb> preparedReverb(double rate)
{
    auto r = std::make_unique<Reverb>();
    // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(r->prepare(rate, 512));
    return r;
}

void render(Reverb& r, std::vector<float>& l, std::vector<float>& rr, int block)
{
    // The last block may be shorter: 2048 samples in blocks of 100 end with one of 48. Audio is
    // processed in place.
    for (int s = 0; s < int(l.size()); s += block)
    {
        const int n = std::min(block, int(l.size()) - s);
        r.process(l.data() + s, rr.data() + s, n);
    }
}

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

int ringSize(const engine::DelayLine& d)
{
    // Ring lengths are powers of two, so the mask is the length minus one: 32767 for 32768.
    return d.mask + 1;
}
int ringSize(const engine::LineBank& b)
{
    return b.mask + 1;
}
} // namespace

TEST(ReverbPrepare, RingSizesAt48kHz)
{
    auto r = preparedReverb(48000.0);
    const std::pair<int, int> sizes[] = {
        {ringSize(r->calmTankLines), 32768},   {ringSize(r->tankLines), 32768},
        {ringSize(r->feedBank), 32768},        {ringSize(r->loopAllpassLines), 4096},
        {ringSize(r->calmAllpassLines), 4096}, {ringSize(r->diffusers[1][3]), 4096},
        {ringSize(r->predelayLineL), 131072},  {ringSize(r->swellLineR), 131072},
        {ringSize(r->earlyLineL), 8192},       {ringSize(r->softAllpass[0][0]), 256},
        {ringSize(r->softAllpass[2][1]), 256}, {ringSize(r->softAllpass[3][2]), 512},
    };
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(sizes[i].first, sizes[i].second) << "row " << i;
    EXPECT_FLOAT_EQ(r->samplesPerMs, 48.0f);
    // Times are kept in samples at the prepared rate; 5.472136 ms comes to about 262.66 samples
    // here.
    EXPECT_NEAR(r->tankSideOffset[0], 5.472136f * 48.0f, 1e-3f);
    EXPECT_FLOAT_EQ(r->tankSideOffsetLimit, 40.0f * 48.0f);
    // A one-pole ramp with a time constant of 20 ms, or 960 samples, moves about 0.1 percent of
    // the remaining way per sample.
    EXPECT_FLOAT_EQ(r->rampCoef, 1.0f - std::exp(-1.0f / (0.02f * 48000.0f)));
    EXPECT_EQ(r->duckOnsetGap, 1920);
}

TEST(ReverbPrepare, RingsFollowTheAllocationOrderOfPageOffsets)
{
    auto r = preparedReverb(48000.0);
    // Offsets are taken within a 4096-byte page, where 64 steps of 64 bytes fit.
    auto offset = [](const float* p) { return int(reinterpret_cast<std::uintptr_t>(p) % 4096); };
    EXPECT_EQ(offset(r->calmTankLines.line[0]), 0);
    // Each line starts 64 bytes further into its page than the one before it. The calm bank takes
    // places 0 to 15, so this bank starts at 16 and the feed bank at 32.
    EXPECT_EQ(offset(r->tankLines.line[0]), 64 * 16);
    EXPECT_EQ(offset(r->feedBank.line[1]), 64 * 33);
    // Places wrap after 64: number 80 lands on step 16, the same page offset as the first tank
    // line.
    EXPECT_EQ(offset(r->diffusers[0][0].data), 64 * (80 % 64));
    EXPECT_EQ(offset(r->predelayLineL.data), 64 * (88 % 64));
    EXPECT_EQ(offset(r->softAllpass[3][2].data), 64 * (105 % 64));
}

TEST(ReverbPrepare, RefusedSampleRatesPassAudioThrough)
{
    for (double rate : {0.0, 1.0, 7999.0, 768001.0, 3.0e9, std::nan("")})
    {
        Reverb r;
        EXPECT_FALSE(r.prepare(rate, 512)) << rate;
        EXPECT_FALSE(r.isPrepared());
        auto l = test::noise(300, 7), rr = test::noise(300, 8);
        const auto l0 = l, r0 = rr;
        // Filled with 5 so that the zeros expected below prove the trace was written, even though
        // the audio was left alone.
        std::vector<float> trace(300, 5.0f);
        r.process(l.data(), rr.data(), 300, trace.data());
        EXPECT_EQ(l, l0);
        EXPECT_EQ(rr, r0);
        EXPECT_EQ(trace, std::vector<float>(300, 0.0f));
    }
    Reverb r;
    EXPECT_TRUE(r.prepare(48000.0, 512));
    EXPECT_FALSE(r.prepare(5.0, 512)); // a refused rate after a good one leaves it unprepared
    EXPECT_FALSE(r.isPrepared());
    // Both ends of the accepted range, 8000 and 768000 Hz, are themselves accepted.
    EXPECT_TRUE(r.prepare(8000.0, 1));
    EXPECT_TRUE(r.prepare(768000.0, 1));
}

TEST(ReverbPrepare, PreparingTwiceEqualsPreparingOnce)
{
    // The first preparation uses a higher rate, so a ring size or constant left over from it would
    // differ from those of the fresh engine.
    auto twice = preparedReverb(96000.0);
    ASSERT_TRUE(twice->prepare(44100.0, 64));
    auto once = preparedReverb(44100.0);
    EXPECT_EQ(twice->tankLines.mask, once->tankLines.mask);
    EXPECT_EQ(twice->predelayLineL.mask, once->predelayLineL.mask);
    EXPECT_EQ(twice->samplesPerMs, once->samplesPerMs);
    EXPECT_EQ(twice->rampCoef, once->rampCoef);
    EXPECT_EQ(twice->duckOnsetGap, once->duckOnsetGap);
    EXPECT_EQ(twice->softCornerCoef, once->softCornerCoef);

    auto l1 = test::noise(4000, 11), r1 = test::noise(4000, 12);
    auto l2 = l1, r2 = r1;
    render(*twice, l1, r1, 256);
    render(*once, l2, r2, 256);
    // Exact equality is meant: both engines must start from identical state, down to the last bit.
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

// A new engine is built for each check, so each one sees the environment as it is at that moment.
// Once the variable is removed, the choice depends on the processor alone.
TEST(ReverbPrepare, EnvironmentVariableSelectsTheFourWidePath)
{
    ::setenv("SORVAN_NO_AVX", "", 1);
    EXPECT_FALSE(preparedReverb(48000.0)->avxPath);
    ::setenv("SORVAN_NO_AVX", "1", 1);
    EXPECT_FALSE(preparedReverb(48000.0)->avxPath);
    ::unsetenv("SORVAN_NO_AVX");
    EXPECT_EQ(preparedReverb(48000.0)->avxPath, engine::cpuSupportsAvx());
}

TEST(ReverbReset, WalksRestartAtTheirFixedPoints)
{
    auto r = preparedReverb(48000.0);
    // The top 24 bits of the random word are scaled by 2^-23 and shifted down by 1, giving a value
    // from -1 up to just below 1. Here 0x42D0D7 is 4378839, which gives 0.5220 - 1 = -0.4780.
    EXPECT_FLOAT_EQ(r->walks[0].point[0][0], float(0x42D0D7C4u >> 8) * 1.1920929e-7f - 1.0f);
    EXPECT_NEAR(r->walks[0].point[0][0], -0.4780f, 1e-4f);
    EXPECT_EQ(r->walks[0].seed[0], 0x60AC33FDu);
    // Neighbouring seeds differ by a constant step in 32-bit arithmetic, so this sum wraps around
    // to 0x165F14C6.
    EXPECT_EQ(r->walks[0].seed[1], 0x60AC33FDu + 0xB5B2E0C9u);
    // The phases are spread evenly over sixteen entries, the last one at 15 / 16.
    EXPECT_FLOAT_EQ(r->walks[3].phase[15], 0.9375f);
    EXPECT_EQ(r->walks[2].refresh, 0xFFFF);
}

TEST(ReverbReset, SoftStartRestartsFromTheGlidedSetting)
{
    Reverb r;
    // The current value is written here, not the target, because the restart reads the setting the
    // engine has glided to. No preparation is needed for that.
    r.current.softStart = 0.0f;
    r.restartSoftStart();
    EXPECT_FALSE(r.softStartActive);
    EXPECT_EQ(r.softMix, 0.0f);
    EXPECT_EQ(r.softRamp, 0.0f);
    r.current.softStart = 0.4f;
    r.restartSoftStart();
    EXPECT_TRUE(r.softStartActive);
    EXPECT_EQ(r.softMix, 1.0f);
    EXPECT_FLOAT_EQ(r.softRamp, 0.4f);
    // The counter restarts at about a billion samples, over six hours at 48 kHz.
    EXPECT_EQ(r.softActiveSamples, 1 << 30);
}

TEST(ReverbReset, NextChunkSnapsToTheTarget)
{
    auto r = preparedReverb(48000.0);
    auto l = test::noise(2048, 3), rr = test::noise(2048, 4);
    render(*r, l, rr, 100);
    r->target.decay = 1.5f;
    r->target.mix = 0.9f;
    r->dirty = true;
    r->reset();
    EXPECT_TRUE(r->snap);
    EXPECT_FALSE(r->asleep);
    EXPECT_EQ(r->silentSamples, 0);
    // One sample is enough to tell a snap from a glide, which would barely have left the old
    // values by then.
    float a = 0.0f, b = 0.0f;
    r->process(&a, &b, 1);
    EXPECT_EQ(r->current.decay, 1.5f);
    EXPECT_EQ(r->current.mix, 0.9f);
    EXPECT_FALSE(r->snap);
}

// A reset of a ringing engine leaves at once: no block zeroes more than its share of the
// clearing rate, the output stays silent while the memories are cleared and afterwards, and
// at the end every memory is zero. An owner that clears ahead while its engine sleeps finds
// nothing left to do at the reset.
TEST(ReverbLifecycle, ResetClearsInBoundedStepsAndTheTailIsSilent)
{
    for (const double rate : {48000.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE(rate);
        auto r = preparedReverb(rate);
        r->target.decay = 8.0f;
        r->target.mix = 1.0f;
        r->dirty = true;
        auto l = test::noise(4096, 11, 0.5f), rr = test::noise(4096, 12, 0.5f);
        render(*r, l, rr, 64);
        // Makes sure the engine holds signal before the reset; otherwise the zero checks below
        // would prove nothing.
        ASSERT_GT(peak(r->predelayLineL.storage), 1e-3f);

        r->reset();
        // The clearing rate is given per second, so the share of a 64-sample block shrinks as the
        // sample rate rises. The 2 leaves room for rounding.
        const std::size_t perBlock = std::size_t(Reverb::clearFloatsPerSecond * 64.0 / rate) + 2;
        int blocks = 0;
        while (r->clearing())
        {
            // Comparing the remaining count before and after a block measures what that block
            // cleared.
            const std::size_t before = r->wipe.remaining();
            float bl[64] = {}, br[64] = {};
            r->process(bl, br, 64);
            EXPECT_LE(before - r->wipe.remaining(), perBlock);
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(bl[i] == 0.0f && br[i] == 0.0f) << "block " << blocks;
            // The limit also ends the loop if the wipe makes no progress. It is 150 blocks at 48
            // kHz and 1200 at 384 kHz.
            ASSERT_LT(++blocks, int(0.2 * rate / 64.0)) << "clearing ends within 200 ms";
        }
        // The storage is read directly because silent output alone could hide leftovers that a
        // later change of delay would reach.
        for (const auto* bank : {&r->tankLines, &r->calmTankLines, &r->feedBank})
            for (float v : bank->storage)
                ASSERT_EQ(v, 0.0f);
        for (const auto* line : {&r->predelayLineL, &r->swellLineR, &r->diffusers[1][3]})
            for (float v : line->storage)
                ASSERT_EQ(v, 0.0f);
        std::vector<float> ql(8192, 0.0f), qr(8192, 0.0f);
        render(*r, ql, qr, 64);
        EXPECT_EQ(peak(ql) + peak(qr), 0.0f) << "no old tail";

        // Fills the memories again, so that clearing ahead has something to remove.
        l = test::noise(1024, 13, 0.5f);
        rr = l;
        render(*r, l, rr, 64);
        // Both conditions are needed: a wipe may be under way, or the memories may hold signal
        // with no wipe begun yet.
        while (r->clearing() || r->memoryTouched)
            r->clearAhead(64);
        r->reset();
        EXPECT_FALSE(r->clearing()) << "cleared ahead";
    }
}
} // namespace sorvan
