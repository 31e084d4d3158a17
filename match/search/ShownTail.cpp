#include "match/search/ShownTail.h"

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

// The weighted mean of values with their spreads, and its spread, over the bands that sound
// in both trends.
std::pair<double, double> pooled(const Trend& a, const Trend& b, const std::array<double, 9>& value,
                                 const std::array<double, 9>& spread)
{
    double weights = 0.0, sum = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (a.sounds[k] && b.sounds[k] && spread[k] > 0.0)
        {
            weights += 1.0 / (spread[k] * spread[k]);
            sum += value[k] / (spread[k] * spread[k]);
        }
    return weights > 0.0 ? std::pair{sum / weights, 1.0 / std::sqrt(weights)} : std::pair{0.0, 0.0};
}

// Whether the bounce ends on its floor. Its last 0.2 s hold their level, in every band and
// over all bands together: on a floor's last 0.2 s a tail of 2 s or less falls at any rate,
// one of 5 s at 44.1 kHz and above. A tail that fell faster than 20 dB/s (3 s) over the
// second before would still fall measurably there: holding, it has sunk into its floor. A
// slower tail falls too little in 0.2 s to tell, but it fell as slowly in the second
// before, in a straight line that its last 0.2 s continue within a fraction of a dB. Its
// last 0.2 s are a floor when they fall slower than that second by four spreads, or at
// least half as slowly and off its line by four spreads and half a dB: the fall bent into a
// level that holds, or that second held more than a tail's fall.
bool endsOnFloor(const Trend& last, const Trend& before)
{
    if (!last.measured)
        return false;
    for (std::size_t k = 0; k < 9; ++k)
        if (last.sounds[k] && falls(last.slope[k], last.slopeSpread[k]))
            return false;
    const auto [lastSlope, lastSpread] = pooled(last, last, last.slope, last.slopeSpread);
    if (falls(lastSlope, lastSpread))
        return false;
    if (!before.measured)
        return true;
    const auto [beforeSlope, beforeSpread] = pooled(before, before, before.slope, before.slopeSpread);
    if (!falls(beforeSlope, beforeSpread) || beforeSlope < -20.0 ||
        lastSlope - beforeSlope > 4.0 * std::hypot(lastSpread, beforeSpread))
        return true;
    if (lastSlope < beforeSlope / 2.0)
        return false;
    const double gap = last.centre - before.centre;
    std::array<double, 9> above{}, spread{};
    for (std::size_t k = 0; k < 9; ++k)
    {
        above[k] = last.level[k] - (before.level[k] + before.slope[k] * gap);
        spread[k] = std::sqrt(last.levelSpread[k] * last.levelSpread[k] +
                              before.levelSpread[k] * before.levelSpread[k] +
                              gap * gap * before.slopeSpread[k] * before.slopeSpread[k]);
    }
    const auto [height, heightSpread] = pooled(last, before, above, spread);
    return std::abs(height) > 0.5 + 4.0 * heightSpread;
}
} // namespace

ShownTail shownTail(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop)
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
    // trailing level is followed within 25 ms by one within 6 dB of it. The shortest reverb
    // falls 5 dB in 25 ms; a dry sound that stops so fast leaves no tail above the floor.
    const std::size_t block = samples(blockSeconds, rate);
    const std::size_t blocks = sounding / block;
    const auto blockPower = [&](std::size_t j) {
        return power(bounce, sounding - (j + 1) * block, sounding - j * block);
    };
    for (std::size_t j = 0; j < blocks; ++j)
    {
        if (!(blockPower(j) > trailing * fromDb(20.0)))
            continue;
        for (std::size_t later = j; later-- > 0 && j - later <= 5;)
            if (blockPower(later) <= trailing * fromDb(6.0))
            {
                tail.end = sounding - j * block;
                break;
            }
        break;
    }

    // The floor: the mean raw energy of the frames that lie inside the trailing stretch
    // (the frame nearest its middle when none fits).
    const std::size_t half = std::size_t(analyser.fftSize / 2);
    const std::size_t hop = std::size_t(analyser.hop);
    const std::size_t from = sounding - stretch;
    std::size_t first = (from + half + hop - 1) / hop;
    std::size_t last = sounding >= half ? (sounding - half) / hop : 0;
    if (first > last || first * hop < half)
        first = last = (from + stretch / 2) / hop;
    std::vector<std::complex<float>> scratch(std::size_t(analyser.fftSize));
    std::vector<std::array<double, 9>> frames;
    for (std::size_t f = first; f <= last && !stopRequested(stop); ++f)
    {
        frames.emplace_back();
        analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(f), scratch, frames.back());
        for (std::size_t k = 0; k < 9; ++k)
            tail.floor[k] += frames.back()[k] / double(last - first + 1);
    }

    // Only an uncut bounce ends on its floor: after a cut the stretch holds what follows it.
    // The second before the stretch tells a floor from a slow tail.
    if (tail.end == sounding)
    {
        const std::size_t earlier = samples(floorHistorySeconds, rate);
        const std::size_t start = sounding > earlier + stretch ? sounding - earlier - stretch : 0;
        const std::size_t from2 = (start + half + hop - 1) / hop;
        std::vector<std::array<double, 9>> history;
        for (std::size_t f = from2; f < first && !stopRequested(stop); ++f)
        {
            history.emplace_back();
            analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(f), scratch, history.back());
        }
        tail.steady =
            endsOnFloor(trendOf(frames, first, analyser, rate), trendOf(history, from2, analyser, rate));
    }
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

std::array<double, 9> bandPeaks(const Envelopes& e)
{
    std::array<double, 9> peaks{};
    for (std::size_t k = 0; k < 9; ++k)
        for (const double v : e.bands[k])
            peaks[k] = std::max(peaks[k], v);
    return peaks;
}

double shownDecayDb(const Audio& bounce, double tailStarts)
{
    const double rate = bounce.sampleRate;
    const std::size_t n = std::min(bounce.left.size(), bounce.right.size());
    if (!(rate > 0.0) || n == 0)
        return 0.0;
    const EnvelopeAnalyser analyser(rate, 0.01, 0.04);
    const ShownTail tail = shownTail(bounce, analyser);

    // The tail: frames whose window lies wholly past the dry sound's end and wholly before
    // the bounce's, less the two frames each side that the averages below take in.
    constexpr long radius = 2;
    const long hop = analyser.hop, half = analyser.fftSize / 2;
    const long start = long(std::ceil(std::max(tailStarts, 0.0) * rate)) + half;
    const long from = (start + hop - 1) / hop + radius;
    const long to = (long(tail.end) - half) / hop - radius;
    if (to < from)
        return 0.0;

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
    const double loudest = *std::max_element(top.begin(), top.end());
    if (!(loudest > 0.0))
        return 0.0;
    double most = 0.0;
    for (std::size_t k = 0; k < 9; ++k)
        if (top[k] >= loudest * fromDb(-10.0))
            most = std::max(most, shown[k]);
    return most;
}

bool showsEnoughTail(const Audio& bounce, double tailStarts)
{
    const double shown = shownDecayDb(bounce, tailStarts);
    if (shown >= cutTailDecayDb)
        return true;
    const EnvelopeAnalyser analyser(bounce.sampleRate, 0.01, 0.04);
    return shown >= floorTailDecayDb && shownTail(bounce, analyser).steady;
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
