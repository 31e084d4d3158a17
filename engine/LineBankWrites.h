#pragma once

// Writing sample-major frames (one value per tank line for each sample) into the sixteen
// rows of a line bank. Lives in an anonymous namespace like the lane types it is built on.

#include "engine/dsp/DelayLine.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
namespace
{
// Asks for the cache lines of the 32 floats of a row from x, to read them or (Write = 1) to
// write them (a hint only). A stretch that runs past the row's end stays in the bank's
// placement room.
template <int Write> inline void fetchChunk(const float* x)
{
    __builtin_prefetch(x, Write, 2);
    __builtin_prefetch(x + 16, Write, 2);
    __builtin_prefetch(x + 31, Write, 2);
}

// Asks for the cache lines the next `count <= 32` samples of one row will be written to.
inline void fetchRowForWriting(const engine::LineBank& bank, int line)
{
    fetchChunk<1>(bank.line[line] + bank.writePos);
}

// Stores `count` frames into the sixteen rows of a bank and advances its write position:
// whole groups of W frames by transposes where the run does not wrap, the rest one by one.
template <typename F>
void writeFrames(engine::LineBank& bank, const float (*frames)[16], int count, bool fetchNext = true)
{
    constexpr int W = F::width;
    const int p = bank.writePos;
    int done = 0;
    if (p >= 0 && p + count - 1 <= bank.mask)
        for (; done + W <= count; done += W)
            for (int l = 0; l < 16; l += W)
            {
                F r[W];
                for (int k = 0; k < W; ++k)
                    r[k] = F::load(frames[done + k] + l);
                transpose(r);
                for (int k = 0; k < W; ++k)
                    r[k].store(bank.line[l + k] + p + done);
            }
    for (int s = done; s < count; ++s)
    {
        const int index = (p + s) & bank.mask;
        for (int l = 0; l < 16; ++l)
            bank.line[l][index] = frames[s][l];
    }
    bank.advance(count);
    // The next call writes up to 32 samples on from here: unless the caller asks for them
    // itself, fetch those cache lines for writing now, so its stores find them at hand.
    if (fetchNext)
        for (int l = 0; l < 16; ++l)
            fetchRowForWriting(bank, l);
}
} // namespace
} // namespace sorvan
