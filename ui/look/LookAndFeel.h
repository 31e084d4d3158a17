#pragma once

// The product's look over the shell's: rotary knobs (track, value arc, bipolar arc, a second
// "reach" arc, cap and pointer), value texts whose unit is drawn smaller and dimmer beside
// the number, the value box's font and colour, square knobs inside their sliders and tooltips
// that stay clear of the pointer. Everything else is the shell's. Stateless: what a knob
// draws comes from the call, the component's colours and these slider properties:
//   "arcColour"   ARGB as an integer: the value arc (default: the accent's primary colour)
//   "bipolar"     true: the value arc grows from the middle of the travel
//   "reach"       proportion 0 … 1 of the travel, −1 for none: where the reach arcs run to
//   "reachColour" ARGB as an integer: the reach arcs
// Painting thread (with the message thread's lock held).

#include "framework/ui/GunmetalLookAndFeel.h"

namespace studio
{
class LookAndFeel : public plx::GunmetalLookAndFeel
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawLabel(juce::Graphics&, juce::Label&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

    /** The round dial that a rotary knob draws in its rotary area (the slider layout's slider
        bounds), as the bounds of its circle: the track and value arcs run just inside the
        circle, the cap within them. */
    static juce::Rectangle<float> dialBounds(juce::Rectangle<int> rotaryArea);
    /** The colour with its alpha scaled by m, rounded half to even and capped at 255. */
    static juce::Colour withAlphaScaled(juce::Colour colour, float m);
    /** The colour made brighter by `amount`: each channel c becomes 255 − (255 − c)/(1 + amount). */
    static juce::Colour brightened(juce::Colour colour, float amount);
    /** An ARGB colour as a property value, and back (void gives `fallback`). */
    static juce::var colourProperty(juce::Colour colour);
    static juce::Colour colourFromProperty(const juce::var& value, juce::Colour fallback);
};
} // namespace studio
