#include "framework/audio/SoftBypass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorvan::test
{
namespace
{
/** A stand-in effect with a tail: its output is a leaky sum of its input, so it rings on
    after the input stops. `muted` makes it output silence. Counts its runs and resets. */
struct RingingEffect
{
    float memory = 0.0f;
    float feedback = 0.999f;
    bool muted = false;
    int runs = 0;
    int resets = 0;

    void run(juce::AudioBuffer<float>& chunk)
    {
        ++runs;
        for (int i = 0; i < chunk.getNumSamples(); ++i)
        {
            memory = memory * feedback + chunk.getSample(0, i) * (1.0f - feedback);
            for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
                chunk.setSample(ch, i, muted ? 0.0f : memory);
        }
    }
    void reset()
    {
        memory = 0.0f;
        ++resets;
    }
};

/** What one chunk did. */
struct ChunkRecord
{
    bool effectRan = false;
    float effectPeak = 0.0f; // peak of the effect's output
};

/** A soft bypass with its own host parameter, set up for `block` samples at `rate`. */
struct Rig
{
    juce::AudioParameterBool parameter{juce::ParameterID{"bypass", 1}, "Bypass", false};
    plx::SoftBypass bypass;
    RingingEffect effect;
    std::vector<ChunkRecord> chunks;

    Rig(double rate, int block, bool startBypassed = false)
    {
        bypass.bypass = &parameter;
        setBypassed(startBypassed);
        bypass.prepare(block, rate);
    }

    void setBypassed(bool on) { parameter.setValueNotifyingHost(on ? 1.0f : 0.0f); }

    /** Runs `samples` of a constant input through the step in prepared-size chunks;
        returns channel 0 of the output. */
    std::vector<float> run(int samples, float input, int channels = 2)
    {
        std::vector<float> out;
        for (int pos = 0; pos < samples; pos += bypass.chunk)
        {
            const int len = std::min(bypass.chunk, samples - pos);
            juce::AudioBuffer<float> chunk(channels, len);
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill(chunk.getWritePointer(ch), input, len);
            ChunkRecord record;
            const int runsBefore = effect.runs;
            bypass.runChunk(
                chunk,
                [&](juce::AudioBuffer<float>& view) {
                    effect.run(view);
                    record.effectPeak = view.getMagnitude(0, view.getNumSamples());
                },
                [this] { effect.reset(); });
            record.effectRan = effect.runs != runsBefore;
            chunks.push_back(record);
            for (int i = 0; i < len; ++i)
                out.push_back(chunk.getSample(0, i));
        }
        return out;
    }
};

/** Index of the first sample equal to `value`, or -1. */
int firstAt(const std::vector<float>& x, float value)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] == value)
            return static_cast<int>(i);
    return -1;
}
} // namespace

