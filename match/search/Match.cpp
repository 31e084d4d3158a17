#include "match/search/Match.h"

#include "engine/FarDistance.h"
#include "engine/Reverb.h"
#include "match/search/CandidateBatch.h"
#include "match/search/Clips.h"
#include "match/search/Compare.h"
#include "match/search/DecayLeeway.h"
#include "match/search/EqFit.h"
#include "match/search/Evolution.h"
#include "match/search/ResponseDecay.h"
#include "match/search/SearchSpace.h"
#include "match/search/ShownTail.h"
#include "match/search/TailDecay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <thread>
#include <tuple>

namespace sorvan::match
{
namespace
{
const float nan = std::numeric_limits<float>::quiet_NaN();

using Clock = std::chrono::steady_clock;
using Candidates = std::vector<std::vector<double>>;

std::vector<float> resized(const std::vector<float>& x, std::size_t n)
{
    std::vector<float> y(x.begin(), x.begin() + std::ptrdiff_t(std::min(x.size(), n)));
    y.resize(n, 0.0f);
    return y;
}

Audio resized(const Audio& a, std::size_t n)
{
    return {resized(a.left, n), resized(a.right, n), a.sampleRate};
}

// Samples [from, to) of both channels, within the clip.
Audio sliced(const Audio& a, std::size_t from, std::size_t to)
{
    to = std::min(to, std::min(a.left.size(), a.right.size()));
    from = std::min(from, to);
    const auto at = [](const std::vector<float>& x, std::size_t i) { return x.begin() + std::ptrdiff_t(i); };
    return {{at(a.left, from), at(a.left, to)}, {at(a.right, from), at(a.right, to)}, a.sampleRate};
}

struct Trimmed
{
    Audio dry, wet;
    ShownTail tail; // the bounce's floor per band (coarse analyser energies), and whether it ends on it
};

// Both bounces cut or padded to the part of the reverb bounce that shows its tail: up to
// the last frame of any octave band above its fit line, plus half a second, and never past
// the point where the bounce ends or drops out. A stop request leaves the length
// unmeasured; the caller looks at the hook next.
Trimmed trimToShownTail(const Audio& dry, const Audio& wet, const std::array<double, 9>& reverbSeconds,
                        const StopHook& stop)
{
    const double rate = dry.sampleRate;
    const std::size_t n = std::max(dry.left.size(), wet.left.size());
    Audio padded = resized(wet, n);
    padded.sampleRate = rate;
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const Envelopes e = analyser.analyse(padded.left.data(), padded.right.data(), n, stop);
    const ShownTail tail = shownTail(padded, analyser, stop, soundEndsSeconds(dry), &dry, &reverbSeconds);
    const auto lines = fitLines(tail, bandPeaks(e));
    long audible = 50;
    if (e.frames > 0)
    {
        long last = 0;
        for (std::size_t k = 0; k < 9; ++k)
        {
            const auto& band = e.bands[k];
            for (long f = long(band.size()) - 1; f >= 0; --f)
                if (band[std::size_t(f)] > lines[k])
                {
                    last = std::max(last, f);
                    break;
                }
        }
        audible = last + 50;
    }
    const auto length = std::min(
        {std::size_t(std::min<long long>(audible * std::lround(0.01 * rate), (long long)n)), tail.end});
    // The padded copy is cut in place: a long clip at a high rate is not copied once more.
    padded.left.resize(length);
    padded.right.resize(length);
    return {resized(dry, length), std::move(padded), tail};
}

// Seconds of sound before its end that a long pair's clips keep: a dozen onsets of most
// phrases, and the level under the sound that the tail falls from.
constexpr double keptSoundSeconds = 6.0;

// Where the clips of a trimmed pair `length` samples long begin, and the lead before them:
// samples [from - lead, from) are rendered by every candidate and not compared. A reverb's
// decay shows in its tail after the dry sound and its onsets and level in the seconds of
// sound before that: the clips keep keptSoundSeconds of it. What a candidate rings with at
// the clips' start it was fed over the seconds before, and the lead gives it as long as the
// bounce shows its tail after the sound: the pair check asks a tail to show 20 dB of decay
// or more, a third of a 60 dB decay, so a candidate that rings as long as the reverb still
// carries from before the lead under a hundredth of its level at the clips' start. A pair
// too short to save renders so keeps all of it.
struct Stretch
{
    std::size_t lead = 0, from = 0;
};

// In any unit of time: the pair `length` long, its dry sound ending at `soundEnds`.
template <typename Time> Stretch stretchOf(Time soundEnds, Time length, Time kept)
{
    soundEnds = std::min(length, soundEnds);
    const Time tail = length - soundEnds;
    if (soundEnds <= kept + tail)
        return {};
    return {std::size_t(tail), std::size_t(soundEnds - kept)};
}

Stretch stretchOf(const Audio& dry, std::size_t length)
{
    const double rate = dry.sampleRate;
    return stretchOf(std::size_t(soundEndsSeconds(dry) * rate), length, std::size_t(keptSoundSeconds * rate));
}

// The settings with the four motion coordinates, each clamped to 0..1, written in.
Params withMotion(Params p, const std::vector<double>& x)
{
    const auto& dims = motionDims();
    for (std::size_t d = 0; d < dims.size(); ++d)
        dims[d].set(p, std::clamp(x[d], 0.0, 1.0));
    return p;
}

float db(double x)
{
    return float(10.0 * std::log10(std::max(x, 1e-30)));
}

// Fills the clip pair's target and third-octave fields from the trimmed bounces and what
// the bounce shows of its tail. Octaves reaching above heldHz are not compared: at the
// working rate the highest lies partly past the clips' Nyquist frequency.
void analyseTarget(Clips& clips, const Audio& wet, const ShownTail& tail, double heldHz)
{
    const Audio& dry = clips.dry;
    const std::size_t n = dry.left.size();
    Target& t = clips.target;
    const StopHook& stop = clips.stop;
    t.dry = clips.coarse.analyse(dry.left.data(), dry.right.data(), n, stop);
    t.wet = clips.coarse.analyse(wet.left.data(), wet.right.data(), n, stop);

    const auto wetPeak = bandPeaks(t.wet), dryPeak = bandPeaks(t.dry);
    const float wetLowestDb = db(*std::max_element(wetPeak.begin(), wetPeak.end())) - 45.0f;
    const float dryLowestDb = db(*std::max_element(dryPeak.begin(), dryPeak.end())) - 45.0f;
    // Where the bounce ends on its floor, the floor is taken out of its envelope: the
    // candidate's tail is compared with the bounce's tail alone.
    setFloors(t, tail, clips.coarse, n, dry.sampleRate);
    for (std::size_t k = 0; k < 9; ++k)
        t.valid[k] = clips.coarse.binHi[k] > clips.coarse.binLo[k] && db(wetPeak[k]) > wetLowestDb &&
                     db(dryPeak[k]) > dryLowestDb && bandHeld(k, heldHz);

    // Onsets of the dry bounce on the fine grid: a rise of 10 dB over the quietest of the
    // last 50 ms, within 40 dB of the loudest frame, at least 200 ms after the last onset.
    // Where the clips start inside a long bounce, the lead's last quarter second is looked
    // at first: a note already sounding where they start is no onset.
    const int hop = clips.fine.hop;
    const std::size_t back =
        std::min<std::size_t>(clips.lead.left.size() / std::size_t(hop), 100) * std::size_t(hop);
    const int skipped = int(back / std::size_t(hop));
    Audio withHistory;
    if (back > 0)
    {
        withHistory = sliced(clips.lead, clips.lead.left.size() - back, clips.lead.left.size());
        withHistory.left.insert(withHistory.left.end(), dry.left.begin(), dry.left.end());
        withHistory.right.insert(withHistory.right.end(), dry.right.begin(), dry.right.end());
    }
    const Audio& seen = back > 0 ? withHistory : dry;
    const int frames = int((n + back + std::size_t(hop) - 1) / std::size_t(hop));
    std::vector<int> all(static_cast<std::size_t>(frames));
    std::iota(all.begin(), all.end(), 0);
    const auto fineAll = clips.fine.analyseAt(seen.left.data(), seen.right.data(), n + back, all, stop);
    std::vector<double> energy(static_cast<std::size_t>(frames), 0.0);
    for (int k = 3; k < 9; ++k)
        if (t.valid[std::size_t(k)])
            for (int i = 0; i < frames; ++i)
                energy[std::size_t(i)] += fineAll[std::size_t(k)][std::size_t(i)];
    const double peak = frames > 0 ? *std::max_element(energy.begin(), energy.end()) : 0.0;
    if (peak > 0.0)
    {
        int last = -80;
        for (int i = 0; i < frames; ++i)
        {
            double quiet = 0.0;
            if (i >= 20)
                quiet = *std::min_element(energy.begin() + (i - 20), energy.begin() + i);
            const double e = energy[std::size_t(i)];
            if (i - last < 80 || e < 1e-4 * peak || e < 10.0 * std::max(1e-9 * peak, quiet))
                continue;
            last = i;
            for (int j = std::max(skipped + 1, i) - 1; j < std::min(i + 60, frames); ++j)
            {
                if (!t.positions.empty() && j - skipped <= t.positions.back())
                    continue;
                t.positions.push_back(j - skipped);
                t.weights.push_back(j - i < 32 ? 2.0 : 1.0);
            }
        }
    }
    if (!t.positions.empty())
    {
        t.dry.at = clips.fine.analyseAt(dry.left.data(), dry.right.data(), n, t.positions, stop);
        t.wet.at = clips.fine.analyseAt(wet.left.data(), wet.right.data(), n, t.positions, stop);
        for (std::size_t k = 0; k < 9; ++k)
        {
            const auto& at = t.wet.at[k];
            const double atPeak = at.empty() ? 0.0 : *std::max_element(at.begin(), at.end());
            t.atFloor[k] = atPeak * deepestFit;
            t.atValid[k] = k >= 3 && t.valid[k] && atPeak > 0.0;
        }
    }

    clips.dryFine = fineSpectrum(dry.left.data(), dry.right.data(), n, dry.sampleRate, stop);
    clips.wetFine = fineSpectrum(wet.left.data(), wet.right.data(), n, dry.sampleRate, stop);
    FineFrame wetBandPeak{}, dryBandPeak{};
    for (const auto& f : clips.wetFine)
        for (std::size_t b = 0; b < fineBands; ++b)
            wetBandPeak[b] = std::max(wetBandPeak[b], f[b]);
    for (const auto& f : clips.dryFine)
        for (std::size_t b = 0; b < fineBands; ++b)
            dryBandPeak[b] = std::max(dryBandPeak[b], f[b]);
    const float wetTop = db(*std::max_element(wetBandPeak.begin(), wetBandPeak.end()));
    const float dryTop = db(*std::max_element(dryBandPeak.begin(), dryBandPeak.end()));
    for (std::size_t b = 0; b < fineBands; ++b)
    {
        clips.fineValid[b] = 0.49 * dry.sampleRate > fineBandHz(int(b)) * std::pow(2.0, 1.0 / 6.0) &&
                             db(wetBandPeak[b]) > wetTop - 90.0f && db(dryBandPeak[b]) > dryTop - 90.0f;
        clips.fineFloor[b] = wetBandPeak[b] * deepestFit;
    }
}

class Search
{
public:
    Search(const Options& o, Clock::time_point start) : options(&o), started(start), rng(o.seed)
    {
        threads = o.threads > 0 ? o.threads : std::max(1, int(std::thread::hardware_concurrency()));
    }

