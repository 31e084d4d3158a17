/*
 * Checks the fixed tap tables and what the reverb derives from them: inner tap delays for a room
 * scale, swell tap delays and gains for an attack length, and the recovery curve of the ducking.
 * The table tests compare against printed numbers and a second run of the drawing recipe. The
 * swell tests go from setSwellTaps through swellBlendFor to swellInputRun and compare with a plain
 * interpolated sum. The last test has eight threads build engines at once in a fresh process,
 * because the tables are shared and race only on their first use.
 */
#include "engine/Reverb.h"
#include "engine/TapTables.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sorvan
{
namespace
{
// sign x factor of every inner tap, lane by lane.
constexpr float printedInnerTaps[16][3] = {
    {-0.0000000f, +0.5090190f, +0.6917338f}, {+0.0150000f, +0.4648692f, +0.7698597f},
    {+0.0300000f, +0.5183538f, +0.6369583f}, {-0.0450000f, +0.4460394f, -0.6215475f},
    {+0.1654338f, +0.3493285f, -0.7577491f}, {-0.1036239f, -0.3826741f, +0.7648922f},
    {-0.0433148f, +0.4855936f, -0.7535964f}, {-0.2329133f, -0.3816420f, +0.6572367f},
    {-0.1740383f, +0.5162907f, -0.6730423f}, {+0.1348586f, +0.3316395f, +0.6871227f},
    {+0.1813646f, +0.4815476f, +0.6149377f}, {+0.0782124f, +0.3386272f, -0.7756457f},
    {-0.1992503f, +0.3970758f, -0.6978639f}, {+0.1560049f, +0.3950566f, -0.6881620f},
    {-0.0627550f, +0.3297443f, +0.7445930f}, {+0.1718597f, +0.4797600f, -0.7282208f},
};

std::unique_ptr<Reverb> preparedTapsReverb(double fs = 48000.0)
{
    // A helper that returns a value cannot use ASSERT_TRUE, so a failed prepare is recorded here
    // and the test carries on. The default of 48 kHz matters to callers that count 48 samples per
    // millisecond.
    auto r = std::make_unique<Reverb>();
    EXPECT_TRUE(r->prepare(fs, 512));
    return r;
}

// Writes history so that its last sample sits just behind writePos.
void writeHistory(engine::DelayLine& line, int writePos, const std::vector<float>& history)
{
    line.clear();
    const int size = int(history.size());
    // Masking wraps negative positions to the ring's end: with 700 samples and writePos 100, the
    // first one goes to -600 & mask, 600 slots before the end. The history must not be longer than
    // the ring.
    for (int j = 0; j < size; ++j)
        line.data[(writePos - size + j) & line.mask] = history[j];
    line.writePos = writePos;
}
} // namespace

TEST(TapTables, InnerTapsMatchTheirPrintedValues)
{
    const detail::InnerTapTable& table = detail::innerTapTable();
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 3; ++tap)
        {
            const int i = 3 * lane + tap;
            EXPECT_NEAR(table.sign[i] * table.factor[i], printedInnerTaps[lane][tap], 1.5e-7f)
                << lane << ' ' << tap;
            EXPECT_EQ(std::abs(table.sign[i]), 1.0f);
            // Lanes 0 to 3 are left out because their first taps are placed by hand: 0, 0.015 and
            // 0.03 lie below the lower bound of 0.15 / 3.5, about 0.043.
            if (lane >= 4)
            {
                // Drawn taps stay inside their third of the lane.
                EXPECT_GE(table.factor[i], (float(tap) + 0.15f) / 3.5f);
                EXPECT_LT(table.factor[i], (float(tap) + 0.85f) / 3.5f);
            }
        }
    EXPECT_EQ(table.factor[0], 0.0f);
    // The first tap's factor is 0, so its product with the sign compares equal for either sign;
    // only this line pins the minus.
    EXPECT_EQ(table.sign[0], -1.0f);
}

