/*
 * Draws section titles with an etched rule after the text; drawSection measures the title and
 * hands the rest of the width to etchedLine.
 */
#include "ui/look/SectionTitle.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace studio
{
void etchedLine(juce::Graphics& g, juce::Rectangle<float> r)
{
    // The highlight is the same rectangle moved by the line's own thickness, so the two lie edge
    // to edge without overlapping.
    const auto highlight =
        r.getHeight() > r.getWidth() ? r.translated(r.getWidth(), 0.0f) : r.translated(0.0f, r.getHeight());
    g.setColour(juce::Colour(0x0DFFFFFF));
    g.fillRect(highlight);
    g.setColour(line);
    g.fillRect(r);
}

void drawSection(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    const auto font = plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.6f);
    g.setFont(font);
    g.setColour(textFaint);
    g.drawText(title, area.toFloat(), juce::Justification::centredLeft, false);
    // Rounded up to a whole unit: a title 60.3 wide in an area of 200 gives 61, so the rule starts
    // 71 units in and is 129 long.
    const int width = static_cast<int>(std::ceil(plx::textWidth(font, title)));
    etchedLine(g, juce::Rectangle<int>(area.getX() + width + 10, area.getY() + area.getHeight() / 2,
                                       std::max(area.getWidth() - width - 10, 0), 1)
                      .toFloat());
}
} // namespace studio
