#pragma once

namespace sorvan
{
/** The band limits of the ducking key as the level history shows it: a Butterworth
    high-pass and low-pass (second-order state-variable filters), each switched off at the
    ends of its range. Render thread only. */
struct KeyFilter
{
    double sampleRate = 48000.0;
    /** The cuts the coefficients were made for (Hz); -1 forces a fresh computation. */
    float lastLowCut = -1.0f;
    float lastHighCut = -1.0f;
    float highPassG = 0.0f;
    float lowPassG = 0.0f;
    bool highPassOn = false;
    bool lowPassOn = false;
    float highPassS1 = 0.0f;
    float highPassS2 = 0.0f;
    float lowPassS1 = 0.0f;
    float lowPassS2 = 0.0f;

    /** Preparation thread: a new rate (Hz); clears the state and forgets the coefficients. */
    void prepare(double fs);
    /** Filters m samples of `in` into `out` with the given cuts (Hz): the high-pass runs above
        20.5 Hz, the low-pass below 19999.5 Hz and 0.45 times the rate. */
    void process(const float* in, float* out, int m, float lowCut, float highCut) noexcept;
};
} // namespace sorvan
