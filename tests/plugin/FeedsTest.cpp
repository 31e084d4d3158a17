/*
 * Exercises the feeds on a single thread: samples, level bins and pitch frames are written in
 * chunks, then read back through the counters and copyNewest. The running count tells how much was
 * ever published, while the write index wraps at the capacity, and the tests check that the two
 * agree. The level and pitch feeds are prepared with a sample rate before writing, because it
 * decides how many samples make a bin or a frame. Ramps are used as input so that a value reveals
 * its position. The key filter and the scope calibration are checked against closed-form results.
 */
#include "plugin/feeds/InputRing.h"
#include "plugin/feeds/KeyFilter.h"
#include "plugin/feeds/LevelHistory.h"
#include "plugin/feeds/PitchFrameRing.h"
#include "plugin/feeds/ScopeCalibration.h"
#include "plugin/feeds/StereoRing.h"
#include "plugin/feeds/WetSpectrumRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace sorvan::test
{
namespace
{
// Computes each value from its index instead of adding up steps, so rounding doesn't accumulate.
// With start and step 1 the value is the sample's one-based position, exact in float at the
// lengths used here, which allows exact comparisons.
std::vector<float> ramp(int length, float start, float step)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = start + step * static_cast<float>(i);
    return x;
}

/** Feeds one level-history chunk with the same value in every lane but the duck gain. */
void writeLevels(LevelHistory& history, const std::vector<float>& levels, const std::vector<float>& gains)
{
    // The length comes from levels alone, so gains must hold at least as many values.
    history.write(levels.data(), levels.data(), levels.data(), gains.data(), static_cast<int>(levels.size()));
}
} // namespace

// Covers three situations: two writes that together overrun the ring, a ring that is barely
// filled, and a single write longer than the ring.
TEST(Feeds, SampleRingsPublishEachChunkAndCopyTheNewestOldestFirst)
{
    auto ring = std::make_unique<WetSpectrumRing>();
    EXPECT_EQ(ring->sampleRate.load(), 48000.0);
    const auto first = ramp(3000, 1.0f, 1.0f);
    const auto second = ramp(3000, 3001.0f, 1.0f);
    ring->write(first.data(), 3000);
    ring->write(second.data(), 3000);

    // Counts write calls, not samples: two calls of 3000 samples give 2 here and 6000 in
    // sampleCount.
    EXPECT_EQ(ring->blockCount.load(std::memory_order_acquire), 2);
    EXPECT_EQ(ring->sampleCount.load(std::memory_order_acquire), 6000u);
    // The index has wrapped once, 6000 - 4096 = 1904, while the sample count keeps growing.
    EXPECT_EQ(ring->writeIndex.load(std::memory_order_acquire), 6000u % 4096u);

    // Asks for more than the ring can hold. The -1 filler never occurs in the ramp, so it marks
    // the slots copyNewest leaves alone; the copied part runs from 1905 to 6000.
    std::vector<float> newest(5000, -1.0f);
    EXPECT_EQ(ring->copyNewest(newest.data(), 5000), 6000u % 4096u);
    // Only the capacity is kept: the 4096 newest values, oldest first, then untouched.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(newest[static_cast<std::size_t>(i)], static_cast<float>(6000 - 4096 + 1 + i)) << i;
    EXPECT_EQ(newest[4096], -1.0f);

    auto input = std::make_unique<InputRing>();
    input->write(first.data(), 10);
    std::vector<float> three(3);
    input->copyNewest(three.data(), 3);
    EXPECT_EQ(three, (std::vector<float>{8.0f, 9.0f, 10.0f}));

    auto stereo = std::make_unique<StereoRing>();
    // Longer than the 16384 samples the ring holds, so one write has to wrap and still leave the
    // index at 3616 and the last samples newest. The sides are the negated mids, so swapped
    // channels would show.
    const auto mids = ramp(20000, 1.0f, 1.0f);
    const auto sides = ramp(20000, -1.0f, -1.0f);
    stereo->write(mids.data(), sides.data(), 20000);
    EXPECT_EQ(stereo->sampleCount.load(), 20000u);
    EXPECT_EQ(stereo->writeIndex.load(), 20000u - 16384u);
    std::vector<float> mid(2), side(2);
    stereo->copyNewest(mid.data(), side.data(), 2);
    EXPECT_EQ(mid, (std::vector<float>{19999.0f, 20000.0f}));
    EXPECT_EQ(side, (std::vector<float>{-19999.0f, -20000.0f}));
}

