#include "match/search/Compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace sorvan::match
{
namespace
{
constexpr int frames = 200;

// Energies spread over four decades, different in every band and frame.
Envelopes randomEnvelopes(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> decades(-4.0, 0.0);
    Envelopes e;
    e.frames = frames;
    for (auto& band : e.bands)
    {
        band.resize(frames);
        for (double& v : band)
            v = std::pow(10.0, decades(rng));
    }
    return e;
}

Envelopes silent()
{
    Envelopes e;
    e.frames = frames;
    for (auto& band : e.bands)
        band.assign(frames, 0.0);
    return e;
}

// wet = dryShare x dry + gains[k] x candidate, every band valid.
Target targetOf(const Envelopes& dry, const Envelopes& candidate, double dryShare,
                const std::array<double, 9>& gains)
{
    Target t;
    t.dry = dry;
    t.wet = silent();
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < frames; ++i)
            t.wet.bands[k][i] = dryShare * dry.bands[k][i] + gains[k] * candidate.bands[k][i];
    t.valid.fill(true);
    t.floor.fill(1e-9);
    return t;
}

TEST(Compare, RecoversKnownGainsAndDryShare)
{
    const Envelopes candidate = randomEnvelopes(1);
    const Envelopes dry = randomEnvelopes(2);
    std::array<double, 9> quarter, two, perBand;
    quarter.fill(0.25);
    two.fill(2.0);
    for (int k = 0; k < 9; ++k)
        perBand[k] = std::pow(10.0, 0.3 * (k - 4));

    const struct
    {
        const char* name;
        Envelopes dry;
        double dryShare;
        std::array<double, 9> gains;
        bool perBand;
    } cases[] = {
        {"candidate four times the wet, silent dry", silent(), 0.0, quarter, true},
        {"same, one gain for all bands", silent(), 0.0, quarter, false},
        {"wet = 0.3 dry + 2 candidate", dry, 0.3, two, true},
        {"same, one gain for all bands", dry, 0.3, two, false},
        {"a different gain per band", silent(), 0.0, perBand, true},
        {"a different gain per band over a dry share", dry, 0.5, perBand, true},
    };
    for (const auto& c : cases)
    {
        const Fit fit = compare(targetOf(c.dry, candidate, c.dryShare, c.gains), candidate, c.perBand, false);
        EXPECT_NEAR(fit.dry, c.dryShare, 1e-6) << c.name;
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(fit.gains[k], c.gains[k], 1e-5 * c.gains[k]) << c.name << ", band " << k;
        EXPECT_LT(fit.envelopeDb, 1e-4) << c.name;
        EXPECT_EQ(fit.differenceDb, fit.envelopeDb) << c.name;
    }
}

TEST(Compare, OneGainForAllBandsLeavesTheirSpreadAsDifference)
{
    const Envelopes candidate = randomEnvelopes(3);
    std::array<double, 9> gains;
    for (int k = 0; k < 9; ++k)
        gains[k] = k % 2 == 0 ? 2.0 : 0.5; // +-3 dB around the common gain
    const Target target = targetOf(silent(), candidate, 0.0, gains);
    const Fit common = compare(target, candidate, false, false);
    EXPECT_NEAR(common.envelopeDb, 3.0103, 0.05);
    for (int k = 1; k < 9; ++k)
        EXPECT_EQ(common.gains[k], common.gains[0]);
    EXPECT_LT(compare(target, candidate, true, false).envelopeDb, 1e-4);
}

TEST(Compare, IgnoringTheDryFitsTheGainsAlone)
{
    const Envelopes candidate = randomEnvelopes(4);
    std::array<double, 9> two;
    two.fill(2.0);
    const Target target = targetOf(randomEnvelopes(5), candidate, 0.3, two);
    const Fit fit = compare(target, candidate, true, true);
    EXPECT_EQ(fit.dry, 0.0);
    EXPECT_GT(fit.envelopeDb, 0.1);
}

TEST(Compare, EmptyOrInvalidInputsGiveTheirFixedAnswers)
{
    const Envelopes candidate = randomEnvelopes(6);
    std::array<double, 9> one;
    one.fill(1.0);
    Target target = targetOf(randomEnvelopes(7), candidate, 0.2, one);
    target.valid[3] = false;

    Envelopes none;
    for (const bool perBand : {true, false})
    {
        const Fit fit = compare(target, none, perBand, false);
        EXPECT_EQ(fit.dry, 0.0);
        EXPECT_EQ(fit.envelopeDb, 0.0);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(fit.gains[k], perBand && k == 3 ? 0.0 : 1e-12) << perBand << " band " << k;
    }

    target.valid.fill(false);
    EXPECT_EQ(compare(target, candidate, true, false).gains, (std::array<double, 9>{}));
    const Fit common = compare(target, candidate, false, false);
    EXPECT_EQ(common.gains[0], 1e-12);
    EXPECT_EQ(common.envelopeDb, 0.0);
}

TEST(Compare, FramesUnderTheFloorCountNowhereAndMeasureAsTheFloor)
{
    // Band 0 only: the first half is at the floor on both sides, the second half has the
    // candidate 30 dB under a wet clip that sits far above the floor.
    Target target;
    target.valid[0] = true;
    target.floor.fill(1e-3);
    target.dry = silent();
    target.wet = silent();
    Envelopes candidate = silent();
    for (int i = frames / 2; i < frames; ++i)
    {
        target.wet.bands[0][i] = 1.0;
        candidate.bands[0][i] = i % 2 ? 1.0 : 1e-3;
    }
    for (int i = 0; i < frames / 2; ++i)
        candidate.bands[0][i] = target.wet.bands[0][i] = 1e-6;
    const Fit fit = compare(target, candidate, true, false);
    // Half the counted frames sit about 15 dB on either side of the fitted level.
    EXPECT_NEAR(fit.envelopeDb, 15.0, 0.5);
}

TEST(Compare, AFloorTakenOutOfTheBounceLeavesItsTailToCompare)
{
    // A tail falling 40 dB in every band, a quarter of the candidate's, over a floor 30 dB
    // under its top: its last frames flatten into the floor.
    constexpr double floor = 1e-3;
    Envelopes candidate = silent();
    for (auto& band : candidate.bands)
        for (int i = 0; i < frames; ++i)
            band[i] = 4.0 * std::pow(10.0, -4.0 * i / frames);
    std::array<double, 9> quarter;
    quarter.fill(0.25);
    Target target = targetOf(silent(), candidate, 0.0, quarter);
    for (auto& band : target.wet.bands)
        for (double& v : band)
            v += floor;

    // Compared as it is down to 6 dB over the floor, the bounce's flattened end reads the
    // candidate's as too steep: their levels differ where the floor adds to the tail.
    target.floor.fill(4.0 * floor);
    EXPECT_GT(compare(target, candidate, true, false).envelopeDb, 0.2);

    // With the floor taken out, the tail down to the floor's own level is the candidate's.
    target.underTail.fill(floor);
    target.floor.fill(floor);
    const Fit fit = compare(target, candidate, true, false);
    EXPECT_LT(fit.envelopeDb, 1e-3);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(fit.gains[k], 0.25, 1e-4) << "band " << k;
}

TEST(Compare, OnsetsJoinTheDifferenceWhereTheyQualify)
{
    const Envelopes candidate = randomEnvelopes(8);
    std::array<double, 9> one;
    one.fill(1.0);
    Target target = targetOf(silent(), candidate, 0.0, one);
    for (int k = 0; k < 9; ++k)
        target.wet.bands[k][0] *= 10.0; // one frame 10 dB off: a non-zero envelope difference
    target.positions = {10, 11, 12};
    target.weights = {2.0, 2.0, 1.0};
    Envelopes withOnsets = candidate;
    for (int k = 0; k < 9; ++k)
    {
        target.dry.at[k] = {0.0, 0.0, 0.0};
        target.wet.at[k] = {1.0, 1.0, 1.0};
        withOnsets.at[k] = {1.0, 1.0, 10.0}; // the last onset 10 dB loud
    }
    target.atFloor.fill(1e-6);

    // No band valid for onsets: the onset error is 0 and only its weight remains.
    Fit fit = compare(target, withOnsets, true, false);
    EXPECT_EQ(fit.onsetDb, 0.0);
    EXPECT_NEAR(fit.differenceDb, std::sqrt(0.7) * fit.envelopeDb, 1e-12);

    for (int k = 3; k < 9; ++k)
        target.atValid[k] = true;
    fit = compare(target, withOnsets, true, false);
    const double expectedOnset = std::sqrt(1.0 * 100.0 / 5.0);
    EXPECT_NEAR(fit.onsetDb, expectedOnset, 0.1);
    EXPECT_NEAR(fit.differenceDb,
                std::sqrt(0.7 * fit.envelopeDb * fit.envelopeDb + 0.3 * fit.onsetDb * fit.onsetDb), 1e-12);
}
} // namespace
} // namespace sorvan::match