    Result run(const Audio& dryBounce, const Audio& wetBounce);
    /** The search on a pair already analysed, which it only reads. */
    Result run(const AnalysedPair& pair);

private:
    bool stopRequested() const { return match::stopRequested(options->shouldStop); }
    bool report(double fraction, double figure) const
    {
        return !options->progress || options->progress(float(fraction), float(figure));
    }
    // Reports the share of the planned renders made so far (below 1 until the search ends) and
    // the figure of the settings held, NaN while none are. Where the stages ran at the working
    // rate, what follows them counts its work (madeAlone) in the stages' renders.
    bool progressed() const
    {
        const double done = double(std::min(evaluations.load(), switchedAt)) + workAfter;
        return report(std::min(done / std::max(planned, 1.0), 0.999), held.any ? held.figure : nan);
    }
    // The work of `count` renders made one batch at a time after the stages at the working
    // rate, in the stages' renders: those spread each batch over every participant, while these
    // come one or a few at a time, and each at the pair's own rate takes as long as ownWeight
    // of the stages'.
    double aloneWork(int count, bool atOwnRate) const
    {
        return (atOwnRate ? ownWeight : 1.0) * double(threads) * std::ceil(double(count) / double(threads));
    }
    void madeAlone(int count, bool atOwnRate)
    {
        if (stageClips != nullptr)
            workAfter += aloneWork(count, atOwnRate);
    }