TEST(TapTables, SwellTapsRegenerateFromTheirSeed)
{
    const detail::SwellTapTable& table = detail::swellTapTable();
    // The weights add up to 256, so gains of sqrt(weight / 256) give each lane a sum of squares of
    // 1. The outermost gain is sqrt(11 / 256), about 0.2073.
    const float weights[8] = {11, 29, 41, 47, 47, 41, 29, 11};

    std::uint32_t state = 0x5EED1234u;
    // A 32-bit linear congruential generator that relies on unsigned wraparound. Dropping the low
    // 8 bits, the least random ones, leaves 24 bits, so the result lies in 0 up to but not
    // including 1.
    const auto draw = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 16777216.0;
    };
    for (int lane = 0; lane < 16; ++lane)
    {
        double energy = 0.0;
        for (int tap = 0; tap < 8; ++tap)
        {
            const int i = 8 * lane + tap;
            // Each tap stays within the middle 70 percent of its eighth: a draw of 0.5 for tap 2
            // gives 0.5 x 0.125 + 0.25 = 0.3125. The time has to be drawn before the sign, since
            // swapping the two would shift the whole sequence.
            const double time = (draw() * 0.7 + 0.15) * 0.125 + tap * 0.125;
            const double sign = draw() < 0.5 ? -1.0 : 1.0;
            EXPECT_NEAR(table.time[i], time, 1e-7) << lane << ' ' << tap;
            EXPECT_NEAR(table.gain[i], sign * std::sqrt(weights[tap] / 256.0), 1e-7) << lane << ' ' << tap;
            EXPECT_GE(table.time[i], tap / 8.0f + 0.01875f - 1e-7f);
            EXPECT_LT(table.time[i], tap / 8.0f + 0.10625f);
            energy += double(table.gain[i]) * table.gain[i];
        }
        EXPECT_NEAR(energy, 1.0, 1e-6) << lane;
    }

    // Literal values for lane 0, so that an equal change to the table and to the recipe above
    // would still be noticed. The times are printed to five decimals, hence the wider tolerance.
    const float laneZeroTimes[8] = {0.04432f, 0.14967f, 0.31319f, 0.39732f,
                                    0.55155f, 0.72324f, 0.82916f, 0.90570f};
    const float laneZeroSigns[8] = {1, 1, 1, -1, 1, -1, 1, -1};
    const float magnitudes[8] = {0.2072890f, 0.3365728f, 0.4001953f, 0.4284784f,
                                 0.4284784f, 0.4001953f, 0.3365728f, 0.2072890f};
    for (int tap = 0; tap < 8; ++tap)
    {
        EXPECT_NEAR(table.time[tap], laneZeroTimes[tap], 5e-6f) << tap;
        EXPECT_NEAR(table.gain[tap], laneZeroSigns[tap] * magnitudes[tap], 1e-7f) << tap;
    }
}

TEST(Taps, InnerTapDelaysForARoomScale)
{
    const auto reverb = preparedTapsReverb();
    Reverb::TapBank banks[3];
    for (float scale : {0.15f, 0.8596f, 2.0f})
    {
        reverb->setInnerTaps(scale, banks);
        // This tap has factor 0, so the room scale does not move it and it stays at the shortest
        // delay, 3 samples.
        EXPECT_EQ(banks[0].delay[0], 3) << scale;
        for (const auto& bank : banks)
            for (int lane = 0; lane < 16; ++lane)
                EXPECT_GE(bank.delay[lane], 3);
        // Within a lane the three taps keep their order.
        for (int lane = 0; lane < 16; ++lane)
            EXPECT_TRUE(banks[0].delay[lane] < banks[1].delay[lane] &&
                        banks[1].delay[lane] < banks[2].delay[lane]);
    }
    reverb->setInnerTaps(2.0f, banks);
    // One exact delay near the long end, lane 9's third tap at scale 2: 10247 samples, about 213
    // ms at 48 kHz.
    EXPECT_EQ(banks[2].delay[9], 10247);
}

