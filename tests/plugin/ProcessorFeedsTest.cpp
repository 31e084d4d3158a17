/*
 * Checks the feeds that the processor fills while it runs: rings for the input, the wet signal and
 * its mid and side, a level history and pitch frames. The tests follow them from the unprepared
 * state, where nothing may be written, through the counts reached with various rates and block
 * sizes, to the actual samples. HostRig prepares the processor in its constructor, then each block
 * is filled and processed in turn. The counters and rings accumulate over those blocks, so the
 * expected values depend on the total played since preparation.
 */
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <vector>

namespace sorvan::test
{
namespace
{
using Set = juce::AudioChannelSet;
}

TEST(ProcessorFeeds, NothingIsWrittenBeforePreparation)
{
    auto processor = std::make_unique<SorvanAudioProcessor>();
    // The defaults that stand until prepareToPlay supplies a rate. The 240 samples per bin below
    // are 5 ms at 48000 Hz.
    EXPECT_EQ(processor->wetSpectrumRing.sampleRate.load(), 48000.0);
    EXPECT_EQ(processor->inputRing.sampleRate.load(), 48000.0);
    EXPECT_EQ(processor->stereoRing.sampleRate.load(), 48000.0);
    EXPECT_EQ(processor->pitchFrameRing.sampleRate.load(), 48000.0f);
    EXPECT_EQ(processor->levelHistory.samplesPerBin, 240);

    // A host that never prepares still gets its audio back and nothing moves.
    juce::AudioBuffer<float> buffer(2, 512);
    const auto x = noise(512, 5u, 0.5f);
    buffer.copyFrom(0, 0, x.data(), 512);
    buffer.copyFrom(1, 0, x.data(), 512);
    juce::MidiBuffer midi;
    setPlain(*processor, "duckkey", 2.0f);
    // Runs without prepareToPlay on purpose. The output only has to be finite, and the counters
    // below must stay at zero.
    processor->processBlock(buffer, midi);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
    EXPECT_EQ(processor->wetSpectrumRing.blockCount.load(), 0);
    EXPECT_EQ(processor->levelHistory.binCount.load(), 0u);
    EXPECT_EQ(processor->pitchFrameRing.frameCount.load(), 0u);
}

TEST(ProcessorFeeds, ChunksFillEveryFeedAtItsOwnPace)
{
    // prepared is the block size announced to prepareToPlay and hostBlock the size then delivered,
    // which may be larger. bins and frames are totals after all blocks, while chunksPerBlock is
    // per block.
    struct Case
    {
        double rate;
        int prepared;
        int hostBlock;
        int blocks;
        int chunksPerBlock;
        std::uint32_t bins;
        std::uint32_t frames;
    };
    // At 48000 Hz a bin takes 240 samples: three blocks of 64 make 192 and complete none, four
    // make 256 and complete one. At 44100 Hz 5 ms is 220.5 samples, so 1024 samples give 4 bins
    // and 2048 give 9. In the last case 1000 samples split into seven chunks of 128 and one of
    // 104, hence 8.
    const Case cases[] = {
        {48000.0, 64, 64, 3, 1, 0, 0},     {48000.0, 64, 64, 4, 1, 1, 1},
        {48000.0, 1024, 1024, 1, 1, 4, 4}, {44100.0, 1024, 1024, 1, 1, 4, 4},
        {44100.0, 1024, 1024, 2, 1, 9, 9}, {48000.0, 128, 1000, 2, 8, 8, 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.blocks << " x " << c.hostBlock);
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), c.rate, c.prepared);
        auto& p = *rig.processor;
        // The constructor of the rig has already prepared the processor, so the default of 48000
        // must have given way to the case's rate.
        EXPECT_EQ(p.stereoRing.sampleRate.load(), c.rate);
        EXPECT_EQ(p.pitchFrameRing.sampleRate.load(), static_cast<float>(c.rate));
        for (int b = 0; b < c.blocks; ++b)
        {
            rig.fill(
                c.hostBlock, [](int, int) { return 0.1f; }, [](int, int) { return 0.0f; });
            rig.process();
        }
        const auto samples = static_cast<std::uint64_t>(c.blocks * c.hostBlock);
        // blockCount goes up once per chunk, not once per host block; sampleCount is the same
        // however the audio was split.
        EXPECT_EQ(p.wetSpectrumRing.blockCount.load(), c.blocks * c.chunksPerBlock);
        EXPECT_EQ(p.inputRing.blockCount.load(), c.blocks * c.chunksPerBlock);
        EXPECT_EQ(p.wetSpectrumRing.sampleCount.load(), samples);
        EXPECT_EQ(p.inputRing.sampleCount.load(), samples);
        EXPECT_EQ(p.stereoRing.sampleCount.load(), samples);
        EXPECT_EQ(p.levelHistory.binCount.load(), c.bins);
        EXPECT_EQ(p.pitchFrameRing.frameCount.load(), c.frames);
    }
}

