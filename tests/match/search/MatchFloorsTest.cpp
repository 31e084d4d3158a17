#include "match/search/Match.h"

#include "match/search/Clips.h"
#include "match/search/Compare.h"
#include "match/search/ShownTail.h"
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

// The target as the search builds it from a bounce of clips' dry clip: the bounce's floor
// taken out where it ends on one, and the fit's lines.
Target targetOf(const Clips& clips, const test::Stereo& bounce)
{
    const Audio a{bounce.left, bounce.right, rate};
    const std::size_t n = clips.dry.left.size();
    Target t;
    t.dry = clips.coarse.analyse(clips.dry.left.data(), clips.dry.right.data(), n);
    t.wet = clips.coarse.analyse(a.left.data(), a.right.data(), n);
    setFloors(t, shownTail(a, clips.coarse), clips.coarse, n, rate);
    return t;
}

// What the search is steered by, without its spread: the scale of an engine decay at which
// the envelope comparison finds the candidate closest in band k (a parabola through the best
// three of a scan in steps of `step`), or 0 at the scan's edge.
double preferredScale(const Target& whole, std::size_t k, const std::vector<Envelopes>& candidates,
                      const std::vector<double>& scale, double step, bool ignoreDry)
{
    Target t = whole;
    t.valid = {};
    t.valid[k] = true;
    std::vector<double> cost;
    for (const auto& e : candidates)
        cost.push_back(compare(t, e, true, ignoreDry).envelopeDb);
    const auto best = std::size_t(std::min_element(cost.begin(), cost.end()) - cost.begin());
    if (best == 0 || best + 1 == cost.size())
        return 0.0;
    const double bend = cost[best - 1] - 2.0 * cost[best] + cost[best + 1];
    return scale[best] + step * 0.5 * (cost[best - 1] - cost[best + 1]) / bend;
}

// Per octave band, over a floor that the bounce ends on, the comparison must prefer the decay
// it prefers on the clean bounce: the floor's energy, left in the bounce, flattens its tail's
// end and pulls the preferred decay long (the network over white noise 68 dB under its peak:
// 4 % at 1 kHz, 7 % at 2 kHz; under 2 % with the floor taken out).
TEST(MatchOverAFloor, TheComparisonPrefersTheDecayOfTheCleanBounce)
{
    const auto x = test::hitPhrase(rate, 4.0, 2);
    const test::Stereo dry{x, x};
    const auto clean = test::render(test::DelayNetwork{}, dry, rate);
    Params start;
    start.type = Custom;
    start.decay = 2.0f;
    start.size = 0.7f;
    start.mix = 1.0f;
    start.highs = 0.5f;
    start.highCrossoverHz = 2000.0f;
    Clips clips({dry.left, dry.right, rate}, {clean.left, clean.right, rate}, true);
    std::vector<double> scale;
    std::vector<Envelopes> candidates;
    for (int i = 0; i <= 10; ++i)
    {
        Params p = start;
        scale.push_back(0.8 + 0.1 * i);
        p.decay = float(start.decay * scale.back());
        candidates.push_back(clips.envelopesOf(p, true, nullptr, nullptr));
    }

    const Target reference = targetOf(clips, clean);
    for (const bool pink : {false, true})
    {
        auto bounce = clean;
        test::addTo(bounce,
                    test::floorNoise(bounce.left.size(),
                                     test::peakOf(clean) * std::pow(10.0f, -68.0f / 20.0f), pink, 21));
        const Target target = targetOf(clips, bounce);
        int judged = 0;
        for (std::size_t k = 0; k < 9; ++k)
        {
            if (clips.coarse.binHi[k] <= clips.coarse.binLo[k])
                continue;
            const double wanted = preferredScale(reference, k, candidates, scale, 0.1, true);
            const double found = preferredScale(target, k, candidates, scale, 0.1, true);
            if (wanted == 0.0)
                continue;
            ++judged;
            EXPECT_NEAR(found / wanted, 1.0, 0.03) << (pink ? "pink" : "white") << ", band " << k;
        }
        EXPECT_GE(judged, 3) << "the scan must hold the preferred decay of several bands";
    }
}

// A noisy source: the dry bounce carries its own hiss, so the bounce's floor is that hiss
// through the other reverb (and, where the bounce holds dry sound, the hiss itself), and every
// candidate, rendered from the same dry bounce, carries it through its own. Taken out of the
// bounce alone, the floor each candidate keeps flattens its tail's end, and the comparison
// prefers decays short, by a fifth and more in the upper octaves. With the engine as the
// other reverb, its own decay is a candidate: each octave from 125 Hz up must prefer it (the
// phrase barely sounds at 62.5 Hz), within 4 % where the bounce holds dry sound (its dry and
// reverb parts add as band energies only nearly).
TEST(MatchOverAFloor, OnANoisySourceTheComparisonPrefersTheReverbsOwnDecay)
{
    struct Source
    {
        const char* what;
        bool pink;
        float floorUnder; // the hiss's RMS under the dry bounce's peak, dB
        float mix;        // of the other reverb: below 1 its bounce holds the dry bounce too
    };
    for (const Source& s : {Source{"white hiss 45 dB under", false, 45.0f, 1.0f},
                            Source{"pink hiss 60 dB under, with dry", true, 60.0f, 0.35f}})
    {
        const auto x = test::hitPhrase(rate, 4.0, 2);
        test::Stereo dry{x, x};
        test::addTo(dry,
                    test::floorNoise(x.size(), test::peakOf(dry) * std::pow(10.0f, -s.floorUnder / 20.0f),
                                     s.pink, 21));
        Params hall;
        hall.type = Custom;
        hall.decay = 2.0f;
        hall.size = 0.7f;
        hall.mix = s.mix;
        const auto bounce = test::render(hall, dry, rate);
        Clips clips({dry.left, dry.right, rate}, {bounce.left, bounce.right, rate}, s.mix == 1.0f);
        std::vector<double> scale;
        std::vector<Envelopes> candidates;
        for (int i = 0; i <= 8; ++i)
        {
            Params p = hall;
            p.mix = 1.0f;
            scale.push_back(0.8 + 0.05 * i);
            p.decay = float(hall.decay * scale.back());
            candidates.push_back(clips.envelopesOf(p, true, nullptr, nullptr));
        }
        const Target target = targetOf(clips, bounce);
        int judged = 0;
        for (std::size_t k = 1; k < 9; ++k)
        {
            if (clips.coarse.binHi[k] <= clips.coarse.binLo[k])
                continue;
            ++judged;
            EXPECT_NEAR(preferredScale(target, k, candidates, scale, 0.05, s.mix == 1.0f), 1.0, 0.04)
                << s.what << ", band " << k;
        }
        EXPECT_GE(judged, 5) << s.what;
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
