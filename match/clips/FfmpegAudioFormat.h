#pragma once

// The base of the readers whose audio the system's FFmpeg libraries decode from the stream
// the loader hands over (never from a path, so archive entries read the same way): one
// container, named by its demuxer, and a few codecs, each named by its decoder, so that the
// libraries never pass a stream to a decoder of another library they wrap. A derived format
// says which streams the libraries may see at all, and from which byte on. The decoding keeps
// at most the first `longestSeconds` (and one more sample, to tell that there was more) of the
// stream's first two channels, refuses a stream whose rate lies outside the accepted range,
// whose codec setup would make the decoder take much memory, or whose packets may decode to
// more than `longestPacket` samples, and gives up when it passes a bound of work (bytes read,
// packets read, samples decoded) that no honest minute of audio comes near: never a bound of
// time.

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct AVChannelLayout;

namespace sorvan::match
{
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    /** The metadata key a reader sets to "1" where its codec is lossy (AAC, Vorbis, MP3):
        the quiet parts of such audio are the encoder's, not the source's. */
    static constexpr const char* lossyKey = "lossy";

    /** What a reader keeps and accepts: seconds of audio, and the lowest and highest
        sample rates (Hz). */
    struct Limits
    {
        double longestSeconds;
        double lowestRate;
        double highestRate;
    };

    /** Where a stream's exact length comes from: the decoder's trimming of the packets at
        either end, or the container's count of samples (the decoder's trimming then applies
        at the start only). */
    enum class Length
    {
        fromDecoder,
        fromContainer
    };

    /** The most samples per channel one packet may decode to. Real encoders write 4096 at
        most for Apple Lossless (whose format stops at 16,384), 2048 for AAC, 4096 for
        Vorbis and 1152 for MPEG audio. */
    static constexpr int longestPacket = 65536;

    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    /** A reader holding the decoded audio when the derived format lets the libraries see the
        stream and its best audio track holds one of the codecs; nullptr otherwise. Decodes
        at once, up to the limits. Any thread. */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream,
                                             bool deleteStreamIfOpeningFails) final;

    /** Not written by this product: nullptr. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

protected:
    /** `demuxer` and `decoders` are the libraries' names of the container and the codecs. */
    FfmpegAudioFormat(const juce::String& formatName, const juce::String& extension, const char* demuxer,
                      std::vector<const char*> decoders, Length length, Limits limits);

    /** Where in the stream the libraries start reading (they see the bytes from there to
        the end as the whole stream), or nothing when they may not see it at all: from its
        signature and whatever in the container sizes the demuxer's memory. The stream
        starts at its beginning; the function may move it. */
    virtual std::optional<std::int64_t> audioStart(juce::InputStream& in) = 0;

    /** Whether the codec's setup bytes in the stream's header, which the decoder named
        `decoder` sizes its tables and buffers from when it opens, keep its memory within
        bounds. Checked before the decoder opens. */
    virtual bool setupFits(const char* decoder, const juce::uint8* setup, int bytes) const = 0;

    /** The decoder's output channels (indices into `layout`, the layout of its frames) that
        hold the stream's first two channels: 0 and 1 unless a derived format knows that its
        decoder reorders them. An index outside the layout counts as 0 and 1. */
    virtual std::array<int, 2> firstTwoChannels(const AVChannelLayout& layout) const;

private:
    const char* demuxer;
    std::vector<const char*> decoders;
    Length length;
    Limits limits;
};
} // namespace sorvan::match
