/*
 * Exponential laws turn knob positions into amounts and logarithms invert them; older square-law
 * settings become amounts first, then take the same inverses.
 */
#include "engine/KnobLaws.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
float clamp01(float x)
{
    // NaN-safe: a NaN knob behaves as 0.
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

float squareLawAmount(float x)
{
    // Capping x at 1 limits the amount to 4, while 0.5 gives 1.
    const float y = x < 0.0f ? 0.0f : 2.0f * std::min(x, 1.0f);
    return y * y;
}
} // namespace

float modAmount(float knob)
{
    return (std::pow(18.75f, clamp01(knob)) - 1.0f) * 16.0f / 17.75f;
}

float chorusAmount(float knob)
{
    return (std::pow(2.78f, clamp01(knob)) - 1.0f) * 32.0f / 1.78f;
}

float modKnob(float amount)
{
    // A NaN passes through squareLawAmount but fails this comparison, so it becomes 0.
    const float a = amount > 0.0f ? amount : 0.0f;
    return clamp01(std::log1p(a * 17.75f * 0.0625f) / 2.9311938f);
}

float chorusKnob(float amount)
{
    const float a = amount > 0.0f ? amount : 0.0f;
    // The divisor is ln 2.78, so depth 32 lands on knob 1.
    return clamp01(std::log1p(a * 1.78f * 0.03125f) / 1.0224509f);
}

float modKnobFromSquareLaw(float x)
{
    return modKnob(squareLawAmount(x));
}

float chorusKnobFromSquareLaw(float x)
{
    return chorusKnob(squareLawAmount(x));
}
} // namespace sorvan
