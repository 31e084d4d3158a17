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

    // A floor holds its level: the stretch's four quarters within 2 dB of each other. A tail
    // falls faster than that unless its reverb time is 5 s or more.
    if (tail.end == sounding && stretch >= 4)
    {
        double quietest = trailing * 4.0, loudest = 0.0;
        for (std::size_t q = 0; q < 4; ++q)
        {
            const double p = power(bounce, sounding - stretch + q * stretch / 4,
                                   sounding - stretch + (q + 1) * stretch / 4);
            quietest = std::min(quietest, p);
            loudest = std::max(loudest, p);
        }
        tail.steady = loudest <= quietest * fromDb(2.0);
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
    std::array<double, 9> energy{};
    for (std::size_t f = first; f <= last && !stopRequested(stop); ++f)
    {
        analyser.frameEnergy(bounce.left.data(), bounce.right.data(), n, int(f), scratch, energy);
        for (std::size_t k = 0; k < 9; ++k)
            tail.floor[k] += energy[k] / double(last - first + 1);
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
