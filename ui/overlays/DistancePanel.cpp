/*
 * Paints a rounded card with an arrow under it and turns a press in its top-right corner into
 * onReset. Both methods work out the top band and the 64-unit Reset width from the current size,
 * so a change to either figure has to be made in both. The bottom of the component's height
 * belongs to the arrow, not to the card.
 */
#include "ui/overlays/DistancePanel.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "ui/look/Palette.h"

DistancePanel::~DistancePanel() = default;

void DistancePanel::mouseDown(const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    const auto p = e.getPosition();
    // The band is at most 30 units high: a height of 200 gives 30, 20 gives 13, and 7 or less
    // gives 0, where no press counts as Reset.
    const int band = std::min(std::max(h, 7), 37) - 7;
    if (p.x >= w - std::min(w, 64) && p.x < w && p.y >= 0 && p.y < band && onReset)
        onReset();
}

void DistancePanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float cw = static_cast<float>(std::max(w - 1, 0));
    const float ch = static_cast<float>(std::max(std::max(h, 7) - 8, 0));
    const float band = static_cast<float>(std::min(std::max(h, 7), 37) - 7);
    const float a = static_cast<float>(arrowX);

    // The cast picks the overload that takes alpha as 0 to 255; the other one takes a float from 0
    // to 1.
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x73)));
    g.fillRoundedRectangle(2.5f, 3.5f, cw, ch, 10.0f);

    juce::Path body;
    body.addRoundedRectangle(0.5f, 0.5f, cw, ch, 10.0f);
    body.addTriangle(a - 6.0f, ch - 0.5f, a + 6.0f, ch - 0.5f, a, ch + 6.5f);
    g.setColour(studio::panel);
    g.fillPath(body);
    g.setColour(studio::line2);
    g.drawRoundedRectangle(0.5f, 0.5f, cw, ch, 10.0f, 1.0f);
    g.setColour(studio::panel);
    // Covers the card's bottom outline where the arrow joins it, so that both read as one shape.
    // The arrow's two edges are drawn afterwards, so this does not cut into them.
    g.fillRect(a - 5.0f, ch - 1.5f, 10.0f, 2.5f);
    g.setColour(studio::line2);
    g.drawLine(a - 6.0f, ch, a, ch + 6.5f, 1.0f);
    g.drawLine(a + 6.0f, ch, a, ch + 6.5f, 1.0f);

    g.setColour(studio::text);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.0f));
    g.drawText("DISTANCE SETTINGS",
               juce::Rectangle<float>(14.0f, 0.0f, static_cast<float>(std::max(w - 28, 0)), band),
               juce::Justification::centredLeft, true);
    const int reset = std::min(w, 64);
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::font(11.0f, false));
    g.drawText("Reset",
               juce::Rectangle<float>(static_cast<float>(w - reset + 14), 0.0f,
                                      static_cast<float>(std::max(reset - 28, 0)), band),
               juce::Justification::centredRight, true);
}
