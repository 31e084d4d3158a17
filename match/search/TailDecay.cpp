#include "match/search/TailDecay.h"

#include "engine/Reverb.h"
#include "match/search/Compare.h"
#include "match/search/SearchSpace.h"

#include <algorithm>
#include <cmath>

namespace sorvan::match
{
namespace
{
constexpr double topSeconds = 0.1; // the tail's top is looked for this long after it starts
constexpr double fromDb = 5.0;     // the line starts this far under the top
constexpr double toDb = 35.0;      // and ends this far under it
constexpr double lineMarginDb = 3.0;
// A band shown less deeply than this gives no line: over a few dB the envelope's wandering
// outweighs its slope. Shallower than a whole bounce, lines still serve: a bounce cut, faded
// or over a floor 10 to 25 dB into its tail reads its decay closer with them than steered by
// its envelopes alone, which pull short rooms' low octaves far long.
constexpr double leastSpanDb = 10.0;
constexpr int leastFrames = 5;
// A band off by more than this (58 %) counts no more: a tail that no decay of the engine
// follows (a bounce whose low octaves ring on with the source's own tone) must not pull the
// other bands off to come closer to it.
constexpr double ratioCapDb = 2.0;

double levelOf(double energy)
{
    return 10.0 * std::log10(std::max(energy, 1e-30));
}

// The slope (dB per frame) of the least-squares line through the levels of energies [from, to),
// with a floor taken out of them.
double slopeOf(const std::vector<double>& energies, int from, int to, double floor = 0.0)
{
    const double mid = 0.5 * double(from + to - 1);
    double sxy = 0.0, sxx = 0.0;
    for (int f = from; f < to; ++f)
    {
        sxy += (double(f) - mid) * levelOf(withoutFloor(energies[std::size_t(f)], floor));
        sxx += (double(f) - mid) * (double(f) - mid);
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}
} // namespace

std::array<double, 9> TailLines::seconds() const
{
    std::array<double, 9> s{};
    for (std::size_t k = 0; k < 9; ++k)
        if (measured(k))
            s[k] = -60.0 / (slope[k] * framesPerSecond);
    return s;
}

TailLines tailLines(const Target& target, const std::array<double, 9>& floorLines,
                    const EnvelopeAnalyser& analyser, double tailStarts, double sampleRate)
{
    TailLines lines;
    const double hop = double(analyser.hop);
    lines.framesPerSecond = sampleRate / hop;
    const int frames = target.wet.frames;
    std::vector<double> tail(std::size_t(std::max(frames, 0)));
    for (int k = 0; k < 9; ++k)
    {
        const auto band = std::size_t(k);
        // A band cut by the Nyquist frequency holds only part of its octave: a reverb's decay
        // that changes across it reads unlike the whole octave's.
        const double upperEdge = double(octaveCentreHz(k)) * 1.4142135623730951;
        if (!target.valid[band] || int(target.wet.bands[band].size()) < frames ||
            upperEdge > 0.5 * sampleRate)
            continue;
        // The first frame whose window and moving average lie wholly past the dry sound.
        const int clear = int(std::ceil((tailStarts * sampleRate + 0.5 * analyser.fftSize) / hop)) +
                          EnvelopeAnalyser::smoothingRadius(k);
        if (clear >= frames)
            continue;
        for (int f = clear; f < frames; ++f)
            tail[std::size_t(f)] =
                withoutFloor(target.wet.bands[band][std::size_t(f)], target.underTail[band]);
        const auto level = [&](int f) { return levelOf(tail[std::size_t(f)]); };
        int top = clear;
        const int lookTo = std::min(frames, clear + int(std::lround(topSeconds * lines.framesPerSecond)) + 1);
        for (int f = clear; f < lookTo; ++f)
            if (level(f) > level(top))
                top = f;
        const double peak = level(top);
        const double bottom = std::max(peak - toDb, levelOf(floorLines[band]) + lineMarginDb);
        int from = top;
        while (from < frames && level(from) > peak - fromDb)
            ++from;
        int to = from;
        while (to < frames && level(to) > bottom)
            ++to;
        if (to - from < leastFrames || peak - level(to - 1) < leastSpanDb)
            continue;
        const double slope = slopeOf(tail, from, to);
        if (slope < 0.0)
        {
            lines.from[band] = from;
            lines.to[band] = to;
            lines.slope[band] = slope;
        }
    }
    return lines;
}

std::array<double, 9> decayRatios(const TailLines& lines, const Target& target, const Envelopes& candidate)
{
    std::array<double, 9> ratios{};
    const auto own = candidateFloor(target, candidate);
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!lines.measured(k) || int(candidate.bands[k].size()) < lines.to[k])
            continue;
        const double slope = slopeOf(candidate.bands[k], lines.from[k], lines.to[k], own[k]);
        // Times go as the inverse of the slopes.
        ratios[k] = slope < 0.0 ? std::clamp(lines.slope[k] / slope, 0.25, 4.0) : 4.0;
    }
    return ratios;
}

double decayDifferenceDb(const std::array<double, 9>& ratios)
{
    double squares = 0.0;
    int count = 0;
    for (const double r : ratios)
        if (r > 0.0)
        {
            const double d = std::min(std::abs(10.0 * std::log10(r)), ratioCapDb);
            squares += d * d;
            ++count;
        }
    return count > 0 ? std::sqrt(squares / count) : 0.0;
}

void fitDecayShape(const Params& base, std::vector<double>& x, const std::array<double, 9>& seconds,
                   double firstStep)
{
    static constexpr std::size_t shape[] = {0, 3, 4, 5, 6};
    const auto misfit = [&](const std::vector<double>& y) {
        const Params p = searchParams(base, y);
        double e = 0.0;
        for (int k = 0; k < 9; ++k)
            if (seconds[std::size_t(k)] > 0.0)
            {
                const double r =
                    std::log(double(Reverb::decayAt(p, octaveCentreHz(k))) / seconds[std::size_t(k)]);
                e += r * r;
            }
        return e;
    };
    double best = misfit(x);
    for (double step = firstStep; step > 1e-3; step *= 0.5)
        for (bool moved = true; moved;)
        {
            moved = false;
            for (const std::size_t d : shape)
                for (const double sign : {-1.0, 1.0})
                {
                    std::vector<double> y = x;
                    y[d] = std::clamp(y[d] + sign * step, 0.0, 1.0);
                    if (const double e = misfit(y); e < best)
                    {
                        best = e;
                        x = std::move(y);
                        moved = true;
                    }
                }
        }
}
} // namespace sorvan::match
