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

/** The LV2 build, found in its build folder as hosts find bundles. */
std::unique_ptr<juce::AudioPluginInstance> loadBuiltLv2(juce::LV2PluginFormat& format)
{
    const auto bundle = juce::File(SORVAN_LV2_BUNDLE);
    const auto found = format.searchPathsForPlugins(
        juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
    EXPECT_TRUE(found.contains(SORVAN_LV2_URI)) << found.joinIntoString(", ");
    return load(format, SORVAN_LV2_URI);
}

/** The plug-in's own ID of a hosted LV2 parameter (LV2 hosts address parameters by URI: the
    plug-in's URI, ":" and the ID); empty for the host's own ports. */
juce::String lv2ParameterID(juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID().fromFirstOccurrenceOf(SORVAN_LV2_URI ":", false, false);
    return {};
}

juce::AudioProcessorParameter* lv2Parameter(juce::AudioPluginInstance& instance, const juce::String& id)
{
    for (auto* p : instance.getParameters())
        if (lv2ParameterID(*p) == id)
            return p;
    return nullptr;
}

/** The host's LV2 state holds the plug-in's own state as one text property, written by the
    framework's wrapper in the framework's base-64 form: its start and end in the text. */
juce::Range<int> pluginStateText(const juce::String& hostState)
{
    const int property = hostState.indexOf(SORVAN_LV2_URI ":StateString");
    const int open = property < 0 ? -1 : hostState.indexOfChar(property, '"');
    const int close = open < 0 ? -1 : hostState.indexOfChar(open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int>(open + 1, close);
}

/** The plug-in's state (its root element) inside the host's LV2 state. */
std::unique_ptr<juce::XmlElement> pluginState(const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(
            text.substring(pluginStateText(text).getStart(), pluginStateText(text).getEnd())) ||
        block.getSize() <= 9)
        return nullptr;
    return juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                                 static_cast<int>(block.getSize()) - 9));
}

/** The host's LV2 state with the plug-in's "bypass" switched on inside the plug-in's own
    state, so that the plug-in sets its parameter itself when it restores it. */
juce::MemoryBlock withPluginBypassOn(const juce::MemoryBlock& hostState)
{
    auto xml = pluginState(hostState);
    if (xml == nullptr)
        return {};
    xml->setAttribute("bypass", 1);
    const auto xmlText = xml->toString();
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        out.write("VC2!", 4);
        out.writeInt(static_cast<int>(xmlText.getNumBytesAsUTF8()));
        out.write(xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte(0);
    }
    const auto text = hostState.toString();
    const auto range = pluginStateText(text);
    const auto edited = text.replaceSection(range.getStart(), range.getLength(), block.toBase64Encoding());
    return juce::MemoryBlock(edited.toRawUTF8(), edited.getNumBytesAsUTF8());
}

/** Runs `blocks` blocks of 512 samples through the instance, silent but for an impulse on
    both channels at the start of block `impulseBlock`, and hands every output sample of the
    first two channels to fn(block, sample index, value). */
template <typename Fn>
void runImpulse(juce::AudioPluginInstance& instance, int blocks, int impulseBlock, Fn&& fn)
{
    constexpr int blockSize = 512;
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        if (block == impulseBlock)
        {
            buffer.setSample(0, 0, 1.0f);
            buffer.setSample(1, 0, 1.0f);
        }
        instance.processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                fn(block, i, buffer.getSample(ch, i));
    }
}

/** Runs silence past the bypass's 10 ms crossfade, then an impulse, and returns the largest
    output after the impulse's own sample: nothing from a bypassed reverb, which passes the
    impulse and hears none of it, a tail otherwise. The impulse itself must come out. */
float tailAfterAnImpulse(juce::AudioPluginInstance& instance)
{
    float tail = 0.0f;
    runImpulse(instance, 12, 2, [&](int block, int i, float x) {
        if (block == 2 && i == 0)
            EXPECT_GT(std::abs(x), 0.5f) << "the impulse comes out";
        else if (block >= 2)
            tail = std::max(tail, std::abs(x));
    });
    return tail;
}

