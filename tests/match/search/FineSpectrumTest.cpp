/*
 * Checks the short-time band spectrum of a stereo signal: how many frames a length yields, whether
 * a tone lands in its own band, and what happens to bands beyond half the sample rate.
 * fineSpectrum takes one pointer per channel and a shared length, so mono tests pass the same
 * buffer twice.
 */
#include "match/search/FineSpectrum.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvan::match
{
namespace
{
TEST(FineSpectrum, OneFrameStartsEvery2048Samples)
{
    const struct
    {
        int samples;
        std::size_t frames;
    } cases[] = {{0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {10000, 5}};
    for (const auto& c : cases)
    {
        const auto x = test::noise(c.samples, 3);
        // The count rounds up, so a started stretch gets its own frame: 10000 / 2048 = 4.88 gives
        // 5.
        EXPECT_EQ(fineSpectrum(x.data(), x.data(), x.size(), 48000.0).size(), c.frames) << c.samples;
    }
}

TEST(FineSpectrum, ASineAtABandCentreStandsOverItsNeighbours)
{
    const struct
    {
        double rate;
        int band;
    } cases[] = {{48000.0, 13}, {48000.0, 4}, {44100.0, 20}, {96000.0, 25}, {22050.0, 23}};
    for (const auto& c : cases)
    {
        const auto x = test::sine(16384, fineBandHz(c.band), c.rate, 0.5f);
        const auto frames = fineSpectrum(x.data(), x.data(), x.size(), c.rate);
        const FineFrame& f = frames[2];
        const auto k = std::size_t(c.band);
        // Band 25 is the last and has no upper neighbour; the lower one needs a band of at least
        // 1.
        const double neighbour = std::max(f[k - 1], k + 1 < f.size() ? f[k + 1] : 0.0);
        EXPECT_GT(f[k], 10.0 * neighbour) << c.rate << " Hz, band " << c.band;
    }
}

TEST(FineSpectrum, BandsAboveTheTopBinStaySilentAndChannelsAreInterchangeable)
{
    const auto a = test::noise(9000, 11);
    const auto b = test::noise(9000, 12, 0.3f);
    const auto ab = fineSpectrum(a.data(), b.data(), a.size(), 22050.0);
    const auto ba = fineSpectrum(b.data(), a.data(), a.size(), 22050.0);
    ASSERT_EQ(ab.size(), ba.size());
    for (std::size_t t = 0; t < ab.size(); ++t)
    {
        EXPECT_EQ(ab[t][24], 0.0);
        EXPECT_EQ(ab[t][25], 0.0);
        EXPECT_GT(ab[t][23], 0.0);
        // Swapping the channels may change rounding, so equality is not exact; the absolute term
        // leaves a margin where a band is silent.
        for (int k = 0; k < fineBands; ++k)
            EXPECT_NEAR(ab[t][std::size_t(k)], ba[t][std::size_t(k)], 1e-5 * ab[t][std::size_t(k)] + 1e-12);
    }
}
} // namespace
} // namespace sorvan::match
