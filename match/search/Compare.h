#pragma once

// How close one candidate render comes to the target. The wet bounce's energy in each
// octave band is explained as a gain times the candidate's energy plus one common
// coefficient times the dry clip's energy (a bounce may still hold some dry sound, a
// candidate is rendered wet only); the gains are then refined to be unbiased in dB, and
// the level difference that remains is the search's cost.

#include "match/search/Target.h"

#include <algorithm>
#include <array>

namespace sorvan::match
{
/** The result of one comparison; energies are linear powers, differences in dB. */
struct Fit
{
    double dry = 0.0;               // coefficient of the dry clip's energy in the wet clip
    std::array<double, 9> gains{};  // energy gain per octave band on the candidate
    double differenceDb = 0.0;      // combined difference the search minimises
    double envelopeDb = 0.0;        // RMS level difference over the used band frames
    double onsetDb = 0.0;           // weighted RMS difference at the onsets (0 without)
    std::array<double, 9> bandDb{}; // RMS level difference per band over its used frames (0 unused)
};

/** Compares a candidate's envelopes with the target. perBand gives each band its own gain
    (the search stages), otherwise one gain serves all bands (the final measurement);
    ignoreDry fixes the dry coefficient at 0. Pure, no allocation, any thread. */
Fit compare(const Target& target, const Envelopes& candidate, bool perBand, bool ignoreDry);

/** Weighted RMS level error in dB at the target's onset frames, bands 3 to 8; 0 when the
    target has no onsets or no band qualifies. */
double onsetErrorDb(const Target& target, const Envelopes& candidate, double dry,
                    const std::array<double, 9>& gains);

/** A bounce's band energy with the floor under its tail taken out: never below 0. */
inline double withoutFloor(double energy, double floor)
{
    return std::max(energy - floor, 0.0);
}

/** The mean of an envelope band over the target's floor frames; 0 when the band does not
    reach them. */
double floorLevel(const std::vector<double>& band, const Target& target);

/** A candidate's own floor per band, measured as the bounce's: where it carries the dry
    clip's (Target::sourceFloor), floorLevel of its band; 0 elsewhere. */
std::array<double, 9> candidateFloor(const Target& target, const Envelopes& candidate);

/** 10 log10(max(x, 1e-30)) rounded to single precision: the match's level of an energy. */
float levelDb(double energy);
} // namespace sorvan::match
