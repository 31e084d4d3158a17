/*
 * Checks how the search describes a reverb: a vector of coordinates, one per search dimension and
 * nominally from 0 to 1, is turned into Params and back. searchParams writes a whole vector onto a
 * base setting, while each Dim carries a set and a get that convert a single coordinate.
 * heldAtMainBand then restates a candidate so that its decay setting agrees with what it rings at
 * 1 kHz. Dimensions are addressed by position, so the order of searchDims() and motionDims() is
 * part of what these tests pin down.
 */
#include "match/search/SearchSpace.h"

#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace sorvan::match
{
namespace
{
// Sized from searchDims(), so the vector keeps one coordinate per dimension if their number
// changes; the literal indices in the tests do not follow a reordering.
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
        // The tolerance is relative for ends above 1 and absolute below: 20000 Hz may be off by
        // 0.2 Hz, 0.02 by 1e-5.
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
    // The lows crossover wins: it stays at 2 kHz and the highs crossover is raised from 1 kHz to
    // twice that, 4 kHz.
    EXPECT_FLOAT_EQ(p.highCrossoverHz, 4000.0f);
    EXPECT_FLOAT_EQ(p.lowCrossoverHz, 2000.0f);
}

TEST(SearchSpace, SettingsWhoseShelvesSet1kHzAreSaidWithThe1kHzDecay)
{
    // Each row's shelf reaches 1 kHz: the decay setting then is no decay the reverb has there.
    // Held, the setting is the 1 kHz decay (within 15 %) and every octave rings about as before.
    const auto decays = [](const Params& p) {
        std::array<double, 9> t{};
        // Nine octave centres from 62.5 Hz to 16 kHz; k = 4 is 1 kHz.
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = double(Reverb::decayAt(p, float(62.5 * std::exp2(double(k)))));
        return t;
    };
    // The ratio is 1 when the decay setting is the 1 kHz decay. The checks take the absolute log
    // of it, so ringing too long and too short by the same factor count alike.
    const auto at1k = [](const Params& p) { return double(Reverb::decayAt(p, 1000.0f)) / double(p.decay); };
    const struct
    {
        const char* name;
        float decay, lows, highs, lowHz, highHz;
    } rows[] = {{"dark: long decay under short lows at 2 kHz", 5.23f, 0.346f, 0.3f, 1998.0f, 3996.0f},
                {"bright lows: long lows at 2 kHz", 1.0f, 3.0f, 1.0f, 2000.0f, 8000.0f},
                {"short highs from 1 kHz", 3.0f, 1.0f, 0.4f, 300.0f, 1000.0f}};
    for (const auto& r : rows)
    {
        Params p;
        p.decay = r.decay;
        p.lows = r.lows;
        p.highs = r.highs;
        p.lowCrossoverHz = r.lowHz;
        p.highCrossoverHz = r.highHz;
        // A row already within 15 % would give heldAtMainBand little or nothing to correct, and
        // the checks below would pass without testing it.
        ASSERT_GT(std::abs(std::log(at1k(p))), std::log(1.15)) << r.name << ": the row must show the fault";
        const Params held = heldAtMainBand(p);
        EXPECT_LE(std::abs(std::log(at1k(held))), std::log1p(mainBandHeld)) << r.name;
        // Three bands cannot always say a bump between the crossovers once 1 kHz lies in the
        // mids: an octave may move by a third, the octaves on the whole by a few per cent.
        const auto before = decays(p), after = decays(held);
        double sum = 0.0;
        for (std::size_t k = 0; k < before.size(); ++k)
        {
            const double off = std::abs(std::log(after[k] / before[k]));
            EXPECT_LE(off, std::log(1.35)) << r.name << ", octave " << k;
            sum += off;
        }
        // A mean absolute log ratio of 0.08 is about 8 % per octave, so one octave may use its
        // wider allowance only if the others barely move.
        EXPECT_LE(sum / double(before.size()), 0.08) << r.name;
    }

    // Over the cube, every candidate held is within, and one already within is left alone.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 500; ++i)
    {
        auto x = all(0.0);
        for (auto& c : x)
            c = u(rng);
        const Params p = searchParams(Params{}, x);
        const Params held = heldAtMainBand(p);
        ASSERT_LE(std::abs(std::log(at1k(held))), std::log1p(mainBandHeld)) << i;
        // Compared byte for byte, so a candidate already within may not even be recomputed to
        // nearly equal values.
        if (std::abs(std::log(at1k(p))) <= std::log1p(mainBandHeld))
            ASSERT_EQ(std::memcmp(&p, &held, sizeof(Params)), 0) << i;
    }
}

// Main and motion dimensions are numbered separately, each from 0, hence the flag beside the index
// in every row.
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
        // Starts from the defaults rather than from p, so the value can reach q only through the
        // coordinate.
        Params q;
        dim.set(q, dim.get(p));
        EXPECT_NEAR(q.*r.field, r.value, 2e-6f * r.value) << (r.motion ? "motion " : "main ") << r.index;
    }

    Params shortDecay;
    shortDecay.decay = 0.2f;
    // 0.2 s lies under the 0.3 s end of the range; the getter gives the end's coordinate, not a
    // negative one.
    EXPECT_EQ(searchDims()[0].get(shortDecay), 0.0);
    Params noEarly;
    noEarly.early = 0.0f;
    EXPECT_EQ(searchDims()[8].get(noEarly), 0.0);
    EXPECT_NEAR(searchDims()[8].get(Params{}), 2.0 / 3.0, 1e-7);
}

TEST(SearchSpace, CandidatesRenderWetOnlyWithTheEqNeutralAndTheSwitchesKept)
{
    // The base differs from what a candidate needs in its type, freeze, mix, ducking, bass mono,
    // cut slopes and EQ gains, so a value carried over shows up below.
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
    // One sum can stand for four checks because no selection of the base's gains 3, -4, 5 and 2
    // adds up to 0: any of them left in place would show.
    EXPECT_EQ(p.eqLowDb + p.eqMidDb + p.eqHighDb + p.eqTiltDb, 0.0f);
    EXPECT_EQ(p.lowCutOn, 0.0f);
    EXPECT_EQ(p.highCutOn, 1.0f);
    // Width and mod are not among the coordinates searchParams sets, so the base's values must
    // survive; mod has its own place in motionDims().
    EXPECT_EQ(p.width, 0.4f);
    EXPECT_EQ(p.mod, 0.9f);
}
} // namespace
} // namespace sorvan::match
