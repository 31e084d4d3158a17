#pragma once

#include <cmath>
#include <complex>

// The engine's fixed-form filter sections. They hold coefficients and states only; the
// per-sample loops live in the chunk renderer, which loads these fields into lanes, so
// the field order is part of the contract.
namespace sorvan::engine
{
/** Trapezoidal state-variable section: low-, band- or high-pass taps. Per sample x:
    d = x - s2; bp = a1*s1 + a2*d; lp = s2 + a2*s1 + a3*d; s1 = 2bp - s1; s2 = 2lp - s2;
    hp = x - k*bp - lp. */
struct Svf
{
    float g = 0.0f;        // tan(pi f / fs)
    float k = 1.41421354f; // damping 1/Q
    float a1 = 0.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float s1 = 0.0f;
    float s2 = 0.0f;

    /** New cutoff (limited to 10 Hz .. 0.45 fs) for the present damping; states untouched. */
    void setCutoff(float hz, float fs);
    /** The same from the prewarped cutoff SvfMix::prewarp(hz, fs), for sections that share one. */
    void setWarped(float warped);
};

/** A state-variable section mixed into a shelf or bell: y = m0*x + m1*bp + m2*lp with the
    section step of Svf. Its gains at 0 Hz (m0 + m2) and at half the rate (m0) are exact by
    construction at any corner and rate, which a biquad's float coefficients cannot promise
    when the corner is low against the rate (1 + a1 + a2 rounds to a wrong low-end gain).
    In exact arithmetic each maker gives the same response as Shelf's maker of that kind. */
struct SvfMix
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;
    float m0 = 1.0f;
    float m1 = 0.0f;
    float m2 = 0.0f;

    /** Low shelf (slope 1); gain is linear, floored at 1e-6. */
    static SvfMix lowShelf(float hz, float gain, float fs);
    /** High shelf (slope 1); gain is linear, floored at 1e-6. */
    static SvfMix highShelf(float hz, float gain, float fs);
    /** Peaking filter; gain is linear, q is at least 0.1. */
    static SvfMix bell(float hz, float gain, float q, float fs);

    /** The prewarped corner tan(pi hz / fs) of a section at hz (limited to 10 Hz .. 0.45 fs),
        for callers that make many sections at one corner: lowShelf(hz, gain, fs) equals
        lowShelfAt(prewarp(hz, fs), gain), and so on. */
    static float prewarp(float hz, float fs);
    static SvfMix lowShelfAt(float warped, float gain);
    static SvfMix highShelfAt(float warped, float gain);
    static SvfMix bellAt(float warped, float gain, float q);

    /** Linear magnitude at hz of the section these coefficients run, evaluated in double
        precision so the low end stays exact at any rate. Cost: one sin/cos pair. */
    float magnitudeAt(float hz, float fs) const;
    /** Linear magnitude at a point of unitPoint, for callers that evaluate many sections at
        one frequency; magnitudeAt(hz, fs) is magnitudeAt(unitPoint(hz, fs)). Cost: about 40
        double-precision operations and a square root. */
    float magnitudeAt(std::complex<double> z) const;
    /** The unit-circle point e^(i 2 pi hz / fs) in double precision. */
    static std::complex<double> unitPoint(float hz, float fs);
};

/** One wet-EQ band: a state-variable section mixed into a shelf or bell,
    y = m0*x + m1*bp + m2*lp, whose coefficients ramp over 32 samples after each set. */
struct EqBand
{
    enum Kind : int
    {
        LowShelf = 0,
        Bell = 1,
        HighShelf = 2
    };

    float current[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}; // a1 a2 a3 m0 m1 m2 in use
    float target[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float step[6] = {};
    int rampLeft = 0;
    float s1 = 0.0f;
    float s2 = 0.0f;

    /** New target and a fresh 32-sample ramp from where the coefficients stand now.
        gain is a linear amplitude ratio; q is read by Bell only. */
    void set(Kind kind, float hz, float gain, float q, float fs);
    /** A fresh 32-sample ramp toward the present target: what set gives when it designs the
        target the band already has. */
    void restart();
};

/** Biquad in transposed direct form II: y = b0 x + z1; z1 = b1 x - a1 y + z2;
    z2 = b2 x - a2 y. Made as a cookbook shelf (slope 1) or peaking filter. */
struct Shelf
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    /** Low (low = true) or high shelf; gain is linear, floored at 1e-6. */
    static Shelf make(bool low, float hz, float gain, float fs);
    /** Peaking filter; gain is linear, q is at least 0.1. */
    static Shelf makeBell(float hz, float gain, float q, float fs);
    /** Linear magnitude at hz (single-precision complex evaluation). Cost: one sin/cos pair. */
    float magnitudeAt(float hz, float fs) const;
    /** Linear magnitude at a point of unitPoint, for callers that evaluate many sections
        at one frequency; magnitudeAt(hz, fs) is magnitudeAt(unitPoint(hz, fs)). */
    float magnitudeAt(std::complex<float> z) const;
    /** The unit-circle point e^(-i 2 pi hz / fs) in single precision. */
    static std::complex<float> unitPoint(float hz, float fs);
};

