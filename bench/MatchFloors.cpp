// The match on bounces as users export them: clean, over white and pink floors, ended soon
// after the tail sinks into a floor, stopped at a meter reading, short rooms, slow tails
// stopped early, faded out, tails cut short, and noisy sources (the dry bounce's own hiss,
// played through the reverb with the phrase). The bounces come from the project's own test
// reverbs and from reverbs it did not make (Debian's LV2 builds, rendered at 48 kHz and
// resampled to the bench's rate). Each pair goes the user's way: both bounces written as WAV
// files, loaded as the drop boxes load them, checked by the panel's pair check and, when
// accepted, matched with the panel's search (budget 900, seed 1). Per case it prints whether
// the pair was accepted, the decay the bounce shows, and per octave (250 Hz, 1 kHz, 4 kHz) the
// reverb's own T30 against the T30 of the matched settings, both from impulse responses, wet
// only; an octave is judged (15 %) where the tail spans 25 dB or more above the floor or the
// bounce's end (a fade's start). A tail faded out while it still falls may be refused; once
// accepted, every octave is judged, as its result is applied all the same.
//
//   sorvan_match_floors corpus ...   (bench/MatchCorpus.cpp)
//   sorvan_match_floors named ...    (the same, on a folder of bounces)
//   sorvan_match_floors time ...     (how long a match takes by rate and length: bench/MatchTime.cpp)
//   sorvan_match_floors [--set own|foreign|all] [--cases all|ends] [--rate HZ] [--budget N]
//                       [--threads N] [--only TEXT] [--seed S] [--seeds N] [--jobs J]
//                       [--probe 1|2]
//
// --set       the project's own test reverbs, Debian's LV2 reverbs (installed with apt-get
//             when missing, renders kept in lv2-renders/ beside the program), or both (all)
// --cases     every case (all), or only the bounces that fade out or are cut, with the clean
//             bounces of their reverbs (ends)
// --rate      the bounces' sample rate (16000 by default: the 4 kHz octave fits below it)
// --budget    stage 1's renders (900, the panel's); 0 only checks the pairs and prints the
//             reverbs' own T30s
// --threads   search participants (the panel's: one fewer than the logical processors)
// --only      run the cases whose name holds TEXT (or one of the texts in "A|B|...")
// --seed      the search's seed (1, the panel's)
// --seeds     run each case with N seeds from --seed on and sum up, per case, how many pass,
//             the mean and largest T30 error over the judged octaves and the median error
//             per octave: how far the search's own spread reaches on that bounce
// --jobs      matches run at once (1); a search's result does not depend on its threads,
//             so J jobs of T threads give the same figures as one job, in less time
// --probe     after each match, what the search's cost prefers apart from the search: its
//             figures at the settings found (with the decay after the dry sound: the tail's
//             times per band and each candidate's over them), at the settings found with the
//             decay shape the estimator fits to the tail's times, at those settings with their
//             decay shape solved for the reverb's own T30s and, for the engine's reverbs, at
//             the true settings;
//             with 2 also the lowest cost a differential evolution finds among settings with
//             those T30s and, with the same renders, among all settings near the ones found
//             (600 renders each, on the job's thread)
//
// After the cases: over floors 60 dB or more under the peak, whether each judged octave's
// median error stays within the same reverb's clean bounce's (in magnitude) plus 5 points;
// whether each fade and cut is refused or matched within the larger of 15 % and that; and
// how many judged octaves missed by more than 15 %.
#include "bench/MatchFloors.h"
#include "bench/MatchCorpus.h"
#include "engine/FarDistance.h"
#include "engine/Reverb.h"
#include "match/clips/MatchClip.h"
#include "match/panel/MatchPanel.h"
#include "match/search/Clips.h"
#include "match/search/Compare.h"
#include "match/search/Evolution.h"
#include "match/search/Match.h"
#include "match/search/ResponseDecay.h"
#include "match/search/SearchSpace.h"
#include "match/search/ShownTail.h"
#include "match/search/TailDecay.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace
{
using sorvan::Params;
using sorvan::bench::Case;
using sorvan::bench::cpuSeconds;
using sorvan::bench::Ending;
using sorvan::bench::engine;
using sorvan::bench::Expect;
using sorvan::bench::fallsBy;
using sorvan::bench::Floor;
using sorvan::bench::impulseResponseOf;
using sorvan::bench::Lv2Reverb;
using sorvan::bench::median;
using sorvan::bench::renderThrough;
using sorvan::bench::responseSeconds;
using sorvan::bench::Reverb;
using sorvan::bench::writeWav;
using sorvan::test::DelayNetwork;
using sorvan::test::judgedOctaves;
using sorvan::test::Stereo;
constexpr std::size_t octaves = judgedOctaves.size();
const double notMeasured = std::numeric_limits<double>::quiet_NaN();

const Reverb hall = engine(2.0f, 0.7f, 1.0f);
const Reverb hallWithDry = engine(2.0f, 0.7f, 0.35f);
const Reverb darkHall = engine(3.0f, 0.8f, 0.5f, 0.3f);
const Reverb room = engine(0.6f, 0.3f, 0.35f);
const Reverb wetRoom = engine(0.4f, 0.2f, 1.0f);
const Reverb preDelayedRoom = engine(0.3f, 0.3f, 1.0f, 1.0f, 160.0f);
const Reverb slowHall = engine(6.0f, 0.8f, 1.0f);
const Reverb slowHallWithDry = engine(6.0f, 0.8f, 0.5f);
const Reverb longHall = engine(10.0f, 0.8f, 0.35f);
const Reverb network = DelayNetwork{};
const Reverb networkWithDry = DelayNetwork{2.0, 1.0, 2000.0, 0.5f};

// clang-format off
const Case ownCases[] = {
    {"clean hall",                         &hall,           2, 5.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"clean hall with dry",                &hallWithDry,    4, 6.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"clean dark hall",                    &darkHall,       2, 7.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"clean room",                         &room,           2, 2.5,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"clean network",                      &network,        2, 5.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"clean network with dry",             &networkWithDry, 2, 5.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"hall, white floor -40",              &hall,           2, 5.0,  Floor::white, 40, Ending::full,       0,    Expect::accept},
    {"hall, white floor -45",              &hall,           2, 5.0,  Floor::white, 45, Ending::full,       0,    Expect::accept},
    {"hall, white floor -60",              &hall,           2, 5.0,  Floor::white, 60, Ending::full,       0,    Expect::accept},
    {"hall, pink floor -45",               &hall,           2, 5.0,  Floor::pink,  45, Ending::full,       0,    Expect::accept},
    {"hall with dry, pink floor -70",      &hallWithDry,    4, 6.0,  Floor::pink,  70, Ending::full,       0,    Expect::accept},
    {"dark hall, white floor -50",         &darkHall,       2, 7.0,  Floor::white, 50, Ending::full,       0,    Expect::accept},
    {"room, pink floor -60",               &room,           2, 2.5,  Floor::pink,  60, Ending::full,       0,    Expect::accept},
    {"network, white floor -50",           &network,        2, 5.0,  Floor::white, 50, Ending::full,       0,    Expect::accept},
    {"network, pink floor -45",            &network,        2, 5.0,  Floor::pink,  45, Ending::full,       0,    Expect::accept},
    {"network, white floor -40",           &network,        2, 5.0,  Floor::white, 40, Ending::full,       0,    Expect::accept},
    {"network with dry, pink floor -60",   &networkWithDry, 2, 5.0,  Floor::pink,  60, Ending::full,       0,    Expect::accept},
    {"hall with dry, ends 0.25 s in white -50", &hallWithDry, 4, 6.0, Floor::white, 50, Ending::afterFloor, 0.25, Expect::accept},
    {"network, ends 0.5 s in pink -60",    &network,        2, 5.0,  Floor::pink,  60, Ending::afterFloor, 0.5,  Expect::accept},
    {"hall, ends 0.35 s in white -70",     &hall,           2, 5.0,  Floor::white, 70, Ending::afterFloor, 0.35, Expect::accept},
    {"hall, stopped at meter -60",         &hall,           2, 5.0,  Floor::none,  0,  Ending::meter,      60,   Expect::accept},
    {"network, stopped at meter -70",      &network,        2, 5.0,  Floor::none,  0,  Ending::meter,      70,   Expect::accept},
    {"hall with dry, stopped at meter -80", &hallWithDry,   4, 6.0,  Floor::none,  0,  Ending::meter,      80,   Expect::accept},
    {"short wet room, 1.2 s in all",       &wetRoom,        1, 1.2,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"short room, 1.0 s in all",           &room,           1, 1.0,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"10 s hall, ends 60.5 dB under",      &longHall,       2, 14.0, Floor::none,  0,  Ending::meter,      60.5, Expect::accept},
    {"slow hall, stopped 30 dB under",     &slowHall,       2, 9.0,  Floor::none,  0,  Ending::meter,      30,   Expect::accept},
    {"slow hall, stopped 40 dB under, silence", &slowHall,  2, 9.0,  Floor::none,  0,  Ending::meterSilent, 40,   Expect::accept},
    {"slow hall, stopped 50 dB under",     &slowHall,       2, 9.0,  Floor::none,  0,  Ending::meter,      50,   Expect::accept},
    {"slow hall with dry, stopped 40 dB under", &slowHallWithDry, 2, 9.0, Floor::none, 0, Ending::meter,    40,   Expect::accept},
    {"hall, cut 0.3 s after, silence",     &hall,           2, 5.0,  Floor::none,  0,  Ending::cutSilent,  0.3,  Expect::refuse},
    {"hall, cut 0.4 s after",              &hall,           2, 5.0,  Floor::none,  0,  Ending::cutEnded,   0.4,  Expect::refuse},
    {"hall with dry, cut 0.35 s after, silence", &hallWithDry, 4, 6.0, Floor::none, 0, Ending::cutSilent,  0.35, Expect::refuse},
    {"network, cut 0.3 s after",           &network,        2, 5.0,  Floor::none,  0,  Ending::cutEnded,   0.3,  Expect::refuse},
    {"hall, fade at 3 dB over 0.5 s",      &hall,           2, 5.0,  Floor::none,  0,  Ending::fade,       3,    Expect::either, 0.5},
    {"hall, fade at 20 dB over 0.3 s",     &hall,           2, 5.0,  Floor::none,  0,  Ending::fade,       20,   Expect::either, 0.3},
    {"hall, fade at 30 dB over 0.5 s",     &hall,           2, 5.0,  Floor::none,  0,  Ending::fade,       30,   Expect::either, 0.5},
    {"network, fade at 10 dB over 0.2 s",  &network,        2, 5.0,  Floor::none,  0,  Ending::fade,       10,   Expect::either, 0.2},
    {"network, fade at 25 dB over 0.4 s",  &network,        2, 5.0,  Floor::none,  0,  Ending::fade,       25,   Expect::either, 0.4},
    {"hall, white -50, fade in floor",     &hall,           2, 5.0,  Floor::white, 50, Ending::fadeInFloor, 0.3,  Expect::accept, 0.5},
    {"hall, white floor -25",              &hall,           2, 5.0,  Floor::white, 25, Ending::full,       0,    Expect::refuse},
    {"clean wet room",                     &wetRoom,        2, 2.5,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"room, fade at 15 dB over 0.5 s",     &room,           2, 2.5,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.5},
    {"room, fade at 3 dB over 0.5 s",      &room,           2, 2.5,  Floor::none,  0,  Ending::fade,       3,    Expect::either, 0.5},
    {"room, fade at 15 dB over 0.2 s",     &room,           2, 2.5,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.2},
    {"room, fade at 3 dB over 0.2 s",      &room,           2, 2.5,  Floor::none,  0,  Ending::fade,       3,    Expect::either, 0.2},
    {"wet room, fade at 15 dB over 0.5 s", &wetRoom,        2, 2.5,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.5},
    {"wet room, fade at 3 dB over 0.5 s",  &wetRoom,        2, 2.5,  Floor::none,  0,  Ending::fade,       3,    Expect::either, 0.5},
    {"wet room, fade at 15 dB over 0.2 s", &wetRoom,        2, 2.5,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.2},
    {"hall, fade at 15 dB over 0.5 s",     &hall,           2, 5.0,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.5},
    {"network, fade at 15 dB over 0.5 s",  &network,        2, 5.0,  Floor::none,  0,  Ending::fade,       15,   Expect::either, 0.5},
    {"hall, cut 18 dB in, silence",        &hall,           2, 5.0,  Floor::none,  0,  Ending::cutFallen,  18,   Expect::either},
    {"network, cut 18 dB in, silence",     &network,        2, 5.0,  Floor::none,  0,  Ending::cutFallen,  18,   Expect::refuse},
    {"room, cut 18 dB in, silence",        &room,           2, 2.5,  Floor::none,  0,  Ending::cutFallen,  18,   Expect::refuse},
    {"dark hall, cut 18 dB in, silence",   &darkHall,       2, 7.0,  Floor::none,  0,  Ending::cutFallen,  18,   Expect::refuse},
    {"room, pink -60, fade in floor",      &room,           2, 2.5,  Floor::pink,  60, Ending::fadeInFloor, 0.2, Expect::accept, 0.3},
    {"hall, pink -60, fade in floor",      &hall,           2, 5.0,  Floor::pink,  60, Ending::fadeInFloor, 0.2, Expect::accept, 0.3},
    {"network, pink -60, fade in floor",   &network,        2, 5.0,  Floor::pink,  60, Ending::fadeInFloor, 0.2, Expect::accept, 0.3},
    {"dark hall, pink -60, fade in floor", &darkHall,       2, 7.0,  Floor::pink,  60, Ending::fadeInFloor, 0.2, Expect::accept, 0.3},
    {"hall, stopped at meter -40",         &hall,           2, 5.0,  Floor::none,  0,  Ending::meter,      40,   Expect::accept},
    {"network, stopped at meter -40",      &network,        2, 5.0,  Floor::none,  0,  Ending::meter,      40,   Expect::accept},
    {"dark hall, stopped at meter -40",    &darkHall,       2, 7.0,  Floor::none,  0,  Ending::meter,      40,   Expect::accept},
    {"clean pre-delayed room",             &preDelayedRoom, 2, 2.5,  Floor::none,  0,  Ending::full,       0,    Expect::accept},
    {"pre-delayed room, stopped at meter -50", &preDelayedRoom, 2, 2.5, Floor::none, 0, Ending::meter,     50,   Expect::refuse},
    {"hall, noisy source white -60",       &hall,           2, 5.0,  Floor::white, 60, Ending::full,       0,    Expect::accept, 0.0, false, true},
    {"hall, noisy source white -45",       &hall,           2, 5.0,  Floor::white, 45, Ending::full,       0,    Expect::accept, 0.0, false, true},
    {"hall with dry, noisy source pink -60", &hallWithDry,  4, 6.0,  Floor::pink,  60, Ending::full,       0,    Expect::accept, 0.0, false, true},
    {"network, noisy source pink -60",     &network,        2, 5.0,  Floor::pink,  60, Ending::full,       0,    Expect::accept, 0.0, false, true},
    {"network, noisy source pink -45",     &network,        2, 5.0,  Floor::pink,  45, Ending::full,       0,    Expect::accept, 0.0, false, true},
};
// clang-format on

bool isForeign(const Case& c)
{
    return std::holds_alternative<const Lv2Reverb*>(*c.reverb);
}

// A straight fade of the gain to nothing over [from, to); the bounce ends there.
void fadeOut(Stereo& x, std::size_t from, std::size_t to)
{
    to = std::min(to, x.left.size());
    for (auto* channel : {&x.left, &x.right})
    {
        for (std::size_t i = from; i < to; ++i)
            (*channel)[i] *= float(double(to - i) / double(to - from));
        channel->resize(std::max(from, to));
    }
}

struct Options
{
    std::string set = "all";
    std::string cases = "all";
    double rate = 16000.0;
    int budget = 900;
    unsigned seed = 1;
    int seeds = 1;
    int jobs = 1;
    int threads = std::max(juce::SystemStats::getNumCpus(), 2) - 1;
    std::string only;
    int nameWidth = 44;
    int probe = 0;
};

// What a case plays, whatever the seed: the dry bounce and the reverb's bounce of the phrase
// alone at the bench's rate, the reverb's own T30 per judged octave, and for a noisy source
// the floor its reverb adds to that bounce (its bounce of the noisy dry bounce less that of
// the phrase alone).
struct Prepared
{
    bool ok = false;
    Stereo dry;
    Stereo clean;
    Stereo sourceFloor;
    std::array<double, octaves> truth{};
    // The reverb's decay per judged octave over the first and the second 15 dB of its T30's
    // span (-5 to -20 dB, -20 to -35 dB): apart where the decay is not one slope.
    std::array<double, octaves> firstHalf{}, secondHalf{}, deeper{};
};

// The source's hiss: floorDb under the phrase's peak.
Stereo withSourceFloor(const Case& c, const Stereo& dry)
{
    Stereo noisy = dry;
    const float rms = sorvan::test::peakOf(dry) * std::pow(10.0f, -c.floorDb / 20.0f);
    sorvan::test::addTo(noisy, sorvan::test::floorNoise(dry.left.size(), rms, c.floor == Floor::pink, 11));
    return noisy;
}

Stereo difference(Stereo x, const Stereo& y)
{
    for (std::size_t i = 0; i < x.left.size(); ++i)
    {
        x.left[i] -= y.left[i];
        x.right[i] -= y.right[i];
    }
    return x;
}

Prepared prepare(const Case& c, double rate, const juce::File& cache)
{
    Prepared p;
    if (const auto* const* lv2 = std::get_if<const Lv2Reverb*>(c.reverb))
    {
        constexpr double lv2Rate = sorvan::bench::lv2Rate;
        const auto x = sorvan::test::hitPhrase(lv2Rate, c.seconds, c.hits);
        const Stereo dry{x, x};
        const auto pulse = sorvan::test::impulse(int(lv2Rate * std::max(5.0, 2.0 * c.seconds)));
        const auto wet = sorvan::bench::render(**lv2, true, dry, cache);
        const auto response = sorvan::bench::render(**lv2, false, Stereo{pulse, pulse}, cache);
        if (!wet || !response)
            return p;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            p.truth[k] = sorvan::test::octaveT30(*response, judgedOctaves[k], lv2Rate);
            p.firstHalf[k] =
                sorvan::test::octaveDecaySeconds(*response, judgedOctaves[k], lv2Rate, -5.0, -20.0);
            p.secondHalf[k] =
                sorvan::test::octaveDecaySeconds(*response, judgedOctaves[k], lv2Rate, -20.0, -35.0);
            p.deeper[k] =
                sorvan::test::octaveDecaySeconds(*response, judgedOctaves[k], lv2Rate, -35.0, -50.0);
        }
        p.dry = sorvan::bench::resampled(dry, lv2Rate, rate);
        p.clean = sorvan::bench::resampled(*wet, lv2Rate, rate);
        if (c.noisySource)
        {
            const Stereo noisy = withSourceFloor(c, dry);
            const auto bounce = sorvan::bench::render(**lv2, true, noisy, cache);
            if (!bounce)
                return p;
            p.dry = sorvan::bench::resampled(noisy, lv2Rate, rate);
            p.sourceFloor = difference(sorvan::bench::resampled(*bounce, lv2Rate, rate), p.clean);
        }
    }
    else
    {
        const auto x = sorvan::test::hitPhrase(rate, c.seconds, c.hits);
        p.dry = Stereo{x, x};
        p.clean = renderThrough(*c.reverb, p.dry, rate);
        if (c.noisySource)
        {
            p.dry = withSourceFloor(c, p.dry);
            p.sourceFloor = difference(renderThrough(*c.reverb, p.dry, rate), p.clean);
        }
        const auto response = impulseResponseOf(*c.reverb, rate, responseSeconds(*c.reverb));
        for (std::size_t k = 0; k < octaves; ++k)
        {
            p.truth[k] = sorvan::test::octaveT30(response, judgedOctaves[k], rate);
            p.firstHalf[k] = sorvan::test::octaveDecaySeconds(response, judgedOctaves[k], rate, -5.0, -20.0);
            p.secondHalf[k] =
                sorvan::test::octaveDecaySeconds(response, judgedOctaves[k], rate, -20.0, -35.0);
            p.deeper[k] = sorvan::test::octaveDecaySeconds(response, judgedOctaves[k], rate, -35.0, -50.0);
        }
    }
    p.ok = true;
    return p;
}

