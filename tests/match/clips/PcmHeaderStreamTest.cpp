// The rewritten header that WAV and AIFF files are read through: valid files read exactly as
// the framework's readers read them whole, and metadata never reaches those readers.
#include "match/clips/PcmHeaderStream.h"
#include "tests/match/clips/ClipFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using namespace sorvan::cliptest;
using sorvan::match::PcmHeaderStream;
using Container = PcmHeaderStream::Container;

// The rates the match loader takes.
constexpr PcmHeaderStream::Rates rates{8000.0, 768000.0};

// Everything a reader tells about the audio and every sample it reads (as floats), read
// once from the start and once from a third of the way in.
struct Reading
{
    double rate = 0.0;
    unsigned channels = 0;
    unsigned bits = 0;
    juce::int64 length = 0;
    bool floats = false;
    std::vector<float> samples;
    int metadata = 0; // values that come from chunks other than the format chunk
};

std::optional<Reading> readAll(juce::AudioFormat& format, std::unique_ptr<juce::InputStream> in)
{
    if (in == nullptr)
        return std::nullopt;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(in.release(), true));
    if (reader == nullptr)
        return std::nullopt;
    Reading r{reader->sampleRate,
              reader->numChannels,
              reader->bitsPerSample,
              reader->lengthInSamples,
              reader->usesFloatingPointData,
              {},
              0};
    // The format chunk itself tells a channel mask.
    for (const auto& key : reader->metadataValues.getAllKeys())
        if (key != "ChannelMask" && key != "MetaDataSource")
            ++r.metadata;
    const int n = int(std::min<juce::int64>(r.length, 1 << 20));
    for (const int from : {0, n / 3})
    {
        juce::AudioBuffer<float> buffer(int(r.channels), n - from);
        reader->read(&buffer, 0, n - from, from, true, true);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            r.samples.insert(r.samples.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + n - from);
    }
    return r;
}

float tone(int c, int s)
{
    return 0.6f * float(std::sin(0.031 * s + 0.7 * c)) * (s % 7 == 0 ? -1.0f : 1.0f);
}

// Where a chunk starts, found by walking the chunks (a name's bytes also occur inside other
// chunks: a cue point names the "data" chunk).
int chunkAt(const juce::MemoryBlock& bytes, const char* name, bool bigEndian = false)
{
    const auto* b = static_cast<const juce::uint8*>(bytes.getData());
    size_t at = 12;
    while (at + 8 <= bytes.getSize() && std::memcmp(b + at, name, 4) != 0)
    {
        const auto length = bigEndian ? juce::ByteOrder::bigEndianInt(b + at + 4)
                                      : juce::ByteOrder::littleEndianInt(b + at + 4);
        at += 8 + length + (length & 1);
    }
    return int(at);
}

juce::uint8* bytesOf(juce::MemoryBlock& block)
{
    return static_cast<juce::uint8*>(block.getData());
}

// The framework's own RF64 layout, as its writer makes it for files past 4 GB: the 28-byte
// placeholder chunk after "WAVE" becomes the 64-bit sizes, and the 32-bit sizes say -1.
juce::MemoryBlock asRf64(juce::MemoryBlock wav, int frames)
{
    auto* b = bytesOf(wav);
    const auto data = chunkAt(wav, "data");
    const auto dataBytes = juce::ByteOrder::littleEndianInt(b + data + 4);
    std::memcpy(b, "RF64", 4);
    std::memset(b + 4, 0xff, 4);
    std::memset(b + data + 4, 0xff, 4);
    EXPECT_EQ(chunkAt(wav, "JUNK"), 12);
    std::memcpy(b + 12, "ds64", 4);
    const juce::int64 sizes[] = {juce::int64(wav.getSize()) - 8, juce::int64(dataBytes), frames};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 8; ++k)
            b[20 + 8 * i + k] = juce::uint8(std::uint64_t(sizes[i]) >> (8 * k));
    return wav;
}

