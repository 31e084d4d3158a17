#pragma once

// The one place that measures text. The framework here measures unshaped text, so every
// text-derived position (and every test that checks one) takes its width from this helper.

#include <juce_graphics/juce_graphics.h>

namespace plx
{
/** Advance width of one line of text in the font's units, extra kerning included.
    Any thread that may use fonts; cost grows with the text's length. */
float textWidth(const juce::Font& font, const juce::String& text);
} // namespace plx
