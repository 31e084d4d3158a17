#pragma once

#include "plugin/FactoryPresets.h"
#include "plugin/ProcessorState.h"
#include "tests/plugin/ProcessorHelpers.h"

namespace sorvan::test
{
/** One plug-in instance with its preset manager and undo support, saved and restored the
    way a host does it. */
class Instance
{
public:
    SorvanAudioProcessor processor;
    plx::UndoSupport undo{processor.parameters};
    plx::PresetManager presets{processor.parameters, "Sorvan", factoryPresets(), {"freeze"}, &undo};

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        state().save(block);
        return block;
    }
    void load(const void* data, int size) { state().load(data, size); }
    void load(const juce::MemoryBlock& block) { load(block.getData(), static_cast<int>(block.getSize())); }

    /** The plain value of a parameter of the tree. */
    float plain(const juce::String& id)
    {
        auto& p = parameter(processor, id);
        return p.convertFrom0to1(p.getValue());
    }
    void set(const juce::String& id, float value) { setPlain(processor, id, value); }
    juce::AudioProcessorParameter& bypass() { return *processor.getBypassParameter(); }

private:
    ProcessorState state()
    {
        return {processor.parameters, presets, undo, processor.calmHighs, processor.getBypassParameter()};
    }
};
} // namespace sorvan::test
