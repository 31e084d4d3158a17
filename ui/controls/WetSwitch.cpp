/*
 * Draws a two-slot pill and keeps its own state in shown. A pick on the other slot stores the new
 * state, repaints and then calls onChange; setting shown directly skips that call. Painting splits
 * a slot's text at its last space, so that the number and the unit get their own size and colour.
 */
#include "ui/controls/WetSwitch.h"

#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

WetSwitch::WetSwitch() : ChoiceSwitch({0, 1})
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

WetSwitch::~WetSwitch() = default;

juce::Rectangle<float> WetSwitch::slotArea(int index) const
{
    const float w = static_cast<float>(getWidth());
    // At width 100 slot 1 starts at 50; one unit of height is left free at the bottom.
    return {static_cast<float>(index) * w / 2.0f, 0.0f, std::max(w / 2.0f, 0.0f),
            static_cast<float>(std::max(getHeight() - 1, 0))};
}

void WetSwitch::pick(int value)
{
    if (value == shown)
        return;
    shown = value;
    repaint();
    if (onChange)
        onChange(shown == 1);
}

void WetSwitch::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> area(0.0f, 0.0f, static_cast<float>(getWidth()),
                                      static_cast<float>(std::max(getHeight() - 1, 0)));
    plx::depth::fillRecess(g, area, area.getHeight() / 2.0f, studio::well);
    plx::depth::recessEdge(g, area, area.getHeight() / 2.0f);

    const auto valueFont = plx::GunmetalLookAndFeel::font(13.0f, false);
    const auto unitFont = valueFont.withHeight(valueFont.getHeight() * 0.82f);
    for (int i = 0; i < 2; ++i)
    {
        const auto slot = slotArea(i);
        // Any value of shown but 1 lights slot 0.
        const bool chosen = (shown == 1) == (i == 1);
        juce::Colour colour = i == hover ? studio::textDim : studio::textFaint;
        if (chosen)
        {
            const juce::Rectangle<float> inner(slot.getX() + 2.0f, slot.getY() + 2.0f,
                                               std::max(slot.getWidth() - 4.0f, 0.0f),
                                               std::max(slot.getHeight() - 4.0f, 0.0f));
            g.setColour(i == 1 ? sorvanui::coral : studio::track);
            g.fillRoundedRectangle(inner, inner.getHeight() / 2.0f);
            colour = i == 1 ? studio::panel : studio::text;
        }

        const auto content = i == 1 ? juce::String("100 %") : mixText;
        // Without a space the whole text is the number and the unit stays empty.
        const int space = content.lastIndexOfChar(' ');
        const auto number = space < 0 ? content : content.substring(0, space);
        const auto unit = space < 0 ? juce::String() : content.substring(space + 1);
        const float numberWidth = plx::textWidth(valueFont, number);
        const float unitWidth = plx::textWidth(unitFont, unit);
        // Centres number, gap and unit as one piece: widths of 20 and 10 with the gap of 2 start
        // 16 left of the slot's middle.
        const float x = slot.getX() + slot.getWidth() / 2.0f - (numberWidth + 2.0f + unitWidth) / 2.0f;
        const float baseline =
            slot.getHeight() / 2.0f + 0.5f * valueFont.getAscent() - 0.25f * valueFont.getDescent();

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(valueFont, number, x, baseline);
        g.setColour(colour);
        glyphs.draw(g);
        // Without this the number would be drawn again in the unit's colour.
        glyphs.clear();
        glyphs.addLineOfText(unitFont, unit, x + numberWidth + 2.0f, baseline);
        // The chosen mix slot has its own unit colour; elsewhere the unit is a fainter copy of the
        // number's.
        g.setColour(colour == studio::text ? studio::unitText
                                           : studio::LookAndFeel::withAlphaScaled(colour, 0.7f));
        glyphs.draw(g);
    }
}
