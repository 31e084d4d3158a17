#pragma once

// The small pill beside the Distance knob's caption, drawn as three little sliders, that
// opens and closes the distance panel. Its lines sit on the physical pixel grid so they stay
// sharp at every window scale. It only reports presses. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DistanceButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    ~DistanceButton() override;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    /** Any button, any modifier. */
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    std::function<void()> onClick;
    /** Drawn lit while the panel is open; the owner sets it. */
    bool open = false;
    bool hover = false;
};
