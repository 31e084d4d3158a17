// The stages that finish the wet signal after the cut filters: the wet EQ with its band
// runner, and the vintage wall, width and bass mono.

#include "engine/ChunkFrame.h"
#include "engine/simd/Lanes.h"

#include <algorithm>

namespace sorvan
{
namespace
{
constexpr float fadeFloor = 1e-6f; // a wall or bass-mono fade this small counts as off

// One sample through an EQ band's state-variable section, mixed into its shelf or bell; T
// is a float or a lane type holding several bands.
template <typename T> inline T eqTick(const T (&c)[6], T& s1, T& s2, T v)
{
    const T d = v - s2;
    const T b = c[0] * s1 + c[1] * d;
    const T l = s2 + c[1] * s1 + c[2] * d;
    s1 = T(2.0f) * b - s1;
    s2 = T(2.0f) * l - s2;
    return c[3] * v + c[4] * b + c[5] * l;
}

// One ramp step: the last one lands on the target exactly, with no rounding residue.
inline void eqRampStep(engine::EqBand& band)
{
    if (--band.rampLeft > 0)
        for (int j = 0; j < 6; ++j)
            band.current[j] += band.step[j];
    else
        for (int j = 0; j < 6; ++j)
            band.current[j] = band.target[j];
}

// A ramp that an update restarted toward the target the band already stands at moves none of
// the coefficients.
bool stillRamp(const engine::EqBand& band)
{
    bool still = true;
    for (int j = 0; j < 6; ++j)
        still = still && band.step[j] == 0.0f && band.current[j] == band.target[j];
    return still;
}

// A section that passes every sample exactly: y = 1 x + 0 band + 0 low.
bool passesThrough(const engine::EqBand& band)
{
    return band.target[3] == 1.0f && band.target[4] == 0.0f && band.target[5] == 0.0f;
}

// What one band does over a chunk of n samples.
enum class BandWork
{
    Pass,   // switched off and settled: the samples pass, the states clear
    Filter, // settled coefficients
    Track,  // switched off and neutral in a ramp that moves nothing: the samples pass, the
            // states run (they clear only once the ramp has ended)
    Ramp    // coefficients move, or a switched-off band filters while its ramp lasts
};

// Decides a band's work for the chunk. A ramp that moves nothing gives the values of a
// settled band, so it is ended at once where that changes nothing else.
BandWork settle(engine::EqBand& band, int n, bool active)
{
    if (band.rampLeft > 0 && stillRamp(band))
    {
        if (active)
            band.rampLeft = 0;
        else if (passesThrough(band))
        {
            if (band.rampLeft >= n)
                return BandWork::Track;
            band.rampLeft = 0; // it would end within the chunk and clear the states after it
        }
    }
    if (band.rampLeft > 0)
        return BandWork::Ramp;
    return active ? BandWork::Filter : BandWork::Pass;
}

// Runs one band over x[0..n-1] in place. A band that is switched off keeps filtering until
// the ramp that took it to neutral has ended, then goes quiet with cleared states.
void runBand(engine::EqBand& band, float* x, int n, BandWork work, bool active)
{
    if (work == BandWork::Pass)
    {
        band.s1 = band.s2 = 0.0f;
        return;
    }
    if (work != BandWork::Ramp)
    {
        float c[6];
        for (int j = 0; j < 6; ++j)
            c[j] = band.current[j];
        float s1 = band.s1, s2 = band.s2;
        for (int i = 0; i < n; ++i)
            x[i] = eqTick(c, s1, s2, x[i]);
        band.s1 = s1;
        band.s2 = s2;
        if (work == BandWork::Track)
            band.rampLeft -= n;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        if (band.rampLeft > 0)
            eqRampStep(band);
        else if (!active)
        {
            band.s1 = band.s2 = 0.0f;
            return;
        }
        x[i] = eqTick(band.current, band.s1, band.s2, x[i]);
    }
}

inline float svfAllpass(engine::Svf& s, float v)
{
    return v - 2.0f * s.k * engine::svfStep(s, v).band;
}

// Two bands side by side: lane 0 the left channel's, lane 1 the right's (lanes 2 and 3 have
// zero coefficients and stay silent). Each lane computes eqTick exactly.
struct BandPair
{
    engine::EqBand* left = nullptr;
    engine::EqBand* right = nullptr;
    F4 c[6], s1, s2;

