#include "match/search/SearchSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvan::match
{
namespace
{
std::vector<double> all(double x)
{
    return std::vector<double>(searchDims().size(), x);
}

TEST(SearchSpace, CornersOfTheCubeGiveTheRangeEnds)
{
    const Params lo = searchParams(Params{}, all(0.0));
    const Params hi = searchParams(Params{}, all(1.0));
    const struct
    {
        const char* name;
        float Params::*field;
        float atZero;
        float atOne;
    } rows[] = {
        {"decay", &Params::decay, 0.3f, 30.0f},
        {"size", &Params::size, 0.0f, 1.0f},
        {"predelay", &Params::predelayMs, 0.0f, 300.0f},
        {"highs", &Params::highs, 0.02f, 1.5f},
        {"lows", &Params::lows, 0.25f, 3.0f},
        {"highxover", &Params::highCrossoverHz, 1000.0f, 20000.0f},
        {"lowxover", &Params::lowCrossoverHz, 100.0f, 2000.0f},
        {"attack", &Params::attackSeconds, 0.0f, 1.5f},
        {"early", &Params::early, 0.0f, 1.9905359f},
        {"density", &Params::density, 0.0f, 1.0f},
        {"softstart", &Params::softStart, 0.0f, 1.0f},
        {"distance", &Params::distance, 0.0f, 0.5f},
    };
    for (const auto& r : rows)
    {
        EXPECT_NEAR(lo.*r.field, r.atZero, 1e-5f * std::max(1.0f, r.atZero)) << r.name;
        EXPECT_NEAR(hi.*r.field, r.atOne, 1e-5f * std::max(1.0f, r.atOne)) << r.name;
    }
}

TEST(SearchSpace, OnlyTheExponentialSettersClampTheirCoordinate)
{
    auto x = all(0.5);
    x[0] = 1.5; // decay
    x[2] = 1.5; // pre-delay
    const Params p = searchParams(Params{}, x);
    EXPECT_NEAR(p.decay, 30.0f, 1e-4f);
    EXPECT_NEAR(p.predelayMs, 675.0f, 1e-3f);
}

TEST(SearchSpace, CrossoversAreKeptAnOctaveApart)
{
    auto x = all(0.5);
    x[5] = 0.0; // highs crossover 1 kHz
    x[6] = 1.0; // lows crossover 2 kHz
    const Params p = searchParams(Params{}, x);
    EXPECT_FLOAT_EQ(p.highCrossoverHz, 4000.0f);
    EXPECT_FLOAT_EQ(p.lowCrossoverHz, 2000.0f);
}

TEST(SearchSpace, GettersInvertSettersInsideTheRanges)
{
    const struct
    {
        bool motion;
        std::size_t index;
        float Params::*field;
        float value;
    } rows[] = {
        {false, 0, &Params::decay, 2.5f},
        {false, 1, &Params::size, 0.3f},
        {false, 2, &Params::predelayMs, 20.0f},
        {false, 3, &Params::highs, 0.4f},
        {false, 4, &Params::lows, 1.2f},
        {false, 5, &Params::highCrossoverHz, 4500.0f},
        {false, 6, &Params::lowCrossoverHz, 320.0f},
        {false, 7, &Params::attackSeconds, 0.3f},
        {false, 8, &Params::early, 0.7f},
        {false, 9, &Params::density, 0.8f},
        {false, 10, &Params::softStart, 0.1f},
        {false, 11, &Params::distance, 0.3f},
        {true, 0, &Params::mod, 0.2f},
        {true, 1, &Params::chorus, 0.6f},
        {true, 2, &Params::modRate, 1.1f},
        {true, 3, &Params::chorusRate, 0.07f},
    };
    for (const auto& r : rows)
    {
        const Dim& dim = (r.motion ? motionDims() : searchDims())[r.index];
        Params p;
        p.*r.field = r.value;
        Params q;
        dim.set(q, dim.get(p));
        EXPECT_NEAR(q.*r.field, r.value, 2e-6f * r.value) << (r.motion ? "motion " : "main ") << r.index;
    }

    Params shortDecay;
    shortDecay.decay = 0.2f;
    EXPECT_EQ(searchDims()[0].get(shortDecay), 0.0);
    Params noEarly;
    noEarly.early = 0.0f;
    EXPECT_EQ(searchDims()[8].get(noEarly), 0.0);
    EXPECT_NEAR(searchDims()[8].get(Params{}), 2.0 / 3.0, 1e-7);
}

TEST(SearchSpace, CandidatesRenderWetOnlyWithTheEqNeutralAndTheSwitchesKept)
{
    Params base;
    base.type = DarkHall;
    base.freeze = true;
    base.mix = 0.2f;
    base.ducking = 0.7f;
    base.bassMonoHz = 120.0f;
    base.lowCut24 = base.highCut24 = base.highCutVintage = 1.0f;
    base.eqLowDb = 3.0f;
    base.eqMidDb = -4.0f;
    base.eqHighDb = 5.0f;
    base.eqTiltDb = 2.0f;
    base.lowCutOn = 0.0f;
    base.width = 0.4f;
    base.mod = 0.9f;
    const Params p = searchParams(base, all(0.5));
    EXPECT_EQ(p.type, Custom);
    EXPECT_FALSE(p.freeze);
    EXPECT_EQ(p.mix, 1.0f);
    EXPECT_EQ(p.ducking, 0.0f);
    EXPECT_EQ(p.bassMonoHz, 0.0f);
    EXPECT_EQ(p.lowCutHz, 20.0f);
    EXPECT_EQ(p.highCutHz, 20000.0f);
    EXPECT_EQ(p.lowCut24 + p.highCut24 + p.highCutVintage, 0.0f);
    EXPECT_EQ(p.eqLowDb + p.eqMidDb + p.eqHighDb + p.eqTiltDb, 0.0f);
    EXPECT_EQ(p.lowCutOn, 0.0f);
    EXPECT_EQ(p.highCutOn, 1.0f);
    EXPECT_EQ(p.width, 0.4f);
    EXPECT_EQ(p.mod, 0.9f);
}
} // namespace
} // namespace sorvan::match