TEST(SoftBypass, SetUpFollowsTheRateAndBlock)
{
    struct Case
    {
        double rate;
        int block;
        int chunk;
        int sleepLimit;
        float step;
    };
    const Case cases[] = {
        {48000.0, 256, 256, 9600, 1.0f / 480.0f},
        {44100.0, 512, 512, 8820, 1.0f / 441.0f},
        {96000.0, 0, 1, 19200, 1.0f / 960.0f},
        {50.0, 64, 64, 10, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        Rig rig(c.rate, c.block);
        EXPECT_EQ(rig.bypass.chunk, c.chunk);
        EXPECT_EQ(rig.bypass.ringLength, c.chunk + 2);
        EXPECT_EQ(rig.bypass.sleepLimit, c.sleepLimit);
        EXPECT_FLOAT_EQ(rig.bypass.step, c.step);
        EXPECT_EQ(rig.bypass.latency, 0);
        EXPECT_FALSE(rig.bypass.asleep);
    }
}

TEST(SoftBypass, CrossfadeTakesTenMillisecondsEachWay)
{
    // A muted effect leaves only the dry path, whose gain is the crossfade position.
    for (const double rate : {48000.0, 44100.0, 50.0})
    {
        SCOPED_TRACE(rate);
        const int fadeLength = std::max(1, static_cast<int>(std::lround(rate * 0.01)));
        Rig rig(rate, 64);
        rig.effect.muted = true;
        rig.run(128, 1.0f);

        rig.setBypassed(true);
        const auto in = rig.run(fadeLength + 128, 1.0f);
        const int full = firstAt(in, 1.0f);
        EXPECT_GE(full, fadeLength - 2);
        EXPECT_LE(full, fadeLength);
        for (int i = 1; i <= full; ++i)
            EXPECT_GT(in[static_cast<std::size_t>(i)], in[static_cast<std::size_t>(i - 1)]) << i;

        rig.setBypassed(false);
        const auto out = rig.run(fadeLength + 128, 1.0f);
        const int none = firstAt(out, 0.0f);
        EXPECT_GE(none, fadeLength - 2);
        EXPECT_LE(none, fadeLength);
        EXPECT_EQ(rig.bypass.bypassGain, 0.0f);
    }
}

TEST(SoftBypass, TailRingsOutThenTheEffectSleepsAndWakesEmpty)
{
    Rig rig(48000.0, 64);
    rig.run(8192, 1.0f);
    const float settled = rig.effect.memory;

    // Bypassed, the effect's input fades to nothing and its tail rings out beside the dry
    // signal until it has been quiet for 0.2 s.
    rig.setBypassed(true);
    rig.chunks.clear();
    const auto out = rig.run(48000, 0.5f);
    EXPECT_GT(out[1000] - 0.5f, 0.3f * settled) << "the tail rings on after the 10 ms fade";
    EXPECT_EQ(out.back(), 0.5f) << "only the dry signal once asleep";
    ASSERT_TRUE(rig.bypass.asleep);

    int lastLoud = -1;
    int firstIdle = -1;
    for (int c = 0; c < static_cast<int>(rig.chunks.size()); ++c)
    {
        if (rig.chunks[static_cast<std::size_t>(c)].effectRan &&
            rig.chunks[static_cast<std::size_t>(c)].effectPeak >= 1e-5f)
            lastLoud = c;
        if (!rig.chunks[static_cast<std::size_t>(c)].effectRan && firstIdle < 0)
            firstIdle = c;
    }
    ASSERT_GE(lastLoud, 0);
    EXPECT_EQ(firstIdle - lastLoud - 1, (9600 + 63) / 64) << "quiet chunks before sleep";
    for (std::size_t c = static_cast<std::size_t>(firstIdle); c < rig.chunks.size(); ++c)
        EXPECT_FALSE(rig.chunks[c].effectRan);

    // Turning bypass off wakes the effect with a reset, so it restarts from silence.
    rig.effect.memory = 0.25f; // a stale tail that must not come back
    rig.setBypassed(false);
    rig.run(64, 0.0f);
    EXPECT_EQ(rig.effect.resets, 1);
    EXPECT_FALSE(rig.bypass.asleep);
    EXPECT_EQ(rig.effect.memory, 0.0f);
}

TEST(SoftBypass, ResetWhileBypassedStartsAsleepWithTheDrySignal)
{
    Rig rig(48000.0, 128, true);
    EXPECT_TRUE(rig.bypass.asleep);
    EXPECT_EQ(rig.bypass.bypassGain, 1.0f);
    const auto out = rig.run(512, 0.3f);
    EXPECT_EQ(rig.effect.runs, 0);
    for (const float y : out)
        EXPECT_EQ(y, 0.3f);
}

TEST(SoftBypass, TransportStopCutsTheTailAndTheEffectRestartsEmpty)
{
    Rig rig(48000.0, 1024);
    rig.run(8192, 1.0f);
    rig.bypass.notePlaying(true);
    rig.bypass.notePlaying(false);
    EXPECT_FALSE(rig.bypass.cutRequest) << "the setting is off";

    rig.bypass.cutsTailOnStop.store(true);
    rig.bypass.notePlaying(true);
    rig.bypass.notePlaying(true);
    EXPECT_FALSE(rig.bypass.cutRequest);
    rig.bypass.notePlaying(false);
    ASSERT_TRUE(rig.bypass.cutRequest);

    // Within 10 ms the output falls to silence and the rest of the chunk stays silent.
    const auto cut = rig.run(1024, 0.0f);
    const int silent = firstAt(cut, 0.0f);
    EXPECT_GE(silent, 478);
    EXPECT_LE(silent, 481);
    for (int i = 1; i < silent; ++i)
        EXPECT_LT(cut[static_cast<std::size_t>(i)], cut[static_cast<std::size_t>(i - 1)]);
    for (std::size_t i = static_cast<std::size_t>(silent); i < cut.size(); ++i)
        EXPECT_EQ(cut[i], 0.0f);
    EXPECT_TRUE(rig.bypass.cutLatched);
    EXPECT_EQ(rig.effect.resets, 0);

    // The next chunk starts from a cleared effect and fades back in over 10 ms.
    const auto after = rig.run(1024, 1.0f);
    EXPECT_EQ(rig.effect.resets, 1);
    EXPECT_FALSE(rig.bypass.cutLatched);
    EXPECT_LT(after[0], 1e-5f) << "no old tail";
    EXPECT_EQ(rig.bypass.cutGain, 1.0f);
}

TEST(SoftBypass, CutWhileBypassedTakesOnlyTheTail)
{
    {
        SCOPED_TRACE("asleep: the request is dropped");
        Rig rig(48000.0, 256, true);
        rig.bypass.cutRequest = true;
        const auto out = rig.run(256, 0.4f);
        EXPECT_FALSE(rig.bypass.cutRequest);
        EXPECT_FALSE(rig.bypass.cutting);
        EXPECT_EQ(rig.bypass.cutGain, 1.0f);
        EXPECT_EQ(out.back(), 0.4f);
    }
    {
        SCOPED_TRACE("awake: the ringing tail is cut, the dry signal continues");
        Rig rig(48000.0, 1024);
        rig.run(8192, 1.0f);
        rig.setBypassed(true);
        rig.run(1024, 0.4f);
        ASSERT_FALSE(rig.bypass.asleep);
        ASSERT_GT(rig.effect.memory, 0.1f);
        rig.bypass.cutRequest = true;
        const auto out = rig.run(1024, 0.4f);
        EXPECT_GT(out[0], 0.4f);
        EXPECT_EQ(out.back(), 0.4f);
        EXPECT_TRUE(rig.bypass.cutLatched);
    }
}

TEST(SoftBypass, WithoutParameterOrSetUpTheEffectJustRuns)
{
    plx::SoftBypass unprepared;
    RingingEffect effect;
    juce::AudioBuffer<float> chunk(2, 700);
    chunk.clear();
    unprepared.runChunk(
        chunk, [&](juce::AudioBuffer<float>& view) { effect.run(view); }, [&] { effect.reset(); });
    EXPECT_EQ(effect.runs, 1);
    EXPECT_FALSE(unprepared.isBypassed());

    plx::SoftBypass noParameter;
    noParameter.prepare(64, 48000.0);
    juce::AudioBuffer<float> small(1, 64);
    small.clear();
    noParameter.runChunk(
        small, [&](juce::AudioBuffer<float>& view) { effect.run(view); }, [&] { effect.reset(); });
    EXPECT_EQ(effect.runs, 2);
    EXPECT_EQ(noParameter.bypassGain, 0.0f);

    // A cut on an empty view still advances its gain.
    noParameter.cutting = true;
    juce::AudioBuffer<float> none(0, 64);
    noParameter.applyCut(none, 2);
    EXPECT_LT(noParameter.cutGain, 1.0f);
}
} // namespace sorvan::test
