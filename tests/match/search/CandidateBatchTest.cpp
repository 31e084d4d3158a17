/*
 * Checks that scoring a batch of candidates gives the same envelopes, smear and costs as measuring
 * them one at a time, for several thread counts and ring lengths. The reference figures come from
 * Clips::envelopesOf on a synthetic dry and wet pair, and evaluate() collects by candidate index
 * what the batch hands its scorer. A second test has the stop callback answer true from the start
 * and looks at the costs that are left.
 */
#include "match/search/CandidateBatch.h"

#include "match/search/Clips.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvan::match
{
namespace
{
constexpr double rate = 16000.0;

Audio noiseClip(int n)
{
    return {test::noise(n, 31, 0.3f), test::noise(n, 32, 0.3f), rate};
}

// Noise bursts and their reverb: a pair whose tail holds something for the smear to measure.
struct Pair
{
    Audio dry, wet;
};

Pair bursts()
{
    // Each burst lasts 50 ms (800 samples at 16 kHz). The second ends at sample 12800, which
    // leaves 17211 samples, over a second, for its tail.
    std::vector<float> x(30011, 0.0f);
    const auto burst = test::noise(800, 5, 0.5f);
    for (const int at : {0, 12000})
        std::copy(burst.begin(), burst.end(), x.begin() + at);
    Params p;
    p.decay = 1.0f;
    p.mix = 1.0f;
    p.predelayMs = 0.0f;
    const test::Stereo wet = test::render(p, test::both(x), rate);
    return {{x, x, rate}, {wet.left, wet.right, rate}};
}

std::vector<Params> candidates()
{
    std::vector<Params> settings;
    // Decay runs from 0.5 to 4.1, softStart is zero for candidates 0, 3 and 6, and attackSeconds
    // repeats every four, so no two candidates are alike and figures filed under the wrong index
    // show up.
    for (int i = 0; i < 7; ++i)
    {
        Params p;
        p.mix = 1.0f;
        p.decay = 0.5f + 0.6f * float(i);
        p.softStart = i % 3 == 0 ? 0.0f : 0.02f * float(i);
        p.attackSeconds = 0.05f * float(i % 4);
        settings.push_back(p);
    }
    return settings;
}

// What one evaluation saw of each candidate.
struct Seen
{
    std::vector<Envelopes> envelopes;
    std::vector<float> smear;
    std::vector<double> costs;
    int evaluations = 0;
};

Seen evaluate(const Clips& clips, int threads, std::size_t ring, bool smear)
{
    const auto settings = candidates();
    Seen seen;
    // Sized before the batch runs, because the scorer writes by index: each call touches only its
    // own candidate's slots and needs no lock.
    seen.envelopes.resize(settings.size());
    seen.smear.resize(settings.size());
    CandidateBatch batch(clips, true, threads, ring);
    std::atomic<int> evaluations{0};
    // Twice, so the second batch renders into the participants' kept samples.
    for (int pass = 0; pass < 2; ++pass)
        batch.evaluate(
            settings, smear, evaluations,
            [&](int i, const Envelopes& e, float smearDb) {
                seen.envelopes[std::size_t(i)] = e;
                seen.smear[std::size_t(i)] = smearDb;
                // Index and energy together tie each cost to its candidate and to the envelopes it
                // was scored from.
                return double(i) + e.bands[4][10];
            },
            seen.costs);
    seen.evaluations = evaluations.load();
    return seen;
}

TEST(CandidateBatch, EveryCandidateIsMeasuredAsEnvelopesOfMeasuresItWhateverTheParticipants)
{
    // 30011 samples go round a ring of 2048 many times: the renders that helpers measure
    // wait for them where they lag behind.
    const Pair pair = bursts();
    Clips clips(pair.dry, pair.wet, false);
    ASSERT_FALSE(clips.smear.cells.empty());
    clips.target.positions = {3, 4, 5, 60, 61, 249, 250};
    const auto settings = candidates();
    for (const bool smear : {false, true})
    {
        std::vector<Envelopes> expected;
        std::vector<float> expectedSmear;
        for (const Params& p : settings)
        {
            float smearDb = 0.0f;
            // Without a smear pointer smearDb keeps its 0, so the batch must hand its scorer 0 as
            // well.
            expected.push_back(clips.envelopesOf(p, true, nullptr, smear ? &smearDb : nullptr));
            expectedSmear.push_back(smearDb);
        }
        // Sixteen threads outnumber the seven candidates, and the larger ring, 65536 samples, has
        // room for a whole render.
        for (const int threads : {1, 3, 16})
            for (const std::size_t ring : {std::size_t(2048), std::size_t(1) << 16})
            {
                const Seen seen = evaluate(clips, threads, ring, smear);
                SCOPED_TRACE(testing::Message()
                             << "smear " << smear << ", threads " << threads << ", ring " << ring);
                // Seven candidates, rendered again in the second pass.
                EXPECT_EQ(seen.evaluations, 14);
                for (std::size_t i = 0; i < settings.size(); ++i)
                {
                    EXPECT_EQ(seen.envelopes[i].frames, expected[i].frames);
                    EXPECT_EQ(seen.envelopes[i].bands, expected[i].bands);
                    EXPECT_EQ(seen.envelopes[i].at, expected[i].at);
                    EXPECT_EQ(seen.smear[i], expectedSmear[i]);
                    EXPECT_EQ(std::isnan(expectedSmear[i]), false);
                    EXPECT_EQ(seen.costs[i], double(i) + expected[i].bands[4][10]);
                }
            }
    }
}

TEST(CandidateBatch, AStopRequestLeavesCandidatesUnrenderedAtTheLargestCost)
{
    Clips clips(noiseClip(4000), noiseClip(4000), false, [] { return true; });
    CandidateBatch batch(clips, true, 3);
    std::atomic<int> evaluations{0};
    std::vector<double> costs;
    int scored = 0;
    batch.evaluate(
        candidates(), false, evaluations, [&](int, const Envelopes&, float) { return double(++scored); },
        costs);
    EXPECT_EQ(evaluations.load(), 0);
    EXPECT_EQ(scored, 0);
    // Costs are still sized to the batch, and the largest double keeps an unrendered candidate
    // from passing for the best one.
    EXPECT_EQ(costs, std::vector<double>(7, std::numeric_limits<double>::max()));

    // An empty batch does nothing.
    batch.evaluate(
        {}, false, evaluations, [&](int, const Envelopes&, float) { return 0.0; }, costs);
    // The seven costs of the stopped batch must not linger here.
    EXPECT_TRUE(costs.empty());
}
} // namespace
} // namespace sorvan::match
