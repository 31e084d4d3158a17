#pragma once

// A caption over a choice parameter's value text, stepped by dragging up or down (one choice
// per 14 units), by the wheel (one choice per event) and reset by a double-click. Every
// press opens one gesture that its release closes. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class NoteReadout : public juce::Component, public juce::SettableTooltipClient
{
public:
    NoteReadout(juce::RangedAudioParameter& parameter, juce::String caption);
    ~NoteReadout() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;

    juce::RangedAudioParameter& parameter;
    const juce::String caption;

private:
    int clamped(int choice) const;

    juce::ParameterAttachment attachment;

public:
    /** The choice last reported by the parameter. */
    int index = 0;
    /** index at the last press: the base of a drag. */
    int dragStartIndex = 0;
};
