/*
 * Checks how EnvelopeAnalyser cuts a signal into frames and sums their energy into nine octave
 * bands. The tests go from the frame sizes, through tones on a regular grid and the averaging of
 * chosen frames, to Stream, which takes the signal in blocks and must end with the figures of
 * analyse() and analyseAt().
 */
#include "match/search/EnvelopeAnalyser.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

namespace sorvan::match
{
namespace
{
TEST(EnvelopeAnalyser, FrameSizeAndHopFollowTheRate)
{
    const struct
    {
        double rate, hop, window;
        int fftSize, hopSamples;
    } cases[] = {{48000, 0.01, 0.04, 2048, 480},
                 {48000, 0.0025, 0.005, 256, 120},
                 {44100, 0.01, 0.04, 2048, 441},
                 {44100, 0.0025, 0.005, 256, 110},
                 {96000, 0.01, 0.04, 4096, 960}};
    // The FFT size is the window rounded up to a power of two and the hop is rounded to whole
    // samples: at 44100 Hz, 0.005 s is 220.5 samples and gives 256, and 0.0025 s is 110.25 and
    // gives 110.
    for (const auto& c : cases)
    {
        const EnvelopeAnalyser a(c.rate, c.hop, c.window);
        EXPECT_EQ(a.fftSize, c.fftSize) << c.rate;
        EXPECT_EQ(a.hop, c.hopSamples) << c.rate;
    }
    const EnvelopeAnalyser fine(48000, 0.0025, 0.005);
    // Bins of a 256-point FFT at 48 kHz lie 187.5 Hz apart, too coarse for the lowest octave,
    // which still gets bin 1 rather than an empty range or the DC bin.
    EXPECT_EQ(fine.binLo[0], 1);
    EXPECT_EQ(fine.binHi[0], 1);
}

TEST(EnvelopeAnalyser, ARegularGridPutsEachToneInItsBand)
{
    const EnvelopeAnalyser a(48000, 0.01, 0.04);
    EXPECT_EQ(a.analyse(nullptr, nullptr, 0).frames, 0);
    for (int k = 1; k < 9; ++k)
    {
        const auto x = test::sine(24000, 62.5 * (1 << k), 48000, 0.5f);
        const Envelopes e = a.analyse(x.data(), x.data(), x.size());
        // 24000 samples at a hop of 480 make 50 frames; frame 25, read below, lies in the middle
        // of the tone.
        ASSERT_EQ(e.frames, 50);
        for (int j = 0; j < 9; ++j)
            if (j != k)
                EXPECT_GT(e.bands[std::size_t(k)][25], 100.0 * e.bands[std::size_t(j)][25])
                    << k << " vs " << j;
    }
}

TEST(EnvelopeAnalyser, ChosenFramesAverageOnlyWithAdjacentNeighbours)
{
    const EnvelopeAnalyser a(48000, 0.0025, 0.005);
    const auto x = test::noise(20000, 9);
    const std::vector<int> frames{10, 11, 12, 20};
    const auto at = a.analyseAt(x.data(), x.data(), x.size(), frames);
    std::vector<std::complex<float>> scratch(static_cast<std::size_t>(a.fftSize));
    std::array<double, 9> raw[4];
    // Energies of the single frames before averaging, from which the expected means are built by
    // hand.
    for (std::size_t i = 0; i < 4; ++i)
        a.frameEnergy(x.data(), x.data(), x.size(), frames[i], scratch, raw[i]);
    for (int k = 1; k < 9; ++k)
    {
        const auto b = std::size_t(k);
        // Frame 10 has only 11 beside it in the list, 11 has both neighbours, and 20 has none, so
        // it stays as measured.
        EXPECT_DOUBLE_EQ(at[b][0], (raw[0][b] + raw[1][b]) / 2.0);
        EXPECT_DOUBLE_EQ(at[b][1], (raw[0][b] + raw[1][b] + raw[2][b]) / 3.0);
        EXPECT_DOUBLE_EQ(at[b][2], (raw[1][b] + raw[2][b]) / 2.0);
        EXPECT_DOUBLE_EQ(at[b][3], raw[3][b]);
    }
}
// A render is measured block by block while it is made; the figures must not depend on
// how the signal was split.
TEST(EnvelopeAnalyser, AStreamMeasuresExactlyWhatTheWholeSignalGives)
{
    const EnvelopeAnalyser coarse(48000, 0.01, 0.04), fine(48000, 0.0025, 0.005);
    const auto left = test::noise(10007, 3), right = test::noise(10007, 4);
    const std::vector<int> chosen{0, 1, 2, 7, 40, 41, 83}; // the last ones run past the end
    const Envelopes whole = coarse.analyse(left.data(), right.data(), left.size());
    const auto wholeAt = fine.analyseAt(left.data(), right.data(), left.size(), chosen);
    for (const std::size_t block :
         {std::size_t(1), std::size_t(7), std::size_t(512), std::size_t(3000), left.size()})
    {
        // Both streams are told the full length up front; only the second gets a list of frames.
        EnvelopeAnalyser::Stream grid(coarse, left.size()), at(fine, left.size(), &chosen);
        for (std::size_t s = 0; s < left.size(); s += block)
        {
            const std::size_t count = std::min(block, left.size() - s);
            grid.push(left.data() + s, right.data() + s, count);
            at.push(left.data() + s, right.data() + s, count);
        }
        const Envelopes e = grid.envelopes();
        // Compared exactly, with no tolerance, from single samples up to the whole signal in one
        // push.
        EXPECT_EQ(e.frames, whole.frames) << block;
        EXPECT_EQ(e.bands, whole.bands) << block;
        EXPECT_EQ(at.energiesAt(), wholeAt) << block;
    }
}
} // namespace
} // namespace sorvan::match
