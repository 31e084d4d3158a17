#pragma once

#include "plugin/SorvanAudioProcessor.h"

#include <gtest/gtest.h>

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