TEST(Taps, SwellTapSetsBlendAndRawShare)
{
    const auto reverb = preparedTapsReverb();
    Reverb::SwellTapSet set{};

    // With no attack the taps collapse onto the newest sample, which sits one slot behind the
    // write position; that is why the delay is 1 and not 0.
    reverb->setSwellTaps(set, 0.0f);
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 8; ++tap)
        {
            EXPECT_EQ(set.delay[lane][tap], 1);
            EXPECT_EQ(set.frac[lane][tap], 0.0f);
        }

    const detail::SwellTapTable& table = detail::swellTapTable();
    // A fractional length exercises the split into whole delay and fraction: lane 0's first tap
    // lands at 0.04432 x 4321.5 + 1, about 192.53, so delay 192 and a fraction near 0.53.
    reverb->setSwellTaps(set, 4321.5f);
    EXPECT_EQ(set.attackSamples, 4321.5f);
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 8; ++tap)
        {
            EXPECT_GE(set.frac[lane][tap], 0.0f);
            EXPECT_LT(set.frac[lane][tap], 1.0f);
            EXPECT_NEAR(float(set.delay[lane][tap]) + set.frac[lane][tap],
                        table.time[8 * lane + tap] * 4321.5f + 1.0f, 1e-3f);
        }

    // The blend runs over 40 ms. Halfway, at 20 ms (960 samples), both gains are 0.7071, so their
    // squares add up to 1, and the raw share is 0.5; a 500 ms attack gives the same as 40 ms.
    struct Case
    {
        float ms;
        float raw;
        float tap;
        float share;
    };
    for (const Case& c :
         {Case{0.0f, 1.0f, 0.0f, 1.0f}, Case{20.0f, 0.7071068f, 0.7071068f, 0.5f},
          Case{40.0f, std::cos(1.5707963f), 1.0f, 0.0f}, Case{500.0f, std::cos(1.5707963f), 1.0f, 0.0f}})
    {
        // Only the length changes from case to case while the taps stay those of 4321.5 samples,
        // so the gains have to follow from attackSamples alone.
        set.attackSamples = c.ms * 48.0f;
        const Reverb::SwellBlend blend = reverb->swellBlendFor(set);
        EXPECT_NEAR(blend.rawGain, c.raw, 1e-7f) << c.ms;
        EXPECT_NEAR(blend.tapGain, c.tap, 1e-7f) << c.ms;
        EXPECT_NEAR(reverb->rawShareFor(c.ms * 48.0f), c.share, 1e-7f) << c.ms;
    }
    // The set still holds the 500 ms case. The tolerance above would accept zero or a slightly
    // negative gain; this line insists on a positive one.
    EXPECT_GT(reverb->swellBlendFor(set).rawGain, 0.0f); // cos of the rounded pi/2, not exactly 0
}

TEST(Taps, SwellRunPassesInputWithoutAttack)
{
    const auto reverb = preparedTapsReverb();
    const std::vector<float> in = test::noise(32, 7);
    // The odd fill value exposes samples that the run fails to write.
    std::vector<float> out(32, 99.0f);
    Reverb::SwellTapSet set{};
    // Half a sample of attack must count as none: the comparison is exact, so even a raw gain just
    // below 1 would fail.
    for (float attack : {0.0f, 0.5f})
    {
        reverb->setSwellTaps(set, attack);
        reverb->swellInputRun(set, reverb->swellBlendFor(set), 3, in.data(), 32, out.data());
        EXPECT_EQ(out, in) << attack;
    }
}

