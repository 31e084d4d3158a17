/*
 * Exercises the audio processor through the calls a host makes: bus negotiation, preparation,
 * block processing, tempo, tail length and saved state. Tests share no processor, so parameters
 * and atomics changed in one never reach another. Where audio is rendered, prepareToPlay comes
 * before the first processBlock, and a bus layout that differs from the default is set before
 * both. Results are read back from the processor's public atomics, its parameter values or the
 * buffer it processed in place.
 */
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/Signals.h"

#include <cmath>

namespace sorvan::test
{
namespace
{
using Set = juce::AudioChannelSet;

// Stops at the first NaN or infinity in any channel. A buffer without channels or samples counts
// as finite.
bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    return true;
}

// Overwrites the first `channels` channels over their whole length and leaves the others as they
// were, so `channels` must not exceed the buffer's own count. Channel `ch` takes `seed + ch`: with
// seed 7, channels 0 and 1 use 7 and 8, which keeps the input repeatable without giving both the
// same seed.
void fillNoise(juce::AudioBuffer<float>& buffer, int channels, std::uint32_t seed)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto n = noise(buffer.getNumSamples(), seed + static_cast<std::uint32_t>(ch), 0.5f);
        buffer.copyFrom(ch, 0, n.data(), buffer.getNumSamples());
    }
}
} // namespace

TEST(Processor, HostFacingBasics)
{
    SorvanAudioProcessor processor;
    EXPECT_EQ(processor.getName(), "Sorvan");
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getLatencySamples(), 0);

    // The program list is fixed at one entry. Index 5 is out of range and still gets the name
    // "Default", while selecting program 3 or renaming program 0 is accepted without any effect.
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(5), "Default");
    processor.setCurrentProgram(3);
    processor.changeProgramName(0, "Other");
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(0), "Default");

    // Values of a new instance, before prepareToPlay or any block. The silence count starts at 1
    // << 30 = 1073741824, far beyond the limit of 192000, so a new instance is already past it.
    // The tempo stands at 120 until a host reports one.
    EXPECT_EQ(processor.sidechainSilenceLimit.load(), 192000);
    EXPECT_EQ(processor.sidechainSilence.load(), 1 << 30);
    EXPECT_EQ(processor.bpm.load(), 120.0);
    EXPECT_TRUE(processor.calmHighs.load());
    EXPECT_FALSE(processor.wetOnly.load());

    ASSERT_EQ(processor.getBusCount(true), 2);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(processor.getBus(true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ(processor.getBus(false, 0)->getCurrentLayout(), Set::stereo());
    // The sidechain bus exists but starts disabled. Its default layout is still stereo, which is
    // separate from the current, disabled one.
    EXPECT_FALSE(processor.getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor.getBus(true, 1)->getDefaultLayout(), Set::stereo());
}

TEST(Processor, BusLayouts)
{
    struct Case
    {
        Set in;
        Set out;
        Set sidechain;
        bool hasSidechainBus;
        bool accepted;
    };
    // The accepted rows have a mono or stereo main input, an output at least as wide, and a
    // sidechain that is disabled, mono or stereo whatever the main width. Mono to stereo passes,
    // stereo to mono does not. A layout with no sidechain entry at all is accepted too, as one
    // with a disabled entry is.
    const Case cases[] = {
        {Set::mono(), Set::mono(), Set::disabled(), true, true},
        {Set::stereo(), Set::stereo(), Set::disabled(), true, true},
        {Set::mono(), Set::stereo(), Set::disabled(), true, true},
        {Set::stereo(), Set::stereo(), Set::mono(), true, true},
        {Set::stereo(), Set::stereo(), Set::stereo(), true, true},
        {Set::mono(), Set::stereo(), Set::stereo(), true, true},
        {Set::mono(), Set::mono(), Set::mono(), true, true},
        {Set::stereo(), Set::stereo(), Set::disabled(), false, true},
        {Set::stereo(), Set::mono(), Set::disabled(), true, false},
        {Set::disabled(), Set::stereo(), Set::disabled(), true, false},
        {Set::stereo(), Set::stereo(), Set::createLCR(), true, false},
        {Set::stereo(), Set::disabled(), Set::disabled(), true, false},
        {Set::createLCR(), Set::createLCR(), Set::disabled(), true, false},
        {Set::stereo(), Set::createLCR(), Set::disabled(), true, false},
        {Set::create5point1(), Set::stereo(), Set::disabled(), true, false},
    };
    SorvanAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Order matters: the main input is bus 0 and the sidechain bus 1, as in the processor's
        // own bus list.
        layout.inputBuses.add(c.in);
        if (c.hasSidechainBus)
            layout.inputBuses.add(c.sidechain);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.isBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription() << ", sidechain "
            << (c.hasSidechainBus ? c.sidechain.getDescription() : juce::String("absent"));
    }
}

TEST(Processor, TailLengthFollowsDecayLowsAndPreDelay)
{
    SorvanAudioProcessor processor;
    // The tail of the default parameters, read before anything is set.
    EXPECT_NEAR(processor.getTailLengthSeconds(), 3.535, 1e-5);

    setPlain(processor, "decay", 2.0f);
    setPlain(processor, "lows", 2.0f);
    setPlain(processor, "predelay", 0.0f);
    // Decay 2 and lows 2 give 4 seconds while the pre-delay adds nothing.
    EXPECT_NEAR(processor.getTailLengthSeconds(), 4.0, 1e-5);

    // A synced pre-delay counts at the current tempo: 1/4 at 60 BPM is one second.
    setPlain(processor, "predelaysync", 1.0f);
    // The plain pre-delay is still 0, so the extra second can only come from the synced note: 4 +
    // 1 = 5. At the initial 120 BPM a quarter note would last just half a second, which is why the
    // tempo is stored as well.
    setPlain(processor, "predelaynote", 10.0f);
    processor.bpm.store(60.0);
    EXPECT_NEAR(processor.getTailLengthSeconds(), 5.0, 1e-5);
}

