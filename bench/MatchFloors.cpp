// The match on bounces as users export them: clean, over white and pink floors, ended soon
// after the tail sinks into a floor, stopped at a meter reading, short rooms, slow tails
// stopped early, and tails cut short. Each pair goes the user's way: both bounces written as
// WAV files, loaded as the drop boxes load them, checked by the panel's pair check and, when
// accepted, matched with the panel's search (budget 900, seed 1). Per case it prints whether
// the pair was accepted, the decay the bounce shows, and per octave (250 Hz, 1 kHz, 4 kHz) the
// reverb's own T30 against the T30 of the matched settings, both from impulse responses, wet
// only; an octave is judged (15 %) where the tail spans 25 dB or more above the floor or the
// bounce's end.
//
//   sorvan_match_floors [--rate HZ] [--budget N] [--threads N] [--only TEXT] [--seed S]
//                       [--seeds N] [--jobs J]
//
// --rate      the bounces' sample rate (16000 by default: the 4 kHz octave fits below it)
// --budget    stage 1's renders (900, the panel's); 0 only checks the pairs
// --threads   search participants (the panel's: one fewer than the logical processors)
// --only      run the cases whose name holds TEXT
// --seed      the search's seed (1, the panel's)
// --seeds     run each case with N seeds from --seed on and sum up, per case, how many pass
//             and the mean and largest T30 error over the judged octaves: how far the
//             search's own spread reaches on that bounce
// --jobs      matches run at once (1); a search's result does not depend on its threads,
//             so J jobs of T threads give the same figures as one job, in less time
#include "match/clips/MatchClip.h"
#include "match/panel/MatchPanel.h"
#include "match/search/Evolution.h"
#include "match/search/Match.h"
#include "match/search/ShownTail.h"
#include "tests/support/ReverbBounces.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace
{
using sorvan::Params;
using sorvan::test::DelayNetwork;
using sorvan::test::Stereo;
using Reverb = std::variant<Params, DelayNetwork>;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1.0e-9;
}

Params engine(float decay, float size, float mix, float highs = 1.0f)
{
    Params p;
    p.type = sorvan::Custom;
    p.decay = decay;
    p.size = size;
    p.mix = mix;
    p.highs = highs;
    return p;
}

const Reverb hall = engine(2.0f, 0.7f, 1.0f);
const Reverb hallWithDry = engine(2.0f, 0.7f, 0.35f);
const Reverb darkHall = engine(3.0f, 0.8f, 0.5f, 0.3f);
const Reverb room = engine(0.6f, 0.3f, 0.35f);
const Reverb wetRoom = engine(0.4f, 0.2f, 1.0f);
const Reverb slowHall = engine(6.0f, 0.8f, 1.0f);
const Reverb slowHallWithDry = engine(6.0f, 0.8f, 0.5f);
const Reverb longHall = engine(10.0f, 0.8f, 0.35f);
const Reverb network = DelayNetwork{};
const Reverb networkWithDry = DelayNetwork{2.0, 1.0, 2000.0, 0.5f};

enum class Floor
{
    none,
    white,
    pink
};

enum class Ending
{
    full,       // the whole bounce, tail died away
    afterFloor, // `at` seconds after the tail sinks into the floor; nothing follows
    meter,      // when a peak meter reads `at` dB under the peak; nothing follows
    cutSilent,  // `at` seconds after the dry sound ends, digital silence up to the full length
    cutEnded    // `at` seconds after the dry sound ends; nothing follows
};

struct Case
{
    const char* name;
    Reverb reverb;
    int hits;
    double seconds; // the bounce's full length
    Floor floor;
    float floorDb; // the floor's RMS under the bounce's peak
    Ending ending;
    double at;
    bool accept; // what the pair check should say
};

