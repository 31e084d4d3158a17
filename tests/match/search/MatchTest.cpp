#include "match/search/Match.h"

#include "match/search/Clips.h"

#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"
#include "tests/support/WorkCounters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace sorvan::match
{
namespace
{
// A decaying tone and the same through known settings of the engine, at the lowest rate
// the engine takes so that the thousand renders of a search stay cheap: a tail long enough
// for the smear measure's cells, so every stage runs. The dry tone alone (no tail) gives
// no cells.
struct Pair
{
    Audio dry, wet;
};

const Pair& shortPair()
{
    static const Pair pair = [] {
        const double rate = 8000.0;
        std::vector<float> x(std::size_t(rate * 0.6), 0.0f);
        for (int i = 0; i < int(0.15 * rate); ++i)
            x[std::size_t(i)] =
                0.4f * float(std::sin(2.0 * M_PI * 440.0 * i / rate) * std::exp(-i / (0.04 * rate)));
        Params truth;
        truth.decay = 0.8f;
        truth.predelayMs = 10.0f;
        truth.mix = 0.4f;
        const test::Stereo wet = test::render(truth, test::both(x), rate);
        return Pair{{x, x, rate}, {wet.left, wet.right, rate}};
    }();
    return pair;
}

bool sameResult(const Result& a, const Result& b)
{
    const auto bits = [](float x) {
        std::uint32_t u;
        std::memcpy(&u, &x, 4);
        return u;
    };
    bool same = a.evaluations == b.evaluations && a.stopped == b.stopped &&
                bits(a.gainDb) == bits(b.gainDb) && bits(a.differenceDb) == bits(b.differenceDb) &&
                bits(a.onsetErrorDb) == bits(b.onsetErrorDb) &&
                bits(a.smearErrorDb) == bits(b.smearErrorDb) && bits(a.smearOffset) == bits(b.smearOffset);
    for (int k = 0; k < 9; ++k)
        same = same && bits(a.bandRmsDb[k]) == bits(b.bandRmsDb[k]) &&
               bits(a.bandMeanDb[k]) == bits(b.bandMeanDb[k]) &&
               bits(a.decayLeeway[k]) == bits(b.decayLeeway[k]);
    // Every field the search writes, bit for bit.
    for (auto field :
         {&Params::decay,         &Params::size,      &Params::density,         &Params::predelayMs,
          &Params::highs,         &Params::lows,      &Params::highCrossoverHz, &Params::lowCrossoverHz,
          &Params::lowCutHz,      &Params::highCutHz, &Params::eqLowHz,         &Params::eqLowDb,
          &Params::eqMidHz,       &Params::eqMidDb,   &Params::eqMidQ,          &Params::eqHighHz,
          &Params::eqHighDb,      &Params::mod,       &Params::modRate,         &Params::chorusRate,
          &Params::attackSeconds, &Params::distance,  &Params::softStart,       &Params::mix,
          &Params::early,         &Params::chorus,    &Params::lowCut24,        &Params::highCut24,
          &Params::highCutVintage})
        same = same && bits(a.params.*field) == bits(b.params.*field);
    return same;
}

TEST(MatchSearch, TheResultIsTheSameForOneThreeAndEightThreads)
{
    // A budget of 59 gives stage 1 a single generation: 20 + 20 renders.
    Options o;
    o.budget = 59;
    o.threads = 1;
    const Result one = match(shortPair().dry, shortPair().wet, o);
    ASSERT_FALSE(one.stopped);
    ASSERT_FALSE(std::isnan(one.smearErrorDb)) << "the fixture must let every stage run";
    EXPECT_EQ(one.evaluations, 40 + 156 + 132 + 3 + 5 + 2 + 1);

    for (const int threads : {3, 8})
    {
        o.threads = threads;
        const Result other = match(shortPair().dry, shortPair().wet, o);
        EXPECT_TRUE(sameResult(one, other)) << threads << " threads";
    }
}

TEST(MatchSearch, TheDefaultBudgetMakesItsFixedNumberOfRenders)
{
    Options o;
    o.threads = 8;
    const Result withTail = match(shortPair().dry, shortPair().wet, o);
    EXPECT_FALSE(std::isnan(withTail.smearErrorDb));
    EXPECT_EQ(withTail.evaluations, 1199);
    const Result withoutTail = match(shortPair().dry, shortPair().dry, o);
    EXPECT_TRUE(std::isnan(withoutTail.smearErrorDb));
    EXPECT_TRUE(std::isnan(withoutTail.smearOffset));
    EXPECT_EQ(withoutTail.evaluations, 1066);
}

TEST(MatchSearch, ProgressCountsRendersAndNoStretchGoesUnreported)
{
    // Every stage reports as it renders: the longest stretch between two reports (and before
    // the first) is measured in renders, as the fraction counts them, and the fraction rises
    // to exactly 1 at the end. Stage 2's 156 renders once went by without a report.
    Options o;
    o.threads = 3;
    o.budget = 300;
    std::vector<float> fractions{0.0f};
    o.progress = [&](float fraction, float) {
        fractions.push_back(fraction);
        return true;
    };
    const Result r = match(shortPair().dry, shortPair().wet, o);
    ASSERT_FALSE(r.stopped);
    ASSERT_EQ(r.evaluations, 300 + 156 + 132 + 3 + 5 + 2 + 1);
    EXPECT_EQ(fractions.back(), 1.0f);
    float longest = 0.0f;
    for (std::size_t i = 1; i < fractions.size(); ++i)
    {
        EXPECT_GE(fractions[i], fractions[i - 1]) << i;
        EXPECT_LT(fractions[i - 1], 1.0f) << "1 only at the end";
        longest = std::max(longest, fractions[i] - fractions[i - 1]);
    }
    EXPECT_LE(longest, 0.1f) << "renders without a report: " << longest * float(r.evaluations);

    // The fraction is the renders made: a search stopped just after a report has made as
    // many as that report counted.
    for (const std::size_t at : {std::size_t(3), fractions.size() / 2, fractions.size() - 4})
    {
        std::size_t reports = 0;
        float reported = 0.0f;
        std::atomic<bool> stop{false};
        o.progress = [&](float fraction, float) {
            if (++reports == at)
            {
                reported = fraction;
                stop = true;
            }
            return true;
        };
        o.shouldStop = [&] { return stop.load(); };
        const Result stopped = match(shortPair().dry, shortPair().wet, o);
        EXPECT_TRUE(stopped.stopped) << at;
        EXPECT_NEAR(float(stopped.evaluations), reported * float(r.evaluations), 0.01f) << "report " << at;
    }
}

TEST(MatchSearch, TheFigureReportedNeverRisesAndEndsAsTheResultsOwnDifference)
{
    // One figure from the first report to the result: the lowest difference of the settings
    // held so far, never rising though each stage minimises a cost of its own, and at the end
    // the result's own, which is the difference of its settings measured afresh. Its stages'
    // costs once went out as the figure (the last stage's per-band comparison among them), so
    // that it rose as a stage began and the result told a third figure.
    for (const std::uint32_t seed : {1u, 2u})
    {
        Options o;
        o.threads = 3;
        o.budget = 300;
        o.seed = seed;
        std::vector<float> figures;
        o.progress = [&](float, float figure) {
            figures.push_back(figure);
            return true;
        };
        const Result r = match(shortPair().dry, shortPair().wet, o);
        ASSERT_FALSE(r.stopped);
        ASSERT_GT(figures.size(), 40u);
        std::size_t first = 0;
        while (first < figures.size() && std::isnan(figures[first]))
            ++first;
        EXPECT_LT(first, 3u) << "seed " << seed << ": a figure from the first reports on";
        for (std::size_t i = first + 1; i < figures.size(); ++i)
            EXPECT_LE(figures[i], figures[i - 1]) << "seed " << seed << ", report " << i;
        EXPECT_EQ(figures.back(), r.differenceDb) << "seed " << seed;

        auto pair = analysedPair(shortPair().dry, shortPair().wet, o);
        ASSERT_NE(pair.clips, nullptr);
        Params wetOnly = r.params;
        wetOnly.mix = 1.0f;
        const Envelopes e = pair.clips->envelopesOf(wetOnly, o.calmHighs, nullptr, nullptr);
        EXPECT_EQ(float(compare(pair.clips->target, e, false, o.wetHasNoDry).envelopeDb), r.differenceDb)
            << "seed " << seed;
    }
}

TEST(MatchSearch, AStopEndsTheSearchAtTheNextCandidate)
{
    // The stop is asked right after a progress report: stage 1's first (its first population,
    // 20 renders) or stage 3's (40 + 156 + 12).
    const int planned = 40 + 156 + 132 + 3 + 5 + 2 + 1;
    const struct
    {
        const char* stage;
        int evaluations;
    } cases[] = {{"stage 1", 20}, {"stage 3", 40 + 156 + 12}};
    for (const auto& c : cases)
    {
        Options o;
        o.threads = 3;
        o.budget = 59;
        std::atomic<bool> stop{false};
        o.progress = [&](float fraction, float) {
            if (std::lround(fraction * float(planned)) >= c.evaluations)
                stop = true;
            return true;
        };
        o.shouldStop = [&] { return stop.load(); };
        const Result r = match(shortPair().dry, shortPair().wet, o);
        EXPECT_TRUE(r.stopped) << c.stage;
        EXPECT_EQ(r.evaluations, c.evaluations) << c.stage;
        EXPECT_EQ(r.params.decay, Params{}.decay) << c.stage;
        EXPECT_TRUE(std::isnan(r.smearErrorDb)) << c.stage;
    }
}

// A search whose stop hook counts its looks and asks to stop just after a chosen one (that
// look still answers no, so the search works on until its next, as when a stop comes
// between two looks): the at-th look of the calling thread before any render thread
// looked, or, with inRenders, the at-th look after one did. A guard asks to stop after a
// minute of processor time should that look never come (a search that does not look while
// it works).
struct StoppedAtALook
{
    Result result;
    int callerLooks = 0;    // looks of the calling thread before a render thread looked
    int looksAfterStop = 0; // looks that found the stop asked, from every thread
    bool rendersLooked = false;
    bool guarded = false;
};

StoppedAtALook stopAtALook(const Audio& dry, const Audio& wet, int at, bool inRenders)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr double guardSeconds = 300.0; // instrumented copies and transforms run several times slower
#else
    constexpr double guardSeconds = 60.0;
#endif
    const auto caller = std::this_thread::get_id();
    std::atomic<int> callerLooks{0}, renderLooks{0}, looksAfterStop{0};
    std::atomic<bool> rendersLooked{false}, stop{false}, guarded{false}, returned{false};
    Options o;
    o.threads = 3;
    o.shouldStop = [&] {
        if (stop.load())
        {
            ++looksAfterStop;
            return true;
        }
        const bool fromCaller = std::this_thread::get_id() == caller;
        if (!fromCaller)
            rendersLooked = true;
        const int n = rendersLooked ? ++renderLooks : ++callerLooks;
        if (inRenders ? rendersLooked && n >= at : !rendersLooked && n >= at)
            stop = true;
        return false;
    };
    std::thread guard([&] {
        const double limit = test::processCpuSeconds() + guardSeconds;
        while (!returned && !stop)
        {
            if (test::processCpuSeconds() > limit)
            {
                guarded = true;
                stop = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    StoppedAtALook run;
    run.result = match(dry, wet, o);
    returned = true;
    guard.join();
    run.callerLooks = callerLooks;
    run.looksAfterStop = looksAfterStop;
    run.rendersLooked = rendersLooked;
    run.guarded = guarded;
    return run;
}

TEST(MatchSearch, AStopDuringTheAnalysisOfLongClipsAtAHighRateIsSeenAtOnce)
{
    // 60 s at 192 kHz: the trimming, the smear reference, the target and each render take
    // long enough that a stop looked at only between them would keep a closing window
    // waiting. The search looks at its stop between frames and blocks, and the work it does
    // once told is counted in those looks, not in time, which other work on the machine
    // stretches (processor time too: the copies and page faults of long clips slow down
    // several times beside other work): at most a few, each of a caller on its way out.
    const double rate = 192000.0;
    Audio dry{std::vector<float>(std::size_t(60 * rate)), {}, rate};
    for (std::size_t i = 0; i < dry.left.size(); ++i)
        dry.left[i] = 0.3f * float(std::sin(0.01 * double(i % 100000))) * (i % 96000 < 48000 ? 1.0f : 0.0f);
    dry.right = dry.left;
    Audio wet = dry;
    for (std::size_t i = 1; i < wet.left.size(); ++i)
        wet.left[i] = wet.right[i] = 0.5f * wet.left[i] + 0.5f * wet.left[i - 1] * 0.9999f;

    // Once renders run, on every render thread: just after the 30th look after the first of
    // them.
    const auto rendering = stopAtALook(dry, wet, 30, true);
    ASSERT_FALSE(rendering.guarded) << "no render looked at the stop within a minute of processor time";
    EXPECT_TRUE(rendering.result.stopped);
    EXPECT_LE(rendering.result.evaluations, 3) << "only the renders under way when the stop came";
    EXPECT_GE(rendering.looksAfterStop, 1);
    EXPECT_LE(rendering.looksAfterStop, 100) << "each candidate of the batch a few at most";
    // The analysis before the renders looks at least once per 10 ms frame of the clip.
    const int analysisLooks = rendering.callerLooks;
    EXPECT_GE(analysisLooks, 6000);

    // During the analysis: just after its first look and half-way through.
    for (const int at : {1, analysisLooks / 2})
    {
        const auto r = stopAtALook(dry, wet, at, false);
        ASSERT_FALSE(r.guarded) << "look " << at << " did not come within a minute of processor time";
        EXPECT_FALSE(r.rendersLooked) << at;
        EXPECT_TRUE(r.result.stopped) << at;
        EXPECT_EQ(r.result.evaluations, 0) << at;
        EXPECT_GE(r.looksAfterStop, 1) << at;
        EXPECT_LE(r.looksAfterStop, 16) << at;
    }
}

// Forty notes over twenty seconds through a 1.5 s hall: the search compares only the last
// seconds of them and the tail after, so each render makes under half the pair. The clips
// start in a pause between two notes, where the bounce still rings with the notes before: a
// candidate rendered through the lead first rings there as it does through the whole pair
// (within what the engine's own slow modulation moves it by), where one rendered from the
// clips' start alone would be silent.
TEST(MatchStretch, ALongPairIsComparedOnItsEndWhereItsCandidatesRingAsThroughTheWholePair)
{
    const double rate = 8000.0;
    const auto x = test::decayingTones(rate, 24.0, 40);
    Params truth;
    truth.decay = 1.5f;
    truth.mix = 0.35f;
    const test::Stereo wet = test::render(truth, test::both(x), rate);
    const auto pair = analysedPair({x, x, rate}, {wet.left, wet.right, rate}, {});
    ASSERT_NE(pair.clips, nullptr);
    const Clips& clips = *pair.clips;
    const std::size_t n = clips.dry.left.size();
    EXPECT_GT(clips.lead.left.size(), std::size_t(rate));
    EXPECT_LT(clips.lead.left.size() + n, x.size() / 2);
    EXPECT_GT(pair.tail.seconds()[mainDecayBand], 1.0) << "the clips hold the tail";

    // Where the clips start in the pair: the phrase repeats every six seconds, and they hold
    // its end.
    const auto at = std::find_end(x.begin(), x.end(), clips.dry.left.begin(), clips.dry.left.begin() + 4000);
    ASSERT_NE(at, x.end());
    const auto from = std::size_t(at - x.begin());
    ASSERT_EQ(std::vector<float>(at, at + std::ptrdiff_t(n)), clips.dry.left);
    ASSERT_EQ(std::vector<float>(x.begin() + std::ptrdiff_t(from - clips.lead.left.size()), at),
              clips.lead.left);
    // The first 50 ms of the octaves from 500 Hz to 4 kHz, whose envelopes are smoothed over
    // a few frames only.
    const auto startDb = [](const Envelopes& e) {
        double sum = 0.0;
        for (std::size_t k = 3; k < 7; ++k)
            for (std::size_t f = 0; f < 5; ++f)
                sum += e.bands[k][f];
        return 10.0 * std::log10(std::max(sum, 1e-30));
    };
    for (const float longer : {1.0f, 1.5f})
    {
        Params p = truth;
        p.decay *= longer;
        p.mix = 1.0f;
        std::vector<float> left, right;
        renderInto({x, x, rate}, p, true, left, right);
        const double whole = startDb(clips.coarse.analyse(left.data() + from, right.data() + from, n));
        renderInto(clips.dry, p, true, left, right);
        ASSERT_LT(startDb(clips.coarse.analyse(left.data(), right.data(), n)), whole - 20.0)
            << "the fixture's clips must start where the bounce rings on alone";
        EXPECT_NEAR(startDb(clips.envelopesOf(p, true, nullptr, nullptr)), whole, 8.0) << "decay " << p.decay;
    }
}

TEST(MatchSearch, AProgressAnswerOfFalseEndsOnlyStageOne)
{
    Options o;
    o.threads = 3;
    o.budget = 300;
    o.progress = [](float, float) { return false; };
    const Result r = match(shortPair().dry, shortPair().wet, o);
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.evaluations, 20 + 156 + 132 + 3 + 5 + 2 + 1)
        << "stage 1's first population, then every other stage";
}
} // namespace
} // namespace sorvan::match
