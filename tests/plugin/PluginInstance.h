#pragma once

#include "plugin/ProcessorState.h"
#include "tests/plugin/ProcessorHelpers.h"

#include <utility>
#include <vector>

namespace sorvan::test
{
/** One plug-in instance, saved and restored the way a host does it. */
class Instance
{
public:
    SorvanAudioProcessor processor;
    plx::PresetManager& presets = processor.presets;
    plx::UndoSupport& undo = processor.undo;

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        return block;
    }
    void load(const void* data, int size) { processor.setStateInformation(data, size); }
    void load(const juce::MemoryBlock& block) { load(block.getData(), static_cast<int>(block.getSize())); }

    /** The plain value of a parameter of the tree. */
    float plain(const juce::String& id)
    {
        auto& p = parameter(processor, id);
        return p.convertFrom0to1(p.getValue());
    }
    void set(const juce::String& id, float value) { setPlain(processor, id, value); }
    juce::AudioProcessorParameter& bypass() { return *processor.getBypassParameter(); }
};

using Pairs = std::vector<std::pair<juce::String, double>>;

/** A state or preset tree holding these parameter values. */
inline juce::ValueTree treeOf(const Pairs& pairs)
{
    juce::ValueTree tree(stateTypeId);
    for (const auto& [id, value] : pairs)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    return tree;
}
} // namespace sorvan::test
