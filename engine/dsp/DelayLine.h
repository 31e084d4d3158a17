#pragma once

#include <vector>

namespace sorvan::engine
{
/** One power-of-two float ring. Sized once per prepare; writing is done by the renderer,
    which stores at writePos and advances it (masked). Each ring starts at its own 64-byte
    offset inside a page (its slot), so rings allocated in a row don't alias in the cache. */
struct DelayLine
{
    std::vector<float> storage; // ring size + 1024 floats of placement room
    float* data = nullptr;      // first sample of the ring, inside storage
    int mask = 0;               // ring size - 1
    int writePos = 0;           // index the next sample goes to

    // data points into storage: a copy would point into the original.
    DelayLine() = default;
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    /** Allocates: room for a delay of len samples at page offset 64 * slot. Zeroes the ring. */
    void allocate(int len, int slot);
    /** Silences the ring and rewinds the write position. Audio thread safe. */
    void clear();
    /** Rewinds the write position only (the owner silences the ring in steps). */
    void rewind() { writePos = 0; }
    /** Takes over another line's samples (as many as both rings hold) and write position. */
    void copyFrom(const DelayLine& other);
    /** The signal delay samples behind the write position, linearly interpolated. */
    float readLinear(float delay) const;
};

/** Sixteen rings of one size in one allocation, sharing a write position. */
struct LineBank
{
    std::vector<float> storage; // 16 * (N + 1024) + 1024 floats
    float* line[16] = {};
    int mask = 0;
    int writePos = 0;
    // While seeded from another bank: the positions not yet rewritten since the seed are
    // read from `history`, which keeps its rows because it is written in step with this one.
    const LineBank* history = nullptr;
    int historyStart = 0; // write position at the seed
    int historyLeft = 0;  // samples until every position has been rewritten

    // line[] points into storage: a copy would point into the original.
    LineBank() = default;
    LineBank(const LineBank&) = delete;
    LineBank& operator=(const LineBank&) = delete;

    /** Allocates sixteen rings for delays up to len samples; advances slot by 16. */
    void allocate(int len, int& slot);
    void clear();
    /** Rewinds the write position and ends a seed (the owner silences the rows in steps). */
    void rewind();
    void copyFrom(const LineBank& other);
    /** Takes over another bank's rows without copying them: until this bank has rewritten a
        whole ring, what it has not yet rewritten is read from other, which must have the same
        ring size and be written in step with this bank (same counts, same calls). */
    void seedFrom(const LineBank& other);
    /** The row to read positions from..to (from <= to, no wrap) of a line from: this bank's
        own, or while seeded the one that holds all of them, or null when they straddle
        the seed's boundary. */
    const float* rowFor(int lineIndex, int from, int to) const
    {
        if (history == nullptr)
            return line[lineIndex];
        return seededRowFor(lineIndex, from, to);
    }
    const float* seededRowFor(int lineIndex, int from, int to) const;
    /** Advances the write position by n after n samples were stored at it. */
    void advance(int n);
    /** Gathers the six-point stencil around each of n read points of one line into six
        planes of n floats: plane j holds the sample at q + 2 - j, with
        q = writePos + offset + i - delays[i]. */
    void runEach(int line, int offset, const int* delays, int n, float* out) const;
};

/** Writes n samples at the line's write position (wrapping) and advances it by n. */
void appendTo(DelayLine& line, const float* x, int n);

/** Smallest power of two at least len + 4 (the ring size both types use). */
int ringSizeFor(int len);
} // namespace sorvan::engine
