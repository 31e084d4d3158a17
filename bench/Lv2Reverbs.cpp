/*
 * Fetches the output of an installed LV2 reverb, from disk when an earlier render matches and by
 * hosting the plug-in otherwise. render settles the control values, looks the plug-in up in a full
 * scan of the system and turns both, with the input, into a file name; when no usable file has
 * that name, it loads the plug-in, runs it block by block and stores the result. Each scan lives
 * only as long as its lookup, so paths are copied out of it first. Without SORVAN_BENCH_LV2 the
 * same functions exist but host nothing, while the apt-get step and the resampler are compiled
 * either way.
 */
#include "bench/Lv2Reverbs.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#if SORVAN_BENCH_LV2
#include "tests/plugin/hosting/LilvHost.h"
#endif

// FFmpeg's headers are plain C and declare no C linkage for C++ themselves; without this wrapper
// the linker would look for mangled names and fail.
extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sorvan::bench
{
#if SORVAN_BENCH_LV2
namespace
{
// Silence played before the input, as a session plays before the region: a plug-in may load
// what its controls ask for (an impulse response, a room) during its first runs.
constexpr double leadInSeconds = 0.25;

using Key = Fnv1a;

// Every plug-in installed on the system, as a host that scans them sees it.
struct Installed
{
    // The world is declared last in the struct, but its initialiser still runs before this body,
    // so it has been made by the time it is loaded.
    Installed() { lilv_world_load_all(world); }
    ~Installed() { lilv_world_free(world); }
    // The struct owns its world and frees it once; a copy would free the same world a second time.
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    // Gives null when nothing installed has this URI. The plug-in belongs to the world, so the
    // pointer must not be used after this Installed is gone.
    const LilvPlugin* find(const char* uri) const
    {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return plugin;
    }
    // Returns its own copy, which stays valid after the world is freed. A URI that does not parse
    // to a file path gives an empty string.
    static std::string path(const LilvNode* fileUri)
    {
        char* parsed = lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr);
        std::string path = parsed != nullptr ? parsed : "";
        lilv_free(parsed);
        return path;
    }

    LilvWorld* const world = lilv_world_new();
};

// The controls are hashed in list order, so the same values listed in another order make a
// different key. Anything new that changes the sound of a render has to be added here, or an old
// file would be taken for the new result.
juce::File cacheFile(const Lv2Reverb& reverb, const Controls& controls, const std::string& library,
                     const test::Stereo& input, const juce::File& cache)
{
    Key key;
    key.add(reverb.uri);
    // The plug-in's build: a package upgrade renders anew.
    const juce::File lib(library);
    key.add(library);
    const auto size = lib.getSize();
    const auto modified = lib.getLastModificationTime().toMilliseconds();
    key.add(&size, sizeof size);
    key.add(&modified, sizeof modified);
    for (const auto& [symbol, value] : controls)
    {
        // A symbol goes in with its terminating zero, which marks where the name ends and the
        // bytes of the value begin.
        key.add(symbol);
        key.add(&value, sizeof value);
    }
    key.add(&leadInSeconds, sizeof leadInSeconds);
    const auto frames = input.left.size();
    key.add(&frames, sizeof frames);
    key.add(input.left.data(), frames * sizeof(float));
    key.add(input.right.data(), frames * sizeof(float));
    // A 64-bit key is 16 hex digits, and the 17th character is the terminator. The zero padding
    // keeps the names one length.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, key.h);
    // The name is there for people browsing the folder; the key tells the renders apart. A reverb
    // called "Big Hall" gives "Big-Hall-" and then the 16 digits.
    return cache.getChildFile(juce::File::createLegalFileName(juce::String(reverb.name).replace(" ", "-")) +
                              "-" + juce::String(hex) + ".wav");
}

// A file that is absent, unreadable or of the wrong shape counts as a miss, so the caller renders
// again and replaces it instead of failing.
std::optional<test::Stereo> readCached(const juce::File& file, std::size_t frames)
{
    if (!file.existsAsFile())
        return std::nullopt;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr || reader->numChannels != 2 || reader->lengthInSamples != juce::int64(frames) ||
        reader->sampleRate != lv2Rate)
        return std::nullopt;
    juce::AudioBuffer<float> buffer(2, int(frames));
    reader->read(&buffer, 0, int(frames), 0, true, true);
    test::Stereo out;
    out.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    out.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    return out;
}

