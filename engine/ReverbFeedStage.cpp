// The last stage before the tank: the early signal and the inner-tap sums through the feed
// low-pass, the calm-copy weights and the longest tank sub-block the chunk may use.

#include "engine/ChunkFrame.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
void Reverb::feedFilterStage(ChunkFrame& f, int laneWidth)
{
    const int n = f.n;
    // While the soft-start chain ran this chunk its output is the early signal.
    const float* inL = f.softRan ? f.softEarlyL : f.earlyL;
    const float* inR = f.softRan ? f.softEarlyR : f.earlyR;

    const float fs = float(sampleRate);
    const float step = calmHighs ? 1.0f / (fs * 0.05f) : -1.0f / (fs * 0.05f);
    const bool fadeDone = calmHighs ? calmFade >= 1.0f : calmFade <= 0.0f;

    const float c = softLowpassCoef;
    const float k = rampCoef;
    // The allpass section in locals for the chunk, its state coefficients doubled and its
    // damping halved: each step then forms twice the band and low taps directly. Scaling by
    // two is exact, so the values are the plain step's (short of the flushed denormal range),
    // and the states' chain, which sets the pace of this loop, is one operation shorter.
    const engine::Svf& ap = earlyAllpass;
    const float a1 = 2.0f * ap.a1, a2 = 2.0f * ap.a2, a3 = 2.0f * ap.a3, halfK = 0.5f * ap.k;
    float s1 = ap.s1, s2 = ap.s2;
    float gain = earlyGain;
    // Once the gain's glide step no longer moves it, every later step of the chunk gives the
    // same value.
    const bool gainSettled = gain + k * (earlyGainTarget - gain) == gain;
    // The four low-passes side by side: early left, early right, even and odd inner sums.
    const F4 coef(c), four(4.0f);
    F4 lows = F4::set(earlyLowpassState[0], earlyLowpassState[1], tapLowpassState[0], tapLowpassState[1]);
    float calm = calmFade;
    for (int i = 0; i < n; ++i)
    {
        if (!gainSettled)
            gain += k * (earlyGainTarget - gain);
        // High-pass minus low-pass of the k = 2 section: a first-order allpass.
        const float x = inR[i];
        const float d = x - s2;
        const float band2 = a1 * s1 + a2 * d;
        const float low2 = 2.0f * s2 + a2 * s1 + a3 * d;
        s1 = band2 - s1;
        s2 = low2 - s2;
        const float turned = x - halfK * band2 - low2;
        lows =
            lows + coef * (F4::set(gain * inL[i], gain * turned, f.innerSumEven[i], f.innerSumOdd[i]) - lows);
        if (!fadeDone)
        {
            calm = std::min(1.0f, calm + step);
            if (calm < 0.0f)
                calm = 0.0f;
        }
        f.calmWeights[i] = calm;
        lowPairTwice(lows).store(f.earlyRows[i]);
        alignas(16) float inner[4];
        (four * lows).store(inner);
        f.innerOutEven[i] = inner[2];
        f.innerOutOdd[i] = inner[3];
    }
    earlyAllpass.s1 = s1;
    earlyAllpass.s2 = s2;
    earlyGain = gain;
    alignas(16) float states[4];
    lows.store(states);
    earlyLowpassState[0] = states[0];
    earlyLowpassState[1] = states[1];
    tapLowpassState[0] = states[2];
    tapLowpassState[1] = states[3];
    calmFade = calm;
    for (int i = n; i < n + 8; ++i)
        f.calmWeights[i] = f.innerOutEven[i] = f.innerOutOdd[i] = 0.0f;

    float shortest = INFINITY;
    for (int l = 0; l < 16; ++l)
    {
        shortest = std::min(shortest, std::min(f.tankLenNow[l], f.loopApLenNow[l]));
        if (f.chunkStartFade < 1.0f)
            shortest = std::min(shortest, std::min(f.tankLenPrev[l], f.loopApLenPrev[l]));
    }
    const int l0 = shortest >= 40.0f ? 40 : int(shortest);
    const int limit = l0 >= 9 ? std::min(l0, 40) - 8 : 1;
    f.subBlockLimit = limit <= laneWidth ? limit : limit - limit % laneWidth;
}
} // namespace sorvan
