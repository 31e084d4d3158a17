#include "engine/ReverbTank.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sorvan
{
namespace
{
// Sixteen rings of 1024 slots holding noise, the write position at start.
void fill(engine::LineBank& bank, int start, int seed = 11)
{
    int slot = 0;
    bank.allocate(1019, slot);
    for (int l = 0; l < 16; ++l)
    {
        const std::vector<float> x = test::noise(bank.mask + 1, seed + l);
        std::memcpy(bank.line[l], x.data(), x.size() * sizeof(float));
    }
    bank.writePos = start & bank.mask;
}
} // namespace

// A sub-block read in one steady run, of one bank or of two at the same delays, must give,
// bit for bit, what reading it group by group gives; where the run does not qualify (the
// delays cross a whole sample, the stencils would run past either end of the ring) it must
// decline and leave the output alone.
TEST(TankReads, SteadyRunEqualsGroupByGroupReadsOrDeclines)
{
    struct Case
    {
        float modStart;
        float modStep; // per sample
        int start;     // write position
        int padded;
        bool steady;
    };
    // The line is 300 samples long, so the read point sits 298 slots behind the write position.
    const Case cases[] = {
        {0.25f, 0.001f, 700, 32, true},  {0.25f, -0.001f, 700, 32, true}, {0.98f, 0.002f, 700, 32, false},
        {0.25f, 0.001f, 290, 32, false}, {0.25f, 0.001f, 302, 32, false}, {0.25f, 0.001f, 303, 32, true},
        {0.5f, 0.0f, 1020, 8, true},     {0.5f, 0.0f, 280, 24, false},    {-0.02f, 0.001f, 700, 32, false},
        {-295.0f, 0.0f, 700, 32, true}, // at the floor of 8 samples
    };
    constexpr int line = 5;
    constexpr float length = 300.0f, floor = 8.0f;
    for (const Case& c : cases)
    {
        engine::LineBank bank, copy;
        fill(bank, c.start);
        fill(copy, c.start, 40);
        alignas(32) float mod[tankRows];
        for (int s = 0; s < tankRows; ++s)
            mod[s] = c.modStart + c.modStep * float(s);
        alignas(32) float steady[tankRows], groups[tankRows], pairA[tankRows], pairB[tankRows],
            groupsB[tankRows];
        for (float* out : {steady, pairA, pairB})
            std::fill(out, out + tankRows, 7.0f);

        const bool took = readSteadyRun<F4>(bank, line, c.padded, length, floor, mod, steady);
        const bool tookPair =
            readSteadyRunPair<F4>(bank, copy, line, c.padded, length, floor, mod, pairA, pairB);
        readGroups<F4>(bank, line, c.padded, length, floor, mod, groups);
        readGroups<F4>(copy, line, c.padded, length, floor, mod, groupsB);

        const std::string where = "mod " + std::to_string(c.modStart) + " from " + std::to_string(c.start);
        EXPECT_EQ(took, c.steady) << where;
        EXPECT_EQ(tookPair, c.steady) << where;
        const float* expected[3] = {groups, groups, groupsB};
        const float* got[3] = {steady, pairA, pairB};
        for (int k = 0; k < 3; ++k)
            for (int s = 0; s < c.padded; ++s)
                if (took)
                    EXPECT_EQ(std::memcmp(&got[k][s], &expected[k][s], sizeof(float)), 0)
                        << where << " read " << k << " sample " << s;
                else
                    EXPECT_EQ(got[k][s], 7.0f) << where << " read " << k << " sample " << s;
    }
}

// The four reads of a geometry change taken in runs, of one bank or of two at the same delays,
// must give, bit for bit, what four reads group by group give (old + w (new - old) + c (new
// further back - old further back)), whether every delay set qualifies for a run or some
// cross a whole sample or the ring's end.
TEST(TankReads, CrossfadeRunsEqualGroupByGroupReads)
{
    struct Case
    {
        float modStart;
        float modStep; // per sample
        int start;     // write position
        float prev;    // the old length
        int padded;
    };
    const Case cases[] = {
        {0.25f, 0.001f, 700, 280.4f, 32},  {0.25f, 0.001f, 700, 310.9f, 32}, {0.98f, 0.002f, 700, 280.4f, 32},
        {0.25f, 0.001f, 700, 280.99f, 32}, {0.25f, 0.001f, 302, 280.4f, 32}, {0.5f, 0.0f, 1020, 290.0f, 8},
        {0.25f, 0.001f, 40, 280.4f, 24},   {-295.0f, 0.0f, 700, 300.0f, 32},
    };
    constexpr int line = 5;
    constexpr float length = 300.0f, floor = 8.0f, shift = 150.3f;
    for (const Case& c : cases)
    {
        engine::LineBank bank, copy;
        fill(bank, c.start);
        fill(copy, c.start, 40);
        TankScratch scratch;
        alignas(32) float mod[tankRows];
        for (int s = 0; s < tankRows; ++s)
        {
            mod[s] = c.modStart + c.modStep * float(s);
            scratch.fadeWeights[s] = 0.03f * float(s);
            scratch.fadeCrossTerm[s] = -std::sqrt(scratch.fadeWeights[s] * (1.0f - scratch.fadeWeights[s]));
        }
        alignas(32) float one[tankRows], pairA[tankRows], pairB[tankRows], expected[2][tankRows];
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < c.padded; j += 4)
            {
                const engine::LineBank& b = k == 0 ? bank : copy;
                const F4 m = F4::load(mod + j);
                const F4 d1 = atLeast(F4(length) + m, F4(floor)), d2 = atLeast(F4(c.prev) + m, F4(floor));
                const F4 y1 = readInterpolated(b, line, j, d1), y2 = readInterpolated(b, line, j, d2);
                const F4 y3 = readInterpolated(b, line, j, d1 + F4(shift));
                const F4 y4 = readInterpolated(b, line, j, d2 + F4(shift));
                const F4 w = F4::load(scratch.fadeWeights + j), x = F4::load(scratch.fadeCrossTerm + j);
                (y2 + w * (y1 - y2) + x * (y3 - y4)).store(expected[k] + j);
            }
        readCrossfade<F4, false>(bank, nullptr, line, c.padded, length, c.prev, floor, shift, mod, scratch,
                                 one, nullptr);
        readCrossfade<F4, true>(bank, &copy, line, c.padded, length, c.prev, floor, shift, mod, scratch,
                                pairA, pairB);
        const std::string where = "mod " + std::to_string(c.modStart) + " from " + std::to_string(c.start) +
                                  " old length " + std::to_string(c.prev);
        const float* got[3] = {one, pairA, pairB};
        const float* want[3] = {expected[0], expected[0], expected[1]};
        for (int k = 0; k < 3; ++k)
            for (int s = 0; s < c.padded; ++s)
                EXPECT_EQ(std::memcmp(&got[k][s], &want[k][s], sizeof(float)), 0)
                    << where << " read " << k << " sample " << s;
    }
}

