/*
 * Shades flat areas so that they look raised or sunken, using linear gradients and thin lines of
 * translucent black and white. Each function draws straight into the caller's Graphics and keeps
 * nothing between calls, but the fill it sets last stays set. For a well, fillRecess goes first
 * and recessEdge after it, since the edge shadows are translucent and the fill would cover them.
 */
#include "framework/ui/Depth.h"

#include <algorithm>

namespace plx::depth
{
namespace
{
void setVertical(juce::Graphics& g, juce::Colour top, float y0, juce::Colour bottom, float y1)
{
    g.setGradientFill(juce::ColourGradient(top, 0.0f, y0, bottom, 0.0f, y1, false));
}

void setHorizontal(juce::Graphics& g, juce::Colour left, float x0, juce::Colour right, float x1)
{
    g.setGradientFill(juce::ColourGradient(left, x0, 0.0f, right, x1, 0.0f, false));
}
} // namespace

void fillLitBand(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;
    setVertical(g, colour.interpolatedWith(juce::Colours::white, 0.06f), r.getY(),
                colour.interpolatedWith(juce::Colours::black, 0.1f), r.getBottom());
    g.fillRect(r);
    g.setColour(juce::Colour(0x12FFFFFF));
    g.fillRect(r.getX(), r.getY(), r.getWidth(), 1.0f);
    g.setColour(juce::Colour(0xD9000000));
    g.fillRect(r.getX(), r.getBottom() - 1.0f, r.getWidth(), 1.0f);
}

void shadowBelow(juce::Graphics& g, juce::Rectangle<float> r, float height, float alpha)
{
    // An alpha outside 0 to 1 is held to clear or solid black, because withAlpha expects that
    // range.
    const auto start = alpha <= 0.0f   ? juce::Colour(0x00000000)
                       : alpha >= 1.0f ? juce::Colour(0xFF000000)
                                       : juce::Colours::black.withAlpha(alpha);
    setVertical(g, start, r.getBottom(), juce::Colour(0x00000000), r.getBottom() + height);
    g.fillRect(r.getX(), r.getBottom(), r.getWidth(), height);
}

void fillRecess(juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, juce::Colour colour)
{
    // The darkening fades out within 40 units at most: a well 100 high has its plain colour for
    // the lower 60, one 20 high reaches it at the bottom.
    setVertical(g, colour.interpolatedWith(juce::Colours::black, 0.3f), r.getY(), colour,
                r.getY() + std::min(r.getHeight(), 40.0f));
    g.fillRoundedRectangle(r, cornerRadius);
}

void recessEdge(juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius)
{
    {
        // The rounded clip keeps the square shadow strips out of the corners. It has to be undone
        // before the lip, which lies outside the well.
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path well;
        well.addRoundedRectangle(r, cornerRadius);
        g.reduceClipRegion(well);

        // A height of 20 gives a shadow 8 deep; from 25 up it stays 10.
        const float t = std::min(0.4f * r.getHeight(), 10.0f);
        setVertical(g, juce::Colour(0x8C000000), r.getY(), juce::Colour(0x00000000), r.getY() + t);
        g.fillRect(r.getX(), r.getY(), r.getWidth(), std::max(t, 0.0f));

        const float s = std::min(0.2f * r.getWidth(), 5.0f);
        setHorizontal(g, juce::Colour(0x47000000), r.getX(), juce::Colour(0x00000000), r.getX() + s);
        g.fillRect(r.getX(), r.getY(), std::max(s, 0.0f), r.getHeight());
        setHorizontal(g, juce::Colour(0x00000000), r.getRight() - s, juce::Colour(0x47000000), r.getRight());
        g.fillRect(r.getRight() - s, r.getY(), std::max(s, 0.0f), r.getHeight());
    }

    g.setColour(juce::Colour(0x99000000));
    // Half a unit inward, the one-unit stroke falls wholly inside r.
    g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                           std::max(r.getHeight() - 1.0f, 0.0f), cornerRadius, 1.0f);

    // A well narrower than its two corners has no straight lower edge to light.
    const float lip = r.getWidth() - 2.0f * cornerRadius;
    g.setColour(juce::Colour(0x12FFFFFF));
    if (lip > 0.0f)
        g.fillRect(r.getX() + cornerRadius, r.getBottom(), lip, 1.0f);
}
} // namespace plx::depth
