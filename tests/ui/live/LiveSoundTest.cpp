#include "ui/live/LiveSound.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/WorkCounters.h"
#include "tests/ui/support/LivePlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using sorvan::uitest::LivePlay;

/** A click: 1 ms of a decaying alternating burst. */
float click(std::int64_t sinceStart)
{
    if (sinceStart < 0 || sinceStart >= 48)
        return 0.0f;
    return 0.8f * std::exp(-static_cast<float>(sinceStart) / 8.0f) * (sinceStart % 2 == 0 ? 1.0f : -1.0f);
}

/** Clicks every 250 ms from `first` (s), over an optional steady 220 Hz tone of `bed` amplitude. */
struct Clicks
{
    double rate;
    double first = 0.5;
    double last = 3.3;
    float bed = 0.0f;

    std::int64_t at(int k) const { return static_cast<std::int64_t>(std::lround((first + 0.25 * k) * rate)); }
    int count() const { return static_cast<int>((last - first) / 0.25) + 1; }
    float operator()(std::int64_t s) const
    {
        float v = bed * static_cast<float>(
                            std::sin(2.0 * 3.14159265358979 * 220.0 * static_cast<double>(s) / rate));
        const auto k = static_cast<int>(std::floor((static_cast<double>(s) / rate - first) / 0.25 + 0.01));
        if (k >= 0 && k < count())
            v += click(s - at(k));
        return v;
    }
};

/** Every click (and the start of a tone bed under them) has exactly one onset within 10 ms of
    it, and there are no others. */
void expectOneOnsetPerClick(const std::vector<LiveSound::Hit>& hits, const LivePlay& play,
                            const Clicks& clicks, std::int64_t feedOffset)
{
    std::vector<double> notes;
    if (clicks.bed > 0.0f)
        notes.push_back(play.timeOf(feedOffset));
    for (int k = 0; k < clicks.count(); ++k)
        notes.push_back(play.timeOf(feedOffset + clicks.at(k)));
    std::vector<int> found(notes.size(), 0);
    for (const auto& h : hits)
    {
        bool matched = false;
        for (std::size_t k = 0; k < notes.size(); ++k)
            if (std::abs(h.time - notes[k]) <= 0.010)
            {
                ++found[k];
                matched = true;
            }
        EXPECT_TRUE(matched) << "an onset at " << h.time - play.timeOf(feedOffset) << " s matches no click";
    }
    for (std::size_t k = 0; k < notes.size(); ++k)
        EXPECT_EQ(found[k], 1) << "onset " << k << " at " << notes[k] - play.timeOf(feedOffset) << " s";
}

struct LiveSoundTest : ::testing::Test
{
    SorvanAudioProcessor processor;
};

