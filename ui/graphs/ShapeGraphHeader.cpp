/*
 * Draws the strip along the top of the graph: decay readouts growing rightwards from the left
 * edge, a two-way view switch at a fixed place, and a colour legend growing leftwards from the
 * right edge. The three painters take their values from the component's inputs and current view
 * and change neither. Readouts and legend hand out width from a running remainder that is clamped
 * at zero, so a narrow component squeezes items instead of giving them negative widths. Slots are
 * sized from sample texts so that the layout holds still while numbers change.
 */
#include "ui/graphs/ShapeGraph.h"

#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"
#include "ui/look/TabularText.h"

namespace
{
using Look = plx::GunmetalLookAndFeel;

// Spans x 206 to 298. The pills and cells in paintViewSwitch are written out in the same
// coordinates, so moving the well means moving them too.
const juce::Rectangle<float> switchWell{206.0f, 1.0f, 92.0f, 16.0f};

juce::Font legendFont()
{
    return Look::spacedFont(10.0f, true, 1.2f);
}
} // namespace

void ShapeGraph::paintReadouts(juce::Graphics& g)
{
    auto row = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(getWidth()), 18.0f);
    // Cuts its slot off the left of row, so whatever is drawn next starts right after the text. It
    // also leaves the regular font and dim colour set, which is why callers set their own
    // afterwards.
    const auto label = [&](const juce::String& text) {
        g.setFont(Look::font(12.0f, false));
        g.setColour(studio::textDim);
        const float lw = std::min(row.getWidth(), plx::textWidth(g.getCurrentFont(), text) + 6.0f);
        g.drawText(text, row.removeFromLeft(lw), juce::Justification::centredLeft, false);
    };

    if (inputs.freeze)
    {
        label("Tail");
        g.setFont(Look::font(12.0f, true));
        g.setColour(plx::Accents::sorvan.primary);
        g.drawText("frozen", row, juce::Justification::centredLeft, false);
        return;
    }

    const auto pair = [&](const juce::String& name, float seconds, juce::Colour colour) {
        label(name);
        g.setFont(Look::font(12.0f, true));
        const auto text = juce::String(seconds, 1) + " s";
        // A slot at least as wide as "00.0 s", so the next label stays put as values change.
        const auto& font = g.getCurrentFont();
        // Includes 2 px of padding that the drawing below takes off again. A text wider than the
        // sample, such as "100.0 s", widens the slot.
        const float vw =
            std::min(row.getWidth(),
                     std::max(studio::tabularWidth(font, "00.0 s"), studio::tabularWidth(font, text)) + 2.0f);
        g.setColour(colour);
        studio::drawTabular(g, text, row.withWidth(std::max(0.0f, vw - 2.0f)), true);
        row.removeFromLeft(vw);
        row.removeFromLeft(std::min(18.0f, row.getWidth()));
    };
    pair("Lows", inputs.lowDecaySeconds, sorvanui::lows);
    pair("Highs", inputs.highDecaySeconds, sorvanui::highs);
}

void ShapeGraph::paintViewSwitch(juce::Graphics& g)
{
    plx::depth::fillRecess(g, switchWell, 8.0f, studio::well);
    plx::depth::recessEdge(g, switchWell, 8.0f);
    g.setFont(legendFont());
    // The pill is the cell inset by 2 px, and is painted first so the text lies on top of it.
    const auto segment = [&](View shown, juce::Rectangle<float> pill, juce::Rectangle<float> cell,
                             const char* text) {
        if (view == shown)
        {
            g.setColour(studio::track);
            g.fillRoundedRectangle(pill, 6.0f);
        }
        g.setColour(view == shown ? studio::text : studio::textFaint);
        g.drawText(text, cell, juce::Justification::centred, false);
    };
    segment(View::lines, {208.0f, 3.0f, 42.0f, 12.0f}, {206.0f, 1.0f, 46.0f, 16.0f}, "LINES");
    segment(View::map, {254.0f, 3.0f, 42.0f, 12.0f}, {252.0f, 1.0f, 46.0f, 16.0f}, "MAP");
}

void ShapeGraph::paintLegend(juce::Graphics& g)
{
    struct Item
    {
        juce::Colour colour;
        juce::String label;
        juce::String value;
        juce::StringArray widths; // texts whose width the item keeps while its value changes
    };
    // Placed from the right edge inwards, so on screen the order reads MIDS, LOWS, HIGHS.
    const Item items[] = {
        {sorvanui::highs, "HIGHS > ", studio::hzLabel(inputs.highCrossoverHz), {"00.0 kHz"}},
        {sorvanui::lows, "LOWS < ", studio::hzLabel(inputs.lowCrossoverHz), {"000 Hz", "0.0 kHz"}},
        {plx::Accents::sorvan.primary, "MIDS", {}, {}},
    };

    g.setFont(legendFont());
    const auto& font = g.getCurrentFont();
    float avail = static_cast<float>(getWidth());
    bool first = true;
    for (const auto& item : items)
    {
        if (!first)
            avail -= std::min(16.0f, avail);
        first = false;
        float tw = studio::tabularWidth(font, item.label + item.value);
        // The label is measured together with each sample, since the two are drawn as one string.
        for (const auto& w : item.widths)
            tw = std::max(tw, studio::tabularWidth(font, item.label + w));
        const float iw = std::min(avail, tw + 1.0f);
        g.setColour(studio::textDim);
        studio::drawTabular(g, item.label + item.value, {avail - iw, 0.0f, iw, 18.0f}, false);
        avail -= iw;
        avail -= std::min(6.0f, avail);
        const float sw = std::min(12.0f, avail);
        g.setColour(item.colour);
        // With less than 12 px left the bar keeps its size and is centred on what remains: at
        // avail 5, sw is 5 and the bar starts at -3.5.
        g.fillRoundedRectangle(avail - sw + (sw - 12.0f) / 2.0f, 8.0f, 12.0f, 2.0f, 1.0f);
        avail -= sw;
    }
}
