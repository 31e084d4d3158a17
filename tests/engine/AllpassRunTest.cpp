#include "engine/AllpassRun.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace sorvan::detail
{
namespace
{
constexpr auto out = [](auto r, auto w, auto g) { return r - g * w; };

// A ring of the given length holding noise, its write position at start.
void fill(engine::DelayLine& line, int length, int start)
{
    line.allocate(length, 0);
    const std::vector<float> x = test::noise(line.mask + 1, 7);
    std::memcpy(line.data, x.data(), x.size() * sizeof(float));
    line.writePos = start & line.mask;
}
} // namespace

// The grouped run must give, bit for bit, what stepping the samples one by one gives:
// wherever its reads and writes fall on the ring (across the end, at its last slots), at
// delays on either side of the grouping's floor of 5, and for counts that leave a tail.
TEST(AllpassRun, EqualsSampleBySampleSteps)
{
    struct Case
    {
        float delay;
        int start;
        int n;
    };
    const Case cases[] = {
        {40.37f, 0, 32},  {40.37f, 30, 32}, {40.37f, 1010, 32}, {40.37f, 1023, 32},
        {5.0f, 700, 32},  {4.99f, 700, 32}, {1.0f, 1020, 32},   {600.25f, 500, 31},
        {1019.5f, 3, 32}, {7.0f, 1016, 7},  {40.0f, 41, 32},    {300.999f, 12, 29},
    };
    for (const Case& c : cases)
    {
        engine::DelayLine grouped, single;
        fill(grouped, 1019, c.start);
        fill(single, 1019, c.start);
        ASSERT_EQ(grouped.mask, 1023);
        const std::vector<float> input = test::noise(c.n, 3);
        std::vector<float> a = input, b = input;

        allpassRun<F4>(grouped, 0.61f, c.delay, a.data(), c.n, out);
        for (int i = 0; i < c.n; ++i)
            b[std::size_t(i)] =
                allpassStep(single, 0.61f, readBeforeWrite(single, c.delay), b[std::size_t(i)], out);

        const std::string where = "delay " + std::to_string(c.delay) + " from " + std::to_string(c.start);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << where;
        EXPECT_EQ(std::memcmp(grouped.data, single.data, std::size_t(grouped.mask + 1) * sizeof(float)), 0)
            << where;
        EXPECT_EQ(grouped.writePos, single.writePos) << where;
    }
}
} // namespace sorvan::detail
