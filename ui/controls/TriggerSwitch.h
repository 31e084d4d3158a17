#pragma once

// What keys the ducking: INPUT, SIDECHAIN or TEMPO ("duckkey" 0, 1, 2), side by side in a
// capsule.

#include "ui/controls/ChoiceSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TriggerSwitch : public ChoiceSwitch
{
public:
    explicit TriggerSwitch(juce::RangedAudioParameter& duckKey);
    ~TriggerSwitch() override;

    void paint(juce::Graphics&) override;
    juce::Rectangle<float> slotArea(int index) const override;
    void pick(int value) override;

private:
    juce::Rectangle<float> capsule() const;
    juce::ParameterAttachment attachment;
};
