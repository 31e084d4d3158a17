#pragma once

// Reads ".mp3" bounces: MPEG audio (layers I to III) decoded by the system's FFmpeg
// libraries. The framework's MP3 reader writes past an array of its decoder on a frame of a
// few bytes, and took every stream that the readers before it refused, so it is not used.
// The libraries see a stream only when it starts as MPEG audio does: after an optional ID3v2
// tag, a frame header, and another frame header where the first frame ends. Their decoding
// drops the encoder's delay and padding that a gapless tag records (about 25 ms at the start
// of a typical file, which the framework's reader kept).

#include "match/clips/FfmpegAudioFormat.h"

namespace sorvan::match
{
class Mp3AudioFormat : public FfmpegAudioFormat
{
public:
    explicit Mp3AudioFormat(Limits limits);

protected:
    /** Two frame headers in a row, of one version, layer and rate, after an optional tag. */
    bool mayDecode(juce::InputStream& in) override;

    /** MPEG audio has no setup beyond its frame headers. */
    bool setupFits(const char*, const juce::uint8*, int) const override { return true; }
};
} // namespace sorvan::match
