#pragma once

// The unit cube the match search moves through: one coordinate in 0..1 per searched
// setting, mapped to engine units and back. Setters compute in double and store into the
// single-precision fields; getters place a search at given settings.

#include "engine/Params.h"

#include <vector>

namespace sorvan::match
{
/** The decays, in seconds, that the search sets: the reverb's own range. */
constexpr double shortestDecaySeconds = 0.3;
constexpr double longestDecaySeconds = 30.0;

/** One searched setting: writes its field for a coordinate, reads the coordinate back. */
struct Dim
{
    void (*set)(Params& p, double x);
    double (*get)(const Params& p);
};

/** The twelve main dimensions, in this order: decay, size, pre-delay, highs, lows, highs
    crossover, lows crossover, attack, early level, density, soft start, distance. */
const std::vector<Dim>& searchDims();

/** The four motion dimensions: mod, chorus, mod rate, chorus rate. */
const std::vector<Dim>& motionDims();

/** The early-reflection level in dB (-24 = off, at most +12) of Params::early, and its
    inverse (at or below -23.999 dB the reflections are off); single precision. */
float earlyLevelDb(float early);
float earlyForLevelDb(float db);

/** The settings of one candidate render: base with the twelve coordinates x applied, the
    crossovers kept an octave apart, and everything the search does not fit by rendering
    (EQ gains and cuts, ducking, bass mono, freeze) neutralised into a wet-only render.
    The motion fields are left as base holds them. Any thread. */
Params searchParams(const Params& base, const std::vector<double>& x);
} // namespace sorvan::match
