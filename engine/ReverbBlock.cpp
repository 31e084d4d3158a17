/*
 * Renders the reverb in place, in chunks of at most 32 samples. Each chunk first moves current
 * toward target, or jumps there when snap is set, and refreshes the coefficients if something
 * moved or dirty is set. The input is then cleaned and the chunk takes one of three ways: clearing
 * while a wipe is pending, a cheap sleeping path, or the full renderer of the chosen lane width.
 * After a rendered chunk the tail level and input peak decide whether the reverb may fall asleep.
 * Waking snaps the parameters before rendering resumes.
 */
#include "engine/Reverb.h"
#include "engine/simd/DenormalGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvan
{
namespace
{
// Also sizes the stack buffers cleanKeys and gains, so no chunk may be longer.
constexpr int chunkLength = 32;
// Adding one chunk to the capped counter stays far below the int limit, however long the silence
// lasts.
constexpr int silentCountCap = 1 << 30;
constexpr float quietPeak = 1e-6f;
constexpr float quietTail = 3e-6f;

bool glideGeometric(float& c, float t, float a)
{
    if (t > 0.0f && c > 0.0f && std::fabs(t - c) > 0.0001f * t)
    {
        c *= std::pow(t / c, a);
        return true;
    }
    c = t;
    return false;
}

// For values that may be zero or negative. From 0 toward 1 with a = 0.25 the steps give 0.25, then
// 0.4375; within epsilon c lands exactly on t.
bool glideLinear(float& c, float t, float a, float epsilon)
{
    if (std::fabs(t - c) > epsilon)
    {
        c += a * (t - c);
        return true;
    }
    c = t;
    return false;
}

// Null has to stay null, or the later null tests would take an absent buffer for a real one.
const float* offsetOrNull(const float* p, int s)
{
    return p != nullptr ? p + s : nullptr;
}

float* offsetOrNull(float* p, int s)
{
    return p != nullptr ? p + s : nullptr;
}

bool isFinite(float x)
{
    // A NaN fails the comparison and an infinity exceeds the maximum, so both give false.
    return std::fabs(x) <= std::numeric_limits<float>::max();
}

bool allFinite(const float* x, int n)
{
    bool finite = true;
    for (int i = 0; i < n; ++i)
        finite &= isFinite(x[i]);
    return finite;
}

// A non-finite sample (another plug-in's glitch upstream) enters as silence, so it can
// neither reach the lines nor pass through the dry path. Returns the chunk's peak.
float silenceNonFinite(float* x, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (!isFinite(x[i]))
            x[i] = 0.0f;
        // Measured after the replacement, so the peak is finite as well.
        peak = std::max(peak, std::fabs(x[i]));
    }
    return peak;
}

// The key channels are read-only: a chunk with a non-finite key sample is read from a
// cleaned copy instead.
const float* finiteKey(const float* key, int n, float* copy)
{
    if (key == nullptr)
        return nullptr;
    // The usual case reads the caller's buffer directly. Otherwise the result points into copy,
    // which must outlive its use.
    if (allFinite(key, n))
        return key;
    for (int i = 0; i < n; ++i)
        copy[i] = isFinite(key[i]) ? key[i] : 0.0f;
    return copy;
}
} // namespace

