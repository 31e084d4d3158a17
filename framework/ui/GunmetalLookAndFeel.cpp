/*
 * Paints the shell's buttons, menus, combo boxes, bar sliders and knobs from one fixed palette
 * plus the accent given at construction. The constructor fills JUCE's colour table for widgets
 * that JUCE draws itself, while the drawing overrides here mostly read the palette and accent
 * directly, so changing a colour id later does not recolour them. Differences between single
 * sliders come from named component properties, which small helpers read on each paint. Disabled
 * buttons, combo arrows and knobs are faded by scaling alpha rather than by separate colours.
 */
#include "framework/ui/GunmetalLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace plx
{
namespace
{
bool flag(const juce::Component& c, const juce::Identifier& name)
{
    // A property that was never set reads as false, so components have to opt in.
    return static_cast<bool>(c.getProperties().getWithDefault(name, false));
}

// Both slider painters ask this to decide where the value fill starts: at the middle of the range
// if true, at its low end if false.
bool isBipolar(const juce::Slider& s)
{
    return flag(s, "bipolar");
}

// The round caps reach half the thickness past each end of a path, so strokes made with this look
// slightly longer than their geometry.
juce::PathStrokeType roundStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

GunmetalLookAndFeel::GunmetalLookAndFeel(const Accent& a) : accent(a)
{
    const auto primary = accent.primary;
    // The cast picks the overload that takes alpha as 0 to 255; a float would be read as 0 to 1.
    // 0x66 is 102 of 255, or 40%, and 0x59 below is 89 of 255, about 35%.
    const auto selection = primary.withAlpha(static_cast<juce::uint8>(0x66));
    const auto highlight = primary.withAlpha(static_cast<juce::uint8>(0x59));
    const juce::Colour clear(0x00000000);

    setColour(juce::ResizableWindow::backgroundColourId, Colours::background);
    setColour(juce::Slider::textBoxTextColourId, Colours::text);
    setColour(juce::Slider::textBoxOutlineColourId, clear);
    setColour(juce::Slider::textBoxBackgroundColourId, clear);
    setColour(juce::Slider::textBoxHighlightColourId, selection);
    setColour(juce::Label::textColourId, Colours::text);
    setColour(juce::Label::textWhenEditingColourId, Colours::text);
    setColour(juce::Label::outlineWhenEditingColourId, primary);
    setColour(juce::TextEditor::backgroundColourId, Colours::display);
    setColour(juce::TextEditor::textColourId, Colours::text);
    setColour(juce::TextEditor::highlightColourId, selection);
    setColour(juce::TextEditor::outlineColourId, Colours::edgeDark);
    setColour(juce::TextEditor::focusedOutlineColourId, primary);
    setColour(juce::CaretComponent::caretColourId, primary);
    setColour(juce::ComboBox::textColourId, Colours::text);
    setColour(juce::ComboBox::arrowColourId, primary);
    setColour(juce::PopupMenu::backgroundColourId, Colours::panelTop);
    setColour(juce::PopupMenu::textColourId, Colours::text);
    setColour(juce::PopupMenu::headerTextColourId, Colours::textDim);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, highlight);
    setColour(juce::PopupMenu::highlightedTextColourId, Colours::text);
    setColour(juce::TooltipWindow::backgroundColourId, Colours::panelStrip);
    setColour(juce::TooltipWindow::textColourId, Colours::text);
    setColour(juce::TooltipWindow::outlineColourId, Colours::outline);
    // These button colours serve code that looks them up by id. The button painting below ignores
    // them, so overriding them on a single button changes neither its body nor its text here.
    setColour(juce::TextButton::buttonColourId, Colours::buttonOff);
    setColour(juce::TextButton::buttonOnColourId, primary);
    setColour(juce::TextButton::textColourOffId, Colours::text);
    setColour(juce::TextButton::textColourOnId, Colours::textOnAccent);
    setColour(juce::AlertWindow::backgroundColourId, Colours::panelTop);
    setColour(juce::AlertWindow::textColourId, Colours::text);
    setColour(juce::AlertWindow::outlineColourId, Colours::outline);
    setColour(juce::ScrollBar::thumbColourId, Colours::outline);
    setColour(juce::ListBox::backgroundColourId, Colours::display);
    setColour(juce::FileBrowserComponent::currentPathBoxBackgroundColourId, Colours::display);
    setColour(juce::FileBrowserComponent::filenameBoxBackgroundColourId, Colours::display);
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
}

juce::Font GunmetalLookAndFeel::font(float size, bool bold)
{
    return juce::Font(size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font GunmetalLookAndFeel::spacedFont(float size, bool bold, float tracking)
{
    jassert(size > 0.0f);
    auto f = font(size, bold);
    // JUCE takes extra kerning as a proportion of the font height, so the wanted distance is
    // divided by the size: 1.2 units at size 11 gives about 0.109. A zero size would divide by
    // zero, hence the assertion.
    f.setExtraKerningFactor(tracking / size);
    return f;
}

void GunmetalLookAndFeel::drawButtonBody(juce::Graphics& g, juce::Rectangle<float> r, bool on, bool enabled,
                                         bool highlighted, bool down) const
{
    // One factor scales the alpha of every layer, so a disabled button fades as a whole.
    const float k = enabled ? 1.0f : 0.4f;
    constexpr float corner = 5.0f;

    // The shadow goes first and one unit lower, so the body painted over it leaves just a thin
    // line showing at the bottom.
    g.setColour(juce::Colours::black.withAlpha(0.35f * k));
    g.fillRoundedRectangle(r.translated(0.0f, 1.0f), corner);

    auto body = on ? accent.primary : Colours::buttonOff;
    // Pressing takes precedence over hovering, and a disabled button reacts to neither.
    if (enabled && highlighted && !down)
        body = body.brighter(0.08f);
    if (enabled && down)
        body = body.darker(0.1f);
    g.setColour(body.withMultipliedAlpha(k));
    g.fillRoundedRectangle(r, corner);

    if (!on)
    {
        // The 0.8 stroke is centred on its path, so insetting by 0.4 keeps it inside r: for a
        // width of 30 the path is 29.2 wide and the stroke covers 0 to 30. The clamps stop tiny
        // buttons from giving a negative size.
        g.setColour(Colours::edgeDark.withMultipliedAlpha(k));
        g.drawRoundedRectangle(r.getX() + 0.4f, r.getY() + 0.4f, std::max(r.getWidth() - 0.8f, 0.0f),
                               std::max(r.getHeight() - 0.8f, 0.0f), corner, 0.8f);
    }

    // The top highlight starts 4 units in from each side to stay clear of the rounded corners, and
    // is stronger on the accent colour than on the dark body.
    g.setColour(juce::Colours::white.withAlpha((on ? 0.3f : 0.12f) * k));
    g.fillRect(r.getX() + 4.0f, r.getY() + 1.0f, r.getWidth() - 8.0f, 1.0f);
}

void GunmetalLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    // The body is one unit shorter than the button to leave the last row for the shadow. A 100 by
    // 28 button gets a body from 0.5 to 99.5 across and 0 to 27 down, with the shadow reaching 28.
    const juce::Rectangle<float> r(0.5f, 0.0f, static_cast<float>(std::max(button.getWidth() - 1, 0)),
                                   static_cast<float>(std::max(button.getHeight() - 1, 0)));
    drawButtonBody(g, r, button.getToggleState(), button.isEnabled(), highlighted, down);
}

juce::Font GunmetalLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return spacedFont(buttonHeight >= 27 ? 12.0f : 11.5f, true, 1.0f);
}

void GunmetalLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Asks for the font through the override, so the painted text keeps the same size step at
    // height 27 as any width measured with it.
    g.setFont(getTextButtonFont(button, button.getHeight()));
    auto colour = button.getToggleState() ? Colours::textOnAccent : Colours::text;
    if (!button.isEnabled())
        colour = colour.withAlpha(static_cast<juce::uint8>(0x73));
    g.setColour(colour);
    // The text area also leaves out the bottom row, so the label is centred on the body rather
    // than on body plus shadow. Text that is too long is cut without an ellipsis.
    g.drawText(
        button.getButtonText(),
        juce::Rectangle<int>(6, 0, std::max(button.getWidth() - 12, 0), std::max(button.getHeight() - 1, 0)),
        juce::Justification::centred, false);
}

void GunmetalLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(Colours::panelTop);
    g.setColour(Colours::outline);
    g.drawRect(0, 0, width, height, 1);
}

void GunmetalLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& sectionName)
{
    g.setFont(spacedFont(11.0f, true, 1.2f));
    g.setColour(Colours::textDim);
    // Bottom alignment puts the heading close to the items it introduces; a long name ends in an
    // ellipsis.
    g.drawText(sectionName.toUpperCase(),
               juce::Rectangle<int>(area.getX() + 12, area.getY(), std::max(area.getWidth() - 24, 0),
                                    std::max(area.getHeight(), 0)),
               juce::Justification::bottomLeft, true);
}

juce::Font GunmetalLookAndFeel::getPopupMenuFont()
{
    return font(14.0f, false);
}

// The pressed state and the button rectangle that JUCE passes are ignored: the arrow sits at a
// fixed distance from the right edge, which positionComboBoxText() has to keep free.
void GunmetalLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(Colours::display);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 5.0f);
    // Passing false counts focus on the box itself, not on one of its children.
    g.setColour(box.hasKeyboardFocus(false) ? accent.primary : Colours::edgeDark);
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 5.0f, 1.0f);
    g.setColour(juce::Colour(0x14FFFFFF));
    g.fillRect(4.0f, h - 1.0f, w - 8.0f, 1.0f);

    juce::Path arrow;
    // The arrow is 8 wide and 4 high, centred 15 units from the right edge and halfway down the
    // box.
    arrow.startNewSubPath(w - 19.0f, h / 2.0f - 2.0f);
    arrow.lineTo(w - 15.0f, h / 2.0f + 2.0f);
    arrow.lineTo(w - 11.0f, h / 2.0f - 2.0f);
    g.setColour(accent.primary.withMultipliedAlpha(box.isEnabled() ? 1.0f : 0.4f));
    g.strokePath(arrow, roundStroke(1.7f));
}

