/*
 * Renders reverb settings over the dry clip in blocks of at most renderBlock samples and turns the
 * renders into envelopes, fine spectra and a per-band level correction. An engine is built for
 * each render; within Clips it first plays the lead-in, so the clip starts with the lead-in's tail
 * already ringing. Envelopes are measured either block by block as the render is made or from a
 * whole render, when the fine spectrum or the smear error is wanted too. Every render loop polls
 * the stop hook and may end early, so callers must check for a stop before trusting a result.
 */
#include "match/search/Clips.h"

#include "engine/FarDistance.h"
#include "engine/Reverb.h"
#include "match/search/ShownTail.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sorvan::match
{
std::unique_ptr<Reverb> candidateEngine(double sampleRate, const Params& params, bool calmHighs)
{
    auto engine = std::make_unique<Reverb>();
    engine->prepare(sampleRate, renderBlock);
    engine->calmHighs = calmHighs;
    engine->target = params;
    // Folds the engine's own copy, so the caller's params stay as they were.
    foldFarDistance(engine->target);
    engine->dirty = true;
    return engine;
}

// Processes in place over a copy of the dry clip, with no lead-in. After a stop, the samples from
// the current block on are still dry.
void renderInto(const Audio& dry, const Params& params, bool calmHighs, std::vector<float>& left,
                std::vector<float>& right, const StopHook& stop)
{
    const auto engine = candidateEngine(dry.sampleRate, params, calmHighs);
    left = dry.left;
    right = dry.right;
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t s = 0; s < n; s += renderBlock)
    {
        if (timeToLook(s) && stopRequested(stop))
            break;
        engine->process(left.data() + s, right.data() + s, int(std::min<std::size_t>(renderBlock, n - s)));
    }
}

// Members initialise in the order the class declares them, so stop and dry must be declared ahead
// of coarse, fine and smear, which read them. The rate comes from dry because trimmedDry has been
// moved from by then.
Clips::Clips(Audio trimmedDry, const Audio& trimmedWet, bool wetHasNoDry, StopHook stopHook, Audio leadIn)
    : stop(std::move(stopHook)), dry(std::move(trimmedDry)), lead(std::move(leadIn)),
      coarse(dry.sampleRate, 0.01, 0.04), fine(dry.sampleRate, 0.0025, 0.005),
      smear(dry, trimmedWet, wetHasNoDry, stop)
{
}

// Returns null when a stop interrupts the lead-in, so each caller must test the pointer before
// processing. An empty lead-in gives a fresh engine.
std::unique_ptr<Reverb> Clips::engineFor(const Params& params, bool calmHighs) const
{
    auto engine = candidateEngine(dry.sampleRate, params, calmHighs);
    const std::size_t n = std::min(lead.left.size(), lead.right.size());
    float left[renderBlock], right[renderBlock];
    for (std::size_t s = 0; s < n; s += renderBlock)
    {
        if (timeToLook(s) && stopRequested(stop))
            return nullptr;
        const auto count = std::min<std::size_t>(renderBlock, n - s);
        std::copy_n(lead.left.data() + s, count, left);
        std::copy_n(lead.right.data() + s, count, right);
        // The output is discarded; the lead-in is played only for the state it leaves in the
        // engine.
        engine->process(left, right, int(count));
    }
    return engine;
}

void Clips::render(const Params& params, bool calmHighs, std::vector<float>& left,
                   std::vector<float>& right) const
{
    // Copied before the engine is made, so a stop during the lead-in leaves the outputs at the
    // clip's length, holding dry samples.
    left = dry.left;
    right = dry.right;
    const auto engine = engineFor(params, calmHighs);
    if (engine == nullptr)
        return;
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t s = 0; s < n; s += renderBlock)
    {
        if (timeToLook(s) && stopRequested(stop))
            break;
        engine->process(left.data() + s, right.data() + s, int(std::min<std::size_t>(renderBlock, n - s)));
    }
}

Envelopes Clips::envelopesOf(const Params& params, bool calmHighs, std::vector<FineFrame>* fineOut,
                             float* smearDb) const
{
    const std::size_t n = dry.left.size();
    if (fineOut == nullptr && smearDb == nullptr)
    {
        // Only the envelopes: each block is measured as soon as it is rendered, so the render
        // never lives whole in memory.
        EnvelopeAnalyser::Stream grid(coarse, n);
        EnvelopeAnalyser::Stream onsets(fine, n, &target.positions);
        const auto engine = engineFor(params, calmHighs);
        // No engine means a stop during the lead-in: nothing is rendered and the envelopes are
        // read from a stream that was fed nothing.
        const std::size_t rendered = engine != nullptr ? std::min(n, dry.right.size()) : 0;
        float left[renderBlock], right[renderBlock];
        for (std::size_t s = 0; s < rendered; s += renderBlock)
        {
            if (timeToLook(s) && stopRequested(stop))
                break;
            const auto count = std::min<std::size_t>(renderBlock, rendered - s);
            std::copy_n(dry.left.data() + s, count, left);
            std::copy_n(dry.right.data() + s, count, right);
            engine->process(left, right, int(count));
            grid.push(left, right, count, stop);
            if (!target.positions.empty())
                onsets.push(left, right, count, stop);
        }
        Envelopes e = grid.envelopes();
        if (!target.positions.empty())
            e.at = onsets.energiesAt();
        return e;
    }

    Audio rendered;
    rendered.sampleRate = dry.sampleRate;
    render(params, calmHighs, rendered.left, rendered.right);
    if (fineOut != nullptr)
        *fineOut = fineSpectrum(rendered.left.data(), rendered.right.data(), n, dry.sampleRate, stop);
    if (smearDb != nullptr)
        *smearDb = smear.errorDb(rendered, nullptr);
    return envelopesOfRender(rendered);
}

