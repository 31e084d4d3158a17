/*
 * Checks the filter building blocks by their coefficients and magnitude responses, plus the
 * high-frequency loop filter that Reverb builds from them. Gains here are linear factors, not dB.
 * Svf is also run sample by sample, with the recursion written out in the test, so that
 * coefficients, states and predicted response have to agree. Shelf serves as the reference for
 * SvfMix, which must give the same curves and hold its end gains more tightly.
 */
#include "engine/dsp/Filters.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace sorvan::engine
{
namespace
{
constexpr float fs = 48000.0f;

// Magnitude of an Svf tap, from its coefficients (the section is the bilinear transform of
// the analog state-variable filter): H_lp = g^2 / (z-term), evaluated in double.
double svfMagnitude(const Svf& f, double hz, bool highpass)
{
    const std::complex<double> z = std::polar(1.0, 2.0 * M_PI * hz / double(fs));
    // On the unit circle (z - 1) / (z + 1) is j * tan(pi * hz / fs), and g is that tangent at the
    // cutoff. At the corner s is therefore j, s * s + 1 cancels, and both outputs have magnitude 1
    // / k. A reading of -3.0103 dB there means k is the square root of 2.
    const std::complex<double> s = (z - 1.0) / (z + 1.0) / double(f.g); // s / wc
    const std::complex<double> den = s * s + double(f.k) * s + 1.0;
    return std::abs((highpass ? s * s : std::complex<double>(1.0)) / den);
}

double db(double x)
{
    return 20.0 * std::log10(x);
}
} // namespace

TEST(Svf, CutoffIsLimitedAndThreeDecibelsDownAtTheCorner)
{
    Svf f;
    // The cutoff is held between 10 Hz and 0.45 of the sample rate, 21600 Hz at 48 kHz, which
    // keeps the tangent away from its pole at half the rate.
    f.setCutoff(5.0f, fs);
    EXPECT_FLOAT_EQ(f.g, std::tan(float(M_PI) * 10.0f / fs));
    f.setCutoff(30000.0f, fs);
    EXPECT_FLOAT_EQ(f.g, std::tan(float(M_PI) * 21600.0f / fs));
    EXPECT_FLOAT_EQ(f.a1, 1.0f / ((f.k + f.g) * f.g + 1.0f));
    EXPECT_FLOAT_EQ(f.a3, f.g * f.g * f.a1);

    for (float hz : {100.0f, 1000.0f, 8000.0f})
    {
        f.setCutoff(hz, fs);
        EXPECT_NEAR(db(svfMagnitude(f, hz, false)), -3.0103, 0.01) << hz;
        EXPECT_NEAR(db(svfMagnitude(f, hz, true)), -3.0103, 0.01) << hz;
    }
}

TEST(Svf, RunningTheSectionMatchesItsResponse)
{
    Svf f;
    f.setCutoff(1000.0f, fs);
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float x = std::sin(2.0f * float(M_PI) * 1000.0f * float(i) / fs);
        // Both outputs have to be computed from the old s1 and s2 before either state is updated.
        // The updates 2 * output - state are those of trapezoidal integrators, the same bilinear
        // transform the magnitude helper assumes.
        const float d = x - f.s2;
        const float bp = f.a1 * f.s1 + f.a2 * d;
        const float lp = f.s2 + f.a2 * f.s1 + f.a3 * d;
        f.s1 = 2.0f * bp - f.s1;
        f.s2 = 2.0f * lp - f.s2;
        // The first half second lets the start-up transient die away. A period is 48 samples and
        // the lowpass lags by a quarter of it at its corner, 12 samples, so the crests fall on
        // samples and the peak isn't underestimated.
        if (i > 24000)
            peak = std::max(peak, double(std::fabs(lp)));
    }
    EXPECT_NEAR(db(peak), -3.0103, 0.02);
}

TEST(EqBand, UnityGainIsTransparentForEveryKind)
{
    for (auto kind : {EqBand::LowShelf, EqBand::Bell, EqBand::HighShelf})
    {
        EqBand b;
        b.set(kind, 1000.0f, 1.0f, 0.7f, fs);
        // The last three coefficients are the output mix. With 1, 0, 0 the input passes through
        // unchanged, whatever the filter states hold.
        EXPECT_FLOAT_EQ(b.target[3], 1.0f);
        EXPECT_FLOAT_EQ(b.target[4], 0.0f);
        EXPECT_FLOAT_EQ(b.target[5], 0.0f);
        EXPECT_EQ(b.rampLeft, 32);
    }
}

TEST(EqBand, ARestartedRampStartsFromWhereItStands)
{
    EqBand b;
    b.set(EqBand::Bell, 1000.0f, 4.0f, 1.0f, fs);
    // Ten of the 32 ramp steps are taken by hand, which leaves the band between two settings. The
    // next set has to spread the remaining distance over a full 32 steps from there, as starting
    // from the old target would make the coefficients jump.
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 6; ++c)
            b.current[c] += b.step[c];
    float reached[6];
    std::copy(std::begin(b.current), std::end(b.current), reached);
    b.set(EqBand::Bell, 2000.0f, 0.5f, 1.0f, fs);
    for (int c = 0; c < 6; ++c)
        EXPECT_FLOAT_EQ(b.step[c], (b.target[c] - reached[c]) / 32.0f);

    // Q has a floor of 0.1, so 0.05 must give exactly the same targets.
    EqBand narrow, tenth;
    narrow.set(EqBand::Bell, 1000.0f, 2.0f, 0.05f, fs);
    tenth.set(EqBand::Bell, 1000.0f, 2.0f, 0.1f, fs);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(narrow.target[c], tenth.target[c]);
}

