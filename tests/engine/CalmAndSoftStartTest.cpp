#include "engine/Reverb.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace sorvan
{
namespace
{
using test::Lanes;
using test::Stereo;

// Renders a 330 Hz tone through an engine and calls edit before the block that starts at
// each sample in `at`; returns the left output.
std::vector<float> toneWithEdits(const std::vector<int>& at, const std::function<void(Reverb&, int)>& edit,
                                 Params p = {}, int length = 96000)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(48000.0, 512);
    p.mix = 1.0f;
    r->target = p;
    r->dirty = true;
    auto left = test::sine(length, 330.0, 48000.0, 0.5f), right = left;
    for (int s = 0; s < length; s += 256)
    {
        for (std::size_t k = 0; k < at.size(); ++k)
            if (at[k] == s)
                edit(*r, int(k));
        r->process(left.data() + s, right.data() + s, std::min(256, length - s));
    }
    return left;
}

void expectNoClicks(const std::vector<float>& x, int from, int to, const char* what)
{
    const double steady = test::clickRatio(x, 24000, from);
    for (int w = from; w < to; w += 240)
        EXPECT_LT(test::clickRatio(x, w, w + 240), 2.0 * steady) << what << " at " << w;
}
} // namespace

TEST(CalmHighs, SwitchingSeedsRunsFadesAndDropsTheCopyWithoutClicks)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.mix = 1.0f;
    r->calmHighs = false;
    r->dirty = true;
    auto l = test::noise(48000, 3), rr = test::noise(48000, 4);
    r->process(l.data(), rr.data(), 24000); // the copy fades out and is dropped
    EXPECT_FALSE(r->calmLive);
    EXPECT_EQ(r->calmFade, 0.0f);

    r->calmHighs = true; // modulation is on by default: the copy is seeded from the tank
    r->process(l.data() + 24000, rr.data() + 24000, 32);
    EXPECT_TRUE(r->calmLive);
    EXPECT_FALSE(r->calmIdle);
    EXPECT_GT(r->calmFade, 0.0f);
    EXPECT_LT(r->calmFade, 1.0f);
    r->process(l.data() + 24032, rr.data() + 24032, 2400);
    EXPECT_EQ(r->calmFade, 1.0f);

    const auto out = toneWithEdits({48128, 72192}, [](Reverb& e, int k) { e.calmHighs = k == 1; });
    expectNoClicks(out, 48000, 80000, "calm highs switching");
}

TEST(CalmHighs, WithoutModulationTheCopyChangesNothing)
{
    Params p;
    p.mix = 0.8f;
    p.mod = 0.0f;
    const Stereo input{test::noise(24000, 5), test::noise(24000, 6)};
    const auto on = test::render(p, input, 48000.0, Lanes::Four, 512, true);
    const auto off = test::render(p, input, 48000.0, Lanes::Four, 512, false);
    EXPECT_LT(test::maxDifference(on, off), 1e-6f);
}

TEST(CalmHighs, ResetThenRenderEqualsAFreshEngine)
{
    Params p;
    p.mix = 0.6f;
    p.softStart = 0.3f;
    p.attackSeconds = 0.05f;
    const Stereo input{test::noise(20000, 7), test::noise(20000, 8)};
    auto used = std::make_unique<Reverb>();
    used->prepare(48000.0, 512);
    used->target = p;
    used->target.size = 0.2f;
    used->dirty = true;
    auto warm = test::noise(30000, 9);
    auto warmR = warm;
    used->process(warm.data(), warmR.data(), 30000);
    used->target = p;
    used->dirty = true;
    used->reset();
    // The reset clears the delay memories over the next chunks (32 samples each) with the
    // wet output silent and everything else held still; from then on the engine is a fresh
    // one.
    int clearingSamples = 0;
    while (used->clearing())
    {
        float quiet[2][32] = {};
        used->process(quiet[0], quiet[1], 32);
        clearingSamples += 32;
        ASSERT_LE(clearingSamples, 48000);
    }
    Stereo again = input;
    for (int s = 0; s < 20000; s += 512)
        used->process(again.left.data() + s, again.right.data() + s, std::min(512, 20000 - s));
    const auto fresh = test::render(p, input, 48000.0);
    EXPECT_LT(test::maxDifference(again, fresh), 1e-6f);
}

