/*
 * Checks the two halves of EQ matching. eqFineDb turns settings into one dB value per band and is
 * first held against its own recipe, worked out point by point. The fitEq tests then use it both
 * to make targets and to judge results, so they rest on those first tests. fitEq writes into the
 * Params it is given and draws from the caller's generator, which is why each test seeds its own.
 */
#include "match/search/EqFit.h"

#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvan::match
{
namespace
{
std::array<bool, fineBands> allBands()
{
    std::array<bool, fineBands> v;
    v.fill(true);
    return v;
}

// Root mean square of (a - b) less its mean over the valid bands: the fit's shape error.
double shapeErrorDb(const std::array<double, fineBands>& a, const std::array<double, fineBands>& b,
                    const std::array<bool, fineBands>& valid)
{
    // Needs at least one valid band, since n divides both sums. Taking out the mean makes a
    // constant offset cost nothing: differences of 5, 5 and 5 dB give 0, while 4, 5 and 6 give
    // sqrt(2/3), about 0.82.
    double mean = 0.0, n = 0.0;
    for (int k = 0; k < fineBands; ++k)
        if (valid[std::size_t(k)])
        {
            mean += a[std::size_t(k)] - b[std::size_t(k)];
            n += 1.0;
        }
    mean /= n;
    double sq = 0.0;
    for (int k = 0; k < fineBands; ++k)
        if (valid[std::size_t(k)])
            sq += std::pow(a[std::size_t(k)] - b[std::size_t(k)] - mean, 2.0);
    return std::sqrt(sq / n);
}

TEST(EqFineDb, AveragesTheEstimatorOverThreePointsPerBand)
{
    Params p;
    p.lowCutHz = 80.0f;
    p.lowCut24 = 1.0f;
    p.highCutHz = 9000.0f;
    p.highCutVintage = 1.0f;
    p.eqLowDb = 4.0f;
    p.eqMidDb = -6.0f;
    p.eqMidQ = 2.0f;
    p.eqHighDb = 3.0f;
    p.eqTiltDb = 1.5f;
    const auto db = eqFineDb(p, 48000.0);
    for (int k = 0; k < fineBands; ++k)
    {
        // The mean is taken over powers, not decibels, at the centre and a ninth of an octave to
        // each side.
        double sum = 0.0;
        for (const double offset : {std::pow(2.0, -1.0 / 9.0), 1.0, std::pow(2.0, 1.0 / 9.0)})
            sum += std::pow(10.0, Reverb::eqResponseDb(p, float(fineBandHz(k) * offset)) / 10.0);
        // The comparison is exact, so the expected value is narrowed to float and widened again;
        // the plain double would differ in its last digits.
        EXPECT_EQ(db[std::size_t(k)], double(float(10.0 * std::log10(sum / 3.0)))) << k;
    }
}

TEST(EqFineDb, PointsAtOrAboveTheLimitCountAsSilence)
{
    Params flat;
    flat.lowCutOn = flat.highCutOn = 0.0f;
    // Band 25's points lie at 14.8, 16 and 17.3 kHz.
    const struct
    {
        // The limit is half the rate. At 34 kHz it drops the top point, leaving 10 log10(2/3) =
        // -1.7609; at 31 kHz one point is left, 10 log10(1/3) = -4.7712; at 29 kHz none is, and
        // the band reads -120.
        double rate;
        double expected;
    } cases[] = {{48000.0, 0.0}, {34000.0, -1.7609}, {31000.0, -4.7712}, {29000.0, -120.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(eqFineDb(flat, c.rate)[25], c.expected, 1e-3) << c.rate;
}

TEST(FitEq, RecoversAKnownEqUpToAConstantOffset)
{
    const auto eq = [](float lowCut, float lowCut24, float highCut, float highCut24, float vintage,
                       float lowDb, float midHz, float midDb, float midQ, float highDb) {
        Params p;
        p.lowCutHz = lowCut;
        p.lowCut24 = lowCut24;
        p.highCutHz = highCut;
        p.highCut24 = highCut24;
        p.highCutVintage = vintage;
        p.eqLowHz = 160.0f;
        p.eqLowDb = lowDb;
        p.eqMidHz = midHz;
        p.eqMidDb = midDb;
        p.eqMidQ = midQ;
        p.eqHighHz = 6000.0f;
        p.eqHighDb = highDb;
        return p;
    };
    std::array<bool, fineBands> inner = allBands();
    inner[0] = inner[1] = inner[25] = false;
    const struct
    {
        const char* name;
        Params eq;
        double offsetDb;
        double rate;
        std::array<bool, fineBands> valid;
    } cases[] = {
        {"gentle cuts, three bands", eq(40, 0, 15000, 0, 0, 4, 2000, -4, 1.2f, -3), 5.0, 48000.0, allBands()},
        {"24 dB cuts", eq(200, 1, 5000, 1, 0, 0, 1000, 3, 0.8f, 0), -10.0, 48000.0, allBands()},
        {"vintage wall", eq(30, 1, 9000, 1, 1, -5, 700, 2, 1.0f, -3), 2.0, 44100.0, inner},
        {"12 dB high cut over a 24 dB low cut", eq(300, 1, 3000, 0, 0, 3, 1500, -6, 0.8f, 0), 0.0, 96000.0,
         inner},
    };
    for (const auto& c : cases)
    {
        auto target = eqFineDb(c.eq, c.rate);
        // Shifts the whole curve, which shapeErrorDb ignores: the fit has to find the shape
        // whatever the level.
        for (double& v : target)
            v += c.offsetDb;
        Params fitted;
        std::mt19937 rng(7);
        fitEq(fitted, target, c.valid, c.rate, rng);
        EXPECT_LT(shapeErrorDb(eqFineDb(fitted, c.rate), target, c.valid), 0.3) << c.name;
        EXPECT_EQ(fitted.eqTiltDb, 0.0f) << c.name;
    }
}

TEST(FitEq, SameArgumentsAndGeneratorStateGiveTheSameResult)
{
    Params start;
    start.lowCutOn = 0.0f;
    start.decay = 3.3f;
    std::array<double, fineBands> target{};
    for (int k = 0; k < fineBands; ++k)
        target[std::size_t(k)] = 6.0 * std::sin(0.4 * k);
    std::mt19937 a(99), b(99);
    // Moves both generators off their freshly seeded state by the same five draws.
    a.discard(5);
    b.discard(5);
    Params x = start, y = start;
    fitEq(x, target, allBands(), 48000.0, a);
    fitEq(y, target, allBands(), 48000.0, b);
    for (const auto field :
         {&Params::lowCutHz, &Params::lowCut24, &Params::highCutHz, &Params::highCut24,
          &Params::highCutVintage, &Params::eqLowHz, &Params::eqLowDb, &Params::eqMidHz, &Params::eqMidDb,
          &Params::eqMidQ, &Params::eqHighHz, &Params::eqHighDb, &Params::eqTiltDb})
        EXPECT_EQ(x.*field, y.*field);
    // Equal states afterwards mean both fits used up the same draws, so whatever the caller draws
    // next is repeatable too.
    EXPECT_EQ(a, b);
    // Only the EQ fields move; the cut switches stay as they were.
    EXPECT_EQ(x.lowCutOn, 0.0f);
    EXPECT_EQ(x.highCutOn, 1.0f);
    EXPECT_EQ(x.decay, 3.3f);
}

TEST(FitEq, WithoutValidBandsTheDefaultEqWins)
{
    Params p;
    // Starts away from the expected result, so a fit that left these fields alone would fail.
    p.eqLowDb = 5.0f;
    p.lowCut24 = 1.0f;
    p.highCutVintage = 1.0f;
    p.eqTiltDb = 2.0f;
    std::array<bool, fineBands> none{};
    std::mt19937 rng(3);
    fitEq(p, {}, none, 48000.0, rng);
    EXPECT_FLOAT_EQ(p.lowCutHz, 20.0f);
    EXPECT_FLOAT_EQ(p.highCutHz, 20000.0f);
    EXPECT_EQ(p.lowCut24 + p.highCut24 + p.highCutVintage, 0.0f);
    EXPECT_EQ(p.eqLowDb, 0.0f);
    EXPECT_EQ(p.eqMidDb, 0.0f);
    EXPECT_EQ(p.eqHighDb, 0.0f);
    EXPECT_EQ(p.eqTiltDb, 0.0f);
}
} // namespace
} // namespace sorvan::match