// L and R are required and overwritten; the keys, the traces and duckGainOut may be null.
void Reverb::process(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                     const float* keyR, float* traceB, float* traceC)
{
    if (n < 1)
        return;
    if (!prepared)
    {
        // Unprepared (or refused rate): the input passes untouched, the traces are silent.
        for (float* trace : {traceA, traceB, traceC})
            if (trace != nullptr)
                std::fill(trace, trace + n, 0.0f);
        if (duckGainOut != nullptr)
            std::fill(duckGainOut, duckGainOut + n, 1.0f);
        return;
    }

    const engine::DenormalGuard noDenormals;
    for (int s = 0; s < n; s += chunkLength)
    {
        // A buffer of 70 samples runs as 32, 32 and 6.
        const int len = std::min(n - s, chunkLength);
        float* l = L + s;
        float* r = R + s;
        float* a = offsetOrNull(traceA, s);
        float* g = offsetOrNull(duckGainOut, s);
        float cleanKeys[2][chunkLength];
        const float* kl = finiteKey(offsetOrNull(keyL, s), len, cleanKeys[0]);
        const float* kr = finiteKey(offsetOrNull(keyR, s), len, cleanKeys[1]);
        float* b = offsetOrNull(traceB, s);
        float* c = offsetOrNull(traceC, s);

        // glideParams stands before dirty on purpose: the other way round, a set dirty flag would
        // skip that chunk's glide.
        if (snap)
            runSnapSequence();
        else if (glideParams(len) || dirty)
        {
            dirty = false;
            updateCoefficients();
        }

        const float peak = std::max(silenceNonFinite(l, len), silenceNonFinite(r, len));
        // A frozen tail rings on without input, so neither a requested freeze nor one still fading
        // out counts as quiet.
        const bool quiet = peak < quietPeak && !target.freeze && !(freezeAmount > 0.0f);

        // Tested after the parameter step, so settings keep gliding during a wipe, and before the
        // renderer, which must not run on half-cleared memory.
        if (wipe.pending())
        {
            clearChunk(l, r, len, a, g, b, c);
            continue;
        }

        if (asleep)
        {
            if (quiet)
            {
                sleepChunk(l, r, len, a, g, kl, kr, b, c);
                continue;
            }
            asleep = false;
            silentSamples = 0;
            // Must be set before the call: updateCoefficients jumps the smoothed state to its
            // targets only while snap is set.
            snap = true;
            runSnapSequence();
        }

        if (avxPath)
            AvxPath::chunk(*this, l, r, len, a, g, kl, kr, b, c);
        else
            SsePath::chunk(*this, l, r, len, a, g, kl, kr, b, c);
        memoryTouched = true;

        // Finite input keeps the state finite; should anything still go wrong (a setting
        // no clamp foresaw), the poisoned state is cleared here rather than kept for good,
        // and the chunk leaves silent.
        if (!(isFinite(tailLevel) && allFinite(l, len) && allFinite(r, len)))
        {
            std::fill(l, l + len, 0.0f);
            std::fill(r, r + len, 0.0f);
            for (float* trace : {a, b, c})
                if (trace != nullptr)
                    std::fill(trace, trace + len, 0.0f);
            reset();
            continue;
        }

        // Input and tail must both be quiet; a single louder chunk starts the count again.
        if (quiet && tailLevel < quietTail)
            silentSamples = std::min(silentSamples + len, silentCountCap);
        else
            silentSamples = 0;
        asleep = silentSamples >= sleepAfterSamples();
    }
}

void Reverb::startAtSettings()
{
    runSnapSequence();
}

// The order matters: current takes the targets first, updateCoefficients derives everything from
// it, and only then can the EQ ramps be ended. With snap set, updateCoefficients also calls
// snapToTargets, which clears the flag.
void Reverb::runSnapSequence()
{
    current = target;
    freezeAmount = target.freeze ? 1.0f : 0.0f;
    cutOnFade[0] = std::clamp(current.lowCutOn, 0.0f, 1.0f);
    cutOnFade[1] = std::clamp(current.highCutOn, 0.0f, 1.0f);
    updateCoefficients();
    // updateCoefficients has just restarted the band ramps; copying the targets and zeroing
    // rampLeft finishes them at once.
    for (auto& band : wetEq)
    {
        std::copy(std::begin(band.target), std::end(band.target), std::begin(band.current));
        band.rampLeft = 0;
    }
}

