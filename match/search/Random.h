#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

namespace sorvan::match
{
/** One uniform draw in [0, 1] from two successive 32-bit outputs, the first the low part:
    (g1 + g2 2^32) 2^-64. Rounding can give exactly 1 for the largest outputs. The match's
    results for a seed depend on this exact rule and on the order of the draws. */
inline double uniform(std::mt19937& rng)
{
    const std::uint32_t low = rng();
    const std::uint32_t high = rng();
    return (double(low) + double(high) * 4294967296.0) * 0x1p-64;
}

/** A random index below n (n >= 1): floor(n u), kept at n - 1 when u rounds to 1. */
inline int drawIndex(std::mt19937& rng, int n)
{
    return std::min(int(double(n) * uniform(rng)), n - 1);
}
} // namespace sorvan::match
