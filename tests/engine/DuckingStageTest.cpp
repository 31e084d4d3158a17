#include "engine/Reverb.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace sorvan
{
namespace
{
constexpr double stageRate = 48000.0;
constexpr int block = 512;

enum class KeyFrom
{
    Input,     // the input keys the ducking
    Sidechain, // a sidechain key, the input stays silent
    Tempo      // tempo pulses as the key
};

struct DuckRun
{
    std::vector<float> gain;
    std::vector<bool> asleep; // per block, after it was processed
};

// Renders `key` through a fresh engine and returns the duck gain per sample. With a key of
// its own the engine's input is `input` (silence when empty).
DuckRun duckRun(Params p, KeyFrom from, const std::vector<float>& key, const std::vector<float>& input = {})
{
    p.duckTempo = from == KeyFrom::Tempo;
    auto r = std::make_unique<Reverb>();
    r->prepare(stageRate, block);
    r->target = p;
    r->dirty = true;
    const int length = int(key.size());
    std::vector<float> in = from == KeyFrom::Input ? key : input;
    in.resize(key.size(), 0.0f);
    std::vector<float> left = in, right = in;
    DuckRun run;
    run.gain.assign(key.size(), -1.0f);
    for (int s = 0; s < length; s += block)
    {
        const int n = std::min(block, length - s);
        const float* k = from == KeyFrom::Input ? nullptr : key.data() + s;
        r->process(left.data() + s, right.data() + s, n, nullptr, run.gain.data() + s, k, k);
        run.asleep.push_back(r->asleep);
    }
    return run;
}

std::vector<float> pulse(int length, int start, int width, float level)
{
    std::vector<float> x(std::size_t(length), 0.0f);
    std::fill(x.begin() + start, x.begin() + std::min(start + width, length), level);
    return x;
}

int ms(double t)
{
    return int(t * stageRate / 1000.0);
}

Params ducking(float amount, bool fromNoteStart, bool fromLevel)
{
    Params p;
    p.ducking = amount;
    p.duckFromNoteStart = fromNoteStart;
    p.duckFromLevel = fromLevel;
    p.duckHoldMs = 100.0f;
    p.duckSwellMs = 400.0f;
    return p;
}

// Dips: how often the gain falls from near 1 to below the middle of its range.
int dips(const std::vector<float>& g, float amount)
{
    int count = 0;
    bool down = false;
    for (float v : g)
    {
        if (!down && v < 1.0f - 0.5f * amount)
        {
            ++count;
            down = true;
        }
        else if (down && v > 1.0f - 0.1f * amount)
            down = false;
    }
    return count;
}
} // namespace

TEST(DuckingStage, SteadyKeyReachesItsFigure)
{
    struct Case
    {
        std::string name;
        KeyFrom from;
        bool noteStart, level;
        float amount, keyLevel;
        float settled; // gain at the end of a 2 s key
    };
    const float minus6Db = std::pow(10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        // A sounding note holds the dip for as long as it lasts.
        {"note end, input", KeyFrom::Input, false, false, 0.6f, 0.5f, 0.4f},
        {"note end, sidechain", KeyFrom::Sidechain, false, false, 0.8f, 0.5f, 0.2f},
        // A key that stays high triggers once and swells back while it stays.
        {"note start, input", KeyFrom::Input, true, false, 0.7f, 0.5f, 1.0f},
        {"note start, sidechain", KeyFrom::Sidechain, true, false, 0.7f, 0.5f, 1.0f},
        {"tempo pulse held high", KeyFrom::Tempo, false, false, 0.9f, 1.0f, 1.0f},
        // Threshold -18 dB, ratio 4, range 18 dB: a key at -6 dB is 9 dB of reduction.
        {"level, full amount", KeyFrom::Sidechain, false, true, 1.0f, minus6Db,
         std::pow(10.0f, -9.0f / 20.0f)},
        {"level, half amount", KeyFrom::Sidechain, false, true, 0.5f, minus6Db,
         1.0f - 0.5f * (1.0f - std::pow(10.0f, -9.0f / 20.0f))},
        {"level, input", KeyFrom::Input, false, true, 1.0f, minus6Db, std::pow(10.0f, -9.0f / 20.0f)},
    };
    for (const auto& c : cases)
    {
        const int length = ms(2100);
        const auto key = pulse(length, ms(100), length, c.keyLevel);
        const auto g = duckRun(ducking(c.amount, c.noteStart, c.level), c.from, key).gain;
        EXPECT_NEAR(g.back(), c.settled, 1e-3f) << c.name;
        EXPECT_EQ(dips(g, c.amount), 1) << c.name;              // a key that stays high triggers once
        EXPECT_EQ(g[std::size_t(ms(100)) - 1], 1.0f) << c.name; // nothing before the key
        EXPECT_GE(*std::min_element(g.begin(), g.end()), 1.0f - c.amount - 1e-4f) << c.name;
    }
}

TEST(DuckingStage, PulseDipsHoldsAndSwellsBack)
{
    struct Case
    {
        std::string name;
        KeyFrom from;
        bool noteStart;
        float curve;
    };
    const Case cases[] = {
        {"note end, input", KeyFrom::Input, false, 0.5f},
        {"note end, sidechain, slow start", KeyFrom::Sidechain, false, -1.0f},
        {"note start, input", KeyFrom::Input, true, 0.5f},
        {"note start, sidechain, fast start", KeyFrom::Sidechain, true, 1.0f},
        {"tempo, curve 0", KeyFrom::Tempo, false, 0.0f},
        {"tempo, curve 0.5", KeyFrom::Tempo, false, 0.5f},
        {"tempo, curve -1", KeyFrom::Tempo, false, -1.0f},
        {"tempo, curve 1", KeyFrom::Tempo, false, 1.0f},
    };
    const float a = 0.75f;
    const int start = ms(200), width = ms(10), hold = ms(100), swell = ms(400);
    for (const auto& c : cases)
    {
        Params p = ducking(a, c.noteStart, false);
        p.duckCurve = c.curve;
        const bool tempo = c.from == KeyFrom::Tempo;
        const auto key = pulse(ms(1200), start, width, tempo ? 1.0f : 0.9f);
        const auto g = duckRun(p, c.from, key).gain;

        // The onset modes hold from their trigger at the key's first samples; note end holds
        // from the moment the note stops, which its gate sees some 40 ms after the key.
        const int swellFrom = (c.noteStart || tempo ? start : start + width) + hold;
        const int lateness = tempo ? 0 : c.noteStart ? ms(1) : ms(60);
        const int smoothing = tempo ? 1 : ms(6);
        EXPECT_NEAR(g[std::size_t(swellFrom - 1)], 1.0f - a, 1e-3f) << c.name;

        // Half way back where the curve says: 1 - (1 - u)^p = 1/2, or u^p = 1/2.
        const float power = Reverb::duckSwellPower(c.curve);
        const float half =
            c.curve >= 0.0f ? 1.0f - std::pow(0.5f, 1.0f / power) : std::pow(0.5f, 1.0f / power);
        int halfWay = swellFrom;
        while (halfWay < int(g.size()) && g[std::size_t(halfWay)] < 1.0f - 0.5f * a)
            ++halfWay;
        EXPECT_GE(halfWay, swellFrom + int(half * float(swell)) - 2) << c.name;
        EXPECT_LE(halfWay, swellFrom + lateness + int(half * float(swell)) + smoothing) << c.name;

        if (tempo)
        {
            // The tempo swell is not smoothed: it follows its shape sample for sample.
            for (int m = 1; m <= swell; m += 97)
            {
                const float depth = 1.0f - Reverb::duckSwellShape(float(m) / float(swell), c.curve);
                ASSERT_NEAR(g[std::size_t(swellFrom + m)], 1.0f - a * depth, 1e-3f) << c.name << " at " << m;
            }
        }
        EXPECT_GT(g[std::size_t(swellFrom + lateness + swell + ms(40))], 1.0f - 1e-3f) << c.name;
        EXPECT_EQ(dips(g, a), 1) << c.name;
    }
}

TEST(DuckingStage, EachTempoPulseDipsOnce)
{
    Params p = ducking(1.0f, false, false);
    p.duckHoldMs = 0.0f;
    p.duckSwellMs = 100.0f;
    auto key = pulse(ms(1000), ms(100), ms(10), 1.0f);
    std::fill(key.begin() + ms(400), key.begin() + ms(410), 1.0f);
    EXPECT_EQ(dips(duckRun(p, KeyFrom::Tempo, key).gain, 1.0f), 2);
}

TEST(DuckingStage, OneKeyChannelAloneLetsTheInputKey)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(stageRate, block);
    r->target = ducking(1.0f, false, false);
    r->target.duckTempo = true;
    r->dirty = true;
    const auto key = pulse(block, 100, 100, 1.0f);
    std::vector<float> left(std::size_t(block), 0.0f), right = left, gain = left;
    r->process(left.data(), right.data(), block, nullptr, gain.data(), key.data(), nullptr);
    EXPECT_EQ(*std::min_element(gain.begin(), gain.end()), 1.0f); // the silent input keys
}

