/*
 * Pins the default settings and the byte layout of the parameter record. The layout test treats
 * the record as 49 slots of four bytes, so adding, removing or reordering a field shows up as a
 * shifted offset or a changed size.
 */
#include "engine/Params.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace sorvan
{
TEST(Params, DefaultsAreTheRecordsOwn)
{
    const Params p;
    EXPECT_EQ(p.type, LushHall);
    EXPECT_FLOAT_EQ(p.decay, 6.0f);
    EXPECT_FLOAT_EQ(p.size, 0.674f);
    EXPECT_FLOAT_EQ(p.predelayMs, 30.0f);
    EXPECT_FLOAT_EQ(p.mix, 0.31f);
    // These two are knob positions, not amounts: each is the position at which its knob law gives
    // an amount of 1.
    EXPECT_NEAR(p.mod, 0.2546374f, 1e-6f);
    EXPECT_NEAR(p.chorus, 0.0529444f, 1e-6f);
    EXPECT_FALSE(p.duckTempo);
    EXPECT_FALSE(p.duckFromNoteStart);
    EXPECT_FALSE(p.duckFromLevel);
    EXPECT_FALSE(p.freeze);
    EXPECT_FLOAT_EQ(p.duckHighCutHz, 20000.0f);
    EXPECT_FLOAT_EQ(p.distance, 0.5f);
}

TEST(Params, FieldsSitInTheirSlots)
{
    struct Slot
    {
        std::size_t offset;
        int slot;
    };
    const Slot slots[] = {
        {offsetof(Params, type), 0},
        {offsetof(Params, decay), 1},
        {offsetof(Params, predelayMs), 4},
        {offsetof(Params, lowCutHz), 9},
        {offsetof(Params, highCutVintage), 13},
        {offsetof(Params, eqTiltDb), 23},
        {offsetof(Params, mod), 24},
        {offsetof(Params, bassMonoHz), 28},
        {offsetof(Params, duckCurve), 33},
        {offsetof(Params, duckTempo), 34},
        {offsetof(Params, duckThresholdDb), 35},
        {offsetof(Params, duckHighCutHz), 41},
        {offsetof(Params, mix), 45},
        {offsetof(Params, freeze), 46},
        {offsetof(Params, early), 47},
        {offsetof(Params, chorus), 48},
    };
    // A slot number times four is the byte offset, so slot 45 starts at byte 180.
    for (const auto& s : slots)
        EXPECT_EQ(s.offset, std::size_t(s.slot) * 4) << "slot " << s.slot;
    // Three flags share slot 34, at bytes 136, 137 and 138.
    EXPECT_EQ(offsetof(Params, duckFromNoteStart), 34u * 4 + 1);
    EXPECT_EQ(offsetof(Params, duckFromLevel), 34u * 4 + 2);
    // Slot 48 is the last one, so nothing may follow it, padding included.
    EXPECT_EQ(sizeof(Params), 49u * 4);
}
} // namespace sorvan