    // One render's figure: its envelopes against the bounce's with one gain for every band and
    // the bounce's dry share, as a user hears the two side by side. The stages' own costs give
    // each band its own gain (the EQ fit sets the tone afterwards) and add terms of their own,
    // so they neither fall together from stage to stage nor say how close a result comes.
    struct Figure
    {
        double db = 0.0;  // the RMS envelope difference
        double dry = 0.0; // the dry share and the gain that reach it, which set a result's mix
        double gain = 0.0;
    };
    Figure figureOf(const Envelopes& e) const { return figureOn(*clips, e); }
    Figure figureOn(const Clips& on, const Envelopes& e) const
    {
        const Fit fit = compare(on.target, e, false, options->wetHasNoDry);
        return {fit.envelopeDb, fit.dry, fit.gains[0]};
    }
    // Settings the search may return, with their figure: it holds those whose figure is the
    // lowest so far (the later of equals: the more refined), so that the figure it reports
    // never rises and a result is never further off than settings it held before.
    struct Held
    {
        bool any = false;
        float figure = 0.0f;
        Figure measured;
        Params settings;
    };
    void hold(const Params& settings, const Figure& f)
    {
        // The figure is reported and returned in single precision: compared there, a result
        // can never show more than a figure reported before it.
        const auto figure = float(f.db);
        if (!held.any || figure <= held.figure)
            held = {true, figure, f, settings};
    }
    // The best member of a stage's population, held where its figure is the lowest so far.
    void holdBest(const Population& pop, const std::vector<Figure>& figures,
                  const std::function<Params(const std::vector<double>&)>& settings)
    {
        const auto b = std::size_t(pop.best());
        hold(settings(pop.members[b]), figures[b]);
    }

    // Settings at the pair's own rate, just rendered there (as `e`), held by their figure.
    // Where the stages ran at the working rate, the figure stays the one measured there, on
    // the settings the stages would have rendered (their twin): one measure from the first
    // report to the result.
    void holdRendered(const Params& p, const Envelopes& e)
    {
        if (stageClips == nullptr)
        {
            hold(p, figureOf(e));
            return;
        }
        const Params twin = withShape(p, stageShape);
        evaluations.fetch_add(1);
        const Envelopes at = stageClips->envelopesOf(twin, options->calmHighs, nullptr, nullptr);
        madeAlone(1, false);
        hold(twin, figureOn(*stageClips, at));
    }

    // The settings with the decay's shape (decay, highs, lows and their crossovers) of `shape`:
    // bringing settings from one rate to another moves only these.
    static Params withShape(Params p, const Params& shape)
    {
        p.decay = shape.decay;
        p.highs = shape.highs;
        p.lows = shape.lows;
        p.highCrossoverHz = shape.highCrossoverHz;
        p.lowCrossoverHz = shape.lowCrossoverHz;
        return p;
    }
    static bool sameShape(const Params& a, const Params& b)
    {
        return a.decay == b.decay && a.highs == b.highs && a.lows == b.lows &&
               a.highCrossoverHz == b.highCrossoverHz && a.lowCrossoverHz == b.lowCrossoverHz;
    }

