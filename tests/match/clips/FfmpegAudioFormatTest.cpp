// The readers whose audio the FFmpeg libraries decode bound their work, never their time: a
// decoding that a busy machine stretches (a host playing a heavy session) ends as it would
// on an idle one.
#include "match/clips/MatchClip.h"
#include "tests/match/clips/ClipFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace
{
using namespace sorvan::cliptest;

// A file's bytes that stall once, the first time a read takes in the byte in their middle,
// for longer than any bound of time on a decoding would allow; the process uses no processor
// time meanwhile. The readers look only at a file's start and its boxes' headers before they
// decode, so the stall comes while they decode.
class StallingStream : public juce::MemoryInputStream
{
public:
    StallingStream(const juce::MemoryBlock& bytes, bool& stalledFlag)
        : juce::MemoryInputStream(bytes, true), stalled(stalledFlag)
    {
    }

    int read(void* destBuffer, int maxBytesToRead) override
    {
        const auto middle = getTotalLength() / 2;
        const auto at = getPosition();
        if (!stalled && at <= middle && at + maxBytesToRead > middle)
        {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::seconds(6));
        }
        return juce::MemoryInputStream::read(destBuffer, maxBytesToRead);
    }

private:
    bool& stalled;
};

TEST(FfmpegAudioFormat, AStalledDecodingReadsTheWholeFile)
{
    TempFolder temp;
    constexpr int rate = 44100, frames = 10 * rate;
    const Fill fill = [](int c, int s) { return 0.3f * float(std::sin(0.01 * s * (c + 1))); };
    juce::OggVorbisAudioFormat ogg;
    writeAudio(ogg, temp.file("take.ogg"), 2, rate, frames, 16, 5, fill);
    ASSERT_TRUE(encodeWithLibraries(temp.file("take.m4a"), "ipod", "aac", rate, 2, frames, fill));
    ASSERT_TRUE(encodeWithLibraries(temp.file("take.mp3"), "mp3", "libmp3lame", rate, 2, frames, fill));

    // Side by side, so that the suite waits for one stall only.
    std::vector<std::future<void>> decodings;
    for (const char* name : {"take.ogg", "take.m4a", "take.mp3"})
        decodings.push_back(std::async(std::launch::async, [&temp, name] {
            const auto file = temp.file(name);
            MatchClip expected;
            juce::String error;
            ASSERT_TRUE(MatchClip::load(file, expected, error)) << name << ": " << error;

            juce::MemoryBlock bytes;
            file.loadFileAsData(bytes);
            auto* format = MatchClip::formats().findFormatForFileExtension(file.getFileExtension());
            ASSERT_NE(format, nullptr) << name;
            bool stalled = false;
            const std::unique_ptr<juce::AudioFormatReader> reader(
                format->createReaderFor(new StallingStream(bytes, stalled), true));
            EXPECT_TRUE(stalled) << name;
            ASSERT_NE(reader, nullptr) << name << " was refused after its stall";
            const auto length = expected.audio.left.size();
            ASSERT_EQ(reader->lengthInSamples, juce::int64(length)) << name;
            std::vector<float> left(length), right(length);
            float* channels[] = {left.data(), right.data()};
            ASSERT_TRUE(reader->read(channels, 2, 0, int(length)));
            EXPECT_EQ(left, expected.audio.left) << name;
            EXPECT_EQ(right, expected.audio.right) << name;
        }));
    for (auto& d : decodings)
        d.get();
}
} // namespace
