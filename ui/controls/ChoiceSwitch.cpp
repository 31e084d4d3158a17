/*
 * Turns mouse positions into slot indices, indices into values, and paints the two shared layouts.
 * Hover and press both go through slotAt, so the slot that lights up is the one a click picks.
 * mouseDown hands the value to the subclass's `pick` and leaves `shown` as it is until `show` is
 * called. `hover` is an index while `shown` is a value, so the painting loops compare the first
 * with i and the second with values[i].
 */
#include "ui/controls/ChoiceSwitch.h"

#include "framework/ui/Depth.h"
#include "ui/look/Palette.h"

#include <limits>

ChoiceSwitch::ChoiceSwitch(std::vector<int> slotValues) : values(std::move(slotValues)) {}

ChoiceSwitch::~ChoiceSwitch() = default;

bool ChoiceSwitch::picksAt(juce::Point<float>) const
{
    return true;
}

int ChoiceSwitch::slotAt(juce::Point<float> p) const
{
    // -1 comes from here alone: once past this test some slot is found, however far away the point
    // lies.
    if (values.empty() || !picksAt(p))
        return -1;
    const int n = static_cast<int>(values.size());
    // Rectangles exclude their right and bottom edges, so a point on the border of two touching
    // slots belongs to the later one.
    for (int i = 0; i < n; ++i)
        if (slotArea(i).contains(p))
            return i;
    int nearest = 0;
    float best = std::numeric_limits<float>::max();
    for (int i = 0; i < n; ++i)
    {
        const auto area = slotArea(i);
        // Clamping the point into the slot gives the closest spot of that slot: a point 3 below
        // its bottom edge has d = 3. The strict comparison below keeps the earlier slot on a tie.
        const float d = area.getConstrainedPoint(p).getDistanceFrom(p);
        if (d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

void ChoiceSwitch::mouseMove(const juce::MouseEvent& e)
{
    const int found = slotAt(e.position);
    if (found == hover)
        return;
    hover = found;
    repaint();
}

void ChoiceSwitch::mouseExit(const juce::MouseEvent&)
{
    if (hover == -1)
        return;
    hover = -1;
    repaint();
}

void ChoiceSwitch::mouseDown(const juce::MouseEvent& e)
{
    const int found = slotAt(e.position);
    // A press on the slot already shown reaches `pick` too, so a subclass that wants to ignore it
    // has to check `shown`.
    if (found >= 0)
        pick(values[static_cast<size_t>(found)]);
}

void ChoiceSwitch::paintCapsule(juce::Graphics& g, juce::Rectangle<float> area,
                                const juce::StringArray& labels, const juce::Font& font) const
{
    const float radius = area.getHeight() / 2.0f;
    plx::depth::fillRecess(g, area, radius, studio::well);
    plx::depth::recessEdge(g, area, radius);
    g.setFont(font);
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
    {
        // Slots are taken from slotArea, not from `area`, so a subclass must derive both from the
        // same rectangle or the pills will not sit in the well.
        const auto slot = slotArea(i);
        const juce::Rectangle<float> inner(slot.getX() + 2.0f, slot.getY() + 2.0f,
                                           std::max(slot.getWidth() - 4.0f, 0.0f),
                                           std::max(slot.getHeight() - 4.0f, 0.0f));
        // Half the inset height gives round ends: a 40 by 20 slot leaves 36 by 16 inside and a
        // radius of 8.
        const float k = inner.getHeight() / 2.0f;
        auto labelColour = i == hover ? studio::text : studio::textFaint;
        if (values[static_cast<size_t>(i)] == shown)
        {
            g.setColour(sorvanui::coral.withAlpha(static_cast<juce::uint8>(0x33)));
            g.fillRoundedRectangle(inner, k);
            g.setColour(sorvanui::coral.withAlpha(static_cast<juce::uint8>(0xCC)));
            // Moved in by half a unit so that the 1-wide stroke stays within the filled pill.
            g.drawRoundedRectangle(inner.getX() + 0.5f, inner.getY() + 0.5f,
                                   std::max(inner.getWidth() - 1.0f, 0.0f),
                                   std::max(inner.getHeight() - 1.0f, 0.0f), k, 1.0f);
            labelColour = studio::text;
        }
        g.setColour(labelColour);
        g.drawText(i < labels.size() ? labels[i] : juce::String(), inner, juce::Justification::centred, true);
    }
}

juce::Rectangle<float> ChoiceSwitch::capsuleSlot(juce::Rectangle<float> capsule, int index) const
{
    // Two values in a capsule 98 wide give slots of 49 at x = 1 and x = 50. The capsule's own x is
    // not read, so it has to start at 1 to match.
    const float s = capsule.getWidth() / static_cast<float>(values.size());
    return {1.0f + static_cast<float>(index) * s, capsule.getY(), s, capsule.getHeight()};
}

void ChoiceSwitch::show(int value)
{
    if (value == shown)
        return;
    shown = value;
    repaint();
}

juce::Rectangle<float> ChoiceSwitch::columnRow(int index) const
{
    // The height less one is the same as the well's in paintColumn: 61 high with three values
    // gives rows of 20 at 0, 20 and 40.
    const float r = static_cast<float>(std::max(getHeight() - 1, 0)) / static_cast<float>(values.size());
    return {0.0f, static_cast<float>(index) * r, static_cast<float>(getWidth()), r};
}

void ChoiceSwitch::paintColumn(juce::Graphics& g, const juce::StringArray& labels,
                               const juce::Font& font) const
{
    const juce::Rectangle<float> area(0.0f, 0.0f, static_cast<float>(getWidth()),
                                      static_cast<float>(std::max(getHeight() - 1, 0)));
    plx::depth::fillRecess(g, area, 4.0f, studio::well);
    plx::depth::recessEdge(g, area, 4.0f);
    g.setFont(font);
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
    {
        // Rows come straight from columnRow, so a subclass painting this way must return the same
        // rows from slotArea, or clicks and picture drift apart.
        const auto row = columnRow(i);
        const juce::Rectangle<float> inner(row.getX() + 2.0f, row.getY() + 2.0f,
                                           std::max(row.getWidth() - 4.0f, 0.0f),
                                           std::max(row.getHeight() - 4.0f, 0.0f));
        if (values[static_cast<size_t>(i)] == shown)
        {
            g.setColour(sorvanui::coral.withAlpha(static_cast<juce::uint8>(0x33)));
            g.fillRoundedRectangle(inner, 3.0f);
            g.setColour(sorvanui::coral);
        }
        else
        {
            g.setColour(i == hover ? studio::text : studio::textFaint);
        }
        g.drawText(i < labels.size() ? labels[i] : juce::String(), inner, juce::Justification::centred, true);
    }
}
