/*
 * Explains the wet bounce's band energies as a gain on the candidate plus a share of the dry clip,
 * and scores what is left over in dB. compare first takes the floors out, gathers weighted
 * least-squares sums per band, and solves for the dry coefficient and then the gains. It next runs
 * levelStats repeatedly to correct the gains in the dB domain, where the cost is measured. The
 * final gains and coefficient go unchanged into onsetErrorDb, whose result is blended into the
 * cost.
 */
#include "match/search/Compare.h"

#include <algorithm>
#include <cmath>

namespace sorvan::match
{
// The clamp keeps the logarithm finite: zero energy reads as -300 dB.
float levelDb(double energy)
{
    return float(10.0 * std::log10(std::max(energy, 1e-30)));
}

double floorLevel(const std::vector<double>& band, const Target& target)
{
    // The range is half-open. A negative start, an empty range or an end past the band yields 0,
    // so subtracting the result then changes nothing.
    const auto [first, end] = target.floorFrames;
    if (first < 0 || end <= first || std::size_t(end) > band.size())
        return 0.0;
    double sum = 0.0;
    for (int f = first; f < end; ++f)
        sum += band[std::size_t(f)];
    return sum / double(end - first);
}

std::array<double, 9> candidateFloor(const Target& target, const Envelopes& candidate)
{
    std::array<double, 9> floor{};
    for (std::size_t k = 0; k < 9; ++k)
        if (target.sourceFloor[k])
            floor[k] = floorLevel(candidate.bands[k], target);
    return floor;
}

namespace
{
// Level difference in dB of a prediction p against the bounce t above a floor; false
// when both lie at or below the floor (the frame counts nowhere).
bool floorDifference(double p, double t, double floor, float& d)
{
    if (std::max(p, t) <= floor)
        return false;
    // Both sides are lifted to the floor first, so depth below it costs nothing: with floor 1, p =
    // 0.1 and t = 10 the difference is -10 dB, not -20.
    d = levelDb(std::max(p, floor)) - levelDb(std::max(t, floor));
    return true;
}

// Running sums of the dB differences: sum / count is a band's bias, which corrects its gain, and
// sqrt(squares / count) its RMS error.
struct BandStats
{
    std::array<double, 9> sum{};
    std::array<double, 9> squares{};
    std::array<double, 9> count{};
};

// Each signal's band energy with its own floor taken out, where one is.
struct Floors
{
    // Held by value because it is worked out anew for each candidate; the other two only refer to
    // arrays that must outlive this struct.
    std::array<double, 9> candidate{};
    const std::array<double, 9>& dry;
    const std::array<double, 9>& wet;
};

// Measures the prediction made with the given gains and dry coefficient h. The caller must keep n
// within the frame counts of the candidate, the dry and the wet envelopes, since the loop reads
// them through raw pointers.
BandStats levelStats(const Target& target, const Envelopes& candidate, int n, double h,
                     const std::array<double, 9>& gains, const Floors& under)
{
    BandStats s;
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!target.valid[k])
            continue;
        const double* c = candidate.bands[k].data();
        const double* a = target.dry.bands[k].data();
        const double* t = target.wet.bands[k].data();
        const double floor = target.floor[k];
        const double g = gains[k];
        for (int i = 0; i < n; ++i)
        {
            float d = 0.0f;
            const double p =
                g * withoutFloor(c[i], under.candidate[k]) + h * withoutFloor(a[i], under.dry[k]);
            if (!floorDifference(p, withoutFloor(t[i], under.wet[k]), floor, d))
                continue;
            s.sum[k] += d;
            s.squares[k] += double(d) * d;
            s.count[k] += 1.0;
        }
    }
    return s;
}
} // namespace

