#pragma once

// Reads ".m4a" bounces: AAC (or Apple Lossless) audio in an MPEG-4 container, decoded by the
// system's FFmpeg libraries. The container's sample tables are checked before the libraries
// see them, since they decide how much memory the demuxer takes, and an Apple Lossless setup
// before the decoder opens.

#include "match/clips/FfmpegAudioFormat.h"

namespace sorvan::match
{
class M4aAudioFormat : public FfmpegAudioFormat
{
public:
    explicit M4aAudioFormat(Limits limits);

    /** The most packets all sample tables of a file may declare together: about six hours
        of AAC at 48 kHz. The demuxer keeps an index entry for each. */
    static constexpr juce::int64 mostPackets = juce::int64(1) << 20;

protected:
    /** An MPEG-4 file whose sample tables declare no more than mostPackets: all of it. */
    std::optional<std::int64_t> audioStart(juce::InputStream& in) override;

    /** Apple Lossless sizes its buffers, when it opens, from the frame length in its setup,
        and decodes a packet that gives no count of its own to that length: no more than
        longestPacket is accepted. AAC's setup sizes nothing large. */
    bool setupFits(const char* decoder, const juce::uint8* setup, int bytes) const override;
};
} // namespace sorvan::match
