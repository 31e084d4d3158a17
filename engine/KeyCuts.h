#pragma once

// The band limits of a ducking key: a 12 dB/oct low cut and high cut, each a trapezoidal
// state-variable section, switched off at the ends of their ranges. The engine keys its
// ducking through them; the processor's level history shows the key through the same law.

#include <algorithm>
#include <cmath>

namespace sorvan::engine
{
/** The low cut runs above 20.5 Hz (a NaN corner leaves it off). Any thread. */
static inline bool keyLowCutOn(float hz)
{
    return hz > 20.5f;
}

/** The high cut runs below 19999.5 Hz and below 0.45 fs. Any thread. */
static inline bool keyHighCutOn(float hz, float fs)
{
    return hz < 19999.5f && hz < 0.45f * fs;
}

/** Prewarped gain of the low cut at hz (at most 0.45 fs). */
static inline float keyLowCutGain(float hz, float fs)
{
    return std::tan(std::min(0.45f * fs, hz) * 3.14159265f / fs);
}

/** Prewarped gain of the high cut; a corner at or below 0 Hz would make the section
    unstable, so 10 Hz (the lowest corner any engine filter takes) is the floor. */
static inline float keyHighCutGain(float hz, float fs)
{
    return std::tan(3.14159265f * std::max(hz, 10.0f) / fs);
}

struct KeyCutTaps
{
    float highPass;
    float lowPass;
};

/** One sample through a section with damping sqrt 2 (Butterworth) and states s1, s2. */
static inline KeyCutTaps keyCutStep(float x, float g, float& s1, float& s2)
{
    constexpr float k = 1.41421356f;
    const float h = (x - (g + k) * s1 - s2) / (g * (g + k) + 1.0f);
    const float b = g * h + s1;
    const float l = g * b + s2;
    s1 = b + g * h;
    s2 = l + g * b;
    return {h, l};
}
} // namespace sorvan::engine
