#pragma once

// Reads ".m4a" bounces: AAC (or Apple Lossless) audio in an MPEG-4 container, decoded by the
// system's FFmpeg libraries from the stream the loader hands over (never from a path, so
// archive entries read the same way). The container's sample tables are checked before
// FFmpeg sees them, since they decide how much memory its demuxer takes; the decoding keeps
// at most the first `longestSeconds` (and one more sample, to tell that there was more) of
// the first two channels, and gives up after a few seconds of work.

#include <juce_audio_formats/juce_audio_formats.h>

namespace sorvan::match
{
class M4aAudioFormat : public juce::AudioFormat
{
public:
    /** The reader decodes no more than this many seconds of audio. */
    explicit M4aAudioFormat(double longestSeconds);
    ~M4aAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    /** A reader holding the decoded audio when the stream is an MPEG-4 file with an AAC or
        Apple Lossless track; nullptr otherwise. Decodes at once, up to the limit. Any thread. */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream,
                                             bool deleteStreamIfOpeningFails) override;

    /** Not written by this product: nullptr. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    /** The most packets all sample tables of a file may declare together: about six hours
        of AAC at 48 kHz. The demuxer keeps an index entry for each. */
    static constexpr juce::int64 mostPackets = juce::int64(1) << 20;

private:
    double longestSeconds;
};
} // namespace sorvan::match