    void load(engine::EqBand& l, engine::EqBand& r)
    {
        left = &l;
        right = &r;
        for (int j = 0; j < 6; ++j)
            c[j] = F4::set(l.current[j], r.current[j], 0.0f, 0.0f);
        s1 = F4::set(l.s1, r.s1, 0.0f, 0.0f);
        s2 = F4::set(l.s2, r.s2, 0.0f, 0.0f);
    }
    F4 tick(F4 v) { return eqTick(c, s1, s2, v); }
    void storeStates() const
    {
        alignas(16) float v1[4], v2[4];
        s1.store(v1);
        s2.store(v2);
        left->s1 = v1[0];
        right->s1 = v1[1];
        left->s2 = v2[0];
        right->s2 = v2[1];
    }
};

// The vintage wall's four sections for both channels side by side (lane 0 left, lane 1
// right; lanes 2 and 3 run on zeros), states in registers across the chunk. Each lane computes
// the section step of shelfStep.
struct WallPair
{
    F4 b0[4], b1[4], b2[4], a1[4], a2[4], z1[4], z2[4];

    explicit WallPair(const engine::Shelf (&wall)[2][4])
    {
        for (int j = 0; j < 4; ++j)
        {
            const engine::Shelf& l = wall[0][j];
            const engine::Shelf& r = wall[1][j];
            b0[j] = F4::pair(&l.b0, &r.b0);
            b1[j] = F4::pair(&l.b1, &r.b1);
            b2[j] = F4::pair(&l.b2, &r.b2);
            a1[j] = F4::pair(&l.a1, &r.a1);
            a2[j] = F4::pair(&l.a2, &r.a2);
            z1[j] = F4::pair(&l.z1, &r.z1);
            z2[j] = F4::pair(&l.z2, &r.z2);
        }
    }
    F4 run(F4 x)
    {
        for (int j = 0; j < 4; ++j)
        {
            const F4 y = b0[j] * x + z1[j];
            z1[j] = b1[j] * x - a1[j] * y + z2[j];
            z2[j] = b2[j] * x - a2[j] * y;
            x = y;
        }
        return x;
    }
    void clear()
    {
        for (int j = 0; j < 4; ++j)
            z1[j] = z2[j] = F4::zero();
    }
    void storeStates(engine::Shelf (&wall)[2][4]) const
    {
        for (int j = 0; j < 4; ++j)
        {
            alignas(16) float v1[4], v2[4];
            z1[j].store(v1);
            z2[j].store(v2);
            wall[0][j].z1 = v1[0];
            wall[1][j].z1 = v1[1];
            wall[0][j].z2 = v2[0];
            wall[1][j].z2 = v2[1];
        }
    }
};

void clearWall(engine::Shelf (&wall)[2][4])
{
    for (auto& channel : wall)
        for (auto& section : channel)
            section.z1 = section.z2 = 0.0f;
}
} // namespace

void Reverb::wetEqStage(ChunkFrame& f)
{
    const int n = f.n;
    // Each channel passes low shelf, bell, high shelf, then the tilt's two shelves: five
    // sections of a left and a right band.
    BandWork work[10];
    for (int i = 0; i < 10; ++i)
        work[i] = settle(wetEq[i], n, wetEqOn[std::min(i / 2, 3)]);
    bool paired = true;
    for (int p = 0; p < 5; ++p)
        paired = paired && work[2 * p] == work[2 * p + 1] && work[2 * p] != BandWork::Ramp;

    if (paired)
    {
        // No coefficient moves: the two channels' chains run side by side, sample by sample.
        // A band that tracks passes its samples exactly (it is neutral) while its states run.
        BandPair pairs[5];
        int count = 0;
        for (int p = 0; p < 5; ++p)
        {
            engine::EqBand& left = wetEq[2 * p];
            engine::EqBand& right = wetEq[2 * p + 1];
            if (work[2 * p] == BandWork::Pass)
                left.s1 = left.s2 = right.s1 = right.s2 = 0.0f;
            else
            {
                pairs[count++].load(left, right);
                if (work[2 * p] == BandWork::Track)
                {
                    left.rampLeft -= n;
                    right.rampLeft -= n;
                }
            }
        }
        if (count == 0)
            return;
        for (int i = 0; i < n; ++i)
        {
            F4 v = F4::set(f.wetL[i], f.wetR[i], 0.0f, 0.0f);
            for (int p = 0; p < count; ++p)
                v = pairs[p].tick(v);
            alignas(16) float y[4];
            v.store(y);
            f.wetL[i] = y[0];
            f.wetR[i] = y[1];
        }
        for (int p = 0; p < count; ++p)
            pairs[p].storeStates();
        return;
    }
    // Some band's coefficients move: section by section over the chunk, the two channels'
    // bands side by side where neither moves.
    for (int p = 0; p < 5; ++p)
    {
        engine::EqBand& left = wetEq[2 * p];
        engine::EqBand& right = wetEq[2 * p + 1];
        const BandWork w = work[2 * p];
        if (w == work[2 * p + 1] && (w == BandWork::Filter || w == BandWork::Track))
        {
            BandPair pair;
            pair.load(left, right);
            for (int i = 0; i < n; ++i)
            {
                alignas(16) float y[4];
                pair.tick(F4::set(f.wetL[i], f.wetR[i], 0.0f, 0.0f)).store(y);
                f.wetL[i] = y[0];
                f.wetR[i] = y[1];
            }
            pair.storeStates();
            if (w == BandWork::Track)
            {
                left.rampLeft -= n;
                right.rampLeft -= n;
            }
            continue;
        }
        const bool active = wetEqOn[std::min(p, 3)];
        runBand(left, f.wetL, n, w, active);
        runBand(right, f.wetR, n, work[2 * p + 1], active);
    }
}

void Reverb::wallWidthStage(ChunkFrame& f)
{
    const int n = f.n;
    const float k = rampCoef;
    float* wl = f.wetL;
    float* wr = f.wetR;
    const bool widthSteady = sideWidth + k * (sideWidthTarget - sideWidth) == sideWidth;
    if (!(vintageOn > 0.0f) && !(vintageFade > fadeFloor) && !f.bassMonoActive && widthSteady)
    {
        if (vintageFade != 0.0f)
        {
            vintageFade = 0.0f;
            clearWall(vintageWall);
        }
        const float w = sideWidth;
        for (int i = 0; i < n; ++i)
        {
            const float mid = (wl[i] + wr[i]) * 0.5f;
            const float side = w * ((wl[i] - wr[i]) * 0.5f);
            wl[i] = mid + side;
            wr[i] = mid - side;
        }
        return;
    }

    float width = sideWidth;
    WallPair wall(vintageWall);
    for (int i = 0; i < n; ++i)
    {
        float l = wl[i];
        float r = wr[i];
        if (vintageOn > 0.0f || vintageFade > fadeFloor)
        {
            vintageFade += k * (vintageOn - vintageFade);
            alignas(16) float y[4];
            wall.run(F4::pair(wl + i, wr + i)).store(y);
            l += vintageFade * (y[0] - l);
            r += vintageFade * (y[1] - r);
        }
        else if (vintageFade != 0.0f)
        {
            // The fade-out has run out: the wall restarts from silence next time.
            vintageFade = 0.0f;
            wall.clear();
        }

        width += k * (sideWidthTarget - width);
        float mid = (l + r) * 0.5f;
        float side = width * ((l - r) * 0.5f);

        if (f.bassMonoActive)
        {
            // A fourth-order high-pass on the side and the allpass of matching phase on the
            // mid, so the sum stays flat while the lows fold to mono.
            bassMonoFade += k * (bassMonoOn - bassMonoFade);
            const float ap = svfAllpass(bassMonoAllpass, mid);
            const float hp =
                engine::svfHighpass(bassMonoHighpass[1], engine::svfHighpass(bassMonoHighpass[0], side));
            mid += bassMonoFade * (ap - mid);
            side += bassMonoFade * (hp - side);
        }
        wl[i] = mid + side;
        wr[i] = mid - side;
    }
    wall.storeStates(vintageWall);
    sideWidth = width;
}
} // namespace sorvan