struct Outcome
{
    std::string line;
    bool pass = false;
    bool accepted = false;
    std::vector<double> judgedErrors;    // |T30 error| in % per judged octave
    std::array<double, octaves> error{}; // signed T30 error in % per octave; NaN when not matched
    std::array<bool, octaves> judged{};  // the octave shows 25 dB or more
};

template <typename... Args> void append(std::string& s, const char* format, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    s += buffer;
}

// What the comparison prefers, apart from the search: its difference at the settings found
// and at settings whose octave T30s are the reverb's. Those keep every coordinate found but
// the five that shape the decay (decay, highs, lows and their crossovers), which are solved
// with the engine's decay estimator for the reverb's T30 at the judged octaves, then
// corrected by the T30s their impulse response shows, three times over. For the engine's
// own reverbs the true settings are measured too.
namespace probing
{
std::array<double, octaves> t30sOf(const Params& p, double rate)
{
    const auto response = impulseResponseOf(p, rate, responseSeconds(p));
    std::array<double, octaves> t{};
    for (std::size_t k = 0; k < octaves; ++k)
        t[k] = sorvan::test::octaveT30(response, judgedOctaves[k], rate);
    return t;
}

// The shape coordinates whose estimated decays at the judged octaves are `wanted`, nearest the
// start: a pattern search over the five, each step halved down to 1e-4.
std::vector<double> solveShape(const Params& base, std::vector<double> x,
                               const std::array<double, octaves>& wanted,
                               const std::vector<std::size_t>& dims = {0, 3, 4, 5, 6})
{
    const auto start = x;
    const auto misfit = [&](const std::vector<double>& y) {
        const Params p = sorvan::match::searchParams(base, y);
        double e = 0.0;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            const double r =
                std::log(double(sorvan::Reverb::decayAt(p, float(judgedOctaves[k]))) / wanted[k]);
            e += r * r;
        }
        for (const auto d : dims)
            e += 1e-4 * (y[d] - start[d]) * (y[d] - start[d]);
        return e;
    };
    double best = misfit(x);
    for (double step = 0.2; step > 1e-4; step *= 0.5)
        for (bool moved = true; moved;)
        {
            moved = false;
            for (const auto d : dims)
                for (const double sign : {-1.0, 1.0})
                {
                    auto y = x;
                    y[d] = std::clamp(y[d] + sign * step, 0.0, 1.0);
                    const double e = misfit(y);
                    if (e < best)
                    {
                        best = e;
                        x = y;
                        moved = true;
                    }
                }
        }
    return x;
}

