/*
 * Draws small vector icons and the buttons that carry them. The shapes are laid out on a grid of
 * 16 by 16 units; makeIcon scales that grid to the area asked for and centres it, and paintButton
 * strokes or fills the result in a colour chosen from the button's state. A button is painted
 * either with a full body, which the look and feel draws, or bare, with only a faint plate under
 * the mouse. Paths are built anew at each call, so nothing needs refreshing when a size or state
 * changes.
 */
#include "framework/ui/IconButton.h"

#include "framework/ui/GunmetalLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace plx
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Angles start at the top and run clockwise, with y pointing down: angle 0 gives the point
// straight above the centre, a quarter turn the one to its right.
juce::Point<float> polar(float cx, float cy, float r, float angle)
{
    return {cx + r * std::sin(angle), cy - r * std::cos(angle)};
}

/** One open chain of straight lines as a new sub-path. */
void chain(juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    // The first point is read without a check, so the list must not be empty.
    auto it = points.begin();
    p.startNewSubPath(*it);
    for (++it; it != points.end(); ++it)
        p.lineTo(*it);
    if (closed)
        p.closeSubPath();
}

// Returns the shape in grid units, unscaled. An icon without a case of its own gives an empty
// path, which draws nothing.
juce::Path designPath(Icon icon)
{
    juce::Path p;
    switch (icon)
    {
    case Icon::previous:
        chain(p, {{10, 3}, {5, 8}, {10, 13}});
        break;
    case Icon::next:
        chain(p, {{6, 3}, {11, 8}, {6, 13}});
        break;
    case Icon::favourite:
        // Ten points 36 degrees apart alternate between the tips at radius 7.2 and the notches at
        // 3. The centre at 8.4 puts the top tip at 1.2 and the lowest ones at about 14.2.
        for (int i = 0; i < 10; ++i)
        {
            const auto point = polar(8.0f, 8.4f, i % 2 == 0 ? 7.2f : 3.0f, static_cast<float>(i) * pi / 5.0f);
            if (i == 0)
                p.startNewSubPath(point);
            else
                p.lineTo(point);
        }
        p.closeSubPath();
        break;
    case Icon::undo:
        // The chain is left open so that the curve goes on from its last point, (10, 6). The
        // arrowhead has to come after the tail, since it starts a sub-path of its own.
        chain(p, {{4, 6}, {10, 6}});
        p.cubicTo(15, 6, 15, 13.5f, 10, 13.5f);
        p.lineTo(7, 13.5f);
        chain(p, {{6.5f, 3}, {3.5f, 6}, {6.5f, 9}});
        break;
    case Icon::redo:
        // The undo arrow mirrored, with x replaced by 16 - x; a change to one belongs in both.
        chain(p, {{12, 6}, {6, 6}});
        p.cubicTo(1, 6, 1, 13.5f, 6, 13.5f);
        p.lineTo(9, 13.5f);
        chain(p, {{9.5f, 3}, {12.5f, 6}, {9.5f, 9}});
        break;
    case Icon::power:
        // The arc runs clockwise from 0.23 pi to 1.77 pi, which leaves a gap of about 83 degrees
        // at the top for the upright line.
        p.addCentredArc(8, 9, 5.8f, 5.8f, 0, 0.23f * pi, 1.77f * pi, true);
        chain(p, {{8, 1.8f}, {8, 8}});
        break;
    case Icon::settings:
        // Eight teeth 45 degrees apart form one closed outline of 32 points. A tooth goes from the
        // root at radius 5.3 out to 7.2, across its narrower tip and back; the line to the next
        // tooth's first point makes the valley. Only the very first point may start a sub-path, or
        // the gear would fall into pieces.
        for (int k = 0; k < 8; ++k)
        {
            const float c = static_cast<float>(k) * pi / 4.0f;
            const juce::Point<float> teeth[] = {
                polar(8, 8, 5.3f, c - 0.105f * pi), polar(8, 8, 7.2f, c - 0.05f * pi),
                polar(8, 8, 7.2f, c + 0.05f * pi), polar(8, 8, 5.3f, c + 0.105f * pi)};
            for (int i = 0; i < 4; ++i)
            {
                if (k == 0 && i == 0)
                    p.startNewSubPath(teeth[i]);
                else
                    p.lineTo(teeth[i]);
            }
        }
        p.closeSubPath();
        p.addEllipse(5.8f, 5.8f, 4.4f, 4.4f);
        // A filled gear keeps its hole.
        p.setUsingNonZeroWinding(false);
        break;
    case Icon::save:
        chain(p, {{2.5f, 2.5f}, {11, 2.5f}, {13.5f, 5}, {13.5f, 13.5f}, {2.5f, 13.5f}}, true);
        chain(p, {{5, 2.5f}, {5, 6}, {10, 6}, {10, 2.5f}});
        chain(p, {{5, 13.5f}, {5, 9.5f}, {11, 9.5f}, {11, 13.5f}});
        break;
    case Icon::guide:
        p.addEllipse(1.5f, 1.5f, 13, 13);
        p.startNewSubPath(6, 6.2f);
        p.cubicTo(6, 3.6f, 10.2f, 3.6f, 10.2f, 6.2f);
        p.cubicTo(10.2f, 7.9f, 8, 8, 8, 9.6f);
        // A tiny square that a round-capped stroke turns into a dot.
        p.addRectangle(7.9f, 11.6f, 0.2f, 0.2f);
        break;
    case Icon::rename:
        chain(p, {{2.5f, 13.5f}, {3.2f, 10.4f}, {10.6f, 3}, {13, 5.4f}, {5.6f, 12.8f}}, true);
        chain(p, {{9, 4.6f}, {11.4f, 7}});
        break;
    case Icon::duplicate:
        p.addRoundedRectangle(5.5f, 5.5f, 8, 8, 1.2f);
        chain(p, {{10.5f, 2.5f}, {3.5f, 2.5f}, {2.5f, 3.5f}, {2.5f, 10.5f}});
        break;
    case Icon::trash:
        chain(p, {{2.5f, 4}, {13.5f, 4}});
        chain(p, {{6, 4}, {6, 2.2f}, {10, 2.2f}, {10, 4}});
        chain(p, {{3.8f, 4}, {4.6f, 13.8f}, {11.4f, 13.8f}, {12.2f, 4}});
        chain(p, {{6.6f, 6.8f}, {6.8f, 11.2f}});
        chain(p, {{9.4f, 6.8f}, {9.2f, 11.2f}});
        break;
    case Icon::close:
        chain(p, {{3.5f, 3.5f}, {12.5f, 12.5f}});
        chain(p, {{12.5f, 3.5f}, {3.5f, 12.5f}});
        break;
    case Icon::search:
        p.addEllipse(2.5f, 2.5f, 8.5f, 8.5f);
        chain(p, {{9.8f, 9.8f}, {13.5f, 13.5f}});
        break;
    case Icon::folder:
        chain(p, {{2, 4}, {6.2f, 4}, {7.6f, 5.6f}, {14, 5.6f}, {14, 13}, {2, 13}}, true);
        break;
    case Icon::share:
        chain(p, {{8, 10}, {8, 2.2f}});
        chain(p, {{5, 5}, {8, 2}, {11, 5}});
        chain(p, {{3, 8}, {3, 13.5f}, {13, 13.5f}, {13, 8}});
        break;
    case Icon::menu:
        chain(p, {{2, 3.5f}, {14, 3.5f}});
        chain(p, {{2, 8}, {14, 8}});
        chain(p, {{2, 12.5f}, {14, 12.5f}});
        break;
    }
    return p;
}

