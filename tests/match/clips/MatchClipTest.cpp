#include "match/clips/MatchClip.h"
#include "tests/match/clips/ClipFixtures.h"
#include "tests/support/WorkCounters.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace
{
using namespace sorvan::cliptest;

juce::File writeWav(const juce::File& file, int channels, double rate, int frames, const Fill& fill)
{
    const auto bytes = wavBytes(channels, rate, frames, fill);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
}

// The loaded clip, or the error text when the load fails.
struct Outcome
{
    bool ok = false;
    MatchClip clip;
    juce::String error;
};

Outcome load(const juce::File& file)
{
    Outcome o;
    o.clip.name = "untouched";
    o.ok = MatchClip::load(file, o.clip, o.error);
    if (!o.ok)
        EXPECT_EQ(o.clip.name, "untouched") << "a failed load keeps the clip";
    return o;
}

TEST(MatchClip, LoadsChannelsLengthsAndSilence)
{
    TempFolder temp;
    // Channel c holds (c + 1) / 8 with a sign that alternates by sample.
    const Fill perChannel = [](int c, int s) { return float(c + 1) / 8.0f * (s % 2 == 0 ? 1.0f : -1.0f); };
    const struct
    {
        const char* name;
        int channels;
        int frames;
        Fill fill;
        int kept;
        bool truncated;
        float left, right;
    } cases[] = {
        {"mono.wav", 1, 800, perChannel, 800, false, 0.125f, 0.125f},
        {"stereo.wav", 2, 800, perChannel, 800, false, 0.125f, 0.25f},
        {"four.wav", 4, 800, perChannel, 800, false, 0.125f, 0.25f},
        {"sixty.wav", 2, 60 * 8000, perChannel, 480000, false, 0.125f, 0.25f},
        {"sixtyone.wav", 2, 61 * 8000, perChannel, 480000, true, 0.125f, 0.25f},
    };
    for (const auto& c : cases)
    {
        const auto o = load(writeWav(temp.file(c.name), c.channels, 8000.0, c.frames, c.fill));
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.name, c.name);
        EXPECT_EQ(o.clip.audio.sampleRate, 8000.0) << c.name;
        ASSERT_EQ(int(o.clip.audio.left.size()), c.kept) << c.name;
        ASSERT_EQ(int(o.clip.audio.right.size()), c.kept) << c.name;
        EXPECT_EQ(o.clip.truncated, c.truncated) << c.name;
        EXPECT_EQ(o.clip.audio.left[0], c.left) << c.name;
        EXPECT_EQ(o.clip.audio.right[1], -c.right) << c.name;
        ASSERT_EQ(o.clip.overview.size(), 240u);
        for (float v : o.clip.overview)
            EXPECT_EQ(v, 1.0f) << c.name;
        EXPECT_EQ(o.clip.tailSeconds, double(c.kept - 1) / 8000.0) << c.name;
    }

    const auto silent =
        load(writeWav(temp.file("silent.wav"), 2, 8000.0, 4000, [](int, int) { return 0.0f; }));
    ASSERT_TRUE(silent.ok);
    EXPECT_EQ(silent.clip.overview, std::vector<float>(240, 0.0f));
    EXPECT_EQ(silent.clip.tailSeconds, 0.0);
}

TEST(MatchClip, TheTailEndsAtTheLastSampleAboveMinus50Db)
{
    TempFolder temp;
    // A spike, then the last audible sample at 2.0 s and quieter ones after it.
    const auto spike = load(writeWav(temp.file("spike.wav"), 2, 48000.0, 3 * 48000, [](int c, int s) {
        return s == 0 ? 1.0f : s == 96000 ? 0.01f * float(c) : s > 96000 ? 0.003f : 0.0f;
    }));
    ASSERT_TRUE(spike.ok);
    EXPECT_EQ(spike.clip.tailSeconds, 2.0);

    // An exponential decay with a 0.1 s time constant falls below 0.00316 after 0.1 * ln(1 / 0.00316) s.
    const auto decay = load(writeWav(temp.file("decay.wav"), 1, 8000.0, 8000,
                                     [](int, int s) { return float(std::exp(-s / 800.0)); }));
    ASSERT_TRUE(decay.ok);
    EXPECT_NEAR(decay.clip.tailSeconds, 0.1 * std::log(1.0 / 0.00316), 1.5 / 8000.0);
    // The overview follows the decay: its first segment is the loudest.
    EXPECT_EQ(decay.clip.overview.front(), 1.0f);
    EXPECT_LT(decay.clip.overview.back(), 0.001f);
}

