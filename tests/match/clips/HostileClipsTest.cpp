// Files a user might drop on the match panel, made to break the clip loader: each must end
// within 2 s of processor time in a clear refusal or a sane clip, read no more than the file
// holds, and cost little memory. Every case runs in a child process, so a hang is cut off
// and counted instead of stalling the suite, and the child's processor time, reads and peak
// resident memory are its own: other work on the machine stretches none of them, as it
// stretches the wall clock.
#include "match/clips/MatchClip.h"
#include "tests/match/clips/ClipFixtures.h"
#include "tests/support/WorkCounters.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace sorvan::cliptest;

// Processor time (user and system) of the child.
#if defined(__SANITIZE_ADDRESS__)
// Instrumented builds run several times slower and keep freed memory aside for a while.
constexpr double secondsBound = 8.0;
constexpr long long memoryBoundKb = 512 * 1024;
#else
constexpr double secondsBound = 2.0;
constexpr long long memoryBoundKb = 64 * 1024;
#endif

// What one load in a child process did.
struct Probe
{
    bool finished = false; // the child reported before the deadline
    bool ok = false;
    std::string error;
    long long frames = 0;
    double rate = 0.0;
    double seconds = 0.0;    // processor time of the child, user and system
    long long bytesRead = 0; // by the load, from the file or anything else
    long long peakKb = 0;    // peak resident memory above the child's own at the start
};

long long statusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::strlen(key) + 1));
    return -1;
}

Probe probe(const juce::File& file)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        // The peak resident size starts again from here (the kernel's "clear_refs" 5).
        std::ofstream("/proc/self/clear_refs") << "5";
        const auto before = statusKb("VmRSS:");
        MatchClip clip;
        juce::String error;
        const auto readBefore = sorvan::test::bytesReadByThisProcess();
        const bool ok = MatchClip::load(file, clip, error);
        const auto bytesRead = sorvan::test::bytesReadByThisProcess() - readBefore;
        std::ostringstream out;
        out << ok << '\n'
            << clip.audio.left.size() << '\n'
            << clip.audio.sampleRate << '\n'
            << bytesRead << '\n'
            << statusKb("VmHWM:") - before << '\n'
            << error.toStdString();
        const auto text = out.str();
        [[maybe_unused]] const auto written = write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    Probe p;
    std::string text;
    pollfd poller{fds[0], POLLIN, 0};
    // Only against a hang (a read that blocks uses no processor time): far above what any
    // load makes of the processor time allowed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&poller, 1, int(left.count())) <= 0)
        {
            kill(pid, SIGKILL);
            break;
        }
        char chunk[4096];
        const auto got = read(fds[0], chunk, sizeof(chunk));
        if (got <= 0)
        {
            p.finished = !text.empty();
            break;
        }
        text.append(chunk, size_t(got));
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    p.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    if (!p.finished)
        return p;
    std::istringstream in(text);
    in >> p.ok >> p.frames >> p.rate >> p.bytesRead >> p.peakKb;
    in.get();
    std::getline(in, p.error, '\0');
    return p;
}

// What the file holds on disk: a sparse file's holes hold nothing.
long long storedBytes(const juce::File& file)
{
    struct stat s = {};
    return stat(file.getFullPathName().toRawUTF8(), &s) == 0 ? (long long)s.st_blocks * 512 : 0;
}

juce::File sparse(const juce::File& file, juce::int64 bytes)
{
    file.create();
    truncate(file.getFullPathName().toRawUTF8(), bytes);
    return file;
}

// A wave file's bytes with header fields changed.
struct WavPatch
{
    std::optional<int> channels;
    std::optional<std::uint32_t> rate;
    std::optional<std::uint32_t> dataBytes;
};

// Where a chunk's four-letter name first occurs.
int chunkNameAt(const juce::MemoryBlock& bytes, const char* name)
{
    const auto* b = static_cast<const char*>(bytes.getData());
    const auto* at = std::search(b, b + bytes.getSize(), name, name + 4);
    return int(at - b);
}

