#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>

namespace
{
const juce::Identifier stateType{"SorvanState"};
const juce::Identifier calmHighsProperty{"calmHighs"};
} // namespace

juce::AudioProcessor::BusesProperties SorvanAudioProcessor::buses()
{
    // The LV2 wrapper enables every bus and reads every audio input port, yet declares the
    // ports of a bus that starts disabled as optional, so a host may leave them unconnected
    // and the wrapper would read through a null port. As an LV2 plug-in the sidechain is
    // therefore declared enabled, which makes its ports required.
    const bool sidechainOn =
        juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2;
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true)
        .withInput("Sidechain", juce::AudioChannelSet::stereo(), sidechainOn);
}

SorvanAudioProcessor::SorvanAudioProcessor()
    : juce::AudioProcessor(buses()), parameters(*this, nullptr, stateType, createLayout())
{
    auto hostBypass =
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false);
    softBypass.bypass = hostBypass.get();
    addParameter(hostBypass.release());

    for (int i = 0; i < ParamIndex::count; ++i)
        paramValues[static_cast<std::size_t>(i)] =
            parameters.getRawParameterValue(paramIndexIDs[static_cast<std::size_t>(i)]);
}

SorvanAudioProcessor::~SorvanAudioProcessor() = default;

const juce::String SorvanAudioProcessor::getName() const
{
    return "Sorvan";
}

void SorvanAudioProcessor::releaseResources() {}

bool SorvanAudioProcessor::acceptsMidi() const
{
    return false;
}
bool SorvanAudioProcessor::producesMidi() const
{
    return false;
}
bool SorvanAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* SorvanAudioProcessor::getBypassParameter() const
{
    return softBypass.bypass;
}

juce::AudioProcessorEditor* SorvanAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

bool SorvanAudioProcessor::hasEditor() const
{
    return true;
}

int SorvanAudioProcessor::getNumPrograms()
{
    return 1;
}
int SorvanAudioProcessor::getCurrentProgram()
{
    return 0;
}
void SorvanAudioProcessor::setCurrentProgram(int) {}
const juce::String SorvanAudioProcessor::getProgramName(int)
{
    return "Default";
}
void SorvanAudioProcessor::changeProgramName(int, const juce::String&) {}

void SorvanAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void SorvanAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(stateType.toString()))
        return;

    // The root's name is matched ignoring case; the tree keeps the name it was built with.
    juce::ValueTree tree(stateType);
    tree.copyPropertiesAndChildrenFrom(juce::ValueTree::fromXml(*xml), nullptr);
    calmHighs.store(static_cast<bool>(tree.getProperty(calmHighsProperty, true)), std::memory_order_relaxed);
    parameters.replaceState(tree);
}

bool SorvanAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto output = layouts.getMainOutputChannelSet();
    if (output != mono && output != stereo)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto sidechain = layouts.getChannelSet(true, 1);
        if (!sidechain.isDisabled() && sidechain != mono && sidechain != stereo)
            return false;
    }

    const auto input = layouts.getMainInputChannelSet();
    return input == output || (input == mono && output == stereo);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvanAudioProcessor();
}