TEST(Processor, ProcessesStereoMonoAndLongBlocksWithoutAllocating)
{
    struct Case
    {
        Set in;
        Set out;
        int preparedBlock;
        int hostBlock;
    };
    // The last two rows hand over more samples than prepareToPlay announced, 700 against 256 and
    // 1000 against 64. Neither is a whole multiple of the prepared size, so a shorter remainder is
    // covered as well.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), 256, 256}, {Set::mono(), Set::stereo(), 256, 256},
        {Set::mono(), Set::mono(), 256, 256},     {Set::mono(), Set::mono(), 256, 700},
        {Set::stereo(), Set::stereo(), 64, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.in.getDescription() << " -> " << c.out.getDescription()
                                        << " block " << c.hostBlock);
        SorvanAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        // The processor has two input buses, so the layout names both, with the sidechain switched
        // off.
        layout.inputBuses.add(Set::disabled());
        layout.outputBuses.add(c.out);
        ASSERT_TRUE(processor.setBusesLayout(layout));
        processor.prepareToPlay(48000.0, c.preparedBlock);
        EXPECT_EQ(processor.sidechainSilenceLimit.load(), 192000);

        // Processing is in place: the buffer carries input and output, so it needs the wider of
        // the two. Mono to stereo gets two channels, of which only the first is filled with noise.
        const int channels = std::max(c.in.size(), c.out.size());
        juce::AudioBuffer<float> buffer(channels, c.hostBlock);
        juce::MidiBuffer midi;
        float tailEnergy = 0.0f;
        for (int block = 0; block < 12; ++block)
        {
            buffer.clear();
            if (block == 0)
                fillNoise(buffer, c.in.size(), 7u);
            {
                // The guard's scope holds just the processing call and its check. Filling the
                // noise, which builds a block of samples, stays outside and is not counted.
                AllocationGuard guard;
                processor.processBlock(buffer, midi);
                EXPECT_EQ(guard.allocations(), 0u);
            }
            ASSERT_TRUE(allFinite(buffer));
            // Block 0 carries the input itself, so its level would prove nothing about the tail.
            // Only the 11 silent blocks after it are summed.
            if (block > 0)
                for (int ch = 0; ch < c.out.size(); ++ch)
                    tailEnergy += buffer.getRMSLevel(ch, 0, buffer.getNumSamples());
        }
        EXPECT_GT(tailEnergy, 0.0f) << "the reverb rings on after the input stops";
        // The sum above could come from one channel alone. Here both sides must still sound in the
        // last block, also when the input was mono.
        if (c.out == Set::stereo())
        {
            EXPECT_GT(buffer.getRMSLevel(0, 0, buffer.getNumSamples()), 0.0f);
            EXPECT_GT(buffer.getRMSLevel(1, 0, buffer.getNumSamples()), 0.0f);
        }
    }
}

TEST(Processor, StoresTheHostTempo)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<double> tempo;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm(tempo);
            return info;
        }
    };
    SorvanAudioProcessor processor;
    Head head;
    processor.setPlayHead(&head);
    processor.prepareToPlay(44100.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;

    // The rows depend on their order. 90 is stored first, so the missing, zero and negative tempos
    // that follow show that the last good value is kept rather than the initial 120. 1500 is
    // stored unchanged, with no upper limit applied at that value.
    const std::pair<juce::Optional<double>, double> reports[] = {
        {90.0, 90.0}, {juce::nullopt, 90.0}, {0.0, 90.0}, {-5.0, 90.0}, {1500.0, 1500.0}};
    for (const auto& [reported, stored] : reports)
    {
        head.tempo = reported;
        buffer.clear();
        processor.processBlock(buffer, midi);
        EXPECT_EQ(processor.bpm.load(), stored);
    }
    // `head` is declared after `processor` and so destroyed before it; detaching it keeps the
    // processor from holding a dangling pointer.
    processor.setPlayHead(nullptr);
}

TEST(Processor, StateKeepsParametersAndCalmHighs)
{
    juce::MemoryBlock saved;
    {
        // This instance is gone before the next is built, so the restored values can only come
        // from the saved block.
        SorvanAudioProcessor processor;
        setPlain(processor, "decay", 12.0f);
        setPlain(processor, "duckkey", 2.0f);
        processor.setCalmHighs(false);
        processor.getStateInformation(saved);
    }
    // JUCE's binary XML block opens with 8 bytes, a four-byte marker and a four-byte length, so a
    // size above 8 means text follows.
    ASSERT_GT(saved.getSize(), 8u);
    EXPECT_EQ(juce::String(static_cast<const char*>(saved.getData()), 4), "VC2!");

    SorvanAudioProcessor restored;
    restored.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Decay is compared with a tolerance because its value passes through the normalised 0 to 1
    // range. The choice index and the switch must match exactly.
    EXPECT_NEAR(restored.paramValues[ParamIndex::decay]->load(), 12.0f, 1e-4f);
    EXPECT_EQ(restored.paramValues[ParamIndex::duckKey]->load(), 2.0f);
    EXPECT_FALSE(restored.calmHighs.load());

    // Anything else leaves the instance as it was.
    const char junk[] = "not a state";
    restored.setStateInformation(junk, sizeof(junk));
    EXPECT_NEAR(restored.paramValues[ParamIndex::decay]->load(), 12.0f, 1e-4f);
}
} // namespace sorvan::test