TEST(MatchClip, RefusesFilesItCannotRunWithTheirTexts)
{
    TempFolder temp;
    const auto tone = [](int, int s) { return 0.5f * float(std::sin(0.1 * s)); };
    // A header whose rate field says `rate`: the rate check, not the reader, refuses it.
    const auto withRate = [&](const char* name, double rate) {
        auto bytes = wavBytes(2, 8000.0, 800, tone);
        auto* b = static_cast<juce::uint8*>(bytes.getData());
        const int fmt = juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), 64).indexOf("fmt ");
        const auto r = std::uint32_t(rate);
        for (int k = 0; k < 4; ++k)
            b[fmt + 12 + k] = juce::uint8(r >> (8 * k));
        temp.file(name).replaceWithData(bytes.getData(), bytes.getSize());
        return temp.file(name);
    };
    temp.file("notes.wav").replaceWithText("just words, no audio");
    temp.file("folder.wav").createDirectory();

    const struct
    {
        juce::File file;
        const char* error;
    } cases[] = {
        {withRate("one.wav", 1.0), "Can't read one.wav as audio"},
        {withRate("low.wav", 7999.0), "Can't read low.wav as audio"},
        {withRate("high.wav", 768001.0), "Can't read high.wav as audio"},
        {withRate("giga.wav", 2.0e9), "Can't read giga.wav as audio"},
        {writeWav(temp.file("header.wav"), 2, 48000.0, 0, tone), "header.wav is empty"},
        {temp.file("notes.wav"), "Can't read notes.wav as audio"},
        {temp.file("folder.wav"), "Can't read folder.wav as audio"},
        {temp.file("missing.flac"), "Can't read missing.flac as audio"},
        {temp.file("missing.bwclip"), "No audio found inside missing.bwclip"},
    };
    for (const auto& c : cases)
    {
        const auto o = load(c.file);
        EXPECT_FALSE(o.ok) << c.error;
        EXPECT_EQ(o.error, c.error);
    }

    // The range's own ends are runnable.
    for (const double rate : {8000.0, 768000.0})
        EXPECT_TRUE(load(writeWav(temp.file("edge.wav"), 2, rate, 800, tone)).ok) << rate;
}

TEST(MatchClip, AClipArchiveYieldsItsFirstReadableAudioEntry)
{
    TempFolder temp;
    const auto good = wavBytes(
        2, 44100.0, 441, [](int c, int) { return c == 0 ? 0.5f : -0.25f; }, 16);
    const juce::MemoryBlock damaged("RIFF broken, not a wave file at all", 35);
    // A whole wave file whose header claims 1 Hz: a reader is made, its rate fails.
    auto oneHertz = wavBytes(2, 8000.0, 800, [](int, int s) { return 0.1f * float(s % 7); });
    {
        auto* b = static_cast<juce::uint8*>(oneHertz.getData());
        const int fmt =
            juce::String::fromUTF8(static_cast<const char*>(oneHertz.getData()), 64).indexOf("fmt ");
        b[fmt + 12] = 1;
        b[fmt + 13] = b[fmt + 14] = b[fmt + 15] = 0;
    }

    // Bytes of another format in front of the zip data; a capitalised extension.
    juce::MemoryBlock archive("some other header", 17);
    const auto zip = zipOf({{"Clip.json", juce::MemoryBlock("{}", 2)},
                            {"audio/first.WAV", damaged},
                            {"audio/one-hertz.wav", oneHertz},
                            {"audio/second.wav", good}});
    archive.append(zip.getData(), zip.getSize());
    const auto file = temp.file("Take.BWCLIP");
    file.replaceWithData(archive.getData(), archive.getSize());

    const auto o = load(file);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.clip.name, "Take.BWCLIP");
    EXPECT_EQ(o.clip.audio.sampleRate, 44100.0);
    ASSERT_EQ(o.clip.audio.left.size(), 441u);
    EXPECT_NEAR(o.clip.audio.left[10], 0.5f, 1e-4f);
    EXPECT_NEAR(o.clip.audio.right[10], -0.25f, 1e-4f);

    // Random bytes named like audio never hide the good entry behind them: no reader takes
    // them for audio it then decodes.
    for (int seed = 1; seed <= 10; ++seed)
    {
        juce::Random random(seed);
        juce::MemoryBlock junk(40000);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = char(random.nextInt(256));
        const auto pair = zipOf({{"a.wav", junk}, {"b.wav", good}});
        temp.file("pair.bwclip").replaceWithData(pair.getData(), pair.getSize());
        const auto p = load(temp.file("pair.bwclip"));
        ASSERT_TRUE(p.ok) << "seed " << seed << ": " << p.error;
        EXPECT_EQ(p.clip.audio.sampleRate, 44100.0) << "seed " << seed;
        EXPECT_EQ(p.clip.audio.left.size(), 441u) << "seed " << seed;
    }

    const auto onlyDamaged = zipOf({{"take.wav", damaged}});
    temp.file("bad.bwclip").replaceWithData(onlyDamaged.getData(), onlyDamaged.getSize());
    temp.file("short.bwclip").replaceWithText("PK");
    for (const char* name : {"bad.bwclip", "short.bwclip"})
        EXPECT_EQ(load(temp.file(name)).error, juce::String("No audio found inside ") + name);
}

