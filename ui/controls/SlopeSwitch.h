#pragma once

// A cut filter's slope: one row per choice of its parameter, stacked in a column.

#include "ui/controls/ChoiceSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SlopeSwitch : public ChoiceSwitch
{
public:
    /** One slot per label; slot i stands for choice index i. */
    SlopeSwitch(juce::RangedAudioParameter& parameter, juce::StringArray labels);
    ~SlopeSwitch() override;

    void paint(juce::Graphics&) override;
    juce::Rectangle<float> slotArea(int index) const override;
    void pick(int value) override;

    const juce::StringArray labels;

private:
    juce::ParameterAttachment attachment;
};