    // Settings the stages found at the working rate, moved to ring each octave at the pair's
    // own rate as they rang at the working rate: the engine rings its highest octaves a little
    // differently at each rate.
    Params broughtOver(Params p) const
    {
        ResponseDecay rung;
        rung.seconds = engineDecay(p, workingRate, options->calmHighs, options->shouldStop);
        if (!stopRequested())
            settleOnResponse(p, rung, clips->dry.sampleRate, 0.5 * workingRate, options->calmHighs,
                             options->shouldStop);
        return p;
    }
    // The settings at the pair's own rate that held settings (the stages' twin) stand for.
    Params atOwnRate(const Params& held) const
    {
        if (stageClips == nullptr)
            return held;
        return sameShape(held, stageShape) ? withShape(held, ownShape) : broughtOver(held);
    }

    // How one stage turns its candidates into settings and scores their measurements.
    struct StageCost
    {
        std::function<Params(const std::vector<double>&)> settings;
        std::function<double(const std::vector<double>&, const Envelopes&, float smearDb)> score;
        bool smear = false;
        bool decay = false; // adds how far the decay after the dry sound lies from the bounce's
    };

    // Per candidate, its decay over the bounce's in each band that shows its tail (decayRatios).
    using Decays = std::vector<std::array<double, 9>>;

    void evaluate(const Candidates& candidates, std::vector<double>& costs, std::vector<Figure>& figures,
                  const StageCost& cost, Decays* decays = nullptr)
    {
        std::vector<Params> settings;
        settings.reserve(candidates.size());
        for (const auto& x : candidates)
            settings.push_back(cost.settings(x));
        if (decays != nullptr)
            decays->assign(candidates.size(), {});
        figures.assign(candidates.size(), {});
        batch->evaluate(
            settings, cost.smear, evaluations,
            [&](int i, const Envelopes& e, float smearDb) {
                figures[std::size_t(i)] = figureOf(e);
                double c = cost.score(candidates[std::size_t(i)], e, smearDb);
                if (cost.decay)
                {
                    const auto ratios = decayRatios(tail, clips->target, e);
                    c += decayDifferenceDb(ratios);
                    if (decays != nullptr)
                        (*decays)[std::size_t(i)] = ratios;
                }
                return c;
            },
            costs);
    }

    // With the members' decays given, the worst member's trial is the best member with its
    // decay shape corrected (correctedBest), while that still moves it.
    void generation(Population& pop, std::vector<Figure>& figures, const std::vector<int>& dims,
                    double crossover, const StageCost& cost, Decays* decays = nullptr)
    {
        Candidates trials = pop.trials(dims, crossover, rng);
        if (decays != nullptr)
        {
            const auto worst =
                std::size_t(std::max_element(pop.costs.begin(), pop.costs.end()) - pop.costs.begin());
            if (worst != std::size_t(pop.best()))
                if (auto x = correctedBest(pop, *decays); !x.empty())
                    trials[worst] = std::move(x);
        }
        std::vector<double> costs;
        std::vector<Figure> trialFigures;
        Decays trialDecays;
        evaluate(trials, costs, trialFigures, cost, decays != nullptr ? &trialDecays : nullptr);
        for (std::size_t i = 0; i < trials.size(); ++i)
            if (costs[i] <= pop.costs[i])
            {
                pop.members[i] = trials[i];
                pop.costs[i] = costs[i];
                figures[i] = trialFigures[i];
                if (decays != nullptr)
                    (*decays)[i] = trialDecays[i];
            }
    }

    // The best member with the five coordinates of its decay shape moved so that the
    // engine's estimate of each band's decay changes by what the bounce's tail asks of the
    // member's render: a step the estimator takes in ratios, so its own error in seconds
    // cancels. Empty when every band is within 2 % already.
    std::vector<double> correctedBest(const Population& pop, const Decays& decays) const
    {
        const auto b = std::size_t(pop.best());
        const Params p = searchParams(base, pop.members[b]);
        std::array<double, 9> wanted{};
        bool off = false;
        for (std::size_t k = 0; k < 9; ++k)
            if (const double r = decays[b][k]; r > 0.0)
            {
                wanted[k] = double(Reverb::decayAt(p, octaveCentreHz(int(k)))) / r;
                off = off || std::abs(std::log(r)) > 0.02;
            }
        if (!off)
            return {};
        std::vector<double> x = pop.members[b];
        fitDecayShape(base, x, wanted, 0.05);
        return x;
    }

    // Stages 1 and 2: the envelope difference, with size, early level, density, soft start
    // and distance pulled towards the user's starting settings.
    double envelopeCost(const std::vector<double>& x, const Envelopes& e) const
    {
        const Fit fit = compare(clips->target, e, true, options->wetHasNoDry);
        double pull = 0.0;
        for (const std::size_t d : {1, 8, 9, 10, 11})
            pull += std::abs(x[d] - anchor[d]);
        return fit.differenceDb + 0.6 * pull;
    }

    // Stage 3: the envelope difference and half the smear error.
    double motionCost(const Envelopes& e, float smearDb) const
    {
        const Fit fit = compare(clips->target, e, true, options->wetHasNoDry);
        return fit.differenceDb + 0.5 * double(smearDb);
    }

    Result stopped()
    {
        Result r;
        r.stopped = true;
        r.evaluations = evaluations.load();
        r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return r;
    }

    void measure(Params p);
    void probeDecay(const Params& matched);

