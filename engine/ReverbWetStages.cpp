// The stages that finish the wet signal after the cut filters: the wet EQ with its band
// runner, and the vintage wall, width and bass mono.

#include "engine/ChunkFrame.h"

namespace sorvan
{
namespace
{
constexpr float fadeFloor = 1e-6f; // a wall or bass-mono fade this small counts as off

// One sample through an EQ band's state-variable section, mixed into its shelf or bell.
inline float eqTick(const float (&c)[6], float& s1, float& s2, float v)
{
    const float d = v - s2;
    const float b = c[0] * s1 + c[1] * d;
    const float l = s2 + c[1] * s1 + c[2] * d;
    s1 = 2.0f * b - s1;
    s2 = 2.0f * l - s2;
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

// Runs one band over x[0..n-1] in place. A band that is switched off keeps filtering until
// the ramp that took it to neutral has ended, then goes quiet with cleared states.
void runBand(engine::EqBand& band, float* x, int n, bool active)
{
    if (band.rampLeft <= 0)
    {
        if (!active)
        {
            band.s1 = band.s2 = 0.0f;
            return;
        }
        float c[6];
        for (int j = 0; j < 6; ++j)
            c[j] = band.current[j];
        float s1 = band.s1, s2 = band.s2;
        for (int i = 0; i < n; ++i)
            x[i] = eqTick(c, s1, s2, x[i]);
        band.s1 = s1;
        band.s2 = s2;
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
    // Each channel passes low shelf, bell, high shelf, then the tilt's two shelves.
    for (int section = 0; section < 3; ++section)
    {
        runBand(wetEq[2 * section], f.wetL, n, wetEqOn[section]);
        runBand(wetEq[2 * section + 1], f.wetR, n, wetEqOn[section]);
    }
    runBand(wetEq[6], f.wetL, n, wetEqOn[3]);
    runBand(wetEq[8], f.wetL, n, wetEqOn[3]);
    runBand(wetEq[7], f.wetR, n, wetEqOn[3]);
    runBand(wetEq[9], f.wetR, n, wetEqOn[3]);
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
    for (int i = 0; i < n; ++i)
    {
        float l = wl[i];
        float r = wr[i];
        if (vintageOn > 0.0f || vintageFade > fadeFloor)
        {
            vintageFade += k * (vintageOn - vintageFade);
            float yl = l, yr = r;
            for (int j = 0; j < 4; ++j)
            {
                yl = engine::shelfStep(vintageWall[0][j], yl);
                yr = engine::shelfStep(vintageWall[1][j], yr);
            }
            l += vintageFade * (yl - l);
            r += vintageFade * (yr - r);
        }
        else if (vintageFade != 0.0f)
        {
            // The fade-out has run out: the wall restarts from silence next time.
            vintageFade = 0.0f;
            clearWall(vintageWall);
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
    sideWidth = width;
}
} // namespace sorvan
