/*
 * Opens a CAF stream of uncompressed PCM and decodes its interleaved frames into the framework's
 * 32-bit channel buffers. Opening walks the chunks once: the description is read and tested first,
 * then other chunks are skipped until the audio data gives its position and frame count. A reader
 * is built only from those tested values, and its arithmetic relies on them. Reads share the
 * stream's position and one scratch buffer, so calls on the same reader must not overlap.
 */
#include "match/clips/CafAudioFormat.h"

#include "match/clips/AudioFiles.h"
#include "match/clips/BigEndianFields.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvan::match
{
namespace
{
// The format's own flags for linear PCM.
constexpr std::uint32_t isFloatFlag = 1u << 0;
constexpr std::uint32_t isLittleEndianFlag = 1u << 1;

// The description chunk: how the audio is stored (every field big-endian).
struct Description
{
    double sampleRate = 0.0;
    std::uint32_t formatId = 0;
    std::uint32_t flags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
};

// Needs a description that passed readable(): this keeps frameBytes between 1 and
// largestFrameBytes, so it can be divided by and fits an int. The base class owns the stream and
// deletes it with the reader.
class CafReader : public juce::AudioFormatReader
{
public:
    CafReader(juce::InputStream* in, const Description& d, std::int64_t start, std::int64_t frames)
        : juce::AudioFormatReader(in, "CAF file"), dataStart(start), floats(d.flags & isFloatFlag),
          littleEndian(d.flags & isLittleEndianFlag), sampleBytes(int(d.bits / 8)),
          frameBytes(int(d.bytesPerPacket))
    {
        sampleRate = d.sampleRate;
        numChannels = d.channels;
        bitsPerSample = d.bits;
        lengthInSamples = frames;
        usesFloatingPointData = floats;
    }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // Takes numSamples by reference and cuts it to the frames that exist, zeroing the rest; a
        // request wholly past the end leaves it zero or negative, hence the test below.
        clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer,
                                          startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (!input->setPosition(dataStart + startSampleInFile * frameBytes))
            return false;

        // About 64 KiB of interleaved frames per pass, and never less than one frame.
        const int framesPerPass = std::max(1, 65536 / frameBytes);
        // Sized for the first pass, which is the largest; 16-bit stereo has 4-byte frames, so a
        // pass is at most 16384 frames.
        scratch.resize(std::size_t(std::min(framesPerPass, numSamples)) * std::size_t(frameBytes));
        while (numSamples > 0)
        {
            const int count = std::min(framesPerPass, numSamples);
            const int wanted = count * frameBytes;
            const int got = std::max(0, input->read(scratch.data(), wanted));
            // Bytes the stream no longer holds read as silence.
            std::memset(scratch.data() + got, 0, std::size_t(wanted - got));
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                int* out = destChannels[c] + startOffsetInDestBuffer;
                if (c >= int(numChannels))
                {
                    std::memset(out, 0, std::size_t(count) * sizeof(int));
                    continue;
                }
                // Starts at channel c's first sample and steps by whole frames: in 24-bit stereo
                // the second channel starts at byte 3 and advances by 6.
                const std::uint8_t* p = scratch.data() + c * sampleBytes;
                for (int f = 0; f < count; ++f, p += frameBytes)
                    out[f] = sample(p);
            }
            startOffsetInDestBuffer += count;
            numSamples -= count;
        }
        return true;
    }

private:
    // One sample: integers left-justified in 32 bits, floats as 32-bit float bits.
    int sample(const std::uint8_t* p) const
    {
        std::uint64_t v = 0;
        // Gathers the most significant byte first in either byte order: little-endian 56 34 12
        // becomes 0x123456.
        for (int i = 0; i < sampleBytes; ++i)
            v = v << 8 | p[littleEndian ? sampleBytes - 1 - i : i];
        if (floats)
        {
            float f;
            if (sampleBytes == 8)
            {
                double d;
                std::memcpy(&d, &v, 8);
                f = float(d);
            }
            else
            {
                const auto bits = std::uint32_t(v);
                std::memcpy(&f, &bits, 4);
            }
            // The destination is declared as int, so the float's bits travel unchanged;
            // usesFloatingPointData tells the caller to read them as floats.
            int out;
            std::memcpy(&out, &f, 4);
            return out;
        }
        // Brings the sign bit to bit 31: 24-bit 0x123456 is shifted by 8 to 0x12345600, a 32-bit
        // sample by 0.
        return int(std::uint32_t(v << (32 - 8 * sampleBytes)));
    }

    std::int64_t dataStart;
    bool floats;
    bool littleEndian;
    int sampleBytes;
    int frameBytes;
    std::vector<std::uint8_t> scratch;
};