bool Reverb::glideParams(int n)
{
    // The exponential makes the glide independent of chunk length: two chunks of 16 move as far as
    // one of 32.
    const float a = 1.0f - std::exp(-float(n) / (float(sampleRate) * glideTau));
    Params& c = current;
    const Params& t = target;

    // These settings switch at once and do not count as movement, so a change in them alone
    // reaches updateCoefficients through dirty.
    c.type = t.type;
    c.predelayMs = t.predelayMs;
    c.attackSeconds = t.attackSeconds;
    c.duckHoldMs = t.duckHoldMs;
    c.duckSwellMs = t.duckSwellMs;
    c.duckCurve = t.duckCurve;
    c.duckTempo = t.duckTempo;
    c.duckFromNoteStart = t.duckFromNoteStart;
    c.duckFromLevel = t.duckFromLevel;
    c.duckThresholdDb = t.duckThresholdDb;
    c.duckRatio = t.duckRatio;
    c.duckAttackMs = t.duckAttackMs;
    c.duckReleaseMs = t.duckReleaseMs;
    c.duckRangeDb = t.duckRangeDb;
    c.duckLowCutHz = t.duckLowCutHz;
    c.duckHighCutHz = t.duckHighCutHz;
    c.freeze = t.freeze;

    // Collected with |= because a short-circuiting || would stop the remaining glides after the
    // first that moved.
    bool moved = false;
    moved |= glideGeometric(c.decay, t.decay, a);
    moved |= glideGeometric(c.highCrossoverHz, t.highCrossoverHz, a);
    moved |= glideGeometric(c.lowCrossoverHz, t.lowCrossoverHz, a);
    moved |= glideGeometric(c.lowCutHz, t.lowCutHz, a);
    moved |= glideGeometric(c.highCutHz, t.highCutHz, a);
    moved |= glideGeometric(c.eqLowHz, t.eqLowHz, a);
    moved |= glideGeometric(c.eqMidHz, t.eqMidHz, a);
    moved |= glideGeometric(c.eqHighHz, t.eqHighHz, a);
    moved |= glideGeometric(c.modRate, t.modRate, a);
    moved |= glideGeometric(c.chorusRate, t.chorusRate, a);
    moved |= glideLinear(c.size, t.size, a, 1e-5f);
    moved |= glideLinear(c.density, t.density, a, 1e-5f);
    moved |= glideGeometric(c.highs, t.highs, a);
    moved |= glideGeometric(c.lows, t.lows, a);
    moved |= glideLinear(c.eqLowDb, t.eqLowDb, a, 1e-3f);
    moved |= glideLinear(c.eqMidDb, t.eqMidDb, a, 1e-3f);
    moved |= glideLinear(c.lowCutOn, t.lowCutOn, a, 1e-4f);
    moved |= glideLinear(c.highCutOn, t.highCutOn, a, 1e-4f);
    moved |= glideLinear(c.lowCut24, t.lowCut24, a, 1e-4f);
    moved |= glideLinear(c.highCut24, t.highCut24, a, 1e-4f);
    moved |= glideGeometric(c.eqMidQ, t.eqMidQ, a);
    moved |= glideLinear(c.mod, t.mod, a, 1e-5f);
    moved |= glideLinear(c.width, t.width, a, 1e-5f);
    moved |= glideLinear(c.eqTiltDb, t.eqTiltDb, a, 1e-3f);
    moved |= glideLinear(c.eqHighDb, t.eqHighDb, a, 1e-3f);
    // Zero means off. The last frequency is then kept, so the filters hold a valid corner while
    // the effect fades out; coming from zero there is nothing to glide from.
    if (t.bassMonoHz > 0.0f)
    {
        if (c.bassMonoHz > 0.0f)
            moved |= glideGeometric(c.bassMonoHz, t.bassMonoHz, a);
        else
            c.bassMonoHz = t.bassMonoHz;
    }
    moved |= glideLinear(c.ducking, t.ducking, a, 1e-5f);
    moved |= glideLinear(c.tame, t.tame, a, 1e-5f);
    moved |= glideLinear(c.softStart, t.softStart, a, 1e-5f);
    moved |= glideLinear(c.mix, t.mix, a, 1e-5f);
    moved |= glideLinear(c.early, t.early, a, 1e-5f);
    moved |= glideLinear(c.chorus, t.chorus, a, 1e-5f);
    moved |= glideLinear(freezeAmount, t.freeze ? 1.0f : 0.0f, a, 1e-4f);
    return moved;
}