Envelopes Clips::envelopesOfRender(const Audio& render) const
{
    const std::size_t n = dry.left.size();
    Envelopes e = coarse.analyse(render.left.data(), render.right.data(), n, stop);
    if (!target.positions.empty())
        e.at = fine.analyseAt(render.left.data(), render.right.data(), n, target.positions, stop);
    return e;
}

// Fits one gain per fine band, then shifts the bands so that each usable octave's mean agrees with
// the gain the fit gave that octave. With no frames to compare, the fine gains stay at 0 dB and
// the shifts alone make the result.
std::array<double, fineBands> Clips::missingDb(const std::vector<FineFrame>& renderFine, const Fit& fit) const
{
    std::array<double, fineBands> missing{};
    const std::size_t frames = std::min({wetFine.size(), renderFine.size(), dryFine.size()});
    // The tone is fitted over the span the envelopes compare: where the bounce sits on a floor
    // (an octave whose fit line lies above 55 dB under its peak), a frame that lies wholly
    // where the octave has sunk to that line holds the floor, not the reverb. A clean bounce's
    // quiet frames still count.
    const auto peaks = bandPeaks(target.wet);
    const auto shown = [&](std::size_t t, std::size_t b) {
        const std::size_t k = std::min<std::size_t>(b / 3, 8);
        const auto& wet = target.wet.bands[k];
        if (wet.empty() || !onFloor(target.floor[k], peaks[k]))
            return true;
        const auto hop = std::size_t(coarse.hop);
        const std::size_t first = t * fineHop / hop;
        // Every coarse frame from the fine frame's first sample to its end is looked at, and one
        // above the floor is enough. A fine frame starting past the last coarse frame leaves the
        // loop empty and is not counted.
        const std::size_t last = std::min(wet.size() - 1, (t * fineHop + fineFrameSize) / hop);
        for (std::size_t f = first; f <= last; ++f)
            if (wet[f] > target.floor[k])
                return true;
        return false;
    };
    if (frames > 0)
    {
        for (std::size_t b = 0; b < fineBands; ++b)
        {
            double num = 0.0, den = 0.0;
            for (std::size_t t = 0; t < frames; ++t)
            {
                if (!shown(t, b))
                    continue;
                // Weighting by the inverse square of the wet level makes the errors relative, so
                // loud frames don't decide the fit alone; fineFloor bounds the weight of
                // near-silent ones.
                const double w = 1.0 / ((fineFloor[b] + wetFine[t][b]) * (fineFloor[b] + wetFine[t][b]));
                const double r = renderFine[t][b];
                num += w * r * (wetFine[t][b] - fit.dry * dryFine[t][b]);
                den += w * r * r;
            }
            // Least-squares gain from the render to the wet energy less the fit's dry share. That
            // difference can be negative, so the gain is held above zero before it is turned into
            // decibels; a band with no frame to fit keeps a gain of 1.
            const double a = den > 0.0 ? std::max(num / den, 1e-6) : 1.0;
            missing[b] = levelDb(a);
        }
    }

    std::array<bool, 9> usable{};
    std::array<double, 9> correction{};
    for (int k = 0; k < 9; ++k)
    {
        double sum = 0.0;
        int count = 0;
        for (int b = 3 * k; b < std::min(3 * k + 3, fineBands); ++b)
            if (fineValid[std::size_t(b)])
            {
                sum += missing[std::size_t(b)];
                ++count;
            }
        usable[std::size_t(k)] = count > 0 && target.valid[std::size_t(k)];
        // With thirds at 1, 2 and 6 dB the mean is 3; a fitted octave gain of 5 dB gives a
        // correction of 2, and the thirds become 3, 4 and 8, whose mean is 5.
        if (usable[std::size_t(k)])
            correction[std::size_t(k)] = double(levelDb(fit.gains[std::size_t(k)])) - sum / count;
    }

    std::array<double, fineBands> out = missing;
    for (int b = 0; b < fineBands; ++b)
    {
        const int k0 = b / 3;
        // Searches outwards for the nearest usable octave, the lower one first on a tie: band 4
        // lies in octave 1, and if that is unusable, octave 0 is tried before octave 2. With no
        // usable octave the band keeps its uncorrected value.
        for (int s = 0; s <= 8; ++s)
        {
            if (k0 - s >= 0 && usable[std::size_t(k0 - s)])
            {
                out[std::size_t(b)] += correction[std::size_t(k0 - s)];
                break;
            }
            if (k0 + s <= 8 && usable[std::size_t(k0 + s)])
            {
                out[std::size_t(b)] += correction[std::size_t(k0 + s)];
                break;
            }
        }
    }
    return out;
}
} // namespace sorvan::match
