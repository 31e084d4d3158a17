#include "match/clips/M4aAudioFormat.h"

#include "match/clips/BigEndianFields.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sorvan::match
{
namespace
{
// Whether the boxes between `from` and `to` declare no more packets than allowed, counting
// every sample-size table and fragment run. A box cut short by the file's end is read as far
// as it goes.
bool packetsWithinLimit(juce::InputStream& in, std::int64_t from, std::int64_t to, int depth,
                        std::int64_t& packets, std::int64_t& boxes)
{
    static const std::uint32_t containers[] = {fourCC("moov"), fourCC("trak"), fourCC("mdia"), fourCC("minf"),
                                               fourCC("stbl"), fourCC("moof"), fourCC("traf")};
    for (std::int64_t pos = from; pos + 8 <= to;)
    {
        if (++boxes > 1000000 || depth > 16 || !in.setPosition(pos))
            return false;
        std::uint64_t size = 0, type = 0;
        if (!readBigEndian(in, size, 4) || !readBigEndian(in, type, 4))
            return true;
        std::int64_t header = 8;
        if (size == 1)
        {
            if (!readBigEndian(in, size, 8))
                return true;
            header = 16;
        }
        else if (size == 0)
            size = std::uint64_t(to - pos);
        const auto length = std::int64_t(std::min<std::uint64_t>(size, std::uint64_t(to - pos)));
        if (length < header)
            return true;

        std::uint64_t count = 0, skipped = 0;
        if (std::find(std::begin(containers), std::end(containers), type) != std::end(containers))
        {
            if (!packetsWithinLimit(in, pos + header, pos + length, depth + 1, packets, boxes))
                return false;
        }
        else if (type == fourCC("stsz") || type == fourCC("stz2") || type == fourCC("trun"))
        {
            // Version and flags, then (but for a run) a sample size or a field width, then the count.
            if (readBigEndian(in, skipped, 4) && (type == fourCC("trun") || readBigEndian(in, skipped, 4)) &&
                readBigEndian(in, count, 4))
                packets += std::int64_t(count);
        }
        if (packets > M4aAudioFormat::mostPackets)
            return false;
        pos += length;
    }
    return true;
}

// An MPEG-4 file names its brand in an "ftyp" box at its very start.
bool startsLikeMp4(juce::InputStream& in)
{
    char head[8];
    return in.read(head, 8) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}
} // namespace

M4aAudioFormat::M4aAudioFormat(Limits limits)
    : FfmpegAudioFormat("M4A file", ".m4a", "mov", {"aac", "alac"}, Length::fromDecoder, limits)
{
}

std::optional<std::int64_t> M4aAudioFormat::audioStart(juce::InputStream& in)
{
    std::int64_t packets = 0, boxes = 0;
    if (startsLikeMp4(in) && packetsWithinLimit(in, 0, in.getTotalLength(), 0, packets, boxes))
        return 0;
    return std::nullopt;
}

bool M4aAudioFormat::setupFits(const char* decoder, const juce::uint8* setup, int bytes) const
{
    if (std::strcmp(decoder, "alac") != 0)
        return true;
    // The setup box's size, tag and version, then the frame length: the samples per packet.
    // Real encoders write 4096.
    if (setup == nullptr || bytes < 16)
        return false;
    const auto frameLength = std::uint32_t(setup[12]) << 24 | std::uint32_t(setup[13]) << 16 |
                             std::uint32_t(setup[14]) << 8 | std::uint32_t(setup[15]);
    return frameLength <= std::uint32_t(longestPacket);
}
} // namespace sorvan::match
