#pragma once

// Reads bounces saved in the Core Audio Format (".caf"): a "caff" header, a "desc" chunk
// describing the audio, then chunks of which only "data" matters here. Linear PCM only:
// 8-, 16-, 24- and 32-bit integers and 32- and 64-bit floats, in either byte order, one
// frame per packet. Compressed audio inside a CAF is not read. Every size the file declares
// is checked against the bytes it holds.

#include <juce_audio_formats/juce_audio_formats.h>

namespace sorvan::match
{
class CafAudioFormat : public juce::AudioFormat
{
public:
    CafAudioFormat();
    ~CafAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    /** A reader when the stream holds linear PCM in a CAF container; nullptr otherwise.
        Reads only the header and chunk headers. Any thread, one stream at a time. */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream,
                                             bool deleteStreamIfOpeningFails) override;

    /** Not written by this product: nullptr. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace sorvan::match
