#pragma once

// The flip under the Mix knob between the user's mix (slot 0, showing the Mix value text)
// and the reverb alone (slot 1, "100 %"). Bound to no parameter: the owner feeds `shown`
// and `mixText` and hears picks through onChange.

#include "ui/controls/ChoiceSwitch.h"

#include <functional>

class WetSwitch : public ChoiceSwitch
{
public:
    WetSwitch();
    ~WetSwitch() override;

    void paint(juce::Graphics&) override;
    juce::Rectangle<float> slotArea(int index) const override;
    /** A slot other than the shown one: shows it and calls onChange (true for the reverb alone). */
    void pick(int value) override;

    std::function<void(bool wetOnly)> onChange;
    /** The Mix knob's value text, a number, a space and a unit. */
    juce::String mixText;
};