TEST(ProcessorFeeds, FeedsCarryTheInputAndTheWetTraces)
{
    // Fully wet, the output is the wet signal, so the traces can be read off the output.
    HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, 256);
    auto& p = *rig.processor;
    p.wetOnly.store(true);
    const auto left = noise(256 * 40, 11u, 0.5f);
    const auto right = noise(256 * 40, 12u, 0.3f);
    std::vector<float> outLeft, outRight;
    for (int b = 0; b < 40; ++b)
    {
        rig.fill(
            256, [&](int c, int i) { return (c == 0 ? left : right)[static_cast<std::size_t>(b * 256 + i)]; },
            [](int, int) { return 0.0f; });
        rig.process();
        // Outputs share the buffer with the inputs and the next fill clears it, so the output is
        // copied out before the next turn.
        for (int i = 0; i < 256; ++i)
        {
            outLeft.push_back(rig.buffer.getSample(0, i));
            outRight.push_back(rig.buffer.getSample(1, i));
        }
    }

    // Of the 10240 samples played, the newest 4096 are compared, so ring sample 0 lines up with
    // played sample 6144.
    const int n = 4096;
    std::vector<float> input(n), wet(n), mid(n), side(n);
    p.inputRing.copyNewest(input.data(), n);
    p.wetSpectrumRing.copyNewest(wet.data(), n);
    p.stereoRing.copyNewest(mid.data(), side.data(), n);
    // The traces are the wet signal at the engine's trace level, a fixed ratio of the
    // output's own wet mid and side.
    const std::size_t first = left.size() - n;
    std::vector<float> outMid(n), outSide(n);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    {
        // The input ring holds the mean of the two channels, computed the same way as here, so the
        // match is exact.
        ASSERT_EQ(input[i], (left[first + i] + right[first + i]) * 0.5f) << i;
        outMid[i] = (outLeft[first + i] + outRight[first + i]) * 0.5f;
        outSide[i] = (outLeft[first + i] - outRight[first + i]) * 0.5f;
        // The stereo ring's mid and the wet ring must hold identical samples.
        EXPECT_EQ(mid[i], wet[i]);
    }
    // The least-squares gain from out to trace: a trace of exactly half the output gives 0.5. The
    // sums are doubles to keep rounding small over thousands of products.
    const auto ratio = [](const std::vector<float>& trace, const std::vector<float>& out) {
        double cross = 0.0, power = 0.0;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            cross += double(trace[i]) * out[i];
            power += double(out[i]) * out[i];
        }
        return cross / power;
    };
    const double k = ratio(wet, outMid);
    // Rules out a silent trace, whose ratio would be 0 and would let the comparisons below pass
    // with nothing in the rings.
    EXPECT_GT(k, 0.1);
    EXPECT_NEAR(ratio(side, outSide), k, 1e-3 * k);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    {
        // The fitted ratio alone would not reveal a delay or added noise, so each sample is
        // checked against it too.
        ASSERT_NEAR(wet[i], k * outMid[i], 1e-4) << i;
        ASSERT_NEAR(side[i], k * outSide[i], 1e-4) << i;
    }

    // Level bins: the input peak of the last complete bin, and no ducking.
    const auto bin = p.levelHistory.bins[(p.levelHistory.writeIndex.load() - 1) & LevelHistory::mask].load();
    float inputPeak = 0.0f;
    // Integer division rounds down to whole bins: 10240 / 240 * 240 = 10080. The last complete bin
    // covers samples 9840 to 10079, and the final 160 belong to one still open.
    const std::size_t binEnd = left.size() / 240 * 240;
    for (std::size_t i = binEnd - 240; i < binEnd; ++i)
        inputPeak = std::max({inputPeak, std::abs(left[i]), std::abs(right[i])});
    // The peak is taken over both channels and is itself one of the input samples, so it can be
    // compared exactly.
    EXPECT_EQ(bin.input, inputPeak);
    EXPECT_EQ(bin.duckMin, 1.0f);
    EXPECT_EQ(bin.duckMax, 1.0f);
    EXPECT_GT(bin.wet, 0.0f);
}
} // namespace sorvan::test
