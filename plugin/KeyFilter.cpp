/*
 * Filters a block through a high-pass, then a low-pass, each skipped when its cutoff is at the
 * open end. Coefficients are recomputed only when a cutoff changes. Filter state carries over
 * between blocks until prepare clears it.
 */
#include "plugin/KeyFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
// This is 1/Q for a Butterworth response, 3 dB down at the cutoff.
constexpr float damping = std::numbers::sqrt2_v<float>;

/** One sample of a topology-preserving state-variable filter; returns the high-pass and
    the low-pass outputs. */
struct SvfOut
{
    float highPass;
    float lowPass;
};

SvfOut tick(float x, float g, float& s1, float& s2)
{
    // Solves the feedback for the current sample algebraically, so the loop needs no added delay.
    const float hp = (x - (g + damping) * s1 - s2) / (g * (g + damping) + 1.0f);
    const float bp = g * hp + s1;
    const float lp = g * bp + s2;
    s1 = g * hp + bp;
    s2 = g * bp + lp;
    return {hp, lp};
}
} // namespace

void KeyFilter::prepare(double fs)
{
    sampleRate = fs;
    highPassS1 = highPassS2 = lowPassS1 = lowPassS2 = 0.0f;
    // Makes process recompute the coefficients, which depend on the sample rate even at unchanged
    // cutoffs.
    lastLowCut = lastHighCut = -1.0f;
}

void KeyFilter::process(const float* in, float* out, int m, float lowCut, float highCut) noexcept
{
    const auto fs = static_cast<float>(sampleRate);
    highPassOn = lowCut > 20.5f;
    // At 44.1 kHz the rate limit is 19845 Hz, so 19900 Hz bypasses the low-pass.
    lowPassOn = highCut < 19999.5f && highCut < 0.45f * fs;
    if (highPassOn && lowCut != lastLowCut)
        highPassG = static_cast<float>(std::tan(std::min(0.45 * sampleRate, static_cast<double>(lowCut)) *
                                                std::numbers::pi / sampleRate));
    if (lowPassOn && highCut != lastHighCut)
        lowPassG = static_cast<float>(std::tan(static_cast<double>(highCut) * std::numbers::pi / sampleRate));
    lastLowCut = lowCut;
    lastHighCut = highCut;

    for (int i = 0; i < m; ++i)
    {
        float x = in[i];
        if (highPassOn)
            x = tick(x, highPassG, highPassS1, highPassS2).highPass;
        if (lowPassOn)
            x = tick(x, lowPassG, lowPassS1, lowPassS2).lowPass;
        out[i] = x;
    }
}
