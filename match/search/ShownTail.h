#pragma once

// What a reverb bounce shows of its tail. Real bounces sit on a floor (hardware, noisy
// sources, analogue chains, a room's noise), end soon after the tail sinks into it, stop at
// a meter reading, are cut and followed by digital silence, or are faded out. The match fits
// each octave band only from its peak down to the first of: 55 dB under the band's peak, the
// bounce's own floor plus a margin, and the point where the bounce ends, drops out far
// faster than any reverb decays, or begins to fade out. A floor fitted as reverb would read
// as a decay many times too long, a fade as one too short.

#include "match/search/Audio.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/StopHook.h"

#include <array>
#include <cstddef>
#include <utility>

namespace sorvan::match
{
/** The deepest a band's fit goes, as a ratio of energies: 55 dB under the band's peak. */
constexpr double deepestFit = 3.1622776601683795e-6; // 10^-5.5

/** dB above its floor at which a band's fit stops: the floor's own fluctuation stays
    under it, and the tail there is still 4.7 dB above the floor that adds to it. */
constexpr double floorMarginDb = 6.0;

/** The least decay (dB) a bounce must show, in the bands that carry its tail, for the
    match to measure it, by how the bounce ends. Set on bounces drawn at random (the floors
    bench's corpus): below these, most that were accepted were read off by more than their
    clean bounces are, and above them most were not.
    - Stopped while its tail still falls: the lines end at the cut, and the last few dB
      before it tell a slope only with the decay above them.
    - Faded out while the tail still falls: the fade's start bounds the tail as cleanly as a
      cut, and the search stops its comparison there; refusing shallower fades lost as many
      good readings as bad. A fade that begins once the tail has sunk into its floor hides
      nothing the floor had not: the floor's rule holds.
    - Playing on a steady floor for a second or more (the tail has sunk into it): the lines
      must stay clear of the floor's noise, as a 20 dB decay time asks for its 25 dB range
      to lie 10 dB above the noise. An honest export with 30 dB above its floor in every
      octave still shows more than this, its loudest octaves more deeply. A bounce that
      stops sooner on its floor may still be stopping while its tail falls: it is held to
      the first rule. */
constexpr double cutTailDecayDb = 30.0;
constexpr double fadeTailDecayDb = 20.0;
constexpr double floorTailDecayDb = 35.0;
/** The least fall onto a level that holds for that level to be the floor the tail sank into:
    a tail cut just after its dry sound may hold over its last stretch with less. */
constexpr double sunkTailDecayDb = 20.0;

struct ShownTail
{
    /** Samples before the bounce ends: its length, less any trailing digital silence, or
        the end of the sound where it drops by 14 dB or more within 25 ms (at least three
        times faster than the shortest reverb decays) and stays there, or where a fade-out
        begins. */
    std::size_t end = 0;
    /** The bounce's own floor per octave band, as energies of the analyser it was measured
        with: the mean of the last 0.2 s before any digital silence. A bounce stopped
        before its tail died away gives its tail's last level here (not steady). */
    std::array<double, 9> floor{};
    /** The bounce ends, uncut, on its floor: a level that holds over its last 0.2 s in every
        octave band (no band falls faster than steady noise's own wandering allows), and not
        the end of a tail too slow to show its fall there, which the second before shows. */
    bool steady = false;
    /** The bounce fades out from `end` on: every octave that carries the tail falls away
        together, faster and faster to silence, as no reverb's decay does. The steadiness is that of the
       stretch before the fade, and so is the floor when that stretch is steady (a fade over the floor); a
       tail still falling there gets the faded end's level as its floor, except in the bands that settled. */
    bool faded = false;
    /** Of a faded bounce whose stretch before the fade is not steady as a whole, the highest
        octave bands, down to the first that still falls, that lie on their floor: neither that
        stretch nor the tail before it (0.3 s of it at least, up to a second) falls measurably
        in them. `floor` gives their floor. */
    std::array<bool, 9> settled{};
};

/** Measures a bounce's end and floor with the analyser the search compares it with (its
    frames' raw energies). tailStarts: seconds at which the dry sound ends, where known; a
    fade is looked for only in the tail after it. dry: the dry bounce at the same rate, where
    known: a bend of the tail that follows the dry sound's own ring is no fade. reverbSeconds:
    the reverb's own 60 dB time per octave band (0 where not known), read from its response
    where the bounces give it: a tail still fed by a reverb that lags its input, which bends
    down to that decay soon after the dry sound ends, is no fade either. Every test reads the
    bounce through one TailReading: each sample is summed once, and each frame the tests need
    (the last 3.5 s at most, and the tail's top) is analysed once; allocates; any thread. */
ShownTail shownTail(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop = {},
                    double tailStarts = 0.0, const Audio* dry = nullptr,
                    const std::array<double, 9>* reverbSeconds = nullptr);

/** The energy per band that the fit follows the tail down to: the larger of 55 dB under
    the band's peak and the floor plus the margin. */
std::array<double, 9> fitLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks);

/** The floor per band that the comparison takes out of the bounce's envelope, where the
    bounce ends on one (steady, or the band alone settled before a fade) and the band's fit
    reaches it (onFloor); none elsewhere, since a tail's last level is no floor. The floor's
    energy adds to the tail's and would flatten its end: the candidate's clean tail is
    compared with the bounce's tail alone. */
std::array<double, 9> floorUnderTail(const ShownTail& tail, const std::array<double, 9>& bandPeaks);

/** The energy per band, of the bounce's envelope with floorUnderTail taken out, that the
    comparison follows the tail down to: where a floor is taken out, the larger of 55 dB
    under the band's peak and the floor's own level (what is left there stands clear of the
    floor's fluctuation, a fraction of a dB over the smoothed frames); fitLines elsewhere. */
