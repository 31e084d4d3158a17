#pragma once

// The callout card titled "DISTANCE SETTINGS" that the owner lays three knobs on, with a
// Reset action in its top-right corner and an arrow pointing down at the distance button.
// It swallows presses so that nothing under it sees them. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DistancePanel : public juce::Component
{
public:
    ~DistancePanel() override;

    /** A press in the Reset area (the right-most 64 units of the top band) calls onReset. */
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    std::function<void()> onReset;
    /** x of the arrow's tip, in the panel's units. */
    int arrowX = 0;
};
