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
    bypass = hostBypass.get();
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

void SorvanAudioProcessor::prepareToPlay(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    reverb.prepare(newSampleRate, maximumBlockSize);

    auto snapshot = readParams();
    if (bypass->get())
        snapshot.freeze = false;
    reverb.target = snapshot;
    reverb.dirty = true;

    const int blockSize = std::max(1, maximumBlockSize);
    monoScratch.setSize(2, blockSize, false, false, true);

    sidechainSilence.store(1 << 30);
    sidechainSilenceLimit.store(static_cast<int>(4.0 * newSampleRate));
}

void SorvanAudioProcessor::releaseResources() {}

void SorvanAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int inCh = getMainBusNumInputChannels();
    const int outCh = std::min(getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (n <= 0 || outCh <= 0)
        return;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 0.0)
                bpm.store(*tempo);

    auto snapshot = readParams();
    if (bypass->get())
    {
        // The engine glides its mix, so bypass fades to the dry signal without a click.
        snapshot.freeze = false;
        snapshot.mix = 0.0f;
    }
    reverb.target = snapshot;
    reverb.dirty = true;
    reverb.calmHighs = calmHighs.load(std::memory_order_relaxed);

    if (outCh >= 2 && inCh == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    runEngine(buffer, std::min(outCh, 2), n);

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);
}

void SorvanAudioProcessor::runEngine(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    if (numChannels == 2)
    {
        reverb.process(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples);
        return;
    }

    // A mono output feeds the engine the same signal on both sides and takes the average.
    // The scratch was sized for the prepared block; a longer block is walked through it.
    const int span = monoScratch.getNumSamples();
    if (span == 0)
        return;
    float* mono = buffer.getWritePointer(0);
    float* left = monoScratch.getWritePointer(0);
    float* right = monoScratch.getWritePointer(1);
    for (int pos = 0; pos < numSamples; pos += span)
    {
        const int len = std::min(span, numSamples - pos);
        std::copy_n(mono + pos, len, left);
        std::copy_n(mono + pos, len, right);
        reverb.process(left, right, len);
        for (int i = 0; i < len; ++i)
            mono[pos + i] = 0.5f * (left[i] + right[i]);
    }
}

double SorvanAudioProcessor::getTailLengthSeconds() const
{
    const double decay = paramValues[ParamIndex::decay]->load();
    const double lows = paramValues[ParamIndex::lows]->load();
    return decay * std::max(1.0, lows) + static_cast<double>(readParams().predelayMs) / 1000.0;
}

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

void SorvanAudioProcessor::reset()
{
    reverb.reset();
}

juce::AudioProcessorParameter* SorvanAudioProcessor::getBypassParameter() const
{
    return bypass;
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
