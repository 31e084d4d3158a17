#include "match/search/ShownTail.h"

#include "match/search/Compare.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sorvan::match
{
namespace
{
// Under a step of 24-bit audio: what a plug-in or an export writes as silence.
constexpr float digitalSilence = 1.0f / 16777216.0f;
constexpr double stretchSeconds = 0.2;
constexpr double blockSeconds = 0.005;
constexpr double floorHistorySeconds = 1.0;

double db(double energy)
{
    return 10.0 * std::log10(std::max(energy, 1e-30));
}

double fromDb(double value)
{
    return std::pow(10.0, value / 10.0);
}

// Samples before any trailing digital silence.
std::size_t soundingLength(const Audio& a)
{
    std::size_t n = std::min(a.left.size(), a.right.size());
    while (n > 0 && std::max(std::abs(a.left[n - 1]), std::abs(a.right[n - 1])) <= digitalSilence)
        --n;
    return n;
}

// Mean power over both channels of samples [from, to).
double power(const Audio& a, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    return to > from ? sum / double(2 * (to - from)) : 0.0;
}

std::size_t samples(double seconds, double rate)
{
    return std::size_t(std::max(1.0, std::round(seconds * rate)));
}

// A fade-out (or a gate) at the bounce's end multiplies every octave by the same falling
// gain, so every octave that carries the tail falls under the line its own decay was on by
// about the same amount, at once. A reverb's decay never steepens so: each octave falls at
// its own rate, and one that sinks into a floor flattens out.
constexpr double fadeReferenceSeconds = 0.3; // the decay that lines are fitted to
constexpr double fadeShortestSeconds = 0.06; // the least of it, when the tail is short
constexpr double fadeLongestSeconds = 2.0;   // the longest fade looked for
constexpr double fadeDeepestDb = 65.0;       // under the loudest 5 ms: too deep to matter
constexpr double fadeBandsDb = 30.0;         // octaves this close to the loudest carry the tail
constexpr double fadeDepthDb = 6.0;          // the least a fade takes off the bounce's end
constexpr double fadeSteepeningDb = 3.0;     // and more of it over its last 0.1 s
constexpr double fadeStartDb = 1.0;          // under their lines where a fade has begun
constexpr double fadeSoonSeconds = 0.1;      // lines ending where it begins see it this soon
constexpr double fadeRateDbPerSecond = 15.0; // it steepens the decay by this much at least
constexpr double fadeWanderDb = 3.0;         // give or take this much
constexpr double fadeAcceleratesDb = 1.0;    // under lines fitted to its own first stretch

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The mean less the highest and the lowest value when there are four or more; 0 for none.
double trimmedMean(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t trim = v.size() >= 4 ? 1 : 0;
    double sum = 0.0;
    for (std::size_t i = trim; i + trim < v.size(); ++i)
        sum += v[i];
    return sum / double(v.size() - 2 * trim);
}

// Finds where a fade-out of a bounce begins, from its octave levels over the frames of the
// analyser whose windows lie wholly in the last two seconds and a bit before the bounce's
// end: each band's energy averaged over five frames (50 ms at the search's 10 ms hop), in dB.
class FadeFinder
{
public:
    FadeFinder(const Audio& bounce, const EnvelopeAnalyser& analyser, std::size_t end, std::size_t tailStarts,
               double loudest, const StopHook& stop)
        : analyser(analyser), hop(analyser.hop), perSecond(bounce.sampleRate / double(analyser.hop)),
          reference(frames(fadeReferenceSeconds)), shortest(frames(fadeShortestSeconds))
    {
        const long half = analyser.fftSize / 2;
        if (long(end) < 2 * half)
            return;
        long last = (long(end) - half) / hop;
        first = std::max((half + hop - 1) / hop, last - frames(fadeLongestSeconds + fadeReferenceSeconds));
        // Where the bounce has fallen too deep for any fit to reach, it is not looked at.
        const double deepest = loudest * fromDb(-fadeDeepestDb);
        while (last >= first &&
               power(bounce, std::size_t(last * hop - half), std::size_t(last * hop + half)) < deepest)
            --last;
        // A fade runs on to silence: from there the bounce falls 20 dB more, or ends, within
        // 0.1 s. A tail that goes on sounding under that depth has not been faded.
        const auto after = std::size_t(std::max(0L, last * hop + half));
        const auto within = std::size_t(frames(0.1) * hop),
                   tenth = std::size_t(std::max(1L, frames(0.01) * hop));
        bool plunges = after + within >= end;
        for (std::size_t at = after; !plunges && at + tenth <= std::min(end, after + within); at += tenth)
            plunges = power(bounce, at, at + tenth) < deepest * fromDb(-20.0);
        if (!plunges)
            return;
        count = last - first + 1;
        if (count < shortest + 3)
            return;

        const std::size_t n = std::min(bounce.left.size(), bounce.right.size());
        std::array<std::vector<double>, 9> raw;
        std::vector<std::complex<float>> scratch(std::size_t(analyser.fftSize));
        std::array<double, 9> energy{};
        for (std::size_t k = 0; k < 9; ++k)
            raw[k].resize(std::size_t(count));
        for (long f = 0; f < count && !stopRequested(stop); ++f)
        {
            analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(first + f), scratch, energy);
            for (std::size_t k = 0; k < 9; ++k)
                raw[k][std::size_t(f)] = energy[k];
        }
        std::vector<double> broad(std::size_t(count), 0.0);
        for (std::size_t k = 0; k < 9; ++k)
        {
            level[k].resize(std::size_t(count));
            for (long f = 0; f < count; ++f)
            {
                const long from = std::max(0L, f - 2), to = std::min(count, f + 3);
                double sum = 0.0;
                for (long g = from; g < to; ++g)
                    sum += raw[k][std::size_t(g)] / double(to - from);
                level[k][std::size_t(f)] = db(sum);
                broad[std::size_t(f)] += sum;
            }
        }

        // Lines are fitted only to the tail: past the dry sound's end, and past the peak that
        // follows the last rise of 6 dB within 0.2 s (never to a sound's build-up).
        const long rise = frames(0.2);
        long onset = 0;
        for (long f = count - 1; f > 0 && onset == 0; --f)
            for (long g = std::max(0L, f - rise); g < f && onset == 0; ++g)
                if (broad[std::size_t(f)] > 4.0 * broad[std::size_t(g)])
                    onset = f;
        tail = long(std::max_element(broad.begin() + onset, broad.end()) - broad.begin());
        const long past = (long(tailStarts) + half + 2 * hop + hop - 1) / hop - first;
        tail = std::max(tail, past);
    }

    // The frame (of the analyser) at which the fade begins; -1 when the bounce has none.
    long start() const
    {
        // Every stretch of the tail gives lines, and those that show the fade each say where
        // it begins. Lines that end inside the fade bend down with it and see it begin later;
        // lines far before it drift with the tail's own bends and beats. The fade begins where
        // lines ending there see it begin within 0.1 s. Such points run on from there to the
        // bounce's end; one that a stretch of clean lines parts from the end (a build-up
        // giving way to the tail, a beat) is no fade's start.
        const long soon = frames(fadeSoonSeconds);
        long start = -1, since = -1; // the earliest start found so far, and where it was seen
        for (long s = count - 3; s >= tail + shortest; --s)
        {
            if (since >= 0 && since - s > soon)
                break;
            if (const long e = startSeenFrom(s); e >= 0)
            {
                start = e;
                since = s;
            }
        }
        return start < 0 ? -1 : first + start;
    }

private:
    // An octave's least-squares line over some frames.
    struct Line
    {
        double at = 0.0;    // dB at the frame after the last one fitted
        double slope = 0.0; // dB per frame
        double mean = 0.0;  // dB
        bool carries = false;
    };
    struct Lines
    {
        std::array<Line, 9> bands{};
        long from = 0, to = 0; // the frames fitted: [from, to)
    };

    long frames(double seconds) const { return std::max(1L, long(std::lround(seconds * perSecond))); }

    // Fitted to frames [from, to), each line's value taken at frame `to`. The octaves that
    // carry the tail there: with bins, within fadeBandsDb of the loudest.
    Lines fit(long from, long to) const
    {
        Lines lines;
        lines.from = from;
        lines.to = to;
        const long r = to - from;
        const double mid = 0.5 * double(r - 1);
        double loudestBand = -1e300;
        for (std::size_t k = 0; k < 9; ++k)
        {
            if (analyser.binHi[k] <= analyser.binLo[k])
                continue;
            double sy = 0.0, sxy = 0.0, sxx = 0.0;
            for (long i = 0; i < r; ++i)
            {
                const double x = double(i) - mid, y = level[k][std::size_t(from + i)];
                sy += y;
                sxy += x * y;
                sxx += x * x;
            }
            const double mean = sy / double(r), slope = sxx > 0.0 ? sxy / sxx : 0.0;
            lines.bands[k] = {mean + slope * (double(r) - mid), slope, mean, true};
            loudestBand = std::max(loudestBand, mean);
        }
        for (auto& line : lines.bands)
            line.carries = line.carries && line.mean >= loudestBand - fadeBandsDb;
        return lines;
    }

    // Fitted to up to fadeReferenceSeconds of the tail before frame s.
    Lines linesBefore(long s) const { return fit(s - std::min(reference, s - tail), s); }

    // Where lines ending at frame s see a fade begin within fadeSoonSeconds of them; -1 when
    // they see none, or see it later. A fade takes ever more away until the bounce ends, so
    // lines fitted to its own first stretch see it draw away again soon after; a decay that
    // only steepened there (early reflections or a build-up giving way to the tail) follows
    // them: no fade begins there.
    long startSeenFrom(long s) const
    {
        const Lines lines = linesBefore(s);
        if (depth(lines, s) < fadeDepthDb)
            return -1;
        const long e = startSeenFrom(lines);
        if (e >= count || e - s > frames(fadeSoonSeconds))
            return -1;
        const long span = std::min(reference, (count - 1 - e) / 2);
        if (span < 3)
            return -1;
        const Lines own = fit(e, e + span);
        const bool accelerates = median(under(own, count - 1)) >= fadeAcceleratesDb &&
                                 startSeenFrom(own) - (e + span) <= reference;
        return accelerates ? e : -1;
    }

    // How far each carrying octave lies under its line at frame f.
    std::vector<double> under(const Lines& lines, long f) const
    {
        std::vector<double> d;
        for (std::size_t k = 0; k < 9; ++k)
            if (const Line& line = lines.bands[k]; line.carries)
                d.push_back(line.at + line.slope * double(f - lines.to) - level[k][std::size_t(f)]);
        return d;
    }

    double commonUnder(const Lines& lines, long f) const { return trimmedMean(under(lines, f)); }

    // How far the bounce's end lies under the lines: the median of the carrying octaves when
    // every one of them but one lies under its line by 3 dB and by half that median, and the
    // lines still draw away over the last 0.1 s; 0 otherwise.
    double depth(const Lines& lines, long s) const
    {
        const auto d = under(lines, count - 1);
        const double m = median(d);
        std::size_t agree = 0;
        for (const double v : d)
            agree += v >= std::max(3.0, 0.5 * m) ? 1 : 0;
        const long before = std::max(s, count - 1 - frames(0.1));
        const bool steepening = m - median(under(lines, before)) >= fadeSteepeningDb;
        return agree >= 2 && agree + 1 >= d.size() && steepening ? m : 0.0;
    }

    // Where the fade begins, seen from the lines: after the last frame at which
    // the octaves lie, on average (less the highest and the lowest), less far under their
    // lines than twice the fitted frames stray from them, and fadeStartDb at least. From there
    // on they must keep falling under the lines by fadeRateDbPerSecond, give or take
    // fadeWanderDb, to the end: faster than a reverb's decay ever bends. `count` when not.
    long startSeenFrom(const Lines& lines) const
    {
        double stray = 0.0;
        for (long f = lines.from; f < lines.to; ++f)
            stray += std::pow(commonUnder(lines, f), 2.0) / double(lines.to - lines.from);
        const double threshold = std::max(fadeStartDb, 2.0 * std::sqrt(stray));
        long start = lines.from;
        for (long f = count - 1; f >= lines.from; --f)
            if (commonUnder(lines, f) < threshold)
            {
                start = f + 1;
                break;
            }
        if (start >= count)
            return count;
        const double perFrame = fadeRateDbPerSecond / perSecond;
        const double from = commonUnder(lines, start);
        for (long f = start + 1; f < count; ++f)
            if (commonUnder(lines, f) - from < perFrame * double(f - start) - fadeWanderDb)
                return count;
        return start;
    }

    const EnvelopeAnalyser& analyser;
    long hop;
    double perSecond; // frames per second
    long reference, shortest;
    long first = 0, count = 0; // the frames looked at
    long tail = 0;             // the first of them that lines are fitted to
    std::array<std::vector<double>, 9> level;
};

// The sample at which a fade-out of the bounce, ending at `end`, begins; `end` when it has none.
std::size_t fadeStarts(const Audio& bounce, const EnvelopeAnalyser& analyser, std::size_t end,
                       std::size_t tailStarts, double loudest, const StopHook& stop)
{
    const long frame = FadeFinder(bounce, analyser, end, tailStarts, loudest, stop).start();
    return frame < 0 ? end : std::min(end, std::size_t(frame) * std::size_t(analyser.hop));
}

// Whether a level falls at `slope` dB/s, measured within `spread`: faster than 3 dB/s (60
// dB in 20 s) by four spreads.
bool falls(double slope, double spread)
{
    return slope < -(3.0 + 4.0 * spread);
}

// The trigamma function, for x > 0: the variance of the natural logarithm of a chi-squared
// value with 2x degrees of freedom. Recurrence up to 6, then the asymptotic series (error
// under 1e-9).
double trigamma(double x)
{
    double sum = 0.0;
    for (; x < 6.0; x += 1.0)
        sum += 1.0 / (x * x);
    const double r = 1.0 / (x * x);
    return sum + 1.0 / x + r / 2.0 + r / x * (1.0 / 6.0 - r * (1.0 / 30.0 - r / 42.0));
}

// How the levels of consecutive frames move over their stretch, per band: their mean level
// (dB) and the slope of a straight line through them (dB/s), each with its spread (one
// standard deviation) where they are steady noise. Steady noise in a band of B bins gives
// each frame's energy about 2B degrees of freedom (two channels; the Hann window's
// neighbouring bins share a third of theirs), so its level in dB wanders by a known amount,
// and overlapping frames share much of it. Levels that wander more (a mono floor, a tail's
// beating, anything less steady than noise) show it in the residuals of most bands: the
// theory's spread is scaled by their median excess. Bands 100 dB or more under the loudest
// carry nothing of the bounce but rounding and are left out.
struct Trend
{
    std::array<bool, 9> sounds{};
    std::array<double, 9> level{}, levelSpread{}; // dB
    std::array<double, 9> slope{}, slopeSpread{}; // dB/s
    double centre = 0.0;                          // seconds into the bounce
    bool measured = false;
};

Trend trendOf(const std::vector<std::array<double, 9>>& frames, std::size_t firstFrame,
              const EnvelopeAnalyser& analyser, double rate)
{
    Trend trend;
    const std::size_t n = frames.size();
    if (n < 3)
        return trend;

    // Correlation of two frames' energies l hops apart: the squared overlap of their windows.
    const std::size_t size = analyser.window.size(), hop = std::size_t(analyser.hop);
    double power = 0.0;
    for (const float w : analyser.window)
        power += double(w) * w;
    std::vector<double> shared(n, 0.0);
    for (std::size_t l = 0; l < n && l * hop < size; ++l)
    {
        double overlap = 0.0;
        for (std::size_t i = 0; i + l * hop < size; ++i)
            overlap += double(analyser.window[i]) * analyser.window[i + l * hop];
        shared[l] = (overlap / power) * (overlap / power);
    }

    // The mean is sum y_i / n and the least-squares slope sum c_i y_i with c_i = (i - mid) /
    // sxx: each has the variance w' R w per unit variance of a level (w its weights, R the
    // frames' correlations), and the residuals' sum of squares holds n - tr(H R) such units
    // (H the line fit's hat matrix).
    const double mid = double(n - 1) / 2.0;
    double sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sxx += (double(i) - mid) * (double(i) - mid);
    double meanUnits = 0.0, slopeUnits = 0.0, residualUnits = double(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
        {
            const double r = shared[i > j ? i - j : j - i];
            const double xi = double(i) - mid, xj = double(j) - mid;
            meanUnits += r / double(n * n);
            slopeUnits += xi * xj / (sxx * sxx) * r;
            residualUnits -= (1.0 / double(n) + xi * xj / sxx) * r;
        }

    constexpr double dbPerNeper = 4.342944819032518;                    // 10 / ln 10
    constexpr double neighbours = 1.0 + 2.0 * (4.0 / 9.0 + 1.0 / 36.0); // Hann bins' shared energy
    std::array<double, 9> mean{};
    for (const auto& f : frames)
        for (std::size_t k = 0; k < 9; ++k)
            mean[k] += f[k] / double(n);
    const double loudest = *std::max_element(mean.begin(), mean.end());
    std::array<double, 9> theory{}, seen{};
    std::vector<double> excess;
    std::vector<double> level(n);
    const double perSecond = rate / double(analyser.hop);
    for (std::size_t k = 0; k < 9; ++k)
    {
        const int bins = analyser.binHi[k] - analyser.binLo[k];
        trend.sounds[k] =
            bins > 0 && mean[k] > loudest * 1e-10 &&
            std::all_of(frames.begin(), frames.end(), [k](const auto& f) { return f[k] > 0.0; });
        if (!trend.sounds[k])
            continue;
        double average = 0.0, slope = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            level[i] = db(frames[i][k]);
            average += level[i] / double(n);
            slope += (double(i) - mid) * level[i] / sxx;
        }
        double residuals = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double e = level[i] - average - slope * (double(i) - mid);
            residuals += e * e;
        }
        const double freedom = std::max(1.0, 4.0 * double(bins) / neighbours);
        theory[k] = dbPerNeper * dbPerNeper * trigamma(freedom / 2.0);
        seen[k] = residuals / std::max(residualUnits, 0.5);
        excess.push_back(seen[k] / theory[k]);
        trend.level[k] = average;
        trend.slope[k] = slope * perSecond;
    }
    if (excess.empty())
        return trend;
    std::sort(excess.begin(), excess.end());
    const std::size_t m = excess.size();
    const double scale = std::max(1.0, (excess[(m - 1) / 2] + excess[m / 2]) / 2.0);
    for (std::size_t k = 0; k < 9; ++k)
        if (trend.sounds[k])
        {
            const double variance = std::max(scale * theory[k], seen[k]);
            trend.levelSpread[k] = std::sqrt(variance * meanUnits);
            trend.slopeSpread[k] = std::sqrt(variance * slopeUnits) * perSecond;
        }
    trend.centre = (double(firstFrame) + mid) / perSecond;
    trend.measured = true;
    return trend;
}

