#pragma once

// The decay a reverb bounce shows per octave band once its dry sound has ended, and how far
// a candidate's decay lies from it over the same frames. The envelope comparison weighs
// every frame alike, and most frames of a bounce lie under its dry sound: where the dry
// sound is loud (a room mixed with much of it), settings that ring a fifth too long or too
// short in an octave can compare as close as the right ones. The tail after the dry sound
// holds the decay alone.
//
// The engine's estimator turns the bounce's decays into settings at no render's cost, so
// part of the search's first generation can start in the one narrow valley where the
// decay, its low and high ratios and their crossovers together give each octave its time.

#include "engine/Params.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/Target.h"

#include <array>
#include <vector>

namespace sorvan::match
{
/** Per octave band, the frames of the bounce's smoothed envelope (any floor under its tail
    taken out) that show its last tail, and the slope of a straight line through their
    levels: from 5 dB under the tail's top, once no frame's window or smoothing reaches back
    into the dry sound, down to 35 dB under the top or 3 dB over the bounce's floor, its end
    or the start of its fade. Deeper than the comparison's line where the bounce shows it: a
    room mixed with much dry sound may show its tail only 20 dB above a line 55 dB under its
    loudest frame. A band not compared, or showing less than 10 dB of tail, has no frames. */
struct TailLines
{
    std::array<int, 9> from{}, to{}; // frames [from, to) of the regular grid
    std::array<double, 9> slope{};   // dB per frame, below 0 where the band is measured
    double framesPerSecond = 100.0;

    bool measured(std::size_t band) const { return slope[band] < 0.0; }
    /** Seconds for 60 dB per band; 0 where not measured. */
    std::array<double, 9> seconds() const;
};

/** The bounce's tail lines. floorLines: per band, the energy of its envelope (less the
    floor taken out) under which it shows no tail: its floor or its last level with a
    margin. tailStarts: seconds at which the dry sound ends. Any thread. */
TailLines tailLines(const Target& target, const std::array<double, 9>& floorLines,
                    const EnvelopeAnalyser& analyser, double tailStarts, double sampleRate);

/** Per band, the candidate's 60 dB time over the bounce's, both from straight lines through
    the same frames (the candidate's envelope with its own floor taken out where the
    comparison takes it out), kept within 1/4..4 (a candidate that does not fall there counts
    as four times too long); 0 where the band is not measured. Any thread. */
std::array<double, 9> decayRatios(const TailLines& lines, const Target& target, const Envelopes& candidate);

/** The RMS over the measured bands of 10 log10 of the ratios: 0.6 dB for a decay 15 % off in
    every band. 0 when no band is measured. */
double decayDifferenceDb(const std::array<double, 9>& ratios);

/** Moves the five coordinates of the decay shape (decay, highs, lows and their crossovers)
    of x, the others held, towards where the engine's decay estimator for searchParams(base, x)
    comes closest to `seconds` in the bands where it is above 0 (least squares of the
    logarithms), by a pattern search of single coordinates from x's own values whose first
    step is firstStep. From a start far off it may stop short along the valley where the decay
    and its ratios trade, near where it started: the first generation's members that start
    from it keep some of the spread a search needs, and a corrected member moves part of the
    way, its render telling the next correction the rest. Estimator calls only; any thread. */
void fitDecayShape(const Params& base, std::vector<double>& x, const std::array<double, 9>& seconds,
                   double firstStep = 0.25);
} // namespace sorvan::match