// Names with malformed bytes, of a clip archive's entries and of the files themselves: an
// entry is still found by its mended name, a clip is named as one rule mends it, and a path
// the framework's string functions would read past the end of is refused by its mended name.
TEST(MatchClip, MalformedNamesAreMendedBeforeAnythingReadsThem)
{
    TempFolder temp;
    const auto good = wavBytes(
        2, 44100.0, 441, [](int, int) { return 0.5f; }, 16);
    // The bytes as they stand: String::fromUTF8 without a size writes past its buffer for some.
    const auto bytes = [](const std::string& raw) {
        return juce::String::fromUTF8(raw.data(), int(raw.size()));
    };
    const auto repeated = juce::String::repeatedString(bytes("\360abc"), 8);
    const auto zip =
        sorvan::test::zipBytes({{bytes("\360abc.txt"), good, false, std::uint32_t(good.getSize())},
                                {repeated + ".wav", good, false, std::uint32_t(good.getSize())}});
    const auto writeRaw = [&temp](const std::string& name, const juce::MemoryBlock& data) {
        const auto path = std::string(temp.folder.getFullPathName().toRawUTF8()) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        std::fwrite(data.getData(), 1, data.getSize(), f);
        std::fclose(f);
        return path;
    };

    const auto take = load(juce::File(bytes(writeRaw("Take \xED\xB0\x80.bwclip", zip))));
    ASSERT_TRUE(take.ok) << take.error;
    EXPECT_EQ(take.clip.name, bytes("Take \xEF\xBF\xBD.bwclip"));
    EXPECT_EQ(take.clip.audio.left.size(), 441u);

    const auto cutShort = writeRaw(std::string(repeated.toRawUTF8()) + ".wav", good);
    const auto refused = load(juce::File::createFileWithoutCheckingPath(bytes(cutShort)));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Can't read " +
                                 juce::String::repeatedString(bytes("\xEF\xBF\xBD"
                                                                    "abc"),
                                                              8) +
                                 ".wav as audio");
    std::remove(cutShort.c_str());
}

TEST(MatchClip, OversizedArchivesAndEntriesAreRefusedWithoutReadingThem)
{
    TempFolder temp;
    // 16 MiB of zeros deflate to about 16 KiB; declared as 1 000 bytes the entry inflates
    // far beyond what it claims. Declared as 3 GB it is over the cap before any inflating.
    juce::MemoryBlock zeros(size_t(16) << 20, true);
    const struct
    {
        const char* name;
        std::uint32_t declared;
    } cases[] = {{"bomb.bwclip", 1000u}, {"huge.bwclip", 3000000000u}};
    for (const auto& c : cases)
    {
        const auto bytes = zipOf({{"take.wav", zeros}}, c.declared);
        temp.file(c.name).replaceWithData(bytes.getData(), bytes.getSize());
    }
    // An archive over the cap is never read: a sparse file of 800 MiB.
    temp.file("big.bwclip").create();
    std::filesystem::resize_file(temp.file("big.bwclip").getFullPathName().toStdString(), std::uintmax_t(800)
                                                                                              << 20);

    const std::pair<const char*, const char*> refusals[] = {
        {"bomb.bwclip", "No audio found inside bomb.bwclip"},
        {"huge.bwclip", "No audio found inside huge.bwclip"},
        {"big.bwclip", "big.bwclip is larger than 256 MB: use a shorter bounce"}};
    // Counted as the bytes taken from the file and the processor time spent, which other
    // work on the machine does not stretch: reading the 800 MiB, or inflating or making room
    // for what an entry claims, costs far more of either.
    for (const auto& [name, error] : refusals)
    {
        const auto readBefore = sorvan::test::bytesReadByThisThread();
        const double cpuBefore = sorvan::test::threadCpuSeconds();
        const auto o = load(temp.file(name));
        EXPECT_EQ(o.error, error);
        EXPECT_LT(sorvan::test::bytesReadByThisThread() - readBefore, 1 << 20) << name;
        EXPECT_LT(sorvan::test::threadCpuSeconds() - cpuBefore, 0.5) << name;
    }
}

