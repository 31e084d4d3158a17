#pragma once

// What the framework's WAV and AIFF readers are given to read. Those readers parse every
// metadata chunk a file declares (cue points, markers, comments, loops, XML, ...) as they
// open it, trusting the declared lengths and counts: a few hundred bytes can make them
// allocate megabytes and loop for minutes. The match needs only the audio's format and its
// samples, so a reader sees a rewritten header that holds the format chunk and the sound data
// chunk's header and nothing else, followed by the file's own bytes from the sound data on.
// Opening one costs the chunk headers and the format chunk; the audio is never copied.
// The readers also compute with the format chunk's fields as soon as they are created, before
// any caller can check them: a chunk they would divide or lay out channels by unsafely gives
// no stream at all.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace sorvan::match
{
class PcmHeaderStream : public juce::InputStream
{
public:
    enum class Container
    {
        wave, // RIFF or RF64 "WAVE"
        aiff  // "FORM" of "AIFF" or "AIFC"
    };

    /** The sample rates (Hz) a format chunk may declare. */
    struct Rates
    {
        double lowest;
        double highest;
    };

    /** The stream to hand the framework's reader for `container`, reading `source` (which it
        takes); nullptr when the source is not such a file, when its format chunk runs past
        the end of the file or is too short to describe audio, when a wave file holds neither
        integer nor float samples, when the format chunk is not among the first maxChunks
        chunks, or when a wave file's format chunk declares a rate outside `rates` or, in its
        extensible form, more channels than the framework can lay out (mostUnnamedChannels).
        The top bit of an extensible chunk's channel mask is presented cleared. A file without
        sound data gives a stream whose sound data is empty. Reads only chunk headers and the
        format chunk. Any thread, one stream at a time. */
    static std::unique_ptr<juce::InputStream> open(std::unique_ptr<juce::InputStream> source,
                                                   Container container, Rates rates);

    /** The most chunks looked at for the format and the sound data: real files hold a few
        dozen, and each costs a seek. */
    static constexpr int maxChunks = 4096;
    /** The most bytes of a format chunk kept: the framework's readers look at the first 40
        (WAV) or 22 (AIFF); a longer chunk is presented cut to this length. */
    static constexpr int keptFormatBytes = 64;
    /** The most channels of a wave file beyond those its channel mask names: the framework's
        WAV reader gives each such channel a type of its own, and has 128 of them. */
    static constexpr int mostUnnamedChannels = 128;

    /** The header's bytes: what the reader sees before the file's own sound data. */
    std::int64_t headerBytes() const { return std::int64_t(header.getSize()); }

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    PcmHeaderStream(std::unique_ptr<juce::InputStream> source, juce::MemoryBlock header,
                    std::int64_t tailStart, std::int64_t sourceBytes);

    std::unique_ptr<juce::InputStream> source;
    juce::MemoryBlock header;
    std::int64_t tailStart; // where the file's own bytes that follow the header begin
    std::int64_t total;
    std::int64_t position = 0;
};
} // namespace sorvan::match
