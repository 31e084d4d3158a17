#pragma once

// Numbers that do not shift sideways as they change: every digit takes the width of the
// widest digit of the font. Used by the graphs' readouts and frequency labels. Text widths
// come from the one text-width helper.

#include <juce_graphics/juce_graphics.h>

namespace studio
{
/** A frequency as the graphs label it: "250 Hz" below 1 kHz (rounded), else "3.0 kHz". */
juce::String hzLabel(float hz);

/** The width of one digit cell: the widest of "0" to "9" in the font. */
float digitCellWidth(const juce::Font& font);

/** The width of text when each digit takes one digit cell; other characters keep their own
    widths. */
float tabularWidth(const juce::Font& font, const juce::String& text);

/** Draws text in the context's font and colour, each digit centred in its cell, starting at
    the area's left or ending at its right. */
void drawTabular(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, bool alignRight);
} // namespace studio