// The weighted mean of values with their spreads, and its spread, over the bands chosen.
std::pair<double, double> pooled(const std::array<bool, 9>& chosen, const std::array<double, 9>& value,
                                 const std::array<double, 9>& spread)
{
    double weights = 0.0, sum = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (chosen[k] && spread[k] > 0.0)
        {
            weights += 1.0 / (spread[k] * spread[k]);
            sum += value[k] / (spread[k] * spread[k]);
        }
    return weights > 0.0 ? std::pair{sum / weights, 1.0 / std::sqrt(weights)} : std::pair{0.0, 0.0};
}

// Whether the bounce ends on its floor. Its last 0.2 s hold their level, in every band and
// over all bands together: on a floor's last 0.2 s a tail of 2 s or less falls at any rate,
// one of 5 s at 44.1 kHz and above. What the second before shows tells the rest, band by
// band. A band that held its level there holds a floor. One that fell faster than 20 dB/s
// (3 s) would still fall measurably in the last 0.2 s: holding, it has sunk into its
// floor. Only a band that fell measurably but slower leaves it open, since a slow tail
// falls too little in 0.2 s to tell; but it fell as slowly in the second before, in a
// straight line that its last 0.2 s continue within a fraction of a dB. Over such bands,
// the last 0.2 s are a floor when they fall slower than that second by four spreads, or lie
// off its line by half a dB and one and a half spreads: the fall bent into a level that
// holds, as a tail sinking into its floor within that second does. The slope of the last
// 0.2 s alone is too rough to say more (several dB/s). A room's low octaves still fall in
// the second before while its highs already lie on the floor: each band is judged by its
// own fall.
bool endsOnFloor(const Trend& last, const Trend& before)
{
    if (!last.measured)
        return false;
    for (std::size_t k = 0; k < 9; ++k)
        if (last.sounds[k] && falls(last.slope[k], last.slopeSpread[k]))
            return false;
    const auto [lastSlope, lastSpread] = pooled(last.sounds, last.slope, last.slopeSpread);
    if (falls(lastSlope, lastSpread))
        return false;
    if (!before.measured)
        return true;
    std::array<bool, 9> slow{};
    for (std::size_t k = 0; k < 9; ++k)
        slow[k] = last.sounds[k] && before.sounds[k] && falls(before.slope[k], before.slopeSpread[k]) &&
                  before.slope[k] >= -20.0;
    if (std::none_of(slow.begin(), slow.end(), [](bool b) { return b; }))
        return true;
    const auto [slowLast, slowLastSpread] = pooled(slow, last.slope, last.slopeSpread);
    const auto [beforeSlope, beforeSpread] = pooled(slow, before.slope, before.slopeSpread);
    if (slowLast - beforeSlope > 4.0 * std::hypot(slowLastSpread, beforeSpread))
        return true;
    const double gap = last.centre - before.centre;
    std::array<double, 9> above{}, spread{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        above[k] = last.level[k] - (before.level[k] + before.slope[k] * gap);
        spread[k] = std::sqrt(last.levelSpread[k] * last.levelSpread[k] +
                              before.levelSpread[k] * before.levelSpread[k] +
                              gap * gap * before.slopeSpread[k] * before.slopeSpread[k]);
    }
    const auto [height, heightSpread] = pooled(slow, above, spread);
    return std::abs(height) > 0.5 + 1.5 * heightSpread;
}
} // namespace

