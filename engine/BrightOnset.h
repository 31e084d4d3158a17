#pragma once

namespace sorvan::engine
{
/** Finds note starts in the 2.5 to 16 kHz range of the ducking key: four band-pass
    levels per 2.7 ms block, compared with the blocks before. Engine thread only. */
struct BrightOnset
{
    struct Band
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; // direct form I
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        float energy = 0.0f;      // sum of squares over the current block
        float blockMean[32] = {}; // mean square per block, ring
    };

    Band band[4]; // 2.5-4, 4-6.3, 6.3-10, 10-16 kHz
    float historyDb[4][32] = {};
    int blockLength = 128; // samples per block
    int blockCount = 0;
    int ringIndex = 0;
    int blocksSeen = 0; // counts up to 17
    bool wasOnset = false;
    bool needsClear = true; // the chunk path clears before the next use

    /** Band filters and block length for the rate; then as clear(). Engine thread. */
    void prepare(double sampleRate);
    /** Silence in every filter and history; the next 16 blocks warm up. Engine thread. */
    void clear();
    /** Feeds one key sample (the key's mid value); true when it closes a block at which a
        bright onset begins. The chunk renderer inlines the same steps. Engine thread. */
    bool push(float x);
    /** Closes a block; true when a bright onset begins at it. Engine thread. */
    bool endBlock();
};
} // namespace sorvan::engine