juce::Font GunmetalLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return font(box.getHeight() >= 27 ? 13.5f : 12.5f, true);
}

void GunmetalLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label ends 27 units before the right edge, 8 short of the arrow. In a box 100 wide it
    // covers 9 to 73 and the arrow starts at 81.
    label.setBounds(9, 1, box.getWidth() - 36, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
    label.setJustificationType(juce::Justification::centredLeft);
}

juce::Colour GunmetalLookAndFeel::sliderColour(const juce::Slider& s, bool allowArcColour) const
{
    if (allowArcColour)
        if (const auto* arc = s.getProperties().getVarPointer("arcColour"))
            return juce::Colour(static_cast<juce::uint32>(static_cast<juce::int64>(*arc)));
    // Either flag is enough to select the secondary accent. Bar sliders come straight here because
    // they pass allowArcColour as false.
    return flag(s, "alt") || flag(s, "right") ? accent.secondary : accent.primary;
}

void GunmetalLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float minSliderPos, float maxSliderPos,
                                           juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Other linear styles go to JUCE's own painter, which uses the colour table instead of the
    // code below.
    if (style != juce::Slider::LinearBar)
    {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                         slider);
        return;
    }

    const juce::Rectangle<float> r(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                   static_cast<float>(height));
    g.setColour(Colours::display);
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(Colours::edgeDark);
    g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                           std::max(r.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);

    // The inset of 1.5 is the one-unit outline plus half a unit of gap, so the fill does not touch
    // the border.
    const float x0 = r.getX() + 1.5f;
    const float y0 = r.getY() + 1.5f;
    const float iw = std::max(r.getWidth() - 3.0f, 0.0f);
    const float ih = std::max(r.getHeight() - 3.0f, 0.0f);
    // sliderPos is a coordinate, not a proportion, so it is clamped to the inner area. With x 0
    // and width 103 the inner area is 1.5 to 101.5; at sliderPos 26.5 a plain bar fills 1.5 to
    // 26.5, and a bipolar one fills 26.5 to its middle at 51.5.
    const float origin = isBipolar(slider) ? x0 + iw / 2.0f : x0;
    const float edge = juce::jlimit(x0, x0 + iw, sliderPos);

    g.setColour(slider.isEnabled() ? sliderColour(slider, false).withAlpha(static_cast<juce::uint8>(0x73))
                                   : Colours::textDim.withAlpha(static_cast<juce::uint8>(0x40)));
    g.fillRoundedRectangle(std::min(origin, edge), y0, std::abs(edge - origin), ih, 3.0f);
}

void GunmetalLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float q,
                                           float a0, float a1, juce::Slider& slider)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float r0 = std::min(w, h) / 2.0f - 1.0f;
    // Gives up when the shorter side is under 14. At this limit the knob radius K below is still
    // about 1.3, so K and the slightly smaller rim radius stay positive.
    if (r0 < 6.0f)
        return;

    // R is the centre line of the value arc, T its thickness and K the knob's radius. With r0 at
    // 46, R is 40, T is 4.4 and K is 32.4; dividing by 1.15 leaves room outside the arc for its
    // glow. T stops shrinking at 3.5, once R drops below about 32.
    const float R = r0 / 1.15f;
    const float T = std::max(0.11f * R, 3.5f);
    const float K = R - T - 0.08f * R;
    const float cx = static_cast<float>(x) + w / 2.0f;
    const float cy = static_cast<float>(y) + h / 2.0f;
    const float k = slider.isEnabled() ? 1.0f : 0.35f;
    const auto arcColour = sliderColour(slider, true);

    juce::Path track;
    track.addCentredArc(cx, cy, R, R, 0.0f, a0, a1, true);
    g.setColour(Colours::track.withMultipliedAlpha(k));
    g.strokePath(track, roundStroke(T + 1.5f));

    // q runs from 0 to 1 across the sweep. Angles are in radians, clockwise from twelve o'clock,
    // as JUCE's arcs expect.
    const float a = a0 + q * (a1 - a0);
    const float o = isBipolar(slider) ? (a0 + a1) / 2.0f : a0;
    // Without this threshold the round caps would paint a dot at the origin even when the value
    // rests there.
    if (std::abs(a - o) > 0.005f)
    {
        juce::Path arc;
        arc.addCentredArc(cx, cy, R, R, 0.0f, std::min(a, o), std::max(a, o), true);
        juce::Path value;
        // Turning the stroke into a closed outline lets the same shape serve for both the glow and
        // the fill.
        roundStroke(T).createStrokedPath(value, arc);
        juce::DropShadow(arcColour.withAlpha(0.45f * k), juce::roundToInt(1.4f * T), {})
            .drawForPath(g, value);
        g.setColour(arcColour.withMultipliedAlpha(k));
        g.fillPath(value);
    }

    juce::Path knob;
    knob.addEllipse(cx - K, cy - K, 2.0f * K, 2.0f * K);
    // The offset pushes the shadow downwards, matching the light from above in the gradients that
    // follow. It is drawn before the knob, which covers its middle.
    juce::DropShadow(juce::Colours::black.withAlpha(0.5f * k), juce::roundToInt(0.22f * K),
                     {0, juce::roundToInt(0.14f * K)})
        .drawForPath(g, knob);
    g.setGradientFill(juce::ColourGradient(Colours::knobTop.withMultipliedAlpha(k), 0.0f, cy - K,
                                           Colours::knobBottom.withMultipliedAlpha(k), 0.0f, cy + K, false));
    g.fillPath(knob);

    juce::ColourGradient rim(juce::Colours::white.withAlpha(0.3f * k), 0.0f, cy - K,
                             juce::Colours::black.withAlpha(0.4f * k), 0.0f, cy + K, false);
    // The transparent stop halfway makes the rim fade from a light top edge to nothing and then to
    // a dark bottom edge, instead of blending through grey.
    rim.addColour(0.5, juce::Colour(0x00FFFFFF));
    g.setGradientFill(rim);
    const float rimRadius = K - 0.6f;
    g.drawEllipse(cx - rimRadius, cy - rimRadius, 2.0f * rimRadius, 2.0f * rimRadius, 1.3f);

    const float F = 0.88f * K;
    g.setGradientFill(juce::ColourGradient(Colours::faceTop.withAlpha(0.7f * k), 0.0f, cy - F,
                                           Colours::faceBottom.withAlpha(0.7f * k), 0.0f, cy + F, false));
    g.fillEllipse(cx - F, cy - F, 2.0f * F, 2.0f * F);

    juce::Path pointer;
    // With angles measured clockwise from the top, x follows the sine and y the negative cosine,
    // so angle 0 points straight up. The pointer runs from 42% of the knob's radius to the edge of
    // the face at 88%.
    pointer.startNewSubPath(cx + 0.42f * K * std::sin(a), cy - 0.42f * K * std::cos(a));
    pointer.lineTo(cx + F * std::sin(a), cy - F * std::cos(a));
    g.setColour(Colours::text.withMultipliedAlpha(k));
    g.strokePath(pointer, roundStroke(R > 30.0f ? 3.0f : 2.2f));
}

juce::Label* GunmetalLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox(slider);
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar;
    // The size depends on the slider's width at the moment the box is created; resizing the slider
    // does not by itself run this again.
    label->setFont(font(bar ? 12.0f : (slider.getWidth() >= 111 ? 15.0f : 12.5f), true));
    label->setJustificationType(juce::Justification::centred);
    // Set after the base call, because that call gives the label its own values for these same
    // ids.
    label->setColour(juce::Label::textColourId, Colours::text);
    label->setColour(juce::Label::backgroundColourId, juce::Colour(0x00000000));
    label->setColour(juce::Label::outlineColourId, juce::Colour(0x00000000));
    return label;
}

void GunmetalLookAndFeel::drawCornerResizer(juce::Graphics& g, int width, int height, bool isMouseOver,
                                            bool isMouseDragging)
{
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    g.setColour(
        Colours::textDim.withAlpha(static_cast<juce::uint8>(isMouseOver || isMouseDragging ? 0xCC : 0x66)));
    // Each line joins the bottom edge to the right edge, and a larger f gives a shorter line
    // nearer the corner. At 20 by 20, 0.3 runs from (6, 18.5) to (18.5, 6), while 0.9 is little
    // more than a dot.
    for (const float f : {0.3f, 0.6f, 0.9f})
        g.drawLine(w * f, h - 1.5f, w - 1.5f, h * f, 1.3f);
}
} // namespace plx
