#include "plugin/SorvanAudioProcessor.h"

#include "framework/presets/PresetJson.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ProcessorState.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String productName{"Sorvan"};

/** The product's former names must be known before its preset manager first resolves the
    settings folder, which it may carry over from a former product's. */
std::vector<plx::PresetManager::Factory> formerNamesThenFactoryPresets()
{
    for (const auto* former : {"Vennix", "Orlimb", "Fenwart"})
        plx::PresetManager::addFormerName(productName, former);
    return SorvanAudioProcessor::factoryPresets();
}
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
    : juce::AudioProcessor(buses()), parameters(*this, nullptr, sorvan::stateTypeId, createLayout()),
      undo(parameters), presets(parameters, productName, formerNamesThenFactoryPresets(), {"freeze"}, &undo)
{
    presets.convertXmlPresets();

    auto hostBypass =
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false);
    softBypass.bypass = hostBypass.get();
    addParameter(hostBypass.release());

    softBypass.cutsTailOnStop.store(stopCutsTailSetting());
    presets.beforeApply = [](juce::ValueTree& tree) { migrateState(tree); };

    for (int i = 0; i < sorvan::ParamIndex::count; ++i)
        paramValues[static_cast<std::size_t>(i)] =
            parameters.getRawParameterValue(sorvan::paramIndexIDs[static_cast<std::size_t>(i)]);
}

SorvanAudioProcessor::~SorvanAudioProcessor()
{
    // Some wrappers delete the processor on the host's thread while the message thread still
    // runs the parameter tree's flush timer and delivers posted calls.
    teardownLock.engage();
}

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
    // The base's constructor sets the wrapper type, so it holds before any host asks; the
    // parameter itself stays the sixtieth in every build, under the same ID and URI.
    return wrapperType == wrapperType_LV2 ? nullptr : softBypass.bypass;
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
    sorvan::ProcessorState(parameters, presets, undo, calmHighs, softBypass.bypass).save(destData);
}

void SorvanAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The restore changes only the values that differ, and an LV2 host has heard of no other.
    if (sorvan::ProcessorState(parameters, presets, undo, calmHighs, softBypass.bypass)
            .load(data, sizeInBytes) &&
        wrapperType == wrapperType_LV2)
        announcer.post();
}

std::vector<plx::PresetManager::Factory> SorvanAudioProcessor::factoryPresets()
{
    return sorvan::factoryPresets();
}

void SorvanAudioProcessor::migrateState(juce::ValueTree& tree)
{
    sorvan::migrateState(tree);
}

bool SorvanAudioProcessor::stopCutsTailSetting() const
{
    // The settings file is shared text: read without the framework's integer reading.
    return plx::switchOf(plx::PresetManager::settingsFor(presets.pluginName).getValue("stopCutsTail", "0"));
}

void SorvanAudioProcessor::carryOver(const Synced& pair, bool toSync)
{
    if (pair.freeValue == nullptr || pair.noteValue == nullptr || pair.notes == nullptr || pair.rows < 1)
        return;
    auto* target = parameters.getParameter(toSync ? pair.noteId : pair.freeId);
    if (target == nullptr)
        return;

    const double tempo = bpm.load();
    float value = 0.0f;
    if (toSync)
    {
        // The note nearest in ratio, not in milliseconds: a time twice as long is as far
        // as one half as long.
        const double ms = std::max(static_cast<double>(pair.freeValue->load()), 0.1);
        int best = 0;
        double bestDistance = std::abs(std::log(NoteValues::syncedMs(pair.notes[0].beats, tempo) / ms));
        for (int row = 1; row < pair.rows; ++row)
            if (const double d = std::abs(std::log(NoteValues::syncedMs(pair.notes[row].beats, tempo) / ms));
                d < bestDistance)
            {
                best = row;
                bestDistance = d;
            }
        value = static_cast<float>(best);
    }
    else
    {
        const auto note = static_cast<double>(pair.noteValue->load());
        const int row = std::isfinite(note) ? static_cast<int>(std::clamp(note, 0.0, pair.rows - 1.0)) : 0;
        value = static_cast<float>(NoteValues::syncedMs(pair.notes[row].beats, tempo));
    }

    target->beginChangeGesture();
    target->setValueNotifyingHost(target->convertTo0to1(value));
    target->endChangeGesture();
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
