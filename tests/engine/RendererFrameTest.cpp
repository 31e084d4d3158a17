/*
 * Renders short signals through the whole engine and checks what surrounds the reverb tail: mix,
 * predelay, early reflections, lane widths and allocations. Simple cases go through a helper that
 * takes settings and returns the output. Tests that change settings midway own an engine, write to
 * its target, set the dirty flag and then process the next block, in that order.
 */
#include "engine/Reverb.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace sorvan
{
namespace
{
using test::Lanes;
using test::Stereo;

// First sample above what the dry path leaves at mix 1 (cos(pi/2) in floats is not 0).
int firstAudible(const std::vector<float>& x)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 1e-6f)
            return int(i);
    // No predelay case expects -1, so a silent render fails instead of passing as a delay.
    return -1;
}

// Energy share above a frequency, from a plain DFT over a short response.
double highShare(const std::vector<float>& x, double fs, double aboveHz)
{
    const int n = int(x.size());
    double high = 0.0, all = 0.0;
    // Bin 0 is left out so that a constant offset does not count as energy, and the loop stops
    // short of half the sample rate because the upper bins of a real signal mirror the lower ones.
    for (int k = 1; k < n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            re += x[std::size_t(i)] * std::cos(2.0 * M_PI * k * i / n);
            im -= x[std::size_t(i)] * std::sin(2.0 * M_PI * k * i / n);
        }
        const double e = re * re + im * im;
        all += e;
        // Bin k sits at k * fs / n: with 1024 samples at 48 kHz the bins are 46.875 Hz apart, so
        // 8000 Hz is passed from bin 171 on.
        if (k * fs / n > aboveHz)
            high += e;
    }
    return high / all;
}
} // namespace

TEST(RendererFrame, BothLaneWidthsAgree)
{
    if (!test::eightWideAvailable())
        GTEST_SKIP() << "no AVX on this machine";
    Params p;
    p.mix = 1.0f;
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        const auto input = Stereo{test::noise(6000, 5), test::noise(6000, 6)};
        EXPECT_LT(test::laneWidthDifference(p, input, rate), 1e-5f) << rate;
    }
}

TEST(RendererFrame, MixZeroGivesTheInputBackOnceSettled)
{
    Params p;
    p.mix = 0.0f;
    const auto input = test::both(test::noise(48000, 9));
    const auto out = test::render(p, input, 48000.0);
    EXPECT_EQ(out.left, input.left); // the snap puts every gain at its target at once
    EXPECT_EQ(out.right, input.right);
}

TEST(RendererFrame, PredelayShiftsTheEarlySignal)
{
    struct Case
    {
        float predelayMs;
        int firstSample;
    };
    // At 48 samples per millisecond, 30 ms is 1440 samples, and the first audible one is expected
    // one sample before that. With no predelay it cannot come earlier than 0.
    const Case cases[] = {{30.0f, 1439}, {0.0f, 0}, {10.0f, 479}, {250.0f, 11999}};
    for (const auto& c : cases)
    {
        Params p;
        p.mix = 1.0f;
        p.predelayMs = c.predelayMs;
        const auto out = test::render(p, test::both(test::impulse(16000)), 48000.0);
        EXPECT_EQ(firstAudible(out.left), c.firstSample) << c.predelayMs;
    }
}

TEST(RendererFrame, PredelayChangeCrossfadesWithoutAClick)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.mix = 1.0f;
    r->target.predelayMs = 10.0f;
    r->dirty = true;
    const auto sine = test::sine(48000, 220.0, 48000.0, 0.5f);
    std::vector<float> left = sine, right = sine;
    for (int s = 0; s < 48000; s += 256)
    {
        // The change must fall on a block start or this branch would never run: 24064 is 94 * 256.
        if (s == 24064)
        {
            r->target.predelayMs = 90.0f;
            r->dirty = true;
        }
        r->process(left.data() + s, right.data() + s, std::min(256, 48000 - s));
    }
    // The steady stretch ends before the change, so it gives the sine's own ratio as the
    // yardstick.
    const double steady = test::clickRatio(left, 12000, 24000);
    // Windows of 5 ms keep a brief click from being averaged away; together they cover the 125 ms
    // around and after the change.
    for (int from = 24000; from < 30000; from += 240)
        EXPECT_LT(test::clickRatio(left, from, from + 240), 2.0 * steady) << from;
}

TEST(RendererFrame, EarlyReflectionsFollowTheDistance)
{
    // The early reflections alone: the wet signal with them minus the wet signal without
    // them (the tank does not depend on the early level).
    auto earlyResponse = [](float distance) {
        Params p;
        p.mix = 1.0f;
        p.predelayMs = 0.0f;
        p.distance = distance;
        // The early setting is read only for this type; with another one both renders would be
        // equal and their difference zero.
        p.type = Custom;
        const auto input = test::both(test::impulse(4096));
        const auto with = test::render(p, input, 48000.0).left;
        p.early = 0.0f;
        const auto without = test::render(p, input, 48000.0).left;
        std::vector<float> early(with.size());
        for (std::size_t i = 0; i < early.size(); ++i)
            early[i] = with[i] - without[i];
        return early;
    };
    const auto near = earlyResponse(0.0f), far = earlyResponse(0.5f);
    // The 0.674 is the default size used by the renders above, and 4 * 48 adds 4 ms of margin. A
    // different default size would move the true end away from this estimate.
    const int nearEnd = 4 * 48 + int(Reverb::earlyEndMs(0.674f, 0.0f) * 48.0f);
    EXPECT_GT(highShare(std::vector<float>(near.begin(), near.begin() + 1024), 48000.0, 8000.0),
              1.5 * highShare(std::vector<float>(far.begin(), far.begin() + 1024), 48000.0, 8000.0));
    // The near pattern is over sooner.
    double nearTail = 0.0, farTail = 0.0;
    // Another 200 samples are skipped before 1000 samples of both responses are compared over the
    // same span.
    for (int i = nearEnd + 200; i < nearEnd + 1200; ++i)
    {
        nearTail += double(near[std::size_t(i)]) * near[std::size_t(i)];
        farTail += double(far[std::size_t(i)]) * far[std::size_t(i)];
    }
    EXPECT_LT(nearTail, 0.1 * farTail);
}

TEST(RendererFrame, ProcessDoesNotAllocateWithTheStagesRunning)
{
    auto r = std::make_unique<Reverb>();
    ASSERT_TRUE(r->prepare(48000.0, 512));
    r->target.mix = 0.7f;
    r->dirty = true;
    auto l = test::noise(8192, 1), rr = test::noise(8192, 2);
    // The guard starts after the engine and the noise buffers exist, as creating those allocates.
    test::AllocationGuard guard;
    for (int s = 0; s < 8192; s += 512)
    {
        // Size repeats every four blocks, predelay every three and distance every two, so the 16
        // blocks go through the full cycle of 12 combinations, with new targets arriving at each
        // block.
        r->target.size = 0.2f + 0.1f * float(s / 512 % 4);
        r->target.predelayMs = float(s / 512 % 3) * 20.0f;
        r->target.distance = s % 1024 == 0 ? 0.1f : 0.4f;
        r->dirty = true;
        r->process(l.data() + s, rr.data() + s, 512);
    }
    EXPECT_EQ(guard.allocations(), 0u);
}
} // namespace sorvan
