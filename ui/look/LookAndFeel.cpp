/*
 * Draws dials, their value labels and tooltips on top of the plx look. A slider passes its styling
 * through component properties (arcColour, bipolar, reach, reachColour), which are read at every
 * paint; colours travel in them as 64-bit integers. Disabled controls are dimmed by one factor
 * that multiplies the alpha of what is drawn.
 */
#include "ui/look/LookAndFeel.h"

#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>

namespace studio
{
namespace
{
// 0.5 for labels, 0.35 for knobs while the component or a parent is disabled, else 1.
float enableFactor(const juce::Component& c, float disabled)
{
    // Stops at the first disabled component, so several disabled parents dim a control once and
    // not repeatedly.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isEnabled())
            return disabled;
    return 1.0f;
}

bool isRotary(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag ||
           style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
}

// Angles are in radians, clockwise from twelve o'clock, as JUCE gives them for rotary sliders. The
// rounded ends reach half the width past each angle.
void strokeArc(juce::Graphics& g, float cx, float cy, float r, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, r, r, 0.0f, from, to, true);
    g.strokePath(arc,
                 juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

LookAndFeel::LookAndFeel() : plx::GunmetalLookAndFeel(plx::Accents::sorvan)
{
    setColour(juce::ResizableWindow::backgroundColourId, background);
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xFF24282E));
    setColour(juce::TooltipWindow::outlineColourId, line2);
}

LookAndFeel::~LookAndFeel() = default;

// The largest centred square: an area 61 wide and 40 high gives a side of 40, starting 10.5 from
// the left.
juce::Rectangle<float> LookAndFeel::dialBounds(juce::Rectangle<int> rotaryArea)
{
    const auto area = rotaryArea.toFloat();
    const float side = std::min(area.getWidth(), area.getHeight());
    return juce::Rectangle<float>(side, side).withCentre(area.getCentre());
}

juce::Colour LookAndFeel::withAlphaScaled(juce::Colour colour, float m)
{
    if (m == 1.0f)
        return colour;
    // Rounded to the nearest step: 255 at 0.35 is 89.25, so 89. The clamp keeps the cast in range
    // for factors above 1.
    const float a = std::nearbyint(static_cast<float>(colour.getAlpha()) * m);
    return colour.withAlpha(static_cast<juce::uint8>(std::clamp(a, 0.0f, 255.0f)));
}

// Shrinks each channel's distance to white: 100 with amount 0.5 becomes 255 - 155 / 1.5, cut to
// 151. An amount of 0 changes nothing. It must not be negative, or a dark channel would drop below
// what the cast can hold.
juce::Colour LookAndFeel::brightened(juce::Colour colour, float amount)
{
    const auto channel = [amount](juce::uint8 c) {
        return static_cast<juce::uint8>(255.0f - (255.0f - static_cast<float>(c)) / (1.0f + amount));
    };
    return juce::Colour(channel(colour.getRed()), channel(colour.getGreen()), channel(colour.getBlue()),
                        colour.getAlpha());
}

juce::var LookAndFeel::colourProperty(juce::Colour colour)
{
    // 64 bits so that opaque colours stay positive.
    return static_cast<juce::int64>(colour.getARGB());
}

juce::Colour LookAndFeel::colourFromProperty(const juce::var& value, juce::Colour fallback)
{
    // A property that was never set is void. Anything else is cut back to its low 32 bits, which
    // are the ARGB value.
    if (value.isVoid())
        return fallback;
    return juce::Colour(static_cast<juce::uint32>(static_cast<juce::int64>(value)));
}

// Splits a dial's value at its last space, so "440 Hz" is drawn as a number and a smaller, fainter
// unit. Text without a digit before that space, a label being edited and labels of other
// components get the standard drawing.
void LookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto* slider = dynamic_cast<juce::Slider*>(label.getParentComponent());
    const auto content = label.getText();
    const int space = content.lastIndexOfChar(' ');
    const bool special = slider != nullptr && isRotary(slider->getSliderStyle()) && !label.isBeingEdited() &&
                         space > 0 && content.substring(0, space).containsAnyOf("0123456789");
    if (!special)
    {
        juce::LookAndFeel_V2::drawLabel(g, label);
        return;
    }

