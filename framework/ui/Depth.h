#pragma once

// Shading that gives flat rectangles a lit, raised or recessed look. Every helper leaves
// the context's fill set to the last colour or gradient it used: callers set their own
// fill before filling anything else. Sizes are in the caller's (design) units.

#include <juce_graphics/juce_graphics.h>

namespace plx::depth
{
/** A softly lit horizontal band with a top highlight and a dark bottom edge; draws
    nothing when r is empty. */
void fillLitBand(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour);

/** A shadow strip `height` units tall directly under r, starting at black with `alpha`
    (0 … 1) and fading out. */
void shadowBelow(juce::Graphics& g, juce::Rectangle<float> r, float height, float alpha);

/** The floor of a recessed, rounded well, darkened over at most its top 40 units. */
void fillRecess(juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour colour);

/** The inner shadows, rim and lower lip of a recessed well; drawn after the well's content. */
void recessEdge(juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius);
} // namespace plx::depth