    const Options* options;
    Clock::time_point started;
    int threads = 1;
    Random rng;
    std::atomic<int> evaluations{0};
    Result result;
    // The pair as this search analysed it, where it did, at the stages' rate and at its own.
    std::unique_ptr<Clips> analysed, analysedOwn;
    const Clips* clips = nullptr;
    std::unique_ptr<CandidateBatch> batch;
    Params base;
    std::vector<double> anchor;
    TailLines tail;       // the bounce's decay after its dry sound
    double planned = 1.0; // renders the search plans to make, which its progress counts
    Held held;
    // Where the stages render at the working rate: the same stretch at the pair's own rate,
    // which clips, tail and batch take over once the stages end (null before), the stages'
    // clips kept for the figure (null before), and the shape of the decay the stages found
    // (stageShape) with the same brought to the pair's own rate (ownShape).
    const Clips *own = nullptr, *stageClips = nullptr;
    TailLines ownTail;
    Params stageShape, ownShape;
    double ownWeight = 1.0;                           // a render of own over one of the stages', in samples
    int switchedAt = std::numeric_limits<int>::max(); // the stages' renders, once own takes over
    double workAfter = 0.0;                           // the work done since (aloneWork)
    double bringingOver = 0.0;                        // the work of bringing the settings over
};

Result Search::run(const Audio& dryBounce, const Audio& wetBounce)
{
    auto pair = analysedPair(dryBounce, wetBounce, *options);
    analysed = std::move(pair.clips);
    analysedOwn = std::move(pair.own);
    return run(pair);
}

Result Search::run(const AnalysedPair& pair)
{
    clips = analysed != nullptr ? analysed.get() : pair.clips.get();
    if (clips == nullptr)
        return stopped();
    tail = pair.tail;
    own = analysedOwn != nullptr ? analysedOwn.get() : pair.own.get();
    ownTail = pair.ownTail;
    batch = std::make_unique<CandidateBatch>(*clips, options->calmHighs, threads);

    base = options->start;
    foldFarDistance(base);
    for (const Dim& d : searchDims())
        anchor.push_back(d.get(base));
    const StageCost envelope{
        [this](const std::vector<double>& x) { return searchParams(base, x); },
        [this](const std::vector<double>& x, const Envelopes& e, float) { return envelopeCost(x, e); }};
    StageCost decay = envelope;
    decay.decay = true;

    // Every render the search will make is known once the pair is analysed: stage 1's
    // populations, stage 2's 13 of 12, stage 3's 11 of 12 where it runs, the EQ fit's three,
    // the decay probe's and the measurement's.
    const int generations = std::max(options->budget / 20, 2) - 1;
    const bool smeared = !clips->smear.cells.empty();
    planned = 20 * (generations + 1) + 12 * 13 + (smeared ? 12 * 11 : 0);
    if (own == nullptr)
        planned += 3 + int(probeScales.size()) + 2 + (smeared ? 1 : 0);
    else
    {
        // After the stages at the working rate: bringing the settings over (settleOnResponse)
        // reads the engine's response once at the working rate and, most often, three times at
        // the pair's own or 96 kHz, one after another, each about as long as the bounce's
        // longest tail and a second more; then the EQ fit's three renders and the measurement's
        // one at the pair's own rate, the probe's batch, and the figure's four renders at the
        // working rate.
        const auto samplesOf = [](const Clips& c) { return double(c.lead.left.size() + c.dry.left.size()); };
        const double stageSamples = std::max(samplesOf(*clips), 1.0);
        ownWeight = samplesOf(*own) / stageSamples;
        const auto shown = tail.seconds();
        const double longest = std::max(*std::max_element(shown.begin(), shown.end()), 1.0);
        const double response = std::min(40.0, 1.0 + 1.2 * longest);
        bringingOver = double(threads) * response *
                       (workingRate + 3.0 * std::min(own->dry.sampleRate, 96000.0)) / stageSamples;
        planned += bringingOver + 4.0 * aloneWork(1, true) + aloneWork(int(probeScales.size()), true) +
                   4.0 * aloneWork(1, false);
    }

    // Stage 1: the twelve main coordinates.
    std::vector<int> mainDims(searchDims().size());
    std::iota(mainDims.begin(), mainDims.end(), 0);
    Population first;
    first.members.assign(20, anchor);
    first.spreadOut(mainDims, 7, rng);
    // Every other member of the spread starts from a decay shape that rings as long as the
    // bounce's tail does in each octave, its other coordinates where the spread put them.
    // The tail after a dry sound falls faster than the reverb's whole decay where its
    // early part dies first (a room's), and the estimator is no measurement: the members
    // take the tail's times scaled from 0.8 to 1.5 times.
    const auto shown = tail.seconds();
    if (std::count_if(shown.begin(), shown.end(), [](double t) { return t > 0.0; }) >= 2)
    {
        const std::size_t seeded = first.members.size() / 2;
        for (std::size_t j = 0; j < seeded; ++j)
        {
            const double scale =
                0.8 * std::pow(1.5 / 0.8, double(j) / double(std::max<std::size_t>(seeded - 1, 1)));
            auto wanted = shown;
            for (auto& t : wanted)
                t *= scale;
            fitDecayShape(base, first.members[2 * j + 1], wanted);
        }
    }
    Decays decays;
    std::vector<Figure> firstFigures;
    evaluate(first.members, first.costs, firstFigures, decay, &decays);
    for (int g = 0;; ++g)
    {
        holdBest(first, firstFigures, envelope.settings);
        // Told to end the stage, it makes none of the generations left.
        if (!progressed())
        {
            planned -= 20.0 * (generations - g);
            break;
        }
        if (g == generations || stopRequested())
            break;
        generation(first, firstFigures, mainDims, 0.85, decay, &decays);
    }

    // Stage 2: settle the start of the sound around the best of stage 1.
    const std::vector<int> onsetDims{2, 7, 8, 10, 11};
    Population second;
    second.members.assign(12, first.members[std::size_t(first.best())]);
    second.spreadOut(onsetDims, 5, rng);
    std::vector<Figure> secondFigures;
    evaluate(second.members, second.costs, secondFigures, envelope);
    const auto best = std::size_t(first.best());
    second.costs[0] = first.costs[best] - decayDifferenceDb(decays[best]);
    holdBest(second, secondFigures, envelope.settings);
    progressed();
    for (int g = 0; g < 12; ++g)
    {
        if (stopRequested())
            break;
        generation(second, secondFigures, onsetDims, 1.0, envelope);
        holdBest(second, secondFigures, envelope.settings);
        progressed();
    }
    // The panel shows the decay setting as the decay at 1 kHz. Where the best settings put a
    // crossover past 1 kHz and let a shelf set that octave, the same decays are said with the
    // setting that 1 kHz rings with (estimator calls only, no render).
    Params p = heldAtMainBand(searchParams(base, second.members[std::size_t(second.best())]));
    if (stopRequested())
        return stopped();

    // Stage 3: modulation and chorus, only where the bounce's tail holds something to measure.
    if (smeared)
    {
        std::vector<double> start;
        for (const Dim& d : motionDims())
            start.push_back(d.get(p));
        const std::vector<int> motion{0, 1, 2, 3};
        const StageCost cost{[&p](const std::vector<double>& x) { return withMotion(p, x); },
                             [this](const std::vector<double>&, const Envelopes& e, float smearDb) {
                                 return motionCost(e, smearDb);
                             },
                             true};
        Population third;
        third.members.assign(12, start);
        third.spreadOut(motion, 5, rng);
        std::vector<Figure> thirdFigures;
        evaluate(third.members, third.costs, thirdFigures, cost);
        holdBest(third, thirdFigures, cost.settings);
        progressed();
        for (int g = 0; g < 10; ++g)
        {
            if (stopRequested())
                break;
            generation(third, thirdFigures, motion, 1.0, cost);
            holdBest(third, thirdFigures, cost.settings);
            progressed();
        }
        p = withMotion(p, third.members[std::size_t(third.best())]);
        if (stopRequested())
            return stopped();
    }

    // Searched at the working rate, the result is fitted and measured at the pair's own: the
    // settings brought over, the stages' clips kept for the figure.
    if (own != nullptr)
    {
        stageShape = p;
        stageClips = clips;
        clips = own;
        tail = ownTail;
        batch = std::make_unique<CandidateBatch>(*clips, options->calmHighs, threads);
        switchedAt = evaluations.load();
        p = broughtOver(p);
        if (stopRequested())
            return stopped();
        ownShape = p;
        workAfter = bringingOver;
        progressed();
    }

    // The wet EQ, fitted to the tone the render lacks, in three passes.
    const double rate = clips->dry.sampleRate;
    std::vector<FineFrame> fine;
    evaluations.fetch_add(1);
    Envelopes e = clips->envelopesOf(p, options->calmHighs, &fine, nullptr);
    madeAlone(1, true);
    Fit fit = compare(clips->target, e, true, options->wetHasNoDry);
    holdRendered(p, e);
    progressed();
    fitEq(p, clips->missingDb(fine, fit), clips->fineValid, rate, rng.engine, threads);
    for (int k = 0; k < 2; ++k)
    {
        if (stopRequested())
            return stopped();
        evaluations.fetch_add(1);
        e = clips->envelopesOf(p, options->calmHighs, &fine, nullptr);
        madeAlone(1, true);
        fit = compare(clips->target, e, true, options->wetHasNoDry);
        holdRendered(p, e);
        const auto missing = clips->missingDb(fine, fit);
        double mean = 0.0;
        int count = 0;
        for (std::size_t b = 0; b < fineBands; ++b)
            if (clips->fineValid[b])
            {
                mean += missing[b];
                ++count;
            }
        mean /= std::max(count, 1);
        const auto current = eqFineDb(p, rate);
        std::array<double, fineBands> target{};
        for (std::size_t b = 0; b < fineBands; ++b)
            if (clips->fineValid[b])
                target[b] = current[b] + missing[b] - mean;
        fitEq(p, target, clips->fineValid, rate, rng.engine, threads);
        progressed();
    }
    if (stopRequested())
        return stopped();

    measure(p);
    // Renders end early on a stop: what they measured is not a result.
    if (stopRequested())
        return stopped();
    report(1.0, result.differenceDb);
    return result;
}

void Search::measure(Params p)
{
    // A stop is noticed before each render, as in the stages: the caller looks at it next.
    const Target& target = clips->target;
    Envelopes e;
    // Where the figure is the working rate's, only its render there is needed.
    if (stageClips == nullptr)
    {
        evaluations.fetch_add(1);
        e = clips->envelopesOf(p, options->calmHighs, nullptr, nullptr);
        if (stopRequested())
            return;
    }
    // Where settings held before compare closer than the search's last, those are its result:
    // said as they were rendered, their decay setting perhaps not the decay of 1 kHz.
    holdRendered(p, e);
    if (stopRequested())
        return;
    p = atOwnRate(held.settings);
    if (stopRequested())
        return;
    progressed();
    probeDecay(p);
    if (stopRequested())
        return;
    const double gd = held.measured.dry;
    const double gw = held.measured.gain;
    p.mix = gd > 0.0 ? float(2.0 / 3.14159265358979323846 * std::atan(std::sqrt(gw / gd))) : 1.0f;
    result.params = p;

    // With a smear figure to measure, the render is kept: the figure is measured on it
    // (the same settings through the same clip render the same samples), so the render
    // that the evaluation count provides for it is not made twice.
    const bool smeared = !clips->smear.cells.empty();
    Audio render;
    evaluations.fetch_add(1);
    if (smeared)
    {
        render.sampleRate = clips->dry.sampleRate;
        clips->render(p, options->calmHighs, render.left, render.right);
        e = clips->envelopesOfRender(render);
    }
    else
        e = clips->envelopesOf(p, options->calmHighs, nullptr, nullptr);
    madeAlone(1, true);
    progressed();
    double g = gd + gw;
    const auto own = candidateFloor(target, e);

    // Level-match the render to the bounce: three passes move the gain, the fourth measures
    // each band.
    for (int pass = 0; pass < 4; ++pass)
    {
        double sum = 0.0, count = 0.0;
        for (std::size_t k = 0; k < 9; ++k)
        {
            result.bandRmsDb[k] = result.bandMeanDb[k] = nan;
            if (!target.valid[k])
                continue;
            const int frames = std::min(target.wet.frames, e.frames);
            const double floor = target.floor[k];
            double bandSum = 0.0, bandSquares = 0.0, bandCount = 0.0;
            for (int t = 0; t < frames; ++t)
            {
                const double a = g * withoutFloor(e.bands[k][std::size_t(t)], own[k]);
                const double b = withoutFloor(target.wet.bands[k][std::size_t(t)], target.underTail[k]);
                if (!(a > floor) && !(b > floor))
                    continue;
                const double d = double(db(std::max(a, floor)) - db(std::max(b, floor)));
                bandSum += d;
                bandSquares += d * d;
                bandCount += 1.0;
            }
            if (bandCount > 0.0)
            {
                result.bandRmsDb[k] = float(std::sqrt(bandSquares / bandCount));
                result.bandMeanDb[k] = float(bandSum / bandCount);
            }
            sum += bandSum;
            count += bandCount;
        }
        if (pass < 3 && count > 0.0)
            g *= std::pow(10.0, -(sum / count) / 10.0);
    }
    result.gainDb = db(g);
    result.differenceDb = held.figure;

    if (target.positions.empty())
        result.onsetErrorDb = nan;
    else
    {
        double s = 0.0, w = 0.0;
        for (std::size_t k = 3; k < 9; ++k)
        {
            if (!target.atValid[k] || e.at[k].empty())
                continue;
            const double floor = target.atFloor[k];
            for (std::size_t i = 0; i < e.at[k].size() && i < target.wet.at[k].size(); ++i)
            {
                const double a = g * e.at[k][i];
                const double b = target.wet.at[k][i];
                if (!(a > floor) && !(b > floor))
                    continue;
                const double d = double(db(std::max(a, floor)) - db(std::max(b, floor)));
                w += target.weights[i];
                s += target.weights[i] * d * d;
            }
        }
        result.onsetErrorDb = w > 0.0 ? float(std::sqrt(s / w)) : 0.0f;
    }

    if (smeared)
    {
        evaluations.fetch_add(1);
        result.smearErrorDb = clips->smear.errorDb(render, &result.smearOffset);
    }
    result.evaluations = evaluations.load();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}
// Renders the matched settings with the decay moved by each of probeScales, wet only as the
// search's candidates, and reads each band's difference as the search's stages do: its
// envelope level-matched alone, and its tail line's decay against the bounce's.
void Search::probeDecay(const Params& matched)
{
    DecayProbe& probe = result.probe;
    std::vector<Params> settings;
    for (const double s : probeScales)
    {
        Params p = matched;
        p.decay = std::clamp(float(double(matched.decay) * s), float(shortestDecaySeconds),
                             float(longestDecaySeconds));
        settings.push_back(p);
    }
    for (std::size_t i = 0; i < settings.size(); ++i)
        for (std::size_t k = 0; k < 9; ++k)
        {
            const double hz = octaveCentreHz(int(k));
            probe.moved[i][k] = float(std::log(double(Reverb::decayAt(settings[i], float(hz))) /
                                               double(Reverb::decayAt(matched, float(hz)))));
        }
    std::vector<double> costs;
    batch->evaluate(
        settings, false, evaluations,
        [&](int i, const Envelopes& e, float) {
            const Fit fit = compare(clips->target, e, true, options->wetHasNoDry);
            const auto ratios = decayRatios(tail, clips->target, e);
            for (std::size_t k = 0; k < 9; ++k)
            {
                probe.bandDb[std::size_t(i)][k] = float(fit.bandDb[k]);
                probe.tailDb[std::size_t(i)][k] =
                    ratios[k] > 0.0 ? float(10.0 * std::log10(ratios[k])) : 0.0f;
            }
            return 0.0;
        },
        costs);
    for (std::size_t k = 0; k < 9; ++k)
    {
        probe.compared[k] = clips->target.valid[k];
        probe.tail[k] = tail.measured(k);
    }
    probe.measured = true;
    result.decayLeeway = decayLeeway(probe);
    madeAlone(int(settings.size()), true);
    progressed();
    const auto shown = tail.seconds();
    for (std::size_t k = 0; k < 9; ++k)
        result.shownSeconds[k] = float(shown[k]);
}
// The clips of one stretch of the trimmed bounces at one rate, its first `lead` samples the
// lead, analysed with what the bounce shows of its tail: the search's, or its measurement's
// at the pair's own rate. Null clips when the stop hook asks to stop.
std::pair<std::unique_ptr<Clips>, TailLines> analysedStretch(Audio dry, Audio wet, std::size_t lead,
                                                             const ShownTail& tail, const Options& options,
                                                             double heldHz)
{
    const StopHook& stop = options.shouldStop;
    Audio leadIn;
    if (lead > 0)
    {
        const std::size_t n = dry.left.size();
        leadIn = sliced(dry, 0, lead);
        dry = sliced(dry, lead, n);
        wet = sliced(wet, lead, n);
    }
    auto clips = std::make_unique<Clips>(std::move(dry), wet, options.wetHasNoDry, stop, std::move(leadIn));
    if (stopRequested(stop))
        return {};
    analyseTarget(*clips, wet, tail, heldHz);
    if (stopRequested(stop))
        return {};
    // The bounce shows its tail down to its floor where one was taken out, and down to its
    // floor or last level with the fit's margin elsewhere.
    const auto peaks = bandPeaks(clips->target.wet);
    std::array<double, 9> lines{};
    for (std::size_t k = 0; k < 9; ++k)
        lines[k] =
            std::max(clips->target.underTail[k] > 0.0 ? clips->target.underTail[k]
                                                      : tail.floor[k] * std::pow(10.0, floorMarginDb / 10.0),
                     peaks[k] * 1e-9);
    const TailLines shown =
        tailLines(clips->target, lines, clips->coarse, soundEndsSeconds(clips->dry), clips->dry.sampleRate);
    return {std::move(clips), shown};
}
} // namespace

AnalysedPair analysedPair(const Audio& dryBounce, const Audio& wetBounce, const Options& options)
{
    // The analysis of long clips at high rates takes seconds: every step of it polls the
    // stop hook, so a closed window never waits for it.
    const StopHook& stop = options.shouldStop;
    AnalysedPair pair;
    auto [dry, wet, tail] = trimToShownTail(dryBounce, wetBounce, options.reverbSeconds, stop);
    if (stopRequested(stop))
        return pair;
    const std::size_t length = dry.left.size();
    const Stretch stretch = stretchOf(dry, length);
    if (stretch.from > 0)
    {
        dry = sliced(dry, stretch.from - stretch.lead, length);
        wet = sliced(wet, stretch.from - stretch.lead, length);
    }
    const double rate = dry.sampleRate;
    if (!options.resample || !(rate > workingRate))
    {
        std::tie(pair.clips, pair.tail) = analysedStretch(std::move(dry), std::move(wet), stretch.lead, tail,
                                                          options, std::numeric_limits<double>::infinity());
        return pair;
    }

    // Both bounces through the same band-limited converter to the working rate, the lead as
    // long as before.
    Audio workingDry = options.resample(dry, workingRate, stop);
    if (stopRequested(stop))
        return pair;
    Audio workingWet = options.resample(wet, workingRate, stop);
    if (stopRequested(stop))
        return pair;
    const auto lead = std::min(std::size_t(std::llround(double(stretch.lead) * workingRate / rate)),
                               workingDry.left.size());
    const EnvelopeAnalyser analyser(workingRate, 0.01, 0.04);
    const ShownTail workingTail = shownTail(workingWet, analyser, stop, soundEndsSeconds(workingDry),
                                            &workingDry, &options.reverbSeconds);
    if (stopRequested(stop))
        return pair;
    auto [clips, lines] = analysedStretch(std::move(workingDry), std::move(workingWet), lead, workingTail,
                                          options, 0.5 * workingRate);
    if (clips == nullptr)
        return pair;
    std::tie(pair.own, pair.ownTail) = analysedStretch(std::move(dry), std::move(wet), stretch.lead, tail,
                                                       options, std::numeric_limits<double>::infinity());
    if (pair.own == nullptr)
        return pair;
    pair.clips = std::move(clips);
    pair.tail = lines;
    return pair;
}

double renderedSeconds(double seconds, double soundEnds, double tailEnds)
{
    // The trim keeps half a second past the last frame above the fit lines.
    const double length = std::min(seconds, std::max(tailEnds, soundEnds) + 0.5);
    const auto milliseconds = [](double t) { return std::int64_t(std::llround(1000.0 * t)); };
    const Stretch s =
        stretchOf(milliseconds(soundEnds), milliseconds(length), milliseconds(keptSoundSeconds));
    return s.from > 0 ? length - 0.001 * double(s.from - s.lead) : length;
}

Result match(const Audio& dry, const Audio& wet, const Options& options)
{
    Search search(options, Clock::now());
    Result result = search.run(dry, wet);
    const double wetRate = options.wetRate > 0.0 ? options.wetRate : wet.sampleRate;
    result.heldHz = 0.5 * std::min(dry.sampleRate, wetRate);
    return result;
}

Result match(const AnalysedPair& pair, const Audio& dry, const Audio& wet, const Options& options)
{
    Search search(options, Clock::now());
    Result result = search.run(pair);
    const double wetRate = options.wetRate > 0.0 ? options.wetRate : wet.sampleRate;
    result.heldHz = 0.5 * std::min(dry.sampleRate, wetRate);
    return result;
}
} // namespace sorvan::match
