#include "plugin/ProcessorState.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace sorvan::test
{
namespace
{
using Set = juce::AudioChannelSet;
constexpr int block = 64;

/** Runs one block of noise (or silence) and returns the output's peak over both channels. */
float runBlock(HostRig& rig, bool sounding, std::uint32_t seed)
{
    const auto left = noise(block, seed, 0.5f);
    const auto right = noise(block, seed + 1000u, 0.5f);
    rig.fill(
        block,
        [&](int c, int i) { return sounding ? (c == 0 ? left : right)[static_cast<std::size_t>(i)] : 0.0f; },
        [](int, int) { return 0.0f; });
    rig.process();
    return rig.buffer.getMagnitude(0, block);
}
} // namespace

TEST(ProcessorBypass, TailRingsOutTheEngineSleepsAndReturnsWithoutAnOldTail)
{
    // The plug-in's own parameter, and the switch an LV2 host keeps for itself (its enable
    // port, which the LV2 wrapper turns into calls of processBlockBypassed).
    for (const auto& [byHost, freeze] :
         {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}, std::pair{true, true}})
    {
        SCOPED_TRACE(testing::Message() << (byHost ? "the host's switch" : "the bypass parameter") << ", "
                                        << (freeze ? "a frozen tail: bypass lets it go" : "freeze off"));
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, block,
                    byHost ? juce::AudioProcessor::wrapperType_LV2
                           : juce::AudioProcessor::wrapperType_Undefined);
        auto& p = *rig.processor;
        // clang 14 captures no structured binding by reference: byHost is copied in.
        const auto setBypassed = [&, byHost = byHost](bool on) {
            if (byHost)
                rig.hostOff = on;
            else
                p.softBypass.bypass->setValueNotifyingHost(on ? 1.0f : 0.0f);
        };
        setPlain(p, "decay", 0.5f);
        std::uint32_t seed = 1;
        for (int b = 0; b < 200; ++b)
            runBlock(rig, true, seed++);
        // A frozen tail would hold for ever; under bypass the engine sees freeze off.
        setPlain(p, "freeze", freeze ? 1.0f : 0.0f);

        // Bypass on with the input gone: the crossfade takes 480 samples, 7.5 blocks.
        setBypassed(true);
        std::vector<float> peaks;
        std::vector<bool> engineRan;
        for (int b = 0; b < 4 * 48000 / block; ++b)
        {
            const auto before = p.wetSpectrumRing.blockCount.load();
            peaks.push_back(runBlock(rig, false, seed++));
            engineRan.push_back(p.wetSpectrumRing.blockCount.load() != before);
            if (b == 6)
                EXPECT_LT(p.softBypass.bypassGain, 1.0f);
            if (b == 7)
                EXPECT_EQ(p.softBypass.bypassGain, 1.0f);
        }
        EXPECT_GT(peaks[20], 1e-3f) << "the tail rings out after the crossfade";

        // With the dry input silent the output is the engine's: after 0.2 s below 1e-5 the
        // engine is no longer called, and nothing but the silent dry signal comes out.
        int lastLoud = -1;
        int firstIdle = -1;
        for (int b = 0; b < static_cast<int>(peaks.size()); ++b)
        {
            if (peaks[static_cast<std::size_t>(b)] >= 1e-5f)
                lastLoud = b;
            if (!engineRan[static_cast<std::size_t>(b)] && firstIdle < 0)
                firstIdle = b;
        }
        ASSERT_GT(firstIdle, 0) << "the engine went to sleep";
        EXPECT_EQ(firstIdle - lastLoud - 1, 9600 / block);
        for (std::size_t b = static_cast<std::size_t>(firstIdle); b < peaks.size(); ++b)
        {
            EXPECT_FALSE(engineRan[b]);
            EXPECT_EQ(peaks[b], 0.0f);
        }

        // Bypass off: the engine restarts empty, exactly like an instance that never played.
        HostRig fresh(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, block);
        setPlain(*fresh.processor, "decay", 0.5f);
        setPlain(*fresh.processor, "freeze", freeze ? 1.0f : 0.0f);
        setBypassed(false);
        float largestDifference = 0.0f;
        for (int b = 0; b < 100; ++b)
        {
            const bool sounding = b >= 20;
            runBlock(rig, sounding, seed);
            const auto woken = rig.buffer;
            runBlock(fresh, sounding, seed++);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    largestDifference = std::max(
                        largestDifference, std::abs(woken.getSample(ch, i) - fresh.buffer.getSample(ch, i)));
            if (b < 20)
                EXPECT_EQ(woken.getMagnitude(0, block), 0.0f) << "no old tail";
        }
        EXPECT_LT(largestDifference, 1e-6f);
        EXPECT_GT(rig.buffer.getMagnitude(0, block), 0.01f) << "the reverb is back";
    }
}

