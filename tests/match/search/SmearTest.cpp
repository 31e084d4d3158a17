/*
 * Checks how Smear measures the fine spectral contrast of a reverb tail and scores other clips
 * against it. The Window tests feed synthetic signals to analyse and check its sizes, bands and
 * rows. The Smear tests build a reference from a dry and a wet clip, which fills windows,
 * usedFrames, cells and steadies; errorDb then measures a further clip against those targets. Most
 * of them share one rendered pair of clips, built on first use and then left unchanged.
 */
#include "match/search/Smear.h"

#include "match/search/FineSpectrum.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace sorvan::match
{
namespace
{
constexpr double rate = 48000.0;

Audio stereo(std::vector<float> left, std::vector<float> right, double sampleRate = rate)
{
    return {std::move(left), std::move(right), sampleRate};
}

// Three short noise bursts in 4 s, and the same through the engine's reverb (wet only):
// a tail the dry clip leaves alone.
struct Bounces
{
    Audio dry;
    Audio wet;
};

// The render is costly, so a static local makes it once, on the first call, and later tests get
// the same const clips.
const Bounces& bounces()
{
    static const Bounces b = [] {
        // 192000 samples. Each burst lasts 2400 samples, or 50 ms, and the last ends at sample
        // 98400, so about 1.95 s of wet tail follow it with nothing in the dry clip.
        const int n = int(4.0 * rate);
        std::vector<float> x(std::size_t(n), 0.0f);
        const auto burst = test::noise(2400, 5, 0.5f);
        for (const int at : {0, 48000, 96000})
            std::copy(burst.begin(), burst.end(), x.begin() + at);
        Params p;
        p.decay = 1.5f;
        p.mix = 1.0f;
        p.predelayMs = 0.0f;
        const test::Stereo wet = test::render(p, test::both(x), rate);
        return Bounces{stereo(x, x), stereo(wet.left, wet.right)};
    }();
    return b;
}

TEST(SmearWindow, SizeAndBandsFollowTheLengthAndRate)
{
    // Sizes are the power of two nearest to seconds times rate, not the next one up: 0.17 s at 48
    // kHz is 8160 samples and gives 8192, while 0.17 s at 8 kHz is 1360 and gives 1024. Bands step
    // by a third of an octave: 315 to 5040 Hz is four octaves, so 12 steps and 13 bands. A
    // lowestHz of 0 leaves the lowest band's centre unchecked.
    const struct
    {
        double seconds, rate;
        int size;
        std::size_t bands;
        double lowestHz, highestHz;
    } cases[] = {
        {0.17, 44100.0, 8192, 13, 315.0, 5040.0}, {0.17, 48000.0, 8192, 13, 315.0, 5040.0},
        {0.68, 48000.0, 32768, 19, 78.7, 5040.0}, {0.17, 22050.0, 4096, 13, 315.0, 5040.0},
        {0.68, 96000.0, 65536, 19, 78.7, 5040.0}, {0.17, 8000.0, 1024, 10, 0.0, 3175.0},
        {0.68, 8000.0, 4096, 16, 0.0, 3175.0},
    };
    for (const auto& c : cases)
    {
        const Smear::Window w(c.seconds, c.rate);
        EXPECT_EQ(w.size, c.size) << c.seconds << " s at " << c.rate;
        ASSERT_EQ(w.bands.size(), c.bands) << c.seconds << " s at " << c.rate;
        for (const auto& [lo, hi] : w.bands)
            EXPECT_GE(hi - lo, 12);
        const double binHz = c.rate / c.size;
        // The geometric mean of a band's edge bins, times the bin width, is its centre in Hz.
        // Edges fall on whole bins, hence the 8 % tolerance, which is still far less than the 26 %
        // between neighbouring bands.
        EXPECT_NEAR(std::sqrt(w.bands.back().first * w.bands.back().second) * binHz, c.highestHz,
                    0.08 * c.highestHz);
        if (c.lowestHz > 0.0)
            EXPECT_NEAR(std::sqrt(w.bands.front().first * w.bands.front().second) * binHz, c.lowestHz,
                        0.08 * c.lowestHz);
    }
}

TEST(SmearWindow, SilenceAndFramesOutsideTheClipMeasureAsSilence)
{
    const Smear::Window w(0.17, rate);
    const Audio silent = stereo(std::vector<float>(20000, 0.0f), std::vector<float>(20000, 0.0f));
    const Audio tone = stereo(test::sine(20000, 1000.0, rate), test::sine(20000, 1000.0, rate));
    for (const Audio* clip : {&silent, &tone})
    {
        const bool isTone = clip == &tone;
        // The silent clip is read at frames 0 and 2, inside it; the tone at frames 10 and 40, past
        // its 20000 samples. Both must give a row per requested frame with the same fixed values:
        // a level of -300 dB and a flat shape, never an infinity from the logarithm of zero.
        const auto rows = w.analyse(*clip, {isTone ? 10 : 0, isTone ? 40 : 2}, true);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows)
            for (const Smear::Measure& m : row)
            {
                EXPECT_EQ(m.levelDb, -300.0f);
                EXPECT_EQ(m.contrastDb, 0.0f);
                for (const float v : m.shapeDb)
                    EXPECT_EQ(v, 0.0f);
            }
    }
}

TEST(SmearWindow, ASineStandsOutOfItsBandAndRowsFollowTheFrameList)
{
    const Smear::Window w(0.17, rate);
    const double hz = fineBandHz(13);
    const Audio tone = stereo(test::sine(40000, hz, rate, 0.5f), test::sine(40000, hz, rate, 0.5f));
    // The frame list is neither sorted nor free of repeats. Rows must come back in its order, so
    // rows 0 and 2 both hold frame 3 and have to match exactly.
    const auto rows = w.analyse(tone, {3, 1, 3}, true);
    ASSERT_EQ(rows.size(), 3u);
    std::size_t band = 0;
    // Finds the first band whose upper edge, turned from bins into Hz, is not below the sine.
    while (band < w.bands.size() && w.bands[band].second * rate / w.size < hz)
        ++band;
    const Smear::Measure& m = rows[0][band];
    EXPECT_GT(m.contrastDb, 30.0f);
    EXPECT_LT(rows[0][0].contrastDb, m.contrastDb);
    // The shape is in dB relative to the band's own mean, so it sums to zero whatever the level.
    const double sum = std::accumulate(m.shapeDb.begin(), m.shapeDb.end(), 0.0);
    EXPECT_NEAR(sum, 0.0, 1e-3);
    // The bin nearest the sine, counted from the band's first bin, because shapeDb starts there.
    const auto peak = std::size_t(std::lround(hz * w.size / rate)) - std::size_t(w.bands[band].first);
    EXPECT_GT(m.shapeDb[peak], 0.0f);
    EXPECT_LT(m.shapeDb.front(), 0.0f);
    for (std::size_t b = 0; b < w.bands.size(); ++b)
    {
        EXPECT_EQ(rows[0][b].contrastDb, rows[2][b].contrastDb);
        EXPECT_EQ(rows[0][b].shapeDb, rows[2][b].shapeDb);
    }
}

TEST(Smear, AReverbTailGivesCellsAndSteadinessItems)
{
    const Smear s(bounces().dry, bounces().wet, false);
    ASSERT_EQ(s.windows.size(), 2u);
    EXPECT_FALSE(s.cells.empty());
    EXPECT_FALSE(s.steadies.empty());
    ASSERT_EQ(s.usedFrames.size(), 2u);
    for (const auto& cell : s.cells)
    {
        EXPECT_GE(cell.frames.size(), 2u);
        // A binary search needs usedFrames in ascending order, so this check relies on that order
        // as well as on membership.
        for (const int f : cell.frames)
            EXPECT_TRUE(std::binary_search(s.usedFrames[std::size_t(cell.window)].begin(),
                                           s.usedFrames[std::size_t(cell.window)].end(), f));
    }
    // Cells are grouped by window, with the window index never falling along the list.
    for (std::size_t i = 1; i < s.cells.size(); ++i)
        EXPECT_LE(s.cells[i - 1].window, s.cells[i].window);
}

TEST(Smear, ClipsWithoutATailOfTheirOwnGiveNoCells)
{
    const Audio& dry = bounces().dry;
    // 8192 samples is exactly the size of the 0.17 s window at 48 kHz, so a clip of equal length
    // already counts as too short and no window is kept.
    const Audio shortClip = stereo(std::vector<float>(8192, 0.1f), std::vector<float>(8192, 0.1f));
    const Audio silent =
        stereo(std::vector<float>(dry.left.size(), 0.0f), std::vector<float>(dry.left.size(), 0.0f));
    // The cases hold references, so the clips must be named variables that outlive the loop.
    const struct
    {
        const char* name;
        const Audio& dry;
        const Audio& wet;
        std::size_t windows;
    } cases[] = {
        {"no longer than the shorter window", shortClip, shortClip, 0},
        {"wet equal to the dry", dry, dry, 2},
        {"silent dry", silent, bounces().wet, 2},
    };
    for (const auto& c : cases)
    {
        const Smear s(c.dry, c.wet, false);
        EXPECT_EQ(s.windows.size(), c.windows) << c.name;
        EXPECT_TRUE(s.cells.empty()) << c.name;
        EXPECT_TRUE(s.steadies.empty()) << c.name;
        EXPECT_EQ(s.usedFrames.size(), c.windows) << c.name;
    }
}

TEST(SmearError, TheWetClipItselfScoresZero)
{
    for (const bool ignoreDry : {false, true})
    {
        const Smear s(bounces().dry, bounces().wet, ignoreDry);
        ASSERT_FALSE(s.cells.empty());
        // Starts away from zero, so reading 0 afterwards proves that errorDb wrote it.
        float bias = 5.0f;
        EXPECT_EQ(s.errorDb(bounces().wet, &bias), 0.0f) << ignoreDry;
        EXPECT_EQ(bias, 0.0f) << ignoreDry;
    }
}

TEST(SmearError, ASilentRenderMissesEveryTargetContrast)
{
    const Smear s(bounces().dry, bounces().wet, false);
    const Audio& dry = bounces().dry;
    const Audio silent =
        stereo(std::vector<float>(dry.left.size(), 0.0f), std::vector<float>(dry.left.size(), 0.0f));
    // Silence has a contrast of 0, so a cell misses by its whole target contrast. A steadiness
    // item misses by 30 dB times its correlation: 0.5 counts as 15 dB and adds 225 to the squares.
    // The error is the root mean square over cells and items together, while the bias averages the
    // cells alone and is positive when the render has too little contrast.
    double meanTarget = 0.0, squares = 0.0;
    for (const auto& cell : s.cells)
    {
        meanTarget += cell.contrastDb;
        squares += cell.contrastDb * cell.contrastDb;
    }
    for (const auto& item : s.steadies)
        squares += std::pow(30.0 * item.correlation, 2.0);
    meanTarget /= double(s.cells.size());
    float bias = 0.0f;
    const float error = s.errorDb(silent, &bias);
    EXPECT_NEAR(bias, meanTarget, 1e-4);
    EXPECT_NEAR(error, std::sqrt(squares / double(s.cells.size() + s.steadies.size())), 1e-3);
    EXPECT_GT(s.errorDb(dry, nullptr), 0.5f);
}

TEST(SmearError, AReferenceWithoutCellsMeasuresNothing)
{
    const Smear s(bounces().dry, bounces().dry, false);
    // With no cells there is nothing to average: the error is NaN, which callers must test for,
    // and the bias keeps the value it came with.
    float bias = 7.0f;
    EXPECT_TRUE(std::isnan(s.errorDb(bounces().wet, &bias)));
    EXPECT_EQ(bias, 7.0f);
}
} // namespace
} // namespace sorvan::match
