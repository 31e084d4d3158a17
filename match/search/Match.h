#pragma once

// The search behind "match a reverb": given a dry bounce, the same bounce through another
// reverb and start settings, it trims both to the part of the bounce that shows its tail
// (down to its own floor, its end or a drop out) and, from a long pair, to its last seconds
// of sound before that, analyses the pair once, searches the reverb settings in three stages
// of differential evolution over offline renders on several threads (the first also follows
// the decay the bounce shows after its dry sound, and starts half its population at settings
// the engine's estimator says ring that long), fits the wet EQ and measures the result. A
// pair at a rate above the working rate is searched at that rate, which holds every octave
// the match reads, and the result is brought back to the pair's own rate, where the engine
// rings its highest octaves a little differently, fitted and measured there: the cost of a
// search grows with neither the pair's rate nor its length past what its decay needs. The
// same clips, options and seed give the same result whatever the thread count.

#include "engine/Params.h"
#include "match/search/Audio.h"
#include "match/search/DecayLeeway.h"
#include "match/search/SearchSpace.h"
#include "match/search/StopHook.h"
#include "match/search/TailDecay.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace sorvan::match
{
class Clips;

/** What a search is asked to do. */
struct Options
{
    Params start;              // settings the search starts from and keeps where it fits nothing
    std::int32_t threads = 0;  // participants per batch; 0 or less: the hardware thread count
    std::int32_t budget = 900; // renders granted to stage 1
    bool wetHasNoDry = false;  // the bounce holds no dry signal: the dry gain is fixed at 0
    bool calmHighs = true;     // calm-highs switch of every candidate engine
    std::uint32_t seed = 1;    // seed of the search's random source
    /** The rate the reverb bounce was exported at, before it was brought to the dry bounce's
        (0: the rate it has): it holds nothing above half of it, however it was resampled. */
    double wetRate = 0.0;
    /** The reverb's own decay per octave band (60 dB, 0 where not known), read from its
        response where the bounces give it (ResponseDecay::reverbDecay): a bend of the tail
        down to it is no fade, and the tail compared runs on past it. */
    std::array<double, 9> reverbSeconds{};
    /** Progress: the share of the renders the search plans that it has made (below 1 until
        the search ends, then 1) and the figure (dB, Result::differenceDb's measure) of the
        settings it holds so far: it never rises, is NaN until the first are held, and ends as
        the result's. Reported at least every twelve to twenty renders in every stage;
        returning false during stage 1 ends that stage. Called on the search's calling
        thread. */
    std::function<bool(float fraction, float figure)> progress;
    /** Polled on the calling thread and the worker threads, also inside the analysis and
        every render; true stops the search. */
    StopHook shouldStop;
    /** A clip brought to another rate through a band-limited converter (the panel's
        resampled), looking at the stop hook given. Where given and the pair's rate lies above
        workingRate, the search renders and compares its candidates at workingRate and measures
        its result at the pair's own rate. Called on the search's calling thread. */
    std::function<Audio(const Audio& clip, double rate, const StopHook& stop)> resample;
};

/** The rate the search renders its candidates at where the pair's lies above it (with
    Options::resample): it holds every octave the match reads, the highest (8 kHz) up to
    11.3 kHz. */
constexpr double workingRate = 32000.0;

/** The seconds of audio each of a search's candidates renders, for a pair `seconds` long whose
    dry sound ends at `soundEnds` and whose reverb bounce shows its tail until `tailEnds`
    (seconds): the pair up to the end of its tail, or from a long pair its last seconds of
    sound and the tail after them, with a lead before them as long as that tail. The search
    cuts its clips so (from what it reads of the bounces); any thread. */
double renderedSeconds(double seconds, double soundEnds, double tailEnds);

/** Nine NaNs: per-band figures not measured. */
inline std::array<float, 9> unmeasuredBands()
{
    std::array<float, 9> a;
    a.fill(std::numeric_limits<float>::quiet_NaN());
    return a;
}

/** What a search found. Per-band figures refer to the octave bands 62.5 Hz * 2^k. */
struct Result
{
    Params params;             // matched settings (the defaults when stopped)
    float gainDb = 0.0f;       // power gain bringing the matched render to the bounce's level
    /** The match's one figure of how close it comes (dB): the RMS difference over the usable
        bands of the matched settings' envelopes from the bounce's, with one gain for all
        bands and the bounce's dry share fitted, so that tone counts as well as decay. Of all
        settings the search held as its best, those returned have the lowest: it is the last
        figure its progress reported. */
    float differenceDb = 0.0f;
    /** Per band: the RMS difference of the render at the matched mix, level-matched to the
        bounce; NaN where not measured. */
    float bandRmsDb[9] = {};
    float onsetErrorDb = 0.0f; // weighted RMS difference at the onsets; NaN without onsets
    float bandMeanDb[9] = {};  // mean difference per band, render minus bounce; NaN where not measured
    float smearErrorDb = std::numeric_limits<float>::quiet_NaN(); // smear error of the matched render
    float smearOffset = std::numeric_limits<float>::quiet_NaN();  // its mean signed cell deviation
    /** Per band: how far its matched decay may move, as a fraction either way (0.1: 10 %),
        before that band's difference grows by more than the comparison resolves. Infinite
        where no move measured grows it; NaN where the band is not compared. */
    std::array<float, 9> decayLeeway = unmeasuredBands();
    DecayProbe probe; // what decayLeeway was read from
    /** Per band, the 60 dB time (s) of the bounce's own tail line after its dry sound; 0
        where it shows none. */
    std::array<float, 9> shownSeconds{};
    /** The highest frequency both bounces hold: half the lower of the dry bounce's rate and
        the reverb bounce's own (Options::wetRate). Infinite where not known. */
    double heldHz = std::numeric_limits<double>::infinity();
    /** Per band, from settleResult after the search: the settings were moved to ring as long
        as the reverb's response, read from the two bounces, rings there; such a band is read
        whatever its leeway. */
    std::array<bool, 9> settled{};
    /** Per band, from settleResult: the response read there lies further from the settings
        than any nearby decay shape reaches, or is no response the envelopes fit; such a band
        is not read whatever its leeway. */
    std::array<bool, 9> missed{};
    /** Per band, from settleResult: the 60 dB time (s) of the reverb's response read from the
        bounces; 0 where it does not read. */
    std::array<float, 9> responseSeconds{};
    /** Per band, from settleResult: the same read roughly (ResponseDecay::roughSeconds); 0
        where it does not read. */
    std::array<float, 9> roughResponseSeconds{};
    /** How many searches, each with a seed of its own, this result was read from
        (agreedResult): where more than one, decayLeeway is set aside for `disputed`. */
    int searches = 1;
    /** Per band, from agreedResult: the searches ring it further apart than the match aims
        for, and the response did not settle it. */
    std::array<bool, 9> disputed{};
    /** Per band (thinOctaves): the dry sound spreads over too few hertz of it for the bounce's
        tail there to show the octave's decay; such a band is read only where settled. */
    std::array<bool, 9> thin{};
    std::int32_t evaluations = 0; // candidate renders made
    double seconds = 0.0;         // duration of the search
    bool stopped = false;         // stopped: only this, evaluations and seconds mean anything
};

/** Runs the search on the calling thread (plus worker threads per batch). The wet bounce must
    already be at the dry bounce's rate; the search renders at that rate, or at the working
    rate where Options::resample is given and that rate lies above it. */
Result match(const Audio& dry, const Audio& wet, const Options& options);
struct AnalysedPair;
/** The same search on the pair as analysedPair analysed these bounces with these options (the
    seed aside), which it only reads: the searches of one match with seeds of their own share
    one analysis, and each finds what match would. Null clips (an analysis stopped): a stopped
    result. */
Result match(const AnalysedPair& pair, const Audio& dry, const Audio& wet, const Options& options);

/** The most a band's decay may move (decayLeeway) for the match to call it read: the 15 %
    it aims for. */
constexpr float readLeeway = 0.15f;
/** The band the panel's DECAY shows: 1 kHz. */
constexpr std::size_t mainDecayBand = 4;
/** The shortest 1 kHz decay (s) of a reverb that the engine's shortest decay rings within
    readLeeway of: such a reverb is matched with the decay held at its shortest, and only one
    shorter still is told that no setting matches it. */
constexpr double shortestMatchedSeconds = shortestDecaySeconds / (1.0 + double(readLeeway));
/** The octave bands whose decay the bounces do not pin down to within readLeeway, or do not
    show at all: bands not compared, and bands reaching above what either bounce holds
    (Result::heldHz). Of a result read from several searches, those they disagree on
    (Result::disputed) in place of those the leeway finds loose. Bands the dry sound holds
    too little of (Result::thin), unless settled on the response. */
std::array<bool, 9> unreadBands(const Result& result);
/** Whether octave band k lies wholly under heldHz (Result::heldHz): a band reaching above
    what a bounce holds is compared, if at all, on part of its width (and on a resampler's
    leavings above it), and its figures say nothing of its decay. */
bool bandHeld(std::size_t k, double heldHz);
/** Whether a reverb whose response falls 60 dB at 1 kHz in these seconds (read from the
    bounces, ResponseDecay; 0 where it does not read) dies away faster than
    shortestMatchedSeconds: the shortest decay the engine sets rings longer than the match
    allows. */
bool respondsShorterThanAnySetting(double responseSeconds);
/** Whether the bounce's reverb dies away at 1 kHz faster than shortestMatchedSeconds: its
    response read after the search says so (respondsShorterThanAnySetting); or the search
    ended on the shortest decay setting, and either the bounce's own 1 kHz tail line is
    shorter than shortestMatchedSeconds and rendered there the engine still falls slower than
    the bounce, or the response read roughly (Result::roughResponseSeconds) falls well within
    it. */
bool ringsShorterThanAnySetting(const Result& result);

/** The clip pair as a search with these options analyses it before its first render: both
    bounces cut to the part that shows the tail (and, from a long pair, to its last seconds
    of sound before that, with the lead every candidate is rendered through first), the
    target and the third-octave fields filled (clips, null when the stop hook asks to stop),
    and the lines of the bounce's last tail. Where the search renders at the working rate,
    these are the clips at that rate, and `own` and `ownTail` the same stretch at the pair's
    own rate, which the result is measured on (null elsewhere). Lets the search's costs be
    measured at chosen settings apart from the search. Allocates; any thread. Users of clips
    include Clips.h. */
struct AnalysedPair
{
    std::unique_ptr<Clips> clips;
    TailLines tail;
    std::unique_ptr<Clips> own;
    TailLines ownTail;
};
AnalysedPair analysedPair(const Audio& dry, const Audio& wet, const Options& options);
} // namespace sorvan::match
