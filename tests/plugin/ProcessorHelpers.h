#pragma once

#include "plugin/SorvanAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace sorvan::test
{
/** A parameter of the tree by ID; fails the test when it is missing. */
inline juce::RangedAudioParameter& parameter(SorvanAudioProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter(id);
    if (p == nullptr)
        ADD_FAILURE() << "no parameter " << id;
    return *p;
}

/** Sets a parameter to a plain value the way a host or preset would. */
inline void setPlain(SorvanAudioProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(plain));
}

/** The plain value stored after the parameter's range made `plain` legal. */
inline float legalised(SorvanAudioProcessor& processor, const juce::String& id, float plain)
{
    auto& p = parameter(processor, id);
    return p.convertFrom0to1(p.convertTo0to1(plain));
}
} // namespace sorvan::test

namespace sorvan::test
{
/** A host transport the test drives: what getPosition reports for the next block. */
struct TestPlayHead : juce::AudioPlayHead
{
    bool givesPosition = true;
    juce::Optional<double> tempo = 120.0;
    juce::Optional<double> ppq;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!givesPosition)
            return {};
        PositionInfo info;
        info.setBpm(tempo);
        info.setPpqPosition(ppq);
        info.setIsPlaying(playing);
        return info;
    }
};

/** A processor built the way the given plug-in wrapper builds it. */
inline std::unique_ptr<SorvanAudioProcessor> processorFor(juce::AudioProcessor::WrapperType wrapper)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(wrapper);
    auto processor = std::make_unique<SorvanAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** One processor in a host: a bus layout, a play head, and a block buffer laid out as
    hosts do (main input channels, then the sidechain's; outputs share the first ones). */
struct HostRig
{
    std::unique_ptr<SorvanAudioProcessor> processor;
    TestPlayHead head;
    int inputs;
    int outputs;
    int sidechains;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    /** The host's own switch holds the plug-in off (an LV2 host's enable port): the host then
        calls processBlockBypassed instead of processBlock. */
    bool hostOff = false;

    HostRig(juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet sidechain, double rate,
            int block,
            juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Undefined)
        : processor(processorFor(wrapper)), inputs(in.size()), outputs(out.size()),
          sidechains(sidechain.size())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(in);
        layout.inputBuses.add(sidechain);
        layout.outputBuses.add(out);
        EXPECT_TRUE(processor->setBusesLayout(layout));
        processor->setPlayHead(&head);
        processor->prepareToPlay(rate, block);
    }
    ~HostRig() { processor->setPlayHead(nullptr); }
    HostRig(const HostRig&) = delete;
    HostRig& operator=(const HostRig&) = delete;

    int channels() const { return std::max(inputs + sidechains, outputs); }

    /** Fills a block of n samples: main input channel c sample i = in(c, i), sidechain
        channel c = side(c, i); the rest silent. */
    template <typename In, typename Side> void fill(int n, In&& in, Side&& side)
    {
        buffer.setSize(channels(), n, false, false, true);
        buffer.clear();
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, in(c, i));
        for (int c = 0; c < sidechains; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(inputs + c, i, side(c, i));
    }

    void process()
    {
        if (hostOff)
            processor->processBlockBypassed(buffer, midi);
        else
            processor->processBlock(buffer, midi);
    }
};
} // namespace sorvan::test
