#include "match/clips/PcmHeaderStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sorvan::match
{
namespace
{
bool readAt(juce::InputStream& in, std::int64_t at, void* into, int bytes)
{
    if (!in.setPosition(at))
        return false;
    auto* out = static_cast<char*>(into);
    while (bytes > 0)
    {
        const int got = in.read(out, bytes);
        if (got <= 0)
            return false;
        out += got;
        bytes -= got;
    }
    return true;
}

bool isTag(const juce::uint8* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

std::uint32_t little32(const juce::uint8* b)
{
    return juce::ByteOrder::littleEndianInt(b);
}

std::uint32_t big32(const juce::uint8* b)
{
    return juce::ByteOrder::bigEndianInt(b);
}

// The chunks of a file that matter to the match: where the format chunk's body lies and how
// long it is, and where the sound data chunk's header lies.
struct Found
{
    std::int64_t formatBody = -1;
    std::uint32_t formatLength = 0;
    std::int64_t dataHeader = -1;
    std::uint32_t dataLength = 0;
};

// Walks the chunk headers from `from` while they start before `end` (the container's own
// end, as the framework's readers take it) and within the file, and takes the first format
// chunk and the first sound data chunk. Chunk bodies are padded to even lengths; in AIFF the
// pad is counted from the file's start, as the framework's reader counts it.
Found walk(juce::InputStream& in, std::int64_t from, std::uint64_t end, std::int64_t total, bool aiff)
{
    const char* formatTag = aiff ? "COMM" : "fmt ";
    const char* dataTag = aiff ? "SSND" : "data";
    Found found;
    std::int64_t at = from;
    for (int chunk = 0; chunk < PcmHeaderStream::maxChunks; ++chunk)
    {
        juce::uint8 h[8];
        if (std::uint64_t(at) >= end || at > total - 8 || !readAt(in, at, h, 8))
            break;
        const std::uint32_t length = aiff ? big32(h + 4) : little32(h + 4);
        const std::int64_t body = at + 8;
        if (found.formatBody < 0 && isTag(h, formatTag))
        {
            found.formatBody = body;
            found.formatLength = length;
        }
        else if (found.dataHeader < 0 && isTag(h, dataTag))
        {
            found.dataHeader = at;
            found.dataLength = length;
        }
        if (found.formatBody >= 0 && found.dataHeader >= 0)
            break;
        const std::int64_t bodyEnd = body + std::int64_t(length);
        at = bodyEnd + (aiff ? (bodyEnd & 1) : std::int64_t(length & 1));
    }
    return found;
}

// The format chunk as presented: its first keptFormatBytes bytes, with its length set to what
// is kept and padded to an even length. Empty when the chunk is too short to describe audio
// (the readers would take the fields they miss from whatever follows) or runs past the file.
juce::MemoryBlock formatChunk(juce::InputStream& in, const Found& found, std::int64_t total, bool aiff)
{
    const std::uint32_t shortest = aiff ? 18 : 16;
    if (found.formatBody < 0 || found.formatLength < shortest ||
        std::int64_t(found.formatLength) > total - found.formatBody)
        return {};
    const int kept = int(std::min<std::uint32_t>(found.formatLength, PcmHeaderStream::keptFormatBytes));
    juce::MemoryBlock body(size_t(kept + (kept & 1)), true);
    if (!readAt(in, found.formatBody, body.getData(), kept))
        return {};
    juce::MemoryOutputStream out;
    out.write(aiff ? "COMM" : "fmt ", 4);
    if (aiff)
        out.writeIntBigEndian(kept);
    else
        out.writeInt(kept);
    out << body;
    return out.getMemoryBlock();
}

// The wave format tags whose samples the framework's WAV reader converts itself: integers,
// floats, and the extensible form of either. It refuses the others, except Vorbis, which it
// hands to the Ogg reader; a wave file is not the way Vorbis reaches the match.
bool isPcmTag(const juce::MemoryBlock& format)
{
    const auto* b = static_cast<const juce::uint8*>(format.getData());
    const int tag = b[8] | b[9] << 8;
    return tag == 1 || tag == 3 || tag == 0xfffe;
}

// Whether the framework's WAV reader can be created on the format chunk as presented: it
// computes with the chunk's fields as it is created, before any caller can check them.
// - Above 64 bits per sample it divides the bytes per second by the rate, both as signed
//   32-bit numbers, which traps for 0x80000000 / 0xFFFFFFFF: only the caller's rates pass.
//   (Such depths are not refused: the reader takes the depth from that quotient instead.)
// - In the extensible form it takes the size of the channel mask as a signed number, which
//   overflows for the top bit (no speaker; "all speakers" to some writers): that bit is
//   cleared. It then gives every channel the mask does not name a type of its own, from a
//   list that ends after mostUnnamedChannels.
// May change the chunk.
bool fitsWaveReader(juce::MemoryBlock& format, PcmHeaderStream::Rates rates)
{
    auto* chunk = static_cast<juce::uint8*>(format.getData());
    auto* body = chunk + 8;
    const auto rate = double(little32(body + 4));
    if (!(rate >= rates.lowest && rate <= rates.highest))
        return false;
    const int tag = body[0] | body[1] << 8;
    // The reader looks at the mask only in a chunk of at least 40 bytes.
    if (tag != 0xfffe || little32(chunk + 4) < 40)
        return true;
    const std::uint32_t mask = little32(body + 20) & 0x7fffffffu;
    for (int k = 0; k < 4; ++k)
        body[20 + k] = juce::uint8(mask >> (8 * k));
    const int channels = body[2] | body[3] << 8;
    return channels <= juce::countNumberOfBits(mask) + PcmHeaderStream::mostUnnamedChannels;
}
} // namespace

std::unique_ptr<juce::InputStream> PcmHeaderStream::open(std::unique_ptr<juce::InputStream> source,
                                                         Container container, Rates rates)
{
    if (source == nullptr)
        return nullptr;
    const bool aiff = container == Container::aiff;
    const std::int64_t total = source->getTotalLength();
    juce::uint8 h[12];
    if (total < 12 || !readAt(*source, 0, h, 12))
        return nullptr;

    juce::MemoryOutputStream header;
    Found found;
    juce::MemoryBlock format;
    if (aiff)
    {
        // The framework's reader takes the container's length as a signed number, and finds
        // no chunk in one that is negative.
        const auto length = std::int32_t(big32(h + 4));
        if (!isTag(h, "FORM") || !(isTag(h + 8, "AIFF") || isTag(h + 8, "AIFC")) || length < 4)
            return nullptr;
        found = walk(*source, 12, 8 + std::uint64_t(length), total, true);
        format = formatChunk(*source, found, total, true);
        if (format.isEmpty())
            return nullptr;
        // The container ends where the sound data chunk (and its pad byte) does, so that the
        // reader looks at nothing after it.
        const std::int64_t dataBody = 12 + std::int64_t(format.getSize()) + 8;
        const std::int64_t dataEnd = dataBody + std::int64_t(found.dataLength);
        const std::int64_t end = dataEnd + (dataEnd & 1);
        header.write("FORM", 4);
        header.writeIntBigEndian(
            int(std::min<std::int64_t>(end - 8, std::numeric_limits<std::int32_t>::max())));
        header.write(h + 8, 4);
        header << format;
        header.write("SSND", 4);
        header.writeIntBigEndian(int(found.dataLength));
    }
    else
    {
        const bool rf64 = isTag(h, "RF64");
        if (!(rf64 || isTag(h, "RIFF")) || !isTag(h + 8, "WAVE"))
            return nullptr;
        std::uint64_t end = std::uint64_t(little32(h + 4)) + 8;
        std::int64_t from = 12;
        std::int64_t wideData = 0;
        std::int64_t sampleCount = 0;
        if (rf64)
        {
            // The 64-bit sizes come first, in a chunk of at least 28 bytes.
            juce::uint8 ds64[36];
            if (!readAt(*source, 12, ds64, 36) || !isTag(ds64, "ds64") || little32(ds64 + 4) < 28)
                return nullptr;
            const auto wide = [&ds64](int at) {
                return std::int64_t(juce::ByteOrder::littleEndianInt64(ds64 + at));
            };
            end = std::uint64_t(wide(8)) + 8;
            // Believed only as far as the file reaches (the loader cuts a length there anyway),
            // which keeps the reader's sums of positions and sizes in range.
            wideData = std::clamp<std::int64_t>(wide(16), 0, total);
            sampleCount = wide(24);
            const std::uint32_t length = little32(ds64 + 4);
            from = 20 + std::int64_t(length) + (length & 1);
        }
        found = walk(*source, from, end, total, false);
        format = formatChunk(*source, found, total, false);
        if (format.isEmpty() || !isPcmTag(format) || !fitsWaveReader(format, rates))
            return nullptr;
        if (found.dataHeader < 0)
            wideData = 0;

        const std::int64_t fixed = rf64 ? 12 + 8 + 28 : 12;
        const std::int64_t dataBody = fixed + std::int64_t(format.getSize()) + 8;
        const std::int64_t dataBytes = rf64 && wideData > 0 ? wideData : std::int64_t(found.dataLength);
        const std::int64_t end64 = dataBody + dataBytes + (dataBytes & 1);
        if (rf64)
        {
            header.write("RF64", 4);
            header.writeInt(-1);
            header.write("WAVE", 4);
            header.write("ds64", 4);
            header.writeInt(28);
            header.writeInt64(end64 - 8);
            header.writeInt64(wideData);
            header.writeInt64(sampleCount);
            header.writeInt(0);
        }
        else
        {
            header.write("RIFF", 4);
            header.writeInt(int(std::uint32_t(std::min<std::int64_t>(end64 - 8, 0xffffffff))));
            header.write("WAVE", 4);
        }
        header << format;
        header.write("data", 4);
        header.writeInt(int(found.dataLength));
    }

    // The sound data's own bytes follow from the body of the chunk on, to the file's end.
    const std::int64_t tailStart = found.dataHeader >= 0 ? found.dataHeader + 8 : total;
    return std::unique_ptr<juce::InputStream>(
        new PcmHeaderStream(std::move(source), header.getMemoryBlock(), std::min(tailStart, total), total));
}

PcmHeaderStream::PcmHeaderStream(std::unique_ptr<juce::InputStream> s, juce::MemoryBlock h,
                                 std::int64_t start, std::int64_t sourceBytes)
    : source(std::move(s)), header(std::move(h)), tailStart(start),
      total(std::int64_t(header.getSize()) + sourceBytes - start)
{
}

juce::int64 PcmHeaderStream::getTotalLength()
{
    return total;
}

bool PcmHeaderStream::isExhausted()
{
    return position >= total;
}

bool PcmHeaderStream::setPosition(juce::int64 newPosition)
{
    position = std::clamp<std::int64_t>(newPosition, 0, total);
    return true;
}

int PcmHeaderStream::read(void* destBuffer, int maxBytesToRead)
{
    auto* out = static_cast<char*>(destBuffer);
    int done = 0;
    const auto headerSize = std::int64_t(header.getSize());
    if (maxBytesToRead > 0 && position < headerSize)
    {
        const int n = int(std::min<std::int64_t>(maxBytesToRead, headerSize - position));
        std::memcpy(out, static_cast<const char*>(header.getData()) + position, size_t(n));
        position += n;
        done = n;
    }
    if (done < maxBytesToRead && position >= headerSize && position < total)
    {
        const std::int64_t at = tailStart + (position - headerSize);
        if (source->getPosition() != at && !source->setPosition(at))
            return done;
        const int got = source->read(out + done, maxBytesToRead - done);
        if (got > 0)
        {
            position += got;
            done += got;
        }
    }
    return done;
}
} // namespace sorvan::match
