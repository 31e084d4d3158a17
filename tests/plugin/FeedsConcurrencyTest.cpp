// The editor's side of the feeds, exercised while another thread runs processBlock. This
// file is also built on its own under ThreadSanitizer (see CMakeLists.txt).
#include "tests/plugin/ProcessorHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace sorvan::test
{
namespace
{
using Set = juce::AudioChannelSet;
constexpr int hostBlock = 512;

/** The input at absolute sample k: a ramp whose value names its sample, exact in float. */
float inputAt(std::int64_t k)
{
    return static_cast<float>(k & 0xFFFF) / 65536.0f;
}

/** The absolute position of a write index seen after a count: the index is never behind
    the count, and less than a capacity ahead of it. */
template <typename Count>
std::int64_t positionOf(std::uint32_t writeIndex, Count count, std::uint32_t capacity)
{
    const auto ahead = (writeIndex - static_cast<std::uint32_t>(count)) & (capacity - 1);
    return static_cast<std::int64_t>(count) + ahead;
}

/** What the reader verified. */
struct Tally
{
    int inputReads = 0;
    int levelReads = 0;
    int frameReads = 0;
};
} // namespace

TEST(FeedsAcrossThreads, EditorReadsConsistentDataWhileTheAudioThreadWrites)
{
    HostRig rig(Set::stereo(), Set::stereo(), Set::stereo(), 48000.0, hostBlock);
    auto& p = *rig.processor;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        std::int64_t sample = 0;
        for (int block = 0; block < 4 * 48000 / hostBlock; ++block)
        {
            rig.fill(
                hostBlock, [&](int, int i) { return inputAt(sample + i); }, [](int, int) { return 0.0f; });
            rig.process();
            sample += hostBlock;
        }
        done.store(true, std::memory_order_release);
    });

    // The reader: what the editor's and the graphs' 30 Hz timers do, as often as it can.
    constexpr int inputSpan = 1024;
    constexpr int binSpan = 64;
    std::vector<float> input(inputSpan), wet(256), mid(256), side(256);
    std::vector<LevelHistory::Bin> bins(binSpan);
    std::vector<PitchFrameRing::Frame> frames(8);
    Tally tally;
    // A failed check returns from the reader; the audio thread is still joined below.
    const auto read = [&] {
        bool finished = false;
        while (!finished)
        {
            finished = done.load(std::memory_order_acquire);

            // Input: the newest samples are the ramp values of the positions they hold, unless
            // the writer lapped them while they were copied.
            {
                const auto count = p.inputRing.sampleCount.load(std::memory_order_acquire);
                const auto index = p.inputRing.copyNewest(input.data(), inputSpan);
                const auto countAfter = p.inputRing.sampleCount.load(std::memory_order_acquire);
                if (countAfter - count < InputRing::capacity / 4)
                {
                    const auto end = positionOf(index, count, InputRing::capacity);
                    ASSERT_LE(end, static_cast<std::int64_t>(countAfter) + hostBlock)
                        << "index ahead of its data";
                    const bool lapped = static_cast<std::int64_t>(countAfter) + hostBlock >
                                        end - inputSpan + static_cast<std::int64_t>(InputRing::capacity);
                    if (end >= inputSpan && !lapped)
                    {
                        for (int i = 0; i < inputSpan; ++i)
                            ASSERT_EQ(input[static_cast<std::size_t>(i)], inputAt(end - inputSpan + i))
                                << "slot " << i;
                        ++tally.inputReads;
                    }
                }
            }

            // Level bins: a count never ahead of its bins; each bin holds the peak of its samples.
            {
                const auto count = p.levelHistory.binCount.load(std::memory_order_acquire);
                const auto index = p.levelHistory.copyNewest(bins.data(), binSpan);
                const auto countAfter = p.levelHistory.binCount.load(std::memory_order_acquire);
                if (countAfter - count < LevelHistory::capacity / 4)
                {
                    ASSERT_LT((index - count) & LevelHistory::mask, LevelHistory::capacity / 2)
                        << "the count ran ahead of the write index";
                    const auto end = positionOf(index, count, LevelHistory::capacity);
                    if (end >= binSpan)
                    {
                        for (int b = 0; b < binSpan; ++b)
                        {
                            const std::int64_t bin = end - binSpan + b;
                            float peak = 0.0f;
                            for (std::int64_t k = bin * 240; k < (bin + 1) * 240; ++k)
                                peak = std::max(peak, inputAt(k));
                            ASSERT_EQ(bins[static_cast<std::size_t>(b)].input, peak) << "bin " << bin;
                            ASSERT_EQ(bins[static_cast<std::size_t>(b)].key, peak) << "bin " << bin;
                        }
                        ++tally.levelReads;
                    }
                }
            }

            // Pitch frames, the spectrum and the scope: indices never behind their counts,
            // values finite.
            const auto indexKeepsUp = [](auto& counter, auto copy, std::uint32_t capacity) {
                const auto count = counter.load(std::memory_order_acquire);
                const std::uint32_t index = copy();
                const auto countAfter = counter.load(std::memory_order_acquire);
                return countAfter - count >= capacity / 4 ||
                       ((index - static_cast<std::uint32_t>(count)) & (capacity - 1)) < capacity / 2;
            };
            ASSERT_TRUE(indexKeepsUp(
                p.pitchFrameRing.frameCount, [&] { return p.pitchFrameRing.copyNewest(frames.data(), 8); },
                PitchFrameRing::capacity));
            ASSERT_TRUE(indexKeepsUp(
                p.wetSpectrumRing.sampleCount, [&] { return p.wetSpectrumRing.copyNewest(wet.data(), 256); },
                WetSpectrumRing::capacity));
            ASSERT_TRUE(indexKeepsUp(
                p.stereoRing.sampleCount,
                [&] { return p.stereoRing.copyNewest(mid.data(), side.data(), 256); }, StereoRing::capacity));
            if (p.pitchFrameRing.frameCount.load(std::memory_order_acquire) >= 8)
            {
                for (const auto& frame : frames)
                {
                    ASSERT_TRUE(std::isfinite(frame.level));
                    for (const float cents : frame.detune)
                        ASSERT_TRUE(cents >= -1200.0f && std::isfinite(cents));
                }
                const float loop = p.pitchFrameRing.loopLength[3].load(std::memory_order_relaxed);
                ASSERT_TRUE(loop > 0.0f && std::isfinite(loop));
                ++tally.frameReads;
            }
            for (std::size_t i = 0; i < wet.size(); ++i)
                ASSERT_TRUE(std::isfinite(wet[i]) && std::isfinite(mid[i]) && std::isfinite(side[i]));
            const auto blocks = p.wetSpectrumRing.blockCount.load(std::memory_order_acquire);
            ASSERT_LE(static_cast<std::uint64_t>(blocks) * hostBlock,
                      p.wetSpectrumRing.sampleCount.load(std::memory_order_acquire));

            // The other values the editor reads: the snapshot, the tempo and the sidechain count.
            const auto snapshot = p.readParams();
            ASSERT_FLOAT_EQ(snapshot.decay, 3.5f);
            ASSERT_EQ(p.bpm.load(), 120.0);
            ASSERT_GE(p.sidechainSilence.load(), 0);
            std::this_thread::yield();
        }
    };
    read();
    audio.join();

    EXPECT_EQ(p.inputRing.sampleCount.load(), static_cast<std::uint64_t>(4 * 48000 / hostBlock * hostBlock));
    EXPECT_GT(tally.inputReads, 0);
    EXPECT_GT(tally.levelReads, 0);
    EXPECT_GT(tally.frameReads, 0);
}
} // namespace sorvan::test
