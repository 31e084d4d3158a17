#include "match/search/Match.h"

#include "tests/support/EngineRender.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

namespace sorvan::match
{
namespace
{
// The engine's own settings as the other reverb, matched from the default settings with a
// reduced stage-1 budget. One note in three seconds, so that the decays fit the clip and the
// trimmed clip stays short; the whole match at full budget on ten-second clips runs in
// bench/. The reduced search lands less surely than the full one: the bounds were calibrated
// from its figures, with the decay, the difference figure and the mix bounded per case. The
// decay is judged as it is heard, by the T30 of each octave the note rings in (250 Hz and
// 1 kHz): the decay setting alone says little, since the lows and highs ratios and their
// crossovers trade against it (a dark, far reverb was once matched with its decay setting
// within 40 % and its octaves 38 % long). The mix is what brings the matched reverb to the
// bounce's balance of dry and reverb: settings that ring each octave as long at another
// level need another mix.
struct AccuracyCase
{
    const char* name;
    double rate;
    bool mono;
    float decay, predelayMs, mix, highs, highCrossoverHz, distance;
    float decayTolerance; // fraction of each octave's true T30
    float differenceDb;   // largest difference figure
    float mixTolerance;
};

const AccuracyCase accuracyCases[] = {
    {"bright", 8000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    {"dark", 8000.0, false, 1.5f, 45.0f, 0.5f, 0.08f, 2000.0f, 0.5f, 0.25f, 3.5f, 0.2f},
    {"at44k", 44100.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    {"at96k", 96000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    {"mono", 8000.0, true, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
};

void PrintTo(const AccuracyCase& c, std::ostream* os)
{
    *os << c.name;
}

class MatchAccuracy : public testing::TestWithParam<AccuracyCase>
{
};

TEST_P(MatchAccuracy, AReducedSearchFindsKnownSettingsOfTheEngine)
{
    const AccuracyCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented renders are several times slower, and the higher rates take the same
    // paths with longer buffers: the instrumented build checks the 8 kHz cases only.
    if (c.rate > 8000.0)
        GTEST_SKIP() << "rates above 8 kHz run in the plain build";
#endif
    Params truth;
    truth.decay = c.decay;
    truth.predelayMs = c.predelayMs;
    truth.mix = c.mix;
    truth.highs = c.highs;
    truth.highCrossoverHz = c.highCrossoverHz;
    truth.distance = c.distance;
    const auto x = test::decayingTones(c.rate, 3.0, 1);
    test::Stereo in{x, x};
    // The right channel a quarter second late, unless mono; the silent end wraps to the start.
    if (!c.mono)
        std::rotate(in.right.rbegin(), in.right.rbegin() + std::ptrdiff_t(c.rate * 0.25), in.right.rend());
    const test::Stereo wet = test::render(truth, in, c.rate);
    Options o;
    o.budget = 300;
    const Result r = match({in.left, in.right, c.rate}, {wet.left, wet.right, c.rate}, o);
    ASSERT_FALSE(r.stopped);
    EXPECT_LE(r.differenceDb, c.differenceDb);
    const auto truthResponse = test::impulseResponse(truth, c.rate, 3.0);
    const auto matchedResponse = test::impulseResponse(
        r.params, c.rate,
        std::min(40.0, 1.0 + 1.2 * double(r.params.decay) * std::max(1.0, double(r.params.lows))));
    for (const double hz : {250.0, 1000.0})
    {
        const double t = test::octaveT30(truthResponse, hz, c.rate),
                     m = test::octaveT30(matchedResponse, hz, c.rate);
        EXPECT_NEAR(m / t, 1.0, c.decayTolerance) << hz << " Hz: T30 " << t << " s, matched " << m << " s";
    }
    EXPECT_NEAR(r.params.predelayMs, c.predelayMs, 5.0f);
    EXPECT_NEAR(r.params.mix, c.mix, c.mixTolerance);
}

// A short room mixed with much of its dry sound, as the bench's clean room at its rate, hit
// twice: the tail after each hit shows its decay only some 20 to 35 dB deep, and most frames
// lie under the dry sound. Matched with a reduced budget and any seed, each octave it rings
// in must still ring about as long: a search steered by the envelopes alone read the 250 Hz
// octave 1.6 to 2.1 times as long, seed by seed.
TEST(MatchAccuracyOfARoom, EverySeedRingsEachOctaveAboutAsLong)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "three searches at 16 kHz take minutes instrumented; run in the plain build";
#endif
    const double rate = 16000.0;
    Params room;
    room.type = Custom;
    room.decay = 0.6f;
    room.size = 0.3f;
    room.mix = 0.35f;
    const auto x = test::hitPhrase(rate, 2.5, 2);
    const test::Stereo dry{x, x};
    const test::Stereo wet = test::render(room, dry, rate);
    const auto truth = test::impulseResponse(room, rate, 3.0);
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
    {
        Options o;
        o.budget = 200;
        o.seed = seed;
        // The result is the same for any count of participants; two cost the least processor time.
        o.threads = 2;
        const Result r = match({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, o);
        ASSERT_FALSE(r.stopped);
        const auto matched = test::impulseResponse(
            r.params, rate,
            std::min(40.0, 1.0 + 1.2 * double(r.params.decay) * std::max(1.0, double(r.params.lows))));
        for (const double hz : {250.0, 1000.0})
        {
            const double t = test::octaveT30(truth, hz, rate), m = test::octaveT30(matched, hz, rate);
            EXPECT_NEAR(m / t, 1.0, 0.2)
                << "seed " << seed << ", " << hz << " Hz: T30 " << t << " s, matched " << m << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAccuracy, testing::ValuesIn(accuracyCases),
                         [](const testing::TestParamInfo<AccuracyCase>& info) {
                             return std::string(info.param.name);
                         });
} // namespace
} // namespace sorvan::match