TEST(Shelf, CookbookShapesAnswerTheirMagnitudes)
{
    struct Case
    {
        Shelf shelf;
        float hz;
        float expected;
        float tolerance;
    };
    // The first argument of make selects a low shelf when true and a high shelf when false. For a
    // gain of 4 the middle in dB is the square root, 2. A gain of 0 is raised to 0.000001.
    const Case cases[] = {
        {Shelf::make(true, 1000.0f, 1.0f, fs), 50.0f, 1.0f, 1e-5f},
        {Shelf::make(true, 1000.0f, 1.0f, fs), 15000.0f, 1.0f, 1e-5f},
        {Shelf::make(true, 500.0f, 4.0f, fs), 10.0f, 4.0f, 0.02f},
        {Shelf::make(true, 500.0f, 4.0f, fs), 20000.0f, 1.0f, 0.01f},
        {Shelf::make(false, 2000.0f, 4.0f, fs), 10.0f, 1.0f, 0.01f},
        {Shelf::make(false, 2000.0f, 4.0f, fs), 20000.0f, 4.0f, 0.05f},
        {Shelf::make(true, 1000.0f, 4.0f, fs), 1000.0f, 2.0f, 0.01f}, // half way (in dB) at the corner
        {Shelf::makeBell(1000.0f, 3.0f, 2.0f, fs), 1000.0f, 3.0f, 1e-4f},
        {Shelf::makeBell(3000.0f, 0.25f, 0.7f, fs), 3000.0f, 0.25f, 1e-4f},
        {Shelf::make(true, 500.0f, 0.0f, fs), 10.0f, 0.000001f, 1e-6f}, // gain floor
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.shelf.magnitudeAt(c.hz, fs), c.expected, c.tolerance) << c.hz;
}

TEST(Shelf, HighBandCutsBelowOneAndBoostsAboveIt)
{
    const float loop = 4000.0f;
    const SvfMix flat = Reverb::highBand(3000.0f, 1.0f, loop, 2.0f, fs, 0.0f);
    EXPECT_NEAR(flat.magnitudeAt(10000.0f, fs), 1.0f, 1e-5f);
    const SvfMix cut = Reverb::highBand(3000.0f, 0.3f, loop, 2.0f, fs, 0.0f);
    EXPECT_LT(cut.magnitudeAt(15000.0f, fs), 0.9f);
    EXPECT_NEAR(cut.magnitudeAt(50.0f, fs), 1.0f, 1e-3f);
    const SvfMix boost = Reverb::highBand(3000.0f, 1.2f, loop, 1.0f, fs, 0.0f);
    EXPECT_GT(boost.magnitudeAt(6000.0f, fs), 1.0f);
    // The arguments match the cut above except for the last. At 1 it flattens the filter, so the
    // loop loses no highs.
    const SvfMix frozen = Reverb::highBand(3000.0f, 0.3f, loop, 2.0f, fs, 1.0f);
    EXPECT_NEAR(frozen.magnitudeAt(15000.0f, fs), 1.0f, 1e-4f);
}
} // namespace sorvan::engine

namespace sorvan::engine
{
// The loop filters' state-variable form has the cookbook response, and keeps its end gains
// exact where a biquad's float coefficients round them (a low corner at a high rate).
TEST(SvfMix, HasTheCookbookResponseAndExactEndGains)
{
    struct Case
    {
        SvfMix mix;
        Shelf shelf;
    };
    // Each pair is built from the same corner, gain and, for the bells, Q, so a difference can
    // only come from the form of the filter.
    const Case cases[] = {
        {SvfMix::lowShelf(500.0f, 4.0f, fs), Shelf::make(true, 500.0f, 4.0f, fs)},
        {SvfMix::lowShelf(150.0f, 0.3f, fs), Shelf::make(true, 150.0f, 0.3f, fs)},
        {SvfMix::highShelf(3000.0f, 0.2f, fs), Shelf::make(false, 3000.0f, 0.2f, fs)},
        {SvfMix::highShelf(12000.0f, 2.5f, fs), Shelf::make(false, 12000.0f, 2.5f, fs)},
        {SvfMix::bell(5000.0f, 1.3f, 0.6f, fs), Shelf::makeBell(5000.0f, 1.3f, 0.6f, fs)},
        {SvfMix::bell(800.0f, 0.25f, 2.0f, fs), Shelf::makeBell(800.0f, 0.25f, 2.0f, fs)},
    };
    for (const Case& c : cases)
        for (float hz : {40.0f, 300.0f, 1000.0f, 4000.0f, 10000.0f, 18000.0f})
            EXPECT_NEAR(db(c.mix.magnitudeAt(hz, fs)), db(c.shelf.magnitudeAt(hz, fs)), 0.01) << hz;

    // At 768 kHz a 100 Hz corner gives a cosine only about 3.3e-7 below 1, less than three float
    // steps of 1.2e-7, which is where a biquad loses its precision.
    for (float rate : {48000.0f, 384000.0f, 768000.0f})
    {
        const SvfMix low = SvfMix::lowShelf(100.0f, 1.004f, rate);
        EXPECT_NEAR(low.magnitudeAt(0.01f, rate), 1.004f, 1e-6f) << rate;
        // Half the sample rate is the upper end of the response, where a low shelf has to be back
        // at exactly 1 and a high shelf at its full gain.
        EXPECT_NEAR(low.magnitudeAt(0.5f * rate, rate), 1.0f, 1e-6f) << rate;
        const SvfMix high = SvfMix::highShelf(1000.0f, 0.9f, rate);
        EXPECT_NEAR(high.magnitudeAt(0.01f, rate), 1.0f, 1e-6f) << rate;
        EXPECT_NEAR(high.magnitudeAt(0.5f * rate, rate), 0.9f, 1e-6f) << rate;
    }
}
} // namespace sorvan::engine