TEST(Taps, SwellRunReadsEachTapBehindItsSample)
{
    // The same history placed away from the ring's start and across it must give the same
    // sums bit for bit, and both must equal the taps read by interpolation.
    const auto reverb = preparedTapsReverb();
    // At 48 kHz this is about 10.9 ms, inside the 40 ms blend, so raw and tap gains both
    // contribute. The latest tap time stays below 0.98125, so a read reaches back at most 514
    // samples, which the 700 of history cover even for the first sample of a run of 32.
    const float attack = 523.7f;
    Reverb::SwellTapSet set{};
    reverb->setSwellTaps(set, attack);
    const Reverb::SwellBlend blend = reverb->swellBlendFor(set);
    const detail::SwellTapTable& table = detail::swellTapTable();

    for (int lane : {0, 5})
        for (int n : {1, 7, 8, 13, 32})
        {
            // Even lanes read the left swell line and odd ones the right, so lanes 0 and 5 cover
            // both.
            engine::DelayLine& line = lane % 2 == 0 ? reverb->swellLineL : reverb->swellLineR;
            const std::vector<float> history = test::noise(700, 100u + std::uint32_t(lane * 40 + n));
            // The input is the tail of the history itself: the line has to hold a run's samples
            // before swellInputRun is called on them.
            const float* in = history.data() + history.size() - n;

            std::vector<float> expected(n);
            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                for (int tap = 0; tap < 8; ++tap)
                {
                    // For n = 1 and lane 0's first tap this is 699 - 0.04432 x 523.7, about
                    // 675.79, so samples 675 and 676 are weighted 0.21 and 0.79.
                    const double pos =
                        double(history.size()) - n + i - double(table.time[8 * lane + tap]) * attack;
                    const int below = int(std::floor(pos));
                    const double f = pos - below;
                    sum += table.gain[8 * lane + tap] * ((1.0 - f) * history[below] + f * history[below + 1]);
                }
                expected[i] = float(blend.rawGain * in[i] + blend.tapGain * sum);
            }

            std::vector<float> straight(n), wrapped(n);
            // Writing at 5000 puts the history in slots 4300 to 4999; at 100, below, 600 of its
            // samples lie at the ring's end.
            writeHistory(line, 5000, history);
            reverb->swellInputRun(set, blend, lane, in, n, straight.data());
            writeHistory(line, 100, history);
            reverb->swellInputRun(set, blend, lane, in, n, wrapped.data());
            for (int i = 0; i < n; ++i)
            {
                // The placements must agree exactly, while the reference is summed in double and
                // is held only to a tolerance.
                EXPECT_EQ(straight[i], wrapped[i]) << lane << ' ' << n << ' ' << i;
                EXPECT_NEAR(straight[i], expected[i], 1e-4f) << lane << ' ' << n << ' ' << i;
            }
        }
}

