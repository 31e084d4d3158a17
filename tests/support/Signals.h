#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace sorvan::test
{
/** Non-finite input for the tests that feed it. */
inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();

/** Deterministic white noise in -amplitude..amplitude from an explicit seed. */
std::vector<float> noise(int length, std::uint32_t seed, float amplitude = 1.0f);
/** A sine of the given frequency and amplitude. */
std::vector<float> sine(int length, double hz, double sampleRate, float amplitude = 1.0f);
/** A unit impulse at sample 0 followed by silence. */
std::vector<float> impulse(int length, float amplitude = 1.0f);
/** A phrase of notes, one every half second (0.45 s of a tone and its third harmonic, each
    dying away with a 0.12 s time constant), then silence; seconds long at the rate. */
std::vector<float> decayingTones(double sampleRate, double seconds, int notes = 8);
/** True when every sample is finite. */
bool allFinite(const std::vector<float>& x);
/** Largest second difference over [from, to) relative to the level around it (a span of
    480 samples more on each side). A click shows as a second difference far above what the
    level of a low tone allows; a crossfade only moves the tone's level and phase, and may
    dip it in passing, hence the wider span for the level. */
double clickRatio(const std::vector<float>& x, int from, int to);

/** Largest absolute difference between two equally long signals. */
float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b);
} // namespace sorvan::test
