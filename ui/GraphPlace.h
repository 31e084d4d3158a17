#pragma once

// Holds a live graph's place in the window until the graph itself is built: an empty well
// of the graph's size that takes no clicks.

#include <juce_gui_basics/juce_gui_basics.h>

class GraphPlace : public juce::Component
{
public:
    GraphPlace();
    void paint(juce::Graphics&) override;
};
