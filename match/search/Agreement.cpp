#include "match/search/Agreement.h"

#include "engine/Reverb.h"
#include "match/search/MatchedPreset.h"
#include "match/search/ResponseDecay.h"
#include "match/search/SearchSpace.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace sorvan::match
{
bool usableResult(const Result& result)
{
    if (!std::isfinite(result.differenceDb) || !std::isfinite(result.gainDb))
        return false;
    // Where no band was measured (none compared), the figures are those of an empty
    // comparison and the settings fit nothing.
    if (std::none_of(std::begin(result.bandRmsDb), std::end(result.bandRmsDb),
                     [](float db) { return std::isfinite(db); }))
        return false;
    for (const auto& field : fields())
        if (!std::isfinite(field.get(result.params)))
            return false;
    return true;
}

std::array<bool, 9> thinOctaves(const std::array<double, 9>& bandwidthHz, double thinHz)
{
    std::array<bool, 9> thin{};
    for (std::size_t k = 0; k < thin.size(); ++k)
        thin[k] = bandwidthHz[k] > 0.0 && bandwidthHz[k] < thinHz;
    return thin;
}

int searchesNeeded(const std::array<double, 9>& reverbSeconds, double heldHz)
{
    for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
        if (bandHeld(k, heldHz) && !(reverbSeconds[k] > 0.0))
            return agreeingSearches;
    return 1;
}

std::uint32_t searchSeed(std::uint32_t seed, int index)
{
    return seed + 65536u * std::uint32_t(index);
}

Result agreedResult(const std::vector<Result>& settled, double sampleRate, bool calmHighs,
                    const StopHook& stop)
{
    if (settled.empty())
    {
        Result none;
        none.stopped = true;
        return none;
    }
    std::vector<const Result*> usable;
    for (const auto& r : settled)
        if (!r.stopped && usableResult(r))
            usable.push_back(&r);
    if (usable.empty())
        return settled.front();
    // By the figure alone, never by the seed: the user's own search has no say of its own.
    const Result* best =
        *std::min_element(usable.begin(), usable.end(),
                          [](const Result* a, const Result* b) { return a->differenceDb < b->differenceDb; });
    Result out = *best;
    out.searches = int(usable.size());
    out.evaluations = 0;
    out.seconds = 0.0;
    for (const auto& r : settled)
    {
        out.evaluations += r.evaluations;
        out.seconds += r.seconds;
    }
    if (usable.size() < 2)
        return out;
    // Each octave as the engine's response reads it, as settling reads it; where that falls
    // less than it reads (a very long octave), as the engine's estimator says.
    const double renderRate = std::min(sampleRate, 96000.0);
    std::array<double, 9> shortest{}, longest{};
    shortest.fill(std::numeric_limits<double>::infinity());
    for (const auto* r : usable)
    {
        const auto rings = engineDecay(r->params, renderRate, calmHighs, stop);
        if (stopRequested(stop))
        {
            out.stopped = true;
            return out;
        }
        for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
        {
            const double t =
                rings[k] > 0.0 ? rings[k] : double(Reverb::decayAt(r->params, octaveCentreHz(int(k))));
            shortest[k] = std::min(shortest[k], t);
            longest[k] = std::max(longest[k], t);
        }
    }
    for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
        out.disputed[k] = !out.settled[k] && bandHeld(k, out.heldHz) &&
                          longest[k] > shortest[k] * (1.0 + double(agreementBar));
    return out;
}
} // namespace sorvan::match
