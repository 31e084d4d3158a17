/*
 * Searches for the EQ settings whose band levels have the shape of a target curve. fitEq takes all
 * its random numbers first, then for each slope configuration builds an EqCost, lets evolve find a
 * good region of a nine-dimensional unit cube and hands that point to nelderMead for refinement.
 * Both judge a point by turning it into Params, asking BandResponse for levels and scoring the
 * difference from the target. The probe and coordinate tables are shared and constant once built,
 * while EqCost and BandResponse overwrite their own buffers on each evaluation, so one object must
 * not serve two threads.
 */
#include "match/search/EqFit.h"

#include "engine/Reverb.h"
#include "match/search/Evolution.h"
#include "match/search/Random.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

namespace sorvan::match
{
namespace
{
constexpr int pointsPerBand = 3;
// Coordinates of a search point. eqDims and defaultPoint must keep this many entries in the same
// order, since settings pairs them by index.
constexpr int eqDimCount = 9;
using Point = std::array<double, eqDimCount>;

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

struct EqDim
{
    void (*set)(Params& p, double x);
};

const std::vector<EqDim>& eqDims()
{
    static const std::vector<EqDim> dims{
        {[](Params& p, double x) { p.lowCutHz = float(20.0 * std::pow(50.0, clamp01(x))); }},
        {[](Params& p, double x) { p.highCutHz = float(1000.0 * std::pow(20.0, clamp01(x))); }},
        {[](Params& p, double x) { p.eqLowHz = float(60.0 * std::pow(50.0 / 3.0, clamp01(x))); }},
        {[](Params& p, double x) { p.eqLowDb = float(24.0 * x - 12.0); }},
        {[](Params& p, double x) { p.eqMidHz = float(200.0 * std::pow(40.0, clamp01(x))); }},
        {[](Params& p, double x) { p.eqMidDb = float(24.0 * x - 12.0); }},
        {[](Params& p, double x) { p.eqMidQ = float(0.3 * std::pow(40.0 / 3.0, clamp01(x))); }},
        {[](Params& p, double x) { p.eqHighHz = float(1000.0 * std::pow(2.0, 4.0 * clamp01(x))); }},
        {[](Params& p, double x) { p.eqHighDb = float(24.0 * x - 12.0); }},
    };
    return dims;
}

// The default EQ: cuts wide open, low shelf 200 Hz, bell 1 kHz at Q 0.7, high shelf 5 kHz,
// all at 0 dB.
const Point defaultPoint{0.0,
                         1.0,
                         0.42793966706872136, // ln(10/3) / ln(50/3)
                         0.5,
                         0.43628946891258303, // ln 5 / ln 40
                         0.5,
                         0.32711154398089465, // ln(7/3) / ln(40/3)
                         0.58048202372184058, // log2(5) / 4
                         0.5};

struct Slopes
{
    float lowCut24, highCut24, highCutVintage;
};

// highCutVintage is 1 only where highCut24 is 1, which leaves 2 * 3 = 6 rows. Row order matters:
// fitEq keeps the earlier row when two costs are equal.
constexpr Slopes slopeConfigurations[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};

// The three points of every band, with the estimator's setting-free terms worked out once
// per process: the fit evaluates them millions of times per call.
const std::array<Reverb::EqProbe, fineBands * pointsPerBand>& bandProbes()
{
    static const auto probes = [] {
        std::array<Reverb::EqProbe, fineBands * pointsPerBand> p{};
        // A third-octave band splits into three parts of a ninth of an octave, and these ratios
        // mark their centres: for 1000 Hz about 926, 1000 and 1080 Hz.
        const double offsets[pointsPerBand] = {std::pow(2.0, -1.0 / 9.0), 1.0, std::pow(2.0, 1.0 / 9.0)};
        for (int k = 0; k < fineBands; ++k)
            for (int j = 0; j < pointsPerBand; ++j)
                p[std::size_t(k * pointsPerBand + j)] = Reverb::eqProbe(float(fineBandHz(k) * offsets[j]));
        return p;
    }();
    return probes;
}

// The band levels of a subset of bands at one sample rate: only the points below
// 0.49 x the rate are evaluated, the others count as silence.
class BandResponse
{
public:
    BandResponse(const std::array<bool, fineBands>& bands, double sampleRate)
    {
        const auto& all = bandProbes();
        for (int k = 0; k < fineBands; ++k)
        {
            if (!bands[std::size_t(k)])
                continue;
            band.push_back(k);
            // Band i owns probes first[i] up to first[i + 1]; the range is shorter than three, or
            // empty, when points lie too high for the rate.
            first.push_back(int(probes.size()));
            for (int j = 0; j < pointsPerBand; ++j)
            {
                const auto& probe = all[std::size_t(k * pointsPerBand + j)];
                if (double(probe.hz) < 0.49 * sampleRate)
                    probes.push_back(probe);
            }
        }
        // Closing entry: it gives the last band its end, so levels can read first[i + 1] for every
        // i.
        first.push_back(int(probes.size()));
        db.resize(probes.size());
    }

