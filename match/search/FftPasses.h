#pragma once

// The butterfly passes of FftPlan from the pass of length 4 on, over interleaved (re, im)
// floats: a lane-width template included by the two units that instantiate it (the
// baseline one and the one built with AVX). Everything here has internal linkage, so the
// linker never takes an AVX-encoded copy for the baseline path.

#include "engine/simd/Lanes.h"

namespace sorvan::match
{
/** Passes of length 4 up to n over z (2n floats), the twiddles of each pass as FftPlan lays
    them out. Same results on both paths, bit for bit. */
void fftPassesBaseline(float* z, int n, const float* re, const float* im);
void fftPassesAvx(float* z, int n, const float* re, const float* im);

namespace
{
// Butterflies of one pass, F::width / 2 at a time: t = b * (wr, wr) + swapped b * (-wi, wi)
// is (wr br - wi bi, wr bi + wi br), each product and sum rounded as the complex product of
// the reference transform rounds them.
template <typename F> void fftPass(float* z, int n, int half, const float* re, const float* im)
{
    constexpr int W = F::width;
    for (int s = 0; s < 2 * n; s += 4 * half)
    {
        float* a = z + s;
        float* b = a + 2 * half;
        for (int j = 0; j < 2 * half; j += W)
        {
            const F x = F::load(b + j);
            const F t = x * F::load(re + j) + swapAdjacent(x) * F::load(im + j);
            const F y = F::load(a + j);
            (y - t).store(b + j);
            (y + t).store(a + j);
        }
    }
}

// The pass of length 4 two butterflies at a time, then the wider lane type from the first
// pass whose half holds a whole vector of butterflies.
template <typename F> void fftPasses(float* z, int n, const float* re, const float* im)
{
    int len = 4;
    for (; len <= n && len / 2 < F::width / 2; len <<= 1)
    {
        fftPass<F4>(z, n, len / 2, re, im);
        re += len;
        im += len;
    }
    for (; len <= n; len <<= 1)
    {
        fftPass<F>(z, n, len / 2, re, im);
        re += len;
        im += len;
    }
}
} // namespace
} // namespace sorvan::match