TEST(ProcessorBypass, UnderLv2TheParameterAndTheHostsSwitchEachBypassAndTheStateKeepsTheParameter)
{
    // The LV2 wrapper writes its host's enable port into the bypass parameter that a
    // processor names, on every block, which would overwrite the user's own switch: as an
    // LV2 plug-in the processor names none and hears the port through processBlockBypassed.
    // Other wrappers map their host's bypass onto the parameter.
    const auto vst3 = processorFor(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ(vst3->getBypassParameter(), vst3->softBypass.bypass);

    struct Case
    {
        bool parameter;
        bool hostOff;
    };
    for (const auto c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        SCOPED_TRACE(testing::Message()
                     << "parameter " << c.parameter << ", host's switch off " << c.hostOff);
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, block,
                    juce::AudioProcessor::wrapperType_LV2);
        auto& p = *rig.processor;
        EXPECT_EQ(p.getBypassParameter(), nullptr);
        ASSERT_NE(p.softBypass.bypass, nullptr);
        EXPECT_EQ(p.getParameters().getLast(), p.softBypass.bypass)
            << "the parameter stays the host's sixtieth";

        p.softBypass.bypass->setValueNotifyingHost(c.parameter ? 1.0f : 0.0f);
        rig.hostOff = c.hostOff;
        // Past the 480-sample crossfade a burst of noise passes a bypassed reverb unchanged.
        for (int b = 0; b < 8; ++b)
            runBlock(rig, false, 1u);
        const auto x = noise(block, 5u, 0.5f);
        rig.fill(
            block, [&](int, int i) { return x[static_cast<std::size_t>(i)]; }, [](int, int) { return 0.0f; });
        rig.process();
        float change = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                change =
                    std::max(change, std::abs(rig.buffer.getSample(ch, i) - x[static_cast<std::size_t>(i)]));
        if (c.parameter || c.hostOff)
            EXPECT_LT(change, 1e-6f);
        else
            EXPECT_GT(change, 1e-3f);
        EXPECT_EQ(p.softBypass.bypass->get(), c.parameter) << "the host's switch leaves the parameter alone";

        // The state records the user's switch; the host keeps its own.
        juce::MemoryBlock state;
        p.getStateInformation(state);
        const auto tree = ProcessorState::read(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_TRUE(tree.hasProperty(bypassId));
        EXPECT_EQ(static_cast<bool>(tree[bypassId]), c.parameter);
    }
}

TEST(ProcessorBypass, TransportStopCutsTheTailWhenTheSettingIsOn)
{
    for (const bool cuts : {true, false})
    {
        SCOPED_TRACE(cuts ? "stopCutsTail on" : "stopCutsTail off");
        HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, 1024);
        auto& p = *rig.processor;
        p.softBypass.cutsTailOnStop.store(cuts);
        setPlain(p, "decay", 4.0f);
        setPlain(p, "mix", 0.7f);
        rig.head.playing = true;
        for (int b = 0; b < 40; ++b)
        {
            rig.head.ppq = b * 1024 / 24000.0;
            const auto x = noise(1024, static_cast<std::uint32_t>(b) + 7u, 0.5f);
            rig.fill(
                1024, [&](int, int i) { return x[static_cast<std::size_t>(i)]; },
                [](int, int) { return 0.0f; });
            rig.process();
        }

        // The transport stops and the input with it.
        rig.head.playing = false;
        std::vector<float> out;
        for (int b = 0; b < 4; ++b)
        {
            rig.fill(
                1024, [](int, int) { return 0.0f; }, [](int, int) { return 0.0f; });
            rig.process();
            for (int i = 0; i < 1024; ++i)
                out.push_back(
                    std::max(std::abs(rig.buffer.getSample(0, i)), std::abs(rig.buffer.getSample(1, i))));
        }
        EXPECT_GT(out[0], 1e-3f);
        float afterTenMs = 0.0f;
        for (std::size_t i = 481; i < out.size(); ++i)
            afterTenMs = std::max(afterTenMs, out[i]);
        if (cuts)
            EXPECT_EQ(afterTenMs, 0.0f) << "silent from 10 ms after the stop, the old tail gone";
        else
            EXPECT_GT(afterTenMs, 1e-3f) << "the tail rings on";
    }
}

TEST(ProcessorBypass, HostResetWhileBypassedStartsAsleepWithTheDrySignal)
{
    HostRig rig(Set::stereo(), Set::stereo(), Set::disabled(), 48000.0, block);
    auto& p = *rig.processor;
    p.softBypass.bypass->setValueNotifyingHost(1.0f);
    p.reset();
    EXPECT_TRUE(p.softBypass.asleep);
    const auto x = noise(block, 3u, 0.5f);
    rig.fill(
        block, [&](int, int i) { return x[static_cast<std::size_t>(i)]; }, [](int, int) { return 0.0f; });
    rig.process();
    for (int i = 0; i < block; ++i)
        EXPECT_EQ(rig.buffer.getSample(1, i), x[static_cast<std::size_t>(i)]);
    EXPECT_EQ(p.wetSpectrumRing.blockCount.load(), 0) << "no feed moves while asleep";
}
} // namespace sorvan::test