    const auto number = content.substring(0, space);
    const auto unit = content.substring(space + 1);
    const auto numberFont = label.getFont();
    const auto unitFont = numberFont.withHeight(numberFont.getHeight() * 0.82f);
    const float numberWidth = plx::textWidth(numberFont, number);
    const float unitWidth = plx::textWidth(unitFont, unit);
    // Centres number, gap and unit as one block: in a label 100 wide, widths of 30 and 18 make 50
    // with the gap, so the number starts at 25 and the unit at 57.
    const float x0 = static_cast<float>(label.getWidth()) / 2.0f - (numberWidth + 2.0f + unitWidth) / 2.0f;
    // One baseline for both parts, so the smaller unit stands on the number's line. Height 20,
    // ascent 12 and descent 4 give 10 + 6 - 1 = 15.
    const float baseline = static_cast<float>(label.getHeight()) / 2.0f + 0.5f * numberFont.getAscent() -
                           0.25f * numberFont.getDescent();

    const auto colour =
        withAlphaScaled(label.findColour(juce::Label::textColourId), enableFactor(label, 0.5f));
    g.setColour(colour);
    g.setFont(numberFont);
    juce::GlyphArrangement numberGlyphs;
    numberGlyphs.addLineOfText(numberFont, number, x0, baseline);
    numberGlyphs.draw(g);

    // Compared after dimming, so the fixed unit colour is used only for an enabled label in the
    // standard text colour; others get their own colour at 70 %.
    g.setColour(colour == text ? unitText : withAlphaScaled(colour, 0.7f));
    g.setFont(unitFont);
    juce::GlyphArrangement unitGlyphs;
    unitGlyphs.addLineOfText(unitFont, unit, x0 + numberWidth + 2.0f, baseline);
    unitGlyphs.draw(g);
}

// Painted from back to front: track, reach, value arc, shortfall or start dot, then the cap with
// its rim and pointer. Later parts cover earlier ones, so the order matters.
void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                                   float start, float end, juce::Slider& slider)
{
    const float m = enableFactor(slider, 0.35f);
    const auto dial = dialBounds({x, y, width, height});
    const float R = dial.getWidth() / 2.0f;
    const float rA = R - 0.8f - 1.0f;
    // The gap between arc and cap grows with the dial but is at least 6. Radius 30 gives an arc
    // radius of 28.2 and a cap of 19.6; radius 20 gives 18.2 and 11.4.
    const float rC = rA - 0.8f - std::max(0.26f * R, 6.0f);
    // A dial less than about 25.2 across has no room for a cap, and nothing of it is drawn.
    if (rC < 4.0f)
        return;
    const float cx = dial.getCentreX();
    const float cy = dial.getCentreY();
    const float v = start + pos * (end - start);

    const auto& props = slider.getProperties();
    const auto arcColour = withAlphaScaled(colourFromProperty(props["arcColour"], accent.primary), m);
    const bool bipolar = static_cast<bool>(props.getWithDefault("bipolar", false));
    const auto reachVar = props["reach"];
    const bool hasReach = !reachVar.isVoid();
    // On the same 0 to 1 scale as pos. The -1 is only a filler, as both uses below check hasReach
    // too.
    const float reach = hasReach ? static_cast<float>(static_cast<double>(reachVar)) : -1.0f;
    const auto reachColour = colourFromProperty(props["reachColour"], accent.primary);
    const float reachAngle = start + reach * (end - start);

    g.setColour(withAlphaScaled(trackLine, m));
    strokeArc(g, cx, cy, rA, start, end, 1.0f);

    // Reach beyond the value: with pos 0.4 and reach 0.6 the stretch between them is drawn.
    // Differences up to 0.002 count as equal.
    if (hasReach && reach > pos + 0.002f)
    {
        g.setColour(withAlphaScaled(reachColour, m));
        strokeArc(g, cx, cy, rA, v, reachAngle, 1.6f);
    }

    const float from = bipolar ? (start + end) / 2.0f : start;
    // Skips an arc of almost no length, which the rounded ends would turn into a dot.
    if (std::abs(v - from) > 0.005f)
    {
        g.setColour(arcColour);
        strokeArc(g, cx, cy, rA, std::min(from, v), std::max(from, v), 1.6f);
    }

    const bool shortOfValue = hasReach && reach >= 0.0f && reach < pos - 0.002f;
    if (shortOfValue)
    {
        // The opposite case: with pos 0.8 and reach 0.5 the stretch from 0.5 to 0.8 is painted
        // over the value arc in a muted colour, so it has to come after that arc.
        g.setColour(withAlphaScaled(track.interpolatedWith(reachColour, 0.35f), m));
        strokeArc(g, cx, cy, rA, reachAngle, v, 1.6f);
    }
    else if (!bipolar)
    {
        // A dot at the start of the arc, which keeps the arc's colour visible when the value is at
        // its minimum. Sine for x and minus cosine for y follow from angles counted clockwise from
        // the top.
        const float dx = cx + rA * std::sin(start);
        const float dy = cy - rA * std::cos(start);
        g.setColour(arcColour);
        g.fillEllipse(dx - 1.28f, dy - 1.28f, 2.56f, 2.56f);
    }

    // Joins a fixed opacity with the dimming factor: 0.9 on a disabled dial is 0.9 × 255 × 0.35,
    // rounded to 80.
    const auto alphaOf = [m](float a) {
        return static_cast<juce::uint8>(std::clamp(std::nearbyint(a * 255.0f * m), 0.0f, 255.0f));
    };
    g.setColour(juce::Colour(0xFF0A0B0D).withAlpha(alphaOf(0.9f)));
    g.fillEllipse(cx - rC - 1.2f, cy - rC - 1.2f, 2.0f * (rC + 1.2f), 2.0f * (rC + 1.2f));

    const auto capAlpha = alphaOf(1.0f);
    // Radial, centred above the cap's middle, with a radius of 0.64 + 1.26 = 1.9 cap radii. The
    // cap's lower edge is 1.64 away, so the darkest tone is not quite reached.
    juce::ColourGradient body(juce::Colour(0xFF3B4048).withAlpha(capAlpha), cx, cy - 0.64f * rC,
                              juce::Colour(0xFF1B1E22).withAlpha(capAlpha), cx, cy + 1.26f * rC, true);
    body.addColour(0.65, juce::Colour(0xFF23272C).withAlpha(capAlpha));
    g.setGradientFill(body);
    const juce::Rectangle<float> cap(cx - rC, cy - rC, 2.0f * rC, 2.0f * rC);
    g.fillEllipse(cap);

    const float rimA = 0.22f * m;
    const auto rimAlpha = rimA <= 0.0f   ? juce::uint8(0)
                          : rimA >= 1.0f ? juce::uint8(255)
                                         : static_cast<juce::uint8>(std::nearbyint(rimA * 255.0f));
    // Fades out at the centre's height, so only the upper half of the rim catches light.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(rimAlpha), cx, cy - rC,
                                           juce::Colours::transparentWhite, cx, cy, false));
    // Moved in by half the line's width so that the stroke stays inside the cap.
    const auto rim = cap.reduced(0.5f);
    g.drawEllipse(rim.getX(), rim.getY(), std::max(rim.getWidth(), 0.0f), std::max(rim.getHeight(), 0.0f),
                  1.0f);

    g.setColour(withAlphaScaled(text, m));
    const float sn = std::sin(v), cs = std::cos(v);
    g.drawLine(cx + 0.5f * rC * sn, cy - 0.5f * rC * cs, cx + 0.86f * rC * sn, cy - 0.86f * rC * cs, 1.6f);
}