    int size() const { return int(band.size()); }
    int bandAt(int i) const { return band[std::size_t(i)]; }

    /** Level in dB of each band of the subset, in band order. */
    void levels(const Params& p, double* out)
    {
        Reverb::eqResponseDb(p, probes.data(), int(probes.size()), db.data());
        for (std::size_t i = 0; i < band.size(); ++i)
        {
            double sum = 0.0;
            for (int j = first[i]; j < first[i + 1]; ++j)
                sum += std::pow(10.0, double(db[std::size_t(j)]) / 10.0);
            // The divisor stays 3 when points were left out, so a band with two points at 0 dB
            // reads 10 log10(2/3), about -1.8 dB. The floor keeps the logarithm finite for a band
            // without points.
            out[i] = double(float(10.0 * std::log10(std::max(sum / pointsPerBand, 1e-12))));
        }
    }

private:
    std::vector<int> band;
    std::vector<int> first;
    std::vector<Reverb::EqProbe> probes;
    std::vector<float> db;
};

// eqCost over the valid bands, with the buffers of one fitEq call.
class EqCost
{
public:
    EqCost(const Params& params, const std::array<double, fineBands>& targetDb,
           const std::array<bool, fineBands>& valid, double sampleRate)
        : base(params), response(valid, sampleRate), level(std::size_t(response.size()))
    {
        for (int i = 0; i < response.size(); ++i)
            target.push_back(targetDb[std::size_t(response.bandAt(i))]);
    }

    // Scores one setting. The mean error is removed before squaring, so a target raised by a
    // constant in all bands costs the same. With no valid band, count becomes 1 to avoid dividing
    // by zero, and only the penalties are left.
    double ofSettings(const Params& p)
    {
        const int n = response.size();
        response.levels(p, level.data());
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
        {
            level[std::size_t(i)] -= target[std::size_t(i)];
            mean += level[std::size_t(i)];
        }
        const double count = std::max(double(n), 1.0);
        mean /= count;
        double shape = 0.0;
        for (int i = 0; i < n; ++i)
            shape += (level[std::size_t(i)] - mean) * (level[std::size_t(i)] - mean);

        const float gains = p.eqLowDb * p.eqLowDb + p.eqMidDb * p.eqMidDb + p.eqHighDb * p.eqHighDb;
        // Inverts the frequency maps of eqDims to get the cut positions back in 0..1: a low cut of
        // 20 Hz gives 0, one of 1000 Hz gives 1.
        const double uLow = clamp01(std::log(double(p.lowCutHz) / 20.0) / std::log(50.0));
        const double uHigh = clamp01(std::log(double(p.highCutHz) / 1000.0) / std::log(20.0));
        // Nine times the error variance in dB squared, plus small penalties that favour a plainer
        // EQ among similar fits. One gain of 10 dB adds 0.03 * 100 = 3, as much as a variance of
        // 1/3; the cuts add 0 when wide open and at most 0.04.
        return 9.0 * shape / count + 0.03 * double(gains) + 0.02 * (uLow + 1.0 - uHigh);
    }

    Params settings(const Point& x, const Slopes& slopes) const
    {
        Params p = base;
        const auto& dims = eqDims();
        for (int j = 0; j < eqDimCount; ++j)
            dims[std::size_t(j)].set(p, x[std::size_t(j)]);
        p.lowCut24 = slopes.lowCut24;
        p.highCut24 = slopes.highCut24;
        p.highCutVintage = slopes.highCutVintage;
        p.eqTiltDb = 0.0f;
        return p;
    }