juce::PathStrokeType iconStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

IconButton::IconButton(const juce::String& name, Icon i) : juce::Button(name), icon(i) {}

juce::Path IconButton::makeIcon(Icon icon, juce::Rectangle<float> area)
{
    const auto value = static_cast<int>(icon);
    // Relies on previous being the first and menu the last icon of the enumeration; one added
    // after menu stays empty until this check is widened.
    if (value < static_cast<int>(Icon::previous) || value > static_cast<int>(Icon::menu))
        return {};
    auto p = designPath(icon);
    const float m = std::min(area.getWidth(), area.getHeight());
    // The shorter side sets the scale, so the icon keeps its proportions. An area of 20 by 30 at
    // the origin gives a scale of 1.25 and moves the icon down by 5.
    p.applyTransform(juce::AffineTransform::scale(m / 16.0f).translated(
        area.getX() + area.getWidth() / 2.0f - m / 2.0f, area.getY() + area.getHeight() / 2.0f - m / 2.0f));
    return p;
}

void IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Rectangle<float> b(0.5f, 0.0f, static_cast<float>(std::max(getWidth() - 1, 0)),
                                   static_cast<float>(std::max(getHeight() - 1, 0)));
    const bool on = getToggleState();
    const bool enabled = isEnabled();
    // Null under any other look and feel: the body is then left out, and a bare button that is on
    // falls back to the dim colour.
    const auto* look = dynamic_cast<const GunmetalLookAndFeel*>(&getLookAndFeel());

    // The icon is as high as the body less the inset, but at most 16. With an inset of 10, a
    // button 28 high gets the full 16 and one 22 high gets 11. The size is returned too, because
    // the stroke depends on it.
    const auto iconPath = [&](float inset) {
        const float s = std::min(b.getHeight() - inset, 16.0f);
        return std::pair{makeIcon(icon, {0.5f + (b.getWidth() - s) / 2.0f, (b.getHeight() - s) / 2.0f, s, s}),
                         s};
    };
    // The thickness is meant for a 16-unit icon and shrinks with it: 1.8 becomes about 1.24 at a
    // size of 11.
    const auto draw = [&](const juce::Path& path, float s, float fullThickness) {
        if (on && fillWhenOn)
            g.fillPath(path);
        else
            g.strokePath(path, iconStroke(s / 16.0f * fullThickness));
    };

    if (!bare)
    {
        if (look != nullptr)
            look->drawButtonBody(g, b, on, enabled, highlighted, down);
        auto colour = on ? Colours::textOnAccent : Colours::text;
        // An alpha of 0x59 is about 35 %. The cast picks the overload that takes 0 to 255; a plain
        // int would be ambiguous with the one taking a float.
        if (!enabled)
            colour = colour.withAlpha(static_cast<juce::uint8>(0x59));
        g.setColour(colour);
        const auto [path, s] = iconPath(10.0f);
        draw(path, s, 1.8f);
        return;
    }

    // The later tests win: a button that is on keeps the accent under the mouse, one that is off
    // turns to the text colour, and a disabled one is dim whatever its state.
    auto colour = on && look != nullptr ? look->accent.primary : Colours::textDim.brighter(0.25f);
    if ((highlighted || down) && !on)
        colour = Colours::text;
    if (!enabled)
        colour = Colours::textDim.withAlpha(static_cast<juce::uint8>(0x59));
    else if (highlighted)
    {
        // Only an enabled button gets the plate, and a press makes it fainter, 10 instead of 15
        // out of 255.
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(down ? 0x0A : 0x0F)));
        g.fillRoundedRectangle(b, 5.0f);
    }
    // Set only now, because drawing the plate changes the current colour.
    g.setColour(colour);
    const auto [path, s] = iconPath(12.0f);
    draw(path, s, 1.5f);
}
} // namespace plx