// An AIFC file of stereo frames with its version chunk: "sowt" holds little-endian 16-bit
// integers, "fl32" big-endian 32-bit floats. The rate's bytes are a written AIFF's.
juce::MemoryBlock aifc(const char* compression, int frames)
{
    juce::AiffAudioFormat aiff;
    const auto written = writtenBytes(aiff, 2, 8000.0, 1, 16, tone);
    const bool floats = std::strcmp(compression, "fl32") == 0;
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian(2);
    comm.writeIntBigEndian(frames);
    comm.writeShortBigEndian(floats ? 32 : 16);
    comm.write(static_cast<const char*>(written.getData()) + 28, 10);
    comm.write(compression, 4);
    comm.writeShort(0); // an empty name, padded
    juce::MemoryOutputStream ssnd;
    ssnd.writeInt64(0); // offset and block size
    for (int s = 0; s < frames; ++s)
        for (int c = 0; c < 2; ++c)
        {
            if (floats)
                ssnd.writeFloatBigEndian(tone(c, s));
            else
                ssnd.writeShort(short(std::lround(tone(c, s) * 32767.0f)));
        }
    juce::MemoryOutputStream out;
    out.write("FORM", 4);
    out.writeIntBigEndian(0);
    out.write("AIFC", 4);
    out << chunkOf("FVER", juce::MemoryBlock("\xa2\x80\x51\x40", 4), true);
    out << chunkOf("COMM", comm.getMemoryBlock(), true);
    out << chunkOf("SSND", ssnd.getMemoryBlock(), true);
    auto block = out.getMemoryBlock();
    return withChunksAt(block, block.getSize(), {}, true);
}

struct Sample
{
    juce::String name;
    juce::MemoryBlock bytes;
    Container container;
    bool metadata = false; // written with metadata chunks that the framework's readers parse
};

// Valid files of every kind the framework's writers make, with every metadata chunk they
// write, and the variants other writers make.
std::vector<Sample> validFiles()
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::StringPairArray wavMetadata;
    for (const auto& [key, value] : std::initializer_list<std::pair<juce::String, juce::String>>{
             {juce::WavAudioFormat::bwavDescription, "take"},
             {juce::WavAudioFormat::bwavTimeReference, "12345"},
             {juce::WavAudioFormat::riffInfoArtist, "someone"},
             {juce::WavAudioFormat::aswgProject, "project"},
             {juce::WavAudioFormat::internationalStandardRecordingCode, "AA6Q72000047"},
             {juce::WavAudioFormat::acidBeats, "8"},
             {juce::WavAudioFormat::tracktionLoopInfo, "loop"},
             {"MidiUnityNote", "60"},
             {"NumSampleLoops", "1"},
             {"Loop0Start", "100"},
             {"Loop0End", "900"},
             {"NumCuePoints", "2"},
             {"Cue0Offset", "10"},
             {"Cue1Offset", "20"},
             {"NumCueLabels", "1"},
             {"CueLabel0Identifier", "0"},
             {"CueLabel0Text", "verse"}})
        wavMetadata.set(key, value);
    juce::StringPairArray aiffMetadata;
    for (const auto& [key, value] :
         std::initializer_list<std::pair<juce::String, juce::String>>{{"NumCuePoints", "1"},
                                                                      {"Cue0Identifier", "1"},
                                                                      {"Cue0Offset", "100"},
                                                                      {"CueLabel0Text", "odd"},
                                                                      {"NumCueNotes", "1"},
                                                                      {"CueNote0TimeStamp", "7"},
                                                                      {"CueNote0Text", "note"},
                                                                      {"MidiUnityNote", "60"}})
        aiffMetadata.set(key, value);

    // An odd frame count makes 8-bit mono sound data end on a pad byte.
    const int frames = 3001;
    std::vector<Sample> files;
    for (const int bits : {8, 16, 24, 32})
        for (const int channels : {1, 2, 6})
        {
            const auto name = juce::String(bits) + "-bit " + juce::String(channels) + " channels";
            files.push_back({name + ".wav",
                             writtenBytes(wav, channels, 44100.0, frames, bits, tone, wavMetadata),
                             Container::wave, true});
            if (bits < 32 && channels < 6)
                files.push_back({name + ".aiff",
                                 writtenBytes(aiff, channels, 44100.0, frames, bits, tone, aiffMetadata),
                                 Container::aiff, true});
        }
    const auto plainWav = writtenBytes(wav, 2, 48000.0, frames, 24, tone);
    files.push_back({"rf64.wav", asRf64(plainWav, frames), Container::wave});
    files.push_back({"rf64 with metadata.wav",
                     asRf64(writtenBytes(wav, 2, 48000.0, frames, 16, tone, wavMetadata), frames),
                     Container::wave, true});
    // Chunks of odd length with their pad bytes, before and between the format and the audio.
    const auto odd = chunkOf("odd ", juce::MemoryBlock("abc", 3), false);
    const auto fmtEnd = size_t(chunkAt(plainWav, "fmt ")) + 8 + 40;
    files.push_back({"odd chunks.wav",
                     withChunksAt(withChunksAt(plainWav, fmtEnd, odd, false), 12, odd, false),
                     Container::wave});
    const auto plainAiff = writtenBytes(aiff, 1, 22050.0, frames, 8, tone);
    files.push_back(
        {"odd chunks.aiff",
         withChunksAt(withChunksAt(plainAiff, 38, chunkOf("odd ", juce::MemoryBlock("abc", 3), true), true),
                      12, chunkOf("APPL", juce::MemoryBlock("xyzzy", 5), true), true),
         Container::aiff});
    files.push_back({"sowt.aifc", aifc("sowt", frames), Container::aiff});
    files.push_back({"fl32.aifc", aifc("fl32", frames), Container::aiff});
    // Cut short: the sound data declares more than the file holds.
    files.push_back({"cut.wav", first(plainWav, plainWav.getSize() / 2), Container::wave});
    files.push_back({"cut.aiff", first(plainAiff, plainAiff.getSize() / 2 + 1), Container::aiff});
    return files;
}

