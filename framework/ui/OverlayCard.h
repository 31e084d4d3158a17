#pragma once

// What the shell's overlays share: the card look of the settings and about overlays (a dimmed
// backdrop, a shadowed card with a vertical gradient, an outline and a top highlight) and the
// accent of the look in force.

#include <juce_gui_basics/juce_gui_basics.h>

namespace plx
{
/** The primary accent of the component's look when it is the shell's look, else the text colour. */
juce::Colour accentOf(const juce::Component& component);

/** Dims the whole component and draws the card (corner 8) at `card`. Painting thread. */
void drawOverlayCard(juce::Graphics& g, const juce::Component& overlay, juce::Rectangle<int> card);

/** Escape or Return pressed with no modifier key: what closes an overlay. */
bool isPlainKey(const juce::KeyPress& key);
} // namespace plx
