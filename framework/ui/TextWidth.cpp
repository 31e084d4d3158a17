/*
 * Returns the unrounded width, so callers that need whole units round up themselves.
 */
#include "framework/ui/TextWidth.h"

namespace plx
{
float textWidth(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}
} // namespace plx
