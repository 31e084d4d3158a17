// How long a match takes by the bounces' rate and length, through the panel's own job: the
// pair written as 32-bit WAV files and loaded as the drop boxes load them, checked, searched
// and judged on the job's thread with the given thread count, its progress polled as the
// panel's timer polls it. Per pair: the wall time from MATCH to the result and its parts (the
// pair check and any resampling; the search's analysis up to its first report; the rest), the
// processor time of the whole process over it, the renders made, what the ready note says and
// the time the panel expects, when TIME LEFT first shows an estimate (as a share of the match)
// and its worst ratio either way to the time in fact left from a tenth of the match on, and
// the matched reverb's T30 at 250 Hz, 1 kHz and 4 kHz against the truth's.
//
// The pairs: a phrase of hits every half second until 4 s before the end, both channels
// offset by a quarter of a second, through the engine at known settings (a 2.5 s hall).
//
//   sorvan_match_floors time [--pairs 10x48000,60x48000,60x192000] [--threads 4] [--seed 1]
//                            [--trace FILE]
//
// A pair written SECONDSxRATEfDB has white noise DB under the reverb bounce's peak added to it:
// a floor that leaves octaves of the response unread, so that the match searches again.
//
// --trace writes every poll (seconds since MATCH, the job's progress, whether it searches yet)
// to FILE, the pairs one after another.
#include "bench/MatchFloors.h"
#include "match/clips/MatchClip.h"
#include "match/panel/MatchPanel.h"
#include "match/search/Match.h"
#include "tests/support/ReverbBounces.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sorvan::bench
{
namespace
{
struct Pair
{
    double seconds;
    double rate;
    double floorDb; // the reverb bounce's noise floor under its peak; 0 for none
};

std::vector<Pair> pairsOf(const std::string& text)
{
    std::vector<Pair> pairs;
    std::size_t from = 0;
    while (from < text.size())
    {
        const auto comma = std::min(text.find(',', from), text.size());
        const auto item = text.substr(from, comma - from);
        const auto x = item.find('x');
        const auto f = item.find('f');
        if (x != std::string::npos)
            pairs.push_back({std::atof(item.substr(0, x).c_str()), std::atof(item.substr(x + 1).c_str()),
                             f != std::string::npos ? std::atof(item.substr(f + 1).c_str()) : 0.0});
        from = comma + 1;
    }
    return pairs;
}

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Poll
{
    double at;      // seconds since MATCH
    float fraction; // the job's progress
    bool searching;
    int searches; // as many as the job said it runs, once it searches
};

int run(int argc, char** argv)
{
    std::string pairsText = "10x48000,60x48000,60x192000";
    int threads = 4;
    unsigned seed = 1;
    std::string trace;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--pairs")
            pairsText = argv[i + 1];
        else if (key == "--threads")
            threads = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--seed")
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (key == "--trace")
            trace = argv[i + 1];
        else
        {
            std::fprintf(stderr,
                         "usage: time [--pairs SxRATE,...] [--threads N] [--seed S] [--trace FILE]\n");
            return 2;
        }
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile("match-time");
    folder.createDirectory();
    const Params truth = engine(2.5f, 0.5f, 0.35f, 0.6f, 20.0f);
    std::FILE* traced = trace.empty() ? nullptr : std::fopen(trace.c_str(), "w");
    std::printf("pair | wall s (check + analysis + rest) | processor s | renders (searches) | "
                "ready note (expected s) | TIME LEFT shown from | worst ratio to the time left | "
                "T30 error 250 Hz / 1 kHz / 4 kHz %%\n");
    for (const auto& pair : pairsOf(pairsText))
    {
        const double rate = pair.rate;
        const int hits = std::max(1, int((pair.seconds - 4.0) / 0.5) + 1);
        const auto x = test::hitPhrase(rate, pair.seconds, hits);
        test::Stereo dry{x, x};
        std::rotate(dry.right.rbegin(), dry.right.rbegin() + std::ptrdiff_t(rate * 0.25), dry.right.rend());
        auto wet = test::render(truth, dry, rate);
        if (pair.floorDb > 0.0)
            test::addTo(wet, test::floorNoise(wet.left.size(),
                                              test::peakOf(wet) * float(std::pow(10.0, -pair.floorDb / 20.0)),
                                              false, seed));
        const auto name = juce::String(pair.seconds) + "s-" + juce::String(int(rate));
        const auto dryFile = writeWav(folder.getChildFile(name + "-dry.wav"), dry, rate, 32);
        const auto wetFile = writeWav(folder.getChildFile(name + "-wet.wav"), wet, rate, 32);
        auto dryClip = std::make_shared<MatchClip>(), wetClip = std::make_shared<MatchClip>();
        juce::String error;
        if (!MatchClip::load(dryFile, *dryClip, error) || !MatchClip::load(wetFile, *wetClip, error))
        {
            std::printf("%s: %s\n", name.toRawUTF8(), error.toRawUTF8());
            continue;
        }
        // As the panel works it out: the searches known before the check, and at most as many
        // as must agree.
        const int known = match::searchesKnown(*dryClip, *wetClip);
        const double expected = match::expectedMatchSeconds(*dryClip, *wetClip, threads, known);
        const auto note = match::readyText(expected, match::expectedMatchSeconds(*dryClip, *wetClip, threads,
                                                                                 match::agreeingSearches))
                              .upToFirstOccurrenceOf(", and your", false, false);

        match::Options options;
        options.threads = threads;
        options.seed = seed;
        options.wetRate = wetClip->audio.sampleRate;
        MatchPanel::Job job(dryClip, wetClip, options);
        const double cpuBefore = cpuSeconds();
        const double start = nowSeconds();
        job.startThread();
        std::vector<Poll> polls;
        while (!job.done.load(std::memory_order_acquire))
        {
            const bool searching = job.searching.load(std::memory_order_acquire);
            polls.push_back({nowSeconds() - start, job.progress.load(), searching,
                             searching ? job.searches.load(std::memory_order_relaxed) : known});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double wall = nowSeconds() - start;
        const double cpu = cpuSeconds() - cpuBefore;
        job.waitForThreadToExit(-1);
        if (traced != nullptr)
        {
            std::fprintf(traced, "# %s\n", name.toRawUTF8());
            for (const auto& p : polls)
                std::fprintf(traced, "%.3f %.4f %d\n", p.at, double(p.fraction), p.searching ? 1 : 0);
            std::fprintf(traced, "%.3f done\n", wall);
            std::fflush(traced);
        }

        // TIME LEFT as the panel works it out: the time expected at MATCH until the search's
        // pace says more, that pace read from the moment the search starts.
        double searchStart = wall;
        for (const auto& p : polls)
            if (p.searching)
            {
                searchStart = p.at;
                break;
            }
        // Until the first render's report: the pair check and resampling, then the analysis.
        double firstRender = wall;
        for (const auto& p : polls)
            if (p.fraction > 0.0f)
            {
                firstRender = p.at;
                break;
            }
        double firstShown = -1.0, worst = 1.0;
        for (const auto& p : polls)
        {
            const double elapsed = p.searching ? p.at - searchStart : 0.0;
            // Once the job says how many searches it runs, the expected time counts them all.
            const double expectedNow = match::expectedMatchSeconds(*dryClip, *wetClip, threads, p.searches);
            const double estimate =
                match::timeLeftSeconds(p.searching ? p.fraction : 0.0f, elapsed, expectedNow - p.at);
            if (std::isnan(estimate))
                continue;
            const double left = wall - p.at;
            if (firstShown < 0.0)
                firstShown = p.at / wall;
            // The chip says at least "about 5 s": within five seconds of the end a ratio says little.
            if (p.at >= 0.1 * wall && left > 5.0)
                worst = std::max(worst, std::max(estimate / left, left / std::max(estimate, 1e-9)));
        }

        double errors[3] = {NAN, NAN, NAN};
        const auto& r = job.result;
        if (!r.stopped && job.refusal.isEmpty())
        {
            const auto matched = test::impulseResponse(r.params, rate, responseSeconds(Reverb{r.params}));
            const auto actual = test::impulseResponse(truth, rate, responseSeconds(Reverb{truth}));
            for (std::size_t k = 0; k < 3; ++k)
            {
                const double hz = test::judgedOctaves[k];
                errors[k] =
                    100.0 * (test::octaveT30(matched, hz, rate) / test::octaveT30(actual, hz, rate) - 1.0);
            }
        }
        const auto floorText =
            pair.floorDb > 0.0 ? ", floor " + juce::String(int(pair.floorDb)) + " dB under" : juce::String();
        std::printf(
            "%.0f s %.0f kHz%s | %.1f (%.1f + %.1f + %.1f) | %.1f | %d (%d) | \"%s\" (%.0f) | %.3f | %.2f | "
            "%+.1f / %+.1f / %+.1f%s%s\n",
            pair.seconds, rate / 1000.0, floorText.toRawUTF8(), wall, searchStart, firstRender - searchStart,
            wall - firstRender, cpu, r.evaluations, job.searches.load(), note.toRawUTF8(), expected,
            firstShown, worst, errors[0], errors[1], errors[2],
            job.refusal.isEmpty() ? "" : " refused: ", job.refusal.toRawUTF8());
        std::fflush(stdout);
        dryFile.deleteFile();
        wetFile.deleteFile();
    }
    folder.deleteRecursively();
    if (traced != nullptr)
        std::fclose(traced);
    return 0;
}
} // namespace

int timeMain(int argc, char** argv)
{
    return run(argc, argv);
}
} // namespace sorvan::bench