TEST(MatchClip, TheFormatsOfThisPlatformDecode)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        juce::AudioFormat* format;
        const char* name;
        int bits;
        int quality;
    } cases[] = {{&wav, "take.wav", 24, 0},
                 {&aiff, "take.aif", 16, 0},
                 {&aiff, "take.AIFF", 24, 0},
                 {&flac, "take.flac", 16, 0},
                 {&ogg, "take.ogg", 16, 5}};
    for (const auto& c : cases)
    {
        const auto file = temp.file(c.name);
        {
            std::unique_ptr<juce::AudioFormatWriter> writer(c.format->createWriterFor(
                new juce::FileOutputStream(file), 44100.0, 2, c.bits, {}, c.quality));
            ASSERT_NE(writer, nullptr) << c.name;
            juce::AudioBuffer<float> buffer(2, 44100);
            for (int s = 0; s < 44100; ++s)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, s,
                                     0.5f * float(std::sin(2.0 * M_PI * 441.0 * (ch + 1) * s / 44100.0)));
            writer->writeFromAudioSampleBuffer(buffer, 0, 44100);
        }
        const auto o = load(file);
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, 44100.0) << c.name;
        EXPECT_NEAR(double(o.clip.audio.left.size()), 44100.0, 2048.0) << c.name;
        // The second channel carries twice the first one's pitch: its peak is still 0.5.
        const auto peak = *std::max_element(o.clip.audio.right.begin(), o.clip.audio.right.end());
        EXPECT_NEAR(peak, 0.5f, 0.05f) << c.name;
        // Only the lossy codec's quiet parts are its encoder's.
        EXPECT_EQ(o.clip.lossy, c.format == &ogg) << c.name;
    }
}
// Vorbis is decoded by other code than the framework's Ogg reader: the same rate, length and
// samples as that reader gives, for files its own writer made (one page long or several, and
// the reference encoder's largest setup, six channels at the highest quality). Of more than
// two channels the clip takes the file's first two, as that reader does, although the other
// decoder puts the speakers in an order of its own (for three channels left, centre, right in
// the file, left, right, centre out of the decoder).
TEST(MatchClip, OggVorbisLoadsAsTheFrameworkReadsIt)
{
    TempFolder temp;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        const char* name;
        int channels;
        double rate;
        int frames;
        int quality;
    } cases[] = {{"stereo.ogg", 2, 44100.0, 44100, 5}, {"pages.ogg", 2, 48000.0, 5 * 48000 + 17, 4},
                 {"mono.ogg", 1, 48000.0, 30011, 2},   {"short.ogg", 2, 22050.0, 700, 8},
                 {"high.ogg", 2, 96000.0, 96000, 10},  {"three.ogg", 3, 48000.0, 24000, 6},
                 {"four.ogg", 4, 44100.0, 24000, 6},   {"five.ogg", 5, 48000.0, 24000, 6},
                 {"six.ogg", 6, 48000.0, 48000, 10},   {"seven.ogg", 7, 48000.0, 24000, 6},
                 {"eight.ogg", 8, 44100.0, 24000, 6}};
    for (const auto& c : cases)
    {
        const auto file = temp.file(c.name);
        writeAudio(ogg, file, c.channels, c.rate, c.frames, 16, c.quality, [&](int ch, int s) {
            const double t = s / c.rate;
            return float((0.3 + 0.1 * ch) * std::sin(2.0 * M_PI * (220.0 + 97.0 * ch) * t) *
                         std::exp(-2.0 * t));
        });
        std::unique_ptr<juce::AudioFormatReader> reference(
            ogg.createReaderFor(new juce::FileInputStream(file), true));
        ASSERT_NE(reference, nullptr) << c.name;
        const auto length = int(reference->lengthInSamples);
        juce::AudioBuffer<float> expected(c.channels, length);
        ASSERT_TRUE(reference->read(&expected, 0, length, 0, true, true)) << c.name;

        const auto o = load(file);
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, reference->sampleRate) << c.name;
        ASSERT_EQ(int(o.clip.audio.left.size()), length) << c.name;
        for (const int ch : {0, 1})
        {
            const auto& x = ch == 0 ? o.clip.audio.left : o.clip.audio.right;
            // The file's own first two channels, whatever the codec's order of speakers; a
            // mono file's one channel in both.
            const int from = std::min(ch, c.channels - 1);
            float worst = 0.0f;
            for (int s = 0; s < length; ++s)
                worst = std::max(worst, std::abs(x[size_t(s)] - expected.getSample(from, s)));
            EXPECT_LT(worst, 1.0e-5f) << c.name << " channel " << ch;
        }
    }
}

// Some taggers put an ID3v2 tag in front of an Ogg file's first page: such a file loads as
// the same file without it, whatever the tag's size and with its footer.
TEST(MatchClip, OggWithATagInFrontLoadsAsWithout)
{
    TempFolder temp;
    juce::OggVorbisAudioFormat ogg;
    const auto plain = temp.file("plain.ogg");
    writeAudio(ogg, plain, 2, 48000.0, 30000, 16, 5,
               [](int c, int s) { return 0.4f * float(std::sin(0.02 * s * (c + 1))); });
    juce::MemoryBlock audio;
    plain.loadFileAsData(audio);
    const auto reference = load(plain);
    ASSERT_TRUE(reference.ok) << reference.error;

    // A version 4 tag of one title frame, `padding` bytes of zeros and, when asked, a footer.
    const auto tagged = [&](int padding, bool footer) {
        juce::MemoryOutputStream frames;
        frames.write("TIT2", 4);
        frames.writeIntBigEndian(5);
        frames.writeShort(0);
        frames.write("\x03take", 5);
        frames.writeRepeatedByte(0, size_t(padding));
        const auto size = int(frames.getDataSize());
        juce::MemoryOutputStream out;
        const auto header = [&](const char* id) {
            out.write(id, 3);
            out.writeByte(4);
            out.writeByte(0);
            out.writeByte(char(footer ? 0x10 : 0));
            for (const int shift : {21, 14, 7, 0})
                out.writeByte(char((size >> shift) & 0x7f));
        };
        header("ID3");
        out << frames.getMemoryBlock();
        if (footer)
            header("3DI");
        out << audio;
        return out.getMemoryBlock();
    };
    const struct
    {
        const char* name;
        int padding;
        bool footer;
    } cases[] = {{"small.ogg", 0, false}, {"padded.ogg", 70000, false}, {"footer.ogg", 1000, true}};
    for (const auto& c : cases)
    {
        const auto bytes = tagged(c.padding, c.footer);
        temp.file(c.name).replaceWithData(bytes.getData(), bytes.getSize());
        const auto o = load(temp.file(c.name));
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, reference.clip.audio.sampleRate) << c.name;
        EXPECT_EQ(o.clip.audio.left, reference.clip.audio.left) << c.name;
        EXPECT_EQ(o.clip.audio.right, reference.clip.audio.right) << c.name;
    }
}

