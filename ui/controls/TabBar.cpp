/*
 * Lays text tabs out from the left and tracks which one is selected and which is hovered. Painting
 * and hit testing both go through tabArea, so the drawn tabs and the clickable ones agree. A click
 * changes the selection here and reports it through onChange, while setSelected changes it
 * silently.
 */
#include "ui/controls/TabBar.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace studio
{
namespace
{
juce::Font tabFont()
{
    return plx::GunmetalLookAndFeel::spacedFont(11.0f, true, 1.4f);
}
} // namespace

TabBar::TabBar(juce::StringArray l) : labels(std::move(l))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

TabBar::~TabBar() = default;

juce::Rectangle<int> TabBar::tabArea(int index) const
{
    if (index < 0 || index >= labels.size())
        return {};
    const auto font = tabFont();
    int x = 0;
    // No end condition is needed: the check above guarantees that i reaches index. A text 40.2
    // units wide gives 41 + 32 = 73, where the next tab begins.
    for (int i = 0;; ++i)
    {
        const int w = static_cast<int>(std::ceil(plx::textWidth(font, labels[i]))) + 32;
        if (i == index)
            return {x, 0, w, getHeight()};
        x += w;
    }
}

int TabBar::tabAt(juce::Point<int> p) const
{
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto r = tabArea(i);
        // The right edge is left out, so a point on the border of two tabs belongs to the right
        // one.
        if (p.x >= r.getX() && p.x < r.getRight() && p.y >= 0 && p.y < r.getHeight())
            return i;
    }
    return -1;
}

void TabBar::setSelected(int index)
{
    const int clamped = juce::jlimit(0, std::max(labels.size() - 1, 0), index);
    if (clamped == selected)
        return;
    selected = clamped;
    repaint();
}

void TabBar::mouseMove(const juce::MouseEvent& e)
{
    const int found = tabAt(e.getPosition());
    if (found == hover)
        return;
    hover = found;
    repaint();
}

void TabBar::mouseExit(const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void TabBar::mouseUp(const juce::MouseEvent& e)
{
    if (labels.isEmpty() || e.mouseWasDraggedSinceMouseDown())
        return;
    const int found = tabAt(e.getPosition());
    if (found < 0)
        return;
    const int index = std::min(found, labels.size() - 1);
    if (index == selected)
        return;
    // Stored before the call, so onChange already sees the new selection.
    selected = index;
    repaint();
    if (onChange)
        onChange(index);
}

void TabBar::paint(juce::Graphics& g)
{
    g.setFont(tabFont());
    for (int i = 0; i < labels.size(); ++i)
    {
        const auto area = tabArea(i);
        g.setColour(i == selected ? text : i == hover ? textDim : textFaint);
        g.drawText(labels[i], area.toFloat(), juce::Justification::centred, false);
        if (i == selected)
        {
            g.setColour(plx::Accents::sorvan.primary);
            // The underline stops 8 units short of the tab at both ends.
            g.fillRect(juce::Rectangle<float>(static_cast<float>(area.getX() + 8),
                                              static_cast<float>(getHeight()) - 1.5f,
                                              static_cast<float>(std::max(area.getWidth() - 16, 0)), 1.5f));
        }
    }
}
} // namespace studio