TEST(PcmHeaderStream, ValidFilesReadAsTheFrameworkReadsThemWhole)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (const auto& file : validFiles())
    {
        auto& format = file.container == Container::wave ? static_cast<juce::AudioFormat&>(wav) : aiff;
        const auto path = temp.file(file.name);
        path.replaceWithData(file.bytes.getData(), file.bytes.getSize());
        // From memory, as an archive's entry is read, and buffered from disk, as a file is.
        const auto fromMemory = [&]() -> std::unique_ptr<juce::InputStream> {
            return std::make_unique<juce::MemoryInputStream>(file.bytes, false);
        };
        const auto fromDisk = [&]() -> std::unique_ptr<juce::InputStream> {
            return std::make_unique<juce::BufferedInputStream>(new juce::FileInputStream(path), 65536, true);
        };
        const auto whole = readAll(format, fromMemory());
        ASSERT_TRUE(whole.has_value()) << file.name;
        ASSERT_GT(whole->length, 0) << file.name;
        EXPECT_EQ(whole->metadata > 0, file.metadata) << file.name;
        for (const auto& source :
             {std::function<std::unique_ptr<juce::InputStream>()>(fromMemory), {fromDisk}})
        {
            const auto filtered = readAll(format, PcmHeaderStream::open(source(), file.container, rates));
            ASSERT_TRUE(filtered.has_value()) << file.name;
            EXPECT_EQ(filtered->rate, whole->rate) << file.name;
            EXPECT_EQ(filtered->channels, whole->channels) << file.name;
            EXPECT_EQ(filtered->bits, whole->bits) << file.name;
            EXPECT_EQ(filtered->length, whole->length) << file.name;
            EXPECT_EQ(filtered->floats, whole->floats) << file.name;
            EXPECT_EQ(filtered->samples, whole->samples) << file.name;
            EXPECT_EQ(filtered->metadata, 0) << file.name;
        }
    }
}

