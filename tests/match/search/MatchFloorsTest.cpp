#include "match/search/Match.h"

#include "tests/support/ReverbBounces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

namespace sorvan::match
{
namespace
{
// Bounces over the floors of real chains, matched with a reduced search at 8 kHz (the 250 Hz
// and 1 kHz octaves; bench/MatchFloors.cpp runs the panel's whole search at 16 kHz, the
// 4 kHz octave too, with 15 %). The reduced search lands less surely than the whole one, at
// times 80 % off in the 250 Hz octave on the clean bounce, so a bounce over a floor is judged
// by how much further from the reverb's own T30 it lands than the same search on the clean
// bounce: at most 30 % of that T30 further, in every octave where the tail spans 25 dB above
// the floor. A floor fitted as reverb reads as a decay several times too long.
constexpr double rate = 8000.0;
constexpr double drySoundEnds = 0.95; // the two hits' end
using Reverb = std::variant<Params, test::DelayNetwork>;

struct Export
{
    const char* what;
    bool pink;
    float floorUnder; // the floor's RMS under the bounce's peak, dB; 0 for none
};

struct Matched
{
    std::array<double, 2> t30{};  // of the matched settings' impulse response, per octave
    std::array<double, 2> span{}; // dB the tail spans above the floor
};

constexpr std::array<double, 2> octaves{250.0, 1000.0};

Matched matchExport(const Reverb& reverb, const Export& e)
{
    const auto x = test::hitPhrase(rate, 4.0, 2);
    const test::Stereo dry{x, x};
    const auto* engine = std::get_if<Params>(&reverb);
    test::Stereo clean = engine != nullptr ? test::render(*engine, dry, rate)
                                           : test::render(std::get<test::DelayNetwork>(reverb), dry, rate);
    const float rms = test::peakOf(clean) * std::pow(10.0f, -e.floorUnder / 20.0f);
    test::Stereo floor, wet = clean;
    if (e.floorUnder > 0.0f)
    {
        floor = test::floorNoise(clean.left.size(), rms, e.pink, 21);
        test::addTo(wet, floor);
    }
    const auto tailStarts = std::size_t(drySoundEnds * rate);

    Options o;
    o.budget = 200;
    // The result is the same for any count of participants; two cost the least processor time.
    o.threads = 2;
    const Result r = match({dry.left, dry.right, rate}, {wet.left, wet.right, rate}, o);
    EXPECT_FALSE(r.stopped);
    // Long enough for the slowest band of the matched settings to fall well past 35 dB.
    const double seconds = 1.0 + 1.2 * double(r.params.decay) * std::max(1.0, double(r.params.lows));
    const auto response = test::impulseResponse(r.params, rate, std::min(seconds, 40.0));
    Matched m;
    for (std::size_t i = 0; i < octaves.size(); ++i)
    {
        m.t30[i] = test::octaveT30(response, octaves[i], rate);
        m.span[i] = test::shownSpanDb(clean, floor, tailStarts, clean.left.size(), octaves[i], rate);
    }
    return m;
}

void expectLikeTheCleanMatch(const Reverb& reverb, const std::vector<Export>& exports)
{
#if defined(__SANITIZE_ADDRESS__)
    // Each search takes minutes instrumented; every other search test runs the same trimming
    // and comparison under the sanitizers.
    GTEST_SKIP() << "matched in the plain build";
#endif
    const auto* engine = std::get_if<Params>(&reverb);
    const auto truth = engine != nullptr
                           ? test::impulseResponse(*engine, rate, 4.0)
                           : test::impulseResponse(std::get<test::DelayNetwork>(reverb), rate, 4.0);
    const Matched clean = matchExport(reverb, {"clean", false, 0.0f});
    for (const Export& e : exports)
    {
        const Matched m = matchExport(reverb, e);
        int judged = 0;
        for (std::size_t i = 0; i < octaves.size(); ++i)
        {
            if (m.span[i] < 25.0)
                continue;
            ++judged;
            const double t = test::octaveT30(truth, octaves[i], rate);
            EXPECT_LE(std::abs(m.t30[i] / t - 1.0), std::abs(clean.t30[i] / t - 1.0) + 0.3)
                << e.what << ", " << octaves[i] << " Hz: T30 " << t << " s, matched " << m.t30[i]
                << " s, clean bounce matched " << clean.t30[i] << " s (span " << m.span[i] << " dB)";
        }
        EXPECT_GT(judged, 0) << e.what << ": the fixture must show a tail to judge";
    }
}

TEST(MatchOverAFloor, AHallMatchesItsTailNotTheWhiteFloor)
{
    Params hall;
    hall.type = Custom;
    hall.decay = 2.0f;
    hall.size = 0.7f;
    hall.mix = 1.0f;
    expectLikeTheCleanMatch(hall, {{"white floor 45 dB under", false, 45.0f}});
}

TEST(MatchOverAFloor, AnotherDesignOfReverbMatchesItsTailNotThePinkFloor)
{
    expectLikeTheCleanMatch(test::DelayNetwork{}, {{"pink floor 45 dB under", true, 45.0f}});
}
} // namespace
} // namespace sorvan::match