std::array<double, 9> comparedLines(const ShownTail& tail, const std::array<double, 9>& bandPeaks);

/** How far under the bounce's floor a dry clip's own floor may lie (each under its band's
    peak) for every candidate to carry it: a reverb lifts a steady floor against a short
    sound's peak by some 2 to 7 dB, the more the longer it rings, while the dither of a
    16-bit export lies 30 dB and more under any floor the match takes out. */
constexpr double sourceFloorReach = 0.01; // 20 dB

/** The frames of the analyser whose windows lie wholly inside the `length` samples that end
    at sample `end`: the first and the last (both the frame nearest the stretch's middle when
    none fits). */
std::pair<std::size_t, std::size_t> framesWithin(const EnvelopeAnalyser& analyser, std::size_t end,
                                                 std::size_t length);

/** Sets the target's floors from what the bounce shows of its tail (its envelopes set; the
    clips `length` samples long): the lines the comparison follows each band down to
    (comparedLines) and the floor taken out of the bounce's envelope (floorUnderTail). Where
    the dry clip carries a floor of its own that every candidate then carries through its
    reverb (a noisy source), the bounce's, the dry clip's and each candidate's floor in that
    band are all measured over the clips' last 0.2 s (Target::floorFrames) and taken out of
    their own envelopes. */
void setFloors(Target& target, const ShownTail& tail, const EnvelopeAnalyser& analyser, std::size_t length,
               double sampleRate);

/** Whether a band's fit line sits on the bounce's floor, above 55 dB under its peak. */
inline bool onFloor(double line, double bandPeak)
{
    return line > bandPeak * deepestFit;
}

/** The largest value of each band of the envelopes. */
std::array<double, 9> bandPeaks(const Envelopes& e);

/** What a reverb bounce shows of its decay after its dry sound ends, and how it ends. */
struct ShownDecay
{
    /** dB of decay in the bands that carry the tail: per octave band, from the tail's top
        (once the analysis no longer sees the dry sound) down to the lowest level it reaches
        before the bounce ends (its floor, where it sinks into one; where its fade begins),
        or to 55 dB under the band's peak; the most over the bands whose top lies within 10 dB
        of the loudest band's, or of the next loudest's where one band stands more than 10 dB
        above all others. A cut tail shows as much as it falls before the cut in every band;
        0 when the bounce shows no tail. */
    double db = 0.0;
    /** The tail has sunk into a steady floor (ShownTail::steady): the bounce plays on it for
        more than a second, or fades out over it. */
    bool onFloor = false;
    /** The tail fell by sunkTailDecayDb or more onto a level that holds (ShownTail::steady),
        though the bounce may stop too soon after for onFloor: what limits it is that floor. */
    bool sunk = false;
    /** It fades out (ShownTail::faded). */
    bool faded = false;
    /** Its tail dies away before the bounce ends: it plays on in digital silence for 0.1 s
        or more, and over its last 20 ms before that silence it lies 90 dB or more under its
        own peak, its last 10 ms within 6 dB of the 10 ms before them (falling by its own
        decay, where a fade or a cut into silence drops by 10 dB or more there). No longer
        export shows more of it, however little of it `db` reads after a dry sound that ends
        late (a ring cut far down, under which the tail's top already lies deep). */
    bool diesAway = false;
    /** Where it ends on a floor (onFloor or sunk) that is the rounding and dither of its own
        export to 16 or 8 bits, that word length; 0 otherwise. A longer word takes the floor
        away. */
    int ditherBits = 0;
    /** Its tail at 1 kHz is over within 0.2 s of where its dry sound ends, and the bounce
        plays on after it: falling there faster than a decay of 0.2 s, or dying away there
        where the bounce shows too little of it for `enough`; or it falls from 30 to 80 dB
        under its top faster than the shortest decay does there; or it sinks into its floor
        within 20 ms of that end. A reverb shorter than the shortest decay the reverb sets
        (0.3 s), which no longer export shows more of. */
    bool tooShort = false;
    /** Enough for the match to measure the decay: floorTailDecayDb of it when it ends or fades
        out on its floor (onFloor), fadeTailDecayDb when it fades out while its tail still falls,
        cutTailDecayDb else. */
    bool enough = false;
};

/** Measures a reverb bounce whose dry sound ends at `tailStarts` seconds; dry, where given,
    is its dry bounce at the same rate, and reverbSeconds the reverb's own decay (as for
    shownTail). The stop hook is looked at before each frame analysed: once it asks to stop,
    what is returned means nothing. Allocates; any thread. */
ShownDecay shownDecay(const Audio& bounce, double tailStarts, const Audio* dry = nullptr,
                      const std::array<double, 9>* reverbSeconds = nullptr, const StopHook& stop = {});

/** shownDecay's figure in dB. */
double shownDecayDb(const Audio& bounce, double tailStarts);

/** Whether shownDecay finds enough decay for the match to measure it. */
bool showsEnoughTail(const Audio& bounce, double tailStarts);

/** Seconds at which a dry bounce's sound ends: the end of the last 5 ms whose level is
    above 50 dB under the loudest 5 ms and 10 dB above the bounce's floor (its last 0.2 s
    before any digital silence, when that lies 30 dB or more under the loudest: a sound that
    plays to the end has no floor). 0 for a silent bounce. */
double soundEndsSeconds(const Audio& dry);

/** Seconds for which a dry bounce's sound rings on after soundEndsSeconds, down to 90 dB
    under its loudest 5 ms (and 10 dB above its floor): a piano's notes or a tom ringing
    under the point where the sound is taken to end. The reverb bounce's tail follows that
    ring, and a short reverb adds little to it that a candidate's decay could change. */
double drySoundRingsSeconds(const Audio& dry);
} // namespace sorvan::match