    double operator()(const Point& x, const Slopes& slopes) { return ofSettings(settings(x, slopes)); }

private:
    Params base;
    // Must stay declared before level: members are initialised in declaration order, and level
    // takes its size from response.
    BandResponse response;
    std::vector<double> target;
    std::vector<double> level;
};

Point clamped(Point x)
{
    for (double& v : x)
        v = clamp01(v);
    return x;
}

// The strict comparison keeps the lowest index on a tie. Needs n of at least 1.
int firstLowest(const double* costs, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (costs[i] < costs[best])
            best = i;
    return best;
}

constexpr int evolveSize = 24;
// With the starting members, one evolution costs 24 + 120 * 24 = 2904 evaluations. Changing either
// number changes how much is drawn from rng and so shifts whatever is drawn after.
constexpr int evolveGenerations = 120;

// Every random number one evolution uses. None of them depends on a cost, so they are all
// drawn ahead, in the order the evolution takes them, on the thread that owns the generator.
struct EvolveDraws
{
    struct Trial
    {
        int r1 = 0, r2 = 0, jr = 0;
        std::array<bool, eqDimCount> take{}; // coordinates the crossover changes
    };
    std::array<Point, evolveSize> start{}; // member 0 unused: the default point
    std::array<std::array<Trial, evolveSize>, evolveGenerations> trials{};
};

void drawEvolve(EvolveDraws& d, std::mt19937& rng)
{
    for (int i = 1; i < evolveSize; ++i)
        for (double& v : d.start[std::size_t(i)])
            v = uniform(rng);
    for (auto& generation : d.trials)
        for (int i = 0; i < evolveSize; ++i)
        {
            auto& t = generation[std::size_t(i)];
            // Redraws until r1 and r2 differ from i and from each other; with fewer than three
            // members this would never end.
            do
                t.r1 = drawIndex(rng, evolveSize);
            while (t.r1 == i);
            do
                t.r2 = drawIndex(rng, evolveSize);
            while (t.r2 == i || t.r2 == t.r1);
            t.jr = drawIndex(rng, eqDimCount);
            // Coordinate jr is always taken, so every trial recombines at least one. The test
            // short-circuits: no number is drawn for jr, and swapping the operands would shift
            // every later draw.
            for (int j = 0; j < eqDimCount; ++j)
                t.take[std::size_t(j)] = j == t.jr || uniform(rng) < 0.9;
        }
}

Point evolve(EqCost& cost, const Slopes& slopes, const EvolveDraws& draws)
{
    constexpr int size = evolveSize;
    std::array<Point, size> pop;
    std::array<double, size> costs;
    // A member is only replaced by a trial that costs no more, so with the default EQ as a member
    // the result never costs more than the default.
    pop[0] = defaultPoint;
    costs[0] = cost(pop[0], slopes);
    for (int i = 1; i < size; ++i)
    {
        pop[std::size_t(i)] = draws.start[std::size_t(i)];
        costs[std::size_t(i)] = cost(pop[std::size_t(i)], slopes);
    }

    for (const auto& generation : draws.trials)
    {
        // The best index is fixed for the generation; the point under it is read where it
        // stands, so a replacement earlier in the generation is already seen.
        const auto b = std::size_t(firstLowest(costs.data(), size));
        for (int i = 0; i < size; ++i)
        {
            const auto& t = generation[std::size_t(i)];
            const Point& x = pop[std::size_t(i)];
            const Point& a = pop[std::size_t(t.r1)];
            const Point& z = pop[std::size_t(t.r2)];
            const Point& best = pop[b];
            Point trial = x;
            for (int j = 0; j < eqDimCount; ++j)
            {
                if (!t.take[std::size_t(j)])
                    continue;
                const auto d = std::size_t(j);
                // Pulls x towards the best member and adds a scaled difference of two others: x
                // 0.4, best 0.6, a 0.7 and z 0.5 give 0.4 + 0.12 + 0.12 = 0.64.
                trial[d] = clamp01(x[d] + 0.6 * (best[d] - x[d]) + 0.6 * (a[d] - z[d]));
            }
            const double c = cost(trial, slopes);
            // Accepting equal costs lets the population drift across flat stretches of the cost.
            if (c <= costs[std::size_t(i)])
            {
                pop[std::size_t(i)] = trial;
                costs[std::size_t(i)] = c;
            }
        }
    }
    return pop[std::size_t(firstLowest(costs.data(), size))];
}

// Refines start over a fixed number of rounds, with no early exit. The best vertex is never
// replaced by a worse one, so the returned point costs no more than start.
Point nelderMead(EqCost& cost, const Slopes& slopes, const Point& start)
{
    constexpr int vertices = eqDimCount + 1;
    constexpr int iterations = 300;
    std::array<Point, vertices> v;
    std::array<double, vertices> f;
    v[0] = start;
    for (int i = 1; i < vertices; ++i)
    {
        Point x = start;
        const auto d = std::size_t(i - 1);
        // Steps towards the middle of the range, 0.98 becoming 0.93. A step outwards from a
        // coordinate at 1 would be clamped back onto start and leave the simplex flat in that
        // direction.
        x[d] += x[d] > 0.5 ? -0.05 : 0.05;
        v[std::size_t(i)] = clamped(x);
    }
    for (int i = 0; i < vertices; ++i)
        f[std::size_t(i)] = cost(v[std::size_t(i)], slopes);

    std::array<int, vertices> order;
    for (int it = 0; it < iterations; ++it)
    {
        std::iota(order.begin(), order.end(), 0);
        // A stable sort keeps tied vertices in index order, so the choice of worst vertex is
        // reproducible.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return f[std::size_t(a)] < f[std::size_t(b)]; });
        const auto best = std::size_t(order[0]);
        const auto worst = std::size_t(order[vertices - 1]);
        const auto second = std::size_t(order[vertices - 2]);

        Point c{};
        for (int i = 0; i < vertices; ++i)
        {
            if (std::size_t(i) == worst)
                continue;
            for (int j = 0; j < eqDimCount; ++j)
                c[std::size_t(j)] += v[std::size_t(i)][std::size_t(j)];
        }
        for (double& x : c)
            x /= double(eqDimCount);

        // Point on the line from the worst vertex through the centroid c. With c 0.5 and worst 0.3
        // in one coordinate, t = 1 reflects to 0.7, t = 2 expands to 0.9 and t = -0.5 contracts to
        // 0.4.
        const auto along = [&](double t) {
            Point p;
            for (std::size_t j = 0; j < eqDimCount; ++j)
                p[j] = c[j] + t * (c[j] - v[worst][j]);
            return clamped(p);
        };
        const Point r = along(1.0);
        const double fr = cost(r, slopes);
        if (fr < f[best])
        {
            const Point e = along(2.0);
            const double fe = cost(e, slopes);
            if (fe < fr)
            {
                v[worst] = e;
                f[worst] = fe;
            }
            else
            {
                v[worst] = r;
                f[worst] = fr;
            }
        }
        else if (fr < f[second])
        {
            v[worst] = r;
            f[worst] = fr;
        }
        else
        {
            // A reflection no better than the second worst is dropped, even if it beats the worst;
            // the contracted point is tried instead.
            const Point k = along(-0.5);
            const double fk = cost(k, slopes);
            if (fk < f[worst])
            {
                v[worst] = k;
                f[worst] = fk;
            }
            else
            {
                // Nothing along the line helped, so every other vertex moves halfway to the best.
                // Midpoints of points in 0..1 stay there, hence no clamping, but each moved vertex
                // needs a new cost.
                for (std::size_t i = 0; i < vertices; ++i)
                {
                    if (i == best)
                        continue;
                    for (std::size_t j = 0; j < eqDimCount; ++j)
                        v[i][j] = v[best][j] + 0.5 * (v[i][j] - v[best][j]);
                    f[i] = cost(v[i], slopes);
                }
            }
        }
    }
    return v[std::size_t(firstLowest(f.data(), vertices))];
}
} // namespace

std::array<double, fineBands> eqFineDb(const Params& params, double sampleRate)
{
    // With every band chosen, position i in the subset is band i, so levels fills db in grid
    // order.
    std::array<bool, fineBands> all;
    all.fill(true);
    BandResponse response(all, sampleRate);
    std::array<double, fineBands> db{};
    response.levels(params, db.data());
    return db;
}

void fitEq(Params& params, const std::array<double, fineBands>& targetDb,
           const std::array<bool, fineBands>& valid, double sampleRate, std::mt19937& rng, int threads)
{
    // The configurations draw from the generator one after the other; with their draws
    // taken ahead they are independent, and run side by side.
    constexpr int count = int(std::size(slopeConfigurations));
    std::vector<EvolveDraws> draws(count);
    for (auto& d : draws)
        drawEvolve(d, rng);
    std::array<Params, count> fitted;
    std::array<double, count> costs;
    parallelFor(count, threads, [&](int k) {
        const auto kk = std::size_t(k);
        const Slopes& slopes = slopeConfigurations[kk];
        // Built inside the body so that each configuration has its own buffers; the other writes
        // go to slot kk alone, so the threads need no lock.
        EqCost cost(params, targetDb, valid, sampleRate);
        const Point start = evolve(cost, slopes, draws[kk]);
        const Point polished = nelderMead(cost, slopes, start);
        fitted[kk] = cost.settings(polished, slopes);
        costs[kk] = cost.ofSettings(fitted[kk]);
    });

    Params best = params;
    // If no cost compares below this, as when all are not-a-number, params keeps its old values.
    double bestCost = std::numeric_limits<double>::max();
    for (std::size_t k = 0; k < fitted.size(); ++k)
        if (costs[k] < bestCost)
        {
            best = fitted[k];
            bestCost = costs[k];
        }
    params = best;
}
} // namespace sorvan::match