juce::MemoryBlock patched(juce::MemoryBlock bytes, const WavPatch& patch)
{
    auto* b = static_cast<juce::uint8*>(bytes.getData());
    const auto fmt = chunkNameAt(bytes, "fmt ");
    const auto data = chunkNameAt(bytes, "data");
    const auto put = [b](int at, std::uint32_t v, int count) {
        for (int k = 0; k < count; ++k)
            b[at + k] = juce::uint8(v >> (8 * k));
    };
    if (patch.channels)
        put(fmt + 10, std::uint32_t(*patch.channels), 2);
    if (patch.rate)
        put(fmt + 12, *patch.rate, 4);
    if (patch.dataBytes)
        put(data + 4, *patch.dataBytes, 4);
    return bytes;
}

// An AIFF file's bytes with its channel count and sample size changed.
juce::MemoryBlock aiffWith(juce::MemoryBlock bytes, int channels, int bits)
{
    auto* b = static_cast<juce::uint8*>(bytes.getData());
    const auto comm = chunkNameAt(bytes, "COMM");
    b[comm + 8] = juce::uint8(channels >> 8);
    b[comm + 9] = juce::uint8(channels);
    b[comm + 14] = juce::uint8(bits >> 8);
    b[comm + 15] = juce::uint8(bits);
    return bytes;
}