// Seeding the copy lends it the tank's rows instead of copying them in one chunk: the
// output is bit for bit what a copy made at the seed gives, through and past the point where
// the copy has rewritten its own rings, for both lane widths.
TEST(CalmHighs, ABorrowedSeedSoundsExactlyLikeACopiedOne)
{
    for (const bool eight : {false, true})
    {
        SCOPED_TRACE(eight ? "8 lanes" : "4 lanes");
        std::unique_ptr<Reverb> engines[2];
        for (auto& r : engines)
        {
            r = std::make_unique<Reverb>();
            r->prepare(48000.0, 512);
            r->avxPath = eight && test::eightWideAvailable();
            r->calmHighs = true;
            r->target.mix = 1.0f;
            r->target.mod = 0.0f;
            r->dirty = true;
        }
        auto input = test::noise(48000 * 2, 31, 0.5f);
        std::vector<float> out[2][2];
        for (int e = 0; e < 2; ++e)
            out[e][0] = out[e][1] = input;
        for (int s = 0; s < int(input.size()); s += 32)
            for (int e = 0; e < 2; ++e)
            {
                Reverb& r = *engines[e];
                if (s == 24000)
                {
                    ASSERT_FALSE(r.calmLive) << "dropped while nothing moves";
                    r.target.mod = 0.8f;
                    r.dirty = true;
                }
                // The seed happens at the start of the chunk; one engine copies what it
                // borrows instead (both split that block alike).
                const bool seeding = s == 24000;
                if (seeding)
                    r.process(out[e][0].data() + s, out[e][1].data() + s, 1);
                if (seeding && e == 1)
                {
                    for (engine::LineBank* bank : {&r.calmTankLines, &r.calmAllpassLines})
                    {
                        ASSERT_NE(bank->history, nullptr);
                        const int written = bank->mask + 1 - bank->historyLeft;
                        for (int l = 0; l < 16; ++l)
                            for (int i = 0; i <= bank->mask; ++i)
                                if (((i - bank->historyStart) & bank->mask) >= written)
                                    bank->line[l][i] = bank->history->line[l][i];
                        bank->history = nullptr;
                    }
                }
                const int from = s + (seeding ? 1 : 0);
                r.process(out[e][0].data() + from, out[e][1].data() + from, s + 32 - from);
            }
        EXPECT_EQ(engines[0]->calmTankLines.history, nullptr) << "stands on its own by the end";
        EXPECT_EQ(test::maxAbsDifference(out[0][0], out[1][0]), 0.0f);
        EXPECT_EQ(test::maxAbsDifference(out[0][1], out[1][1]), 0.0f);
        EXPECT_GT(test::maxAbsDifference(out[0][0], input), 0.01f);
    }
}

TEST(SoftStart, TheSoftPatternWaitsFadesInAndOutAndShutsDown)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.mix = 1.0f;
    r->dirty = true;
    auto l = test::noise(96000, 11), rr = test::noise(96000, 12);
    r->process(l.data(), rr.data(), 4800);
    EXPECT_FALSE(r->softStartActive);

    r->target.softStart = 1.0f;
    r->dirty = true;
    r->process(l.data() + 4800, rr.data() + 4800, 32 * 55); // just under 40 ms of running
    EXPECT_TRUE(r->softStartActive);
    EXPECT_EQ(r->softMix, 0.0f);
    r->process(l.data() + 6560, rr.data() + 6560, 32 * 60); // the wait is over: fading in
    EXPECT_GT(r->softMix, 0.0f);
    r->process(l.data() + 8480, rr.data() + 8480, 4800);
    EXPECT_EQ(r->softMix, 1.0f);

    r->target.softStart = 0.0f;
    r->dirty = true;
    // The setting glides to 0 (about 0.6 s to land), the ramp and the blend follow.
    r->process(l.data() + 13280, rr.data() + 13280, 48000);
    EXPECT_FALSE(r->softStartActive);
    EXPECT_EQ(r->softMix, 0.0f);
    for (const auto& group : r->softAllpass)
        for (const auto& line : group)
            for (int i = 0; i <= line.mask; ++i)
                ASSERT_EQ(line.data[i], 0.0f);
}

