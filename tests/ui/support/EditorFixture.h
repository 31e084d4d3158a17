#pragma once

// What the product's interface suites share: a fresh processor whose parameters a test reads
// and sets by plain value, as a host would, and the product's window opened on it.

#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace sorvan::uitest
{
struct EditorFixture : ::testing::Test
{
    /** A parameter of the tree by ID; fails the test when it is missing. */
    juce::RangedAudioParameter& param(const char* id) { return sorvan::test::parameter(processor, id); }
    /** The plain value that the processor reads for a parameter. */
    float plain(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }
    /** Sets a parameter to a plain value as a host would. */
    void setPlain(const char* id, float value) { sorvan::test::setPlain(processor, id, value); }
    /** The product's window on the processor, built as the host asks for it. */
    std::unique_ptr<SorvanAudioProcessorEditor> openEditor()
    {
        return std::unique_ptr<SorvanAudioProcessorEditor>(
            static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    }

    SorvanAudioProcessor processor;
};
} // namespace sorvan::uitest