TEST(MatchClip, EveryAcceptedExtensionLoadsAsTheSameAudio)
{
    TempFolder temp;
    constexpr int rate = 44100;
    constexpr int frames = 44100;
    // Two tones an octave apart, on the 16-bit grid so that every lossless writer keeps them.
    const Fill fill = [](int c, int s) {
        const double x = 0.25 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * s / rate);
        return float(std::lround(x * 32768.0) / 32768.0);
    };
    // Linear PCM as CAF holds it: integers of `bits` or floats, in either byte order.
    const auto cafAudio = [&](int bits, bool floats, bool little) {
        juce::MemoryOutputStream out;
        for (int s = 0; s < frames; ++s)
            for (int c = 0; c < 2; ++c)
            {
                const double v = fill(c, s);
                std::uint64_t word = 0;
                if (floats && bits == 64)
                    std::memcpy(&word, &v, 8);
                else if (floats)
                {
                    const float f = float(v);
                    std::uint32_t w;
                    std::memcpy(&w, &f, 4);
                    word = w;
                }
                else
                    word = std::uint64_t(std::int64_t(std::lround(v * 32768.0)) << (bits - 16));
                for (int b = 0; b < bits / 8; ++b)
                    out.writeByte(char(word >> (8 * (little ? b : bits / 8 - 1 - b))));
            }
        return out.getMemoryBlock();
    };
    const auto caf = [&](const char* name, int bits, bool floats, bool little) {
        const std::uint32_t flags = (floats ? 1u : 0u) | (little ? 2u : 0u);
        const auto bytes = cafBytes(rate, "lpcm", flags, std::uint32_t(2 * bits / 8), 1, 2,
                                    std::uint32_t(bits), 0, cafAudio(bits, floats, little));
        temp.file(name).replaceWithData(bytes.getData(), bytes.getSize());
    };
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeAudio(wav, temp.file("take.wav"), 2, rate, frames, 16, 0, fill);
    writeAudio(wav, temp.file("take.wave"), 2, rate, frames, 24, 0, fill);
    writeAudio(aiff, temp.file("take.aif"), 2, rate, frames, 16, 0, fill);
    writeAudio(aiff, temp.file("take.aiff"), 2, rate, frames, 24, 0, fill);
    writeAudio(flac, temp.file("take.flac"), 2, rate, frames, 16, 0, fill);
    writeAudio(ogg, temp.file("take.ogg"), 2, rate, frames, 16, 5, fill);
    ASSERT_TRUE(encodeWithLibraries(temp.file("take.mp3"), "mp3", "libmp3lame", rate, 2, frames, fill));
    ASSERT_TRUE(encodeWithLibraries(temp.file("take.m4a"), "ipod", "aac", rate, 2, frames, fill));
    ASSERT_TRUE(encodeWithLibraries(temp.file("lossless.m4a"), "ipod", "alac", rate, 2, frames, fill));
    caf("be16.caf", 16, false, false);
    caf("le24.caf", 24, false, true);
    caf("le32.caf", 32, false, true);
    caf("f32.caf", 32, true, true);
    caf("be64.caf", 64, true, false);
    {
        juce::MemoryBlock inner;
        temp.file("take.wav").loadFileAsData(inner);
        const auto zip = zipOf({{"Audio/take.wav", inner}});
        temp.file("take.bwclip").replaceWithData(zip.getData(), zip.getSize());
    }

    const struct
    {
        const char* name;
        bool lossless;
        int lengthSlack; // frames a lossy codec's framing may add or take
    } cases[] = {{"take.wav", true, 0},  {"take.wave", true, 0},    {"take.aif", true, 0},
                 {"take.aiff", true, 0}, {"take.flac", true, 0},    {"lossless.m4a", true, 0},
                 {"be16.caf", true, 0},  {"le24.caf", true, 0},     {"le32.caf", true, 0},
                 {"f32.caf", true, 0},   {"be64.caf", true, 0},     {"take.bwclip", true, 0},
                 {"take.ogg", false, 0}, {"take.mp3", false, 3000}, {"take.m4a", false, 2048}};
    for (const auto& c : cases)
    {
        const auto o = load(temp.file(c.name));
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, double(rate)) << c.name;
        EXPECT_NEAR(double(o.clip.audio.left.size()), double(frames), double(c.lengthSlack)) << c.name;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? o.clip.audio.left : o.clip.audio.right;
            if (c.lossless)
            {
                // The same samples: a weighted sum of the differences to one bit of 16.
                double sum = 0.0;
                for (size_t s = 0; s < x.size(); ++s)
                    sum += std::abs(double(x[s]) - double(fill(ch, int(s)))) * double(1 + s % 7);
                EXPECT_LT(sum / double(x.size()), 1.0 / 32768.0) << c.name << " channel " << ch;
                continue;
            }
            // A lossy codec keeps the level (to 1 dB) and the pitch (to 2 %).
            // Crossings counted with hysteresis, so codec noise in the silence around the
            // tone does not count.
            double power = 0.0;
            int crossings = 0, sign = 0;
            for (const float v : x)
            {
                power += double(v) * v;
                const int now = v > 0.02f ? 1 : v < -0.02f ? -1 : sign;
                crossings += sign != 0 && now != sign ? 1 : 0;
                sign = now;
            }
            // Per second of the tone: the silence a codec adds around it holds nothing.
            const double rmsDb = 10.0 * std::log10(power / double(frames));
            EXPECT_NEAR(rmsDb, 20.0 * std::log10(0.25 / std::sqrt(2.0)), 1.0) << c.name << " channel " << ch;
            EXPECT_NEAR(double(crossings) / (double(frames) / rate), 880.0 * (ch + 1),
                        0.02 * 880.0 * (ch + 1))
                << c.name << " channel " << ch;
        }
    }
}

