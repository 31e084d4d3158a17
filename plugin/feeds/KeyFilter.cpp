/*
 * Runs the ducking key through an optional high-pass and then an optional low-pass, carrying both
 * filter states from chunk to chunk. A new sample rate needs prepare first, because the
 * coefficients depend on it.
 */
#include "plugin/feeds/KeyFilter.h"

#include "engine/KeyCuts.h"

namespace sorvan
{
void KeyFilter::prepare(double fs)
{
    sampleRate = fs;
    highPassS1 = highPassS2 = lowPassS1 = lowPassS2 = 0.0f;
    lastLowCut = lastHighCut = -1.0f;
}

void KeyFilter::process(const float* in, float* out, int m, float lowCut, float highCut) noexcept
{
    const auto fs = static_cast<float>(sampleRate);
    highPassOn = sorvan::engine::keyLowCutOn(lowCut);
    lowPassOn = sorvan::engine::keyHighCutOn(highCut, fs);
    if (highPassOn && lowCut != lastLowCut)
        highPassG = sorvan::engine::keyLowCutGain(lowCut, fs);
    if (lowPassOn && highCut != lastHighCut)
        lowPassG = sorvan::engine::keyHighCutGain(highCut, fs);
    // Stored even while a filter is off: it can only come on with a different cut, which then
    // forces a new coefficient.
    lastLowCut = lowCut;
    lastHighCut = highCut;

    for (int i = 0; i < m; ++i)
    {
        float x = in[i];
        if (highPassOn)
            x = sorvan::engine::keyCutStep(x, highPassG, highPassS1, highPassS2).highPass;
        if (lowPassOn)
            x = sorvan::engine::keyCutStep(x, lowPassG, lowPassS1, lowPassS2).lowPass;
        out[i] = x;
    }
}
} // namespace sorvan
