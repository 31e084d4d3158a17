#pragma once

// Reverbs the bench makes as impulse responses, so that their decay is what was set rather
// than what another design happens to ring: noise in each octave band falling at its own
// rate, or a short tail falling in set steps. Played by convolution, at any rate.

#include "tests/support/EngineRender.h"

#include <array>
#include <cstdint>
#include <vector>

namespace sorvan::bench
{
/** A reverb given as its impulse response. In each octave band (62.5 Hz x 2^k, k = 0..8,
    those below 0.45 of the rate) noise of its own, independent per channel, falls 60 dB in
    that band's t60 seconds, after predelayMs of silence and rising over about buildUpMs.
    Where stepsDb is set the response is broadband noise instead, held at each step's level
    (dB, the first 0) for a 5 ms block, then falling on at the rate of its last step. */
struct ShapedReverb
{
    const char* name;
    std::array<double, 9> t60{};
    double predelayMs = 0.0;
    double buildUpMs = 1.0;
    std::vector<double> stepsDb;
    std::uint32_t seed = 1;
};

/** The response's length: its slowest band 120 dB down, after the pre-delay. */
double responseSecondsOf(const ShapedReverb& reverb);

/** The wet impulse response at the rate, responseSecondsOf long, its energy a quarter per
    channel. Allocates. */
test::Stereo impulseOf(const ShapedReverb& reverb, double rate);

/** The input's mono sum through a stereo response (left and right each its own), as long
    as the input: the tail past its end is dropped, as a bounce of that length holds it.
    Double-precision FFT, so the tail is exact far below a 24-bit export's floor. */
test::Stereo convolved(const test::Stereo& input, const test::Stereo& response);
} // namespace sorvan::bench