std::pair<std::size_t, std::size_t> framesWithin(const EnvelopeAnalyser& analyser, std::size_t end,
                                                 std::size_t length)
{
    const std::size_t half = std::size_t(analyser.fftSize / 2);
    const std::size_t hop = std::size_t(analyser.hop);
    const std::size_t from = end - std::min(end, length);
    std::size_t first = (from + half + hop - 1) / hop;
    std::size_t last = end >= half ? (end - half) / hop : 0;
    if (first > last || first * hop < half)
        first = last = (from + length / 2) / hop;
    return {first, last};
}

ShownTail shownTail(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop,
                    double tailStarts)
{
    ShownTail tail;
    const std::size_t n = std::min(bounce.left.size(), bounce.right.size());
    const std::size_t sounding = soundingLength(bounce);
    tail.end = sounding;
    if (sounding == 0)
        return tail;

    const double rate = bounce.sampleRate;
    const std::size_t stretch = std::min(sounding, samples(stretchSeconds, rate));
    const double trailing = power(bounce, sounding - stretch, sounding);

    // A cut: going back from the end in 5 ms blocks, the last block 20 dB or more above the
    // trailing level is followed within 25 ms by one within 6 dB of it, and the level stays
    // down: no 10 ms after the drop rises 10 dB above the trailing level (a pink floor's own
    // 10 ms wander by up to 7 dB). The shortest reverb falls 5 dB in 25 ms; a dry sound that
    // stops so fast leaves no tail above the floor. A noisy or sparse tail dips that fast
    // between two loud blocks, but goes on sounding after the dip.
    const std::size_t block = samples(blockSeconds, rate);
    const std::size_t blocks = sounding / block;
    const auto blockPower = [&](std::size_t j) {
        return power(bounce, sounding - (j + 1) * block, sounding - j * block);
    };
    const auto staysDown = [&](std::size_t drop) {
        for (std::size_t j = drop + 1; j-- > 0;)
        {
            const std::size_t from = sounding - (j + 1) * block;
            if (power(bounce, from, std::min(sounding, from + 2 * block)) > trailing * fromDb(10.0))
                return false;
        }
        return true;
    };
    for (std::size_t j = 0; j < blocks; ++j)
    {
        if (!(blockPower(j) > trailing * fromDb(20.0)))
            continue;
        for (std::size_t later = j; later-- > 0 && j - later <= 5;)
            if (blockPower(later) <= trailing * fromDb(6.0))
            {
                if (staysDown(later))
                    tail.end = sounding - j * block;
                break;
            }
        break;
    }

    // A faded bounce is measured as if it ended where its fade begins: the stretch before
    // that shows the floor the tail had sunk into, if it had.
    std::size_t measured = sounding, measuredStretch = stretch;
    double loudestBlock = 0.0;
    for (std::size_t j = 0; j < blocks; ++j)
        loudestBlock = std::max(loudestBlock, blockPower(j));
    const auto tailFrom = std::size_t(std::clamp(tailStarts * rate, 0.0, double(sounding)));
    const std::size_t fade = fadeStarts(bounce, analyser, tail.end, tailFrom, loudestBlock, stop);
    if (fade < tail.end)
    {
        tail.end = measured = fade;
        tail.faded = true;
        measuredStretch = std::min(fade, samples(stretchSeconds, rate));
    }

    // The frames that lie inside the stretch of `length` samples ending at `end`, with the
    // index of the first: the floor is their mean raw energy.
    const std::size_t half = std::size_t(analyser.fftSize / 2);
    const std::size_t hop = std::size_t(analyser.hop);
    std::vector<std::complex<float>> scratch(std::size_t(analyser.fftSize));
    const auto framesOf = [&](std::size_t end, std::size_t length) {
        const auto [first, last] = framesWithin(analyser, end, length);
        std::vector<std::array<double, 9>> frames;
        for (std::size_t f = first; f <= last && !stopRequested(stop); ++f)
        {
            frames.emplace_back();
            analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(f), scratch, frames.back());
        }
        return std::pair{first, std::move(frames)};
    };
    const auto meanOf = [](const std::vector<std::array<double, 9>>& frames) {
        std::array<double, 9> mean{};
        for (const auto& frame : frames)
            for (std::size_t k = 0; k < 9; ++k)
                mean[k] += frame[k] / double(frames.size());
        return mean;
    };
    const auto [first, frames] = framesOf(measured, measuredStretch);
    tail.floor = meanOf(frames);

    // Only an uncut bounce ends on its floor: after a cut the stretch holds what follows it.
    // The second before the stretch tells a floor from a slow tail.
    if (tail.end == measured)
    {
        const std::size_t earlier = samples(floorHistorySeconds, rate);
        const std::size_t start = measured > earlier + measuredStretch ? measured - earlier - measuredStretch : 0;
        const std::size_t from = (start + half + hop - 1) / hop;
        std::vector<std::array<double, 9>> history;
        for (std::size_t f = from; f < first && !stopRequested(stop); ++f)
        {
            history.emplace_back();
            analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(f), scratch, history.back());
        }
        tail.steady = endsOnFloor(trendOf(frames, first, analyser, rate), trendOf(history, from, analyser, rate));
    }

    // A tail faded out while it still fell had no floor before the fade: its fit follows it
    // up to the fade's start, under the level the fade leaves it at.
    if (tail.faded && !tail.steady)
        tail.floor = meanOf(framesOf(sounding, stretch).second);
    return tail;
}

