/*
 * Paints the dimmed backdrop and card in layers from back to front, and reads the accent from
 * whichever look the component has.
 */
#include "framework/ui/OverlayCard.h"

#include "framework/ui/GunmetalLookAndFeel.h"

namespace plx
{
juce::Colour accentOf(const juce::Component& component)
{
    const auto* look = dynamic_cast<const GunmetalLookAndFeel*>(&component.getLookAndFeel());
    return look != nullptr ? look->accent.primary : Colours::text;
}

void drawOverlayCard(juce::Graphics& g, const juce::Component& overlay, juce::Rectangle<int> card)
{
    g.setColour(juce::Colour(0x80000000));
    g.fillRect(overlay.getLocalBounds());

    const auto c = card.toFloat();
    juce::Path path;
    path.addRoundedRectangle(c, 8.0f);
    juce::DropShadow(juce::Colour(0x8C000000), 28, {0, 10}).drawForPath(g, path);
    g.setGradientFill(
        juce::ColourGradient::vertical(Colours::panelTop, c.getY(), Colours::panelBottom, c.getBottom()));
    g.fillPath(path);
    g.setColour(Colours::outline);
    // Inset by half a unit so the one-unit stroke stays within the card: from x 10 and width 100
    // it runs along 10.5 to 109.5, covering 10 to 110.
    g.drawRoundedRectangle(c.getX() + 0.5f, c.getY() + 0.5f, c.getWidth() - 1.0f,
                           std::max(0.0f, c.getHeight() - 1.0f), 8.0f, 1.0f);
    g.setColour(juce::Colour(0x14FFFFFF));
    // Inset by the corner radius, so the line keeps to the straight top edge.
    g.fillRect(c.getX() + 8.0f, c.getY() + 1.0f, c.getWidth() - 16.0f, 1.0f);
}

bool isPlainKey(const juce::KeyPress& key)
{
    return !key.getModifiers().isAnyModifierKeyDown();
}
} // namespace plx