struct Point
{
    double differenceDb = 0.0, pull = 0.0, envelopeDb = 0.0, onsetDb = 0.0, decayDb = 0.0;
    std::array<double, 9> ratios{};
    std::array<double, octaves> t30{};
};

std::string probe(const sorvan::match::Audio& dry, const sorvan::match::Audio& wet, const Reverb& reverb,
                  const sorvan::match::Result& result, const Prepared& prepared, double rate, int depth)
{
    const auto& truth = prepared.truth;
    using namespace sorvan::match;
    sorvan::match::Options options;
    auto pair = analysedPair(dry, wet, options);
    const auto& clips = pair.clips;
    const auto& lines = pair.tail;
    Params base = options.start;
    sorvan::foldFarDistance(base);
    std::vector<double> anchor;
    for (const Dim& d : searchDims())
        anchor.push_back(d.get(base));
    const auto measure = [&](const std::vector<double>& x) {
        const Params p = searchParams(base, x);
        const auto e = clips->envelopesOf(p, true, nullptr, nullptr);
        const Fit fit = compare(clips->target, e, true, false);
        Point point;
        point.differenceDb = fit.differenceDb;
        point.envelopeDb = fit.envelopeDb;
        point.onsetDb = fit.onsetDb;
        point.ratios = decayRatios(lines, clips->target, e);
        point.decayDb = decayDifferenceDb(point.ratios);
        for (const std::size_t d : {1, 8, 9, 10, 11})
            point.pull += 0.6 * std::abs(x[d] - anchor[d]);
        point.t30 = t30sOf(p, rate);
        return point;
    };
    std::string line;
    append(line, "    reverb's decay over -5..-20, -20..-35 and -35..-50 dB:");
    for (std::size_t k = 0; k < octaves; ++k)
        append(line, " %5.2f/%5.2f/%5.2f s", prepared.firstHalf[k], prepared.secondHalf[k],
               prepared.deeper[k]);
    append(line, "\n");
    const auto show = [&](const char* what, const std::vector<double>& x, const Point& point) {
        const Params p = searchParams(base, x);
        append(line,
               "    %-12s difference %6.3f dB (%5.2f, %5.2f) decay %5.2f dB cost %6.3f | decay %5.2f lows "
               "%5.3f at %5.0f highs %5.3f at %5.0f |",
               what, point.differenceDb, point.envelopeDb, point.onsetDb, point.decayDb,
               point.differenceDb + point.pull + point.decayDb, double(p.decay), double(p.lows),
               double(p.lowCrossoverHz), double(p.highs), double(p.highCrossoverHz));
        for (std::size_t k = 0; k < octaves; ++k)
            append(line, " %+4.0f%%", 100.0 * (point.t30[k] / truth[k] - 1.0));
        append(line, " | tail ratios");
        for (const double r : point.ratios)
            append(line, " %4.2f", r);
        append(line, "\n");
    };
    std::vector<double> found;
    for (const Dim& d : searchDims())
        found.push_back(d.get(result.params));
    show("found", found, measure(found));
    {
        Params withMotion = searchParams(base, found);
        withMotion.mod = result.params.mod;
        withMotion.chorus = result.params.chorus;
        withMotion.modRate = result.params.modRate;
        withMotion.chorusRate = result.params.chorusRate;
        const auto t = t30sOf(withMotion, rate), r = t30sOf(result.params, rate);
        append(line, "    motion: mod %.2f chorus %.2f rates %.2f %.2f; T30s with it", double(withMotion.mod),
               double(withMotion.chorus), double(withMotion.modRate), double(withMotion.chorusRate));
        for (std::size_t k = 0; k < octaves; ++k)
            append(line, " %+4.0f%%", 100.0 * (t[k] / truth[k] - 1.0));
        append(line, "; the result's");
        for (std::size_t k = 0; k < octaves; ++k)
            append(line, " %+4.0f%%", 100.0 * (r[k] / truth[k] - 1.0));
        append(line, "\n");
    }
    const auto shown = lines.seconds();
    append(line, "    tail decay");
    for (std::size_t k = 0; k < 9; ++k)
        append(line, " %5.2f", shown[k]);
    append(line, " s; frames");
    for (std::size_t k = 0; k < 9; ++k)
        append(line, " %d-%d", lines.from[k], lines.to[k]);
    append(line, "; at the judged octaves");
    for (std::size_t k = 0; k < octaves; ++k)
        append(line, " %+4.0f%%", 100.0 * (shown[2 + 2 * k] / truth[k] - 1.0));
    append(line, "\n");
    auto seeded = found;
    fitDecayShape(base, seeded, shown);
    show("shape fitted", seeded, measure(seeded));

    auto wanted = truth;
    std::vector<double> matched = found;
    Point at;
    for (int round = 0; round < 4; ++round)
    {
        matched = solveShape(base, matched, wanted);
        at = measure(matched);
        for (std::size_t k = 0; k < octaves; ++k)
            if (at.t30[k] > 0.0)
                wanted[k] *= truth[k] / at.t30[k];
    }
    show("T30s matched", matched, at);
    if (const auto* p = std::get_if<Params>(&reverb))
    {
        std::vector<double> x;
        for (const Dim& d : searchDims())
            x.push_back(d.get(*p));
        show("true", x, measure(x));
    }
    if (depth < 2)
        return line;

    // The closest the comparison finds any settings with those T30s: a differential evolution
    // over the nine coordinates that leave them free, the decay, highs and lows solved for
    // each candidate.
    std::array<double, octaves> correction{};
    for (std::size_t k = 0; k < octaves; ++k)
        correction[k] = wanted[k] / truth[k];
    std::vector<int> free{1, 2, 5, 6, 7, 8, 9, 10, 11};
    Random rng(7);
    Population pop;
    pop.members.assign(20, matched);
    pop.spreadOut(free, 7, rng);
    const auto solved = [&](std::vector<double> x) {
        std::array<double, octaves> w{};
        for (std::size_t k = 0; k < octaves; ++k)
            w[k] = truth[k] * correction[k];
        return solveShape(base, std::move(x), w, {0, 3, 4});
    };
    const auto costOf = [&](const std::vector<double>& x) {
        const Params p = searchParams(base, x);
        const auto e = clips->envelopesOf(p, true, nullptr, nullptr);
        const Fit fit = compare(clips->target, e, true, false);
        double pull = 0.0;
        for (const std::size_t d : {1, 8, 9, 10, 11})
            pull += 0.6 * std::abs(x[d] - anchor[d]);
        return fit.differenceDb + pull + decayDifferenceDb(decayRatios(lines, clips->target, e));
    };
    for (auto& m : pop.members)
        m = solved(m);
    pop.costs.clear();
    for (const auto& m : pop.members)
        pop.costs.push_back(costOf(m));
    for (int g = 0; g < 30; ++g)
    {
        auto trials = pop.trials(free, 0.85, rng);
        for (std::size_t i = 0; i < trials.size(); ++i)
        {
            trials[i] = solved(trials[i]);
            const double c = costOf(trials[i]);
            if (c <= pop.costs[i])
            {
                pop.members[i] = trials[i];
                pop.costs[i] = c;
            }
        }
    }
    const auto& bestConstrained = pop.members[std::size_t(pop.best())];
    show("T30s, best", bestConstrained, measure(bestConstrained));

    // And with the same renders, from the settings found, over all twelve.
    std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Population open;
    open.members.assign(20, found);
    open.spreadOut(all, 7, rng);
    for (auto& m : open.members)
        for (const int d : all)
            m[std::size_t(d)] = std::clamp(found[std::size_t(d)] + 0.2 * (m[std::size_t(d)] - 0.5), 0.0, 1.0);
    open.members[0] = found;
    for (const auto& m : open.members)
        open.costs.push_back(costOf(m));
    for (int g = 0; g < 30; ++g)
    {
        const auto trials = open.trials(all, 0.85, rng);
        for (std::size_t i = 0; i < trials.size(); ++i)
            if (const double c = costOf(trials[i]); c <= open.costs[i])
            {
                open.members[i] = trials[i];
                open.costs[i] = c;
            }
    }
    const auto& bestOpen = open.members[std::size_t(open.best())];
    show("open, best", bestOpen, measure(bestOpen));
    return line;
}
} // namespace probing

