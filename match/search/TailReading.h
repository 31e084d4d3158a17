#pragma once

// One reading of a reverb bounce, shared by every test the pair check makes of how it ends
// (where it is cut, where a fade-out begins, the floor it ends on, how much decay it shows):
// the power of its 5 ms blocks, taken in one pass, and the octave energies of the analyser's
// frames, each frame analysed the first time a test reads it and kept for the others. The
// tests read the bounce only through it, so each sample is summed once and each frame
// transformed once, whatever the tests ask; and a rule's figures are taken alike wherever it
// is applied.

#include "match/search/Audio.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/StopHook.h"

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace sorvan::match
{
/** Samples before any trailing digital silence: samples under a step of 24-bit audio in both
    channels, what a plug-in or an export writes as silence. */
std::size_t soundingLength(const Audio& a);

class TailReading
{
public:
    /** Reads the bounce's blocks; the bounce and the analyser are kept by reference and must
        outlive the reading. Allocates; one thread uses a reading. */
    TailReading(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop = {});

    const Audio& bounce;
    const EnvelopeAnalyser& analyser;
    double rate = 0.0;
    /** Samples of the shorter channel. */
    std::size_t length = 0;
    /** soundingLength of the bounce. */
    std::size_t sounding = 0;
    /** Samples in a block: 5 ms, at least one. */
    std::size_t block = 1;
    /** Mean power of the rounding to the word length the bounce was exported at, where every
        sample is a whole number of steps of 8, 16 or 24 bits (a step squared over 12); 0 for
        finer samples. A tail or a fade sinks into it as into any floor. */
    double roundingPower = 0.0;

    /** Whole blocks that end at `sounding`. */
    std::size_t blocks() const { return blockSums.size(); }
    /** Mean power over both channels of block j counted back from the end: the samples
        [sounding - (j + 1) block, sounding - j block). */
    double blockPower(std::size_t j) const { return blockSums[j] / double(2 * block); }
    /** The loudest block's power; 0 for a bounce without a whole block. */
    double loudestBlock() const { return loudest; }
    /** Mean power over both channels of samples [from, to) (0 when empty): the whole blocks
        inside from the table, the rest summed. */
    double power(std::size_t from, std::size_t to) const;

    /** The analyser's raw octave energies of frame f, analysed on the first read. Looks at
        the stop hook before each frame it analyses; once it has said stop, frames not yet
        analysed read 0 and the hook is not called again. */
    const std::array<double, 9>& frame(long f) const;
    /** The mean of frames [first, last] (none when last < first). */
    std::array<double, 9> meanOf(long first, long last) const;
    /** The stop hook has asked to stop. */
    bool stopped() const { return stopSeen || (stopSeen = stopRequested(stop)); }

private:
    StopHook stop;
    mutable bool stopSeen = false;
    std::vector<double>
        blockSums; // per block counted back from `sounding`: sum of squares over both channels
    double loudest = 0.0;
    mutable std::vector<std::array<double, 9>> energies;
    mutable std::vector<bool> analysed;
    mutable std::vector<std::complex<float>> scratch;
    mutable std::array<double, 9> spare{};
};
} // namespace sorvan::match