// What the framework's reader of a hostile file is offered besides the sound data, and the
// metadata it parses: the header's bytes and the count of metadata values.
TEST(PcmHeaderStream, MetadataNeverReachesTheFrameworkReaders)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        Container container;
    } files[] = {
        {"cues claiming 16 MB", wavWithCuesClaiming(16u << 20), Container::wave},
        {"loops claiming 16 MB", wavWithLoopsClaiming(16u << 20), Container::wave},
        {"300 000 empty labels", wavWithEmptyLabels(300000), Container::wave},
        {"nested iXML", wavWithNestedXml("iXML", 200000), Container::wave},
        {"nested axml", wavWithNestedXml("axml", 200000), Container::wave},
        {"200 markers chunks", aiffWithClaims("MARK", 200), Container::aiff},
        {"200 comments chunks", aiffWithClaims("COMT", 200), Container::aiff},
    };
    // Container, 64-bit sizes, the kept format chunk and the sound data's chunk header.
    const std::int64_t largestHeader = 12 + 36 + 8 + PcmHeaderStream::keptFormatBytes + 8;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (const auto& file : files)
    {
        auto stream = PcmHeaderStream::open(std::make_unique<juce::MemoryInputStream>(file.bytes, false),
                                            file.container, rates);
        ASSERT_NE(stream, nullptr) << file.name;
        EXPECT_LE(static_cast<PcmHeaderStream&>(*stream).headerBytes(), largestHeader) << file.name;
        auto& format = file.container == Container::wave ? static_cast<juce::AudioFormat&>(wav) : aiff;
        const std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
        ASSERT_NE(reader, nullptr) << file.name;
        EXPECT_EQ(reader->metadataValues.size(), 0) << file.name;
        EXPECT_EQ(reader->lengthInSamples, metadataBombFrames) << file.name;
    }
}

// What is not such a file, or not one the framework's readers should see, gives no stream;
// a file without sound data gives an empty one.
TEST(PcmHeaderStream, RefusesWhatIsNotAudioOfItsContainer)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiffFormat;
    const auto good = writtenBytes(wav, 2, 8000.0, 100, 16, tone);
    const auto aiff = writtenBytes(aiffFormat, 2, 8000.0, 100, 16, tone);
    const auto withTag = [&](int tag) {
        auto bytes = good;
        const auto at = size_t(chunkAt(bytes, "fmt ")) + 8;
        bytesOf(bytes)[at] = juce::uint8(tag);
        bytesOf(bytes)[at + 1] = juce::uint8(tag >> 8);
        return bytes;
    };
    const auto withFormatLength = [&](std::uint32_t length) {
        auto bytes = good;
        const auto at = size_t(chunkAt(bytes, "fmt ")) + 4;
        for (int k = 0; k < 4; ++k)
            bytesOf(bytes)[at + size_t(k)] = juce::uint8(length >> (8 * k));
        return bytes;
    };
    const auto noData = first(good, size_t(chunkAt(good, "data")));
    const auto noSound = first(aiff, size_t(chunkAt(aiff, "SSND", true)));

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        Container container;
        bool opens;
    } cases[] = {
        {"an AIFF offered as a wave", aiff, Container::wave, false},
        {"a wave offered as an AIFF", good, Container::aiff, false},
        {"a wave of Vorbis", withTag(0x674f), Container::wave, false},
        {"a wave of A-law", withTag(6), Container::wave, false},
        {"a format chunk past the end", withFormatLength(1u << 20), Container::wave, false},
        {"a format chunk of 8 bytes", withFormatLength(8), Container::wave, false},
        {"12 bytes", first(good, 12), Container::wave, false},
        {"a wave without sound data", noData, Container::wave, true},
        {"an AIFF without sound data", noSound, Container::aiff, true},
    };
    for (const auto& c : cases)
    {
        auto stream = PcmHeaderStream::open(std::make_unique<juce::MemoryInputStream>(c.bytes, false),
                                            c.container, rates);
        EXPECT_EQ(stream != nullptr, c.opens) << c.name;
        if (stream == nullptr)
            continue;
        auto& format = c.container == Container::wave ? static_cast<juce::AudioFormat&>(wav) : aiffFormat;
        const std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.release(), true));
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_EQ(reader->lengthInSamples, 0) << c.name;
    }
}

