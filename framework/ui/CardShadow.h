#pragma once

// The drop shadow under an overlay's card, as the framework's shadow for a path draws it over
// the whole overlay, but blurred only when the card moves: the blur is most of what painting a
// card costs, and an overlay that shows progress repaints part of itself many times a second.
// A repaint of part of the overlay draws the part of the whole shadow it covers. Painting
// thread under the message thread's lock.

#include <juce_gui_basics/juce_gui_basics.h>

namespace plx
{
class CardShadow
{
public:
    /** Draws the shadow of `card` (a path whose shape follows from its bounds, such as a
        rounded rectangle of a fixed corner) in `overlay`'s coordinates, as
        juce::DropShadow(colour, radius, offset).drawForPath does with the clip at the
        overlay's bounds. */
    void draw(juce::Graphics& g, const juce::Component& overlay, const juce::Path& card);

    juce::Colour colour{0x8C000000};
    int radius = 28;
    juce::Point<int> offset{0, 10};

private:
    /** The blurred card, one alpha value per unit, and where it lies. */
    juce::Image blurred;
    juce::Rectangle<int> area;
    juce::Rectangle<float> madeFor;
};
} // namespace plx
