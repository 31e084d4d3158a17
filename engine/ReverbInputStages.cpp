// The input-side stages that act on the reverb's input and the duck gain: the de-esser
// pass, the ducking key with its onsets, and the per-sample duck gain.

#include "engine/ChunkFrame.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
constexpr float noteFloor = 0.0056f; // about -45 dB: quieter keys neither open the gate nor trigger

} // namespace

void Reverb::duckKeyStage(ChunkFrame& f, const float* inL, const float* inR, const float* keyL,
                          const float* keyR)
{
    const int n = f.n;
    const bool keyed = keyL != nullptr && keyR != nullptr;
    f.tempoKeyed = keyed && current.duckTempo;
    // The filters run in every chunk, so they are settled when the ducking wakes.
    triggerLevels(keyed ? keyL : inL, keyed ? keyR : inR, f.keyPeak, f.keyMid, n);

    f.duckResting = false;
    f.onsetRunning = false;
    if (duckIdle)
    {
        if (!(f.duck.amount > 0.0f) && (currentDuckGain >= 1.0f || !f.tempoKeyed))
        {
            f.duckResting = true;
            onset.needsClear = true;
            return;
        }
        // Waking: fresh detectors, but the gain continues from where it stood.
        restartDucking();
        duckIdle = false;
    }

    f.onsetRunning = f.duck.fromNoteStart && !f.tempoKeyed;
    if (!f.onsetRunning)
    {
        // A detector that was not fed cannot judge the next block; it restarts from silence.
        onset.needsClear = true;
        return;
    }
    if (onset.needsClear)
        onset.clear();
    for (int i = 0; i < n; ++i)
        f.onsetFlags[i] = onset.push(f.keyMid[i]);
}

void Reverb::duckGainStage(ChunkFrame& f, float* duckGainOut)
{
    const int n = f.n;
    if (f.duckResting)
    {
        std::fill(f.duckGain, f.duckGain + n, currentDuckGain);
        if (duckGainOut != nullptr)
            std::copy(f.duckGain, f.duckGain + n, duckGainOut);
        return;
    }

    const DuckSettings& d = f.duck;
    const float a = d.amount;
    const bool tempo = f.tempoKeyed;
    const float k = duckSmoothCoef[tempo ? 1 : 0];
    const float rise = duckEnvCoef[0], fall = duckEnvCoef[1];

    float env = duckEnv, depth = duckDepth, startDepth = duckStartDepth, swell = duckSwellPos;
    float peak = duckPeak, average = duckAverage, reductionDb = duckReductionDb;
    int hold = duckHoldLeft, sinceTrigger = duckSinceTrigger;
    bool pulseHigh = duckPulseHigh, gateOpen = duckGateOpen, armed = duckArmed;

    float g = currentDuckGain;
    float gp = g;
    for (int i = 0; i < n; ++i)
    {
        gp = g;
        const float x = f.keyPeak[i];
        env += (x - env) * (env < x ? rise : fall);

        // The note gate runs in every mode, so a mode switch continues from live state.
        if (gateOpen)
        {
            peak = std::max(env, peak);
            gateOpen = env > std::max(0.25f * peak, noteFloor);
        }
        else
        {
            const float q = peak * duckPeakDecay;
            if (env > std::max(0.5f * q, noteFloor))
            {
                gateOpen = true;
                peak = env;
            }
            else
                peak = q;
        }

        bool trigger = false;
        if (tempo)
        {
            const bool high = x > 0.5f;
            trigger = high && !pulseHigh;
            pulseHigh = high;
        }
        else if (d.fromLevel)
        {
            const float db = env > 1e-6f ? 20.0f * std::log10(env) : -120.0f;
            const float over = (db - d.thresholdDb) * d.ratioSlope;
            const float wanted = over < 0.0f ? 0.0f : std::min(d.rangeDb, over);
            reductionDb += (wanted - reductionDb) * (reductionDb < wanted ? d.attackCoef : d.releaseCoef);
            // exp(-ln(10)/20 x dB) is 10^(-dB/20); the compressor's own ballistics smooth it.
            g = 1.0f - a * (1.0f - std::exp(-0.115129255f * reductionDb));
            f.duckGain[i] = g;
            continue;
        }
        else if (d.fromNoteStart)
        {
            average = std::min(average + (env - average) * duckAverageCoef, env);
            if (armed && env > noteFloor && env > 2.0f * average)
            {
                armed = false;
                sinceTrigger = 0;
                trigger = true;
            }
            else
            {
                if (1.5f * average > env || env < noteFloor)
                    armed = true;
                if (f.onsetRunning && f.onsetFlags[i] && env > noteFloor && sinceTrigger >= duckOnsetGap)
                {
                    sinceTrigger = 0;
                    trigger = true;
                }
                else
                    sinceTrigger = std::min(sinceTrigger + 1, duckOnsetGap);
            }
        }
        else
            trigger = gateOpen; // note end: the dip is renewed while the note sounds

        float t;
        if (trigger)
        {
            hold = d.holdSamples;
            swell = 0.0f;
            startDepth = depth = 1.0f;
            t = 1.0f - a;
        }
        else if (hold > 0)
        {
            --hold;
            t = 1.0f - a * depth;
        }
        else if (swell < 1.0f)
        {
            swell = std::min(swell + d.swellStep, 1.0f);
            if (a > 0.0f)
                depth = std::max((1.0f - duckSwellShape(swell, d.curve, d.curvePower)) * startDepth, 0.0f);
            t = 1.0f - a * depth;
            // The tempo grid's swell follows its shape exactly; only its dips are smoothed.
            if (tempo && t > gp)
            {
                g = t;
                f.duckGain[i] = g;
                continue;
            }
        }
        else
        {
            depth = 0.0f;
            t = 1.0f;
        }
        g = gp + (t - gp) * k;
        f.duckGain[i] = g;
    }

    currentDuckGain = g;
    duckEnv = env;
    duckDepth = depth;
    duckStartDepth = startDepth;
    duckSwellPos = swell;
    duckHoldLeft = hold;
    duckPulseHigh = pulseHigh;
    duckGateOpen = gateOpen;
    duckPeak = peak;
    duckAverage = average;
    duckArmed = armed;
    duckSinceTrigger = sinceTrigger;
    duckReductionDb = reductionDb;
    duckIdle = !(a > 0.0f) && g == gp && (g >= 1.0f || !tempo);
    if (duckGainOut != nullptr)
        std::copy(f.duckGain, f.duckGain + n, duckGainOut);
}
} // namespace sorvan
