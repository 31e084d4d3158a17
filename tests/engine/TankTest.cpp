/*
 * Checks the whole reverb from the outside: how long its tail lasts per octave, that lane width
 * and host block size change the output by no more than rounding, and that freezing, geometry
 * changes and random parameter jumps behave. The decay tests render an impulse, add the two
 * channels and compare octave bands with 1.09 times the wanted decay. Tests that change parameters
 * mid-stream drive a Reverb themselves: they write target, raise dirty and call process, which
 * overwrites the input buffers with the output.
 */
#include "engine/Reverb.h"
#include "tests/support/DecayAnalysis.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace sorvan
{
namespace
{
using test::Lanes;
using test::Stereo;

// The tail alone: no early reflections, no cuts, no modulation, no pre-delay.
Params bareTank(float decay)
{
    Params p;
    p.type = Custom;
    // Full wet keeps the dry impulse out of the measured response, apart from a tiny rounding
    // residue.
    p.mix = 1.0f;
    p.decay = decay;
    p.lows = 1.0f;
    p.highs = 1.0f;
    p.mod = 0.0f;
    p.chorus = 0.0f;
    p.early = 0.0f;
    p.predelayMs = 0.0f;
    p.lowCutOn = 0.0f;
    p.highCutOn = 0.0f;
    return p;
}

// The impulse enters on the left only, and the two outputs are added, so a measurement takes in
// what the tank sends to either side.
std::vector<float> impulseResponse(const Params& p, double seconds, double rate = 48000.0)
{
    const int length = int(seconds * rate);
    Stereo input{test::impulse(length), std::vector<float>(std::size_t(length), 0.0f)};
    const auto out = test::render(p, input, rate);
    std::vector<float> mono(out.left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = out.left[i] + out.right[i];
    return mono;
}

// Both rates are fixed at 48 kHz, so the response has to come from impulseResponse at its default
// rate; another rate would shift the octave and scale the seconds.
double bandT30(const std::vector<float>& response, double hz)
{
    return test::t30Seconds(test::octaveBand(response, hz, 48000.0), 48000.0);
}

} // namespace

TEST(Tank, MidBandsDecayAtTheTuningDecay)
{
    for (float decay : {0.5f, 2.0f, 8.0f})
    {
        // The render is 0.8 of the expected time plus half a second. For a decay of 2 the expected
        // time is 2.18 s, the render lasts 2.244 s and the reading may be off by 0.218 s.
        const auto response = impulseResponse(bareTank(decay), 1.09 * decay * 0.8 + 0.5);
        for (double hz : {500.0, 1000.0, 2000.0})
            EXPECT_NEAR(bandT30(response, hz), 1.09 * decay, 0.1 * 1.09 * decay)
                << decay << " s at " << hz << " Hz";
    }
}

TEST(Tank, OctavesFollowTheDecayEstimate)
{
    // Octaves well inside the low, middle and high regions of each shaping; an octave that
    // straddles a crossover is dominated late by its slower edge and measures longer.
    struct Shaping
    {
        float lows, highs, lowHz, highHz;
        double probes[3];
    };
    // The probes keep clear of the crossovers: in the first row 125 Hz lies two octaves below 500
    // Hz and 8000 Hz about 1.4 octaves above 3000 Hz; in the last row 1200 Hz sits between 800 and
    // 2000 Hz.
    const Shaping cases[] = {{2.0f, 0.5f, 500.0f, 3000.0f, {125.0, 1000.0, 8000.0}},
                             {0.5f, 0.22f, 500.0f, 3000.0f, {125.0, 1000.0, 8000.0}},
                             {1.5f, 1.2f, 300.0f, 6000.0f, {62.5, 1500.0, 12000.0}},
                             {0.3f, 0.1f, 800.0f, 2000.0f, {200.0, 1200.0, 8000.0}}};
    for (const auto& c : cases)
    {
        Params p = bareTank(2.0f);
        p.lows = c.lows;
        p.highs = c.highs;
        p.lowCrossoverHz = c.lowHz;
        p.highCrossoverHz = c.highHz;
        const auto response = impulseResponse(p, 6.0);
        for (double hz : c.probes)
        {
            // The estimate is scaled by the same 1.09 as in the mid-band test, so a change to the
            // tank that moves this factor has to be made in both tests.
            const double expected = 1.09 * Reverb::decayAt(p, float(hz));
            EXPECT_NEAR(bandT30(response, hz), expected, 0.2 * expected)
                << "lows " << c.lows << " highs " << c.highs << " at " << hz << " Hz";
        }
    }
}

TEST(Tank, BothLaneWidthsAgree)
{
    if (!test::eightWideAvailable())
        GTEST_SKIP() << "no AVX on this machine";
    Params p;
    p.mix = 1.0f;
    p.decay = 3.0f;
    for (double rate : {44100.0, 48000.0, 96000.0, 8000.0})
    {
        const int length = int(rate * 0.5);
        // Separate seeds give the sides different signals, so channels swapped in one lane width
        // would show as a difference.
        const Stereo input{test::noise(length, 31), test::noise(length, 32)};
        EXPECT_LT(test::laneWidthDifference(p, input, rate), 2e-5f) << rate;
    }
}

TEST(Tank, OutputDoesNotDependOnTheHostBlockSize)
{
    Params p;
    p.mix = 0.8f;
    // 20000 samples are 39 blocks of 512 and a rest of 32, so the length is no multiple of the
    // reference block.
    const Stereo input{test::noise(20000, 41), test::noise(20000, 42)};
    const auto reference = test::render(p, input, 48000.0, Lanes::Four, 512);
    // Blocks of 7 and 100 do not divide 512, so their edges drift against those of the reference;
    // a block of 1 puts an edge at every sample.
    for (int block : {1, 7, 32, 100})
        EXPECT_LT(test::maxDifference(test::render(p, input, 48000.0, Lanes::Four, block), reference), 1e-6f)
            << block;
}

TEST(Tank, FreezeHoldsTheTailAndTakesNoNewInput)
{
    // Renders 12 seconds and freezes after about half a second. The seeds are fixed, so the two
    // renders get identical input until the loud noise returns in one of them.
    auto renderFrozen = [](bool loudDuringFreeze) {
        auto r = std::make_unique<Reverb>();
        r->prepare(48000.0, 512);
        r->target = Params{};
        r->target.mix = 1.0f;
        r->dirty = true;
        const int rate = 48000, length = 12 * rate;
        // Noise with most of its energy in the mid range, as music has: the frozen tail
        // slowly loses the top octave to the interpolated reads.
        auto left = test::noise(length, 51, 0.5f), right = test::noise(length, 52, 0.5f);
        float stateL = 0.0f, stateR = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            // A one-pole low-pass: each sample closes a quarter of the gap to the input, which
            // puts the corner near 2.2 kHz at 48 kHz.
            stateL += 0.25f * (left[std::size_t(i)] - stateL);
            stateR += 0.25f * (right[std::size_t(i)] - stateR);
            left[std::size_t(i)] = stateL;
            right[std::size_t(i)] = stateR;
        }
        // This has to be a multiple of 512 (here sample 24064), because the loop below compares it
        // with block starts only; a position inside a block would never trigger the freeze.
        const int freezeAt = 47 * 512; // about half a second in
        // Silence while the freeze settles; then, in one of the two renders, loud noise.
        const int loudFrom = freezeAt + rate / 2;
        // The quiet input is zero from 24064 to the end; the loud one is zero only up to 48064,
        // where its noise resumes.
        for (int i = freezeAt; i < length; ++i)
            if (!loudDuringFreeze || i < loudFrom)
                left[std::size_t(i)] = right[std::size_t(i)] = 0.0f;
        for (int s = 0; s < length; s += 512)
        {
            if (s == freezeAt)
            {
                r->target.freeze = true;
                r->dirty = true;
            }
            r->process(left.data() + s, right.data() + s, std::min(512, length - s));
        }
        return Stereo{left, right};
    };
    const auto quiet = renderFrozen(false), loud = renderFrozen(true);
    auto energy = [](const std::vector<float>& x, int from) {
        double e = 0.0;
        for (int i = from; i < from + 24000; ++i)
            e += double(x[std::size_t(i)]) * x[std::size_t(i)];
        return e;
    };
    // The first window spans 1.0 to 1.5 s, after the freeze has settled, and the second 11.0 to
    // 11.5 s, so the level is compared across ten seconds of holding.
    const double start = energy(quiet.left, 48000), end = energy(quiet.left, 48000 * 11);
    EXPECT_GT(start, 0.0);
    // The magnitude catches a tail that grows as well as one that fades: 0.5 dB allows an energy
    // ratio from about 0.89 to 1.12.
    EXPECT_LT(std::fabs(10.0 * std::log10(end / start)), 0.5);
    // Input that arrives once the freeze has closed the reverb's input changes nothing.
    double difference = 0.0;
    // The comparison starts 64 samples before the loud noise returns, so its onset is included.
    for (int i = 48000; i < 48000 * 12; ++i)
        difference =
            std::max(difference, std::fabs(double(loud.left[std::size_t(i)]) - quiet.left[std::size_t(i)]));
    EXPECT_LT(difference, 1e-5); // at mix 1 the dry path still passes cos(pi/2) of the input, about 4e-8
}

TEST(Tank, SizeAndDistanceChangesDoNotClick)
{
    struct Change
    {
        float size, distance;
    };
    const Change changes[] = {{0.3f, 0.5f}, {0.674f, 0.1f}, {0.95f, 0.3f}};
    for (const auto& change : changes)
    {
        auto r = std::make_unique<Reverb>();
        r->prepare(48000.0, 512);
        r->target.mix = 1.0f;
        r->dirty = true;
        auto left = test::sine(72000, 330.0, 48000.0, 0.5f), right = left;
        for (int s = 0; s < 72000; s += 256)
        {
            // 48128 is 188 blocks of 256. As with the freeze, the position must fall on a block
            // start or the change would never happen.
            if (s == 48128)
            {
                r->target.size = change.size;
                r->target.distance = change.distance;
                r->dirty = true;
            }
            r->process(left.data() + s, right.data() + s, std::min(256, 72000 - s));
        }
        // The baseline ends 128 samples before the change and skips the first 0.75 s, while the
        // tail is still building up.
        const double steady = test::clickRatio(left, 36000, 48000);
        // 25 windows of 5 ms each, reaching about 122 ms past the change; each may be at most
        // twice as rough as the steady sine.
        for (int from = 48000; from < 54000; from += 240)
            EXPECT_LT(test::clickRatio(left, from, from + 240), 2.0 * steady) << change.size << " " << from;
    }
}

TEST(Tank, RandomAutomationStaysFinite)
{
    // The fixed seed makes a failure repeatable. One generator serves all the engines, so each
    // gets its own parameter sets, and adding or reordering a draw changes the values that follow
    // it.
    std::mt19937 rng(20261213);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto randomParams = [&] {
        Params p;
        p.type = Custom;
        p.decay = uniform(0.05f, 60.0f);
        p.size = uniform(0.0f, 1.0f);
        p.density = uniform(0.0f, 1.0f);
        p.predelayMs = uniform(0.0f, 2000.0f);
        p.highs = uniform(0.02f, 1.5f);
        p.lows = uniform(0.25f, 3.0f);
        p.highCrossoverHz = uniform(1000.0f, 20000.0f);
        p.lowCrossoverHz = uniform(100.0f, 2000.0f);
        p.lowCutHz = uniform(10.0f, 1000.0f);
        // Comparing a draw with a threshold makes a switch: above 0.5 it is on about half the
        // time, and above 0.9, as for freeze, about one time in ten.
        p.lowCut24 = uniform(0.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
        p.highCutHz = uniform(1000.0f, 20000.0f);
        p.highCut24 = uniform(0.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
        p.highCutVintage = uniform(0.0f, 1.0f) > 0.7f ? 1.0f : 0.0f;
        p.lowCutOn = uniform(0.0f, 1.0f) > 0.3f ? 1.0f : 0.0f;
        p.highCutOn = uniform(0.0f, 1.0f) > 0.3f ? 1.0f : 0.0f;
        p.eqLowHz = uniform(20.0f, 2000.0f);
        p.eqLowDb = uniform(-12.0f, 12.0f);
        p.eqMidHz = uniform(100.0f, 10000.0f);
        p.eqMidDb = uniform(-12.0f, 12.0f);
        p.eqMidQ = uniform(0.3f, 4.0f);
        p.eqHighHz = uniform(1000.0f, 20000.0f);
        p.eqHighDb = uniform(-12.0f, 12.0f);
        p.eqTiltDb = uniform(-6.0f, 6.0f);
        p.mod = uniform(0.0f, 1.0f);
        p.modRate = uniform(0.05f, 3.0f);
        p.chorusRate = uniform(0.05f, 3.0f);
        p.width = uniform(0.0f, 1.0f);
        // Zero is chosen outright about half the time, since a draw from the continuous range
        // could not reach it.
        p.bassMonoHz = uniform(0.0f, 1.0f) > 0.5f ? uniform(60.0f, 300.0f) : 0.0f;
        p.attackSeconds = uniform(0.0f, 1.5f);
        p.ducking = uniform(0.0f, 1.0f);
        p.duckHoldMs = uniform(0.0f, 4000.0f);
        p.duckSwellMs = uniform(50.0f, 16000.0f);
        p.duckCurve = uniform(-1.0f, 1.0f);
        p.duckFromNoteStart = uniform(0.0f, 1.0f) > 0.5f;
        p.duckFromLevel = uniform(0.0f, 1.0f) > 0.5f;
        p.tame = uniform(0.0f, 1.0f);
        p.distance = uniform(0.0f, 0.5f);
        p.softStart = uniform(0.0f, 1.0f) > 0.5f ? uniform(0.0f, 1.0f) : 0.0f;
        p.mix = uniform(0.0f, 1.0f);
        p.freeze = uniform(0.0f, 1.0f) > 0.9f;
        p.duckTempo = uniform(0.0f, 1.0f) > 0.7f;
        p.duckThresholdDb = uniform(-48.0f, 0.0f);
        p.duckRatio = uniform(1.0f, 20.0f);
        p.duckAttackMs = uniform(0.1f, 200.0f);
        p.duckReleaseMs = uniform(10.0f, 4000.0f);
        p.duckRangeDb = uniform(0.0f, 48.0f);
        p.duckLowCutHz = uniform(20.0f, 2000.0f);
        p.duckHighCutHz = uniform(1000.0f, 20000.0f);
        p.early = uniform(0.0f, 2.0f);
        p.chorus = uniform(0.0f, 1.0f);
        return p;
    };
    // Ordinary noise is mixed with extremes: silence, a constant 1, the subnormal value 1e-38, and
    // noise so faint that its squares underflow to zero in float.
    const std::vector<std::vector<float>> inputs = {
        test::noise(512, 7, 1.0f), std::vector<float>(512, 0.0f), std::vector<float>(512, 1.0f),
        std::vector<float>(512, 1e-38f), test::noise(512, 8, 1e-30f)};
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        for (Lanes lanes : {Lanes::Four, Lanes::Eight})
        {
            auto r = std::make_unique<Reverb>();
            ASSERT_TRUE(r->prepare(rate, 512));
            // Without AVX the eight-wide round falls back to the four-wide path, still with
            // parameter sets of its own.
            r->avxPath = lanes == Lanes::Eight && test::eightWideAvailable();
            for (int block = 0; block < 60; ++block)
            {
                // Fifteen sets per engine. Four blocks per set against five inputs makes the
                // changes meet each input: blocks 0, 4, 8, 12 and 16 use inputs 0, 4, 3, 2 and 1.
                if (block % 4 == 0)
                {
                    r->target = randomParams();
                    r->dirty = true;
                }
                auto l = inputs[std::size_t(block) % inputs.size()], rr = l;
                // The cycle of seven shares no factor with the cycles of the parameters, inputs
                // and key, so the flag flips under varying combinations of them.
                r->calmHighs = block % 7 < 4;
                // Every third block keys the ducking from a separate key.
                const auto& key = inputs[std::size_t(block + 1) % inputs.size()];
                const bool keyed = block % 3 == 0;
                r->process(l.data(), rr.data(), 512, nullptr, nullptr, keyed ? key.data() : nullptr,
                           keyed ? key.data() : nullptr);
                ASSERT_TRUE(test::allFinite(l) && test::allFinite(rr)) << rate << " block " << block;
            }
        }
}
} // namespace sorvan