/** Runs an impulse through the instance and checks that a finite reverb tail follows. */
void expectReverbTail(juce::AudioPluginInstance& instance)
{
    instance.prepareToPlay(48000.0, 512);
    ASSERT_GE(instance.getTotalNumOutputChannels(), 2);
    int notFinite = 0;
    double tail = 0.0;
    runImpulse(instance, 24, 0, [&](int block, int, float x) {
        notFinite += std::isfinite(x) ? 0 : 1;
        if (block > 0)
            tail += std::abs(x);
    });
    instance.releaseResources();
    EXPECT_EQ(notFinite, 0);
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
    auto instance = loadBuiltLv2(format);
    ASSERT_NE(instance, nullptr);

    // LV2 hosts address parameters by URI and may list them in any order.
    std::map<juce::String, juce::String> namesByID;
    for (auto* p : instance->getParameters())
        if (const auto id = lv2ParameterID(*p); id.isNotEmpty())
            namesByID[id] = p->getName(100);
    EXPECT_EQ(namesByID.size(), hostParameters.size());
    for (const auto& row : hostParameters)
        EXPECT_EQ(namesByID[row.id], row.name) << row.id;

    expectReverbTail(*instance);
}
TEST(PluginLoad, Lv2BypassesByItsOwnSwitchAndByTheHostsEnablePortAndSavesOnlyItsOwn)
{
    // Three ways to bypass the LV2 build: its "bypass" parameter set by the host (its Bypass
    // control), the same parameter set inside the plug-in (its editor's switch, or here a
    // restored state that says so), and the host's own enable port, which the framework's
    // host offers as the instance's bypass parameter. Each bypasses the reverb and lets it
    // come back; the plug-in's state records its own switch, the host keeps its port.
    enum class Way
    {
        hostSetsParameter,
        pluginSetsParameter,
        enablePort
    };
    for (const auto way : {Way::hostSetsParameter, Way::pluginSetsParameter, Way::enablePort})
    {
        SCOPED_TRACE(way == Way::hostSetsParameter     ? "the host sets the plug-in's bypass"
                     : way == Way::pluginSetsParameter ? "the plug-in sets its bypass itself"
                                                       : "the host's enable port");
        juce::LV2PluginFormat format;
        auto instance = loadBuiltLv2(format);
        ASSERT_NE(instance, nullptr);
        auto* ownBypass = lv2Parameter(*instance, "bypass");
        ASSERT_NE(ownBypass, nullptr);
        auto* enablePort = instance->getBypassParameter();
        ASSERT_NE(enablePort, nullptr);
        ASSERT_NE(enablePort, ownBypass);
        instance->prepareToPlay(48000.0, 512);

        const auto setBypassed = [&](bool on) {
            if (way == Way::enablePort)
                enablePort->setValueNotifyingHost(on ? 1.0f : 0.0f);
            else if (way == Way::hostSetsParameter || !on)
                ownBypass->setValueNotifyingHost(on ? 1.0f : 0.0f);
            else
            {
                juce::MemoryBlock state;
                instance->getStateInformation(state);
                const auto edited = withPluginBypassOn(state);
                ASSERT_GT(edited.getSize(), 0u) << state.toString();
                instance->setStateInformation(edited.getData(), static_cast<int>(edited.getSize()));
            }
        };

        setBypassed(true);
        EXPECT_LT(tailAfterAnImpulse(*instance), 1e-6f) << "bypassed: the impulse alone";
        EXPECT_EQ(ownBypass->getValue(), way == Way::enablePort ? 0.0f : 1.0f) << "the plug-in's own switch";
        juce::MemoryBlock state;
        instance->getStateInformation(state);
        const auto saved = pluginState(state);
        ASSERT_NE(saved, nullptr) << state.toString();
        ASSERT_TRUE(saved->hasAttribute("bypass"));
        EXPECT_EQ(saved->getBoolAttribute("bypass"), way != Way::enablePort);

        setBypassed(false);
        EXPECT_GT(tailAfterAnImpulse(*instance), 1e-3f) << "the reverb is back";
        instance->releaseResources();
    }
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
