#pragma once

// The other reverb's decay per octave read from its response, which the two bounces give
// directly: the reverb bounce divided by the dry one, bin by bin. Where the dry sound
// carries energy the division returns the response; where it carries next to nothing the
// division is held back, so such bins add nothing. The decay is then read as a T30 is read
// from a measured response: from the backward-integrated energy of each octave, with the
// estimate's own noise taken off.
//
// The envelope difference the search lowers leaves a band's decay free to trade with the
// shares and crossovers around it, and on reverbs whose decay bends the seed decides where
// it settles. The response pins each band's T30 to a few per cent wherever it stands 35 dB
// clear of its noise, so after the search the decay shape is moved to ring as it does.

#include "engine/Params.h"
#include "match/search/Audio.h"
#include "match/search/StopHook.h"

#include <array>

namespace sorvan::match
{
struct Result;

/** The octave bands (62.5 Hz * 2^k) settling moves: firstSettledBand up to, not including,
    pastSettledBands (125 Hz to 8 kHz). Only these are read from a response. */
constexpr std::size_t firstSettledBand = 1, pastSettledBands = 8;

struct ResponseDecay
{
    /** Per octave band (62.5 Hz * 2^k) that settling moves: seconds to fall 60 dB, read
        between 5 and 35 dB under the band's start; 0 where the band's response does not
        stand 35 dB clear of its estimation noise, or holds nothing, and outside those bands. */
    std::array<double, 9> seconds{};
    /** Per band: the dry sound's notes ring so long here that they, not the reverb, set the
        decay read, which is then longer than the reverb's. */
    std::array<bool, 9> blurred{};
    /** Per band, as `seconds` but read as a T15 (5 to 20 dB under the band's start) where the
        response stands only 25 dB clear of its noise. Rougher, and a response whose early
        part stands far over its tail (a room with strong first reflections) reads many times
        too short: only for telling a reverb the search already finds at the shortest decay
        that it is shorter still. */
    std::array<double, 9> roughSeconds{};

    /** The seconds read in band k where they are the reverb's own: 0 where the band does not
        read, or the notes blur it. */
    double reverbSeconds(std::size_t k) const { return blurred[k] ? 0.0 : seconds[k]; }
    /** reverbSeconds of every band. */
    std::array<double, 9> reverbDecay() const
    {
        std::array<double, 9> out{};
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = reverbSeconds(k);
        return out;
    }
};

/** The longest pair responseDecay reads whole, in samples of both bounces together; longer
    bounces are read over their first half of that each. */
constexpr std::size_t longestResponsePair = std::size_t(1) << 22;

/** Reads the reverb's response from a dry bounce and the same through the reverb, at one
    rate. Allocates about 36 bytes per sample of the transform (at most longestResponsePair
    rounded up to a power of two); any thread; all zeros where stopped. */
ResponseDecay responseDecay(const Audio& dry, const Audio& wet, const StopHook& stop = {});

/** Per octave band (62.5 Hz * 2^k): how many hertz of it the dry sound's energy spreads over,
    from the power of its mid over frames of about two seconds (over its first
    longestResponsePair / 2 samples): the participation ratio of that power across the
    octave's bins, in hertz. A sound repeated exactly on a beat reads as wide as its one
    stroke does, however long the bounce. Noise
    and hits spread over about half the octave; a few held partials over a few hertz, where a
    reverb's tail is the response at those few frequencies and no octave's decay. 0 for bands
    reaching past half the rate. Allocates about 16 bytes per sample of a frame; any thread;
    zeros where stopped. */
std::array<double, 9> dryBandwidthHz(const Audio& dry, const StopHook& stop = {});

/** The same reading of a response known without noise (the engine's): per band settling
    moves, 0 where it falls less than 35 dB. */
std::array<double, 9> responseDecayOf(const Audio& response);

/** The decay per band the engine rings with these settings (wet only, Custom) at this rate,
    read from its response as responseDecayOf reads it: renders one response of up to 40 s.
    Allocates; any thread; a stop request ends the render early, and what it then reads is
    no reading. */
std::array<double, 9> engineDecay(const Params& p, double rate, bool calmHighs, const StopHook& stop = {});

/** What settling did per band. */
struct Settling
{
    std::array<bool, 9> settled{}; // the settings now ring within 10 % of the response read
    std::array<bool, 9> missed{};  // read, but no decay shape near the search's rings it
};

/** Moves the decay and its shape (decay, highs, lows and their crossovers) of matched
    settings so that the engine rings each octave band from 125 Hz to 8 kHz as long as the
    response read, where it was read and lies within twice or half of what the settings ring;
    bands not read are held where the settings ring them. A band read further off than that
    is missed and left: such a response is not the reverb's (a dry bounce that lacks part of
    what went into the reverb reads one that rings on). So is a band the engine's shapes
    cannot bring within 15 % of the reading; the others are then settled again from the
    settings as given without it, so that it pulls none of them off. A band the dry sound's
    notes blur is held too, and missed only where its reading lies that far off. Bands above
    heldHz are not read. Renders the engine's response up to eight times; any thread. */
Settling settleOnResponse(Params& p, const ResponseDecay& response, double sampleRate, double heldHz,
                          bool calmHighs, const StopHook& stop = {});

/** The search's result settled on the response the bounces give (dry and wet at one rate):
    its settings, Result::settled, Result::missed and Result::responseSeconds; where the
    response falls at 1 kHz faster than the shortest decay, the decay is held at the shortest
    first. A stopped
    result, or one stopped during this, is left as it is; callers settle only results whose
    figures are numbers. */
void settleResult(Result& result, const Audio& dry, const Audio& wet, bool calmHighs, const StopHook& stop = {});
/** The same on a response already read from the bounces (responseDecay), at their rate. */
void settleResult(Result& result, const ResponseDecay& response, double sampleRate, bool calmHighs,
                  const StopHook& stop = {});
} // namespace sorvan::match
