#include "match/clips/Mp3AudioFormat.h"

#include "match/clips/Id3Tag.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvan::match
{
namespace
{
// The longest frame, in bytes: layer II at 160 kbit/s and 8 kHz (MPEG-2.5) with its padding
// byte. A frame that starts in the searched bytes ends within this of them.
constexpr int longestFrame = 2881;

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

// Where the tags in front of the audio end: ID3v2 tags, one after another as some taggers
// leave them, and APEv2 tags, each skipped by the size it declares. -1 when they reach the
// stream's end. Each tag moves on by at least 10 bytes, so the walk ends within the stream.
std::int64_t afterTags(juce::InputStream& in)
{
    const std::int64_t total = in.getTotalLength();
    for (std::int64_t at = 0;;)
    {
        if (at >= total || !in.setPosition(at))
            return -1;
        std::int64_t next = skipId3Tag(in);
        juce::uint8 h[16];
        if (next == at && in.setPosition(at) && in.read(h, 16) == 16 && std::memcmp(h, "APETAGEX", 8) == 0)
        {
            // The header's 32 bytes, then the items and the footer, whose size follows the
            // preamble and the version.
            next = at + 32 +
                   (std::int64_t(h[12]) | std::int64_t(h[13]) << 8 | std::int64_t(h[14]) << 16 |
                    std::int64_t(h[15]) << 24);
        }
        if (next < 0 || next == at)
            return next;
        at = next;
    }
}

// Whether the bytes start as another container the loader reads does: its data can hold
// what passes for two frames in a row (an Ogg Opus stream was read as 30 ms of MPEG audio),
// and such a stream is never MPEG audio.
bool startsAsAnotherContainer(const juce::uint8* h, int bytes)
{
    static constexpr const char* signatures[] = {"OggS", "RIFF", "RF64", "FORM", "fLaC", "caff"};
    if (bytes < 8)
        return false;
    for (const char* signature : signatures)
        if (std::memcmp(h, signature, 4) == 0)
            return true;
    return std::memcmp(h + 4, "ftyp", 4) == 0;
}
} // namespace

// The decoder drops the samples that a gapless tag says the encoder added at either end.
Mp3AudioFormat::Mp3AudioFormat(Limits limits)
    : FfmpegAudioFormat("MP3 file", ".mp3", "mp3", {"mp1float", "mp2float", "mp3float"}, Length::fromDecoder,
                        limits)
{
}

std::optional<std::int64_t> Mp3AudioFormat::audioStart(juce::InputStream& in)
{
    const std::int64_t tagsEnd = afterTags(in);
    if (tagsEnd < 0 || !in.setPosition(tagsEnd))
        return std::nullopt;
    // The searched bytes, and the header after a frame that starts in the last of them.
    std::vector<juce::uint8> bytes(std::size_t(searchedBytes + longestFrame + 4));
    int got = 0;
    while (got < int(bytes.size()))
    {
        const int n = in.read(bytes.data() + got, int(bytes.size()) - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (startsAsAnotherContainer(bytes.data(), got))
        return std::nullopt;
    for (int i = 0; i < searchedBytes && i + 4 <= got; ++i)
    {
        const auto first = frameHeader(&bytes[std::size_t(i)]);
        const int next = i + first.bytes;
        if (first.bytes <= 0 || next + 4 > got)
            continue;
        const auto second = frameHeader(&bytes[std::size_t(next)]);
        if (second.bytes > 0 && second.version == first.version && second.layer == first.layer &&
            second.rateIndex == first.rateIndex)
            return tagsEnd + i;
    }
    return std::nullopt;
}
} // namespace sorvan::match
