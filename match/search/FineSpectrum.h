#pragma once

// The match's tone measure: 26 third-octave bands, centre 1000 * 2^((k - 13)/3) Hz, over
// 4096-point Hann frames every 2048 samples. The EQ fit works on the same grid.

#include "match/search/StopHook.h"

#include <array>
#include <cstddef>
#include <vector>

namespace sorvan::match
{
constexpr int fineBands = 26;
/** Frame length and hop of the fine spectrum, in samples. */
constexpr int fineFrameSize = 4096;
constexpr int fineHop = 2048;
using FineFrame = std::array<double, fineBands>;

/** Centre of third-octave band k in Hz. */
double fineBandHz(int k);

/** Summed linear power of both channels per band and frame, ceil(n / 2048) frames (none
    for n = 0), not normalised; a stop request ends it with the frames made so far.
    Allocates its result and one 4096-point buffer; any thread. */
std::vector<FineFrame> fineSpectrum(const float* left, const float* right, std::size_t n, double sampleRate,
                                    const StopHook& stop = {});
} // namespace sorvan::match
