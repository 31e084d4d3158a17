#pragma once

// How firmly a bounce pins each octave's decay. The search stops where its figures are
// lowest, but a bounce may hold little that a candidate's decay could change: a dry sound
// that rings on long after it is played carries its own ring into the reverb bounce, and a
// short reverb adds next to nothing to it, so many decays compare about equally well and
// the seed decides. After the search, the matched decay is moved longer and shorter, and
// each band's own difference (its envelope, level-matched alone, and the decay of its tail
// line) is read at each move: the band is read to within the leeway at which that difference
// grows by more than the comparison resolves.

#include <array>

namespace sorvan::match
{
/** The moves of the matched decay the probe renders, the matched decay itself among them. */
constexpr std::array<double, 5> probeScales{1.0 / 1.3, 1.0 / 1.15, 1.0, 1.15, 1.3};
constexpr std::size_t probeMatched = 2; // the index of the matched decay

/** Each band's difference at each move of the decay (probeScales). */
struct DecayProbe
{
    bool measured = false;
    std::array<bool, 9> compared{}; // the band takes part in the envelope comparison
    std::array<bool, 9> tail{};     // the bounce shows a tail line in the band
    /** Per move and band: the natural log of the band's decay (the engine's estimate) over
        the matched decay's, the band's RMS envelope difference in dB with a gain of its own,
        and the dB of its tail line's decay over the bounce's (0 where it has none). */
    std::array<std::array<float, 9>, probeScales.size()> moved{}, bandDb{}, tailDb{};
};

/** Per band, how far (a fraction either way: 0.1 is 10 %) its decay may move before its
    difference grows by more than the comparison resolves; infinite where no move grows it
    enough, NaN where the band is not compared or the probe was not measured. */
std::array<float, 9> decayLeeway(const DecayProbe& probe);
} // namespace sorvan::match
