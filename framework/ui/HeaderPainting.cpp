// How the header, its name button and its preset box draw themselves.
#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/OverlayCard.h"
#include "framework/ui/TextWidth.h"

#include <cmath>

namespace plx
{
namespace
{
// The maker's mark beside the name, in the artwork's proportions.
constexpr float markWidth = 25.346733f;
// The name button centres the mark with a literal 26 of its own, so the two must change together.
constexpr float markHeight = 26.0f;

// Rounds the ascent up to whole units, so that the two stacked text lines start on whole
// coordinates and keep their full height.
int ceilAscent(const juce::Font& font)
{
    return static_cast<int>(std::ceil(font.getAscent()));
}
} // namespace

// Paints one of three backgrounds: the lit band alone, a flat fill with a faint light bottom line,
// or, in the text layout, a flat fill with a dark bottom line and the kind text.
void HeaderBar::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (layoutStyle == 1 && depthLook)
    {
        depth::fillLitBand(g, getLocalBounds().toFloat(), Colours::header);
        return;
    }
    g.setColour(Colours::header);
    g.fillRect(0, 0, w, h);
    if (layoutStyle == 1)
    {
        // White at an alpha of 15 out of 255, about 6 %.
        g.setColour(juce::Colour(0x0FFFFFFF));
        g.fillRect(0, h - 1, w, 1);
        return;
    }
    g.setColour(Colours::edgeDark);
    g.fillRect(0, h - 1, w, 1);
    // The kind text fills the gap between two children, so their bounds must be set before this is
    // right. With the name button ending at 150 and the previous button starting at 300, it runs
    // from 162 to 284. When the gap closes, the width is held at 0 and no text shows.
    const int x0 = std::min(nameButton.getRight() + 12, w);
    const int x1 = previousButton.getX() - 16;
    g.setColour(Colours::textDim);
    g.setFont(GunmetalLookAndFeel::spacedFont(11.0f, false, 1.2f));
    g.drawText(kind, x0, 0, std::max(x1 - x0, 0), h, juce::Justification::centredLeft, true);
}

HeaderBar::NameButton::NameButton(HeaderBar& o) : juce::Button("Plugin name"), owner(o) {}

// Draws from back to front: the hover or press plate, then the optional mark with the small line
// of text beside it, then the name in one or two colours. The layout, the split and the bypass
// state are read from the owner at each paint, so a change to them shows only after a repaint.
void HeaderBar::NameButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const int w = getWidth(), h = getHeight();
    const bool bypassed = owner.isBypassed();
    const bool icons = owner.layoutStyle == 1;
    const auto base = bypassed ? Colours::textDim : accentOf(*this);
    auto c = base;
    if (down || highlighted)
    {
        c = down ? base.darker(0.1f) : base.brighter(0.15f);
        g.setColour(juce::Colour(down ? 0x0AFFFFFFu : 0x0FFFFFFFu));
        // The plate leaves 8 units free above and below: 28 high in a button of 44.
        g.fillRoundedRectangle(0.0f, 8.0f, static_cast<float>(w), static_cast<float>(std::max(h - 16, 0)),
                               5.0f);
    }

    const auto nameFont = icons ? GunmetalLookAndFeel::spacedFont(16.0f, true, 5.0f)
                                : GunmetalLookAndFeel::spacedFont(22.0f, true, 3.5f);
    juce::Rectangle<int> line(6, 0, std::max(w - 6, 0), h);
    auto justification = juce::Justification::centredLeft;
    if (owner.showMakerMark && icons)
    {
        auto m = Colours::textDim;
        if (bypassed)
            m = m.darker(0.3f);
        // A press is tested before the hover, as both are usually true at once; the pressed mark
        // is therefore the less bright of the two.
        if (down)
            m = m.brighter(0.05f);
        else if (highlighted)
            m = m.brighter(0.15f);
        const auto grid = PixelGrid::of(*this, g);
        drawQuenlidMark(g, {6.0f, static_cast<float>(h - 26) * 0.5f, markWidth, markHeight}, m, &grid);

        // The text starts 37 units after the left margin of 6, at 43. In a button narrower than
        // that, x stops at the right edge and the width becomes 0.
        const int x = 6 + std::min(w - 6, 37);
        const int width = std::max(w - x, 0);
        const auto wordFont = GunmetalLookAndFeel::spacedFont(8.5f, true, 4.0f);
        const int a1 = ceilAscent(wordFont), a2 = ceilAscent(nameFont);
        // Centres both lines and the 4 units between them as one block. With ascents of 8 and 15
        // in a height of 44, top is 8, the small line ends at 16 and the name takes 20 to 35.
        const int top = (h - (a1 + a2) - 4) / 2;
        g.setColour(m);
        g.setFont(wordFont);
        g.drawText("QUENLID", x, top, width, a1, juce::Justification::bottomLeft, false);
        line = {x, top + a1 + 4, width, a2};
        justification = juce::Justification::bottomLeft;
    }

    g.setFont(nameFont);
    const auto& name = owner.name;
    // A split of 3 draws the first three letters of a six-letter name in the text colour and the
    // rest in the accent. A name no longer than the split is drawn whole, in the accent, below.
    if (icons && owner.nameSplit > 0 && name.length() > owner.nameSplit)
    {
        const auto first = name.substring(0, owner.nameSplit);
        auto firstColour = bypassed ? Colours::textDim : Colours::text;
        if (highlighted)
            firstColour = firstColour.brighter(0.15f);
        g.setColour(firstColour);
        g.drawText(first, line, justification, false);
        // The second part starts where the first ends, measured in the font set above; rounding up
        // keeps the two from overlapping.
        const int shift = static_cast<int>(std::ceil(textWidth(nameFont, first)));
        g.setColour(c);
        g.drawText(name.substring(owner.nameSplit), line.withTrimmedLeft(shift), justification, false);
        return;
    }
    g.setColour(c);
    g.drawText(name, line, justification, false);
}

