// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting. A plug-in
// module links even with missing symbols, so only loading it proves the binary is whole.
#include "tests/plugin/LayoutTable.h"
#include "tests/plugin/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

namespace sorvan::test
{
namespace
{
// The plug-in keeps its shared settings and user presets under the user's home.
[[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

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

// Run by ctest under a virtual display (plugin.Vst3EditorUnderXvfb); skipped without one.
TEST(PluginLoad, Vst3OpensTheProductsWindowAtItsRestoredSizeAndClosesIt)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";
    juce::VST3PluginFormat format;
    auto instance = load(format, SORVAN_VST3_BUNDLE);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 900);
    EXPECT_EQ(editor->getHeight(), 662);
    editor.reset();
    instance.reset();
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
TEST(PluginLoad, Vst3StateLoadsIntoASecondInstance)
{
    juce::VST3PluginFormat format;
    auto first = load(format, SORVAN_VST3_BUNDLE);
    auto second = load(format, SORVAN_VST3_BUNDLE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Every parameter well away from its default, the host bypass included.
    const auto& params = first->getParameters();
    for (int i = 0; i < params.size(); ++i)
    {
        const float spread = static_cast<float>((i * 37) % 100) / 100.0f;
        auto* p = params[i];
        float value = p->getDefaultValue() < 0.5f ? 0.6f + 0.3f * spread : 0.4f * spread;
        // Switches, choices and stepped values on a step, as the plug-in stores them.
        if (const int steps = p->getNumSteps(); steps > 1 && steps < 100000)
            value = std::round(value * static_cast<float>(steps - 1)) / static_cast<float>(steps - 1);
        p->setValueNotifyingHost(value);
    }

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    const auto& restored = second->getParameters();
    ASSERT_EQ(restored.size(), params.size());
    int differing = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        // The host's side keeps the value it set, the plug-in the value on its step (at most
        // 0.5 dB of 48 dB).
        EXPECT_NEAR(restored[i]->getValue(), params[i]->getValue(), 0.0053f) << params[i]->getName(100);
        EXPECT_EQ(restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText())
            << params[i]->getName(100);
        differing += std::abs(restored[i]->getValue() - restored[i]->getDefaultValue()) > 1e-3f;
    }
    EXPECT_EQ(differing, params.size()) << "the state moved every parameter off its default";
}
} // namespace sorvan::test