std::array<double, 9> fitLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    std::array<double, 9> lines{};
    for (std::size_t k = 0; k < 9; ++k)
        lines[k] = std::max(bandPeaks[k] * deepestFit, tail.floor[k] * fromDb(floorMarginDb));
    return lines;
}

std::array<double, 9> floorUnderTail(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    std::array<double, 9> under{};
    if (!tail.steady)
        return under;
    const auto lines = fitLines(tail, bandPeaks);
    for (std::size_t k = 0; k < 9; ++k)
        if (onFloor(lines[k], bandPeaks[k]))
            under[k] = tail.floor[k];
    return under;
}

std::array<double, 9> comparedLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks)
{
    auto lines = fitLines(tail, bandPeaks);
    const auto under = floorUnderTail(tail, bandPeaks);
    for (std::size_t k = 0; k < 9; ++k)
        if (under[k] > 0.0)
            lines[k] = std::max(bandPeaks[k] * deepestFit, under[k]);
    return lines;
}

void setFloors(Target& t, const ShownTail& tail, const EnvelopeAnalyser& analyser, std::size_t length,
               double sampleRate)
{
    const auto wetPeaks = bandPeaks(t.wet), dryPeaks = bandPeaks(t.dry);
    t.floor = comparedLines(tail, wetPeaks);
    t.underTail = floorUnderTail(tail, wetPeaks);
    t.dryUnderTail = {};
    t.sourceFloor = {};

    // A noisy source (a recorded sound's own hiss) puts its floor into the dry clip, and so
    // into every candidate rendered from it, through the candidate's own reverb. Taken out of
    // the bounce alone, it would leave each candidate's tail flattened where the bounce's falls
    // on, and shorter decays would read closer. Where the dry clip carries a floor that a
    // reverb lifts near the bounce's (each under its band's peak), the bounce's, the dry clip's
    // and each candidate's floor are measured alike, over the clips' last 0.2 s, and each is
    // taken out of its own envelope. The bounce may show its floor further on: like is
    // compared with like, whatever of its tail that stretch still holds.
    const auto [first, last] = framesWithin(analyser, length, samples(stretchSeconds, sampleRate));
    t.floorFrames = {int(first), int(last) + 1};
    if (length == 0 || last >= std::size_t(std::min(t.wet.frames, t.dry.frames)))
        return;
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!(t.underTail[k] > 0.0))
            continue;
        const double dry = floorLevel(t.dry.bands[k], t);
        if (!(dry >= dryPeaks[k] * sourceFloorReach * (t.underTail[k] / wetPeaks[k])))
            continue;
        t.sourceFloor[k] = true;
        t.underTail[k] = floorLevel(t.wet.bands[k], t);
        t.dryUnderTail[k] = dry;
    }
}