Outcome runCase(const Case& c, const Prepared& prepared, const Options& o, unsigned seed,
                const juce::File& folder)
{
    Outcome out;
    out.error.fill(notMeasured);
    if (o.seeds > 1)
        append(out.line, "seed %-3u ", seed);
    const double rate = o.rate;
    Stereo dry = prepared.dry;
    const auto drySoundEnds = std::size_t(((c.hits - 1) * 0.5 + 0.45) * rate);
    Stereo clean = prepared.clean;
    const float peak = sorvan::test::peakOf(clean);
    const float floorRms = peak * std::pow(10.0f, -c.floorDb / 20.0f);
    Stereo floor = prepared.sourceFloor;
    if (c.floor != Floor::none && !c.noisySource)
        floor = sorvan::test::floorNoise(clean.left.size(), floorRms, c.floor == Floor::pink, 11);
    Stereo wet = clean;
    if (c.floor != Floor::none)
        sorvan::test::addTo(wet, floor);

    std::size_t end = wet.left.size();
    bool silenceFollows = false;
    std::size_t fadeFrom = 0;
    switch (c.ending)
    {
    case Ending::full:
        break;
    case Ending::afterFloor:
        end = std::min(end, sorvan::test::sinksUnder(clean, rate, drySoundEnds, floorRms) +
                                std::size_t(c.at * rate));
        break;
    case Ending::meterSilent:
        silenceFollows = true;
        [[fallthrough]];
    case Ending::meter:
        end = sorvan::test::meterReads(wet, rate, drySoundEnds, float(c.at));
        break;
    case Ending::cutSilent:
        silenceFollows = true;
        [[fallthrough]];
    case Ending::cutEnded:
        end = drySoundEnds + std::size_t(c.at * rate);
        break;
    case Ending::cutFallen:
        silenceFollows = true;
        end = fallsBy(clean, rate, drySoundEnds, c.at);
        break;
    case Ending::fade:
        fadeFrom = fallsBy(clean, rate, drySoundEnds, c.at);
        break;
    case Ending::fadeInFloor:
        fadeFrom = sorvan::test::sinksUnder(clean, rate, drySoundEnds, floorRms) + std::size_t(c.at * rate);
        break;
    }
    // The tail a judged octave may show runs up to the bounce's end, or to where a fade starts.
    std::size_t tailEnds = end;
    if (c.ending == Ending::fade || c.ending == Ending::fadeInFloor)
    {
        fadeFrom = std::min(fadeFrom, wet.left.size());
        end = std::min(wet.left.size(), fadeFrom + std::size_t(c.fadeSeconds * rate));
        fadeOut(wet, fadeFrom, end);
        tailEnds = fadeFrom;
    }
    sorvan::test::cutAt(wet, end, silenceFollows);
    sorvan::test::cutAt(clean, end, silenceFollows);
    if (c.userExport)
    {
        sorvan::bench::exportAsPcm(dry, 16, 21);
        sorvan::bench::exportAsPcm(wet, 16, 22);
    }

    MatchClip dryClip, wetClip;
    juce::String error;
    const int bits = c.userExport ? 16 : 32;
    if (!MatchClip::load(writeWav(folder.getChildFile("dry.wav"), dry, rate, bits), dryClip, error) ||
        !MatchClip::load(writeWav(folder.getChildFile("wet.wav"), wet, rate, bits), wetClip, error))
    {
        append(out.line, "%-*s could not load: %s\n", o.nameWidth, c.name, error.toRawUTF8());
        return out;
    }
    std::optional<sorvan::match::ResponseDecay> response;
    const auto problem = sorvan::match::pairProblem(dryClip, wetClip, {}, &response);
    const bool accepted = problem.isEmpty();
    out.accepted = accepted;
    // The reverb's own decay where the check read its response, as the panel's job passes it
    // on to the search.
    sorvan::match::Options options;
    if (response.has_value())
        options.reverbSeconds = response->reverbDecay();
    // How the bounce ends, as the pair check sees it: on its floor, or faded out.
    const auto shown =
        sorvan::match::shownDecay(wetClip.audio, sorvan::match::soundEndsSeconds(dryClip.audio),
                                  &dryClip.audio, &options.reverbSeconds);
    const char* const ends = shown.onFloor ? "floor" : shown.faded ? "faded" : "";
    bool pass = c.expect == Expect::either || accepted == (c.expect == Expect::accept);
    append(out.line, "%-*s %-8s shows %5.1f dB %-6s", o.nameWidth, c.name, accepted ? "accepted" : "refused",
           shown.db, ends);
    std::array<double, octaves> span{};
    for (std::size_t k = 0; k < octaves; ++k)
    {
        span[k] = sorvan::test::shownSpanDb(clean, floor, drySoundEnds, tailEnds, judgedOctaves[k], rate);
        out.judged[k] = span[k] >= 25.0;
    }
    if (!accepted || o.budget <= 0)
    {
        append(out.line, "  spans");
        for (std::size_t k = 0; k < octaves; ++k)
            append(out.line, " %3.0f", span[k]);
        append(out.line, " dB  T30");
        for (std::size_t k = 0; k < octaves; ++k)
            append(out.line, " %5.2f", prepared.truth[k]);
        append(out.line, " s  %s", pass ? "pass" : "FAIL");
        if (!accepted)
            append(out.line, "  \"%s\"", problem.toRawUTF8());
        append(out.line, "\n");
        out.pass = pass;
        return out;
    }

    options.budget = o.budget;
    options.threads = o.threads;
    options.seed = seed;
    options.resample = sorvan::match::resampled;
    const double cpuBefore = cpuSeconds();
    const auto result = sorvan::match::match(dryClip.audio, wetClip.audio, options);
    const double cpu = cpuSeconds() - cpuBefore;
    const auto matched = impulseResponseOf(result.params, rate, responseSeconds(result.params));
    append(out.line, "  decay %5.2f s  difference %4.1f dB  ", double(result.params.decay),
           double(result.differenceDb));
    // Process time counts every job's threads: it is the match's own only with one job.
    if (o.jobs == 1)
        append(out.line, "%5.0f cpu-s |", cpu);
    else
        append(out.line, "%5s cpu-s |", "-");
    for (std::size_t k = 0; k < octaves; ++k)
    {
        const double hz = judgedOctaves[k];
        const double t = prepared.truth[k];
        const double m = sorvan::test::octaveT30(matched, hz, rate);
        const bool within = t > 0.0 && std::abs(m / t - 1.0) <= 0.15;
        out.error[k] = t > 0.0 ? 100.0 * (m / t - 1.0) : notMeasured;
        // A tail faded out while it still fell, once accepted, is applied as a decay: every
        // octave must then be right, whatever it showed before the fade.
        const bool counts = out.judged[k] || c.expect == Expect::either;
        pass = pass && (!counts || within);
        if (counts)
            out.judgedErrors.push_back(t > 0.0 ? 100.0 * std::abs(m / t - 1.0) : 100.0);
        append(out.line, " %4.0f Hz %5.2f/%5.2f s %+4.0f%% span %3.0f %s |", hz, t, m, 100.0 * (m / t - 1.0),
               span[k], counts ? (within ? "ok" : "OFF") : "--");
    }
    append(out.line, "  %s\n", pass ? "pass" : "FAIL");
    if (o.probe)
        out.line += probing::probe(dryClip.audio, wetClip.audio, *c.reverb, result, prepared, rate, o.probe);
    out.pass = pass;
    return out;
}

