#include "match/search/TailDecay.h"

#include "match/search/Clips.h"
#include "match/search/Match.h"
#include "tests/support/ReverbBounces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvan::match
{
namespace
{
Params hall(float decay)
{
    Params p;
    p.type = Custom;
    p.decay = decay;
    p.size = 0.7f;
    p.mix = 1.0f;
    return p;
}

// Two hits through a two-second hall at 8 kHz: a candidate's decay after the dry sound, over
// the frames the bounce shows its own, reads as the bounce's for the same settings and a
// quarter longer for a decay a quarter longer, in every octave that shows its tail.
TEST(TailDecay, ACandidatesDecayReadsAgainstTheBouncesOverTheSameFrames)
{
    const double rate = 8000.0;
    const auto x = test::hitPhrase(rate, 5.0, 2);
    const test::Stereo dry{x, x};
    const test::Stereo wet = test::render(hall(2.0f), dry, rate);
    const auto pair = analysedPair({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, {});
    ASSERT_NE(pair.clips, nullptr);

    int measured = 0;
    const auto seconds = pair.tail.seconds();
    for (std::size_t k = 0; k < 9; ++k)
        measured += pair.tail.measured(k) ? 1 : 0;
    EXPECT_GE(measured, 4) << "the fixture must show its tail in most octaves";

    const auto same = decayRatios(pair.tail, pair.clips->target,
                                  pair.clips->envelopesOf(hall(2.0f), true, nullptr, nullptr));
    const auto longer = decayRatios(pair.tail, pair.clips->target,
                                    pair.clips->envelopesOf(hall(2.5f), true, nullptr, nullptr));
    for (std::size_t k = 0; k < 9; ++k)
    {
        if (!pair.tail.measured(k))
        {
            EXPECT_EQ(same[k], 0.0) << "band " << k;
            continue;
        }
        EXPECT_GT(seconds[k], 0.3) << "band " << k;
        EXPECT_NEAR(same[k], 1.0, 0.02) << "band " << k;
        EXPECT_NEAR(longer[k], 1.25, 0.1) << "band " << k;
    }
    EXPECT_LT(decayDifferenceDb(same), 0.1);
    EXPECT_NEAR(decayDifferenceDb(longer), 10.0 * std::log10(1.25), 0.4);
}

// The same hall stopped 0.65 s after its dry sound, about 20 dB down: its lines would read
// only the start of the tail, so the bounce shows none and no candidate is weighed on them.
TEST(TailDecay, ABounceStoppedEarlyInItsTailShowsNoLines)
{
    const double rate = 8000.0;
    auto x = test::hitPhrase(rate, 5.0, 2);
    test::Stereo dry{x, x};
    test::Stereo wet = test::render(hall(2.0f), dry, rate);
    for (auto* channel : {&dry.left, &dry.right, &wet.left, &wet.right})
        channel->resize(std::size_t(1.6 * rate));
    const auto pair = analysedPair({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, {});
    ASSERT_NE(pair.clips, nullptr);

    const auto ratios = decayRatios(pair.tail, pair.clips->target,
                                    pair.clips->envelopesOf(hall(3.0f), true, nullptr, nullptr));
    for (std::size_t k = 0; k < 9; ++k)
    {
        EXPECT_FALSE(pair.tail.measured(k)) << "band " << k;
        EXPECT_EQ(ratios[k], 0.0) << "band " << k;
    }
    EXPECT_EQ(decayDifferenceDb(ratios), 0.0);
}

} // namespace
} // namespace sorvan::match
