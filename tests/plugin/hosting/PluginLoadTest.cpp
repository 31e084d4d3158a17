// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting. A plug-in
// module links even with missing symbols, so only loading it proves the binary is whole.
#include "tests/plugin/LayoutTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace sorvan::test
{
namespace
{
std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format,
                                                const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, identifier);
    if (types.size() != 1)
    {
        ADD_FAILURE() << "found " << types.size() << " plug-ins in " << identifier;
        return nullptr;
    }
    EXPECT_EQ(types[0]->name, "Sorvan");
    EXPECT_EQ(types[0]->manufacturerName, "Quenlid");
    EXPECT_FALSE(types[0]->isInstrument);

    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    EXPECT_TRUE(instance != nullptr) << error;
    return instance;
}

/** Runs an impulse through the instance and checks that a finite reverb tail follows. */
void expectReverbTail(juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 512;
    instance.prepareToPlay(48000.0, blockSize);
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    ASSERT_GE(instance.getTotalNumOutputChannels(), 2);

    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    double tail = 0.0;
    for (int block = 0; block < 24; ++block)
    {
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
        }
        instance.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = buffer.getSample(ch, i);
                ASSERT_TRUE(std::isfinite(x)) << "block " << block;
                if (block > 0)
                    tail += std::abs(x);
            }
    }
    instance.releaseResources();
    EXPECT_GT(tail, 1e-3) << "the impulse leaves a reverb tail";
}
} // namespace

TEST(PluginLoad, Vst3LoadsShowsItsParametersByHostNumberAndProcesses)
{
    juce::VST3PluginFormat format;
    auto instance = load(format, SORVAN_VST3_BUNDLE);
    ASSERT_NE(instance, nullptr);

    const auto& params = instance->getParameters();
    ASSERT_EQ(params.size(), static_cast<int>(hostParameters.size()));
    for (std::size_t i = 0; i < hostParameters.size(); ++i)
    {
        const auto& row = hostParameters[i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(params[static_cast<int>(i)]);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(), juce::String(hostNumber(row.id))) << row.id;
        EXPECT_EQ(hosted->getName(100), row.name);
        EXPECT_EQ(hosted->getCurrentValueAsText(), row.defaultText) << row.id;
    }
    ASSERT_NE(instance->getBypassParameter(), nullptr);
    EXPECT_EQ(instance->getBypassParameter(), params.getLast());

    expectReverbTail(*instance);
}

TEST(PluginLoad, Lv2LoadsShowsItsParametersByIDAndProcesses)
{
    // The format also scans the user's LV2 folder; an installed copy must not stand in
    // for the one just built.
    const juce::TemporaryFile home;
    ASSERT_TRUE(home.getFile().createDirectory());
    setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    juce::LV2PluginFormat format;
    const auto bundle = juce::File(SORVAN_LV2_BUNDLE);
    const auto found = format.searchPathsForPlugins(
        juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
    ASSERT_TRUE(found.contains(SORVAN_LV2_URI)) << found.joinIntoString(", ");

    auto instance = load(format, SORVAN_LV2_URI);
    ASSERT_NE(instance, nullptr);

    // LV2 hosts address parameters by URI (the plug-in's URI, ":" and the string ID) and
    // may list them in any order.
    std::map<juce::String, juce::String> namesByID;
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
        {
            const auto id = hosted->getParameterID().fromFirstOccurrenceOf(SORVAN_LV2_URI ":", false, false);
            if (id.isNotEmpty())
                namesByID[id] = hosted->getName(100);
        }
    EXPECT_EQ(namesByID.size(), hostParameters.size());
    for (const auto& row : hostParameters)
        EXPECT_EQ(namesByID[row.id], row.name) << row.id;

    expectReverbTail(*instance);
}
} // namespace sorvan::test
