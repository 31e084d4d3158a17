#pragma once

// Constant tables shared by the engine's translation units, and the clamp they use on
// settings that may come from outside (a preset file, a host's automation).

namespace sorvan::detail
{
/** Tank line lengths in ms at room scale 1. */
inline constexpr float lineBaseMs[16] = {37.1f, 91.1f, 46.9f,  129.1f, 57.3f, 76.3f,  41.3f, 108.3f,
                                         63.1f, 155.3f, 51.7f, 83.9f,  118.9f, 69.7f, 141.7f, 99.7f};
/** Loop-allpass lengths in ms at loop-allpass scale 1. */
inline constexpr float loopApBaseMs[16] = {3.1f, 5.9f, 3.7f, 7.1f, 4.3f, 5.3f, 3.3f, 6.7f,
                                           4.9f, 7.7f, 3.9f, 5.7f, 6.1f, 4.7f, 6.9f, 5.1f};
/** Soft-start allpass lengths (0..2) and the input diffusers as left/right pairs (3..10), ms. */
inline constexpr float softApMs[11] = {0.71f, 1.37f, 2.29f, 4.77f, 4.97f, 3.59f, 3.37f, 12.73f, 13.19f, 9.3f, 8.93f};
/** Corners of the four distance low-pass stages at the far setting, Hz. */
inline constexpr float earlyStageHz[4] = {16000.0f, 9000.0f, 8000.0f, 7000.0f};
inline constexpr float maxPredelayMs = 2000.0f;

/** Clamp that maps NaN to the lower bound, so a bad value can never index out of a table. */
static inline float clampNaNLow(float x, float lo, float hi)
{
    return x > lo ? (x < hi ? x : hi) : lo;
}
} // namespace sorvan::detail
