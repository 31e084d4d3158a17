#pragma once

// A section title of the window: spaced faint capitals, then an etched rule from 10 units
// right of the text to the area's right edge, on the area's vertical middle. Leaves the
// context's colour and font changed.

#include <juce_graphics/juce_graphics.h>

namespace studio
{
void drawSection(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);

/** A 1-unit line with a faint highlight beside it: to its right when the line is taller
    than wide, else below it. */
void etchedLine(juce::Graphics& g, juce::Rectangle<float> line);
} // namespace studio
