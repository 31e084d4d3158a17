/*
 * Checks the delay memory by writing known numbers straight into rings and banks and comparing
 * reads with the value that must lie at each index. A single ring is tested for size, placement,
 * wrapping reads, copying and clearing. A bank of sixteen lines is then tested for its six-point
 * reads and for seeding, where a true copy written in step serves as the reference. Stepwise
 * clearing runs on a plain buffer of ones, so a stray write shows up as a zero.
 */
#include "engine/dsp/DelayLine.h"
#include "engine/dsp/SpreadClear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace sorvan::engine
{
// Both hold raw pointers into their own storage, so a copy would read the original's memory.
static_assert(!std::is_copy_constructible_v<DelayLine> && !std::is_copy_assignable_v<DelayLine>);
static_assert(!std::is_copy_constructible_v<LineBank> && !std::is_copy_assignable_v<LineBank>);

namespace
{
std::uintptr_t pageOffset(const float* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % 4096;
}

// Leaves writePos on the next slot to overwrite, so the newest sample lies one behind it. Masking
// wraps the index because ring sizes are powers of two.
void push(DelayLine& d, float x)
{
    d.data[d.writePos] = x;
    d.writePos = (d.writePos + 1) & d.mask;
}
} // namespace

TEST(DelayLine, RingSizesArePowersOfTwoWithRoomForTheStencil)
{
    // The sizes fit len + 4 rounded up to a power of two: 4 + 4 fills 8 exactly, while 5 + 4 = 9
    // needs 16.
    const std::pair<int, int> cases[] = {{0, 4}, {4, 8}, {5, 16}, {24941, 32768}, {2420, 4096}};
    for (auto [len, n] : cases)
    {
        DelayLine d;
        d.allocate(len, 0);
        EXPECT_EQ(d.mask + 1, n) << "len " << len;
        EXPECT_EQ(d.writePos, 0);
    }
}

TEST(DelayLine, RingsStartAtTheirSlotsPageOffset)
{
    // Slots repeat after 64, since 64 steps of 64 bytes fill the 4096-byte page: slot 64 lands on
    // offset 0 again and slot 200 on 8 * 64 = 512.
    for (int slot : {0, 1, 63, 64, 200})
    {
        DelayLine d;
        d.allocate(100, slot);
        EXPECT_EQ(pageOffset(d.data), std::uintptr_t(64 * (slot % 64))) << "slot " << slot;
    }
    for (int slot : {0, 5, 60})
    {
        LineBank b;
        int s = slot;
        b.allocate(3000, s);
        EXPECT_EQ(s, slot + 16);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(pageOffset(b.line[k]), std::uintptr_t(64 * ((slot + k) % 64)))
                << "slot " << slot << " line " << k;
    }
}

TEST(DelayLine, ReadLinearInterpolatesAndWraps)
{
    DelayLine d;
    d.allocate(12, 0); // ring of 16
    // Values 17 to 20 overwrite indices 0 to 3, so index i still holds i + 1 from 4 upwards.
    for (int i = 1; i <= 20; ++i)
        push(d, float(i));
    EXPECT_FLOAT_EQ(d.readLinear(1.0f), 20.0f);
    EXPECT_FLOAT_EQ(d.readLinear(1.5f), 19.5f);
    // Delay 6 reads index -2, which wraps to 14 and holds 15; delay 7 holds 14. The result is 0.75
    // * 15 + 0.25 * 14.
    EXPECT_FLOAT_EQ(d.readLinear(6.25f), 14.75f); // writePos is 4: reads wrap to the ring's end
    EXPECT_FLOAT_EQ(d.readLinear(0.0f), 5.0f);    // the oldest sample, about to be overwritten
}

TEST(DelayLine, ClearAndCopyKeepToTheirRings)
{
    DelayLine small, large;
    small.allocate(4, 0);  // 8
    large.allocate(12, 1); // 16
    for (int i = 0; i < 16; ++i)
        large.data[i] = 100.0f + float(i);
    for (int i = 0; i < 8; ++i)
        small.data[i] = float(i);
    small.writePos = 3;
    large.copyFrom(small);
    EXPECT_EQ(large.writePos, 3);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(large.data[i], float(i));
    // The copy covers the source's eight samples alone, so the rest of the larger ring keeps its
    // old contents.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(large.data[i], 100.0f + float(i));
    large.clear();
    EXPECT_EQ(large.writePos, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(large.data[i], 0.0f);
}

TEST(LineBank, RunEachGathersTheSixPointStencilAlsoAcrossTheWrap)
{
    LineBank b;
    int slot = 0;
    b.allocate(12, slot); // rings of 16
    for (int i = 0; i < 16; ++i)
        b.line[3][i] = float(i);
    b.writePos = 2;
    const int delays[4] = {1, 5, 9, 14};
    float out[24] = {};
    b.runEach(3, 1, delays, 4, out);
    for (int i = 0; i < 4; ++i)
    {
        // Each line value equals its index, so the expected number is the wrapped index itself.
        // Sample 1 has q = 2 + 1 + 1 - 5 = -1, and its planes read 1, 0, 15, 14, 13, 12.
        const int q = b.writePos + 1 + i - delays[i];
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(out[j * 4 + i], float((q + 2 - j) & 15)) << "sample " << i << " plane " << j;
    }
    float untouched[6] = {7, 7, 7, 7, 7, 7};
    b.runEach(3, 0, delays, 0, untouched);
    for (float v : untouched)
        EXPECT_EQ(v, 7.0f);
}

// A bank seeded from another reads, at every moment and every delay, exactly what a bank
// that copied the other's rows reads, while all three are written in step: before, across
// and after the point where the seeded bank has rewritten its whole ring.
TEST(LineBank, ASeededBankReadsLikeACopyWithoutCopying)
{
    LineBank tank, seeded, copied;
    int slot = 0;
    tank.allocate(28, slot); // rings of 32
    seeded.allocate(28, slot);
    copied.allocate(28, slot);
    // Line and index can both be read back from the value, so a read from the wrong row or place
    // cannot match by chance.
    for (int l = 0; l < 16; ++l)
        for (int i = 0; i < 32; ++i)
            tank.line[l][i] = float(100 * l + i);
    tank.writePos = 13;
    seeded.seedFrom(tank);
    copied.copyFrom(tank);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(seeded.line[5][i], 0.0f) << "nothing copied at the seed";

    // Writes n samples to the three banks before advancing each. The tank has to take part: it
    // then loses an old sample at the same moment as the seeded bank gets its own value for that
    // index.
    auto writeInStep = [&](int n, float base) {
        for (LineBank* b : {&tank, &seeded, &copied})
        {
            for (int s = 0; s < n; ++s)
                for (int l = 0; l < 16; ++l)
                    b->line[l][(b->writePos + s) & b->mask] = base + float(l) + 0.5f * float(s);
            b->advance(n);
        }
    };
    const int delays[8] = {1, 3, 8, 14, 20, 25, 26, 27};
    float a[48], b[48];
    for (int step = 0; step < 12; ++step)
    {
        for (int l : {0, 7, 15})
        {
            seeded.runEach(l, 0, delays, 8, a);
            copied.runEach(l, 0, delays, 8, b);
            for (int k = 0; k < 48; ++k)
                ASSERT_EQ(a[k], b[k]) << "step " << step << " line " << l << " value " << k;
            // A whole span lent by one row (the renderer's direct loads) agrees too.
            int lent = 0;
            // Spans stop at the mask, so none wraps. A null row means that no single row is lent
            // for the span, and the count below makes sure the comparison ran at least once.
            for (int from = 0; from + 5 <= seeded.mask; ++from)
                if (const float* row = seeded.rowFor(l, from, from + 5))
                {
                    ++lent;
                    for (int k = from; k <= from + 5; ++k)
                        ASSERT_EQ(row[k], copied.line[l][k]) << "step " << step << " span " << from;
                }
            EXPECT_GT(lent, 0);
        }
        writeInStep(5, -float(1000 * (step + 1)));
    }
    // Twelve steps of 5 write 60 samples, well past the ring of 32.
    EXPECT_EQ(seeded.history, nullptr) << "after a whole ring the bank stands on its own";
}

// Clearing in steps never does more than asked per call, covers every region exactly once
// and leaves what lies around the regions alone.
TEST(SpreadClear, ClearsEveryRegionInBoundedSteps)
{
    std::vector<float> memory(100, 1.0f);
    SpreadClear wipe;
    wipe.add(memory.data() + 1, 30);
    wipe.add(memory.data() + 40, 0);
    wipe.add(memory.data() + 50, 45);
    EXPECT_TRUE(wipe.pending());
    EXPECT_EQ(wipe.remaining(), 75u);
    for (const std::size_t step : {std::size_t(7), std::size_t(64), std::size_t(1000)})
    {
        SCOPED_TRACE(step);
        // Refilling with ones makes each zero the work of the current pass.
        std::fill(memory.begin(), memory.end(), 1.0f);
        wipe.restart();
        std::size_t total = 0;
        while (wipe.pending())
        {
            const std::size_t before = wipe.remaining();
            const std::size_t cleared = wipe.run(step);
            EXPECT_LE(cleared, step);
            // A call that cleared nothing while work was pending would keep this loop from ending.
            EXPECT_GT(cleared, 0u);
            EXPECT_EQ(wipe.remaining(), before - cleared);
            total += cleared;
        }
        EXPECT_EQ(total, 75u);
        for (int i = 0; i < 100; ++i)
        {
            const bool inside = (i >= 1 && i < 31) || (i >= 50 && i < 95);
            EXPECT_EQ(memory[std::size_t(i)], inside ? 0.0f : 1.0f) << i;
        }
        EXPECT_EQ(wipe.run(step), 0u);
    }
    wipe.restart();
    wipe.finish();
    EXPECT_FALSE(wipe.pending());
}
} // namespace sorvan::engine
