#include "match/search/SearchSpace.h"

#include "engine/Reverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvan::match
{
namespace
{
double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

// value = lo * ratio^c with c the coordinate clamped to 0..1, and its inverse.
template <int LoTimes100, int Ratio> struct Exponential
{
    static constexpr double lo = LoTimes100 / 100.0;
    static float set(double x) { return float(lo * std::pow(double(Ratio), clamp01(x))); }
    static double get(float v) { return clamp01(std::log(double(v) / lo) / std::log(double(Ratio))); }
};

using DecayLaw = Exponential<30, 100>;
static_assert(DecayLaw::lo == shortestDecaySeconds && DecayLaw::lo * 100 == longestDecaySeconds);
using HighsLaw = Exponential<2, 75>;
using LowsLaw = Exponential<25, 12>;
using HighCrossLaw = Exponential<100000, 20>;
using LowCrossLaw = Exponential<10000, 20>;
using RateLaw = Exponential<5, 60>;

const Dim mainTable[] = {
    {[](Params& p, double x) { p.decay = DecayLaw::set(x); },
     [](const Params& p) { return DecayLaw::get(p.decay); }},
    {[](Params& p, double x) { p.size = float(x); }, [](const Params& p) { return double(p.size); }},
    {[](Params& p, double x) { p.predelayMs = float(300.0 * x * x); },
     [](const Params& p) { return std::sqrt(clamp01(double(p.predelayMs) / 300.0)); }},
    {[](Params& p, double x) { p.highs = HighsLaw::set(x); },
     [](const Params& p) { return HighsLaw::get(p.highs); }},
    {[](Params& p, double x) { p.lows = LowsLaw::set(x); },
     [](const Params& p) { return LowsLaw::get(p.lows); }},
    {[](Params& p, double x) { p.highCrossoverHz = HighCrossLaw::set(x); },
     [](const Params& p) { return HighCrossLaw::get(p.highCrossoverHz); }},
    {[](Params& p, double x) { p.lowCrossoverHz = LowCrossLaw::set(x); },
     [](const Params& p) { return LowCrossLaw::get(p.lowCrossoverHz); }},
    {[](Params& p, double x) { p.attackSeconds = float(1.5 * x * x); },
     [](const Params& p) { return std::sqrt(clamp01(double(p.attackSeconds) / 1.5)); }},
    {[](Params& p, double x) { p.early = earlyForLevelDb(float(36.0 * x - 24.0)); },
     [](const Params& p) { return double((earlyLevelDb(p.early) + 24.0f) / 36.0f); }},
    {[](Params& p, double x) { p.density = float(x); }, [](const Params& p) { return double(p.density); }},
    {[](Params& p, double x) { p.softStart = float(x); },
     [](const Params& p) { return double(p.softStart); }},
    {[](Params& p, double x) { p.distance = float(0.5 * x); },
     [](const Params& p) { return clamp01(2.0 * double(p.distance)); }},
};

const Dim motionTable[] = {
    {[](Params& p, double x) { p.mod = float(x); }, [](const Params& p) { return double(p.mod); }},
    {[](Params& p, double x) { p.chorus = float(x); }, [](const Params& p) { return double(p.chorus); }},
    {[](Params& p, double x) { p.modRate = RateLaw::set(x); },
     [](const Params& p) { return RateLaw::get(p.modRate); }},
    {[](Params& p, double x) { p.chorusRate = RateLaw::set(x); },
     [](const Params& p) { return RateLaw::get(p.chorusRate); }},
};
} // namespace

float earlyLevelDb(float early)
{
    if (early <= 0.0f)
        return -24.0f;
    return std::clamp(20.0f * std::log10(2.0f * early), -24.0f, 12.0f);
}

float earlyForLevelDb(float db)
{
    if (db <= -23.999f)
        return 0.0f;
    return 0.5f * std::pow(10.0f, std::min(db, 12.0f) / 20.0f);
}

const std::vector<Dim>& searchDims()
{
    static const std::vector<Dim> dims(std::begin(mainTable), std::end(mainTable));
    return dims;
}

const std::vector<Dim>& motionDims()
{
    static const std::vector<Dim> dims(std::begin(motionTable), std::end(motionTable));
    return dims;
}

namespace
{
// The crossovers at least an octave apart, the highs one at most 20 kHz, as every candidate
// has them.
void keepCrossoversApart(Params& p)
{
    p.highCrossoverHz = std::min(std::max(2.0f * p.lowCrossoverHz, p.highCrossoverHz), 20000.0f);
    p.lowCrossoverHz = std::min(0.5f * p.highCrossoverHz, p.lowCrossoverHz);
}
} // namespace

Params searchParams(const Params& base, const std::vector<double>& x)
{
    Params p = base;
    p.type = Custom;
    const auto& dims = searchDims();
    for (std::size_t i = 0; i < dims.size() && i < x.size(); ++i)
        dims[i].set(p, x[i]);
    keepCrossoversApart(p);

    p.lowCutHz = 20.0f;
    p.lowCut24 = 0.0f;
    p.highCutHz = 20000.0f;
    p.highCut24 = 0.0f;
    p.highCutVintage = 0.0f;
    p.eqLowDb = p.eqMidDb = p.eqHighDb = p.eqTiltDb = 0.0f;
    p.ducking = 0.0f;
    p.bassMonoHz = 0.0f;
    p.freeze = false;
    p.mix = 1.0f;
    return p;
}

namespace
{
// |ln| of the engine's decay at 1 kHz over the decay setting.
double mainBandOff(const Params& p)
{
    return std::abs(std::log(double(Reverb::decayAt(p, 1000.0f)) / double(p.decay)));
}

// The decay shape's four coordinates: highs, lows, highs crossover, lows crossover.
constexpr std::array<std::size_t, 4> shapeDims{3, 4, 5, 6};

// The shape coordinates applied with the crossovers kept an octave apart, as a search's
// candidates have them.
Params withShape(const Params& from, const std::array<double, 4>& c)
{
    Params q = from;
    for (std::size_t i = 0; i < c.size(); ++i)
        searchDims()[shapeDims[i]].set(q, c[i]);
    keepCrossoversApart(q);
    return q;
}
} // namespace

Params heldAtMainBand(const Params& p)
{
    // A shade inside the limit, so that single-precision fields written back stay within it.
    const double limit = 0.95 * std::log1p(mainBandHeld);
    if (!(mainBandOff(p) > std::log1p(mainBandHeld)))
        return p;
    // The log of the decay settings ring with at each third octave from 62.5 Hz to 16 kHz.
    constexpr int points = 25;
    const auto logDecays = [](const Params& q) {
        std::array<double, points> t{};
        for (int i = 0; i < points; ++i)
            t[std::size_t(i)] = std::log(double(Reverb::decayAt(q, float(62.5 * std::exp2(i / 3.0)))));
        return t;
    };
    const auto wanted = logDecays(p);
    Params base = p;
    base.decay =
        float(std::clamp(double(Reverb::decayAt(p, 1000.0f)), shortestDecaySeconds, longestDecaySeconds));
    // Off the curve, and past the limit at 1 kHz by a steep penalty, so that a search may
    // cross settings just outside on its way; what it returns is the best within.
    std::array<double, 4> best{};
    double bestMisfit = std::numeric_limits<double>::infinity();
    const auto misfit = [&](const std::array<double, 4>& c) {
        const Params q = withShape(base, c);
        const auto rung = logDecays(q);
        double sum = 0.0;
        for (std::size_t i = 0; i < rung.size(); ++i)
            sum += (rung[i] - wanted[i]) * (rung[i] - wanted[i]);
        const double over = mainBandOff(q) - limit;
        if (!(over > 0.0) && sum < bestMisfit)
        {
            best = c;
            bestMisfit = sum;
        }
        return over > 0.0 ? sum + 1000.0 * over * over + 0.01 : sum;
    };

    // Starts: the shelves flat (always within), and the shares that keep the lows and highs
    // ringing as long as they did, at the crossovers they had.
    std::array<double, 4> flat{}, kept{};
    {
        Params q = base;
        q.lows = 1.0f;
        q.highs = 1.0f;
        Params r = base;
        const double scale = double(p.decay) / double(base.decay);
        r.lows = float(double(p.lows) * scale);
        r.highs = float(double(p.highs) * scale);
        for (std::size_t i = 0; i < shapeDims.size(); ++i)
        {
            flat[i] = searchDims()[shapeDims[i]].get(q);
            kept[i] = searchDims()[shapeDims[i]].get(r);
        }
    }
    // A pattern search from each start, moving one coordinate or two together (a share and
    // its crossover trade against each other): cheap, deterministic, and enough for four
    // smooth coordinates.
    for (const auto& start : {flat, kept})
    {
        std::array<double, 4> c = start;
        double at = misfit(c);
        for (double step = 0.125; step > 0.001;)
        {
            bool moved = false;
            for (std::size_t i = 0; i < c.size(); ++i)
                for (std::size_t j = i; j < c.size(); ++j)
                    for (const double si : {-1.0, 1.0})
                        for (const double sj : {-1.0, 1.0})
                        {
                            if (j == i && sj > 0.0)
                                continue;
                            auto t = c;
                            t[i] = std::clamp(t[i] + si * step, 0.0, 1.0);
                            if (j != i)
                                t[j] = std::clamp(t[j] + sj * step, 0.0, 1.0);
                            if (const double m = misfit(t); m < at)
                            {
                                c = t;
                                at = m;
                                moved = true;
                            }
                        }
            if (!moved)
                step *= 0.5;
        }
    }
    return withShape(base, best);
}
} // namespace sorvan::match
