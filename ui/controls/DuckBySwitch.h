#pragma once

// Whether ducking follows NOTES or LEVEL ("duckfrom": 0 note end, 1 note start, 2 level).
// NOTES stands for both note modes: picking it from LEVEL restores the note mode last in
// force. A "DUCK BY" caption sits above the capsule and takes no clicks.

#include "ui/controls/ChoiceSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

class DuckBySwitch : public ChoiceSwitch
{
public:
    explicit DuckBySwitch(juce::RangedAudioParameter& duckFrom);
    ~DuckBySwitch() override;

    void paint(juce::Graphics&) override;
    juce::Rectangle<float> slotArea(int index) const override;
    void pick(int value) override;
    bool picksAt(juce::Point<float> position) const override;

    /** The last note mode seen (0 or 1). */
    int lastNotes = 0;

private:
    juce::Rectangle<float> capsule() const;
    juce::ParameterAttachment attachment;
};