bool readable(const Description& d)
{
    if (d.formatId != fourCC("lpcm") || d.framesPerPacket != 1 || d.channels == 0)
        return false;
    const bool floats = (d.flags & isFloatFlag) != 0;
    const bool bitsOk = floats ? (d.bits == 32 || d.bits == 64)
                               : (d.bits == 8 || d.bits == 16 || d.bits == 24 || d.bits == 32);
    // Multiplied in 64 bits so that a huge channel count cannot wrap. Padded samples are refused:
    // 24-bit stereo must have 6 bytes per packet, not 8.
    const auto frame = std::uint64_t(d.channels) * (d.bits / 8);
    return bitsOk && d.bytesPerPacket == frame && frame <= std::uint64_t(largestFrameBytes);
}

// The description and where the audio lies, or false when the stream is not a CAF of
// linear PCM. `frames` never exceeds what the stream's bytes hold.
bool parse(juce::InputStream& in, Description& d, std::int64_t& start, std::int64_t& frames)
{
    std::uint64_t v = 0;
    if (!readBigEndian(in, v, 4) || v != fourCC("caff") || !readBigEndian(in, v, 2) || v != 1 ||
        !readBigEndian(in, v, 2))
        return false;
    const std::int64_t total = in.getTotalLength();
    bool described = false;
    for (;;)
    {
        std::uint64_t type = 0, size = 0;
        if (!readBigEndian(in, type, 4) || !readBigEndian(in, size, 8))
            return false;
        const std::int64_t body = in.getPosition();
        const auto declared = std::int64_t(size);
        if (!described)
        {
            // The description comes first, as the format requires.
            if (type != fourCC("desc") || declared < 32)
                return false;
            std::uint64_t rate = 0, id = 0, flags = 0, packet = 0, perPacket = 0, channels = 0, bits = 0;
            if (!readBigEndian(in, rate, 8) || !readBigEndian(in, id, 4) || !readBigEndian(in, flags, 4) ||
                !readBigEndian(in, packet, 4) || !readBigEndian(in, perPacket, 4) ||
                !readBigEndian(in, channels, 4) || !readBigEndian(in, bits, 4))
                return false;
            // readBigEndian has already put the bytes in host order, so the bits can be copied
            // straight into a double.
            std::memcpy(&d.sampleRate, &rate, 8);
            d.formatId = std::uint32_t(id);
            d.flags = std::uint32_t(flags);
            d.bytesPerPacket = std::uint32_t(packet);
            d.framesPerPacket = std::uint32_t(perPacket);
            d.channels = std::uint32_t(channels);
            d.bits = std::uint32_t(bits);
            if (!readable(d))
                return false;
            // Control goes on to the common skip below, which also passes over description bytes
            // beyond the 32 read here.
            described = true;
        }
        else if (type == fourCC("data"))
        {
            // A size of -1 means "to the end of the file". Any other must hold the 4-byte edit
            // count that comes before the data, which is tested before anything is taken from
            // it (it may be the most negative number), and is only believed as far as the file
            // reaches.
            if (declared != -1 && declared < 4)
                return false;
            start = body + 4;
            const std::int64_t held = std::max<std::int64_t>(0, total - start);
            const std::int64_t bytes = declared == -1 ? held : std::min(held, declared - 4);
            // A partial last frame is dropped: 16-bit stereo with 1004 bytes declared but 402 held
            // gives 402 / 4 = 100 frames.
            frames = bytes / std::int64_t(d.bytesPerPacket);
            return true;
        }
        // Refusing negative sizes keeps the walk moving forward, and comparing with the bytes left
        // keeps body + declared from overflowing.
        if (declared < 0 || declared > total - body)
            return false;
        if (!in.setPosition(body + declared))
            return false;
    }
}
} // namespace

CafAudioFormat::CafAudioFormat() : juce::AudioFormat("CAF file", ".caf") {}

CafAudioFormat::~CafAudioFormat() = default;

juce::AudioFormatReader* CafAudioFormat::createReaderFor(juce::InputStream* stream,
                                                         bool deleteStreamIfOpeningFails)
{
    Description d;
    std::int64_t start = 0, frames = 0;
    if (stream != nullptr && parse(*stream, d, start, frames))
        return new CafReader(stream, d, start, frames);
    // Without this flag the caller still owns the stream, left wherever parsing stopped, and must
    // rewind it before trying another format.
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}
} // namespace sorvan::match