// A walk stepped without per-step checks (no lane near the end of its segment) must give what
// the checked steps give, bit for bit, across many segment ends: the second walk recomputes
// its curves before every call, which sends it through the checked loop each time.
TEST(TankWalks, UncheckedStepsEqualCheckedSteps)
{
    Reverb::Walk quick{}, checked{};
    for (int k = 0; k < 16; ++k)
    {
        for (int j = 0; j < 4; ++j)
            quick.point[j][k] = 0.1f * float(j) - 0.05f * float(k % 5);
        quick.phase[k] = 0.9f * float(k) / 16.0f;
        quick.step[k] = 0.0011f + 0.0007f * float(k);
        quick.seed[k] = 1234u + 77u * std::uint32_t(k);
    }
    quick.refresh = 0xFFFF;
    checked = quick;
    alignas(32) float a[tankRows][16], b[tankRows][16];
    int wraps = 0;
    for (int call = 0; call < 400; ++call)
    {
        const int count = call % 5 == 4 ? 7 : 32;
        const float before = quick.phase[15];
        advanceWalk<F4>(quick, a, count);
        checked.refresh = 0xFFFF;
        advanceWalk<F4>(checked, b, count);
        wraps += quick.phase[15] < before;
        ASSERT_EQ(std::memcmp(a, b, sizeof(float) * 16 * std::size_t(count)), 0) << "call " << call;
        ASSERT_EQ(std::memcmp(quick.phase, checked.phase, sizeof quick.phase), 0) << "call " << call;
    }
    EXPECT_GT(wraps, 100); // the fastest lane ends many segments, most calls run unchecked
}
} // namespace sorvan
