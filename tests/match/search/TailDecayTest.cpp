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

// The same hall shown far less deeply than whole, as users export it: stopped 0.65 s after
// its dry sound, about 20 dB down, or over a floor its tail sinks into some 20 dB down. The
// octaves that show 10 dB or more of it keep their lines, shallow as they are, and weigh
// candidates on them: the hall's own decay reads closest, a quarter longer or shorter reads
// clearly further off. Without lines these bounces were searched on their envelopes alone.
TEST(TailDecay, ABounceShownShallowlyStillWeighsCandidatesOnItsDecay)
{
    const double rate = 8000.0;
    const auto x = test::hitPhrase(rate, 5.0, 2);
    const test::Stereo dry{x, x};
    const test::Stereo clean = test::render(hall(2.0f), dry, rate);
    struct Shown
    {
        const char* what;
        double endsAt;    // seconds; 0: whole
        float floorUnder; // dB under the bounce's peak; 0: none
        bool pink;
    };
    for (const Shown s : {Shown{"stopped 0.65 s after its dry sound", 1.6, 0.0f, false},
                          Shown{"over white noise 45 dB under its peak", 0.0, 45.0f, false},
                          Shown{"over pink noise 45 dB under its peak", 0.0, 45.0f, true}})
    {
        test::Stereo wet = clean;
        test::Stereo source = dry;
        if (s.floorUnder > 0.0f)
            test::addTo(wet, test::floorNoise(wet.left.size(),
                                              test::peakOf(clean) * std::pow(10.0f, -s.floorUnder / 20.0f), s.pink, 3));
        if (s.endsAt > 0.0)
            for (auto* channel : {&source.left, &source.right, &wet.left, &wet.right})
                channel->resize(std::size_t(s.endsAt * rate));
        const auto pair = analysedPair({source.left, source.right, rate}, {wet.left, wet.right, rate}, {});
        ASSERT_NE(pair.clips, nullptr);
        const auto weigh = [&](float decay) {
            return decayDifferenceDb(decayRatios(pair.tail, pair.clips->target,
                                                 pair.clips->envelopesOf(hall(decay), true, nullptr, nullptr)));
        };
        int measured = 0;
        for (std::size_t k = 0; k < 9; ++k)
            if (pair.tail.measured(k))
            {
                ++measured;
                EXPECT_LT(-pair.tail.slope[k] * double(pair.tail.to[k] - pair.tail.from[k]), 24.0)
                    << s.what << ", band " << k << ": the fixture must show its tail shallowly";
            }
        EXPECT_GE(measured, 3) << s.what;
        // A quarter off reads about 1 dB on the whole bounce.
        const double same = weigh(2.0f);
        EXPECT_LT(same, 0.4) << s.what;
        EXPECT_GT(weigh(2.5f), 0.8) << s.what << ", a quarter longer";
        EXPECT_GT(weigh(1.6f), 0.8) << s.what << ", a fifth shorter";
    }
}

} // namespace
} // namespace sorvan::match
