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

/** How far the engine's decay at 1 kHz may lie from the decay setting (a fraction either
    way) in the settings a search returns: the panel shows the decay setting as the 1 kHz
    decay. */
constexpr double mainBandHeld = 0.15;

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

/** The same decay per frequency, said with a decay setting that is the decay at 1 kHz. Where
    the lows or highs shelf reaches 1 kHz and sets its decay more than mainBandHeld away from
    the decay setting (a lows crossover at 2 kHz under a short lows share rings 1 kHz at a
    third of the setting), the setting becomes the 1 kHz decay and the shares and crossovers
    are refitted, within their ranges, to ring each third octave from 63 Hz to 16 kHz as
    before, keeping 1 kHz within mainBandHeld. Settings already within are returned as they
    are. Estimator calls only; any thread. */
Params heldAtMainBand(const Params& p);
} // namespace sorvan::match
