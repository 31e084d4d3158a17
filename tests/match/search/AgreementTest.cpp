#include "match/search/Agreement.h"

#include "match/search/ResponseDecay.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvan::match
{
namespace
{
constexpr double rate = 16000.0;

// A finished search's figures that the panel takes as a result, with these settings.
Result found(const Params& p, float differenceDb)
{
    Result r;
    r.params = p;
    r.differenceDb = differenceDb;
    r.gainDb = 0.0f;
    r.bandRmsDb[4] = differenceDb;
    r.decayLeeway.fill(0.05f);
    r.heldHz = 0.5 * rate;
    r.evaluations = 100;
    return r;
}

Params room(float decay, float lows)
{
    Params p;
    p.type = Custom;
    p.decay = decay;
    p.lows = lows;
    p.mix = 1.0f;
    return p;
}
} // namespace

// Settling moves every octave the response reads onto it, so a pair whose response reads every
// octave it holds is searched once; one whose response leaves an octave open (a floor within
// 40 dB hides it; a lossy export's response is not read at all) is searched as often as the
// searches must agree.
TEST(Agreement, OneSearchWhereTheResponseReadsEveryOctaveThePairHolds)
{
    const test::DelayNetwork network{1.2, 0.6, 2000.0, 0.0f};
    const auto hits = test::hitPhrase(rate, 5.0, 2);
    const test::Stereo dry{hits, hits};
    const auto clean = test::render(network, dry, rate);
    auto floored = clean;
    test::addTo(floored, test::floorNoise(floored.left.size(),
                                          test::peakOf(floored) * std::pow(10.0f, -35.0f / 20.0f), false, 3));
    const Audio dryAudio{dry.left, dry.right, rate};
    const auto readOf = [&](const test::Stereo& wet) {
        return responseDecay(dryAudio, Audio{wet.left, wet.right, rate}).reverbDecay();
    };
    const struct
    {
        const char* what;
        std::array<double, 9> read;
        int searches;
    } cases[] = {
        {"a clean bounce", readOf(clean), 1},
        {"the same over a floor 35 dB under its peak", readOf(floored), agreeingSearches},
        {"a lossy export, whose response is not read", {}, agreeingSearches},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchesNeeded(c.read, 0.5 * rate), c.searches) << c.what;
}

// Read together, the searches give the result with the lowest difference, whichever seed found
// it; an octave the searches ring more than the bar apart is named unless the response settled
// it, and one they agree on is read, whatever one search's leeway says, but an octave none of
// them compared stays unread. Every search's renders count.
TEST(Agreement, TheLowestDifferenceIsKeptAndAnOctaveTheSearchesRingApartIsNamed)
{
    const float loose = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* what;
        float otherLows;         // the other searches' lows against the kept one's 1.0
        bool settledLow;         // the response settled 250 Hz on the kept result
        bool lowNamed, midNamed; // 250 Hz and 1 kHz named
    } cases[] = {
        {"searches that agree", 1.05f, false, false, false},
        {"searches 60 % apart in the lows", 1.6f, false, true, false},
        {"the same, 250 Hz settled on the response", 1.6f, true, false, false},
    };
    for (const auto& c : cases)
    {
        std::vector<Result> settled{found(room(1.0f, c.otherLows), 3.0f), found(room(1.0f, 1.0f), 2.0f),
                                    found(room(1.0f, c.otherLows), 2.5f)};
        settled[1].settled[2] = c.settledLow;
        // One search's leeway finds 1 kHz loose and 2 kHz not compared: the searches decide the
        // first, not the second.
        for (auto& r : settled)
        {
            r.decayLeeway[4] = loose;
            r.decayLeeway[5] = std::numeric_limits<float>::quiet_NaN();
        }
        const auto agreed = agreedResult(settled, rate, true);
        EXPECT_EQ(agreed.params, settled[1].params) << c.what;
        EXPECT_EQ(agreed.differenceDb, 2.0f) << c.what;
        EXPECT_EQ(agreed.searches, 3) << c.what;
        EXPECT_EQ(agreed.evaluations, 300) << c.what;
        const auto unread = unreadBands(agreed);
        EXPECT_EQ(unread[2], c.lowNamed) << c.what;
        EXPECT_EQ(unread[4], c.midNamed) << c.what;
        EXPECT_TRUE(unread[5]) << c.what;
        EXPECT_FALSE(unread[6]) << c.what;
    }

    // A search whose figures are no number never wins, however low they read.
    std::vector<Result> withNoNumber{found(room(1.0f, 1.0f), 2.0f), found(room(1.0f, 1.0f), 1.0f)};
    withNoNumber[1].gainDb = std::numeric_limits<float>::quiet_NaN();
    const auto agreed = agreedResult(withNoNumber, rate, true);
    EXPECT_EQ(agreed.differenceDb, 2.0f);
    EXPECT_EQ(agreed.searches, 1);
}
// A held chord's 250 Hz octave holds three partials, spread over a few hertz: a reverb's tail
// there is the response of a few of its modes, and the octave is named whatever the searches
// agree on, unless the response settled it. Noise spreads over the octave and is read.
TEST(Agreement, AnOctaveTheDrySoundHoldsOnlyAFewPartialsOfIsNamedUnlessSettled)
{
    const auto chord = test::heldChord(rate, 3.0, 2.0, 4);
    const auto noise = test::pinkNoise(int(3.0 * rate), 11);
    const auto spreadOf = [](const std::vector<float>& x) { return dryBandwidthHz(Audio{x, x, rate}); };
    const auto chordSpread = spreadOf(chord), noiseSpread = spreadOf(noise);
    EXPECT_LT(chordSpread[2], thinBandwidthHz) << chordSpread[2];
    EXPECT_GT(noiseSpread[2], 4.0 * thinBandwidthHz);
    EXPECT_TRUE(thinOctaves(chordSpread)[2]);
    EXPECT_FALSE(thinOctaves(noiseSpread)[2]);

    for (const bool settled : {false, true})
    {
        std::vector<Result> agreeing{found(room(1.0f, 1.0f), 2.0f), found(room(1.0f, 1.0f), 2.1f)};
        agreeing[0].settled[2] = settled;
        auto agreed = agreedResult(agreeing, rate, true);
        ASSERT_FALSE(unreadBands(agreed)[2]) << settled;
        agreed.thin = thinOctaves(chordSpread);
        EXPECT_EQ(unreadBands(agreed)[2], !settled) << settled;
        agreed.thin = thinOctaves(noiseSpread);
        EXPECT_FALSE(unreadBands(agreed)[2]) << settled;
    }
}
// A phrase struck exactly every half second is a comb of lines 2 Hz apart over the bounce,
// as sharp as the bounce is long: read over the whole of a minute it looked like a few
// partials and a good match was refused. It reads as wide at 10 s as at a minute, while a
// chord held as long stays a few partials.
TEST(Agreement, ASoundStruckOnTheBeatReadsAsWideHoweverLongTheBounce)
{
    const struct
    {
        const char* what;
        std::vector<float> dry;
        bool thin; // at 250 Hz and 1 kHz
    } cases[] = {
        {"hits every half second for 10 s", test::hitPhrase(rate, 10.0, 12), false},
        {"the same for a minute", test::hitPhrase(rate, 60.0, 112), false},
        {"a chord held for 20 s", test::heldChord(rate, 20.0, 19.0, 4), true},
    };
    for (const auto& c : cases)
    {
        const auto spread = dryBandwidthHz(Audio{c.dry, c.dry, rate});
        EXPECT_EQ(thinOctaves(spread)[2], c.thin) << c.what << ": " << spread[2] << " Hz";
        if (!c.thin)
            EXPECT_FALSE(thinOctaves(spread)[4]) << c.what << ": " << spread[4] << " Hz";
    }
}
} // namespace sorvan::match
