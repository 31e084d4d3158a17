// The input-side stages that act on the reverb's input and the duck gain: the de-esser
// pass, the ducking key with its onsets, and the per-sample duck gain.

#include "engine/ChunkFrame.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
constexpr int ringMask = 127;        // the de-esser's look-ahead rings hold 128 samples
constexpr float noteFloor = 0.0056f; // about -45 dB: quieter keys neither open the gate nor trigger

// One correction section (transposed direct form II) on one channel.
inline float correct(const Tame& t, int j, float* c1, float* c2, float in)
{
    const float o = t.corrB0[j] * in + *c1;
    *c1 = *c2 + t.corrB1[j] * in - t.corrA1[j] * o;
    *c2 = t.corrB2[j] * in - t.corrA2[j] * o;
    return o;
}

// The delayed sample u through the three corrections of channel c: two band cuts and a cut
// of everything above the low-pass corner, each by its gain.
inline float correctChannel(Tame& t, int c, float u)
{
    float* s = t.corrState;
    const float u1 = u + (t.gain[0] - 1.0f) * correct(t, 0, s + c, s + 6 + c, u);
    const float u2 = u1 + (t.gain[1] - 1.0f) * correct(t, 1, s + 2 + c, s + 8 + c, u1);
    return u2 + (t.gain[2] - 1.0f) * (u2 - correct(t, 2, s + 4 + c, s + 10 + c, u2));
}
} // namespace

void Reverb::deEssStage(ChunkFrame& f)
{
    if (!deEsser.awake && !(deEsser.amountTarget > 0.0f))
        return;
    // Work on a copy so the per-sample loop keeps the state clear of the frame's buffers.
    Tame t = deEsser;
    for (int i = 0; i < f.n; ++i)
    {
        const float x = f.reverbInL[i];
        const float y = f.reverbInR[i];
        if (!t.awake)
        {
            // A decision that put the de-esser to sleep earlier in this chunk leaves the rest
            // of the chunk untouched; only a positive amount starts it again.
            if (!(t.amountTarget > 0.0f))
                continue;
            t.wake(x, y);
        }
        t.detect(x, y);

        const int w = t.writeIndex;
        t.ringL[w] = x;
        t.ringR[w] = y;
        const int r = (w - t.lookahead) & ringMask;
        t.writeIndex = (w + 1) & ringMask;

        for (int j = 0; j < 3; ++j)
            t.gain[j] += t.gainStep[j];
        float outL = correctChannel(t, 0, t.ringL[r]);
        float outR = correctChannel(t, 1, t.ringR[r]);

        t.mix += t.mixStep;
        if (t.mix > 0.0f)
        {
            outL = t.mix * x + (1.0f - t.mix) * outL;
            outR = t.mix * y + (1.0f - t.mix) * outR;
        }
        f.reverbInL[i] = outL;
        f.reverbInR[i] = outR;
    }
    deEsser = t;
}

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
