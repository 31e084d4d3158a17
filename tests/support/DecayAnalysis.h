#pragma once

#include <vector>

namespace sorvan::test
{
/** The signal through an octave-wide band-pass centred on hz (two cookbook band-pass
    sections in series). */
std::vector<float> octaveBand(const std::vector<float>& x, double hz, double sampleRate);

/** Reverberation time from the -5 to -35 dB span of the Schroeder backward integral of
    x's energy, extrapolated to 60 dB; 0 when the signal never falls 35 dB. */
double t30Seconds(const std::vector<float>& x, double sampleRate);

/** The same from the span between fromDb and toDb (both under 0, fromDb the higher);
    0 when the signal never falls to toDb. */
double decaySeconds(const std::vector<float>& x, double sampleRate, double fromDb, double toDb);
} // namespace sorvan::test