// The engine slept with the soft start on and wakes with it off (a preset loaded during a
// pause): the feed low-pass must come back to the distance's corner, not stay where the
// soft start had opened it.
TEST(SoftStart, WakingWithTheSoftStartOffRestoresTheFeedCorner)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.mix = 1.0f;
    r->target.decay = 0.2f;
    r->target.softStart = 1.0f;
    r->dirty = true;
    auto l = test::noise(9600, 15), rr = test::noise(9600, 16);
    r->process(l.data(), rr.data(), 9600);
    ASSERT_EQ(r->softMix, 1.0f);
    ASSERT_GT(r->softLowpassCoef, r->softCornerCoef);

    std::vector<float> quietL(48000, 0.0f), quietR(48000, 0.0f);
    for (int s = 0; s < 20 * 48000 && !r->asleep; s += 48000)
        r->process(quietL.data(), quietR.data(), 48000);
    ASSERT_TRUE(r->asleep);
    r->target.softStart = 0.0f;
    r->dirty = true;
    r->process(l.data(), rr.data(), 9600);
    EXPECT_FALSE(r->asleep);
    EXPECT_FALSE(r->softStartActive);
    EXPECT_EQ(r->softLowpassCoef, r->softCornerCoef);
}

TEST(SoftStart, QuickOffOnOffNeitherClicksNorLeavesTheChainRunning)
{
    Params p;
    const auto out = toneWithEdits({48128, 49152, 52224}, [](Reverb& e, int k) {
        e.target.softStart = k == 1 ? 1.0f : 0.0f;
        e.dirty = true;
    });
    expectNoClicks(out, 48000, 70000, "soft start toggled");

    auto r = std::make_unique<Reverb>();
    r->prepare(48000.0, 512);
    auto l = test::noise(96000, 13), rr = test::noise(96000, 14);
    r->process(l.data(), rr.data(), 4096);
    r->target.softStart = 1.0f;
    r->dirty = true;
    r->process(l.data() + 4096, rr.data() + 4096, 1024);
    r->target.softStart = 0.0f;
    r->dirty = true;
    r->process(l.data() + 5120, rr.data() + 5120, 48000);
    EXPECT_FALSE(r->softStartActive);
}

TEST(WholeEngine, BothLaneWidthsAgreeWithEveryFeatureOn)
{
    if (!test::eightWideAvailable())
        GTEST_SKIP() << "no AVX on this machine";
    Params p = test::everyFeature();
    p.mix = 0.7f;
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        const int length = int(rate * 0.4);
        const Stereo input{test::noise(length, 21), test::noise(length, 22)};
        EXPECT_LT(test::laneWidthDifference(p, input, rate), 2e-5f) << rate;
    }
}

TEST(WholeEngine, ProcessDoesNotAllocateWithEveryFeatureOn)
{
    for (Lanes lanes : {Lanes::Four, Lanes::Eight})
    {
        auto r = std::make_unique<Reverb>();
        r->prepare(48000.0, 512);
        r->avxPath = lanes == Lanes::Eight && test::eightWideAvailable();
        r->target.softStart = 0.7f;
        r->target.attackSeconds = 0.2f;
        r->target.tame = 0.6f;
        r->target.ducking = 0.6f;
        r->target.bassMonoHz = 100.0f;
        r->target.highCutVintage = 1.0f;
        r->target.eqMidDb = 4.0f;
        r->dirty = true;
        auto l = test::noise(16384, 31), rr = test::noise(16384, 32);
        test::AllocationGuard guard;
        for (int s = 0; s < 16384; s += 512)
        {
            r->target.size = 0.3f + 0.05f * float(s / 512 % 5);
            r->target.distance = 0.1f * float(s / 512 % 6);
            r->calmHighs = s % 4096 < 2048;
            r->dirty = true;
            r->process(l.data() + s, rr.data() + s, 512, nullptr, nullptr, rr.data() + s, l.data() + s);
        }
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.deallocations(), 0u);
    }
}
} // namespace sorvan
