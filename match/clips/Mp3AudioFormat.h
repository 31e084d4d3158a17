#pragma once

// Reads ".mp3" bounces: MPEG audio (layers I to III) decoded by the system's FFmpeg
// libraries. The framework's MP3 reader writes past an array of its decoder on a frame of a
// few bytes, and took every stream that the readers before it refused, so it is not used.
// The first frame is found here, and the libraries see the stream from it on: past the tags
// in front (ID3v2 and APEv2 tags, one after another, each skipped by its size) and at most
// `searchedBytes` of other bytes (padding, a tagger's leftovers, the end of a frame that a
// cut left), a frame header with another header of the same stream where the frame ends.
// The decoding drops the encoder's delay and padding that a gapless tag in the first frame
// records (about 25 ms at the start of a typical file, which the framework's reader kept).

#include "match/clips/FfmpegAudioFormat.h"

namespace sorvan::match
{
class Mp3AudioFormat : public FfmpegAudioFormat
{
public:
    explicit Mp3AudioFormat(Limits limits);

    /** How far past the tags the first frame may start, in bytes: as far as the libraries'
        own demuxer looks for two frames in a row, and twice as far as the framework's
        reader looked. */
    static constexpr int searchedBytes = 64 * 1024;

protected:
    /** The first of two frames in a row of one version, layer and sample rate that starts
        within searchedBytes of the end of the tags. */
    std::optional<std::int64_t> audioStart(juce::InputStream& in) override;

    /** MPEG audio has no setup beyond its frame headers. */
    bool setupFits(const char*, const juce::uint8*, int) const override { return true; }
};
} // namespace sorvan::match
