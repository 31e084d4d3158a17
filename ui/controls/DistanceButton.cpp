/*
 * Draws a pill whose lines land on whole physical pixels and passes presses to `onClick`. paint
 * first finds the pixel scale and how far into a pixel the component's origin falls, then places
 * its straight lines through `snap`. `open` is read here and never changed.
 */
#include "ui/controls/DistanceButton.h"

#include "ui/look/Palette.h"

#include <cmath>

DistanceButton::~DistanceButton() = default;

void DistanceButton::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void DistanceButton::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void DistanceButton::mouseDown(const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void DistanceButton::paint(juce::Graphics& g)
{
    float S = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Written as a negated comparison so that NaN is replaced too; S is a divisor below.
    if (!(S > 0.01f))
        S = 0.01f;
    const auto* top = getTopLevelComponent();
    const auto origin = top->getLocalPoint(this, juce::Point<float>(0.0f, 0.0f));
    const auto unit = top->getLocalPoint(this, juce::Point<float>(1.0f, 0.0f));
    // D is how many top-level units one unit of this component spans, so S / D turns top-level
    // positions into physical pixels.
    float D = unit.x - origin.x;
    if (!(D > 0.0f))
        D = 1.0f;
    const auto fraction = [](float v) {
        const float f = v - std::floor(v);
        return f > 0.999f ? 0.0f : f;
    };
    const float ox = fraction(origin.x * S / D), oy = fraction(origin.y * S / D);
    // Rounds in window pixels and converts back: with S = 1.5 and o = 0.5, v = 2 becomes 3.5,
    // rounds to 4 and returns as 2.333.
    const auto snap = [S](float v, float o) { return (std::round(v * S + o) - o) / S; };
    const float t = std::max(std::floor(S + 0.25f), 1.0f) / S;

    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // The stroke's edge is snapped, not its centre; half the thickness is added back afterwards.
    const float left = snap(0.5f - t / 2.0f, ox) + t / 2.0f;
    const float topY = snap(0.5f - t / 2.0f, oy) + t / 2.0f;
    const float right = snap(w - 0.5f - t / 2.0f, ox) + t / 2.0f;
    const float bottom = snap(h - 0.5f - t / 2.0f, oy) + t / 2.0f;
    const float W = right - left, H = bottom - topY;
    const juce::Rectangle<float> frame(left, topY, W, H);

    g.setColour(studio::well);
    g.fillRoundedRectangle(frame, H / 2.0f);
    g.setColour(open ? sorvanui::coral : hover ? studio::textFaint : studio::line2);
    g.drawRoundedRectangle(frame, H / 2.0f, t);

    for (const auto& [f, p] : {std::pair{0.3f, 0.7f}, std::pair{0.5f, 0.2f}, std::pair{0.7f, 0.8f}})
    {
        const float y = snap(topY + f * H - t / 2.0f, oy) + t / 2.0f;
        g.setColour(studio::textDim);
        g.fillRect(juce::Rectangle<float>(left + 5.0f, y - t / 2.0f, W - 10.0f, t));
        g.setColour(open || hover ? studio::text : studio::icon);
        g.fillEllipse(left + 5.0f + p * (W - 10.0f) - 1.6f, y - 1.6f, 3.2f, 3.2f);
    }
}