// clang-format off
const Case cases[] = {
    {"clean hall",                         hall,           2, 5.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"clean hall with dry",                hallWithDry,    4, 6.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"clean dark hall",                    darkHall,       2, 7.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"clean room",                         room,           2, 2.5,  Floor::none,  0,  Ending::full,       0,    true},
    {"clean network",                      network,        2, 5.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"clean network with dry",             networkWithDry, 2, 5.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"hall, white floor -40",              hall,           2, 5.0,  Floor::white, 40, Ending::full,       0,    true},
    {"hall, white floor -45",              hall,           2, 5.0,  Floor::white, 45, Ending::full,       0,    true},
    {"hall, white floor -60",              hall,           2, 5.0,  Floor::white, 60, Ending::full,       0,    true},
    {"hall, pink floor -45",               hall,           2, 5.0,  Floor::pink,  45, Ending::full,       0,    true},
    {"hall with dry, pink floor -70",      hallWithDry,    4, 6.0,  Floor::pink,  70, Ending::full,       0,    true},
    {"dark hall, white floor -50",         darkHall,       2, 7.0,  Floor::white, 50, Ending::full,       0,    true},
    {"room, pink floor -60",               room,           2, 2.5,  Floor::pink,  60, Ending::full,       0,    true},
    {"network, white floor -50",           network,        2, 5.0,  Floor::white, 50, Ending::full,       0,    true},
    {"network, pink floor -45",            network,        2, 5.0,  Floor::pink,  45, Ending::full,       0,    true},
    {"network, white floor -40",           network,        2, 5.0,  Floor::white, 40, Ending::full,       0,    true},
    {"network with dry, pink floor -60",   networkWithDry, 2, 5.0,  Floor::pink,  60, Ending::full,       0,    true},
    {"hall with dry, ends 0.25 s in white -50", hallWithDry, 4, 6.0, Floor::white, 50, Ending::afterFloor, 0.25, true},
    {"network, ends 0.5 s in pink -60",    network,        2, 5.0,  Floor::pink,  60, Ending::afterFloor, 0.5,  true},
    {"hall, ends 0.35 s in white -70",     hall,           2, 5.0,  Floor::white, 70, Ending::afterFloor, 0.35, true},
    {"hall, stopped at meter -60",         hall,           2, 5.0,  Floor::none,  0,  Ending::meter,      60,   true},
    {"network, stopped at meter -70",      network,        2, 5.0,  Floor::none,  0,  Ending::meter,      70,   true},
    {"hall with dry, stopped at meter -80", hallWithDry,   4, 6.0,  Floor::none,  0,  Ending::meter,      80,   true},
    {"short wet room, 1.2 s in all",       wetRoom,        1, 1.2,  Floor::none,  0,  Ending::full,       0,    true},
    {"short room, 1.0 s in all",           room,           1, 1.0,  Floor::none,  0,  Ending::full,       0,    true},
    {"10 s hall, ends 60.5 dB under",      longHall,       2, 14.0, Floor::none,  0,  Ending::meter,      60.5, true},
    {"slow hall, stopped 30 dB under",     slowHall,       2, 9.0,  Floor::none,  0,  Ending::meter,      30,   true},
    {"slow hall, stopped 40 dB under, silence", slowHall,  2, 9.0,  Floor::none,  0,  Ending::meter,      40,   true},
    {"slow hall, stopped 50 dB under",     slowHall,       2, 9.0,  Floor::none,  0,  Ending::meter,      50,   true},
    {"slow hall with dry, stopped 40 dB under", slowHallWithDry, 2, 9.0, Floor::none, 0, Ending::meter,    40,   true},
    {"hall, cut 0.3 s after, silence",     hall,           2, 5.0,  Floor::none,  0,  Ending::cutSilent,  0.3,  false},
    {"hall, cut 0.4 s after",              hall,           2, 5.0,  Floor::none,  0,  Ending::cutEnded,   0.4,  false},
    {"hall with dry, cut 0.35 s after, silence", hallWithDry, 4, 6.0, Floor::none, 0, Ending::cutSilent,  0.35, false},
    {"network, cut 0.3 s after",           network,        2, 5.0,  Floor::none,  0,  Ending::cutEnded,   0.3,  false},
};
// clang-format on

Stereo renderThrough(const Reverb& reverb, const Stereo& dry, double rate)
{
    if (const auto* p = std::get_if<Params>(&reverb))
        return sorvan::test::render(*p, dry, rate);
    return sorvan::test::render(std::get<DelayNetwork>(reverb), dry, rate);
}

Stereo impulseResponseOf(const Reverb& reverb, double rate, double seconds)
{
    if (const auto* p = std::get_if<Params>(&reverb))
        return sorvan::test::impulseResponse(*p, rate, seconds);
    return sorvan::test::impulseResponse(std::get<DelayNetwork>(reverb), rate, seconds);
}

// Long enough for the slowest band of the settings to fall well past 35 dB.
double responseSeconds(const Reverb& reverb)
{
    if (const auto* p = std::get_if<Params>(&reverb))
        return std::min(40.0, 1.0 + 1.2 * double(p->decay) * std::max(1.0, double(p->lows)));
    const auto& d = std::get<DelayNetwork>(reverb);
    return 1.0 + 1.2 * std::max(d.lowRt60, d.highRt60);
}