// A bin is 5 ms rounded to whole samples and at least one: 44100 Hz gives 220.5, hence 221, and
// 100 Hz gives 0.5, hence 1.
TEST(Feeds, LevelBinsLastFiveMillisecondsAndSpanChunks)
{
    struct Case
    {
        double rate;
        int binLength;
    };
    for (const Case c : {Case{48000.0, 240}, Case{44100.0, 221}, Case{96000.0, 480}, Case{100.0, 1}})
    {
        SCOPED_TRACE(c.rate);
        auto history = std::make_unique<LevelHistory>();
        history->prepare(c.rate);
        EXPECT_EQ(history->samplesPerBin, c.binLength);

        // Chunks of 100 samples: bins close in the middle of chunks.
        const int bins = 5;
        // Five full bins and half a bin more, which must stay unpublished. At 48000 Hz that is
        // 1200 + 120 = 1320 samples and a count of 5.
        const int total = bins * c.binLength + c.binLength / 2;
        const auto levels = ramp(total, 0.0f, 0.001f);
        // Gains fall while levels rise, so the extremes of a bin sit at known ends: peak level and
        // lowest gain at its last sample, highest gain at its first. For the first bin at 48000 Hz
        // these are 0.239, 0.9761 and 1.
        auto gains = ramp(total, 1.0f, -0.0001f);
        for (int pos = 0; pos < total; pos += 100)
        {
            // The last chunk may be short: 1320 samples leave 20 after thirteen full chunks.
            const int len = std::min(100, total - pos);
            history->write(levels.data() + pos, levels.data() + pos, levels.data() + pos, gains.data() + pos,
                           len);
            EXPECT_EQ(history->writeIndex.load() & LevelHistory::mask,
                      history->binCount.load() & LevelHistory::mask)
                << "the index and the count move together";
        }
        ASSERT_EQ(history->binCount.load(), static_cast<std::uint32_t>(bins));

        std::vector<LevelHistory::Bin> copy(bins);
        history->copyNewest(copy.data(), bins);
        for (int b = 0; b < bins; ++b)
        {
            const auto last = static_cast<std::size_t>((b + 1) * c.binLength - 1);
            const auto first = static_cast<std::size_t>(b * c.binLength);
            const auto& bin = copy[static_cast<std::size_t>(b)];
            EXPECT_FLOAT_EQ(bin.key, levels[last]);
            EXPECT_FLOAT_EQ(bin.input, levels[last]);
            EXPECT_FLOAT_EQ(bin.wet, levels[last]);
            EXPECT_FLOAT_EQ(bin.duckMin, gains[last]);
            EXPECT_FLOAT_EQ(bin.duckMax, gains[first]);
        }
    }
}

// Unwritten bins must read as silence with unity gain, meaning no ducking, and a second prepare
// must not restart the counters.
TEST(Feeds, LevelHistoryStartsWithNeutralBinsAndRunsOnAcrossPreparation)
{
    auto history = std::make_unique<LevelHistory>();
    const auto bin = history->bins[2047].load();
    EXPECT_EQ(bin.key, 0.0f);
    EXPECT_EQ(bin.duckMin, 1.0f);
    EXPECT_EQ(bin.duckMax, 1.0f);

    history->prepare(48000.0);
    const std::vector<float> quiet(300, 0.0f), unity(300, 1.0f);
    writeLevels(*history, quiet, unity);
    history->prepare(44100.0); // drops the open bin of 60 samples
    writeLevels(*history, quiet, unity);
    // One bin from each side of the second prepare: 300 samples close one bin of 240 at 48000 Hz
    // and one of 221 at 44100 Hz. A count of 1 would mean that prepare had reset it.
    EXPECT_EQ(history->binCount.load(), 2u);
    EXPECT_EQ(history->writeIndex.load(), 2u);
}