// The checksum of an Ogg page, over the page with its own field zeroed.
std::uint32_t oggChecksum(const juce::uint8* page, size_t bytes)
{
    std::uint32_t crc = 0;
    for (size_t i = 0; i < bytes; ++i)
    {
        crc ^= std::uint32_t(i >= 22 && i < 26 ? 0 : page[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg Vorbis file whose first codebook lists codeword lengths that leave its code tree
// incomplete: 32 bits of the lengths set, the page's checksum made right again. A decoder
// that keeps the books it built before the bad one and runs on with the rest left empty
// divides by a book's dimension of 0.
juce::MemoryBlock withIncompleteCodebook(juce::MemoryBlock bytes)
{
    auto* b = static_cast<juce::uint8*>(bytes.getData());
    const char setup[] = "\x05vorbis";
    const auto header = size_t(std::search(b, b + bytes.getSize(), setup, setup + 7) - b);
    // The first book: its sync word, then dimensions, entries and two flags (neither ordered
    // nor sparse), then one five-bit length per entry from bit 130.
    if (header + 21 > bytes.getSize() || std::memcmp(b + header + 8, "BCV", 3) != 0 ||
        (b[header + 16] & 3) != 0)
        return {};
    std::memset(b + header + 17, 0xFF, 4);
    size_t page = header;
    while (page > 0 && std::memcmp(b + page, "OggS", 4) != 0)
        --page;
    size_t length = 27 + b[page + 26];
    for (int s = 0; s < b[page + 26]; ++s)
        length += b[page + 27 + size_t(s)];
    if (header + 21 > page + length)
        return {};
    const auto crc = oggChecksum(b + page, length);
    for (int k = 0; k < 4; ++k)
        b[page + 22 + size_t(k)] = juce::uint8(crc >> (8 * k));
    return bytes;
}

// Bits packed least significant first, as Vorbis packs them.
struct VorbisBits
{
    std::vector<juce::uint8> bytes;
    int used = 0;

    void put(std::uint32_t value, int bits)
    {
        for (int b = 0; b < bits; ++b, ++used)
        {
            if (used % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= juce::uint8(((value >> b) & 1u) << (used % 8));
        }
    }
    void zeros(int bits)
    {
        for (; bits > 0; bits -= 16)
            put(0, std::min(bits, 16));
    }
    void put(const char* text)
    {
        for (; *text != 0; ++text)
            put(juce::uint8(*text), 8);
    }
};

// One Ogg page holding whole packets; `flags` 2 marks the first page, 4 the last.
void putOggPage(juce::MemoryOutputStream& out, const std::vector<std::vector<juce::uint8>>& packets,
                int flags, int sequence)
{
    std::vector<juce::uint8> lacing, body;
    for (const auto& packet : packets)
    {
        size_t left = packet.size();
        for (; left >= 255; left -= 255)
            lacing.push_back(255);
        lacing.push_back(juce::uint8(left));
        body.insert(body.end(), packet.begin(), packet.end());
    }
    juce::MemoryOutputStream page;
    page.write("OggS", 4);
    page.writeByte(0);
    page.writeByte(char(flags));
    page.writeInt64(0);
    page.writeInt(0x5356);
    page.writeInt(sequence);
    page.writeInt(0);
    page.writeByte(char(lacing.size()));
    page.write(lacing.data(), lacing.size());
    page.write(body.data(), body.size());
    auto block = page.getMemoryBlock();
    auto* b = static_cast<juce::uint8*>(block.getData());
    const auto crc = oggChecksum(b, block.getSize());
    for (int k = 0; k < 4; ++k)
        b[22 + k] = juce::uint8(crc >> (8 * k));
    out.write(block.getData(), block.getSize());
}

// The headers of a stereo Vorbis stream whose setup lists `books` codebooks of 2^entryBits
// entries, each a vector of 16 values, and one empty audio packet: a few kilobytes that ask
// a decoder for over a megabyte per book.
juce::MemoryBlock vorbisWithLargeCodebooks(int books, int entryBits)
{
    VorbisBits id;
    id.put(1, 8);
    id.put("vorbis");
    for (const auto [value, bits] : {std::pair{0u, 32}, {2u, 8}, {44100u, 32}, {0u, 32}, {0u, 32}, {0u, 32}})
        id.put(value, bits);
    id.put(8, 4); // blocks of 256 and 2048 samples
    id.put(11, 4);
    id.put(1, 8);
    VorbisBits comment;
    comment.put(3, 8);
    comment.put("vorbis");
    comment.put(0, 32);
    comment.put(0, 32);
    comment.put(1, 8);

    VorbisBits setup;
    setup.put(5, 8);
    setup.put("vorbis");
    setup.put(std::uint32_t(books - 1), 8);
    for (int b = 0; b < books; ++b)
    {
        setup.put(0x564342, 24);
        setup.put(16, 16);
        setup.put(1u << entryBits, 24);
        setup.put(1, 1); // lengths in runs: every entry has entryBits
        setup.put(std::uint32_t(entryBits - 1), 5);
        setup.put(1u << entryBits, entryBits + 1);
        setup.put(1, 4); // vectors from one value of one bit
        setup.put(0, 32);
        setup.put(0, 32);
        setup.put(0, 4);
        setup.put(0, 1);
        setup.put(0, 1);
    }
    // The smallest rest: no time transform, one floor without partitions, one residue of
    // nothing, one mapping, one mode, the framing bit.
    setup.zeros(6 + 16 + 6);
    setup.put(1, 16);
    setup.zeros(5 + 2);
    setup.put(4, 4);
    setup.zeros(6 + 16 + 24 + 24 + 24 + 6 + 8 + 4);
    setup.zeros(6 + 16 + 4 + 24);
    setup.zeros(6 + 1 + 32 + 8);
    setup.put(1, 1);

    juce::MemoryOutputStream out;
    putOggPage(out, {id.bytes}, 2, 0);
    putOggPage(out, {comment.bytes, setup.bytes}, 0, 1);
    putOggPage(out, {{0}}, 4, 2);
    return out.getMemoryBlock();
}

TEST(HostileClips, EveryFileEndsQuicklyInARefusalOrASaneClip)
{
    TempFolder temp;
    const auto tone = [](int c, int s) { return 0.4f * float(std::sin(0.05 * s + c)); };
    const auto put = [&](const char* name, const juce::MemoryBlock& bytes) {
        temp.file(name).replaceWithData(bytes.getData(), bytes.getSize());
        return temp.file(name);
    };
    const auto cut = [&](const char* name, double fraction) {
        const auto f = temp.file(name);
        truncate(f.getFullPathName().toRawUTF8(), juce::int64(double(f.getSize()) * fraction));
        return f;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::uint32_t floatFlags = 1, littleEndian = 2;

    mkfifo(temp.file("pipe.wav").getFullPathName().toRawUTF8(), 0600);
    mkfifo(temp.file("pipe.bwclip").getFullPathName().toRawUTF8(), 0600);
    symlink(temp.file("loop-b.wav").getFullPathName().toRawUTF8(),
            temp.file("loop-a.wav").getFullPathName().toRawUTF8());
    symlink(temp.file("loop-a.wav").getFullPathName().toRawUTF8(),
            temp.file("loop-b.wav").getFullPathName().toRawUTF8());
    temp.file("folder.wav").createDirectory();
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AiffAudioFormat aiffFormat;
    writeAudio(flac, temp.file("truncated.flac"), 2, 44100.0, 44100, 16, 0, tone);
    writeAudio(ogg, temp.file("truncated.ogg"), 2, 44100.0, 44100, 16, 5, tone);
    writeAudio(flac, temp.file("flac-then-hole.flac"), 2, 44100.0, 4410, 16, 0, tone);
    truncate(temp.file("flac-then-hole.flac").getFullPathName().toRawUTF8(), juce::int64(200) << 20);
    const auto aiff = [&](int frames) {
        const auto f = temp.file("scratch.aiff");
        writeAudio(aiffFormat, f, 2, 8000.0, frames, 24, 0, tone);
        juce::MemoryBlock m;
        f.loadFileAsData(m);
        return m;
    };
    const auto good = wavBytes(2, 8000.0, 800, tone, 16);
    // A 4-bit mono AIFF of a header and a COMM chunk: the framework's reader takes its frame
    // size as (1 × 4) / 8 = 0 and divides by it at the first read.
    const auto fourBit = aiffWith(first(aiff(800), 12 + 26), 1, 4);
    // The same COMM chunk after the sound data, where it sets the length that is read.
    const auto commLast = [](const juce::MemoryBlock& file) {
        juce::MemoryBlock out(file.getData(), 12);
        out.append(static_cast<const char*>(file.getData()) + 38, file.getSize() - 38);
        out.append(static_cast<const char*>(file.getData()) + 12, 26);
        return out;
    };
    // MP3 and M4A made with the system's encoders, then cut, damaged or made to lie.
    ASSERT_TRUE(encodeWithLibraries(temp.file("truncated.mp3"), "mp3", "libmp3lame", 44100, 2, 44100, tone));
    ASSERT_TRUE(encodeWithLibraries(temp.file("truncated.m4a"), "ipod", "aac", 44100, 2, 44100, tone));
    juce::MemoryBlock m4a;
    temp.file("truncated.m4a").loadFileAsData(m4a);
    auto damaged = m4a;
    for (size_t i = damaged.getSize() / 3; i < damaged.getSize() / 3 + 400; ++i)
        damaged[i] = char(0xFF);
    auto lying = m4a;
    {
        // The sample-size table claims 2^31 packets.
        auto* b = static_cast<juce::uint8*>(lying.getData());
        const auto at = size_t(chunkNameAt(lying, "stsz")) + 12;
        b[at] = 0x80;
        b[at + 1] = b[at + 2] = b[at + 3] = 0;
    }
    juce::MemoryBlock hole;
    hole.append(m4a.getData(), 32);
    // Vorbis whose setup header breaks a codebook, and Apple Lossless whose stream header
    // claims long packets or high rates: the packets that decode to 2^24 samples are under
    // 1 KB each.
    writeAudio(ogg, temp.file("scratch.ogg"), 2, 44100.0, 4410, 16, 5, tone);
    juce::MemoryBlock vorbis;
    temp.file("scratch.ogg").loadFileAsData(vorbis);
    const auto incompleteBook = withIncompleteCodebook(vorbis);
    ASSERT_GT(incompleteBook.getSize(), 0u);
    const auto largeBooks = vorbisWithLargeCodebooks(256, 14);
    const std::uint32_t longest = 1u << 24;
    ASSERT_TRUE(alacM4a(temp.file("alac-16M.m4a"), longest, 44100, 1));
    ASSERT_TRUE(alacM4a(temp.file("alac-16M-768k.m4a"), longest, 768000, 3));
    ASSERT_TRUE(alacM4a(temp.file("alac-16M-4M.m4a"), longest, 4000000, 15));
    ASSERT_TRUE(alacM4a(temp.file("alac-4M.m4a"), 4096, 4000000, 4000));
    ASSERT_TRUE(alacM4a(temp.file("alac-768k.m4a"), 4096, 768000, 100));
    ASSERT_TRUE(alacM4a(temp.file("alac-65536.m4a"), 65536, 48000, 8));
    ASSERT_TRUE(alacM4a(temp.file("alac-65537.m4a"), 65537, 48000, 8));
    const auto pcm = interleaved16(2, 800, tone);
    // 60 bytes whose format chunk makes the framework's WAV reader divide INT_MIN by -1 as it
    // is created: a rate of 0xFFFFFFFF, 0x80000000 bytes per second, more than 64 bits.
    const auto intMinByMinusOne =
        waveBytes({1, 2, 0xffffffffu, 0x80000000u, 4, 72, {}}, juce::MemoryBlock(16, true));
    // An extensible chunk of 514 channels, none named: more channel types than the framework has.
    const auto ch514 = waveBytes({1, 514, 8000, 8000 * 514, 514, 8, 0u}, juce::MemoryBlock(514 * 10, true));
    // 14 bytes of an MPEG-1 layer III frame in joint stereo with intensity stereo: the header
    // and part of the side information. The framework's MP3 decoder wrote past an array of
    // its own on such a frame.
    const juce::uint8 frameStart[] = {0xff, 0xfb, 0x90, 0x50, 0x00, 0x00, 0x0f,
                                      0xff, 0xff, 0xf0, 0x00, 0x00, 0x00, 0x00};
    const juce::MemoryBlock tinyMp3(frameStart, sizeof(frameStart));
    auto formMax = aiff(800);
    for (size_t i = 4; i < 8; ++i)
        formMax[i] = char(i == 4 ? 0x7F : 0xFF);
    // A FLAC stream's header and nothing else, claiming 2^36 - 1 stereo samples at 768 kHz:
    // 60 s of buffers at that rate would be made and filled for its 42 bytes.
    juce::MemoryBlock flacClaim("fLaC\x80\0\0\x22\x10\0\x10\0\0\0\0\0\0\0", 18);
    const auto streamInfo = (std::uint64_t(768000) << 44) | (std::uint64_t(1) << 41) |
                            (std::uint64_t(15) << 36) | ((std::uint64_t(1) << 36) - 1);
    for (int shift = 56; shift >= 0; shift -= 8)
    {
        const auto byte = char(streamInfo >> shift);
        flacClaim.append(&byte, 1);
    }
    flacClaim.append(juce::MemoryBlock(16, true).getData(), 16); // no MD5
    // Clip archives whose directory lists one stored stream 16 times, whose entries declare
    // more than a clip holds in all (each on a copy of its own), or with more entries than
    // a clip has.
    using sorvan::test::ZipEntry;
    const auto zeros = sorvan::test::deflated(juce::MemoryBlock(size_t(1) << 20, true), 128);
    std::vector<ZipEntry> shared{{"take0.wav", zeros, true, 128u << 20}};
    for (int i = 1; i < 16; ++i)
        shared.push_back(sorvan::test::sharingEntry("take" + juce::String(i) + ".wav", shared, 0));
    const std::vector<ZipEntry> declaringMore(5, shared[0]);
    std::vector<ZipEntry> crowded(size_t(MatchClip::archiveEntries),
                                  {"junk.wav", juce::MemoryBlock("RIFF", 4), false, 4u});
    crowded.push_back({"take.wav", good, false, std::uint32_t(good.getSize())});

    const struct
    {
        juce::File file;
        juce::String error;    // empty: a clip is expected
        long long frames = -1; // a clip's expected frames, when fixed
    } cases[] = {
        // Frames larger than the framework's readers can convert.
        {put("ch1441.wav", patched(wavBytes(2, 8000.0, 2882, tone, 32), {1441, {}, {}})),
         "Can't read ch1441.wav as audio"},
        {put("ch2881.wav", patched(wavBytes(2, 8000.0, 5762, tone, 16), {2881, {}, {}})),
         "Can't read ch2881.wav as audio"},
        {put("ch2000.aiff", aiffWith(aiff(4000), 2000, 24)), "Can't read ch2000.aiff as audio"},
        // A 184-byte file that claims 768 kHz and 2^32 bytes of audio: believed only as far as
        // its bytes go (23 frames of 8 bytes, the last ones silent).
        {put("claims.wav", patched(wavBytes(2, 8000.0, 10, tone, 32), {{}, 768000u, 0xFFFFFFFFu})), "", 23},
        // Depths the framework's AIFF reader cannot convert: below 8 bits its frame size is 0,
        // which it divides by; 12 bits read as silence. Inside an archive as well.
        {put("fourbit.aiff", fourBit), "fourbit.aiff is empty"},
        {put("fourbit.bwclip", zipOf({{"take.wav", fourBit}})), "No audio found inside fourbit.bwclip"},
        {put("fourbit-comm-last.aiff", commLast(aiffWith(aiff(800), 1, 4))),
         "fourbit-comm-last.aiff is empty"},
        {put("twelvebit.aiff", aiffWith(aiff(800), 2, 12)), "Can't read twelvebit.aiff as audio"},
        // Metadata that the framework's WAV and AIFF readers parse as they open a file, trusting
        // its lengths and counts: cue points and loops claimed by the million (seconds and
        // hundreds of megabytes), empty labels that each read the rest of the list, XML nested
        // deeper than the stack, markers and comments that claim 65 535 entries in two bytes.
        {put("cues4m.wav", wavWithCuesClaiming(4u << 20)), "", metadataBombFrames},
        {put("cues16m.wav", wavWithCuesClaiming(16u << 20)), "", metadataBombFrames},
        {put("loops16m.wav", wavWithLoopsClaiming(16u << 20)), "", metadataBombFrames},
        {put("labels.wav", wavWithEmptyLabels(300000)), "", metadataBombFrames},
        {put("ixml.wav", wavWithNestedXml("iXML", 200000)), "", metadataBombFrames},
        {put("axml.wav", wavWithNestedXml("axml", 200000)), "", metadataBombFrames},
        {put("marker.aiff", aiffWithClaims("MARK", 1)), "", metadataBombFrames},
        {put("markers.aiff", aiffWithClaims("MARK", 200)), "", metadataBombFrames},
        {put("comments.aiff", aiffWithClaims("COMT", 200)), "", metadataBombFrames},
        // A long file is read through its rewritten header, not copied: 60 s of it are kept.
        {sparse(put("long.wav", patched(wavBytes(2, 8000.0, 0, tone, 16), {{}, {}, 200u << 20})),
                (juce::int64(200) << 20) + 200),
         "", 480000},
        // Samples that are not numbers.
        {put("nan.wav",
             wavBytes(2, 8000.0, 800, [](int c, int s) { return c == 1 && s == 400 ? NAN : 0.1f; })),
         "nan.wav holds invalid samples"},
        {put("inf.wav", wavBytes(1, 8000.0, 800, [](int, int s) { return s == 3 ? INFINITY : 0.1f; })),
         "inf.wav holds invalid samples"},
        // Format chunks the framework's WAV reader computes with unsafely as it is created.
        {put("int-min-by-minus-one.wav", intMinByMinusOne), "Can't read int-min-by-minus-one.wav as audio"},
        {put("int-min-by-minus-one.bwclip", zipOf({{"take.wav", intMinByMinusOne}})),
         "No audio found inside int-min-by-minus-one.bwclip"},
        {put("ch514.wav", ch514), "Can't read ch514.wav as audio"},
        // Absurd rates, no frames, one frame.
        {put("rate0.wav", patched(good, {{}, 0u, {}})), "Can't read rate0.wav as audio"},
        {put("rate1.wav", patched(good, {{}, 1u, {}})), "Can't read rate1.wav as audio"},
        {put("rate2g.wav", patched(good, {{}, 2000000000u, {}})), "Can't read rate2g.wav as audio"},
        {put("empty.wav", wavBytes(2, 8000.0, 0, tone)), "empty.wav is empty"},
        {put("single.wav", wavBytes(2, 8000.0, 1, tone)), "", 1},
        // What is no file of audio at all.
        {temp.file("pipe.wav"), "Can't read pipe.wav as audio"},
        {temp.file("pipe.bwclip"), "No audio found inside pipe.bwclip"},
        {temp.file("loop-a.wav"), "Can't read loop-a.wav as audio"},
        {temp.file("folder.wav"), "Can't read folder.wav as audio"},
        // Large files: over the cap refused unopened, under it no reader scans the zeros.
        {sparse(temp.file("over.wav"), (juce::int64(256) << 20) + 1),
         "over.wav is larger than 256 MB: use a shorter bounce"},
        {sparse(temp.file("over.bwclip"), (juce::int64(256) << 20) + 1),
         "over.bwclip is larger than 256 MB: use a shorter bounce"},
        {sparse(temp.file("zeros.flac"), juce::int64(200) << 20), "Can't read zeros.flac as audio"},
        {sparse(temp.file("zeros.mp3"), juce::int64(200) << 20), "Can't read zeros.mp3 as audio"},
        {sparse(temp.file("zeros.ogg"), juce::int64(200) << 20), "Can't read zeros.ogg as audio"},
        {sparse(temp.file("zeros.wav"), juce::int64(200) << 20), "Can't read zeros.wav as audio"},
        {sparse(temp.file("zeros.caf"), juce::int64(200) << 20), "Can't read zeros.caf as audio"},
        {sparse(temp.file("zeros.bwclip"), juce::int64(200) << 20), "No audio found inside zeros.bwclip"},
        // Cut short: the part that is there, the rest silence (or, where the decoder follows
        // the frames rather than a length the file records, nothing).
        {cut("truncated.flac", 0.5), "", 44100},
        {cut("truncated.ogg", 0.5), "Can't read truncated.ogg as audio"},
        {temp.file("flac-then-hole.flac"), "", 4410},
        {cut("truncated.mp3", 0.5), ""},
        {put("tiny.mp3", tinyMp3), "Can't read tiny.mp3 as audio"},
        {put("tiny.bwclip", zipOf({{"take.mp3", tinyMp3}})), "No audio found inside tiny.bwclip"},
        {put("claim.flac", flacClaim), ""},
        // A container claiming the largest length its field holds: the rest of the file.
        {put("form-max.aiff", formMax), "", 800},
        {cut("truncated.m4a", 0.5), "Can't read truncated.m4a as audio"},
        {put("damaged.m4a", damaged), ""},
        {put("lying.m4a", lying), "Can't read lying.m4a as audio"},
        {sparse(put("hole.m4a", hole), juce::int64(200) << 20), "Can't read hole.m4a as audio"},
        {sparse(temp.file("zeros.m4a"), juce::int64(200) << 20), "Can't read zeros.m4a as audio"},
        // Packets are bounded by the most real encoders write, before the decoder sizes its
        // buffers from the header; rates beyond the engine's are refused before any decoding.
        {temp.file("alac-16M.m4a"), "Can't read alac-16M.m4a as audio"},
        {temp.file("alac-16M-768k.m4a"), "Can't read alac-16M-768k.m4a as audio"},
        {temp.file("alac-16M-4M.m4a"), "Can't read alac-16M-4M.m4a as audio"},
        {temp.file("alac-4M.m4a"), "Can't read alac-4M.m4a as audio"},
        {temp.file("alac-65537.m4a"), "Can't read alac-65537.m4a as audio"},
        {temp.file("alac-65536.m4a"), "", 8 * 65536},
        {temp.file("alac-768k.m4a"), "", 100 * 4096},
        // A broken Vorbis setup header, however the file is named or packed.
        {put("codebook.ogg", incompleteBook), "Can't read codebook.ogg as audio"},
        {put("codebook.wav", incompleteBook), "Can't read codebook.wav as audio"},
        {put("codebook.bwclip", zipOf({{"take.wav", incompleteBook}})),
         "No audio found inside codebook.bwclip"},
        // 6 KB of codebooks that would take the decoder 300 MB.
        {put("codebooks.ogg", largeBooks), "Can't read codebooks.ogg as audio"},
        // Archives: names that climb out of a folder are only names; bombs are not inflated.
        {put("slip.bwclip", zipOf({{"../../../../tmp/evil.wav", good}, {"/etc/evil.wav", good}})), "", 800},
        {put("bomb.bwclip", zipOf({{"take.wav", juce::MemoryBlock(size_t(16) << 20, true)}}, 1000u)),
         "No audio found inside bomb.bwclip"},
        {put("nested.bwclip", zipOf({{"inner.bwclip", zipOf({{"take.wav", good}})}})),
         "No audio found inside nested.bwclip"},
        {put("shared.bwclip", sorvan::test::zipBytes(shared)), "No audio found inside shared.bwclip"},
        {put("declaring-more.bwclip", sorvan::test::zipBytes(declaringMore)),
         "No audio found inside declaring-more.bwclip"},
        {put("crowded.bwclip", sorvan::test::zipBytes(crowded)), "No audio found inside crowded.bwclip"},
        // CAF: cut short, lying sizes, absurd rates and channel counts, compressed audio.
        {put("cut.caf", first(cafBytes(8000.0, "lpcm", 0, 4, 1, 2, 16, -1, pcm), 600)), "", (600 - 68) / 4},
        {put("lying.caf", cafBytes(8000.0, "lpcm", 0, 4, 1, 2, 16, 1000000000000ll, pcm)), "", 800},
        {put("nanrate.caf", cafBytes(nan, "lpcm", 0, 4, 1, 2, 16, -1, pcm)),
         "Can't read nanrate.caf as audio"},
        {put("hugerate.caf", cafBytes(1.0e12, "lpcm", 0, 4, 1, 2, 16, -1, pcm)),
         "Can't read hugerate.caf as audio"},
        {put("ch1441.caf", cafBytes(8000.0, "lpcm", floatFlags | littleEndian, 5764, 1, 1441, 32, -1, pcm)),
         "Can't read ch1441.caf as audio"},
        {put("ch0.caf", cafBytes(8000.0, "lpcm", 0, 0, 1, 0, 16, -1, pcm)), "Can't read ch0.caf as audio"},
        {put("aac.caf", cafBytes(44100.0, "aac ", 0, 0, 1024, 2, 0, -1, pcm)), "Can't read aac.caf as audio"},
        {put("nodata.caf", first(cafBytes(8000.0, "lpcm", 0, 4, 1, 2, 16, -1, pcm), 68 - 16)),
         "Can't read nodata.caf as audio"},
        {put("int64min.caf",
             cafBytes(8000.0, "lpcm", 0, 4, 1, 2, 16, std::numeric_limits<std::int64_t>::min(), pcm)),
         "Can't read int64min.caf as audio"},
    };

    const long long formats = MatchClip::formats().getNumKnownFormats();
    // A refusal costs next to nothing; an accepted clip here is a few seconds at most.
    for (const auto& c : cases)
    {
        const auto p = probe(c.file);
        const auto name = c.file.getFileName();
        ASSERT_TRUE(p.finished) << name << " crashed or did not end within 30 s";
        EXPECT_LT(p.seconds, secondsBound) << name;
        // Each format tried reads the file at most once, through a buffer of its own: the
        // zeros of a sparse file are never scanned.
        EXPECT_LE(p.bytesRead, (formats + 1) * storedBytes(c.file) + (4 << 20)) << name;
        EXPECT_LT(p.peakKb, memoryBoundKb) << name;
        if (c.error.isNotEmpty())
        {
            EXPECT_FALSE(p.ok) << name;
            EXPECT_EQ(juce::String(p.error), c.error) << name;
            continue;
        }
        EXPECT_TRUE(p.ok) << name << ": " << p.error;
        EXPECT_GT(p.frames, 0) << name;
        EXPECT_TRUE(p.rate >= MatchClip::lowestRate && p.rate <= MatchClip::highestRate) << name;
        if (c.frames >= 0)
            EXPECT_EQ(p.frames, c.frames) << name;
    }
}
} // namespace