void writeCached(const juce::File& file, const test::Stereo& x)
{
    file.getParentDirectory().createDirectory();
    // Written aside and moved into place, so that a run stopped midway leaves no torn file.
    juce::TemporaryFile temporary(file);
    {
        juce::WavAudioFormat wav;
        // The writer completes the header and closes the file when this inner scope ends. That has
        // to come before the move below, or an unfinished file would be put in place.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(temporary.getFile()), lv2Rate, 2, 32, {}, 0));
        if (writer == nullptr)
            return;
        const float* channels[] = {x.left.data(), x.right.data()};
        writer->writeFromFloatArrays(channels, 2, int(x.left.size()));
    }
    temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool canHostLv2()
{
    return true;
}

std::vector<std::string> installMissing(const std::vector<const Lv2Reverb*>& reverbs)
{
    // Each call makes a new Installed and so scans the disk afresh. The second call needs that to
    // see what apt-get has just added. Two reverbs from the same package list it once.
    const auto missing = [&] {
        const Installed installed;
        std::vector<std::string> packages;
        for (const auto* r : reverbs)
            if (installed.find(r->uri) == nullptr &&
                std::find(packages.begin(), packages.end(), r->package) == packages.end())
                packages.emplace_back(r->package);
        return packages;
    };
    const auto packages = missing();
    if (packages.empty())
        return packages;
    // The result can be ignored because the scan that follows shows which plug-ins are really
    // there.
    installPackages(packages);
    return missing();
}

std::optional<test::Stereo> render(const Lv2Reverb& reverb, bool asBounced, const test::Stereo& input,
                                   const juce::File& cache)
{
    // Works on a copy, so the reverb's own `wet` list stays as it was for later renders.
    Controls controls = reverb.wet;
    if (asBounced)
        for (const auto& change : reverb.bounce)
        {
            // A change replaces the value of a control already listed and is appended otherwise:
            // {a 1, b 0} changed by {b 0.5, c 2} becomes {a 1, b 0.5, c 2}. No symbol is left with
            // two values from this step.
            const auto same = std::find_if(controls.begin(), controls.end(),
                                           [&](const auto& c) { return c.first == change.first; });
            if (same != controls.end())
                same->second = change.second;
            else
                controls.push_back(change);
        }

    std::string bundle, library;
    {
        // The plug-in pointer dies with this scope; only the two path strings leave it.
        const Installed installed;
        const LilvPlugin* plugin = installed.find(reverb.uri);
        if (plugin == nullptr)
        {
            std::printf("%s: %s is not installed\n", reverb.name, reverb.uri);
            return std::nullopt;
        }
        bundle = Installed::path(lilv_plugin_get_bundle_uri(plugin));
        library = Installed::path(lilv_plugin_get_library_uri(plugin));
    }
    // Looked up before the plug-in is instantiated, so a hit costs a scan and a file read but no
    // hosting.
    const auto file = cacheFile(reverb, controls, library, input, cache);
    if (auto cached = readCached(file, input.left.size()))
        return cached;

    lilvhost::World world(bundle, reverb.uri);
    // Built from the world and declared after it, so it is destroyed first.
    lilvhost::Instance instance(world);
    if (world.plugin == nullptr || instance.instance == nullptr)
    {
        std::printf("%s: could not instantiate %s\n", reverb.name, reverb.uri);
        return std::nullopt;
    }
    for (const auto& [symbol, value] : controls)
    {
        // An unknown symbol ends the render. Skipping it would leave that control at some other
        // value and cache the result under a key that claims this one.
        float* control = instance.control(symbol);
        if (control == nullptr)
        {
            std::printf("%s: no control port \"%s\"\n", reverb.name, symbol.c_str());
            return std::nullopt;
        }
        *control = value;
    }
    // Port indices in the plug-in's own order. The first of two is taken as left and the second as
    // right; ports that are not audio are left out.
    std::vector<std::uint32_t> ins, outs;
    {
        LilvNode* audioClass = lilv_new_uri(world.world, LV2_CORE__AudioPort);
        LilvNode* inputClass = lilv_new_uri(world.world, LV2_CORE__InputPort);
        for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(world.plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, i);
            if (lilv_port_is_a(world.plugin, port, audioClass))
                (lilv_port_is_a(world.plugin, port, inputClass) ? ins : outs).push_back(i);
        }
        lilv_node_free(audioClass);
        lilv_node_free(inputClass);
    }
    // A mono reverb sits on a stereo track as a host places it: its input is the mid of the
    // two channels, and its one output feeds both.
    if (ins.empty() || ins.size() > 2 || outs.empty() || outs.size() > 2)
    {
        std::printf("%s: %zu audio inputs and %zu outputs, neither mono nor stereo\n", reverb.name,
                    ins.size(), outs.size());
        return std::nullopt;
    }

    // A host runs its plug-ins with denormals flushed; a tail dying into them would crawl.
    const juce::ScopedNoDenormals noDenormals;
    const std::size_t frames = input.left.size();
    // Exactly as long as the input, so a tail is kept only as far as the input has silence to hold
    // it. Output is stored at the position of the input that was playing, so any latency of the
    // plug-in stays in the render.
    test::Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    constexpr auto block = std::size_t(lilvhost::blockSize);
    // 0.25 s is 12000 samples, rounded down to whole blocks; with blocks of 512 that would be 23
    // of them, 11776 samples. The input then starts on a block boundary, and no block mixes
    // lead-in with input.
    const auto leadIn = std::size_t(leadInSeconds * lv2Rate) / block * block;
    for (std::size_t at = 0; at < leadIn + frames; at += block)
    {
        // During the lead-in both values are 0, so nothing is read or kept. Afterwards `from`
        // counts from the start of the input, and the min keeps the unsigned subtraction from
        // wrapping. The last block may be short: 1000 frames in blocks of 512 give counts of 512
        // and 488.
        const std::size_t from = at - std::min(at, leadIn),
                          count = at >= leadIn ? std::min(block, leadIn + frames - at) : 0;
        for (std::size_t c = 0; c < ins.size(); ++c)
        {
            auto& port = instance.audio[ins[c]];
            // Clears what the previous block left, which gives the lead-in its silence and pads a
            // short last block.
            std::fill(port.begin(), port.end(), 0.0f);
            for (std::size_t i = 0; i < count; ++i)
                port[i] = ins.size() == 2 ? (c == 0 ? input.left : input.right)[from + i]
                                          : 0.5f * (input.left[from + i] + input.right[from + i]);
        }
        instance.run();
        // With one output the min picks index 0 for both channels; with two, each channel gets its
        // own.
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(instance.audio[outs[std::min(c, outs.size() - 1)]].begin(), count,
                        (c == 0 ? out.left : out.right).begin() + std::ptrdiff_t(from));
    }
    // Checked before the file is written, so a broken render never enters the cache to be returned
    // by later runs.
    for (const auto* channel : {&out.left, &out.right})
        for (const float v : *channel)
            if (!std::isfinite(v))
            {
                std::printf("%s: the render holds a sample that is not a finite number\n", reverb.name);
                return std::nullopt;
            }
    writeCached(file, out);
    return out;
}
#else
bool canHostLv2()
{
    return false;
}