const char* octaveName(std::size_t k)
{
    static const char* const names[] = {"250 Hz", "1 kHz", "4 kHz"};
    return names[k];
}

const char* expectName(Expect e)
{
    return e == Expect::accept ? "accept" : e == Expect::refuse ? "refuse" : "either";
}

// The outcomes of one case, one per seed.
struct Runs
{
    const Case* c;
    std::vector<const Outcome*> seeds;

    double medianError(std::size_t k) const
    {
        std::vector<double> e;
        for (const auto* o : seeds)
            e.push_back(o->error[k]);
        return median(e);
    }
};

void printPerCase(const std::vector<Runs>& runs, int width)
{
    std::printf("\n%-*s %-8s %-6s %-12s %-9s %-8s  median T30 error per judged octave\n", width,
                "per case over the seeds", "verdict", "expect", "pass", "mean err", "largest");
    for (const auto& r : runs)
    {
        int passes = 0, accepted = 0;
        double sum = 0.0, largest = 0.0;
        std::size_t count = 0;
        for (const auto* outcome : r.seeds)
        {
            passes += outcome->pass ? 1 : 0;
            accepted += outcome->accepted ? 1 : 0;
            for (const double e : outcome->judgedErrors)
            {
                sum += e;
                largest = std::max(largest, e);
                ++count;
            }
        }
        const int n = int(r.seeds.size());
        std::printf("%-*s %-8s %-6s %3d of %-5d ", width, r.c->name,
                    accepted == n   ? "accepted"
                    : accepted == 0 ? "refused"
                                    : "mixed",
                    expectName(r.c->expect), passes, n);
        if (count > 0)
            std::printf("%6.1f %%  %6.0f %% ", sum / double(count), largest);
        else
            std::printf("%9s %9s ", "-", "-");
        for (std::size_t k = 0; k < octaves && accepted > 0; ++k)
        {
            if (r.seeds.front()->judged[k] || r.c->expect == Expect::either)
                std::printf(" %6s %+5.0f %%", octaveName(k), r.medianError(k));
            else
                std::printf(" %6s    --  ", octaveName(k));
        }
        std::printf("\n");
    }
}

