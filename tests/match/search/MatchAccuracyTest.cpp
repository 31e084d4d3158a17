#include "match/search/Match.h"

#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
// from its figures, with the decay and the difference figure bounded per case.
struct AccuracyCase
{
    const char* name;
    double rate;
    bool mono;
    float decay, predelayMs, mix, highs, highCrossoverHz, distance;
    float decayTolerance; // fraction of the true decay
    float differenceDb;   // largest difference figure
};

const AccuracyCase accuracyCases[] = {
    {"bright", 8000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.2f, 2.5f},
    {"dark", 8000.0, false, 1.5f, 45.0f, 0.5f, 0.08f, 2000.0f, 0.5f, 0.4f, 3.5f},
    {"at44k", 44100.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.2f, 2.5f},
    {"at96k", 96000.0, false, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.2f, 2.5f},
    {"mono", 8000.0, true, 1.2f, 20.0f, 0.35f, 0.22f, 3000.0f, 0.3f, 0.2f, 2.5f},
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
    EXPECT_NEAR(r.params.decay / c.decay, 1.0f, c.decayTolerance) << r.params.decay;
    EXPECT_NEAR(r.params.predelayMs, c.predelayMs, 5.0f);
    EXPECT_NEAR(r.params.mix, c.mix, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchAccuracy, testing::ValuesIn(accuracyCases),
                         [](const testing::TestParamInfo<AccuracyCase>& info) {
                             return std::string(info.param.name);
                         });
} // namespace
} // namespace sorvan::match
