#pragma once

// Whether ducking's Hold and Swell count from the note's START (value 1, upper row) or its
// END (value 0). While "duckfrom" is at level (2), neither row is lit.

#include "ui/controls/ChoiceSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

class SwellFromSwitch : public ChoiceSwitch
{
public:
    explicit SwellFromSwitch(juce::RangedAudioParameter& duckFrom);
    ~SwellFromSwitch() override;

    void paint(juce::Graphics&) override;
    juce::Rectangle<float> slotArea(int index) const override;
    void pick(int value) override;

private:
    juce::ParameterAttachment attachment;
};
