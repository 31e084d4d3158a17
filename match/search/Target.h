#pragma once

#include <array>
#include <utility>
#include <vector>

namespace sorvan::match
{
/** Octave-band energy envelopes of one clip or render: bands centred on 62.5 Hz * 2^k. */
struct Envelopes
{
    int frames = 0;                           // frames of the regular grid
    std::array<std::vector<double>, 9> bands; // linear energy per frame
    std::array<std::vector<double>, 9> at;    // energy at each of the target's onset frames
};

/** The analysed clip pair a search compares every candidate with. Built once per search,
    then only read, so the search's threads share it without locks. */
struct Target
{
    Envelopes dry;
    Envelopes wet;
    std::array<bool, 9> valid{};     // band takes part in the envelope comparison
    std::array<double, 9> floor{};   // energy per band the fit follows the tail down to (comparedLines)
    std::array<double, 9> underTail{}; // the wet bounce's floor per band, taken out of its envelope (0: none)
    // Bands whose floor every candidate carries too, from a noisy dry clip: there the dry
    // clip's floor is taken out of its envelope, and each candidate's own out of its.
    std::array<bool, 9> sourceFloor{};
    std::array<double, 9> dryUnderTail{}; // the dry clip's floor per band (0: none)
    std::pair<int, int> floorFrames{};    // frames [first, end) those floors are measured over
    std::vector<int> positions;      // onset frames of the fine grid, ascending
    std::vector<double> weights;     // one per onset frame (2 or 1)
    std::array<bool, 9> atValid{};   // band takes part in the onset comparison
    std::array<double, 9> atFloor{}; // energy floor per band for the onset comparison
};
} // namespace sorvan::match