std::array<double, 9> bandPeaks(const Envelopes& e)
{
    std::array<double, 9> peaks{};
    for (std::size_t k = 0; k < 9; ++k)
        for (const double v : e.bands[k])
            peaks[k] = std::max(peaks[k], v);
    return peaks;
}

namespace
{
// The decay that the bands carrying the tail show, from each band's top and the decay it
// shows (dB): the most over the bands whose top lies within 10 dB of the loudest band's. One
// band may stand more than 10 dB above all others, a slow low band that holds while the
// rest has fallen: it is judged with the bands within 10 dB of the next loudest, so that it
// does not leave out the bands that show the decay.
double carriedDecayDb(const std::array<double, 9>& top, const std::array<double, 9>& shown)
{
    const auto loudest = std::size_t(std::max_element(top.begin(), top.end()) - top.begin());
    double next = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (k != loudest)
            next = std::max(next, top[k]);
    const double reference = next < top[loudest] * fromDb(-10.0) ? next : top[loudest];
    double most = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (top[k] > 0.0 && top[k] >= reference * fromDb(-10.0))
            most = std::max(most, shown[k]);
    return most;
}

// Whether the bounce plays on at its last level for more than a second before `end`: its
// last 0.5 s no more than 3 dB quieter than the 0.5 s that ended 0.7 s earlier. A tail that
// has sunk into its floor does; a tail still falling, however slowly (6 dB/s for a 10 s
// reverb), or one cut in the lull that follows its first fall, does not.
bool playsOn(const Audio& bounce, std::size_t end)
{
    const double rate = bounce.sampleRate;
    const std::size_t half = samples(0.5, rate), apart = samples(0.7, rate);
    if (end < apart + half)
        return false;
    return power(bounce, end - apart - half, end - apart) <= power(bounce, end - half, end) * fromDb(3.0);
}
} // namespace