TEST_F(LiveSoundTest, EveryClickGivesOneOnsetWithin10Ms)
{
    struct Case
    {
        const char* what;
        double rate;
        int block;
        float bed;
        bool countersNearWrap;
    };
    const Case cases[]{
        {"48 kHz", 48000.0, 1600, 0.0f, false},
        {"44.1 kHz", 44100.0, 1470, 0.0f, false},
        {"96 kHz", 96000.0, 3200, 0.0f, false},
        {"over a steady tone", 48000.0, 1600, 0.05f, false},
        {"counters wrapping at 2^32", 48000.0, 1600, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SorvanAudioProcessor p;
        if (c.countersNearWrap)
        {
            // As if the processor had run for a day: each count with its write index, crossing
            // 2^32 (the sample count: 2^32 samples) during the clicks.
            p.levelHistory.binCount.store(0u - 300u);
            p.levelHistory.writeIndex.store((0u - 300u) & LevelHistory::mask);
            p.wetSpectrumRing.blockCount.store(std::numeric_limits<std::int32_t>::max() - 40);
            const std::uint64_t samples = (std::uint64_t{1} << 32) - 80000;
            p.inputRing.sampleCount.store(samples);
            p.inputRing.writeIndex.store(static_cast<std::uint32_t>(samples) & InputRing::mask);
        }
        LivePlay play(p, c.rate, c.block);
        const auto offset = play.samples();
        LiveSound sound(p);
        const Clicks clicks{c.rate, 0.5, 3.3, c.bed};
        std::vector<LiveSound::Hit> levelEvents;
        play.play(
            3.6, [&](std::int64_t s) { return clicks(s - offset); },
            [&](double now) {
                sound.update(now);
                for (const auto& e : sound.levels)
                    if (levelEvents.empty() || e.time > levelEvents.back().time)
                        levelEvents.push_back(e);
            });
        expectOneOnsetPerClick(sound.hits, play, clicks, offset);

        // The ducking key hears every click: a level event closes the 40 ms group it fell in.
        if (c.bed == 0.0f)
            for (int k = 0; k < clicks.count(); ++k)
            {
                const double at = play.timeOf(offset + clicks.at(k));
                const auto n =
                    std::count_if(levelEvents.begin(), levelEvents.end(), [&](const LiveSound::Hit& e) {
                        return e.time > at - 0.005 && e.time < at + 0.090;
                    });
                EXPECT_GE(n, 1) << "click " << k;
            }
        ASSERT_FALSE(sound.frames.empty());
        EXPECT_NEAR(sound.frames.back().time, play.now(), 2048.0 / c.rate);
    }
}

TEST_F(LiveSoundTest, ASteadyToneHasOneOnsetAtItsStart)
{
    struct Case
    {
        const char* what;
        double hz;
        float amplitude;
    };
    const Case cases[]{
        {"low sine", 110.0, 0.5f}, {"bright square", 880.0, 0.3f}, {"quiet sine", 2000.0, 0.02f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SorvanAudioProcessor p;
        LivePlay play(p);
        LiveSound sound(p);
        const std::int64_t start = play.samples() + 14400;
        const bool square = c.hz == 880.0;
        play.play(
            4.0,
            [&](std::int64_t s) {
                if (s < start)
                    return 0.0f;
                const double v =
                    std::sin(2.0 * 3.14159265358979 * c.hz * static_cast<double>(s - start) / 48000.0);
                return c.amplitude * static_cast<float>(square ? (v >= 0.0 ? 1.0 : -1.0) : v);
            },
            [&](double now) { sound.update(now); });
        ASSERT_EQ(sound.hits.size(), 1u);
        EXPECT_NEAR(sound.hits[0].time, play.timeOf(start), 0.003);
    }
}

TEST_F(LiveSoundTest, AGraphShownAgainStartsAtThePresent)
{
    LivePlay play(processor);
    LiveSound sound(processor);
    const auto offset = play.samples();
    const Clicks clicks{48000.0, 0.5, 5.8};
    const auto signal = [&](std::int64_t s) { return clicks(s - offset); };

    play.play(1.5, signal, [&](double now) { sound.update(now); });
    ASSERT_FALSE(sound.hits.empty());
    ASSERT_FALSE(sound.levels.empty());

    play.play(2.0, signal, [&](double) {
        sound.resync();
        EXPECT_TRUE(sound.hits.empty());
        EXPECT_TRUE(sound.levels.empty());
        EXPECT_TRUE(sound.frames.empty());
        for (const float level : sound.meterLevel)
            EXPECT_EQ(level, 0.0f);
    });

    const double shown = play.now();
    play.play(2.5, signal, [&](double now) { sound.update(now); });
    ASSERT_FALSE(sound.frames.empty());
    EXPECT_GT(sound.frames.front().time, shown - 1024.0 / 48000.0);
    for (const auto& e : sound.levels)
        EXPECT_GT(e.time, shown - 0.045);
    // Only the clicks after the graph came back, each once.
    Clicks later = clicks;
    later.first = clicks.first + 0.25 * std::ceil((shown - play.timeOf(offset) - clicks.first) / 0.25);
    ASSERT_LT(later.first, 5.0);
    expectOneOnsetPerClick(sound.hits, play, later, offset);
}

TEST_F(LiveSoundTest, AYoungFeedAndLateTicksNeitherSpinNorLoseFrames)
{
    // The editor opens with the processor: during the feed's first 14336 samples the walk
    // must wait for its first frame, not race ahead.
    LivePlay play(processor, 48000.0, 512);
    ASSERT_EQ(play.samples(), 0);
    LiveSound sound(processor);
    const Clicks clicks{48000.0, 0.1, 1.1};
    // A walk that spins burns processor time, counted for this thread alone: other work on
    // the machine does not stretch it as it stretches the wall clock.
    const double started = sorvan::test::threadCpuSeconds();
    play.play(1.4, clicks, [&](double now) { sound.update(now); });
    EXPECT_LT(sorvan::test::threadCpuSeconds() - started, 20.0);
    expectOneOnsetPerClick(sound.hits, play, clicks, 0);
    ASSERT_FALSE(sound.frames.empty());
    EXPECT_NEAR(sound.frames.front().time, play.timeOf(2048 - 1024), 1e-9);
    for (std::size_t i = 1; i < sound.frames.size(); ++i)
        ASSERT_NEAR(sound.frames[i].time - sound.frames[i - 1].time, 512.0 / 48000.0, 1e-6);

    // A timer that falls behind (a busy message thread) catches up in whole hops, to frames
    // that lie inside the ring, and at most 29 at a time.
    const auto before = sound.frames.size();
    double lastTick = play.now();
    for (int round = 0; round < 4; ++round)
    {
        for (int b = 0; b < 40; ++b)
            play.block(clicks, [](double) {});
        const auto had = sound.frames.size();
        const double now = play.now();
        sound.update(now);
        const auto added = sound.frames.size() - had;
        EXPECT_GE(added, 28u);
        EXPECT_LE(added, 29u);
        EXPECT_GE(sound.frames[had].time, now - (16384.0 - 1024.0) / 48000.0);
        EXPECT_NEAR(sound.frames.back().time, now - 1024.0 / 48000.0, 512.0 / 48000.0);
        EXPECT_GT(sound.frames[had].time, lastTick);
        lastTick = now;
    }
    EXPECT_GT(sound.frames.size(), before);
}

TEST_F(LiveSoundTest, LevelEventsCloseEveryEighthBin)
{
    // Straight into the feed: a key at −40 dBFS over 60 bins, first while the count sits just
    // below 2^32, so that it wraps on the way.
    auto& history = processor.levelHistory;
    history.prepare(48000.0);
    history.binCount.store(0u - 30u);
    history.writeIndex.store((0u - 30u) & LevelHistory::mask);
    LiveSound sound(processor);
    const std::vector<float> key(240 * 60, 0.01f), zero(240 * 60, 0.0f), unity(240 * 60, 1.0f);
    history.write(key.data(), zero.data(), zero.data(), unity.data(), 240 * 60);
    sound.update(100.0);
    ASSERT_EQ(sound.levels.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i)
    {
        EXPECT_NEAR(sound.levels[i].strength, 5.0f / 45.0f, 1e-4f);
        EXPECT_NEAR(sound.levels[i].time, 100.0 - (60 - 8 * (i + 1) + 1) / 200.0, 1e-9);
    }

    // More bins than the ring holds between two ticks: only the newest 2048 count.
    std::vector<float> many(240 * 3000, 0.5f), manyZero(many.size(), 0.0f), manyUnity(many.size(), 1.0f);
    history.write(many.data(), manyZero.data(), manyZero.data(), manyUnity.data(),
                  static_cast<int>(many.size()));
    sound.update(101.0);
    EXPECT_EQ(sound.levels.size(), 7u + 2048u / 8u);

    // Events older than 30 s go at the next tick that brings bins.
    history.write(key.data(), zero.data(), zero.data(), unity.data(), 240 * 8);
    sound.update(130.5);
    ASSERT_FALSE(sound.levels.empty());
    EXPECT_GT(sound.levels.front().time, 100.5);
}

TEST_F(LiveSoundTest, TheWetMeterHoldsAndFalls)
{
    LivePlay play(processor);
    LiveSound sound(processor);
    for (const float level : sound.meterLevel)
        EXPECT_EQ(level, 0.0f);
    play.play(
        1.0,
        [](std::int64_t s) {
            return 0.5f * static_cast<float>(std::sin(0.37 * static_cast<double>(s)) *
                                             std::sin(0.0011 * static_cast<double>(s)));
        },
        [&](double now) { sound.update(now); });
    const float loudest = *std::max_element(sound.meterHeldDb.begin(), sound.meterHeldDb.end());
    EXPECT_GT(loudest, -24.0f - 48.0f * 0.5f);

    // No new wet blocks: every held row falls 1.6 dB a tick until it reads empty.
    auto previous = sound.meterHeldDb;
    const int ticks = static_cast<int>(std::ceil((loudest + 72.0f) / 1.6f));
    for (int i = 0; i < ticks; ++i)
    {
        sound.update(play.now() + i / 30.0);
        for (std::size_t r = 0; r < previous.size(); ++r)
            ASSERT_NEAR(sound.meterHeldDb[r], std::max(previous[r] - 1.6f, -100.0f), 1e-3f);
        previous = sound.meterHeldDb;
    }
    for (const float level : sound.meterLevel)
        EXPECT_EQ(level, 0.0f);
}
} // namespace
