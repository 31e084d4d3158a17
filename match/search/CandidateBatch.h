#pragma once

// A batch of candidates rendered and measured on the search's threads, each render's
// measurement pipelined behind it. While renders remain, each participant renders one
// candidate and measures every block as soon as it is made, as Clips::envelopesOf does. A
// participant that finds no render left helps the others instead: from then on a render's
// blocks go through a ring that the helpers measure, so the batch's last renders are not
// held up by their own measurement. Each candidate's envelopes are measured from the same
// samples in the same order whoever measures them, so the costs never depend on the thread
// count or on timing.

#include "engine/Params.h"
#include "match/search/Audio.h"
#include "match/search/Target.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace sorvan::match
{
class Clips;

class CandidateBatch
{
public:
    /** Scores candidate i from its envelopes (with the at-series when the target has onset
        frames) and, when the batch asks for it, its render's smear error. Called on any
        participant's thread, at most once per candidate. */
    using Score = std::function<double(int i, const Envelopes& envelopes, float smearDb)>;

    /** The clip pair the candidates are rendered from and measured against, their engines'
        calm-highs switch, the participants per batch (at least 1) and the samples of the ring
        a helped render goes through (rounded up to whole blocks): 1.4 s at 48 kHz by default,
        far more than the helpers ever lag behind. */
    CandidateBatch(const Clips& clips, bool calmHighs, int threads,
                   std::size_t ringSamples = std::size_t(1) << 16);

    /** Fills costs (one per settings) on min(count, threads) participants: the calling
        thread and workers started and joined here. smear: each render is kept whole for its
        smear error. Adds 1 to evaluations before each render. A candidate taken after a stop
        request is not rendered and costs the largest finite double, as does one whose render
        a stop request ends. Calling thread: the search's. */
    void evaluate(const std::vector<Params>& settings, bool smear, std::atomic<int>& evaluations,
                  const Score& score, std::vector<double>& costs);

private:
    const Clips& clips;
    bool calmHighs;
    int threads;
    std::size_t ringSamples;
    // One participant's render samples, kept from batch to batch so that a render writes
    // into memory it already has: a ring, or the whole render when the smear needs it.
    std::vector<Audio> storage;
};
} // namespace sorvan::match