ShownDecay shownDecay(const Audio& bounce, double tailStarts)
{
    ShownDecay result;
    const double rate = bounce.sampleRate;
    const std::size_t n = std::min(bounce.left.size(), bounce.right.size());
    if (!(rate > 0.0) || n == 0)
        return result;
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const ShownTail tail = shownTail(bounce, analyser, {}, tailStarts);
    result.onFloor = tail.steady && playsOn(bounce, tail.end);
    result.faded = tail.faded;

    // The tail: frames whose window lies wholly past the dry sound's end and wholly before
    // the bounce's, less the two frames each side that the averages below take in.
    constexpr long radius = 2;
    const long hop = analyser.hop, half = analyser.fftSize / 2;
    const long start = long(std::ceil(std::max(tailStarts, 0.0) * rate)) + half;
    const long from = (start + hop - 1) / hop + radius;
    const long to = (long(tail.end) - half) / hop - radius;
    if (to < from)
        return result;

    // Each end of the tail is the mean over five frames of each one's five-frame mean (90 ms
    // in all, from raw band energies): a fast room still shows its top, and a tail's beating
    // counts for neither end. Only the frames of the two ends are analysed.
    const long span = std::min<long>(2 * radius + 1, to - from + 1);
    std::vector<std::complex<float>> scratch(std::size_t(analyser.fftSize));
    const auto levels = [&](long first) {
        std::array<double, 9> sum{}, energy{};
        for (long g = first - radius; g < first + span + radius; ++g)
        {
            // Frame g lies in as many of the five-frame means as the span's frames it is near.
            const long uses = std::min(g + radius, first + span - 1) - std::max(g - radius, first) + 1;
            analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(g), scratch, energy);
            for (std::size_t k = 0; k < 9; ++k)
                sum[k] += double(uses) * energy[k] / double(span * (2 * radius + 1));
        }
        return sum;
    };
    const auto first = levels(from), last = levels(to + 1 - span);
    std::array<double, 9> top{}, shown{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (analyser.binHi[k] <= analyser.binLo[k])
            continue;
        top[k] = first[k];
        shown[k] = std::clamp(db(top[k]) - db(last[k]), 0.0, 60.0);
    }
    result.db = carriedDecayDb(top, shown);
    result.enough = result.db >= cutTailDecayDb || (result.db >= floorTailDecayDb && tail.steady);
    return result;
}

