// The last stage before the tank: the early signal and the inner-tap sums through the feed
// low-pass, the calm-copy weights and the longest tank sub-block the chunk may use.

#include "engine/ChunkFrame.h"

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
    engine::Svf ap = earlyAllpass; // states in locals for the chunk
    float gain = earlyGain;
    float sL = earlyLowpassState[0], sR = earlyLowpassState[1];
    float sE = tapLowpassState[0], sO = tapLowpassState[1];
    float calm = calmFade;
    for (int i = 0; i < n; ++i)
    {
        gain += k * (earlyGainTarget - gain);
        // High-pass minus low-pass of the k = 2 section: a first-order allpass.
        const float x = inR[i];
        const engine::SvfTaps taps = engine::svfStep(ap, x);
        const float turned = x - ap.k * taps.band - 2.0f * taps.low;
        sL += c * (gain * inL[i] - sL);
        sR += c * (gain * turned - sR);
        sE += c * (f.innerSumEven[i] - sE);
        sO += c * (f.innerSumOdd[i] - sO);
        if (!fadeDone)
        {
            calm = std::min(1.0f, calm + step);
            if (calm < 0.0f)
                calm = 0.0f;
        }
        f.calmWeights[i] = calm;
        f.earlyRows[i][0] = f.earlyRows[i][2] = sL;
        f.earlyRows[i][1] = f.earlyRows[i][3] = sR;
        f.innerOutEven[i] = 4.0f * sE;
        f.innerOutOdd[i] = 4.0f * sO;
    }
    earlyAllpass = ap;
    earlyGain = gain;
    earlyLowpassState[0] = sL;
    earlyLowpassState[1] = sR;
    tapLowpassState[0] = sE;
    tapLowpassState[1] = sO;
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