// Opus in an Ogg container is read as what it is, whatever the file's name says: its rate (48
// kHz), its length, the source's level and pitch, lossy. It was once offered to the MP3 reader
// after the Ogg reader refused it, which found what passed for two frames in its pages and
// read 30 ms of noise at 44.1 kHz. Other audio in Ogg (FLAC) is refused, never read as another
// clip.
TEST(MatchClip, OpusLoadsAsWhatItIsAndOtherOggAudioIsRefused)
{
    TempFolder temp;
    constexpr int rate = 48000, frames = 5 * rate / 2;
    // A tone in each channel, an octave apart, that stops at 2 s.
    const Fill fill = [](int c, int s) {
        return s < 2 * rate ? float(0.25 * std::sin(2.0 * M_PI * 440.0 * (c + 1) * s / rate)) : 0.0f;
    };
    for (const char* name : {"take.opus", "take.ogg", "take.mp3"})
        ASSERT_TRUE(encodeWithLibraries(temp.file(name), "ogg", "libopus", rate, 2, frames, fill, 192000));
    for (const char* name : {"take.opus", "take.ogg", "take.mp3"})
    {
        const auto o = load(temp.file(name));
        ASSERT_TRUE(o.ok) << name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, double(rate)) << name;
        EXPECT_NEAR(double(o.clip.audio.left.size()), double(frames), 960.0) << name;
        EXPECT_TRUE(o.clip.lossy) << name;
        EXPECT_NEAR(o.clip.tailSeconds, 2.0, 0.05) << name; // the codec smears the stop
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? o.clip.audio.left : o.clip.audio.right;
            double power = 0.0;
            int crossings = 0, sign = 0;
            for (std::size_t s = 0; s < std::min<std::size_t>(x.size(), 2 * rate); ++s)
            {
                power += double(x[s]) * x[s];
                const int now = x[s] > 0.02f ? 1 : x[s] < -0.02f ? -1 : sign;
                crossings += sign != 0 && now != sign ? 1 : 0;
                sign = now;
            }
            EXPECT_NEAR(10.0 * std::log10(power / (2.0 * rate)), 20.0 * std::log10(0.25 / std::sqrt(2.0)),
                        1.0)
                << name << " channel " << ch;
            EXPECT_NEAR(double(crossings) / 2.0, 880.0 * (ch + 1), 0.02 * 880.0 * (ch + 1))
                << name << " channel " << ch;
        }
    }
    ASSERT_TRUE(encodeWithLibraries(temp.file("flac.ogg"), "ogg", "flac", rate, 2, frames, fill));
    const auto flac = load(temp.file("flac.ogg"));
    EXPECT_FALSE(flac.ok) << "read as " << flac.clip.audio.left.size() << " samples at "
                          << flac.clip.audio.sampleRate << " Hz";
    EXPECT_EQ(flac.error, "Can't read flac.ogg as audio");
}