// With no lilv to ask, every reverb's package is reported as missing and nothing is installed. A
// package shared by several reverbs appears once for each.
std::vector<std::string> installMissing(const std::vector<const Lv2Reverb*>& reverbs)
{
    std::vector<std::string> all;
    for (const auto* r : reverbs)
        all.emplace_back(r->package);
    return all;
}

std::optional<test::Stereo> render(const Lv2Reverb& reverb, bool, const test::Stereo&, const juce::File&)
{
    std::printf("%s: this build has no LV2 hosting (lilv was not found)\n", reverb.name);
    return std::nullopt;
}
#endif

bool installPackages(const std::vector<std::string>& packages)
{
    std::string list;
    for (const auto& p : packages)
        list += " " + p;
    const std::string sudo = geteuid() == 0 ? "" : "sudo ";
    // The install runs only if the update succeeds, and a failure of either makes the whole
    // command fail.
    const std::string command = sudo + "apt-get update -qq && DEBIAN_FRONTEND=noninteractive " + sudo +
                                "apt-get install -y -qq --no-install-recommends" + list;
    std::printf("installing the packages:%s\n", list.c_str());
    // apt-get writes to the same output from its own process; flushing first keeps this line ahead
    // of its messages.
    std::fflush(stdout);
    if (std::system(command.c_str()) == 0)
        return true;
    std::printf("could not install them\n");
    return false;
}