// The framework's WAV reader computes with the format chunk as soon as it is created, before
// the loader can check anything: a chunk that it would divide or lay out channels by unsafely
// gives no stream, and the channel mask's top bit never reaches it.
TEST(PcmHeaderStream, FormatChunksTheWaveReaderCannotTakeSafelyGiveNoStream)
{
    const auto format = [](int channels, std::uint32_t rate, int bits, std::optional<std::uint32_t> mask) {
        const int frame = channels * 2;
        return WaveFormat{1, channels, rate, rate * std::uint32_t(frame), frame, bits, mask};
    };
    const struct
    {
        const char* name;
        WaveFormat format;
        bool opens;
        const char* mask; // as the reader reports it, for the extensible form
    } cases[] = {
        // Above 64 bits the reader divides bytes per second by the rate as signed numbers:
        // 0x80000000 / 0xFFFFFFFF traps.
        {"rate 0xFFFFFFFF, 72 bits", {1, 2, 0xffffffffu, 0x80000000u, 4, 72, {}}, false, ""},
        {"rate 0", format(2, 0, 16, {}), false, ""},
        {"rate 7999", format(2, 7999, 16, {}), false, ""},
        {"rate 768001", format(2, 768001, 16, {}), false, ""},
        {"rate 8000", format(2, 8000, 16, {}), true, ""},
        {"rate 768000", format(2, 768000, 16, {}), true, ""},
        // There it takes the depth from bytes per second: 4 bytes a frame make 16 bits.
        {"72 bits at 8 kHz", {1, 2, 8000, 8000 * 4, 4, 72, {}}, true, ""},
        // The top bit of the mask is cleared; what it names besides stays.
        {"mask 0x80000003", format(2, 44100, 16, 0x80000003u), true, "3"},
        {"mask 0x80000000", format(1, 44100, 16, 0x80000000u), true, "0"},
        // Channels the mask does not name: at most 128.
        {"128 channels, none named", format(128, 8000, 16, 0u), true, "0"},
        {"129 channels, none named", format(129, 8000, 16, 0u), false, ""},
        {"130 channels, 2 named", format(130, 8000, 16, 3u), true, "3"},
        {"130 channels, 2 named and the top bit", format(130, 8000, 16, 0x80000003u), true, "3"},
        {"131 channels, 2 named", format(131, 8000, 16, 3u), false, ""},
        {"514 channels", format(514, 8000, 16, 0u), false, ""},
        {"65535 channels", format(65535, 8000, 16, 0x3ffffu), false, ""},
        // Outside the extensible form the reader lays out no channels as it opens.
        {"514 channels, plain", format(514, 8000, 16, {}), true, ""},
    };
    juce::WavAudioFormat wav;
    for (const auto& c : cases)
    {
        const auto bytes = waveBytes(c.format, juce::MemoryBlock(size_t(c.format.blockAlign) * 10, true));
        auto stream = PcmHeaderStream::open(std::make_unique<juce::MemoryInputStream>(bytes, false),
                                            Container::wave, rates);
        EXPECT_EQ(stream != nullptr, c.opens) << c.name;
        // A reader made on a chunk that should give no stream could take the test down.
        if (stream == nullptr || !c.opens)
            continue;
        const std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
        ASSERT_NE(reader, nullptr) << c.name;
        EXPECT_EQ(reader->sampleRate, double(c.format.rate)) << c.name;
        EXPECT_EQ(reader->numChannels, unsigned(c.format.channels)) << c.name;
        EXPECT_EQ(reader->lengthInSamples, 10) << c.name;
        EXPECT_EQ(reader->metadataValues["ChannelMask"], c.mask) << c.name;
    }
}
} // namespace