// Over a floor 60 dB or more under the peak, each octave that shows 25 dB or more should read
// as close as the same reverb's clean bounce, within 5 points, on the median over the seeds.
void printFloorGoal(const std::vector<Runs>& runs, int width)
{
    std::printf(
        "\nover floors 60 dB or more under the peak, per judged octave: |median error| <= |clean's| + 5 "
        "points\n");
    int cases = 0, held = 0, octavesSeen = 0, octavesHeld = 0;
    for (const auto& r : runs)
    {
        if (r.c->floor == Floor::none || r.c->floorDb < 60.0f || r.c->expect != Expect::accept)
            continue;
        const auto clean = std::find_if(runs.begin(), runs.end(), [&](const Runs& other) {
            return other.c->reverb == r.c->reverb && other.c->hits == r.c->hits &&
                   other.c->seconds == r.c->seconds && other.c->floor == Floor::none &&
                   other.c->ending == Ending::full;
        });
        if (clean == runs.end())
            continue;
        ++cases;
        std::printf("%-*s", width, r.c->name);
        if (!r.seeds.front()->accepted)
        {
            std::printf(" refused%*s MISSES\n", 3 * 30 - 7, "");
            continue;
        }
        bool holds = true;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            if (!r.seeds.front()->judged[k])
            {
                std::printf(" %6s %-21s |", octaveName(k), "--");
                continue;
            }
            const double withFloor = r.medianError(k), cleanError = clean->medianError(k);
            const bool ok = std::abs(withFloor) <= std::abs(cleanError) + 5.0;
            ++octavesSeen;
            octavesHeld += ok ? 1 : 0;
            holds = holds && ok;
            std::printf(" %6s %+5.0f %% vs %+5.0f %% %-4s |", octaveName(k), withFloor, cleanError,
                        ok ? "ok" : "OFF");
        }
        held += holds ? 1 : 0;
        std::printf(" %s\n", holds ? "holds" : "MISSES");
    }
    std::printf("holds in %d of %d cases, %d of %d judged octaves\n", held, cases, octavesHeld, octavesSeen);
}