test::Stereo resampled(const test::Stereo& x, double from, double to)
{
    if (from == to)
        return x;
    const auto inFrames = int(x.left.size());
    // For example, 1000 samples from 48000 to 44100 Hz are 918.75, so 919.
    const auto outFrames = int(std::lround(double(inFrames) * to / from));
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The planar float format takes one pointer per channel, which matches the separate left and
    // right vectors without interleaving. The rates are passed as whole hertz.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, int(to), &stereo, AV_SAMPLE_FMT_FLTP, int(from), 0,
                        nullptr);
    // Starts as silence at the full length, which is also what the caller gets if the resampler
    // cannot be set up.
    test::Stereo out{std::vector<float>(std::size_t(outFrames)), std::vector<float>(std::size_t(outFrames))};
    if (swr == nullptr)
        return out;
    // A long filter: the 4 kHz octave and everything under the new Nyquist pass untouched.
    av_opt_set_int(swr, "filter_size", 64, 0);
    av_opt_set_double(swr, "cutoff", 0.95, 0);
    // The filter options take effect here, so they have to be set before this call.
    if (swr_init(swr) < 0)
    {
        swr_free(&swr);
        return out;
    }
    // The resampler holds back its filter's length and hands it over on the flush; the
    // samples come out aligned with the input's.
    const std::size_t room = std::size_t(outFrames) + 4096;
    std::vector<float> l(room), r(room);
    const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(x.left.data()),
                                reinterpret_cast<const std::uint8_t*>(x.right.data())};
    std::uint8_t* dst[] = {reinterpret_cast<std::uint8_t*>(l.data()),
                           reinterpret_cast<std::uint8_t*>(r.data())};
    // A negative return is an error; counting it as no samples keeps the offsets below valid.
    int got = std::max(0, swr_convert(swr, dst, int(room), in, inFrames));
    std::uint8_t* rest[] = {reinterpret_cast<std::uint8_t*>(l.data() + got),
                            reinterpret_cast<std::uint8_t*>(r.data() + got)};
    // A null input asks for the samples still held back, written straight after the first batch.
    got += std::max(0, swr_convert(swr, rest, int(room) - got, nullptr, 0));
    swr_free(&swr);
    // The resampler may give slightly more or fewer samples than the rounded length. Extra ones
    // are dropped, and a shortfall stays as zeros at the end.
    const auto kept = std::size_t(std::min(got, outFrames));
    std::copy_n(l.begin(), kept, out.left.begin());
    std::copy_n(r.begin(), kept, out.right.begin());
    return out;
}
} // namespace sorvan::bench