// MP3 is decoded by other code than the framework's MP3 reader, which is not registered at
// all, so no stream reaches it. Files the system's encoders make load with their rate and
// channels, the length the file records and the source's samples, within the codec's error.
// A gapless tag (which the muxer writes unless told not to) makes the decoding drop the
// encoder's delay and padding: the clip lines up with the source and has its length. Without
// one the clip holds the file's whole frames, the delay in front.
TEST(MatchClip, Mp3LoadsAsEncoded)
{
    TempFolder temp;
    const struct
    {
        const char* name;
        const char* muxer;
        const char* encoder;
        int rate, channels, bitRate;
        const char* options;
        int frameSamples; // 0: a gapless tag
    } cases[] = {
        {"stereo.mp3", "mp3", "libmp3lame", 44100, 2, 192000, "", 0},
        {"mono.mp3", "mp3", "libmp3lame", 48000, 1, 128000, "", 0},
        {"mpeg2.mp3", "mp3", "libmp3lame", 22050, 2, 96000, "", 0},
        {"mpeg25.mp3", "mp3", "libmp3lame", 8000, 1, 32000, "", 0},
        // Neither the tag in front nor the gapless tag.
        {"untagged.mp3", "mp3", "libmp3lame", 44100, 2, 192000, "id3v2_version=0:write_xing=0", 1152},
        {"layer2.mp3", "mp2", "mp2", 48000, 2, 192000, "", 1152},
    };
    for (const auto& c : cases)
    {
        const int frames = c.rate + 123;
        // A falling chirp under a decay, another in each channel: only one lag lines it up.
        const Fill fill = [&](int ch, int s) {
            const double t = double(s) / c.rate;
            return float((0.5 - 0.1 * ch) * std::exp(-1.5 * t) *
                         std::sin(2.0 * M_PI * (3000.0 * t - 1200.0 * t * t + 50.0 * ch * t)));
        };
        ASSERT_TRUE(encodeWithLibraries(temp.file(c.name), c.muxer, c.encoder, c.rate, c.channels, frames,
                                        fill, c.bitRate, c.options))
            << c.name;
        const auto o = load(temp.file(c.name));
        ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
        EXPECT_EQ(o.clip.audio.sampleRate, double(c.rate)) << c.name;
        const auto& left = o.clip.audio.left;
        const auto length = int(left.size());
        if (c.channels == 1)
            EXPECT_EQ(o.clip.audio.right, left) << c.name;

        std::vector<float> source[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < frames; ++s)
                source[ch].push_back(fill(ch, s));

        // The lag that lines the clip up with the source best, over a stretch of it.
        const auto sample = [&](const std::vector<float>& x, int at) {
            return at >= 0 && at < int(x.size()) ? double(x[size_t(at)]) : 0.0;
        };
        int lag = 0;
        double least = HUGE_VAL;
        for (int l = -1200; l <= 3000; ++l)
        {
            double error = 0.0;
            for (int s = 2000; s < 6000; ++s)
                error += std::pow(sample(left, s + l) - source[0][size_t(s)], 2.0);
            if (error < least)
            {
                least = error;
                lag = l;
            }
        }
        if (c.frameSamples == 0)
        {
            EXPECT_EQ(lag, 0) << c.name;
            EXPECT_EQ(length, frames) << c.name;
        }
        else
        {
            EXPECT_EQ(length % c.frameSamples, 0) << c.name;
            EXPECT_LT(std::abs(length - (lag + frames)), c.frameSamples) << c.name;
        }
        // Each channel holds its own source channel: the error is far below the signal.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? left : o.clip.audio.right;
            const int from = std::min(ch, c.channels - 1);
            double signal = 0.0, error = 0.0;
            for (int s = 0; s < frames; ++s)
            {
                signal += std::pow(double(source[from][size_t(s)]), 2.0);
                error += std::pow(sample(x, s + lag) - source[from][size_t(s)], 2.0);
            }
            EXPECT_GT(10.0 * std::log10(signal / error), 15.0) << c.name << " channel " << ch;
        }
    }

    // Neither a file named ".mp3" nor any other stream reaches the framework's MP3 reader.
    auto& formats = MatchClip::formats();
    for (int f = 0; f < formats.getNumKnownFormats(); ++f)
        EXPECT_EQ(dynamic_cast<juce::MP3AudioFormat*>(formats.getKnownFormat(f)), nullptr);
    EXPECT_NE(formats.findFormatForFileExtension(".mp3"), nullptr);
}

