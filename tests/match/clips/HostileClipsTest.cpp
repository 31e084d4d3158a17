// Files a user might drop on the match panel, made to break the clip loader: each must end
// within 2 s of processor time in a clear refusal or a sane clip, read no more than the file
// holds, and cost little memory. Every case runs in a child process, so a hang is cut off
// and counted instead of stalling the suite, and the child's processor time, reads and peak
// resident memory are its own: other work on the machine stretches none of them, as it
// stretches the wall clock.
#include "match/clips/MatchClip.h"
#include "tests/match/clips/ClipFixtures.h"
#include "tests/support/WorkCounters.h"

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
int chunkAt(const juce::MemoryBlock& bytes, const char* name)
{
    const auto* b = static_cast<const char*>(bytes.getData());
    const auto* at = std::search(b, b + bytes.getSize(), name, name + 4);
    return int(at - b);
}

juce::MemoryBlock patched(juce::MemoryBlock bytes, const WavPatch& patch)
{
    auto* b = static_cast<juce::uint8*>(bytes.getData());
    const auto fmt = chunkAt(bytes, "fmt ");
    const auto data = chunkAt(bytes, "data");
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
    const auto comm = chunkAt(bytes, "COMM");
    b[comm + 8] = juce::uint8(channels >> 8);
    b[comm + 9] = juce::uint8(channels);
    b[comm + 14] = juce::uint8(bits >> 8);
    b[comm + 15] = juce::uint8(bits);
    return bytes;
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
        const auto at = size_t(chunkAt(lying, "stsz")) + 12;
        b[at] = 0x80;
        b[at + 1] = b[at + 2] = b[at + 3] = 0;
    }
    juce::MemoryBlock hole;
    hole.append(m4a.getData(), 32);
    const auto pcm = interleaved16(2, 800, tone);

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
        // Samples that are not numbers.
        {put("nan.wav",
             wavBytes(2, 8000.0, 800, [](int c, int s) { return c == 1 && s == 400 ? NAN : 0.1f; })),
         "nan.wav holds invalid samples"},
        {put("inf.wav", wavBytes(1, 8000.0, 800, [](int, int s) { return s == 3 ? INFINITY : 0.1f; })),
         "inf.wav holds invalid samples"},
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
        // Cut short: the part that is there, the rest silence.
        {cut("truncated.flac", 0.5), "", 44100},
        {cut("truncated.ogg", 0.5), "Can't read truncated.ogg as audio"},
        {temp.file("flac-then-hole.flac"), "", 4410},
        {cut("truncated.mp3", 0.5), "Can't read truncated.mp3 as audio"},
        {cut("truncated.m4a", 0.5), "Can't read truncated.m4a as audio"},
        {put("damaged.m4a", damaged), ""},
        {put("lying.m4a", lying), "Can't read lying.m4a as audio"},
        {sparse(put("hole.m4a", hole), juce::int64(200) << 20), "Can't read hole.m4a as audio"},
        {sparse(temp.file("zeros.m4a"), juce::int64(200) << 20), "Can't read zeros.m4a as audio"},
        // Archives: names that climb out of a folder are only names; bombs are not inflated.
        {put("slip.bwclip", zipOf({{"../../../../tmp/evil.wav", good}, {"/etc/evil.wav", good}})), "", 800},
        {put("bomb.bwclip", zipOf({{"take.wav", juce::MemoryBlock(size_t(16) << 20, true)}}, 1000u)),
         "No audio found inside bomb.bwclip"},
        {put("nested.bwclip", zipOf({{"inner.bwclip", zipOf({{"take.wav", good}})}})),
         "No audio found inside nested.bwclip"},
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
    };

    const long long formats = MatchClip::formats().getNumKnownFormats();
    // A refusal costs next to nothing; an accepted clip here is a few seconds at most.
    for (const auto& c : cases)
    {
        const auto p = probe(c.file);
        const auto name = c.file.getFileName();
        ASSERT_TRUE(p.finished) << name << " did not end within 30 s";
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