// Ends the running fades and smoothers by copying each target into its live value.
// updateCoefficients calls it once the targets are computed.
void Reverb::snapToTargets(float predelaySamples, float attack)
{
    // With old, built and target scale equal and the fade at its end, no geometry crossfade is
    // left to run.
    builtScale = oldScale = scaleTarget;
    scaleFade = 1.0f;

    std::array<float, 4> left{}, right{};
    diffuserLengthsFor(scaleTarget, left, right);
    for (int j = 0; j < 4; ++j)
    {
        diffuserLengths[0][j] = oldDiffuserLengths[0][j] = left[j];
        diffuserLengths[1][j] = oldDiffuserLengths[1][j] = right[j];
    }

    inputGain = inputGainTarget;
    dryGain = dryGainTarget;
    wetGain = wetGainTarget;
    sideWidth = sideWidthTarget;
    bassMonoFade = bassMonoOn;
    vintageFade = vintageOn;

    predelayNow = predelayOld = predelaySamples;
    predelayFade = 1.0f;

    setSwellTaps(swellTaps, attack);
    swellFade = 1.0f;

    mixAngle = mixAngleTarget;
    std::copy(std::begin(chorusDepthTarget), std::end(chorusDepthTarget), std::begin(chorusDepth));
    std::copy(std::begin(allpassDepthTarget), std::end(allpassDepthTarget), std::begin(allpassDepth));
    std::copy(std::begin(slowDepthTarget), std::end(slowDepthTarget), std::begin(slowDepth));
    std::copy(std::begin(fastDepthTarget), std::end(fastDepthTarget), std::begin(fastDepth));
    sharedDepth = sharedDepthTarget;
    rotationDepth = rotationDepthTarget;
    for (int k = 0; k < 16; ++k)
    {
        walks[0].step[k] = chorusWalkRate[k];
        walks[1].step[k] = slowWalkRate[k];
        walks[2].step[k] = fastWalkRate[k];
        walks[3].step[k] = rotationWalkRate[k];
    }

    earlyGain = earlyGainTarget;
    // Reads swellTaps, so it has to follow setSwellTaps above.
    directShare = rawShareFor(swellTaps.attackSamples);

    restartSoftStart();
    deEsser.restart();

    if (earlyDistance != target.distance)
    {
        setDistance(target.distance);
        glideDistance(1.0f);
        tapScaleKey[0] = tapScaleKey[1] = -1.0f;
    }
    // Previous and present values are made equal, leaving no difference to ramp across in the next
    // chunk.
    previousEarlyDistance = earlyDistance;
    previousEarlyShape = earlyShape;
    previousDistanceLevel = distanceLevel;

    snap = false;
}

// Half a second plus the longest attack and predelay in use, because sound still waiting there
// does not show in the tail yet. At 48 kHz with 100 ms predelay and 500 ms attack: 24000 + 4800 +
// 24000 = 52800 samples.
int Reverb::sleepAfterSamples() const
{
    const float attack = std::max(swellTaps.attackSamples, prevSwellTaps.attackSamples);
    const float predelay = std::max(predelayTarget, std::max(predelayOld, predelayNow));
    return int(0.5f * float(sampleRate) + (attack + predelay));
}

void Reverb::sleepChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                        const float* keyR, float* traceB, float* traceC)
{
    float gains[chunkLength];
    // Detection goes on during sleep so the ducking keeps following its keys. It must precede the
    // loop, which scales L and R by the dry gain.
    runDuckDetection(L, R, n, keyL, keyR, gains);
    for (int i = 0; i < n; ++i)
    {
        if (duckGainOut != nullptr)
            duckGainOut[i] = gains[i];
        if (traceA != nullptr)
            traceA[i] = 0.0f;
        if (traceB != nullptr)
            traceB[i] = 0.0f;
        if (traceC != nullptr)
            traceC[i] = 0.0f;
        L[i] *= dryGain;
        R[i] *= dryGain;
    }
}

void Reverb::clearChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, float* traceB,
                        float* traceC)
{
    // Each chunk clears only a budgeted part, so process comes back here until the wipe is no
    // longer pending.
    wipe.run(clearBudget(n));
    for (float* trace : {traceA, traceB, traceC})
        if (trace != nullptr)
            std::fill(trace, trace + n, 0.0f);
    // No detection runs during a wipe, so the last duck gain is held.
    if (duckGainOut != nullptr)
        std::fill(duckGainOut, duckGainOut + n, currentDuckGain);
    for (int i = 0; i < n; ++i)
    {
        L[i] *= dryGain;
        R[i] *= dryGain;
    }
}
} // namespace sorvan