juce::Label* LookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* box = plx::GunmetalLookAndFeel::createSliderTextBox(slider);
    // Depends on the slider's width at the moment the box is made.
    const auto wanted = font(slider.getWidth() >= 91 ? 14.0f : 13.0f, false);
    if (box->getFont() != wanted)
        box->setFont(wanted);
    // A colour set on the slider itself wins. Otherwise the box gets the standard text colour, the
    // one drawLabel() looks for when it picks the unit's colour.
    box->setColour(juce::Label::textColourId, slider.isColourSpecified(juce::Slider::textBoxTextColourId)
                                                  ? slider.findColour(juce::Slider::textBoxTextColourId)
                                                  : text);
    return box;
}

juce::Slider::SliderLayout LookAndFeel::getSliderLayout(juce::Slider& slider)
{
    auto layout = plx::GunmetalLookAndFeel::getSliderLayout(slider);
    if (isRotary(slider.getSliderStyle()))
    {
        // Only the dial's bounds are squared and centred; the text box stays where the base layout
        // put it.
        auto& b = layout.sliderBounds;
        const int side = std::min(b.getWidth(), b.getHeight());
        b = {b.getX() + (b.getWidth() - side) / 2, b.getY() + (b.getHeight() - side) / 2, side, side};
    }
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea)
{
    // Only the size is taken from here; the position is worked out below.
    const auto base = juce::LookAndFeel_V2::getTooltipBounds(tipText, screenPos, parentArea);
    const int w = std::min(base.getWidth(), parentArea.getWidth());
    const int h = std::min(base.getHeight(), parentArea.getHeight());
    const int x = screenPos.x - w / 2;
    // Above the pointer when that is in the lower half of the area, otherwise below it. In an area
    // 600 high from 0, a tip 30 high for a pointer at 400 starts at 360.
    const int y = parentArea.getY() + parentArea.getHeight() / 2 < screenPos.y ? screenPos.y - 10 - h
                                                                               : screenPos.y + 20;
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}
} // namespace studio