juce::File writeWav(const juce::File& file, const Stereo& x, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 32, {}, 0));
    const float* channels[] = {x.left.data(), x.right.data()};
    writer->writeFromFloatArrays(channels, 2, int(x.left.size()));
    return file;
}

struct Options
{
    double rate = 16000.0;
    int budget = 900;
    unsigned seed = 1;
    int seeds = 1;
    int jobs = 1;
    int threads = std::max(juce::SystemStats::getNumCpus(), 2) - 1;
    std::string only;
};

struct Outcome
{
    std::string line;
    bool pass = false;
    std::vector<double> judgedErrors; // |T30 error| in % per judged octave
};

template <typename... Args>
void append(std::string& s, const char* format, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    s += buffer;
}

Outcome runCase(const Case& c, const Options& o, unsigned seed, const juce::File& folder)
{
    Outcome out;
    if (o.seeds > 1)
        append(out.line, "seed %-3u ", seed);
    const double rate = o.rate;
    const auto x = sorvan::test::hitPhrase(rate, c.seconds, c.hits);
    const Stereo dry{x, x};
    const auto drySoundEnds = std::size_t(((c.hits - 1) * 0.5 + 0.45) * rate);
    Stereo clean = renderThrough(c.reverb, dry, rate);
    const float peak = sorvan::test::peakOf(clean);
    const float floorRms = peak * std::pow(10.0f, -c.floorDb / 20.0f);
    Stereo floor;
    if (c.floor != Floor::none)
        floor = sorvan::test::floorNoise(clean.left.size(), floorRms, c.floor == Floor::pink, 11);
    Stereo wet = clean;
    if (c.floor != Floor::none)
        sorvan::test::addTo(wet, floor);

    std::size_t end = wet.left.size();
    switch (c.ending)
    {
    case Ending::full:
        break;
    case Ending::afterFloor:
        end = std::min(end, sorvan::test::sinksUnder(clean, rate, drySoundEnds, floorRms) +
                                std::size_t(c.at * rate));
        break;
    case Ending::meter:
        end = sorvan::test::meterReads(wet, rate, drySoundEnds, float(c.at));
        break;
    case Ending::cutSilent:
    case Ending::cutEnded:
        end = drySoundEnds + std::size_t(c.at * rate);
        break;
    }
    const bool silenceFollows = c.ending == Ending::cutSilent ||
                                (c.ending == Ending::meter && std::strstr(c.name, "silence") != nullptr);
    sorvan::test::cutAt(wet, end, silenceFollows);
    sorvan::test::cutAt(clean, end, silenceFollows);

    MatchClip dryClip, wetClip;
    juce::String error;
    if (!MatchClip::load(writeWav(folder.getChildFile("dry.wav"), dry, rate), dryClip, error) ||
        !MatchClip::load(writeWav(folder.getChildFile("wet.wav"), wet, rate), wetClip, error))
    {
        append(out.line, "%-44s could not load: %s\n", c.name, error.toRawUTF8());
        return out;
    }
    const auto problem = sorvan::match::pairProblem(dryClip, wetClip);
    const bool accepted = problem.isEmpty();
    const double shown =
        sorvan::match::shownDecayDb(wetClip.audio, sorvan::match::soundEndsSeconds(dryClip.audio));
    const bool steady =
        sorvan::match::shownTail(wetClip.audio, sorvan::match::EnvelopeAnalyser(rate, 0.01, 0.04)).steady;
    bool pass = accepted == c.accept;
    append(out.line, "%-44s %-8s shows %5.1f dB %-6s", c.name, accepted ? "accepted" : "refused", shown,
           steady ? "floor" : "");
    if (!accepted || o.budget <= 0)
    {
        append(out.line, "  %s\n", pass ? "pass" : "FAIL");
        out.pass = pass;
        return out;
    }

    sorvan::match::Options options;
    options.budget = o.budget;
    options.threads = o.threads;
    options.seed = seed;
    const double cpuBefore = cpuSeconds();
    const auto result = sorvan::match::match(dryClip.audio, wetClip.audio, options);
    const double cpu = cpuSeconds() - cpuBefore;
    const auto truth = impulseResponseOf(c.reverb, rate, responseSeconds(c.reverb));
    const auto matched = impulseResponseOf(result.params, rate, responseSeconds(result.params));
    append(out.line, "  decay %5.2f s  difference %4.1f dB  ", double(result.params.decay),
           double(result.differenceDb));
    // Process time counts every job's threads: it is the match's own only with one job.
    if (o.jobs == 1)
        append(out.line, "%5.0f cpu-s |", cpu);
    else
        append(out.line, "%5s cpu-s |", "-");
    for (const double hz : sorvan::test::judgedOctaves)
    {
        const double span = sorvan::test::shownSpanDb(clean, floor, drySoundEnds, end, hz, rate);
        const double t = sorvan::test::octaveT30(truth, hz, rate);
        const double m = sorvan::test::octaveT30(matched, hz, rate);
        const bool judged = span >= 25.0;
        const bool within = t > 0.0 && std::abs(m / t - 1.0) <= 0.15;
        pass = pass && (!judged || within);
        if (judged)
            out.judgedErrors.push_back(t > 0.0 ? 100.0 * std::abs(m / t - 1.0) : 100.0);
        append(out.line, " %4.0f Hz %5.2f/%5.2f s %+4.0f%% span %3.0f %s |", hz, t, m, 100.0 * (m / t - 1.0),
               span, judged ? (within ? "ok" : "OFF") : "--");
    }
    append(out.line, "  %s\n", pass ? "pass" : "FAIL");
    out.pass = pass;
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--rate")
            o.rate = std::atof(argv[i + 1]);
        else if (key == "--budget")
            o.budget = std::atoi(argv[i + 1]);
        else if (key == "--seed")
            o.seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
        else if (key == "--seeds")
            o.seeds = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--jobs")
            o.jobs = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--threads")
            o.threads = std::atoi(argv[i + 1]);
        else if (key == "--only")
            o.only = argv[i + 1];
        else
        {
            std::fprintf(stderr,
                         "usage: %s [--rate HZ] [--budget N] [--threads N] [--only TEXT] [--seed S] [--seeds N] "
                         "[--jobs J]\n",
                         argv[0]);
            return 2;
        }
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile("floors");
    folder.createDirectory();
    std::printf("rate %.0f Hz, budget %d, %d threads, seed %u%s; T30 reverb/matched per octave\n", o.rate,
                o.budget, o.threads, o.seed, o.seeds > 1 ? (" on, " + std::to_string(o.seeds) + " seeds").c_str() : "");

    // Every case with every seed, handed out to the jobs in order and printed in that order
    // as soon as all before it are done.
    std::vector<const Case*> chosen;
    for (const Case& c : cases)
        if (o.only.empty() || std::string(c.name).find(o.only) != std::string::npos)
            chosen.push_back(&c);
    const std::size_t seeds = std::size_t(o.seeds), tasks = chosen.size() * seeds;
    std::vector<Outcome> outcomes(tasks);
    std::vector<bool> done(tasks, false);
    std::size_t printed = 0;
    std::mutex lock;
    sorvan::match::parallelFor(int(tasks), o.jobs, [&](int i) {
        const auto task = std::size_t(i);
        const auto subfolder = folder.getChildFile(juce::String(i));
        subfolder.createDirectory();
        Outcome outcome = runCase(*chosen[task / seeds], o, o.seed + unsigned(task % seeds), subfolder);
        const std::lock_guard<std::mutex> hold(lock);
        outcomes[task] = std::move(outcome);
        done[task] = true;
        for (; printed < tasks && done[printed]; ++printed)
            std::fputs(outcomes[printed].line.c_str(), stdout);
        std::fflush(stdout);
    });
    folder.deleteRecursively();

    int failed = 0;
    for (const auto& outcome : outcomes)
        failed += outcome.pass ? 0 : 1;
    if (seeds > 1)
    {
        std::printf("\n%-44s %-12s %-9s %s\n", "per case over the seeds", "pass", "mean err", "largest");
        for (std::size_t c = 0; c < chosen.size(); ++c)
        {
            int passes = 0;
            double sum = 0.0, largest = 0.0;
            std::size_t count = 0;
            for (std::size_t s = 0; s < seeds; ++s)
            {
                const auto& outcome = outcomes[c * seeds + s];
                passes += outcome.pass ? 1 : 0;
                for (const double e : outcome.judgedErrors)
                {
                    sum += e;
                    largest = std::max(largest, e);
                    ++count;
                }
            }
            std::printf("%-44s %3d of %-5zu ", chosen[c]->name, passes, seeds);
            if (count > 0)
                std::printf("%6.1f %%  %6.0f %%\n", sum / double(count), largest);
            else
                std::printf("%9s %9s\n", "-", "-");
        }
    }
    std::printf("%zu of %zu cases pass\n", tasks - std::size_t(failed), tasks);
    return failed == 0 ? 0 : 1;
}
