#pragma once

// Constant tables shared by the engine's translation units, the clamp they use on
// settings that may come from outside (a preset file, a host's automation), the engine's
// pseudo-random step and the old tone law that the legacy conversions share.

#include <cmath>
#include <cstdint>

namespace sorvan::detail
{
/** Tank line lengths in ms at room scale 1. */
inline constexpr float lineBaseMs[16] = {37.1f, 91.1f,  46.9f, 129.1f, 57.3f,  76.3f, 41.3f,  108.3f,
                                         63.1f, 155.3f, 51.7f, 83.9f,  118.9f, 69.7f, 141.7f, 99.7f};
/** Loop-allpass lengths in ms at loop-allpass scale 1. */
inline constexpr float loopApBaseMs[16] = {3.1f, 5.9f, 3.7f, 7.1f, 4.3f, 5.3f, 3.3f, 6.7f,
                                           4.9f, 7.7f, 3.9f, 5.7f, 6.1f, 4.7f, 6.9f, 5.1f};
/** Soft-start allpass lengths (0..2) and the input diffusers as left/right pairs (3..10), ms. */
inline constexpr float softApMs[11] = {0.71f, 1.37f,  2.29f,  4.77f, 4.97f, 3.59f,
                                       3.37f, 12.73f, 13.19f, 9.3f,  8.93f};
/** Corners of the four distance low-pass stages at the far setting, Hz. */
inline constexpr float earlyStageHz[4] = {16000.0f, 9000.0f, 8000.0f, 7000.0f};
inline constexpr float maxPredelayMs = 2000.0f;

/** One second-order section of the vintage wall's analog prototype, an eighth-order
    elliptic low-pass with its edge at 1 rad/s: H(s) = h (s^2 + w) / (s^2 + b s + c), with
    h = c / w for unity gain at 0 Hz. */
struct WallSection
{
    double b;
    double c;
    double w;
    double h;
};
inline constexpr WallSection wallSections[4] = {
    {0.7287503481, 0.1913808584, 2.500111103, 0.07654894144},
    {0.5429547429, 0.4996167123, 3.255179882, 0.1534835955},
    {0.3043836057, 0.8513799906, 6.609620571, 0.1288092079},
    {0.09478724003, 1.053658605, 49.84803009, 0.02113741712},
};

/** Clamp that maps NaN to the lower bound, so a bad value can never index out of a table. */
static inline float clampNaNLow(float x, float lo, float hi)
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

/** The engine's pseudo-random step, modulo 2^32. */
static constexpr std::uint32_t lcgNext(std::uint32_t state)
{
    return state * 1664525u + 1013904223u;
}

/** Advances state and returns a draw in [0, 1) from its top 24 bits. */
static inline float lcgDraw(std::uint32_t& state)
{
    state = lcgNext(state);
    return float(state >> 8) * (1.0f / 16777216.0f);
}

/** Brightness factor of an old tone control (-1 dark .. 1 bright; NaN counts as -1):
    0.3^-t below 0, 3^t above. */
static inline float legacyToneBase(float tone)
{
    const float t = clampNaNLow(tone, -1.0f, 1.0f);
    return t < 0.0f ? std::pow(0.3f, -t) : std::pow(3.0f, t);
}

/** Weight of the new geometry at room-scale/distance crossfade progress p (0..1):
    smoothstep, then sine squared, so it leaves and reaches both ends with zero slope. */
static inline float geometryWeightAt(float p)
{
    const float s = __builtin_sinf(1.5707964f * (p * p * (3.0f - 2.0f * p)));
    return s * s;
}

/** Smoothstep weight of the 30 ms pre-delay and Attack swell crossfades. */
static inline float smoothstep(float p)
{
    return p * p * (3.0f - 2.0f * p);
}

/** floor(x) for a ring position (|x| < 2^31): the same value as std::floor without a library
    call on the baseline instruction set. */
static inline float floorPosition(float x)
{
    const float t = float(int(x));
    return t > x ? t - 1.0f : t;
}
} // namespace sorvan::detail
