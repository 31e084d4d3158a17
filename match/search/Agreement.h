#pragma once

// Searches read together. Settling moves each octave of a search's result onto the reverb's
// response wherever the two bounces give it, so where the response reads every octave the pair
// holds, one search's result reads the same whatever its seed. Elsewhere an octave's decay
// rests on the search alone, and where the bounce pins it loosely the seed decides where it
// ends. A match of such a pair runs more searches, each with a seed of its own drawn from the
// user's, settles each as it would one, and reads them together: the result with the lowest
// difference is kept, and an octave is named where the searches ring it more than a bar apart
// and the response did not settle it. One search's own leeway is then set aside: several
// searches that land on one decay say more of whether the bounce pins it than how sharply one
// search's difference grows around where it stopped.

#include "match/search/Match.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sorvan::match
{
/** Whether a finished search measured something (a band's figure) and its figures and every
    matched setting are finite numbers. */
bool usableResult(const Result& result);

/** Under how many hertz of an octave the dry sound may spread (dryBandwidthHz) for the
    bounce's tail there to be no reading of the octave's decay: a few partials excite a few of
    the reverb's modes, which die away at rates of their own, most often faster than the
    octave as a whole (a sax's fundamentals at 250 Hz, a marimba's upper partials at 1 kHz,
    each spread over 6 to 11 Hz, read 20 to 40 % short on every seed). */
constexpr double thinBandwidthHz = 12.0;

/** Per octave band: the dry sound's spread there (dryBandwidthHz; 0 where not read) is under
    thinHz. */
std::array<bool, 9> thinOctaves(const std::array<double, 9>& bandwidthHz, double thinHz = thinBandwidthHz);

/** The searches a match runs where the response leaves an octave open. */
constexpr int agreeingSearches = 3;
/** How far apart (a share of the shorter) the searches may ring an octave for it to be read.
    Searches that each land within 15 % of the truth can ring up to a third apart; on samples
    of the bench's corpus a bar of 25 % names 21 of the 222 octaves read within on every seed
    where 20 % names 27, for one more of 90 results left off unnamed (bench/match-floors.md). */
constexpr float agreementBar = 0.25f;

/** How many searches a match of a pair runs: one where the response read from the two
    bounces reads the reverb's own decay (ResponseDecay::reverbDecay, 0 where unread) in every
    octave from 125 Hz that lies under heldHz (Result::heldHz), agreeingSearches otherwise.
    Pass zeros where the response is not read (lossy exports). */
int searchesNeeded(const std::array<double, 9>& reverbSeconds, double heldHz);

/** The seed of search `index` (from 0) of a match with the user's seed: the user's own
    first, then seeds no other user's seed below 65,536 starts from. */
std::uint32_t searchSeed(std::uint32_t seed, int index);

/** The finished searches of one match, each settled on the response where it reads
    (settleResult), read together: the usable result (usableResult) with the lowest
    differenceDb, with Result::searches the usable ones, Result::disputed filled where two of
    them ring an octave (as the engine's response reads their settings at the rate, up to
    96 kHz) more than agreementBar apart and the kept one is not settled there, and the renders
    and seconds of them all. A stopped or unusable result where none is usable (the first
    given); an empty list gives a stopped result. Renders one engine response per usable
    result; any thread. */
Result agreedResult(const std::vector<Result>& settled, double sampleRate, bool calmHighs,
                    const StopHook& stop = {});
} // namespace sorvan::match