// Bytes in front of the first MPEG audio frame: padding, a tagger's leftovers, tags of more
// than one kind, or the cut end of a frame when the file was cut from a longer one. Such a
// file loads as the same frames without them, so a gapless tag in the first frame still
// trims the audio. The first frame must start within 64 KiB of the end of the tags, and be
// followed by another frame of the same stream.
TEST(MatchClip, Mp3FindsItsFirstFrameAfterTagsAndJunk)
{
    TempFolder temp;
    constexpr int rate = 44100, frames = 44100;
    const Fill fill = [](int c, int s) { return 0.3f * float(std::sin(0.013 * s * (c + 1))); };
    // The frames alone, with the gapless tag's frame first and without it.
    const auto framesOnly = [&](const char* name, const char* options) {
        juce::MemoryBlock bytes;
        if (encodeWithLibraries(temp.file(name), "mp3", "libmp3lame", rate, 2, frames, fill, 192000, options))
            temp.file(name).loadFileAsData(bytes);
        return bytes;
    };
    const auto gapless = framesOnly("gapless.mp3", "id3v2_version=0");
    const auto plain = framesOnly("plain.mp3", "id3v2_version=0:write_xing=0");
    ASSERT_GT(gapless.getSize(), 0u);
    ASSERT_GT(plain.getSize(), 0u);
    const auto reference = load(temp.file("gapless.mp3"));
    const auto plainReference = load(temp.file("plain.mp3"));
    ASSERT_TRUE(reference.ok && plainReference.ok);
    ASSERT_EQ(reference.clip.audio.left.size(), size_t(frames));

    const auto bytes = [](std::initializer_list<int> values) {
        juce::MemoryBlock b;
        for (const int v : values)
        {
            const char byte = char(v);
            b.append(&byte, 1);
        }
        return b;
    };
    const auto zeros = [](size_t n) {
        juce::MemoryBlock b(n, true);
        return b;
    };
    // Bytes of a fixed seed.
    const auto junk = [](size_t n) {
        juce::Random random(57);
        juce::MemoryBlock b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = char(random.nextInt(256));
        return b;
    };
    // An ID3v2 tag of `version` holding `body` bytes of padding, its flags as given (0x10
    // asks version 4 for a footer; other versions have none).
    const auto id3 = [&](int version, size_t body, int flags = 0) {
        juce::MemoryOutputStream out;
        const auto header = [&](const char* id) {
            out.write(id, 3);
            out << bytes({version, 0, flags});
            for (const int shift : {21, 14, 7, 0})
                out.writeByte(char((body >> shift) & 0x7f));
        };
        header("ID3");
        out.writeRepeatedByte(0, body);
        if (version == 4 && (flags & 0x10) != 0)
            header("3DI");
        return out.getMemoryBlock();
    };
    // An APEv2 tag with its header: `body` bytes of items (of any content: the tag is
    // skipped by its size), then its footer.
    const auto ape = [&](size_t body) {
        juce::MemoryOutputStream out;
        const auto part = [&](std::uint32_t flags) {
            out.write("APETAGEX", 8);
            out.writeInt(2000);
            out.writeInt(int(body + 32));
            out.writeInt(1);
            out.writeInt(int(flags));
            out.writeRepeatedByte(0, 8);
        };
        part(0xa0000000u);
        out << junk(body);
        part(0x80000000u);
        return out.getMemoryBlock();
    };
    const auto join = [](std::initializer_list<juce::MemoryBlock> parts) {
        juce::MemoryBlock b;
        for (const auto& p : parts)
            b.append(p.getData(), p.getSize());
        return b;
    };
    // The plain frames cut inside their first frame (its header and a few bytes gone).
    const auto cut = [&] {
        juce::MemoryBlock b;
        b.append(static_cast<const char*>(plain.getData()) + 40, plain.getSize() - 40);
        return b;
    }();

    const struct
    {
        const char* name;
        juce::MemoryBlock file;
        bool cutFrame; // starts inside a frame of the plain frames: one frame fewer
    } read[] = {
        {"zeros-1.mp3", join({zeros(1), gapless}), false},
        {"zeros-512.mp3", join({zeros(512), gapless}), false},
        {"zeros-1024.mp3", join({zeros(1024), gapless}), false},
        {"tag-zeros-1.mp3", join({id3(3, 2000), zeros(1), gapless}), false},
        {"tag-zeros-512.mp3", join({id3(3, 2000), zeros(512), gapless}), false},
        {"tag-zeros-1024.mp3", join({id3(4, 2000), zeros(1024), gapless}), false},
        {"tag-junk-413.mp3", join({id3(3, 300), junk(413), gapless}), false},
        // The start of an audio frame, whose next header would lie in the junk.
        {"decoy.mp3", join({id3(3, 300), junk(200), first(plain, 40), junk(800), gapless}), false},
        {"two-tags.mp3", join({id3(3, 500), id3(4, 700), gapless}), false},
        {"footer-then-tag.mp3", join({id3(4, 500, 0x10), id3(3, 100), gapless}), false},
        {"no-footer-in-v3.mp3", join({id3(3, 500, 0x10), gapless}), false},
        {"ape.mp3", join({ape(3000), gapless}), false},
        {"tag-ape.mp3", join({id3(3, 500), ape(3000), gapless}), false},
        // Tags are skipped by their sizes, however large: only the junk after them is bounded.
        {"large-tags.mp3", join({id3(4, 100000), ape(100000), zeros(60000), gapless}), false},
        {"window-edge.mp3", join({id3(3, 500), zeros(65535), gapless}), false},
        {"cut.mp3", cut, true},
        {"tag-cut.mp3", join({id3(3, 500), cut}), true},
    };
    for (const auto& c : read)
    {
        temp.file(c.name).replaceWithData(c.file.getData(), c.file.getSize());
        const auto o = load(temp.file(c.name));
        EXPECT_TRUE(o.ok) << c.name << ": " << o.error;
        if (!o.ok)
            continue;
        EXPECT_EQ(o.clip.audio.sampleRate, double(rate)) << c.name;
        if (!c.cutFrame)
        {
            EXPECT_EQ(o.clip.audio.left, reference.clip.audio.left) << c.name;
            EXPECT_EQ(o.clip.audio.right, reference.clip.audio.right) << c.name;
            continue;
        }
        // The frames after the cut one, decoded alike once the decoder's memory of the
        // frames before (its bit reservoir and filter state) is filled again.
        const auto& whole = plainReference.clip.audio.left;
        const auto& left = o.clip.audio.left;
        ASSERT_EQ(left.size() + 1152, whole.size()) << c.name;
        EXPECT_TRUE(std::equal(left.begin() + 4 * 1152, left.end(), whole.begin() + 5 * 1152)) << c.name;
    }

    // The first frame alone (626 bytes at 192 kbit/s and 44.1 kHz, unpadded), or the frames
    // too far past the tags, are no MPEG audio.
    ASSERT_EQ(juce::uint8(plain[626]), 0xff);
    const struct
    {
        const char* name;
        juce::MemoryBlock file;
    } refused[] = {
        {"one-frame.mp3", join({id3(3, 500), first(plain, 626), zeros(4000)})},
        {"first-frames-apart.mp3", join({first(plain, 626), zeros(1), first(plain, 626), zeros(1)})},
        {"beyond-window.mp3", join({id3(3, 500), zeros(65536), gapless})},
        {"no-tag-beyond-window.mp3", join({zeros(65536), gapless})},
        {"junk-beyond-window.mp3", join({id3(4, 500), junk(65536), gapless})},
    };
    for (const auto& c : refused)
    {
        temp.file(c.name).replaceWithData(c.file.getData(), c.file.getSize());
        const auto o = load(temp.file(c.name));
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.error, "Can't read " + juce::String(c.name) + " as audio");
    }
}
} // namespace