TEST(DuckingStage, AmountZeroLeavesTheGainAtExactlyOne)
{
    struct Case
    {
        KeyFrom from;
        bool noteStart, level;
    };
    const Case cases[] = {{KeyFrom::Input, false, false},
                          {KeyFrom::Input, true, false},
                          {KeyFrom::Sidechain, false, true},
                          {KeyFrom::Sidechain, true, false},
                          {KeyFrom::Tempo, false, false}};
    auto key = test::noise(ms(600), 21, 0.9f);
    for (int i = ms(300); i < ms(310); ++i)
        key[std::size_t(i)] = 1.0f;
    for (const auto& c : cases)
    {
        const auto g = duckRun(ducking(0.0f, c.noteStart, c.level), c.from, key).gain;
        EXPECT_EQ(std::count(g.begin(), g.end(), 1.0f), std::ptrdiff_t(g.size()))
            << int(c.from) << c.noteStart << c.level;
    }
}

TEST(DuckingStage, AmountBackToZeroReturnsTheGainAndRests)
{
    auto r = std::make_unique<Reverb>();
    r->prepare(stageRate, block);
    r->target = ducking(0.8f, false, false);
    r->dirty = true;
    const int length = ms(1500);
    const auto key = pulse(length, 0, length, 0.5f);
    std::vector<float> left = key, right = key, gain(key.size());
    for (int s = 0; s < length; s += block)
    {
        if (s >= ms(300)) // the note still sounds: the dip lets go only through the amount
        {
            r->target.ducking = 0.0f;
            r->dirty = true;
        }
        const int n = std::min(block, length - s);
        r->process(left.data() + s, right.data() + s, n, nullptr, gain.data() + std::size_t(s));
    }
    EXPECT_NEAR(gain[std::size_t(ms(290))], 0.2f, 1e-3f);
    EXPECT_GT(gain.back(), 1.0f - 1e-5f); // the 4 ms glide settles within float steps of 1
    EXPECT_TRUE(r->duckIdle);
}

