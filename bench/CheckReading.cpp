// What the panel's pair check reads in bounces handed to it as files: for each pair, its
// verdict (or refusal), where the dry sound ends, where the reverb bounce's tail ends as the
// check sees it (a fade's start, a cut, its last sound), whether it fades out or ends on a
// floor, the decay it shows, the floor per octave under each octave's peak, and the
// processor time of the check itself (the median of several runs), and where the two rates
// differ, of bringing the reverb bounce to the dry bounce's rate, as the panel does before it
// checks the pair: everything after is read from the bounce at that rate.
//
//   sorvan_check_reading [--runs N] DRY WET [DRY WET ...]
//   sorvan_check_reading [--runs N] --folder DIR [NAME ...]
//
// --folder    pairs every NAME.EXT in DIR (any audio extension the drop boxes take) with its
//             dry bounce NAME_dry.EXT or, failing that, the one named by NAME's first word
//             (WORD_dry.EXT); files whose names end in _dry or _ir are dry bounces and
//             impulse responses, not reverb bounces. With NAMEs, only those.
// --runs      how many times the check runs on each pair for its time (5)
#include "match/clips/AudioFiles.h"
#include "match/clips/MatchClip.h"
#include "match/panel/MatchPanel.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/ResponseDecay.h"
#include "match/search/ShownTail.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace
{
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Pair
{
    juce::File dry, wet;
};

juce::File dryFor(const juce::File& wet)
{
    const auto name = wet.getFileNameWithoutExtension(), ext = wet.getFileExtension();
    const auto own = wet.getSiblingFile(name + "_dry" + ext);
    if (own.existsAsFile())
        return own;
    return wet.getSiblingFile(name.upToFirstOccurrenceOf("_", false, false) + "_dry" + ext);
}

std::vector<Pair> pairsIn(const juce::File& folder, const juce::StringArray& names)
{
    std::vector<Pair> pairs;
    auto files = folder.findChildFiles(juce::File::findFiles, false);
    files.sort();
    for (const auto& f : files)
    {
        const auto name = f.getFileNameWithoutExtension();
        if (!sorvan::match::isMatchAudioFile(f.getFileName()) || name.endsWith("_dry") ||
            name.endsWith("_ir"))
            continue;
        if (!names.isEmpty() && !names.contains(name))
            continue;
        pairs.push_back({dryFor(f), f});
    }
    return pairs;
}

void read(const Pair& pair, int runs)
{
    MatchClip dry, wet;
    juce::String error;
    const auto name = pair.wet.getFileNameWithoutExtension();
    if (!MatchClip::load(pair.dry, dry, error) || !MatchClip::load(pair.wet, wet, error))
    {
        std::printf("%-26s could not load: %s\n", name.toRawUTF8(), error.toRawUTF8());
        return;
    }
    // Where the rates differ, the panel first brings the reverb bounce to the dry bounce's rate
    // and checks it as the search will read it.
    double resampleSeconds = -1.0;
    const MatchClip exported = wet;
    if (wet.audio.sampleRate != dry.audio.sampleRate)
    {
        const double before = cpuSeconds();
        wet.audio = sorvan::match::resampled(exported.audio, dry.audio.sampleRate);
        resampleSeconds = cpuSeconds() - before;
        wet.tailSeconds = MatchClip::tailSecondsOf(wet.audio);
    }
    std::vector<double> times;
    juce::String problem;
    std::optional<sorvan::match::ResponseDecay> response;
    for (int r = 0; r < runs; ++r)
    {
        const double before = cpuSeconds();
        problem =
            sorvan::match::pairProblem(dry, wet, {}, &response, resampleSeconds >= 0.0 ? &exported : nullptr);
        times.push_back(cpuSeconds() - before);
    }
    std::sort(times.begin(), times.end());

    using namespace sorvan::match;
    const double rate = wet.audio.sampleRate;
    const double drySoundEnds = soundEndsSeconds(dry.audio);
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    // As the check reads them: on the reverb's own decay where its response reads.
    std::array<double, 9> reverbSeconds{};
    if (response.has_value())
        reverbSeconds = response->reverbDecay();
    const ShownTail tail = shownTail(wet.audio, analyser, {}, drySoundEnds, &dry.audio, &reverbSeconds);
    const ShownDecay shown = shownDecay(wet.audio, drySoundEnds, &dry.audio, &reverbSeconds);
    const auto& a = wet.audio;
    const auto peaks = bandPeaks(analyser.analyse(a.left.data(), a.right.data(), a.left.size()));

    std::printf("%-26s %-8s shows %5.1f dB %-6s dry ends %5.2f s, tail ends %5.2f s of %5.2f%s%s  floor",
                name.toRawUTF8(), problem.isEmpty() ? "accepted" : "refused", shown.db,
                shown.onFloor ? "floor"
                : shown.faded ? "faded"
                              : "",
                drySoundEnds, double(tail.end) / rate, double(a.left.size()) / rate,
                tail.faded ? " faded" : "", tail.steady ? " steady" : "");
    for (std::size_t k = 1; k < 9; ++k)
        std::printf(" %4.0f", peaks[k] > 0.0 && tail.floor[k] > 0.0
                                  ? 10.0 * std::log10(tail.floor[k] / peaks[k])
                                  : -999.0);
    std::printf(" dB  check %5.1f ms", 1e3 * times[times.size() / 2]);
    if (resampleSeconds >= 0.0)
        std::printf("  resampled from %s in %.1f ms", kiloHertz(exported.audio.sampleRate).toRawUTF8(),
                    1e3 * resampleSeconds);
    if (problem.isNotEmpty())
        std::printf("  \"%s\"", problem.toRawUTF8());
    std::printf("\n");
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    int runs = 5;
    juce::File folder;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        if ((key == "--runs" || key == "--folder") && i + 1 >= argc)
        {
            std::fprintf(stderr, "%s: %s needs a value\n", argv[0], argv[i]);
            return 2;
        }
        if (key == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (key == "--folder")
            folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
            args.add(juce::String::fromUTF8(argv[i]));
    }
    std::vector<Pair> pairs;
    if (folder != juce::File())
        pairs = pairsIn(folder, args);
    else if (args.size() % 2 == 0)
        for (int i = 0; i + 1 < args.size(); i += 2)
            pairs.push_back({juce::File::getCurrentWorkingDirectory().getChildFile(args[i]),
                             juce::File::getCurrentWorkingDirectory().getChildFile(args[i + 1])});
    if (pairs.empty())
    {
        std::fprintf(
            stderr,
            "usage: %s [--runs N] DRY WET [DRY WET ...]\n       %s [--runs N] --folder DIR [NAME ...]\n",
            argv[0], argv[0]);
        return 2;
    }
    std::printf(
        "floor: per octave from 125 Hz, dB under the octave's peak; check: the pair check's processor "
        "time, median of %d\n",
        runs);
    double total = 0.0;
    for (const auto& p : pairs)
    {
        const double before = cpuSeconds();
        read(p, runs);
        total += cpuSeconds() - before;
    }
    std::printf("%d pairs, %.1f processor-seconds in all\n", int(pairs.size()), total);
    return 0;
}
