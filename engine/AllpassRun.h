#pragma once

// A run of samples through an allpass on a ring at one steady, linearly interpolated delay:
// w = x + g r is written and out(r, w, g) returned, r read before the sample's write. The
// diffusers and the soft-start chain differ only in how they form the output.

#include "engine/EngineTables.h"
#include "engine/dsp/DelayLine.h"
#include "engine/simd/Lanes.h"

namespace sorvan::detail
{
/** The ring's signal `delay` samples behind its write position, linearly interpolated. */
static inline float readBeforeWrite(const engine::DelayLine& line, float delay)
{
    const float pos = float(line.writePos) - delay;
    const float fl = floorPosition(pos);
    const int i0 = int(fl);
    const float a = line.data[i0 & line.mask];
    return a + (pos - fl) * (line.data[(i0 + 1) & line.mask] - a);
}

/** One sample x through the allpass whose delayed signal is r: w = x + g r is written and
    out(r, w, g) returned. */
template <typename Out>
static inline float allpassStep(engine::DelayLine& line, float g, float r, float x, Out out)
{
    const float w = x + g * r;
    line.data[line.writePos] = w;
    line.writePos = (line.writePos + 1) & line.mask;
    return out(r, w, g);
}

/** A ring's data, mask and write position held in locals for a run of single steps: through
    the line, every step's store to the ring would make the compiler load them again, so each
    step would wait on the last one's stores. step() computes exactly what allpassStep of
    readBeforeWrite gives; store() hands the write position back to the line. Internal to
    each unit, as it is built into the 8-wide one with other instructions. */
namespace
{
struct RingCursor
{
    float* data = nullptr;
    int mask = 0;
    int writePos = 0;

    RingCursor() = default;
    explicit RingCursor(const engine::DelayLine& line)
        : data(line.data), mask(line.mask), writePos(line.writePos)
    {
    }
    void store(engine::DelayLine& line) const { line.writePos = writePos; }

    template <typename Out> [[gnu::always_inline]] float step(float g, float delay, float x, Out out)
    {
        const float pos = float(writePos) - delay;
        const float fl = floorPosition(pos);
        const int i0 = int(fl);
        const float a = data[i0 & mask];
        const float r = a + (pos - fl) * (data[(i0 + 1) & mask] - a);
        const float w = x + g * r;
        data[writePos] = w;
        writePos = (writePos + 1) & mask;
        return out(r, w, g);
    }
};
} // namespace

/** C allpasses, each on its own ring at its own steady delay with its own signal x[k] (n
    samples, in place), stepped side by side one sample at a time: for delays too short for
    allpassRun's groups each sample waits on the one before, and one chain alone idles on
    that latency. Each signal gets exactly what allpassRun gives it. */
template <int C, typename Out>
static inline void allpassStepsSideBySide(engine::DelayLine* const* lines, const float* delays,
                                          float* const* x, float g, int n, Out out)
{
    RingCursor ring[C];
    for (int k = 0; k < C; ++k)
        ring[k] = RingCursor(*lines[k]);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < C; ++k)
            x[k][i] = ring[k].step(g, delays[k], x[k][i], out);
    for (int k = 0; k < C; ++k)
        ring[k].store(*lines[k]);
}

/** A ring's values (data, mask) at L::width consecutive positions (lane k at pos[0] + k;
    ramp holds 0, 1, 2, ...), linearly interpolated: true with them in out, or false, having
    read nothing, where the group's floors are not consecutive or its reads would cross the
    ring's end. Each lane computes what the per-sample read gives. The ring comes as values
    the caller keeps in registers: read through the line, they would be loaded again after
    every store the caller makes. */
template <typename L>
[[gnu::always_inline]] inline bool readRingGroup(const float* data, int mask, L pos, L ramp, L& out)
{
    const L fl = floored(pos);
    const int i0 = int(first(fl)), j0 = i0 & mask;
    if (j0 + L::width > mask || !all(fl == L(float(i0)) + ramp))
        return false;
    const L a = L::load(data + j0), b = L::load(data + j0 + 1);
    out = a + (pos - fl) * (b - a);
    return true;
}

/** x (n samples, in place) through the allpass at `delay` samples, L::width samples at a
    time where neither the reads nor the writes of a group wrap: with a delay of at least
    width + 1 every read lies before the group's first write, and each lane computes what the
    sample-by-sample step gives. */
template <typename L, typename Out>
static inline void allpassRun(engine::DelayLine& line, float g, float delay, float* x, int n, Out out)
{
    constexpr int W = L::width;
    alignas(32) static constexpr float offsets[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    const L ramp = L::load(offsets), gain(g), len(delay);
    const int mask = line.mask;
    float* data = line.data;
    int i = 0;
    while (i < n)
    {
        const int wp = line.writePos;
        if (delay >= float(W + 1) && i + W <= n && wp + W - 1 <= mask)
        {
            L r;
            if (readRingGroup(data, mask, (L(float(wp)) + ramp) - len, ramp, r))
            {
                const L w = L::load(x + i) + gain * r;
                w.store(data + wp);
                out(r, w, gain).store(x + i);
                line.writePos = (wp + W) & mask;
                i += W;
                continue;
            }
        }
        x[i] = allpassStep(line, g, readBeforeWrite(line, delay), x[i], out);
        ++i;
    }
}

/** x (n samples, in place) through the allpass while its length glides from `old` to `now`
    samples: each sample reads d = (rOld + w (rNow - rOld)) + side (sNow - sOld), the r at the
    two lengths and the s `shift` samples further back, with w and side that sample's entries
    of weight and sideWeight. L::width samples at a time where no read or write of a group
    wraps and both lengths are at least width + 1 (shift is not negative, so every read lies
    before the group's first write); each lane computes what the sample-by-sample step gives. */
template <typename L, typename Out>
static inline void allpassCrossfadeRun(engine::DelayLine& line, float g, float now, float old, float shift,
                                       const float* weight, const float* sideWeight, float* x, int n, Out out)
{
    constexpr int W = L::width;
    alignas(32) static constexpr float offsets[8] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    const L ramp = L::load(offsets), gain(g), lenNow(now), lenOld(old), further(shift);
    const int mask = line.mask;
    float* data = line.data;
    const bool grouped = now >= float(W + 1) && old >= float(W + 1);
    int i = 0;
    while (i < n)
    {
        const int wp = line.writePos;
        if (grouped && i + W <= n && wp + W - 1 <= mask)
        {
            const L at = L(float(wp)) + ramp;
            L rNow, rOld, sNow, sOld;
            if (readRingGroup(data, mask, at - lenNow, ramp, rNow) &&
                readRingGroup(data, mask, at - lenOld, ramp, rOld) &&
                readRingGroup(data, mask, at - (lenNow + further), ramp, sNow) &&
                readRingGroup(data, mask, at - (lenOld + further), ramp, sOld))
            {
                const L d =
                    rOld + L::load(weight + i) * (rNow - rOld) + L::load(sideWeight + i) * (sNow - sOld);
                const L w = L::load(x + i) + gain * d;
                w.store(data + wp);
                out(d, w, gain).store(x + i);
                line.writePos = (wp + W) & mask;
                i += W;
                continue;
            }
        }
        const float rNow = readBeforeWrite(line, now), rOld = readBeforeWrite(line, old);
        const float sNow = readBeforeWrite(line, now + shift), sOld = readBeforeWrite(line, old + shift);
        const float d = rOld + weight[i] * (rNow - rOld) + sideWeight[i] * (sNow - sOld);
        x[i] = allpassStep(line, g, d, x[i], out);
        ++i;
    }
}
} // namespace sorvan::detail
