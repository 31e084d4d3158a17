#pragma once

// Reads ".ogg" and ".opus" bounces: Vorbis or Opus audio in an Ogg container, decoded by the
// system's FFmpeg libraries with their own decoders. The Vorbis library behind the
// framework's Ogg reader divides by zero on a setup header whose codebook it cannot build (it
// keeps the books built before it and runs on with the rest left empty), which would take the
// host down; the libraries' decoder refuses such a header. A Vorbis setup's codebooks are
// counted before the decoder builds them, since their declared sizes decide its memory; an
// Opus stream's setup is its channel count and their mapping, which bounds its decoder's.
// Other codecs in an Ogg container are not read.

#include "match/clips/FfmpegAudioFormat.h"

namespace sorvan::match
{
class OggAudioFormat : public FfmpegAudioFormat
{
public:
    explicit OggAudioFormat(Limits limits);

protected:
    /** A stream that starts with an Ogg page, after an optional ID3v2 tag: all of it. */
    std::optional<std::int64_t> audioStart(juce::InputStream& in) override;

    /** Vorbis headers whose codebooks declare no more entries and vector values than real
        encoders write, with a wide margin; any Opus header. */
    bool setupFits(const char* decoder, const juce::uint8* setup, int bytes) const override;

    /** The file's first two channels in Vorbis's order of speakers, which Opus keeps for its
        surround mappings, and which the decoders reorder into the libraries' own (for up to
        eight channels). */
    std::array<int, 2> firstTwoChannels(const AVChannelLayout& layout) const override;
};
} // namespace sorvan::match
