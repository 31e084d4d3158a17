/*
 * Prepares what the ducking works from: the user's settings as per-sample steps and coefficients,
 * and a peak and a mid value for each key sample, taken after optional low and high cuts. While
 * the engine sleeps, runDuckDetection drives the key and gain stages on a scratch frame of its
 * own.
 */
#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"
#include "engine/KeyCuts.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
using detail::clampNaNLow;

DuckSettings Reverb::duckSettings() const
{
    const float fs = float(sampleRate);
    const Params& p = current;
    DuckSettings d;
    d.amount = clampNaNLow(p.ducking, 0.0f, 1.0f);
    // A swell of 500 ms at 48 kHz spans 24000 samples, so the step is 1/24000.
    d.swellStep = 1.0f / (0.001f * clampNaNLow(p.duckSwellMs, 50.0f, 16000.0f) * fs);
    d.curve = clampNaNLow(p.duckCurve, -1.0f, 1.0f);
    d.curvePower = duckSwellPower(d.curve);
    d.holdSamples = int(clampNaNLow(p.duckHoldMs, 0.0f, 4000.0f) * 0.001f * fs);
    // Level mode wins when both switches are set.
    d.fromNoteStart = p.duckFromNoteStart && !p.duckFromLevel;
    d.fromLevel = p.duckFromLevel;
    d.thresholdDb = clampNaNLow(p.duckThresholdDb, -48.0f, 0.0f);
    d.threshold = std::pow(10.0f, d.thresholdDb / 20.0f);
    // A ratio of 4 gives 0.75 and a ratio of 1 gives 0; the lower clamp keeps the slope from going
    // negative.
    d.ratioSlope = 1.0f - 1.0f / clampNaNLow(p.duckRatio, 1.0f, 20.0f);
    d.rangeDb = clampNaNLow(p.duckRangeDb, 0.0f, 48.0f);
    d.attackCoef = 1.0f - std::exp(-1.0f / (fs * 0.001f * clampNaNLow(p.duckAttackMs, 0.1f, 200.0f)));
    d.releaseCoef = 1.0f - std::exp(-1.0f / (fs * 0.001f * clampNaNLow(p.duckReleaseMs, 10.0f, 4000.0f)));
    return d;
}

void Reverb::triggerLevels(const float* keyL, const float* keyR, float* peak, float* mid, int n)
{
    const float fs = float(keySampleRate);
    const float lo = current.duckLowCutHz;
    const float hi = current.duckHighCutHz;
    keyCutOn[0] = engine::keyLowCutOn(lo);
    keyCutOn[1] = engine::keyHighCutOn(hi, fs);
    // A gain is worked out again only when its cut is on and the frequency differs from the last
    // call's.
    if (keyCutOn[0] && lo != keyCutHz[0])
        keyCutG[0] = engine::keyLowCutGain(lo, fs);
    if (keyCutOn[1] && hi != keyCutHz[1])
        keyCutG[1] = engine::keyHighCutGain(hi, fs);
    keyCutHz[0] = lo;
    keyCutHz[1] = hi;
    if (n < 1)
        return;

    if (!keyCutOn[0] && !keyCutOn[1])
    {
        for (int i = 0; i < n; ++i)
        {
            peak[i] = std::max(std::fabs(keyL[i]), std::fabs(keyR[i]));
            mid[i] = (keyL[i] + keyR[i]) * 0.5f;
        }
        return;
    }

    const bool lowOn = keyCutOn[0];
    const bool highOn = keyCutOn[1];
    const float gLow = keyCutG[0];
    const float gHigh = keyCutG[1];
    float s[8];
    // Each cut keeps two states per channel: 0 to 3 for the low cut, 4 to 7 for the high cut, left
    // before right. They are copied back after the loop so that the next call carries on without a
    // break.
    std::copy(std::begin(keyFilterState), std::end(keyFilterState), s);
    for (int i = 0; i < n; ++i)
    {
        float x = keyL[i];
        float y = keyR[i];
        if (lowOn)
        {
            x = engine::keyCutStep(x, gLow, s[0], s[1]).highPass;
            y = engine::keyCutStep(y, gLow, s[2], s[3]).highPass;
        }
        if (highOn)
        {
            x = engine::keyCutStep(x, gHigh, s[4], s[5]).lowPass;
            y = engine::keyCutStep(y, gHigh, s[6], s[7]).lowPass;
        }
        // The peak takes the louder channel, so opposite signals of 0.5 and -0.5 still give 0.5
        // where the mid gives 0.
        peak[i] = std::max(std::fabs(x), std::fabs(y));
        mid[i] = (x + y) * 0.5f;
    }
    std::copy(s, s + 8, std::begin(keyFilterState));
}

void Reverb::runDuckDetection(const float* inL, const float* inR, int n, const float* keyL, const float* keyR,
                              float* gainOut)
{
    // The same two stages as an awake chunk, so the ducking state runs on unbroken while
    // the engine sleeps.
    ChunkFrame f;
    // The frame's buffers hold 40 samples, so n must stay within the chunk limit of 32.
    f.n = n;
    f.duck = duckSettings();
    duckKeyStage(f, inL, inR, keyL, keyR);
    duckGainStage(f, gainOut);
}
} // namespace sorvan
