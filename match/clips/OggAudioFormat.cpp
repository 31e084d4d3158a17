#include "match/clips/OggAudioFormat.h"

#include "match/clips/Id3Tag.h"

extern "C"
{
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sorvan::match
{
namespace
{
// The codebooks' share of the decoder's memory, counted in values: every entry (a few bytes
// of lookup table each) and, for a book of vectors, its used entries times its dimensions
// (four bytes each). The largest setup of the reference encoder, six channels at the highest
// quality, holds about 105,000; a setup of a few kilobytes can declare hundreds of millions.
constexpr std::int64_t mostCodebookValues = std::int64_t(1) << 20;

// Bits as Vorbis packs them, least significant first. Reading past the end gives zeros and
// marks the reader.
struct BitReader
{
    const juce::uint8* data;
    std::int64_t bits;
    std::int64_t at = 0;
    bool over = false;

    std::int64_t read(int count)
    {
        std::int64_t value = 0;
        for (int b = 0; b < count; ++b, ++at)
        {
            if (at >= bits)
            {
                over = true;
                return 0;
            }
            value |= std::int64_t((data[at >> 3] >> (at & 7)) & 1) << b;
        }
        return value;
    }

    void skip(std::int64_t count)
    {
        over = over || count > bits - at;
        at = over ? bits : at + count;
    }
};

int bitsFor(std::int64_t value)
{
    int bits = 0;
    for (; value > 0; value >>= 1)
        ++bits;
    return bits;
}

// The largest whole number whose power `dimensions` does not exceed `entries`: how many
// values a book of the first lookup type lists.
std::int64_t valuesPerDimension(std::int64_t entries, std::int64_t dimensions)
{
    const auto fits = [&](std::int64_t base) {
        std::int64_t power = 1;
        for (std::int64_t d = 0; d < dimensions; ++d)
            if ((power *= base) > entries)
                return false;
        return true;
    };
    auto r = std::int64_t(std::pow(double(entries), 1.0 / double(dimensions)));
    while (r > 0 && !fits(r))
        --r;
    while (fits(r + 1))
        ++r;
    return r;
}

// The setup header inside the codec's setup as the libraries keep it: the number of headers
// less one (2), the lengths of the first two in bytes of 255 and a last one below it, then
// the three headers one after another.
bool findSetupHeader(const juce::uint8* data, int bytes, const juce::uint8*& header, int& headerBytes)
{
    if (data == nullptr || bytes < 3 || data[0] != 2)
        return false;
    int at = 1;
    std::int64_t before = 0;
    for (int h = 0; h < 2; ++h)
        for (int lace = 255; lace == 255; before += lace)
        {
            if (at >= bytes)
                return false;
            lace = data[at++];
        }
    if (at + before >= bytes)
        return false;
    header = data + at + before;
    headerBytes = int(bytes - at - before);
    return true;
}

// Whether the setup header's codebooks stay within mostCodebookValues. Reads the books
// only: the decoder checks the rest of the header, and the books are where it takes memory.
bool codebooksFit(const juce::uint8* header, int bytes)
{
    if (bytes < 8 || header[0] != 5 || std::memcmp(header + 1, "vorbis", 6) != 0)
        return false;
    BitReader in{header + 7, std::int64_t(bytes - 7) * 8};
    const auto books = in.read(8) + 1;
    std::int64_t values = 0;
    for (std::int64_t b = 0; b < books; ++b)
    {
        if (in.read(24) != 0x564342)
            return false;
        const auto dimensions = in.read(16);
        const auto entries = in.read(24);
        values += entries;
        if (dimensions == 0 || values > mostCodebookValues)
            return false;
        auto used = entries;
        if (in.read(1) == 0)
        {
            // A length per entry, or per used entry with a flag for each.
            const bool sparse = in.read(1) != 0;
            used = 0;
            for (std::int64_t e = 0; e < entries && !in.over; ++e)
                if (!sparse || in.read(1) != 0)
                {
                    in.skip(5);
                    ++used;
                }
        }
        else
        {
            // Runs of entries, each one bit longer than the run before.
            std::int64_t entry = 0;
            for (auto length = in.read(5) + 1; entry < entries && length <= 32 && !in.over; ++length)
                entry += in.read(bitsFor(entries - entry));
        }
        const auto lookup = in.read(4);
        if (lookup == 1 || lookup == 2)
        {
            in.skip(64);
            const auto valueBits = in.read(4) + 1;
            in.skip(1);
            values += used * dimensions;
            if (values > mostCodebookValues)
                return false;
            in.skip((lookup == 1 ? valuesPerDimension(entries, dimensions) : entries * dimensions) *
                    valueBits);
        }
        if (in.over)
            return false;
    }
    return true;
}
} // namespace

// Each page carries the position of its last sample, which the libraries read from the last
// page as the stream's length; their own trimming of the last packet misjudges a stream that
// fits in one page (it counts the first packet, which decodes to nothing, as sound).
OggAudioFormat::OggAudioFormat(Limits limits)
    : FfmpegAudioFormat("Ogg file", ".ogg", "ogg", {"vorbis", "opus"}, Length::fromContainer, limits)
{
}

std::optional<std::int64_t> OggAudioFormat::audioStart(juce::InputStream& in)
{
    // Every page starts with its capture pattern, the first one at the file's first byte or
    // after a tag that some taggers put in front (which the libraries skip themselves).
    char head[4];
    if (skipId3Tag(in) >= 0 && in.read(head, 4) == 4 && std::memcmp(head, "OggS", 4) == 0)
        return 0;
    return std::nullopt;
}

bool OggAudioFormat::setupFits(const char* decoder, const juce::uint8* setup, int bytes) const
{
    if (std::strcmp(decoder, "opus") == 0)
        return true;
    const juce::uint8* header = nullptr;
    int headerBytes = 0;
    return findSetupHeader(setup, bytes, header, headerBytes) && codebooksFit(header, headerBytes);
}

std::array<int, 2> OggAudioFormat::firstTwoChannels(const AVChannelLayout& layout) const
{
    // The speakers of a file's first two channels, by its channel count: Vorbis puts the
    // centre second in a file of three and of five to eight channels (left, centre, right,
    // ...), where the decoder's layouts put it after the right.
    static constexpr AVChannel firstTwo[8][2] = {
        {AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
        {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER},   {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
        {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER},   {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER},
        {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER},   {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_CENTER}};
    // Past eight channels the decoder names no speakers and keeps the file's order.
    const int channels = layout.nb_channels;
    if (channels < 1 || channels > 8)
        return {0, 1};
    const auto& speakers = firstTwo[channels - 1];
    return {av_channel_layout_index_from_channel(&layout, speakers[0]),
            av_channel_layout_index_from_channel(&layout, speakers[1])};
}
} // namespace sorvan::match