TEST(DuckingStage, DetectorsKeepRunningWhileTheEngineSleeps)
{
    struct Case
    {
        std::string name;
        KeyFrom from;
        bool noteStart, level;
    };
    const Case cases[] = {{"note end", KeyFrom::Sidechain, false, false},
                          {"note start", KeyFrom::Sidechain, true, false},
                          {"level", KeyFrom::Sidechain, false, true},
                          {"tempo", KeyFrom::Tempo, false, false}};
    const int length = ms(3000);
    auto key = test::noise(length, 7, 0.02f);
    for (int at : {ms(1200), ms(1900), ms(2500)})
        std::fill(key.begin() + at, key.begin() + at + ms(10), 1.0f);
    // An input far below the reverb's hearing but above its sleep threshold keeps one engine
    // awake; the other sleeps on silence.
    const auto awakeInput = test::noise(length, 8, 1e-4f);
    for (const auto& c : cases)
    {
        const Params p = ducking(0.9f, c.noteStart, c.level);
        const DuckRun sleeping = duckRun(p, c.from, key);
        const DuckRun awake = duckRun(p, c.from, key, awakeInput);
        ASSERT_TRUE(sleeping.asleep[std::size_t(ms(1200) / block)]) << c.name;
        ASSERT_FALSE(std::count(awake.asleep.begin(), awake.asleep.end(), true)) << c.name;
        EXPECT_EQ(sleeping.gain, awake.gain) << c.name;
        EXPECT_LT(*std::min_element(sleeping.gain.begin() + ms(1200), sleeping.gain.end()), 0.5f) << c.name;
    }
}
} // namespace sorvan

namespace sorvan
{
namespace
{
TEST(DuckingStage, TheDeEsserLeavesTheKeyAlone)
{
    auto key = test::noise(ms(1000), 17, 0.5f);
    for (auto& v : key)
        v *= v > 0.0f ? 1.0f : 0.2f;
    Params p = ducking(1.0f, false, true);
    const auto plain = duckRun(p, KeyFrom::Input, key).gain;
    p.tame = 1.0f;
    EXPECT_EQ(duckRun(p, KeyFrom::Input, key).gain, plain);
}
} // namespace
} // namespace sorvan
