#pragma once

// Writing sample-major frames (one value per tank line for each sample) into the sixteen
// rows of a line bank. Lives in an anonymous namespace like the lane types it is built on.

#include "engine/dsp/DelayLine.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
namespace
{
// Stores `count` frames into the sixteen rows of a bank and advances its write position:
// whole groups of W frames by transposes where the run does not wrap, the rest one by one.
template <typename F> void writeFrames(engine::LineBank& bank, const float (*frames)[16], int count)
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
    // The next sub-block writes up to 32 samples on from here: fetch those cache lines for
    // writing now, so its stores find them at hand (a hint only).
    for (int l = 0; l < 16; ++l)
    {
        const float* x = bank.line[l] + bank.writePos;
        __builtin_prefetch(x, 1, 2);
        __builtin_prefetch(x + 16, 1, 2);
        __builtin_prefetch(x + 31, 1, 2);
    }
}
} // namespace
} // namespace sorvan
