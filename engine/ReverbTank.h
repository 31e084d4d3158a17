#pragma once

// The tank: sixteen modulated delay lines with loop filters, loop allpasses, rotations and
// a density-controlled feedback matrix, plus the calm-highs copy. It works in sub-blocks
// shorter than its shortest line, so every line can be read for the whole sub-block before
// anything is written back; reads run on W samples of one line at a time (lane-major rows),
// the loops on W lines of one sample (sample-major frames).
//
// Everything here lives in an anonymous namespace: each of the two renderer units gets its
// own copy, built for its own instruction set.

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"
#include "engine/LineBankWrites.h"
#include "engine/SectionLanes.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvan
{
namespace
{
constexpr int tankRows = 32; // largest padded sub-block

constexpr float leftSigns[16] = {1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr float rightSigns[16] = {1, -1, -1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1};
constexpr float calmSlowShare = 0.6f;

// Lane sign patterns of the butterfly and rotation steps (8 entries serve both widths).
alignas(32) constexpr float alternatingLanes[8] = {1, -1, 1, -1, 1, -1, 1, -1};
alignas(32) constexpr float alternatingPairs[8] = {1, 1, -1, -1, 1, 1, -1, -1};
alignas(32) constexpr float alternatingHalves[8] = {1, 1, 1, 1, -1, -1, -1, -1};
// Lanes of the output split that take the low-pass tap (the main tank's sums).
alignas(16) constexpr float mainLanes[4] = {1.0f, 0.0f, 1.0f, 0.0f};

// The tank's scratch for one sub-block. Buffers whose lives do not overlap share memory, so
// the tank's working set stays near the size of the level-1 cache (it is rewritten every
// sub-block, and every line it does not need evicts a ring line it does):
//  - the walks' sample-major blocks live until they are turned into rows and the probe block
//    has read them; the line reads (rows) come after, the rotation walk after those;
//  - the walks' rows live until the last line's read; the frames of the loops come after.
struct TankScratch
{
    union
    {
        struct
        {
            alignas(32) float chorusWalk[tankRows][16];
            alignas(32) float slowWalk[tankRows][16];
            alignas(32) float fastWalk[tankRows][16];
            alignas(32) float chorusDepthBlock[tankRows][16];
            alignas(32) float loopSlowDepthBlock[tankRows][16];
        };
        struct
        {
            alignas(32) float mainReadRows[16][tankRows];
            alignas(32) float calmReadRows[16][tankRows];
            alignas(32) float apReadRows[16][tankRows];
            alignas(32) float calmApReadRows[16][tankRows];
            alignas(32) float twistWalk[tankRows][16];
        };
    };
    union
    {
        struct
        {
            alignas(32) float chorusWalkRows[16][tankRows];
            alignas(32) float slowWalkRows[16][tankRows];
            alignas(32) float fastWalkRows[16][tankRows];
            alignas(32) float fastLoopModRows[16][tankRows];
            alignas(32) float chorusDepthRows[16][tankRows];
            alignas(32) float loopSlowDepthRows[16][tankRows];
        };
        struct
        {
            alignas(32) float mainReadFrames[tankRows][16];
            alignas(32) float calmReadFrames[tankRows][16];
            alignas(32) float apReadFrames[tankRows][16];
            alignas(32) float calmApReadFrames[tankRows][16];
            alignas(32) float apWriteFrames[tankRows][16];
            alignas(32) float calmApWriteFrames[tankRows][16];
            alignas(32) float loopFrames[tankRows][16];
            alignas(32) float calmLoopFrames[tankRows][16];
        };
    };
    alignas(32) float fadeWeights[tankRows];
    alignas(32) float fadeCrossTerm[tankRows];
    bool lineSpill[16];

    alignas(32) float tankTaps[Reverb::ChunkFrame::capacity][4];
};

// Steps a walk count times for all sixteen lanes, one row of out per step: a Catmull-Rom
// segment per lane whose phase runs 0..1, drawing a new random point each time it wraps.
// Every lane computes exactly what the scalar rule gives, whatever the lane width. Phases
// and curves stay in registers between steps; the rare step where a lane wraps (or a
// refresh is due) goes through the walk's arrays.
//
// The registers hold the curves halved, so p1 + t (h1 + t (h2 + t h3)) is the value: halving
// is exact and commutes with each rounding, so this is p1 + (0.5 t) (c1 + t (c2 + t c3))
// bit for bit (short of the flushed denormal range) with one multiplication fewer.
template <typename F> void advanceWalk(Reverb::Walk& w, float (*out)[16], int count)
{
    constexpr int W = F::width, G = 16 / W;
    F phase[G], step[G], p1[G], c1[G], c2[G], c3[G];
    auto loadCurves = [&] {
        const F half(0.5f);
        for (int g = 0; g < G; ++g)
        {
            p1[g] = F::load(w.point[1] + g * W);
            c1[g] = half * F::load(w.curve[0] + g * W);
            c2[g] = half * F::load(w.curve[1] + g * W);
            c3[g] = half * F::load(w.curve[2] + g * W);
        }
    };
    for (int g = 0; g < G; ++g)
    {
        phase[g] = F::load(w.phase + g * W);
        step[g] = F::load(w.step + g * W);
    }
    loadCurves();
    // When no lane can reach the end of its segment within count steps (every phase stays
    // below 1 with room to spare for the rounding of count additions), the steps need no
    // check: the values are those of the checked loop.
    bool clear = w.refresh == 0;
    for (int g = 0; g < G; ++g)
        clear = clear && all(phase[g] + F(float(count + 1)) * step[g] < F(0.9999f));
    auto emit = [&](int s) {
        for (int g = 0; g < G; ++g)
        {
            const F t = phase[g];
            (p1[g] + t * (c1[g] + t * (c2[g] + t * c3[g]))).store(out[s] + g * W);
        }
    };
    if (clear)
    {
        for (int s = 0; s < count; ++s)
        {
            for (int g = 0; g < G; ++g)
                phase[g] = phase[g] + step[g];
            emit(s);
        }
        for (int g = 0; g < G; ++g)
            phase[g].store(w.phase + g * W);
        return;
    }
    for (int s = 0; s < count; ++s)
    {
        int wrapped = 0;
        for (int g = 0; g < G; ++g)
        {
            phase[g] = phase[g] + step[g];
            wrapped |= bits(F(1.0f) <= phase[g]) << (g * W);
        }
        const int work = w.refresh | wrapped;
        if (work != 0)
        {
            for (int g = 0; g < G; ++g)
                phase[g].store(w.phase + g * W);
            w.refresh = 0;
            for (int k = 0; k < 16; ++k)
            {
                if ((wrapped >> k & 1) != 0)
                {
                    w.phase[k] -= 1.0f;
                    w.point[0][k] = w.point[1][k];
                    w.point[1][k] = w.point[2][k];
                    w.point[2][k] = w.point[3][k];
                    w.seed[k] = detail::lcgNext(w.seed[k]);
                    w.point[3][k] = float(w.seed[k] >> 8) * 1.1920929e-7f - 1.0f;
                }
                if ((work >> k & 1) != 0)
                {
                    const float q0 = w.point[0][k], q1 = w.point[1][k], q2 = w.point[2][k],
                                q3 = w.point[3][k];
                    w.curve[0][k] = q2 - q0;
                    w.curve[1][k] = 2.0f * q0 - 5.0f * q1 + 4.0f * q2 - q3;
                    w.curve[2][k] = 3.0f * (q1 - q2) + q3 - q0;
                }
            }
            for (int g = 0; g < G; ++g)
                phase[g] = F::load(w.phase + g * W);
            loadCurves();
        }
        emit(s);
    }
    for (int g = 0; g < G; ++g)
        phase[g].store(w.phase + g * W);
}

float slew(float now, float target, float step)
{
    return now + std::clamp(target - now, -step, step);
}

// Walk rates scaled down while a depth is above its target, so depth x rate (the largest
// pitch deviation of the read) never exceeds its value at the target depth; lane by lane.
template <typename F> F slowedRates(F rate, F target, F now)
{
    return select(now > target, rate * (target / now), rate);
}

// Sample-major blocks [sample][line] to line-major rows [line][sample] and back, W x W at a
// time; count is a multiple of W.
template <typename F> void toRows(const float (&block)[tankRows][16], float (&rows)[16][tankRows], int count)
{
    constexpr int W = F::width;
    for (int s = 0; s < count; s += W)
        for (int l = 0; l < 16; l += W)
        {
            F r[W];
            for (int k = 0; k < W; ++k)
                r[k] = F::load(block[s + k] + l);
            transpose(r);
            for (int k = 0; k < W; ++k)
                r[k].store(rows[l + k] + s);
        }
}

template <typename F>
void toFrames(const float (&rows)[16][tankRows], float (&frames)[tankRows][16], int count)
{
    constexpr int W = F::width;
    for (int s = 0; s < count; s += W)
        for (int l = 0; l < 16; l += W)
        {
            F r[W];
            for (int k = 0; k < W; ++k)
                r[k] = F::load(rows[l + k] + s);
            transpose(r);
            for (int k = 0; k < W; ++k)
                r[k].store(frames[s + k] + l);
        }
}

// The six-point Lagrange weights at fraction f between t2 and t3 (t0 the newest sample):
// the basis over the nodes +2 .. -3 at -f, from shared partial products.
template <typename F> struct LagrangeWeights
{
    F w0, w1, w2, w3, w4, w5;

    [[gnu::always_inline]] explicit LagrangeWeights(F f)
    {
        const F fp2 = f + F(2.0f), fp1 = f + F(1.0f), fm1 = f - F(1.0f), fm2 = f - F(2.0f), fm3 = f - F(3.0f);
        const F fm23 = fm2 * fm3, fm123 = fm1 * fm23, ffp1 = f * fp1, ffp2 = f * fp2, ffp12 = ffp2 * fp1;
        // The three negative weights take the sign in their constant: rounding is symmetric,
        // so p * -c is exactly -(p * c), one instruction fewer each.
        w0 = ffp1 * fm123 * F(-0.008333334f);
        w1 = ffp2 * fm123 * F(0.041666668f);
        w2 = fp2 * fp1 * fm123 * F(-0.083333336f);
        w3 = ffp12 * fm23 * F(0.083333336f);
        w4 = ffp12 * (fm1 * fm3) * F(-0.041666668f);
        w5 = ffp12 * (fm1 * fm2) * F(0.008333334f);
    }
    [[gnu::always_inline]] F operator()(F t0, F t1, F t2, F t3, F t4, F t5) const
    {
        return w0 * t0 + w1 * t1 + w2 * t2 + w3 * t3 + w4 * t4 + w5 * t5;
    }
    // The stencil of W consecutive samples whose newest points sit at at[0 .. W - 1].
    [[gnu::always_inline]] F at(const float* at) const
    {
        return (*this)(F::load(at), F::load(at - 1), F::load(at - 2), F::load(at - 3), F::load(at - 4),
                       F::load(at - 5));
    }
};

// Six-point Lagrange read of W consecutive samples (from sub-block sample j) of one line,
// each at its own delay D in samples (D >= 1).
template <typename F>
[[gnu::always_inline]] inline F readInterpolated(const engine::LineBank& bank, int line, int j, F delay)
{
    constexpr int W = F::width;
    const F whole = truncated(delay);
    const F f = delay - whole;

    // One integer delay for the whole group and no wrap: six direct loads.
    const bool same = all(whole == firstEverywhere(whole));
    const int p = (bank.writePos - int(first(whole)) + j + 2) & bank.mask;
    const float* x = same && p >= 5 && p + W - 1 <= bank.mask ? bank.rowFor(line, p - 5, p + W - 1) : nullptr;
    const LagrangeWeights<F> weights(f);
    if (x != nullptr)
        return weights.at(x + p);

    alignas(32) float planes[6 * W];
    alignas(32) int delays[W];
    truncate(delay, delays);
    bank.runEach(line, j, delays, W, planes);
    return weights(F::load(planes), F::load(planes + W), F::load(planes + 2 * W), F::load(planes + 3 * W),
                   F::load(planes + 4 * W), F::load(planes + 5 * W));
}

// The larger of a delay and its floor; a delay that is not a number reads at the floor (the
// hardware maximum returns its second operand when the comparison is unordered).
template <typename F> F atLeast(F delay, F floor)
{
    return max(delay, floor);
}

// The next sub-block reads on from where this one stops, at nearly the same delay: ask for
// the 64 floats of the row that hold its stencils now, so they arrive while the rest of the
// chunk renders (a hint only).
inline void prefetchNextRun(const engine::LineBank& bank, int line, int padded, float now, const float* mod)
{
    const int start = (bank.writePos + padded - int(now + mod[padded - 1]) - 12) & bank.mask;
    const float* x = bank.line[line] + start;
    for (int k = 0; k < 64; k += 16)
        __builtin_prefetch(x + k, 0, 2);
}

// The newest stencil point of the first sample of a run of `padded` samples whose delays all
// have the whole part in base, in one of the bank's rows; null when the stencils wrap the
// ring or straddle a seed's boundary.
[[gnu::always_inline]] inline const float* runStart(const engine::LineBank& bank, int line, int padded,
                                                    int whole)
{
    const int p = (bank.writePos - whole + 2) & bank.mask;
    const float* x =
        p >= 5 && p + padded - 1 <= bank.mask ? bank.rowFor(line, p - 5, p + padded - 1) : nullptr;
    return x != nullptr ? x + p : nullptr;
}

// The common case of a plain read: the modulation moves the delay by a small fraction of a
// sample per sample, so over a whole sub-block the delays usually share one whole part and
// their stencils one unbroken stretch of one row. Then every group reads from one base with
// no further checks, and each lane computes what readInterpolated gives.
template <typename F> struct SteadyRun
{
    static constexpr int G = tankRows / F::width;
    F delay[G];
    F base;
    int whole; // the first delay's whole part, which every read of the run starts from
    bool same = true;

    // The sub-block's delays and whether they share their whole part. The first one is also
    // formed alone, as the vector's first lane forms it, so the run's start is known early.
    [[gnu::always_inline]] SteadyRun(int padded, float now, float floor, const float* mod)
    {
        constexpr int W = F::width;
        const float first = now + mod[0];
        whole = int(first > floor ? first : floor);
        base = F(float(whole));
        const F length(now), lowest(floor);
        for (int g = 0; g * W < padded; ++g)
        {
            delay[g] = atLeast(length + F::load(mod + g * W), lowest);
            same = same && all(truncated(delay[g]) == base);
        }
    }
    [[gnu::always_inline]] const float* start(const engine::LineBank& bank, int line, int padded) const
    {
        return runStart(bank, line, padded, whole);
    }
};

// One bank's steady run; returns false, having written nothing, when the run does not
// qualify.
template <typename F>
[[gnu::always_inline]] inline bool readSteadyRun(const engine::LineBank& bank, int line, int padded,
                                                 float now, float floor, const float* mod, float* out)
{
    constexpr int W = F::width;
    const SteadyRun<F> run(padded, now, floor, mod);
    const float* x = run.same ? run.start(bank, line, padded) : nullptr;
    if (x == nullptr)
        return false;
    for (int g = 0; g * W < padded; ++g)
        LagrangeWeights<F>(run.delay[g] - run.base).at(x + g * W).store(out + g * W);
    prefetchNextRun(bank, line, padded, now, mod);
    return true;
}

// Two banks read at the same delays (a tank line and its calm copy while the line carries no
// slow or fast modulation): one set of weights serves both. Returns false, having written
// nothing, when either run does not qualify.
template <typename F>
[[gnu::always_inline]] inline bool readSteadyRunPair(const engine::LineBank& a, const engine::LineBank& b,
                                                     int line, int padded, float now, float floor,
                                                     const float* mod, float* outA, float* outB)
{
    constexpr int W = F::width;
    const SteadyRun<F> run(padded, now, floor, mod);
    const float* xa = run.same ? run.start(a, line, padded) : nullptr;
    const float* xb = xa != nullptr ? run.start(b, line, padded) : nullptr;
    if (xb == nullptr)
        return false;
    for (int g = 0; g * W < padded; ++g)
    {
        const LagrangeWeights<F> weights(run.delay[g] - run.base);
        weights.at(xa + g * W).store(outA + g * W);
        weights.at(xb + g * W).store(outB + g * W);
    }
    prefetchNextRun(a, line, padded, now, mod);
    prefetchNextRun(b, line, padded, now, mod);
    return true;
}

// One bank's plain reads for a whole sub-block, group by group.
template <typename F>
[[gnu::noinline]] void readGroups(const engine::LineBank& bank, int line, int padded, float now, float floor,
                                  const float* mod, float* out)
{
    constexpr int W = F::width;
    const F lengthNow(now), lowest(floor);
    for (int j = 0; j < padded; j += W)
        readInterpolated(bank, line, j, atLeast(lengthNow + F::load(mod + j), lowest)).store(out + j);
    prefetchNextRun(bank, line, padded, now, mod);
}

// The four crossfaded reads of a geometry change for a whole sub-block (the new and the old
// length, and each `shift` samples further back): each delay set is read in one
// steady run where it qualifies as a plain read's run does, group by group otherwise. A
// second bank b read at the same delays (Pair: a tank line's calm copy while the line carries
// no slow or fast modulation) shares the weights.
template <typename F, bool Pair>
[[gnu::noinline]] void readCrossfade(const engine::LineBank& a, const engine::LineBank* b, int line,
                                     int padded, float now, float prev, float floor, float shift,
                                     const float* mod, const TankScratch& t, float* outA, float* outB)
{
    constexpr int W = F::width, G = tankRows / W;
    const F lengthNow(now), lengthPrev(prev), lowest(floor), further(shift);
    const int groups = padded / W;
    F delay[4][G];
    for (int g = 0; g < groups; ++g)
    {
        const F m = F::load(mod + g * W);
        delay[0][g] = atLeast(lengthNow + m, lowest);
        delay[1][g] = atLeast(lengthPrev + m, lowest);
        delay[2][g] = delay[0][g] + further;
        delay[3][g] = delay[1][g] + further;
    }
    F base[4];
    const float* xa[4];
    const float* xb[4];
    for (int r = 0; r < 4; ++r)
    {
        base[r] = firstEverywhere(truncated(delay[r][0]));
        bool same = true;
        for (int g = 0; g < groups; ++g)
            same = same && all(truncated(delay[r][g]) == base[r]);
        xa[r] = same ? runStart(a, line, padded, int(first(base[r]))) : nullptr;
        xb[r] = same && Pair ? runStart(*b, line, padded, int(first(base[r]))) : nullptr;
    }
    // Set by set, each blended in as soon as it is read: old + w (new - old), then
    // + c (new further back - old further back).
    bool runs = Pair;
    for (int r = 0; r < 4; ++r)
        runs = runs && xa[r] != nullptr && xb[r] != nullptr;
    if (runs)
    {
        // Every set in one run in both banks: one set of weights serves the two.
        for (int g = 0; g < groups; ++g)
        {
            const int j = g * W;
            F oldA, oldB, sumA, sumB;
            {
                const LagrangeWeights<F> weights(delay[1][g] - base[1]);
                oldA = weights.at(xa[1] + j);
                oldB = weights.at(xb[1] + j);
            }
            {
                const LagrangeWeights<F> weights(delay[0][g] - base[0]);
                const F w = F::load(t.fadeWeights + j);
                sumA = oldA + w * (weights.at(xa[0] + j) - oldA);
                sumB = oldB + w * (weights.at(xb[0] + j) - oldB);
            }
            {
                const LagrangeWeights<F> weights(delay[3][g] - base[3]);
                oldA = weights.at(xa[3] + j);
                oldB = weights.at(xb[3] + j);
            }
            const LagrangeWeights<F> weights(delay[2][g] - base[2]);
            const F c = F::load(t.fadeCrossTerm + j);
            (sumA + c * (weights.at(xa[2] + j) - oldA)).store(outA + j);
            (sumB + c * (weights.at(xb[2] + j) - oldB)).store(outB + j);
        }
    }
    else
    {
        auto read = [&](const engine::LineBank& bank, const float* const* x, int r, int g) {
            return x[r] != nullptr ? LagrangeWeights<F>(delay[r][g] - base[r]).at(x[r] + g * W)
                                   : readInterpolated(bank, line, g * W, delay[r][g]);
        };
        for (int k = 0; k < (Pair ? 2 : 1); ++k)
        {
            const engine::LineBank& bank = k == 0 ? a : *b;
            const float* const* x = k == 0 ? xa : xb;
            float* out = k == 0 ? outA : outB;
            for (int g = 0; g < groups; ++g)
            {
                const int j = g * W;
                const F old = read(bank, x, 1, g);
                const F sum = old + F::load(t.fadeWeights + j) * (read(bank, x, 0, g) - old);
                const F furtherOld = read(bank, x, 3, g);
                (sum + F::load(t.fadeCrossTerm + j) * (read(bank, x, 2, g) - furtherOld)).store(out + j);
            }
        }
    }
    prefetchNextRun(a, line, padded, now, mod);
    if constexpr (Pair)
        prefetchNextRun(*b, line, padded, now, mod);
}

// Every read of one line in a sub-block while the geometry holds (the line, its loop allpass
// and, while it runs, the calm copy's two), in one call: each bank's reads in one steady run
// where it qualifies, group by group otherwise. Without slow or fast modulation the copy's
// line is read at the main line's delays and shares their weights.
template <typename F>
[[gnu::noinline]] void readLineSteady(Reverb& r, const Reverb::ChunkFrame& f, TankScratch& t, int l,
                                      int padded, bool calm, bool spill, float lineFloor, float apFloor,
                                      const float* lineMod, const float* calmLineMod, const float* apMod,
                                      const float* calmApMod)
{
    auto read = [&](const engine::LineBank& bank, float now, float floor, const float* mod, float* out) {
        if (!readSteadyRun<F>(bank, l, padded, now, floor, mod, out))
            readGroups<F>(bank, l, padded, now, floor, mod, out);
    };
    if (!(calm && !spill &&
          readSteadyRunPair<F>(r.tankLines, r.calmTankLines, l, padded, f.tankLenNow[l], lineFloor, lineMod,
                               t.mainReadRows[l], t.calmReadRows[l])))
    {
        read(r.tankLines, f.tankLenNow[l], lineFloor, lineMod, t.mainReadRows[l]);
        if (calm)
            read(r.calmTankLines, f.tankLenNow[l], lineFloor, calmLineMod, t.calmReadRows[l]);
    }
    read(r.loopAllpassLines, f.loopApLenNow[l], apFloor, apMod, t.apReadRows[l]);
    if (calm)
        read(r.calmAllpassLines, f.loopApLenNow[l], apFloor, calmApMod, t.calmApReadRows[l]);
}

// Every read of one line in a sub-block while the geometry crossfades (the line, its loop
// allpass and, while it runs, the calm copy's two): apart from the steady reads, whose
// code stays compact. Without slow or fast modulation the copy's line is read at the main
// line's delays and shares their weights.
template <typename F>
[[gnu::noinline]] void readLineCrossfade(Reverb& r, const Reverb::ChunkFrame& f, TankScratch& t, int l,
                                         int padded, bool calm, bool spill, float lineFloor, float apFloor,
                                         float lineShift, float apShift, const float* lineMod,
                                         const float* calmLineMod, const float* apMod, const float* calmApMod)
{
    if (calm && !spill)
        readCrossfade<F, true>(r.tankLines, &r.calmTankLines, l, padded, f.tankLenNow[l], f.tankLenPrev[l],
                               lineFloor, lineShift, lineMod, t, t.mainReadRows[l], t.calmReadRows[l]);
    else
    {
        readCrossfade<F, false>(r.tankLines, nullptr, l, padded, f.tankLenNow[l], f.tankLenPrev[l], lineFloor,
                                lineShift, lineMod, t, t.mainReadRows[l], nullptr);
        if (calm)
            readCrossfade<F, false>(r.calmTankLines, nullptr, l, padded, f.tankLenNow[l], f.tankLenPrev[l],
                                    lineFloor, lineShift, calmLineMod, t, t.calmReadRows[l], nullptr);
    }
    readCrossfade<F, false>(r.loopAllpassLines, nullptr, l, padded, f.loopApLenNow[l], f.loopApLenPrev[l],
                            apFloor, apShift, apMod, t, t.apReadRows[l], nullptr);
    if (calm)
        readCrossfade<F, false>(r.calmAllpassLines, nullptr, l, padded, f.loopApLenNow[l], f.loopApLenPrev[l],
                                apFloor, apShift, calmApMod, t, t.calmApReadRows[l], nullptr);
}

// Low shelf, high band, loop allpass and loop gain of every line for one sub-block. Both
// loop filters are state-variable sections mixed into a shelf or bell, so their gains at
// the low and high ends are exact at any corner and rate and the loop gain stays below 1.
//
// The lanes hold the coefficients of the state updates doubled and the band and low mixes
// halved, so each step forms twice the band and low taps directly: scaling by two is exact,
// so the values are those of the plain step (short of the denormal range, which the engine
// flushes), and each state's chain is one operation shorter.
template <typename F> struct SvfLanes
{
    F a1, a2, a3, m0, m1, m2, s1, s2;

    SvfLanes(const float (&bank)[8][16], int lane)
        : a1(F(2.0f) * F::load(bank[0] + lane)), a2(F(2.0f) * F::load(bank[1] + lane)),
          a3(F(2.0f) * F::load(bank[2] + lane)), m0(F::load(bank[3] + lane)),
          m1(F(0.5f) * F::load(bank[4] + lane)), m2(F(0.5f) * F::load(bank[5] + lane)),
          s1(F::load(bank[6] + lane)), s2(F::load(bank[7] + lane))
    {
    }
    // UnitDirect: every lane's m0 is exactly 1 (as a low shelf's always is), so m0 x is x.
    template <bool UnitDirect = false> [[gnu::always_inline]] F step(F x)
    {
        const F d = x - s2;
        const F band2 = a1 * s1 + a2 * d;
        const F low2 = F(2.0f) * s2 + a2 * s1 + a3 * d;
        s1 = band2 - s1;
        s2 = low2 - s2;
        return (UnitDirect ? x : m0 * x) + m1 * band2 + m2 * low2;
    }
    void storeStates(float (&bank)[8][16], int lane) const
    {
        s1.store(bank[6] + lane);
        s2.store(bank[7] + lane);
    }
};

template <typename F, bool UnitLow>
void runLoops(float (&lowBank)[8][16], float (&highBank)[8][16], const float* loopGain, float g,
              const float (*reads)[16], const float (*apReads)[16], float (*apWrites)[16], float (*out)[16],
              int count)
{
    constexpr int W = F::width;
    const F gain(g);
    if constexpr (W == 8)
    {
        // Both lane groups side by side: each sample's chain of sections waits on the one
        // before, so two independent chains fill the gaps.
        SvfLanes<F> low0(lowBank, 0), high0(highBank, 0), low1(lowBank, 8), high1(highBank, 8);
        const F loop0 = F::load(loopGain), loop1 = F::load(loopGain + 8);
        for (int s = 0; s < count; ++s)
        {
            const F y0 = high0.step(low0.template step<UnitLow>(F::load(reads[s])));
            const F y1 = high1.step(low1.template step<UnitLow>(F::load(reads[s] + 8)));
            const F d0 = F::load(apReads[s]), d1 = F::load(apReads[s] + 8);
            const F u0 = y0 + gain * d0, u1 = y1 + gain * d1;
            u0.store(apWrites[s]);
            u1.store(apWrites[s] + 8);
            (loop0 * (d0 - gain * u0)).store(out[s]);
            (loop1 * (d1 - gain * u1)).store(out[s] + 8);
        }
        low0.storeStates(lowBank, 0);
        high0.storeStates(highBank, 0);
        low1.storeStates(lowBank, 8);
        high1.storeStates(highBank, 8);
        return;
    }
    for (int lane = 0; lane < 16; lane += W)
    {
        SvfLanes<F> low(lowBank, lane), high(highBank, lane);
        const F loop = F::load(loopGain + lane);
        for (int s = 0; s < count; ++s)
        {
            const F y = high.step(low.template step<UnitLow>(F::load(reads[s] + lane)));
            const F d = F::load(apReads[s] + lane);
            const F u = y + gain * d;
            u.store(apWrites[s] + lane);
            (loop * (d - gain * u)).store(out[s] + lane);
        }
        low.storeStates(lowBank, lane);
        high.storeStates(highBank, lane);
    }
}

// sin and cos of the small rotation angles, by their short series.
template <typename F> void rotationSinCos(F x, F& s, F& c)
{
    const F x2 = x * x;
    s = x * (F(1.0f) - x2 * (F(0.166666672f) - x2 * (F(0.00833333377f) - x2 * F(0.000198412701f))));
    c = F(1.0f) -
        x2 * (F(0.5f) - x2 * (F(0.0416666679f) - x2 * (F(0.00138888892f) - x2 * F(2.48015876e-05f))));
}

// (a, b) turned by the angle whose sine and cosine are given, lane by lane.
template <typename F> void rotatePairs(F& a, F& b, F s, F c)
{
    const F x = a, y = b;
    a = x * c - y * s;
    b = y * c + x * s;
}

// The two layers of rotations on one frame: lanes l and l + 8 by angle l (l = 0..7), then
// lanes j and j + 4 by angle 8 + j, and j + 8 and j + 12 by angle 12 + j (j = 0..3). A
// sample's angles are put in the lanes that use them once, for the main tank and the copy.
template <typename F> struct Turn
{
    static constexpr int G = 16 / F::width;
    F sn[G], cs[G];
    F sHi, cHi; // 8-wide: the second layer's angles for lanes 8..15

    Turn(float depth, const float* walk)
    {
        for (int g = 0; g < G; ++g)
            rotationSinCos(F(depth) * F::load(walk + g * F::width), sn[g], cs[g]);
        if constexpr (F::width == 8)
        {
            // Within each half: the low four lanes against the high four, the angle of lane
            // 8 + j (or 12 + j) for both members of the pair; the lower member turns by -s.
            const F flip = -F::load(alternatingHalves);
            const F s1 = sn[1], c1 = cs[1];
            sn[1] = lowTwice(s1) * flip;
            cs[1] = lowTwice(c1);
            sHi = highTwice(s1) * flip;
            cHi = highTwice(c1);
        }
    }

    void apply(float* y) const
    {
        if constexpr (F::width == 8)
        {
            F lo = F::load(y), hi = F::load(y + 8);
            rotatePairs(lo, hi, sn[0], cs[0]);
            lo = lo * cs[1] + swapHalves(lo) * sn[1];
            hi = hi * cHi + swapHalves(hi) * sHi;
            lo.store(y);
            hi.store(y + 8);
        }
        else
        {
            F v0 = F::load(y), v1 = F::load(y + 4), v2 = F::load(y + 8), v3 = F::load(y + 12);
            rotatePairs(v0, v2, sn[0], cs[0]);
            rotatePairs(v1, v3, sn[1], cs[1]);
            rotatePairs(v0, v1, sn[2], cs[2]);
            rotatePairs(v2, v3, sn[3], cs[3]);
            v0.store(y);
            v1.store(y + 4);
            v2.store(y + 8);
            v3.store(y + 12);
        }
    }
};

// The lattice's allpass states are kept in registers by the caller across its sample loop:
// through memory, each sample's state would wait on the previous sample's store.
template <typename F> struct LatticeState
{
    static constexpr int groups = 8 / F::width;
    F s0[groups], s1[groups];

    explicit LatticeState(const float (&state)[2][8])
    {
        for (int g = 0; g < groups; ++g)
        {
            s0[g] = F::load(state[0] + g * F::width);
            s1[g] = F::load(state[1] + g * F::width);
        }
    }
    void store(float (&state)[2][8]) const
    {
        for (int g = 0; g < groups; ++g)
        {
            s0[g].store(state[0] + g * F::width);
            s1[g].store(state[1] + g * F::width);
        }
    }
};

// The feedback matrix's coefficients in lanes (see mixFrame), put there once while the angle
// holds: c times each reflection stage's lane sign pattern, and -q, so the lattice's
// -(q u + p w) becomes -q u - p w, the same value.
template <typename F> struct MixLanes
{
    F c, s, cLanes, cPairs, cHalves, p, q, negQ, k;

    MixLanes(float cosA, float sinA, float lowCos, float lowSin, float allpass)
        : c(cosA), s(sinA), cLanes(c * F::load(alternatingLanes)), cPairs(c * F::load(alternatingPairs)),
          cHalves(c * F::load(alternatingHalves)), p(lowCos), q(lowSin), negQ(-q), k(allpass)
    {
    }
};

// The feedback matrix on one frame, the tank's input added after it: three butterfly stages
// of reflections, then a lattice with two first-order allpasses between the halves, so low
// frequencies mix at 45 degrees.
// A reflection maps (a, b) to (c a + s b, s a - c b); in lanes that is c' x + s x~ with x~
// the partner lane and c' = +c on the lower member, -c on the upper.
template <typename F>
[[gnu::always_inline]] inline void mixFrame(float* y, const MixLanes<F>& m, LatticeState<F>& state,
                                            const float* input)
{
    constexpr int W = F::width;
    F v[16 / W];
    for (int g = 0; g < 16 / W; ++g)
        v[g] = F::load(y + g * W);
    for (int g = 0; g < 16 / W; ++g)
    {
        v[g] = m.cLanes * v[g] + m.s * swapAdjacent(v[g]);
        v[g] = m.cPairs * v[g] + m.s * swapPairs(v[g]);
    }
    if constexpr (W == 8)
    {
        for (int g = 0; g < 2; ++g)
            v[g] = m.cHalves * v[g] + m.s * swapHalves(v[g]);
    }
    else
    {
        for (int g = 0; g < 4; g += 2)
        {
            const F a = v[g], b = v[g + 1];
            v[g] = m.c * a + m.s * b;
            v[g + 1] = m.s * a - m.c * b;
        }
    }
    constexpr int half = 8 / W;
    for (int g = 0; g < half; ++g)
    {
        const F u = v[g], x = v[g + half];
        F& s0 = state.s0[g];
        F& s1 = state.s1[g];
        const F w = s0 + m.k * x;
        s0 = x - m.k * w;
        const F e0 = m.p * u - m.q * w;
        const F e1 = m.negQ * u - m.p * w;
        const F z = s1 + m.k * e1;
        s1 = e1 - m.k * z;
        const F f0 = m.p * e0 + m.q * z;
        const F f1 = m.q * e0 - m.p * z;
        (m.c * f0 + m.s * f1 + F::load(input + g * W)).store(y + g * W);
        (m.s * f0 - m.c * f1 + F::load(input + 8 + g * W)).store(y + 8 + g * W);
    }
}

template <typename F> void runTank(Reverb& r, Reverb::ChunkFrame& f)
{
    constexpr int W = F::width;
    const int n = f.n;
    if (n < 1)
        return;
    TankScratch t;
    const bool crossfade = f.chunkStartFade < 1.0f;
    const bool calm = !f.skipCalmCopy;
    const float slewStep = r.depthSlew;

    // Read floors: min(prev, min(now, 40)), which min(min(40, now), prev) in lanes gives
    // exactly (each lane keeps its second operand unless the first is smaller).
    alignas(32) float lineFloor[16], apFloor[16];
    for (int l = 0; l < 16; l += W)
    {
        min(min(F(40.0f), F::load(f.tankLenNow + l)), F::load(f.tankLenPrev + l)).store(lineFloor + l);
        min(min(F(40.0f), F::load(f.loopApLenNow + l)), F::load(f.loopApLenPrev + l)).store(apFloor + l);
    }
    // The second read pair's offsets, wanted only while the geometry crossfades.
    float lineShiftNow[16] = {}, apShiftNow[16] = {};
    if (crossfade) [[unlikely]]
        for (int l = 0; l < 16; ++l)
        {
            const float lineChange = std::fabs(f.tankLenNow[l] - f.tankLenPrev[l]);
            const float apChange = std::fabs(f.loopApLenNow[l] - f.loopApLenPrev[l]);
            lineShiftNow[l] = r.tankSideOffset[l] + (lineChange <= r.tankSideOffsetLimit ? lineChange : 0.0f);
            apShiftNow[l] = r.allpassSideOffset[l] + (apChange <= r.sideOffsetLimit ? apChange : 0.0f);
        }

    const int limit = f.subBlockLimit;
    for (int pos = 0; pos < n; pos += limit)
    {
        const int m = std::min(limit, n - pos);
        const int padded = (m + W - 1) / W * W;

        // Depths that slide per sample, then the walk rates.
        bool depthsMoving = false; // a NaN counts as moving
        for (int l = 0; l < 16; l += W)
            depthsMoving = depthsMoving ||
                           !all(F::load(r.chorusDepth + l) == F::load(r.chorusDepthTarget + l)) ||
                           !all(F::load(r.allpassDepth + l) == F::load(r.allpassDepthTarget + l));
        if (depthsMoving) [[unlikely]]
            for (int s = 0; s < m; ++s)
                for (int l = 0; l < 16; ++l)
                {
                    r.chorusDepth[l] = slew(r.chorusDepth[l], r.chorusDepthTarget[l], slewStep);
                    r.allpassDepth[l] = slew(r.allpassDepth[l], r.allpassDepthTarget[l], slewStep);
                    t.chorusDepthBlock[s][l] = r.chorusDepth[l];
                    t.loopSlowDepthBlock[s][l] = r.allpassDepth[l];
                }
        for (int l = 0; l < 16; l += W)
        {
            slowedRates(F::load(r.chorusWalkRate + l), F::load(r.chorusDepthTarget + l),
                        F::load(r.chorusDepth + l))
                .store(r.walks[0].step + l);
            slowedRates(F::load(r.slowWalkRate + l),
                        F::load(r.allpassDepthTarget + l) + F::load(r.slowDepthTarget + l),
                        F::load(r.allpassDepth + l) + F::load(r.slowDepth + l))
                .store(r.walks[1].step + l);
            slowedRates(F::load(r.fastWalkRate + l), F(r.sharedDepthTarget) + F::load(r.fastDepthTarget + l),
                        F(r.sharedDepth) + F::load(r.fastDepth + l))
                .store(r.walks[2].step + l);
        }
        advanceWalk<F>(r.walks[0], t.chorusWalk, m);
        advanceWalk<F>(r.walks[1], t.slowWalk, m);

        const float blockStep = slewStep * float(m);
        r.sharedDepth = slew(r.sharedDepth, r.sharedDepthTarget, blockStep);
        for (int l = 0; l < 16; ++l)
        {
            r.slowDepth[l] = slew(r.slowDepth[l], r.slowDepthTarget[l], blockStep);
            r.fastDepth[l] = slew(r.fastDepth[l], r.fastDepthTarget[l], blockStep);
            t.lineSpill[l] = r.slowDepth[l] != 0.0f || r.fastDepth[l] != 0.0f;
        }
        advanceWalk<F>(r.walks[2], t.fastWalk, m);

        // Padding samples repeat the sub-block's last one.
        for (int s = m; s < padded; ++s)
        {
            std::memcpy(t.chorusWalk[s], t.chorusWalk[m - 1], sizeof t.chorusWalk[s]);
            std::memcpy(t.slowWalk[s], t.slowWalk[m - 1], sizeof t.slowWalk[s]);
            std::memcpy(t.fastWalk[s], t.fastWalk[m - 1], sizeof t.fastWalk[s]);
            if (depthsMoving)
            {
                std::memcpy(t.chorusDepthBlock[s], t.chorusDepthBlock[m - 1], sizeof t.chorusDepthBlock[s]);
                std::memcpy(t.loopSlowDepthBlock[s], t.loopSlowDepthBlock[m - 1],
                            sizeof t.loopSlowDepthBlock[s]);
            }
        }
        toRows<F>(t.chorusWalk, t.chorusWalkRows, padded);
        toRows<F>(t.slowWalk, t.slowWalkRows, padded);
        toRows<F>(t.fastWalk, t.fastWalkRows, padded);
        for (int l = 0; l < 16; ++l)
            for (int s = 0; s < padded; ++s)
                t.fastLoopModRows[l][s] = t.fastWalkRows[l][s] * r.sharedDepth;
        if (depthsMoving) [[unlikely]]
        {
            toRows<F>(t.chorusDepthBlock, t.chorusDepthRows, padded);
            toRows<F>(t.loopSlowDepthBlock, t.loopSlowDepthRows, padded);
        }

        // Probe block from the sub-block's last sample (the rows' last column, taken from the
        // blocks they were turned from).
        const int last = m - 1;
        for (int l = 0; l < 16; l += W)
        {
            const F slow = F::load(t.slowWalk[last] + l), fast = F::load(t.fastWalk[last] + l);
            const F slowLine = F::load(r.slowDepth + l), fastLine = F::load(r.fastDepth + l);
            const F base = F::load(r.chorusDepth + l) * F::load(t.chorusWalk[last] + l);
            const F still = (slowLine == F::zero()) & (fastLine == F::zero());
            const F spill = select(still, F::zero(), slowLine * slow + fastLine * fast);
            base.store(r.laneBaseDelay + l);
            (((F::load(r.allpassDepth + l) * slow + base) + fast * F(r.sharedDepth)) + spill)
                .store(r.laneDelay + l);
            (F::load(f.tankLenNow + l) + F::load(f.loopApLenNow + l)).store(r.laneLoopLength + l);
        }

        // The crossfade's weights, wanted only while the geometry changes.
        if (crossfade) [[unlikely]]
            for (int s = 0; s < padded; ++s)
            {
                t.fadeWeights[s] = f.geometryWeight[pos + std::min(s, last)];
                t.fadeCrossTerm[s] = r.randomSign * std::sqrt(t.fadeWeights[s] * (1.0f - t.fadeWeights[s]));
            }

        // Reads of every line and loop allpass (and of the calm copy). The copy takes a gentler
        // share of the slow walk; the share follows the copy's fade from the main tank's, so a
        // copy just seeded from the main tank reads its inherited lines as the main tank
        // wrote them and its lines join without a step.
        alignas(32) float lineMod[tankRows], calmLineMod[tankRows], apMod[tankRows], calmApMod[tankRows];
        alignas(32) float calmShare[tankRows];
        {
            const F one(1.0f), kept(1.0f - calmSlowShare);
            int s = 0;
            for (; s + W <= m; s += W)
                (one - kept * F::load(f.calmWeights + pos + s)).store(calmShare + s);
            for (; s < padded; ++s)
                calmShare[s] = 1.0f - (1.0f - calmSlowShare) * f.calmWeights[pos + std::min(s, last)];
        }
        const engine::LineBank* banks[4] = {&r.tankLines, &r.calmTankLines, &r.loopAllpassLines,
                                            &r.calmAllpassLines};
        for (int l = 0; l < 16; ++l)
        {
            // The cache lines this sub-block will write for line l, asked for now: spread over
            // the reads instead of in bursts. (Those the reads take were asked for a sub-block
            // ago, and are at hand.)
            for (int b = 0; b < 4; b += calm ? 1 : 2)
                fetchRowForWriting(*banks[b], l);
            const bool spill = t.lineSpill[l];
            const F slowLine(r.slowDepth[l]), fastLine(r.fastDepth[l]);
            for (int s = 0; s < padded; s += W)
            {
                const F chorusDepth = depthsMoving ? F::load(t.chorusDepthRows[l] + s) : F(r.chorusDepth[l]);
                const F loopDepth = depthsMoving ? F::load(t.loopSlowDepthRows[l] + s) : F(r.allpassDepth[l]);
                const F chorus = chorusDepth * F::load(t.chorusWalkRows[l] + s);
                const F slow = F::load(t.slowWalkRows[l] + s);
                const F fast = F::load(t.fastWalkRows[l] + s);
                const F fastLoop = F::load(t.fastLoopModRows[l] + s);
                (spill ? chorus + (slowLine * slow + fastLine * fast) : chorus + F::zero())
                    .store(lineMod + s);
                (loopDepth * slow + fastLoop).store(apMod + s);
                if (calm)
                {
                    const F share = F::load(calmShare + s);
                    (spill ? chorus + (share * slowLine * slow + fastLine * fast) : chorus + F::zero())
                        .store(calmLineMod + s);
                    (share * loopDepth * slow + fastLoop).store(calmApMod + s);
                }
            }
            // Without slow or fast modulation the copy's line is read at the main line's delays.
            if (crossfade) [[unlikely]]
            {
                readLineCrossfade<F>(r, f, t, l, padded, calm, spill, lineFloor[l], apFloor[l],
                                     lineShiftNow[l], apShiftNow[l], lineMod, calmLineMod, apMod, calmApMod);
                continue;
            }
            readLineSteady<F>(r, f, t, l, padded, calm, spill, lineFloor[l], apFloor[l], lineMod, calmLineMod,
                              apMod, calmApMod);
        }

        // Output taps: signed sums of the line reads plus the inner taps' direct streams,
        // W samples at a time, the lines added in order. Two groups of samples at once, so
        // eight chains of additions fill the gaps each one's latency leaves.
        const float(*copyRows)[tankRows] = calm ? t.calmReadRows : t.mainReadRows;
        auto outputTaps = [&](int s, auto groups) {
            constexpr int G = decltype(groups)::value;
            F left[G], right[G], leftCopy[G], rightCopy[G];
            for (int g = 0; g < G; ++g)
            {
                left[g] = leftCopy[g] = F::load(f.innerOutEven + pos + s + g * W);
                right[g] = rightCopy[g] = F::load(f.innerOutOdd + pos + s + g * W);
            }
            for (int l = 0; l < 16; ++l)
                for (int g = 0; g < G; ++g)
                {
                    const F x = F::load(t.mainReadRows[l] + s + g * W), y = F::load(copyRows[l] + s + g * W);
                    left[g] = leftSigns[l] > 0.0f ? left[g] + x : left[g] - x;
                    right[g] = rightSigns[l] > 0.0f ? right[g] + x : right[g] - x;
                    leftCopy[g] = leftSigns[l] > 0.0f ? leftCopy[g] + y : leftCopy[g] - y;
                    rightCopy[g] = rightSigns[l] > 0.0f ? rightCopy[g] + y : rightCopy[g] - y;
                }
            for (int g = 0; g < G; ++g)
            {
                const int at = s + g * W;
                const F w = F::load(f.calmWeights + pos + at);
                alignas(32) float columns[4][W];
                left[g].store(columns[0]);
                (left[g] + w * (leftCopy[g] - left[g])).store(columns[1]);
                right[g].store(columns[2]);
                (right[g] + w * (rightCopy[g] - right[g])).store(columns[3]);
                if (at + W <= m)
                    for (int k = 0; k < W; k += 4)
                    {
                        F4 r[4] = {F4::load(columns[0] + k), F4::load(columns[1] + k),
                                   F4::load(columns[2] + k), F4::load(columns[3] + k)};
                        transpose(r);
                        for (int j = 0; j < 4; ++j)
                            r[j].store(t.tankTaps[pos + at + k + j]);
                    }
                else
                    for (int k = 0; at + k < m; ++k)
                        for (int c = 0; c < 4; ++c)
                            t.tankTaps[pos + at + k][c] = columns[c][k];
            }
        };
        int s = 0;
        for (; s + 2 * W <= padded; s += 2 * W)
            outputTaps(s, std::integral_constant<int, 2>());
        if (s < padded)
            outputTaps(s, std::integral_constant<int, 1>());

        // Loops.
        toFrames<F>(t.mainReadRows, t.mainReadFrames, m);
        toFrames<F>(t.apReadRows, t.apReadFrames, m);
        // The low shelves' direct gain is 1 by construction; checked, since the values must not
        // depend on it.
        bool unitLow = true;
        for (int l = 0; l < 16; ++l)
            unitLow = unitLow && r.lowShelves[3][l] == 1.0f && r.calmLowShelves[3][l] == 1.0f;
        const auto loops = unitLow ? runLoops<F, true> : runLoops<F, false>;
        loops(r.lowShelves, r.highBands, r.loopGain, r.loopAllpassCoef, t.mainReadFrames, t.apReadFrames,
              t.apWriteFrames, t.loopFrames, m);
        if (calm)
        {
            toFrames<F>(t.calmReadRows, t.calmReadFrames, m);
            toFrames<F>(t.calmApReadRows, t.calmApReadFrames, m);
            loops(r.calmLowShelves, r.calmHighBands, r.loopGain, r.loopAllpassCoef, t.calmReadFrames,
                  t.calmApReadFrames, t.calmApWriteFrames, t.calmLoopFrames, m);
        }
        std::memcpy(f.mainReadLast, t.mainReadFrames[last], sizeof f.mainReadLast);

        // Rotations by the rotation walk.
        const float twistStep = 0.0002f * float(m);
        r.rotationDepth = slew(r.rotationDepth, r.rotationDepthTarget, twistStep);
        for (int l = 0; l < 16; l += W)
            slowedRates(F::load(r.rotationWalkRate + l), F(r.rotationDepthTarget), F(r.rotationDepth))
                .store(r.walks[3].step + l);
        if (r.rotationDepth > 0.0f)
        {
            advanceWalk<F>(r.walks[3], t.twistWalk, m);
            for (int s = 0; s < m; ++s)
            {
                const Turn<F> turn(r.rotationDepth, t.twistWalk[s]);
                turn.apply(t.loopFrames[s]);
                if (calm)
                    turn.apply(t.calmLoopFrames[s]);
            }
        }

        // Feedback matrix, whose angle follows the density with a 20 ms glide.
        const float next = r.mixAngle + r.rampCoef * (r.mixAngleTarget - r.mixAngle);
        const bool angleSteady = next == r.mixAngle && r.mixAngle == r.mixAngleComputed;
        LatticeState<F> lattice(r.lowMixState), calmLattice(r.calmLowMixState);
        auto mixLanes = [&] {
            return MixLanes<F>(r.mixCos, r.mixSin, r.lowMixCos, r.lowMixSin, r.lowMixAllpassCoef);
        };
        MixLanes<F> mix = mixLanes();
        for (int s = 0; s < m; ++s)
        {
            if (!angleSteady) [[unlikely]]
            {
                r.mixAngle += r.rampCoef * (r.mixAngleTarget - r.mixAngle);
                if (r.mixAngle != r.mixAngleComputed)
                {
                    r.mixAngleComputed = r.mixAngle;
                    r.mixSin = std::sin(r.mixAngle);
                    r.mixCos = std::cos(r.mixAngle);
                }
                mix = mixLanes();
            }
            // The tank input of this sub-block sample is the chunk's sample pos + s.
            const float* input = f.tankInputFrames[pos + s];
            mixFrame<F>(t.loopFrames[s], mix, lattice, input);
            if (calm)
                mixFrame<F>(t.calmLoopFrames[s], mix, calmLattice, input);
        }
        lattice.store(r.lowMixState);
        if (calm)
            calmLattice.store(r.calmLowMixState);

        // Write-back: every read of this sub-block came before.
        writeFrames<F>(r.tankLines, t.loopFrames, m, false);
        writeFrames<F>(r.loopAllpassLines, t.apWriteFrames, m, false);
        if (calm)
        {
            writeFrames<F>(r.calmTankLines, t.calmLoopFrames, m, false);
            writeFrames<F>(r.calmAllpassLines, t.calmApWriteFrames, m, false);
        }
    }

    // Output: lows from the main tank, highs from the blend with the calm copy, a gentle
    // shelf, and the early reflections. The four crossover pairs run side by side in the
    // lanes (left main, left blended, right main, right blended).
    // The two shelves side by side: left in lane 0, right in lane 2, where the pair sums land;
    // lanes 1 and 3 have zero coefficients and stay silent.
    engine::Shelf& shelfL = r.tankShelf[0];
    engine::Shelf& shelfR = r.tankShelf[1];
    const F4 b0 = F4::set(shelfL.b0, 0.0f, shelfR.b0, 0.0f), b1 = F4::set(shelfL.b1, 0.0f, shelfR.b1, 0.0f);
    const F4 b2 = F4::set(shelfL.b2, 0.0f, shelfR.b2, 0.0f), a1 = F4::set(shelfL.a1, 0.0f, shelfR.a1, 0.0f);
    const F4 a2 = F4::set(shelfL.a2, 0.0f, shelfR.a2, 0.0f);
    F4 z1 = F4::set(shelfL.z1, 0.0f, shelfR.z1, 0.0f), z2 = F4::set(shelfL.z2, 0.0f, shelfR.z2, 0.0f);
    auto shelve = [&](int s, F4 v) {
        const F4 x = F4(0.25f) * (v + swapAdjacent(v)); // 0.25 (y0 + y1) and 0.25 (y2 + y3)
        const F4 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        (evenLanesTwice(y) + F4::load(f.earlyRows[s])).store(f.wetPairs[s]);
    };
    engine::Svf* const firsts[4] = {&r.calmSplit[0][0][0], &r.calmSplit[1][0][0], &r.calmSplit[0][1][0],
                                    &r.calmSplit[1][1][0]};
    engine::Svf* const seconds[4] = {&r.calmSplit[0][0][1], &r.calmSplit[1][0][1], &r.calmSplit[0][1][1],
                                     &r.calmSplit[1][1][1]};
#ifdef __AVX__
    constexpr int lag = 4;
    if (W == 8 && n >= 2 * lag)
    {
        // Both sections in one vector: the first in lanes 0..3, the second in lanes 4..7
        // `lag` samples behind, taking the first's output; the shelf follows the second.
        constexpr int lowLanes = 0x55, firstLanes = 0x0f, secondLanes = 0xf0;
        engine::Svf* const both[8] = {firsts[0],  firsts[1],  firsts[2],  firsts[3],
                                      seconds[0], seconds[1], seconds[2], seconds[3]};
        SectionLanes8 sections(both);
        alignas(16) float firstOut[Reverb::ChunkFrame::capacity][4];
        int s = 0;
        for (; s < lag; ++s)
        {
            const F8 s1 = sections.s1, s2 = sections.s2;
            lowHalf(sections.split<lowLanes>(F8::halves(F4::load(t.tankTaps[s]), F4::zero())))
                .store(firstOut[s]);
            sections.keep<firstLanes>(s1, s2);
        }
        for (; s < n; ++s)
        {
            const F8 y =
                sections.split<lowLanes>(F8::halves(F4::load(t.tankTaps[s]), F4::load(firstOut[s - lag])));
            lowHalf(y).store(firstOut[s]);
            shelve(s - lag, highHalf(y));
        }
        for (; s < n + lag; ++s)
        {
            const F8 s1 = sections.s1, s2 = sections.s2;
            const F8 y = sections.split<lowLanes>(F8::halves(F4::zero(), F4::load(firstOut[s - lag])));
            sections.keep<secondLanes>(s1, s2);
            shelve(s - lag, highHalf(y));
        }
        sections.storeStates();
    }
    else
#endif
    {
        const F4 lowTaps = F4::load(mainLanes) > F4::zero();
        SectionLanes first(firsts), second(seconds);
        for (int s = 0; s < n; ++s)
            shelve(s, second.split(first.split(F4::load(t.tankTaps[s]), lowTaps), lowTaps));
        first.storeStates();
        second.storeStates();
    }
    alignas(16) float zs[2][4];
    z1.store(zs[0]);
    z2.store(zs[1]);
    shelfL.z1 = zs[0][0];
    shelfL.z2 = zs[1][0];
    shelfR.z1 = zs[0][2];
    shelfR.z2 = zs[1][2];
}
} // namespace
} // namespace sorvan
