#include "match/clips/Mp3AudioFormat.h"

#include "match/clips/Id3Tag.h"

#include <cstdint>

namespace sorvan::match
{
namespace
{
// What a frame header tells: enough to find the next frame and to know it for the same
// stream's.
struct FrameHeader
{
    int version = 0; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;   // 1 to 3
    int rateIndex = 0;
    int bytes = 0; // the whole frame, header included
};

// The header of four bytes, or nothing (a frame of 0 bytes) when they are not one: a sync
// word, then no reserved version, layer, bit rate or sample rate. A free bit rate is refused
// too: such a frame's length is not in its header (and the libraries do not decode it).
FrameHeader frameHeader(const juce::uint8* h)
{
    FrameHeader f;
    if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
        return {};
    f.version = (h[1] >> 3) & 3;
    f.layer = 4 - ((h[1] >> 1) & 3);
    const int rateCode = h[2] >> 4;
    f.rateIndex = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    if (f.version == 1 || f.layer == 4 || rateCode == 0 || rateCode == 15 || f.rateIndex == 3)
        return {};

    // Bit rates in kbit/s by version (MPEG-1, then the others) and layer.
    static constexpr int kbits[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = f.version == 3;
    const int rate = mpeg1Rates[f.rateIndex] >> (mpeg1 ? 0 : f.version == 2 ? 1 : 2);
    const int bits = kbits[mpeg1 ? 0 : 1][f.layer - 1][rateCode] * 1000;
    if (f.layer == 1)
        f.bytes = (12 * bits / rate + padding) * 4;
    else
        f.bytes = (f.layer == 3 && !mpeg1 ? 72 : 144) * bits / rate + padding;
    return f;
}
} // namespace

// The decoder drops the samples that a gapless tag says the encoder added at either end.
Mp3AudioFormat::Mp3AudioFormat(Limits limits)
    : FfmpegAudioFormat("MP3 file", ".mp3", "mp3", {"mp1float", "mp2float", "mp3float"}, Length::fromDecoder,
                        limits)
{
}

bool Mp3AudioFormat::mayDecode(juce::InputStream& in)
{
    const std::int64_t start = skipId3Tag(in);
    juce::uint8 h[4];
    if (start < 0 || in.read(h, 4) != 4)
        return false;
    const auto first = frameHeader(h);
    if (first.bytes <= 0 || !in.setPosition(start + first.bytes) || in.read(h, 4) != 4)
        return false;
    const auto second = frameHeader(h);
    return second.bytes > 0 && second.version == first.version && second.layer == first.layer &&
           second.rateIndex == first.rateIndex;
}
} // namespace sorvan::match
