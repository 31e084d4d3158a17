/*
 * Splits a text into single digits and the runs between them, so that a number keeps its place
 * while its digits change. Measuring and drawing share one walk and one cell width, which is what
 * makes right-aligned text end at the area's edge. The cell width is measured anew on each call,
 * so a change of font needs no reset.
 */
#include "ui/look/TabularText.h"

#include "framework/ui/TextWidth.h"

namespace studio
{
namespace
{
// Only the ten ASCII digits: a wide character always belongs to the runs between them.
bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

/** Calls onDigit(c) for each digit and onRun(text) for each maximal run of other characters. */
template <typename Digit, typename Run>
void forEachRun(const juce::String& text, Digit&& onDigit, Run&& onRun)
{
    // "12.5 kHz" gives the digits 1 and 2, the run ".", the digit 5 and the run " kHz". The inner
    // loop stops in front of a digit and leaves it to the next round.
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        if (isDigit(*p))
        {
            onDigit(*p);
            ++p;
            continue;
        }
        const auto start = p;
        while (!p.isEmpty() && !isDigit(*p))
            ++p;
        onRun(juce::String(start, p));
    }
}
} // namespace

juce::String hzLabel(float hz)
{
    if (hz < 1000.0f)
        return juce::String(juce::roundToInt(hz)) + " Hz";
    return juce::String(hz / 1000.0f, 1) + " kHz";
}

float digitCellWidth(const juce::Font& font)
{
    float cell = 0.0f;
    for (char c = '0'; c <= '9'; ++c)
        cell = std::max(cell, plx::textWidth(font, juce::String::charToString(c)));
    return cell;
}

float tabularWidth(const juce::Font& font, const juce::String& text)
{
    const float cell = digitCellWidth(font);
    float width = 0.0f;
    // A run is measured whole, just as drawTabular draws it, so both add up the same advances.
    forEachRun(
        text, [&](juce::juce_wchar) { width += cell; },
        [&](const juce::String& run) { width += plx::textWidth(font, run); });
    return width;
}

void drawTabular(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, bool alignRight)
{
    const auto& font = g.getCurrentFont();
    const float cell = digitCellWidth(font);
    float x = alignRight ? area.getRight() - tabularWidth(font, text) : area.getX();
    forEachRun(
        text,
        [&](juce::juce_wchar c) {
            g.drawText(juce::String::charToString(c),
                       juce::Rectangle<float>(x, area.getY(), cell, area.getHeight()),
                       juce::Justification::centred, false);
            x += cell;
        },
        [&](const juce::String& run) {
            const float w = plx::textWidth(font, run);
            // The 4 spare units keep rounding from costing the run its last character. x advances
            // by w alone, so they move nothing that follows.
            g.drawText(run, juce::Rectangle<float>(x, area.getY(), w + 4.0f, area.getHeight()),
                       juce::Justification::centredLeft, false);
            x += w;
        });
}
} // namespace studio
