#pragma once

// Bounces as users export them, made by the tests and the bench: a phrase of hits, a small
// reverb of another design than the engine's, the steady floors of hardware and analogue
// chains, and the ways an export ends. Every level is relative to the bounce's sample peak.

#include "engine/Params.h"
#include "tests/support/EngineRender.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sorvan::test
{
/** Hits every half second: a burst of pink noise (20 ms time constant) over a plucked
    tone, so that every octave from 125 Hz to the top rings. Silence after the last hit;
    seconds long at the rate. */
std::vector<float> hitPhrase(double sampleRate, double seconds, int hits);

/** A phrase whose notes ring on after they are played, as a piano's do: a note every half
    second, each held 0.4 s while its partials (fundamentals 131 to 392 Hz, partials up to
    5 kHz) fade at 6 to 20 dB/s, then released, after which every partial falls at
    60 / releaseSeconds dB/s. The dry sound passes 50 dB under its loudest some 0.6 s after
    the last release (releaseSeconds 1) and rings on under that, down to 100 dB under and
    beyond. Silence after; seconds long at the rate. */
std::vector<float> ringingPhrase(double sampleRate, double seconds, int notes, double releaseSeconds);

/** A chord held from the start (A, C sharp and E: 220, 277.2 and 329.6 Hz), each note with
    `partials` partials at 0.1 / partial, faded in over 20 ms and let go over the 50 ms that
    end at heldSeconds. At 1 and 2 kHz it holds energy in a few lines only. Silence after;
    seconds long at the rate. */
std::vector<float> heldChord(double sampleRate, double seconds, double heldSeconds, int partials);

/** hits - 1 hits of hitPhrase, then a tom: a 100 Hz tone, its pitch falling a little,
    struck with a short burst and ringing with a T60 of ringSeconds, down to 115 dB under
    its peak and beyond, within the clip. */
std::vector<float> tomPhrase(double sampleRate, double seconds, int hits, double ringSeconds);

/** Pink noise (about -3 dB per octave) of unit RMS from an explicit seed. */
std::vector<float> pinkNoise(int length, std::uint32_t seed);

/** A reverb that is not the engine's: four diffusing all-passes, then sixteen delay lines
    of 21 to 79 ms under an orthogonal feedback matrix, each line losing energy so that the
    network rings for lowRt60 seconds below the crossover and highRt60 above it (a split of
    24 dB per octave). The input's mono sum goes in; the output is the dry input times
    dryGain plus the network's stereo output. */
struct DelayNetwork
{
    double lowRt60 = 2.0;
    double highRt60 = 1.0;
    double crossoverHz = 2000.0;
    float dryGain = 0.0f;
};
Stereo render(const DelayNetwork& reverb, const Stereo& input, double sampleRate);

/** A room far smaller than any the engine makes: a response of exponentially decaying noise
    (independent in each channel) that rings for rt60 seconds and ends where it lies endsDb
    down, as a small room's computed response ends under its own floor: its tail drops from
    there into silence in one step, as a cut tail does. The input's mono sum goes in; the
    output is wet only. */
struct SmallRoom
{
    double rt60 = 0.1;
    double endsDb = 30.0;
};
Stereo render(const SmallRoom& room, const Stereo& input, double sampleRate);

/** Largest absolute sample over both channels. */
float peakOf(const Stereo& x);

/** Independent white or pink noise in each channel, of the given RMS. */
Stereo floorNoise(std::size_t length, float rms, bool pink, std::uint32_t seed);

/** x + y over x's length (y at least as long). */
void addTo(Stereo& x, const Stereo& y);

/** The bounce cut at a sample and then silent (digital silence) up to its former length,
    or ended there (nothing follows). */
void cutAt(Stereo& x, std::size_t at, bool silenceFollows);

/** The bounce faded out from sample `at` over `length` samples, as an editor's fade-out
    does: its gain falls from 1 to 0 along a straight line, or along half a cosine (an
    S-curve); the bounce ends with the fade. */
void fadeOut(Stereo& x, std::size_t at, std::size_t length, bool sCurve);

/** The bounce faded out from sample `at` over `length` samples along a straight line in dB
    (an exponential fade), depthDb down at its end, where the bounce ends. */
void fadeOutInDb(Stereo& x, std::size_t at, std::size_t length, double depthDb);

/** The first sample after `from` at which the bounce's RMS over 50 ms blocks falls under
    `rms` (where a clean tail sinks under a floor of that RMS); its length when it never does. */
std::size_t sinksUnder(const Stereo& x, double sampleRate, std::size_t from, float rms);

/** The first sample after `from` at which a peak meter over 50 ms blocks reads dbUnderPeak
    under the bounce's sample peak or less; the bounce's length when it never does. */
std::size_t meterReads(const Stereo& x, double sampleRate, std::size_t from, float dbUnderPeak);

/** The octaves whose decay the tests judge: 250 Hz, 1 kHz and 4 kHz. */
constexpr std::array<double, 3> judgedOctaves{250.0, 1000.0, 4000.0};

/** T30 in seconds of a reverb's impulse response in one octave (Schroeder integral, -5 to
    -35 dB); 0 when it never falls 35 dB. */
double octaveT30(const Stereo& impulseResponse, double hz, double sampleRate);

/** The same from the span of the Schroeder integral between fromDb and toDb, extrapolated
    to 60 dB: how the slope of a decay that is not one line changes as it falls. */
double octaveDecaySeconds(const Stereo& impulseResponse, double hz, double sampleRate, double fromDb,
                          double toDb);

/** The impulse response of the engine with these settings, wet only, seconds long. */
Stereo impulseResponse(Params p, double sampleRate, double seconds);
/** The impulse response of the delay network, wet only, seconds long. */
Stereo impulseResponse(DelayNetwork reverb, double sampleRate, double seconds);

/** dB of decay a bounce shows in one octave, all through the octave's band-pass: the clean
    tail's level over the 50 ms from `tailStarts` (a sample index) down to the larger of its
    level over the 50 ms before `tailEnds` and the floor's mean level (floor may be empty). */
double shownSpanDb(const Stereo& cleanBounce, const Stereo& floor, std::size_t tailStarts,
                   std::size_t tailEnds, double hz, double sampleRate);
} // namespace sorvan::test
