#pragma once

// The numbered on/off switch of one EQ band: a press flips its parameter as one complete
// gesture; the switch follows the parameter from any source and tells its owner after
// every update. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class BandSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    BandSwitch(juce::RangedAudioParameter& parameter, int bandNumber, juce::String bandName);
    ~BandSwitch() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    /** Called after each update from the parameter, changed or not. */
    std::function<void()> onChange;

private:
    juce::ParameterAttachment attachment;

public:
    const int number;
    const juce::String name;
    bool on = true;
    bool hover = false;
};
