#include "match/search/Match.h"

#include "engine/Reverb.h"
#include "tests/support/EngineRender.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
// trimmed clip stays short, or a long phrase whose end the search compares; the whole match
// at full budget on ten-second clips runs in bench/. The reduced search lands less surely
// than the full one: the bounds were calibrated from its figures, with the decay, the
// difference figure and the mix bounded per case. The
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
    double seconds = 3.0; // the clip's length
    int notes = 1;        // one every half second from its start
};

const AccuracyCase accuracyCases[] = {
    {"bright", 8000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    // Its highs shelf sets 1 kHz at a third of its decay setting: the match says the same decays
    // with the setting 1 kHz rings with, at the level and so the mix that setting needs.
    {"dark", 8000.0, false, 1.5f, 45.0f, 0.5f, 0.08f, 2000.0f, 0.5f, 0.25f, 3.5f, 0.25f},
    {"at44k", 44100.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    {"at96k", 96000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    {"mono", 8000.0, true, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f},
    // Forty notes over twenty seconds: the search compares the last six seconds of them and
    // the tail, its candidates rendered through the notes just before.
    {"long", 8000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.25f, 2.5f, 0.1f, 24.0, 40},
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
    const auto x = test::decayingTones(c.rate, c.seconds, c.notes);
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
// twice at 16 kHz.
struct Room
{
    static constexpr double rate = 16000.0;
    Params setting;
    test::Stereo dry, wet, response;
};

const Room& room()
{
    static const Room r = [] {
        Room made;
        made.setting.type = Custom;
        made.setting.decay = 0.6f;
        made.setting.size = 0.3f;
        made.setting.mix = 0.35f;
        const auto x = test::hitPhrase(Room::rate, 2.5, 2);
        made.dry = {x, x};
        made.wet = test::render(made.setting, made.dry, Room::rate);
        made.response = test::impulseResponse(made.setting, Room::rate, 3.0);
        return made;
    }();
    return r;
}

// The room matched from its dry bounce and this reverb bounce with a reduced budget and one
// seed: its matched T30 over its true T30 at 250 Hz and 1 kHz.
std::array<double, 2> roomMatchedOverTrue(const test::Stereo& wet, std::uint32_t seed)
{
    const Room& r = room();
    Options o;
    o.budget = 200;
    o.seed = seed;
    // The result is the same for any count of participants; two cost the least processor time.
    o.threads = 2;
    const Result found = match({r.dry.left, r.dry.right, Room::rate}, {wet.left, wet.right, Room::rate}, o);
    EXPECT_FALSE(found.stopped);
    const auto matched = test::impulseResponse(
        found.params, Room::rate,
        std::min(40.0, 1.0 + 1.2 * double(found.params.decay) * std::max(1.0, double(found.params.lows))));
    std::array<double, 2> ratios{};
    for (std::size_t k = 0; k < 2; ++k)
    {
        const double hz = k == 0 ? 250.0 : 1000.0;
        ratios[k] = test::octaveT30(matched, hz, Room::rate) / test::octaveT30(r.response, hz, Room::rate);
    }
    return ratios;
}

// The room's whole bounce: the tail after each hit shows its decay only some 20 to 35 dB
// deep, and most frames lie under the dry sound. Matched with a reduced budget and any seed,
// each octave it rings in must still ring about as long: a search steered by the envelopes
// alone read the 250 Hz octave 1.6 to 2.1 times as long, seed by seed.
TEST(MatchAccuracyOfARoom, EverySeedRingsEachOctaveAboutAsLong)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "three searches at 16 kHz take minutes instrumented; run in the plain build";
#endif
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
    {
        const auto ratios = roomMatchedOverTrue(room().wet, seed);
        EXPECT_NEAR(ratios[0], 1.0, 0.2) << "seed " << seed << ", 250 Hz";
        EXPECT_NEAR(ratios[1], 1.0, 0.2) << "seed " << seed << ", 1 kHz";
    }
}

// The room exported over white noise 70 dB under its peak and trimmed 0.4 s after its tail
// sinks into it: the 250 Hz octave shows some 44 dB of tail, 1 kHz some 30. Read from its
// envelopes alone the search put the low octave 1.6 to 2.6 times as long, seed by seed;
// following the lines the tail shows, it must land as on the whole bounce. 1 kHz, shown less
// deeply, still reads shorter than whole (about a third with these seeds): bounded loosely, so
// that it does not drift further.
TEST(MatchAccuracyOfARoom, OverAFloorEverySeedRingsTheLowOctaveAboutAsLong)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "three searches at 16 kHz take minutes instrumented; run in the plain build";
#endif
    const Room& r = room();
    const float floorRms = test::peakOf(r.wet) * std::pow(10.0f, -70.0f / 20.0f);
    test::Stereo wet = r.wet;
    test::addTo(wet, test::floorNoise(wet.left.size(), floorRms, false, 7));
    const auto lastHitEnds = std::size_t(0.95 * Room::rate);
    test::cutAt(wet,
                test::sinksUnder(r.wet, Room::rate, lastHitEnds, floorRms) + std::size_t(0.4 * Room::rate),
                false);
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
    {
        const auto ratios = roomMatchedOverTrue(wet, seed);
        EXPECT_NEAR(ratios[0], 1.0, 0.3) << "seed " << seed << ", 250 Hz";
        EXPECT_NEAR(ratios[1], 1.0, 0.45) << "seed " << seed << ", 1 kHz";
    }
}

// A piano's notes ring on after they are played, down 100 dB and more under the point where
// the dry sound is taken to end. Through a short reverb the bounce's tail is that ring's: a
// candidate's decay changes little of it, many decays compare about as well, and the seed
// picks one (the 1 kHz octave read 40 % short). Such a result is no match: the bounce must be
// found not to pin that octave down. Through a 2 s hall the same notes' ring is the faster, and
// the short reverb on hits that stop short shows its own decay: each is read within 15 %.
TEST(MatchAccuracyOfARingingSource, AShortReverbUnderTheRingIsUnreadAndTheOthersAreRead)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "three full searches at 16 kHz take minutes instrumented; run in the plain build";
#endif
    constexpr double rate = 16000.0;
    const struct
    {
        const char* what;
        bool piano;
        float decay;
        bool read;
    } cases[] = {
        {"notes that ring on through a short room", true, 0.35f, false},
        {"notes that ring on through a 2 s hall", true, 2.0f, true},
        {"hits that stop short through a short room", false, 0.35f, true},
    };
    for (const auto& c : cases)
    {
        Params truth;
        truth.type = Custom;
        truth.decay = c.decay;
        truth.size = 0.5f;
        truth.mix = 1.0f;
        truth.highs = 0.8f;
        const double seconds = 4.0 + 3.0 * double(c.decay);
        const auto x =
            c.piano ? test::ringingPhrase(rate, seconds, 4, 1.0) : test::hitPhrase(rate, seconds, 2);
        const test::Stereo dry{x, x};
        const auto wet = test::render(truth, dry, rate);
        Options o;
        o.threads = 2;
        const Result r = match({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, o);
        ASSERT_FALSE(r.stopped) << c.what;
        EXPECT_EQ(!unreadBands(r)[mainDecayBand], c.read)
            << c.what << ": the 1 kHz decay may move by " << 100.0f * r.decayLeeway[mainDecayBand] << " %";
        if (!c.read)
            continue;
        const auto truthResponse = test::impulseResponse(truth, rate, 1.0 + 2.0 * double(c.decay));
        const auto matched = test::impulseResponse(
            r.params, rate,
            std::min(40.0, 1.0 + 1.2 * double(r.params.decay) * std::max(1.0, double(r.params.lows))));
        for (const double hz : test::judgedOctaves)
        {
            const double t = test::octaveT30(truthResponse, hz, rate), m = test::octaveT30(matched, hz, rate);
            EXPECT_NEAR(m / t, 1.0, 0.15) << c.what << ", " << hz << " Hz: T30 " << t << " s, matched " << m;
        }
    }
}

// A dark reverb: every octave up to 1 kHz rings 1.8 s, the octaves above die fast. The engine
// makes it with a long decay under a lows share that a 2 kHz crossover spreads over everything
// below: a search free to do the same matched it with a decay setting of 5 s, which the panel
// showed as the decay while 1 kHz rang 1.8 s. Whatever settings it lands on, the decay it
// shows must be the matched reverb's at 1 kHz.
TEST(MatchAccuracyOfADarkTail, TheDecayShownIsTheMatchedDecayAt1kHz)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a search at 16 kHz takes minutes instrumented; run in the plain build";
#endif
    constexpr double rate = 16000.0;
    Params truth;
    truth.type = Custom;
    truth.decay = 5.2f;
    truth.lows = 0.35f;
    truth.lowCrossoverHz = 2000.0f;
    truth.highCrossoverHz = 4000.0f;
    truth.highs = 0.3f;
    truth.mix = 0.5f;
    const auto x = test::hitPhrase(rate, 5.0, 2);
    const test::Stereo dry{x, x};
    const auto wet = test::render(truth, dry, rate);
    Options o;
    o.budget = 200;
    o.threads = 2;
    const Result r = match({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, o);
    ASSERT_FALSE(r.stopped);
    const double at1k = Reverb::decayAt(r.params, 1000.0f);
    EXPECT_NEAR(double(r.params.decay) / at1k, 1.0, 0.15)
        << "shows " << r.params.decay << " s, rings " << at1k << " s at 1 kHz";
}

// A room a fifth shorter than the shortest decay, rung out whole after hits that stop short:
// its bounce shows its whole decay, so the search compares it well, but its best setting is
// the shortest and that rings a quarter too long at 1 kHz, applied with nothing named. Such a
// result must say the reverb is shorter than any setting, whatever the seed; the engine itself
// at its shortest decay, which the search also ends on, must not.
TEST(MatchAccuracyOfAShortRoom, ARoomShorterThanTheShortestDecayIsFoundSoOnEverySeed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "searches at 16 kHz take minutes instrumented; run in the plain build";
#endif
    constexpr double rate = 16000.0;
    const auto x = test::hitPhrase(rate, 4.0, 2);
    const test::Stereo dry{x, x};
    Params engine;
    engine.type = Custom;
    engine.decay = 0.3f;
    engine.mix = 1.0f;
    const struct
    {
        const char* what;
        test::Stereo wet;
        bool shorter;
    } cases[] = {
        {"a room of 0.24 s", test::render(test::SmallRoom{0.24, 90.0}, dry, rate), true},
        {"the engine at its shortest decay", test::render(engine, dry, rate), false},
    };
    for (const auto& c : cases)
        for (std::uint32_t seed = 1; seed <= 2; ++seed)
        {
            Options o;
            o.budget = 200;
            o.seed = seed;
            o.threads = 2;
            const Result r = match({dry.left, dry.right, rate}, {c.wet.left, c.wet.right, rate}, o);
            ASSERT_FALSE(r.stopped) << c.what;
            EXPECT_EQ(ringsShorterThanAnySetting(r), c.shorter)
                << c.what << ", seed " << seed << ": decay " << r.params.decay << " s, the bounce's 1 kHz line "
                << r.shownSeconds[mainDecayBand] << " s";
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAccuracy, testing::ValuesIn(accuracyCases),
                         [](const testing::TestParamInfo<AccuracyCase>& info) {
                             return std::string(info.param.name);
                         });
} // namespace
} // namespace sorvan::match
