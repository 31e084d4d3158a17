#pragma once

// Fits the wet EQ section (cuts with their slopes, low shelf, bell, high shelf; tilt held
// at 0) to a target curve on the 26-band third-octave grid, in shape only: a constant
// offset is free, the envelope gains set the level. The response comes from the engine's
// closed-form estimator, never from rendering. For each of the six cut-slope
// configurations a differential evolution over nine coordinates is polished by a
// Nelder-Mead simplex; the lowest cost wins.

#include "engine/Params.h"
#include "match/search/FineSpectrum.h"

#include <array>
#include <random>

namespace sorvan::match
{
/** The EQ section's level in dB per third-octave band: the mean power over three points
    per band (f 2^(-1/9), f, f 2^(1/9)); a point at or above 0.49 sampleRate adds nothing
    but still counts; at least -120 dB. Pure, any thread. */
std::array<double, fineBands> eqFineDb(const Params& params, double sampleRate);

/** Replaces the EQ fields of params (both cut frequencies and slopes, the three bands,
    tilt 0) with the best fit to targetDb over the valid bands; every other field, the cut
    switches included, stays. Draws from rng only, on the calling thread, so the same
    arguments and generator state give the same result; the six configurations then run on
    up to `threads` threads at once (the calling one among them). About 36,000 cost
    evaluations; match job thread. */
void fitEq(Params& params, const std::array<double, fineBands>& targetDb,
           const std::array<bool, fineBands>& valid, double sampleRate, std::mt19937& rng, int threads = 1);
} // namespace sorvan::match