TEST(DuckSwell, RecoveryLaw)
{
    struct Case
    {
        float t;
        float curve;
        float shape;
    };
    // Time is clamped to 0 to 1, curve to -1 to 1, and NaN gives 0. At t = 0.5 a curve of 1 has
    // power 4: 1 - 0.5^4 = 0.9375, while -1 gives 0.5^4 = 0.0625. Curve 0.5 has power 2 and gives
    // 0.75.
    const Case cases[] = {
        {0.5f, 0.0f, 0.5f},          {0.5f, 1.0f, 0.9375f}, {0.5f, -1.0f, 0.0625f}, {0.5f, 3.0f, 0.9375f},
        {0.5f, -3.0f, 0.0625f},      {1.5f, 0.5f, 1.0f},    {1.5f, -0.5f, 1.0f},    {-0.2f, 0.5f, 0.0f},
        {-0.2f, -0.5f, 0.0f},        {0.0f, 0.7f, 0.0f},    {1.0f, -0.7f, 1.0f},    {0.5f, 0.5f, 0.75f},
        {std::nanf(""), 0.5f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Reverb::duckSwellShape(c.t, c.curve), c.shape, 1e-6f) << c.t << ' ' << c.curve;

    EXPECT_FLOAT_EQ(Reverb::duckSwellPower(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(Reverb::duckSwellPower(0.5f), 2.0f);
    EXPECT_FLOAT_EQ(Reverb::duckSwellPower(-1.0f), 4.0f);
    EXPECT_FLOAT_EQ(Reverb::duckSwellPower(3.0f), 4.0f);
    // A caller may work out the power once and pass it in; the result must then be identical to
    // that of the two-argument form.
    EXPECT_EQ(Reverb::duckSwellShape(0.3f, 0.25f, Reverb::duckSwellPower(0.25f)),
              Reverb::duckSwellShape(0.3f, 0.25f));
}

namespace
{
struct EngineRun
{
    Reverb::TapBank inner[3];
    Reverb::SwellTapSet swell;
    std::vector<float> swelled;
    std::vector<float> output;
};

// Everything a fresh engine derives from the shared tables, plus a short render with an
// attack swell.
EngineRun runEngine()
{
    // The braces give the members a defined start, as sameRun compares the tap structures byte by
    // byte.
    EngineRun run{};
    auto reverb = std::make_unique<Reverb>();
    // After a failed prepare the output stays empty, which enginesOnManyThreadsAgree uses to
    // recognise the failure.
    if (!reverb->prepare(48000.0, 512))
        return run;
    reverb->setInnerTaps(Reverb::roomScale(0.8f), run.inner);
    reverb->setSwellTaps(run.swell, 3000.25f);
    run.swelled.resize(32);
    const std::vector<float> in = test::noise(32, 3);
    reverb->swellInputRun(run.swell, reverb->swellBlendFor(run.swell), 6, in.data(), 32, run.swelled.data());

    Params p;
    p.type = Custom;
    p.attackSeconds = 0.1f;
    reverb->target = p;
    reverb->dirty = true;
    std::vector<float> left = test::noise(2048, 11), right = test::noise(2048, 12);
    reverb->process(left.data(), right.data(), 2048);
    run.output = left;
    run.output.insert(run.output.end(), right.begin(), right.end());
    return run;
}

bool sameRun(const EngineRun& a, const EngineRun& b)
{
    // The tap structures are compared as raw bytes, padding included, and the audio by value, so a
    // NaN in the audio counts as a difference.
    return std::memcmp(a.inner, b.inner, sizeof a.inner) == 0 &&
           std::memcmp(&a.swell, &b.swell, sizeof a.swell) == 0 && a.swelled == b.swelled &&
           a.output == b.output;
}

// Eight engines prepared at once race to build the shared tables; each must end up with
// what one engine on its own gets.
bool enginesOnManyThreadsAgree()
{
    constexpr int threads = 8;
    // Sized before the threads start, so each can write its own element without a lock and nothing
    // moves meanwhile.
    std::vector<EngineRun> runs(threads);
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Holds each thread until all eight have arrived, so that their first uses of the
            // tables overlap as closely as possible.
            start.arrive_and_wait();
            runs[t] = runEngine();
        });
    for (auto& w : workers)
        w.join();
    // The single engine has to come after the joins; run earlier, it would build the tables alone
    // and leave nothing to race for.
    const EngineRun alone = runEngine();
    for (const EngineRun& run : runs)
        if (!sameRun(run, alone))
            return false;
    // If prepare failed everywhere, the empty runs would all agree, so an empty output counts as
    // failure.
    return !alone.output.empty();
}
} // namespace

TEST(TapTablesDeathTest, EnginesBuiltOnManyThreadsFromFirstUseAgree)
{
    // The "threadsafe" style runs the check in a freshly started copy of this program, so
    // the threads meet the tables before anything else in the process has built them.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The check runs in the child process, whose only way to report back is its exit code: 0 for
    // agreement, 1 otherwise.
    EXPECT_EXIT(std::exit(enginesOnManyThreadsAgree() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    // The style is a process-wide flag, so the earlier value is put back for the death tests that
    // follow.
    GTEST_FLAG_SET(death_test_style, style);
}
} // namespace sorvan