// At 48000 Hz a frame is due every 240 samples, and leftovers carry over between chunks: three
// chunks of 64 make 192 samples and no frame, a fourth makes 256 and one frame. One chunk of 1024
// yields four frames at once.
TEST(Feeds, PitchFramesComeAtTwoHundredPerSecondWhateverTheChunk)
{
    struct Case
    {
        int chunk;
        int chunks;
        std::uint32_t frames;
    };
    for (const Case c : {Case{64, 3, 0}, Case{64, 4, 1}, Case{64, 8, 2}, Case{1024, 1, 4}, Case{1024, 2, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.chunk << " x " << c.chunks);
        auto ring = std::make_unique<PitchFrameRing>();
        ring->prepare(48000.0);
        EXPECT_EQ(ring->sampleRate.load(), 48000.0f);
        // Lane delays and loop lengths are given once per chunk for 16 lanes, while the wet signal
        // has one value per sample and so must match the chunk length.
        const std::vector<float> lanes(16, 10.0f), loops(16, 3000.0f),
            wet(static_cast<std::size_t>(c.chunk), 0.25f);
        for (int k = 0; k < c.chunks; ++k)
            ring->write(lanes.data(), loops.data(), wet.data(), c.chunk);
        EXPECT_EQ(ring->frameCount.load(), c.frames);
        EXPECT_EQ(ring->writeIndex.load(), c.frames);
        if (c.frames > 0)
        {
            // Reads the slot directly, which works because the index hasn't wrapped: it still
            // equals the frame count checked above.
            const auto frame = ring->frames[c.frames - 1].load();
            EXPECT_EQ(frame.detune[0], 0.0f) << "the first chunk primes the lanes";
            EXPECT_EQ(frame.level, 0.25f);
            EXPECT_EQ(ring->loopLength[5].load(), 3000.0f);
        }
    }
}

// Detune comes from how far a lane's delay moves over a chunk. A change of -10.24 over 1024
// samples is -0.01 per sample, so the pitch ratio is 1.01, or about 17.2 cents up.
TEST(Feeds, PitchFramesShowTheDelayMotionAsDetune)
{
    auto ring = std::make_unique<PitchFrameRing>();
    ring->prepare(48000.0);
    std::vector<float> lanes(16, 100.0f);
    const std::vector<float> loops(16, 2000.0f), wet(1024, 0.0f);
    ring->write(lanes.data(), loops.data(), wet.data(), 1024); // primes, four frames of 0 cents

    // Per sample: lane 0's delay shrinks by 0.01 samples (pitch up), lane 1's grows by 0.01
    // (pitch down), lane 2's grows by more than half a sample (held at an octave down).
    lanes[0] -= 0.01f * 1024.0f;
    lanes[1] += 0.01f * 1024.0f;
    // The ratio would be 1 - 0.75 = 0.25, two octaves down or -2400 cents, so the expected -1200
    // can only come from the limit.
    lanes[2] += 0.75f * 1024.0f;
    ring->write(lanes.data(), loops.data(), wet.data(), 1024);
    // Four frames from each write. This makes the four newest frames below exactly those of the
    // second chunk.
    ASSERT_EQ(ring->frameCount.load(), 8u);

    const double up = 1200.0 * std::log2(1.01);
    // Not the mirror image of up: a ratio of 0.99 is about -17.4 cents, against 17.2 for 1.01.
    const double down = 1200.0 * std::log2(0.99);
    std::vector<PitchFrameRing::Frame> frames(4);
    ring->copyNewest(frames.data(), 4);
    // The burst steps linearly from the previous frame's detune; the last carries it exactly.
    for (int j = 0; j < 4; ++j)
    {
        // Runs through 0.25, 0.5, 0.75 and 1, because the first chunk left the detune at 0. Lane 2
        // therefore reads -300, -600, -900 and -1200.
        const double t = (j + 1) / 4.0;
        EXPECT_NEAR(frames[static_cast<std::size_t>(j)].detune[0], up * t, 0.05);
        EXPECT_NEAR(frames[static_cast<std::size_t>(j)].detune[1], down * t, 0.05);
        EXPECT_NEAR(frames[static_cast<std::size_t>(j)].detune[2], -1200.0 * t, 1e-3);
        EXPECT_EQ(frames[static_cast<std::size_t>(j)].detune[3], 0.0f);
    }
}

TEST(Feeds, KeyFilterPassesTheRawKeyAtItsRangeEndsAndBandLimitsOtherwise)
{
    const double rate = 48000.0;
    const auto tone = [&](double hz) {
        std::vector<float> x(4800);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        return x;
    };
    // Measures the peak over the second half of the output, leaving out the first 2400 samples,
    // where the filter is still settling and could overshoot or lag.
    const auto peakAfter = [&](KeyFilter& filter, const std::vector<float>& x, float lowCut, float highCut) {
        std::vector<float> y(x.size());
        filter.process(x.data(), y.data(), static_cast<int>(x.size()), lowCut, highCut);
        float peak = 0.0f;
        for (std::size_t i = y.size() / 2; i < y.size(); ++i)
            peak = std::max(peak, std::abs(y[i]));
        return peak;
    };

    KeyFilter filter;
    filter.prepare(rate);
    const auto raw = tone(50.0);
    std::vector<float> passed(raw.size());
    filter.process(raw.data(), passed.data(), static_cast<int>(raw.size()), 20.0f, 20000.0f);
    // Exact equality, not a tolerance: with both cuts at their range ends the samples must come
    // through unprocessed, and the two flags confirm that neither filter ran.
    EXPECT_EQ(passed, raw);
    EXPECT_FALSE(filter.highPassOn);
    EXPECT_FALSE(filter.lowPassOn);

    // Butterworth: -3 dB at the cut, about -12 dB per octave beyond it.
    struct Case
    {
        double hz;
        float lowCut;
        float highCut;
        float gain;
        float tolerance;
    };
    // Expected gains follow the second-order Butterworth response. At the cut it is 1/sqrt(2) =
    // 0.7071; two octaves beyond it is 1/sqrt(1 + 4^4) = 0.0624. The last case has both filters on
    // with the tone well inside the band, so it passes almost unchanged.
    const Case cases[] = {
        {1000.0, 1000.0f, 20000.0f, 0.7071f, 0.01f}, {250.0, 1000.0f, 20000.0f, 0.0624f, 0.01f},
        {1000.0, 20.0f, 1000.0f, 0.7071f, 0.01f},    {4000.0, 20.0f, 1000.0f, 0.0624f, 0.01f},
        {1000.0, 100.0f, 10000.0f, 1.0f, 0.02f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz through " << c.lowCut << ".." << c.highCut);
        filter.prepare(rate);
        EXPECT_NEAR(peakAfter(filter, tone(c.hz), c.lowCut, c.highCut), c.gain, c.tolerance);
    }

    // Past 0.45 times the rate the low-pass stays off.
    filter.prepare(32000.0);
    // The limit is 0.45 * 32000 = 14400 Hz, so a 15000 Hz cut exceeds it although it lies below
    // the 20000 Hz range end. The flag is all that matters here, so 16 samples are enough.
    filter.process(raw.data(), passed.data(), 16, 20.0f, 15000.0f);
    EXPECT_FALSE(filter.lowPassOn);
}

// First checks that the grid points reproduce the table, then one point between them. Rows of the
// gain tables follow the decays and columns the rates.
TEST(Feeds, ScopeCalibrationIsBilinearInLogSpace)
{
    using C = ScopeCalibration;
    for (std::size_t j = 0; j < 5; ++j)
        for (std::size_t i = 0; i < 5; ++i)
        {
            EXPECT_NEAR(C::gain(C::modGains, C::rates[i], C::decays[j]), C::modGains[j][i], 1e-4f);
            EXPECT_NEAR(C::gain(C::chorusGains, C::rates[i], C::decays[j]), C::chorusGains[j][i], 1e-4f);
        }
    // At the log-space centre of a cell the gain is the geometric mean of its corners.
    const float rate = std::sqrt(C::rates[1] * C::rates[2]);
    const float decay = std::sqrt(C::decays[2] * C::decays[3]);
    // The corners of the cell between rates 1 and 2 and decays 2 and 3, matching the midpoints
    // taken above.
    const float corners = C::modGains[2][1] * C::modGains[2][2] * C::modGains[3][1] * C::modGains[3][2];
    // At the centre each corner weighs a quarter in the logarithm, which is the fourth root of the
    // product. Interpolating the gains directly would differ: corners of 1, 1, 1 and 16 give 2
    // this way but 4.75 as a plain average.
    EXPECT_NEAR(C::gain(C::modGains, rate, decay), std::pow(corners, 0.25f), 1e-4f);
}
} // namespace sorvan::test