// A bounce that fades out or is cut should be refused, or matched in each octave it is
// judged on (every octave, where a fade or cut left it showing too little to judge) within
// the larger of 15 % and the same reverb's clean bounce's error (in magnitude) plus 5 points,
// on the median over the seeds.
void printEndsGoal(const std::vector<Runs>& runs, int width)
{
    std::printf(
        "\nfades and cuts, per counted octave: refused, or |median error| <= max(15, |clean's| + 5)\n");
    int cases = 0, held = 0;
    for (const auto& r : runs)
    {
        const Ending e = r.c->ending;
        if (e == Ending::full || e == Ending::afterFloor)
            continue;
        ++cases;
        std::printf("%-*s", width, r.c->name);
        const bool accepted =
            std::any_of(r.seeds.begin(), r.seeds.end(), [](const Outcome* o) { return o->accepted; });
        if (!accepted)
        {
            ++held;
            std::printf(" refused%*s holds\n", 3 * 30 - 7, "");
            continue;
        }
        const auto clean = std::find_if(runs.begin(), runs.end(), [&](const Runs& other) {
            return other.c->reverb == r.c->reverb && other.c->hits == r.c->hits &&
                   other.c->seconds == r.c->seconds && other.c->floor == Floor::none &&
                   other.c->ending == Ending::full;
        });
        bool holds = true;
        for (std::size_t k = 0; k < octaves; ++k)
        {
            if (!r.seeds.front()->judged[k] && r.c->expect != Expect::either)
            {
                std::printf(" %6s %-21s |", octaveName(k), "--");
                continue;
            }
            const double error = r.medianError(k);
            const double cleanError = clean != runs.end() ? clean->medianError(k) : 0.0;
            const double allowed = std::max(15.0, std::abs(cleanError) + 5.0);
            const bool ok = std::abs(error) <= allowed;
            holds = holds && ok;
            std::printf(" %6s %+5.0f %% <= %3.0f %% %-4s |", octaveName(k), error, allowed,
                        ok ? "ok" : "OFF");
        }
        held += holds ? 1 : 0;
        std::printf(" %s\n", holds ? "holds" : "MISSES");
    }
    std::printf("holds in %d of %d fades and cuts\n", held, cases);
}

