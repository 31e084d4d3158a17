#include "match/search/ResponseDecay.h"

#include "match/search/Match.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvan::match
{
namespace
{
constexpr double rate = 32000.0;
constexpr std::size_t judged[] = {2, 4, 6}; // 250 Hz, 1 kHz, 4 kHz

Audio audioOf(const test::Stereo& x)
{
    return {x.left, x.right, rate};
}

Params hall(float decay, float highs)
{
    Params p;
    p.type = Custom;
    p.decay = decay;
    p.highs = highs;
    p.size = 0.7f;
    p.mix = 1.0f;
    // Still: a moving response reads as one under noise of its own.
    p.mod = 0.0f;
    p.chorus = 0.0f;
    return p;
}

double t30Of(const Params& p, std::size_t band)
{
    const auto response = test::impulseResponse(p, rate, 6.0);
    return test::octaveT30(response, double(octaveCentreHz(int(band))), rate);
}
} // namespace

// A delay network's response divided out of its bounces: hits repeated every half second
// (whose spectrum is a comb, the hard case for a division) and pink noise. Its T30 per octave
// reads within 5 % of the response's own; over a floor 60 dB under the bounce's peak, within
// 5 % wherever it reads, and at 1 kHz. A reverb bounce that is no response to the dry one
// reads nothing.
TEST(ResponseDecay, ReadsTheReverbsOwnDecayFromTheBounces)
{
    const test::DelayNetwork network{2.0, 0.7, 2000.0, 0.0f};
    const auto truthResponse = test::impulseResponse(network, rate, 6.0);
    const auto hits = test::hitPhrase(rate, 8.0, 4);
    auto noise = test::pinkNoise(int(2.0 * rate), 7);
    noise.resize(std::size_t(8.0 * rate), 0.0f);
    for (auto& v : noise)
        v *= 0.3f;

    struct Case
    {
        const char* name;
        std::vector<float> source;
        float floorUnderPeakDb; // 0: none
    };
    const Case cases[] = {{"hits", hits, 0.0f}, {"noise", noise, 0.0f}, {"hits over a floor", hits, 60.0f}};
    for (const auto& c : cases)
    {
        const test::Stereo dry{c.source, c.source};
        auto wet = test::render(network, dry, rate);
        if (c.floorUnderPeakDb > 0.0f)
            test::addTo(wet, test::floorNoise(wet.left.size(),
                                              test::peakOf(wet) * std::pow(10.0f, -c.floorUnderPeakDb / 20.0f),
                                              false, 3));
        const auto read = responseDecay(audioOf(dry), audioOf(wet));
        for (const auto band : judged)
        {
            const double truth = test::octaveT30(truthResponse, double(octaveCentreHz(int(band))), rate);
            if (c.floorUnderPeakDb > 0.0f && band != 4 && read.seconds[band] == 0.0)
                continue;
            EXPECT_NEAR(read.seconds[band] / truth, 1.0, 0.05) << c.name << ", band " << band;
        }
    }

    const test::Stereo dry{hits, hits};
    const auto unrelated = test::floorNoise(hits.size(), 0.1f, true, 11);
    const auto read = responseDecay(audioOf(dry), audioOf(unrelated));
    for (const auto band : judged)
        EXPECT_EQ(read.seconds[band], 0.0) << "band " << band;
}

// Settings whose decay and highs the search left a third too long are moved to ring as the
// reverb does, and those bands count as read whatever their leeway; a band whose reading lies
// three times what the settings ring is left as the search had it, and named.
TEST(ResponseDecay, SettlingMovesTheDecayToTheReverbsAndNamesWhatItCannotTrust)
{
    const Params reverb = hall(1.5f, 0.6f);
    const auto x = test::hitPhrase(rate, 7.0, 3);
    const test::Stereo dry{x, x};
    const auto wet = test::render(reverb, dry, rate);

    Result result;
    result.params = hall(2.0f, 0.8f);
    result.decayLeeway.fill(std::numeric_limits<float>::quiet_NaN());
    settleResult(result, audioOf(dry), audioOf(wet), false);
    for (const auto band : judged)
    {
        EXPECT_NEAR(t30Of(result.params, band) / t30Of(reverb, band), 1.0, 0.08) << "band " << band;
        EXPECT_TRUE(result.settled[band]) << "band " << band;
        EXPECT_FALSE(unreadBands(result)[band]) << "band " << band;
    }

    ResponseDecay far;
    Params p = hall(1.0f, 1.0f);
    far.seconds[4] = 3.0 * t30Of(p, 4);
    const auto settling = settleOnResponse(p, far, rate, std::numeric_limits<double>::infinity(), false);
    EXPECT_TRUE(settling.missed[4]);
    EXPECT_FALSE(settling.settled[4]);
    EXPECT_FLOAT_EQ(p.decay, 1.0f);
    Result named;
    named.decayLeeway.fill(0.01f);
    named.missed = settling.missed;
    EXPECT_TRUE(unreadBands(named)[4]);

    // A reverb whose 2 kHz rings half as long again as its neighbours, which no shape of the
    // engine's reaches: that octave is named, and the octaves beside it are not pulled
    // towards it, neither those read (1 kHz) nor those held where the search put them (4 kHz).
    Params bump = hall(1.0f, 0.6f);
    const auto own = responseDecayOf(audioOf(test::impulseResponse(bump, rate, 6.0)));
    ResponseDecay bumped;
    for (std::size_t k = firstSettledBand; k <= 5; ++k)
        bumped.seconds[k] = own[k];
    bumped.seconds[5] *= 1.5;
    const Params searched = bump;
    const auto settled = settleOnResponse(bump, bumped, rate, std::numeric_limits<double>::infinity(), false);
    EXPECT_TRUE(settled.missed[5]);
    for (const std::size_t band : {std::size_t(4), std::size_t(6)})
        EXPECT_NEAR(t30Of(bump, band) / t30Of(searched, band), 1.0, 0.05) << "band " << band;
    EXPECT_TRUE(settled.settled[4]);
}

// A reverb whose response falls at 1 kHz a little faster than the shortest decay (0.29 s, the
// shortest setting within 15 % of it) is matched at the shortest, however long the search went
// (notes that ring on lead it off): held there, its octaves are settled from it, and 1 kHz,
// rung as near as any setting rings it, is read. It was once left where the search ended,
// too far off for the response to settle, and refused.
TEST(ResponseDecay, AReverbJustUnderTheShortestDecayIsSettledAtTheShortest)
{
    Params shortest = hall(float(shortestDecaySeconds), 0.8f);
    shortest.size = 0.3f;
    ResponseDecay read;
    for (std::size_t k = firstSettledBand; k < pastSettledBands; ++k)
        read.seconds[k] = 0.9 * t30Of(shortest, k);
    ASSERT_LT(read.seconds[mainDecayBand], shortestDecaySeconds);
    ASSERT_GT(read.seconds[mainDecayBand], shortestMatchedSeconds);
    for (const float searched : {0.3f, 0.6f, 1.2f})
    {
        Result result;
        result.params = shortest;
        result.params.decay = searched;
        result.decayLeeway.fill(std::numeric_limits<float>::infinity());
        settleResult(result, read, rate, false);
        EXPECT_FLOAT_EQ(result.params.decay, float(shortestDecaySeconds)) << searched << " s searched";
        EXPECT_TRUE(result.settled[mainDecayBand]) << searched << " s searched";
        EXPECT_FALSE(unreadBands(result)[mainDecayBand]) << searched << " s searched";
        EXPECT_FALSE(ringsShorterThanAnySetting(result)) << searched << " s searched";
    }
}

// Held notes carry energy only at their partials, and the response read through them rings
// as long as the notes do. Where it would, the band is marked, and settling leaves a result
// that already rings as the reverb does where the search put it, rather than drawing it
// towards the notes.
TEST(ResponseDecay, NotesThatRingOnDoNotSetTheDecay)
{
    const Params reverb = hall(1.0f, 0.6f);
    const auto x = test::ringingPhrase(rate, 9.0, 6, 4.0);
    const test::Stereo dry{x, x};
    const auto wet = test::render(reverb, dry, rate);
    const auto read = responseDecay(audioOf(dry), audioOf(wet));
    int blurred = 0;
    for (const auto band : judged)
    {
        const double truth = t30Of(reverb, band);
        if (read.blurred[band])
        {
            ++blurred;
            EXPECT_GT(read.seconds[band], truth) << "band " << band;
        }
        else if (read.seconds[band] > 0.0)
            EXPECT_NEAR(read.seconds[band] / truth, 1.0, 0.06) << "band " << band;
    }
    EXPECT_GT(blurred, 0);

    Result result;
    result.params = reverb;
    result.decayLeeway.fill(0.01f);
    settleResult(result, audioOf(dry), audioOf(wet), false);
    for (const auto band : judged)
    {
        EXPECT_NEAR(t30Of(result.params, band) / t30Of(reverb, band), 1.0, 0.05) << "band " << band;
        EXPECT_FALSE(result.missed[band]) << "band " << band;
        if (read.blurred[band])
            EXPECT_EQ(result.responseSeconds[band], 0.0f) << "band " << band;
    }
}

// A chord held half a second carries energy at 1 and 2 kHz only in a few lines, and the
// division there falls as the room does, then holds a level far under its top that hardly
// falls. That level is the estimate's noise, not a tail: the room's own decay is read.
TEST(ResponseDecay, AHeldChordsGapsLeaveNoTailInTheResponse)
{
    constexpr double chordRate = 16000.0;
    const test::SmallRoom room{0.2, 30.0};
    const auto ir = test::render(
        room, test::Stereo{test::impulse(int(chordRate)), test::impulse(int(chordRate))}, chordRate);
    for (const int partials : {3, 8})
    {
        const auto x = test::heldChord(chordRate, 4.0, 0.55, partials);
        const test::Stereo dry{x, x};
        const auto wet = test::render(room, dry, chordRate);
        const auto read = responseDecay({dry.left, dry.right, chordRate}, {wet.left, wet.right, chordRate});
        for (const std::size_t band : {4, 5})
        {
            const double truth = test::octaveT30(ir, double(octaveCentreHz(int(band))), chordRate);
            if (read.seconds[band] > 0.0)
                EXPECT_NEAR(read.seconds[band] / truth, 1.0, 0.15) << partials << " partials, band " << band;
        }
        EXPECT_GT(read.seconds[4], 0.0) << partials << " partials: 1 kHz reads";
    }
}

// Notes that ring on over a floor 40 dB down leave a short room's response too little clear of
// its noise for a T30, but the rough reading reads it. A search that ends on the shortest
// decay is then told the room is shorter still; one that ends on a longer decay is not, since a
// room whose first reflections stand far over its tail reads short too.
TEST(ResponseDecay, AShortRoomsResponseReadsRoughlyUnderAFloorThatHidesItsT30)
{
    constexpr double roomRate = 16000.0;
    const auto x = test::ringingPhrase(roomRate, 4.0, 4, 1.0);
    const test::Stereo dry{x, x};
    for (const double rt60 : {0.1, 0.2})
    {
        auto wet = test::render(test::SmallRoom{rt60, 90.0}, dry, roomRate);
        test::addTo(wet, test::floorNoise(wet.left.size(), test::peakOf(wet) * 0.01f, false, 3));
        const Audio d{dry.left, dry.right, roomRate}, w{wet.left, wet.right, roomRate};
        const auto read = responseDecay(d, w);
        EXPECT_EQ(read.seconds[4], 0.0) << rt60 << " s";
        EXPECT_NEAR(read.roughSeconds[4] / rt60, 1.0, 0.15) << rt60 << " s";

        for (const float decay : {0.3f, 0.45f})
        {
            Result result;
            result.params.decay = decay;
            settleResult(result, read, roomRate, false);
            EXPECT_EQ(ringsShorterThanAnySetting(result), decay == 0.3f) << rt60 << " s, searched " << decay;
        }
    }
}
} // namespace sorvan::match