Fit compare(const Target& target, const Envelopes& candidate, bool perBand, bool ignoreDry)
{
    Fit fit;
    // The dry clip shares the wet clip's frames; bounding by it too keeps a malformed target in range.
    const int n = std::min({target.wet.frames, candidate.frames, target.dry.frames});

    const Floors under{candidateFloor(target, candidate), target.dryUnderTail, target.underTail};
    std::array<double, 9> s0{}, s1{}, s2{}, s3{}, s4{};
    if (n >= 1)
    {
        for (std::size_t k = 0; k < 9; ++k)
        {
            if (!target.valid[k])
                continue;
            const double* cs = candidate.bands[k].data();
            const double* as = target.dry.bands[k].data();
            const double* t = target.wet.bands[k].data();
            const double floor = target.floor[k];
            for (int i = 0; i < n; ++i)
            {
                const double c = withoutFloor(cs[i], under.candidate[k]);
                const double a = withoutFloor(as[i], under.dry[k]);
                const double tail = withoutFloor(t[i], under.wet[k]);
                // Weighting by the inverse square makes the errors relative: missing 100 by 10
                // costs about as much as missing 1 by 0.1 when the floor is small. The floor term
                // keeps the faintest frames from dominating.
                const double w = 1.0 / ((floor + tail) * (floor + tail));
                s0[k] += w * c * c;
                s1[k] += w * c * a;
                s2[k] += w * c * tail;
                s3[k] += w * a * a;
                s4[k] += w * a * tail;
            }
        }
    }

    // Stays 0 when the dry sound is ignored or the equations below cannot be solved.
    double h = 0.0;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    if (!perBand)
    {
        for (int k = 0; k < 9; ++k)
        {
            if (!target.valid[k])
                continue;
            t0 += s0[k];
            t1 += s1[k];
            t2 += s2[k];
        }
    }
    if (!ignoreDry)
    {
        double x = 0.0, y = 0.0;
        bool solvable = true;
        if (perBand)
        {
            for (int k = 0; k < 9; ++k)
            {
                if (!target.valid[k] || !(s0[k] > 0.0))
                    continue;
                // Putting each band's best gain (s2 - h s1) / s0 into the normal equations leaves
                // one equation x h = y for all bands. With s0 = 4, s1 = 2, s2 = 10, s3 = 3 and s4
                // = 6, x is 2 and y is 1, so h = 0.5 and the gain becomes 2.25.
                x += s3[k] - s1[k] * s1[k] / s0[k];
                y += s4[k] - s1[k] * s2[k] / s0[k];
            }
        }
        else if (t0 > 0.0)
        {
            double t3 = 0.0, t4 = 0.0;
            for (int k = 0; k < 9; ++k)
            {
                if (!target.valid[k])
                    continue;
                t3 += s3[k];
                t4 += s4[k];
            }
            // The same elimination with the sums pooled over the bands, as a single gain serves
            // them all.
            x = t3 - t1 * t1 / t0;
            y = t4 - t1 * t2 / t0;
        }
        else
            solvable = false;
        // x is 0 when the dry energy is silent or merely a scaled copy of the candidate's, so
        // nothing tells the two apart. A negative solution is raised to 0, as an energy share
        // cannot be negative.
        if (solvable && x > 0.0)
            h = std::max(y / x, 0.0);
    }

    // The lower limit of 1e-12 keeps the gains positive, because the passes below only multiply
    // and could never lift a gain of 0.
    std::array<double, 9> g{};
    if (perBand)
    {
        for (int k = 0; k < 9; ++k)
            if (target.valid[k])
                g[k] = s0[k] > 0.0 ? std::max((s2[k] - h * s1[k]) / s0[k], 1e-12) : 1e-12;
    }
    else
        g.fill(t0 > 0.0 ? std::max((t2 - h * t1) / t0, 1e-12) : 1e-12);

    // Least squares on energies leaves a bias in dB, which each pass removes: a mean of +3 dB
    // about halves the gain. One pass may not be enough, since the dry share and the floor do not
    // scale with the gain. The clamp limits a pass to 20 dB either way.
    for (int pass = 0; pass < 3; ++pass)
    {
        const BandStats s = levelStats(target, candidate, n, h, g, under);
        double sum = 0.0, count = 0.0;
        for (int k = 0; k < 9; ++k)
        {
            sum += s.sum[k];
            count += s.count[k];
        }
        const double mean = sum / std::max(count, 1.0);
        for (int k = 0; k < 9; ++k)
        {
            if (!target.valid[k] || s.count[k] < 1.0)
                continue;
            const double m = perBand ? s.sum[k] / s.count[k] : mean;
            g[k] *= std::pow(10.0, -std::clamp(m, -20.0, 20.0) / 10.0);
        }
    }

    // Measured again because the last pass changed the gains after taking its statistics.
    const BandStats s = levelStats(target, candidate, n, h, g, under);
    double squares = 0.0, count = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
    {
        squares += s.squares[k];
        count += s.count[k];
        fit.bandDb[k] = s.count[k] > 0.0 ? std::sqrt(s.squares[k] / s.count[k]) : 0.0;
    }
    fit.envelopeDb = count > 0.0 ? std::sqrt(squares / count) : 0.0;
    fit.onsetDb = onsetErrorDb(target, candidate, h, g);
    // The blend is of mean squares: 2 dB on the envelope and 4 dB at the onsets give sqrt(0.7 * 4
    // + 0.3 * 16), about 2.76 dB. Without onsets the envelope stands alone, as blending in a 0
    // would flatter the result.
    fit.differenceDb =
        target.positions.empty()
            ? fit.envelopeDb
            : std::sqrt(0.7 * fit.envelopeDb * fit.envelopeDb + 0.3 * fit.onsetDb * fit.onsetDb);
    fit.dry = h;
    fit.gains = g;
    return fit;
}

// Uses the gains and dry coefficient as passed, without fitting them again. The energies are
// compared without taking a floor out; atFloor only limits how deep a difference counts.
double onsetErrorDb(const Target& target, const Envelopes& candidate, double dry,
                    const std::array<double, 9>& gains)
{
    if (target.positions.empty())
        return 0.0;
    const std::size_t m = target.positions.size();
    double e = 0.0, w = 0.0;
    for (int k = 3; k < 9; ++k)
    {
        const auto& c = candidate.at[k];
        if (!target.atValid[k] || c.empty())
            continue;
        const auto& a = target.dry.at[k];
        const auto& t = target.wet.at[k];
        // The shortest series sets the range, so a candidate measured at fewer onsets is compared
        // only where all have a value.
        const std::size_t count = std::min({m, c.size(), a.size(), t.size(), target.weights.size()});
        for (std::size_t j = 0; j < count; ++j)
        {
            float d = 0.0f;
            if (!floorDifference(gains[k] * c[j] + dry * a[j], t[j], target.atFloor[k], d))
                continue;
            e += target.weights[j] * double(d) * d;
            w += target.weights[j];
        }
    }
    return w > 0.0 ? std::sqrt(e / w) : 0.0;
}
} // namespace sorvan::match