/** SvfMix::magnitudeAt at n points (at most 16) of the unit circle given by their real and
    imaginary parts, into out: plain loops, so the compiler runs several points at once.
    Internal linkage for the same reason as svfStep. */
static inline void svfMixMagnitudes(const SvfMix& f, const double* re, const double* im, int n, float* out)
{
    // The section's state update solved for a steady sinusoid z^n: with S1, S2 the states,
    // (z + 1 - 2 a1) S1 + 2 a2 S2 = 2 a2 and -2 a2 S1 + (z - 1 + 2 a3) S2 = 2 a3. Over the
    // system's determinant D = (z + 1 - 2 a1)(z - 1 + 2 a3) + 4 a2^2 the states are
    // D S1 = 2 a2 (z - 1) and D S2 = 2 a3 (z + 1 - 2 a1) + 4 a2^2, so the response times D is
    // formed without a division and the magnitude is |D H| / |D|.
    const double c1 = f.a1, c2 = f.a2, c3 = f.a3, m0 = f.m0, m1 = f.m1, m2 = f.m2;
    const double q = 2.0 * c2, q2 = q * q;
    constexpr int most = 16;
    double squared[most]; // |D H|^2 / |D|^2; the square roots apart, so this loop has no branch
    n = n < most ? n : most;
    for (int k = 0; k < n; ++k)
    {
        const double zr = re[k], zi = im[k];
        const double pr = zr + 1.0 - 2.0 * c1, tr = zr - 1.0 + 2.0 * c3;
        const double dr = pr * tr - zi * zi + q2, di = (pr + tr) * zi;
        const double s1r = q * (zr - 1.0), s1i = q * zi;
        const double s2r = 2.0 * c3 * pr + q2, s2i = 2.0 * c3 * zi;
        const double er = dr - s2r, ei = di - s2i;
        const double br = c1 * s1r + c2 * er, bi = c1 * s1i + c2 * ei;
        const double lr = s2r + c2 * s1r + c3 * er, li = s2i + c2 * s1i + c3 * ei;
        const double hr = m0 * dr + m1 * br + m2 * lr;
        const double hi = m0 * di + m1 * bi + m2 * li;
        squared[k] = (hr * hr + hi * hi) / (dr * dr + di * di);
    }
    for (int k = 0; k < n; ++k)
        out[k] = float(std::sqrt(squared[k]));
}

/** SvfMix::magnitudeAt(z) inline. */
static inline float svfMixMagnitude(const SvfMix& f, std::complex<double> z)
{
    const double re = z.real(), im = z.imag();
    float out;
    svfMixMagnitudes(f, &re, &im, 1, &out);
    return out;
}

/** The two taps of one section step: band-pass and low-pass (high-pass = x - k band - low). */
struct SvfTaps
{
    float band;
    float low;
};

/** One sample through a state-variable section. Internal linkage on purpose: the renderer's
    units (one of them built for AVX) each keep their own copy. */
static inline SvfTaps svfStep(Svf& s, float x)
{
    const float d = x - s.s2;
    const float band = s.a1 * s.s1 + s.a2 * d;
    const float low = s.s2 + s.a2 * s.s1 + s.a3 * d;
    s.s1 = 2.0f * band - s.s1;
    s.s2 = 2.0f * low - s.s2;
    return {band, low};
}

/** One sample through a section, high-pass tap. */
static inline float svfHighpass(Svf& s, float x)
{
    const SvfTaps t = svfStep(s, x);
    return x - s.k * t.band - t.low;
}

/** One sample through a biquad in transposed direct form II. */
static inline float shelfStep(Shelf& s, float x)
{
    const float y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}
} // namespace sorvan::engine