// How many octaves that show 25 dB or more the matched settings missed by more than 15 %,
// over the cases whose pair was accepted: per seed, and on the median over the seeds.
void printMisses(const std::vector<Runs>& runs, std::size_t seeds, unsigned firstSeed)
{
    for (const bool foreign : {true, false})
    {
        const char* set = foreign ? "foreign" : "own";
        std::vector<int> shown(seeds, 0), missed(seeds, 0);
        int shownMedian = 0, missedMedian = 0;
        bool any = false;
        for (const auto& r : runs)
        {
            if (isForeign(*r.c) != foreign)
                continue;
            any = true;
            for (std::size_t k = 0; k < octaves; ++k)
            {
                if (!r.seeds.front()->judged[k] || !r.seeds.front()->accepted)
                    continue;
                for (std::size_t s = 0; s < seeds; ++s)
                {
                    ++shown[s];
                    missed[s] += !(std::abs(r.seeds[s]->error[k]) <= 15.0) ? 1 : 0;
                }
                ++shownMedian;
                missedMedian += !(std::abs(r.medianError(k)) <= 15.0) ? 1 : 0;
            }
        }
        if (!any)
            continue;
        std::printf("%s reverbs, octaves showing 25 dB or more that missed by more than 15 %%:", set);
        for (std::size_t s = 0; s < seeds; ++s)
            std::printf(" seed %u %d of %d;", firstSeed + unsigned(s), missed[s], shown[s]);
        if (seeds > 1)
            std::printf(" median over the seeds %d of %d", missedMedian, shownMedian);
        std::printf("\n");
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "corpus") == 0)
        return sorvan::bench::corpusMain(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "named") == 0)
        return sorvan::bench::namedMain(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "time") == 0)
        return sorvan::bench::timeMain(argc - 1, argv + 1);
    const auto wallStart = std::chrono::steady_clock::now();
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i];
        if (key == "--set" &&
            (std::strcmp(argv[i + 1], "own") == 0 || std::strcmp(argv[i + 1], "foreign") == 0 ||
             std::strcmp(argv[i + 1], "all") == 0))
            o.set = argv[i + 1];
        else if (key == "--cases" &&
                 (std::strcmp(argv[i + 1], "all") == 0 || std::strcmp(argv[i + 1], "ends") == 0))
            o.cases = argv[i + 1];
        else if (key == "--rate")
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
        else if (key == "--probe")
            o.probe = std::atoi(argv[i + 1]);
        else
        {
            std::fprintf(
                stderr,
                "usage: %s [--set own|foreign|all] [--cases all|ends] [--rate HZ] [--budget N] [--threads N] "
                "[--only TEXT] [--seed S] [--seeds N] [--jobs J] [--probe 1|2]\n",
                argv[0]);
            return 2;
        }
    }
    if ((argc - 1) % 2 != 0)
    {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], argv[argc - 1]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile("floors");
    folder.createDirectory();
    const auto cache = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                           .getParentDirectory()
                           .getChildFile("lv2-renders");

    std::vector<const Case*> chosen;
    // --only "a|b" runs the cases whose names hold a or b.
    const auto wanted = [&](const Case& c) {
        if (o.only.empty())
            return true;
        for (std::size_t from = 0; from <= o.only.size();)
        {
            const std::size_t bar = std::min(o.only.find('|', from), o.only.size());
            if (std::string(c.name).find(o.only.substr(from, bar - from)) != std::string::npos)
                return true;
            from = bar + 1;
        }
        return false;
    };
    if (o.set != "foreign")
        for (const Case& c : ownCases)
            if (wanted(c))
                chosen.push_back(&c);
    if (o.set != "own")
    {
        std::vector<const Lv2Reverb*> used;
        for (const Case& c : sorvan::bench::foreignCases())
            if (wanted(c) &&
                std::find(used.begin(), used.end(), std::get<const Lv2Reverb*>(*c.reverb)) == used.end())
                used.push_back(std::get<const Lv2Reverb*>(*c.reverb));
        const auto missing = sorvan::bench::canHostLv2() ? sorvan::bench::installMissing(used)
                                                         : std::vector<std::string>{"lilv"};
        for (const auto& m : missing)
            std::printf("missing %s: its reverbs' cases are left out\n", m.c_str());
        for (const Case& c : sorvan::bench::foreignCases())
        {
            const auto* reverb = std::get<const Lv2Reverb*>(*c.reverb);
            if (wanted(c) && std::find(missing.begin(), missing.end(), reverb->package) == missing.end() &&
                std::find(missing.begin(), missing.end(), "lilv") == missing.end())
                chosen.push_back(&c);
        }
    }
    if (o.cases == "ends")
    {
        const auto ends = [](const Case* c) {
            return c->ending != Ending::full && c->ending != Ending::afterFloor;
        };
        std::vector<const Case*> kept;
        for (const auto* c : chosen)
            if (ends(c) || (c->floor == Floor::none && c->ending == Ending::full &&
                            std::any_of(chosen.begin(), chosen.end(), [&](const Case* e) {
                                return ends(e) && e->reverb == c->reverb && e->hits == c->hits &&
                                       e->seconds == c->seconds;
                            })))
                kept.push_back(c);
        chosen = std::move(kept);
    }
    for (const auto* c : chosen)
        o.nameWidth = std::max(o.nameWidth, int(std::strlen(c->name)));

    // What each case plays does not depend on the seed: rendered once, before the matches.
    std::vector<Prepared> prepared;
    for (const auto* c : chosen)
        prepared.push_back(prepare(*c, o.rate, cache));

    std::printf("rate %.0f Hz, budget %d, %d threads, seed %u%s; T30 reverb/matched per octave\n", o.rate,
                o.budget, o.threads, o.seed,
                o.seeds > 1 ? (" on, " + std::to_string(o.seeds) + " seeds").c_str() : "");

    // Every case with every seed, handed out to the jobs in order and printed in that order
    // as soon as all before it are done.
    const std::size_t seeds = std::size_t(o.seeds), tasks = chosen.size() * seeds;
    std::vector<Outcome> outcomes(tasks);
    std::vector<bool> done(tasks, false);
    std::size_t printed = 0;
    std::mutex lock;
    sorvan::match::parallelFor(int(tasks), o.jobs, [&](int i) {
        const auto task = std::size_t(i);
        const auto subfolder = folder.getChildFile(juce::String(i));
        subfolder.createDirectory();
        const auto c = task / seeds;
        Outcome outcome;
        if (prepared[c].ok)
            outcome = runCase(*chosen[c], prepared[c], o, o.seed + unsigned(task % seeds), subfolder);
        else
        {
            outcome.error.fill(notMeasured);
            append(outcome.line, "%-*s could not render\n", o.nameWidth, chosen[c]->name);
        }
        const std::lock_guard<std::mutex> hold(lock);
        outcomes[task] = std::move(outcome);
        done[task] = true;
        for (; printed < tasks && done[printed]; ++printed)
            std::fputs(outcomes[printed].line.c_str(), stdout);
        std::fflush(stdout);
    });
    folder.deleteRecursively();

    std::vector<Runs> runs;
    for (std::size_t c = 0; c < chosen.size(); ++c)
    {
        Runs r{chosen[c], {}};
        for (std::size_t s = 0; s < seeds; ++s)
            r.seeds.push_back(&outcomes[c * seeds + s]);
        runs.push_back(std::move(r));
    }
    int failed = 0;
    for (const auto& outcome : outcomes)
        failed += outcome.pass ? 0 : 1;
    if (seeds > 1)
        printPerCase(runs, o.nameWidth);
    if (o.budget > 0)
    {
        printFloorGoal(runs, o.nameWidth);
        printEndsGoal(runs, o.nameWidth);
        printMisses(runs, seeds, o.seed);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("%zu of %zu cases pass; %.1f processor-minutes, %.1f minutes\n", tasks - std::size_t(failed),
                tasks, cpuSeconds() / 60.0, wall / 60.0);
    return failed == 0 ? 0 : 1;
}