HeaderBar::PresetBox::PresetBox() : juce::Button("Preset") {}

// Two looks share this method: a box with a chevron at its right end, which returns early, and the
// icon layout's box, which keeps textInset free on both sides for the arrows.
void HeaderBar::PresetBox::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    const auto text = getButtonText();
    const auto font = GunmetalLookAndFeel::font(13.5f, true);
    if (!inlineArrows)
    {
        g.setColour(highlighted ? Colours::display.brighter(0.08f) : Colours::display);
        // The body stops one unit short of the bottom, which leaves that row for the faint light
        // line drawn below.
        g.fillRoundedRectangle(0.0f, 0.0f, fw, static_cast<float>(std::max(h - 1, 0)), 5.0f);
        g.setColour(Colours::edgeDark);
        g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(w - 1, 0)),
                               static_cast<float>(std::max(h - 2, 0)), 5.0f, 1.0f);
        g.setColour(juce::Colour(0x14FFFFFF));
        g.fillRect(4, h - 1, w - 8, 1);

        // The last 24 units belong to the chevron. At a width of 200, a is 176 and b is 12: the
        // text gets 160 units from 12 to 172, and the chevron is centred on 182. Below a width of
        // 36, b shrinks along with the box.
        const int a = std::max(w - 24, 0);
        const int b = std::min(a, 12);
        g.setColour(Colours::text);
        g.setFont(font);
        g.drawText(text, 12, 0, std::max(a - b - 4, 0), h - 1, juce::Justification::centred, true);

        const float cx = static_cast<float>(a + 12) - static_cast<float>(b / 2);
        const float cy = static_cast<float>((h - 1) / 2);
        juce::Path chevron;
        chevron.startNewSubPath(cx - 4.0f, cy - 2.0f);
        chevron.lineTo(cx, cy + 2.0f);
        chevron.lineTo(cx + 4.0f, cy - 2.0f);
        g.setColour(accentOf(*this));
        g.strokePath(chevron,
                     juce::PathStrokeType(1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    // At rest the well is darker than the display colour, under the mouse a little brighter than
    // it.
    const auto fill = highlighted ? Colours::display.brighter(0.05f) : Colours::display.darker(0.25f);
    if (recessed)
    {
        const juce::Rectangle<float> well(0.0f, 0.0f, fw, static_cast<float>(std::max(h - 1, 0)));
        depth::fillRecess(g, well, 6.0f, fill);
        depth::recessEdge(g, well, 6.0f);
    }
    else
    {
        g.setColour(fill);
        g.fillRoundedRectangle(0.0f, 0.0f, fw, fh, 6.0f);
        g.setColour(juce::Colour(0x12FFFFFF));
        g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(std::max(w - 1, 0)),
                               static_cast<float>(std::max(h - 1, 0)), 6.0f, 1.0f);
    }
    g.setColour(Colours::text);
    g.setFont(font);
    // The same inset on both sides keeps the text centred in the whole box: at a width of 200 and
    // an inset of 34 it has 132 units. Longer names end in an ellipsis.
    g.drawText(text, textInset, 0, std::max(w - 2 * textInset, 0), h, juce::Justification::centred, true);
}
} // namespace plx