double shownDecayDb(const Audio& bounce, double tailStarts)
{
    return shownDecay(bounce, tailStarts).db;
}

bool showsEnoughTail(const Audio& bounce, double tailStarts)
{
    return shownDecay(bounce, tailStarts).enough;
}

double soundEndsSeconds(const Audio& dry)
{
    const double rate = dry.sampleRate;
    const std::size_t sounding = soundingLength(dry);
    if (!(rate > 0.0) || sounding == 0)
        return 0.0;
    const std::size_t block = samples(blockSeconds, rate);
    const std::size_t blocks = (sounding + block - 1) / block;
    std::vector<double> level(blocks);
    for (std::size_t j = 0; j < blocks; ++j)
        level[j] = power(dry, j * block, std::min(sounding, (j + 1) * block));
    const double loudest = *std::max_element(level.begin(), level.end());
    const std::size_t stretch = std::min(sounding, samples(stretchSeconds, rate));
    const double trailing = power(dry, sounding - stretch, sounding);
    const double floor = trailing <= loudest * fromDb(-30.0) ? trailing : 0.0;
    const double line = std::max(loudest * fromDb(-50.0), floor * fromDb(10.0));
    for (std::size_t j = blocks; j-- > 0;)
        if (level[j] > line)
            return double(std::min(sounding, (j + 1) * block)) / rate;
    return 0.0;
}
} // namespace sorvan::match
