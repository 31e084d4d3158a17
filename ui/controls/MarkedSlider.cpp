/*
 * Sends values from drags, double-clicks and the base class's own snapping through runHooks, which
 * may limit a value and then reports it before it is set; a plain setValue from outside bypasses
 * the hooks. Drags are computed here from pointer moves and write only while `dragOpen` says a
 * gesture is open. The dial rectangle serves both the hit test and the tick. The value box shows
 * the fixed text first, then the reach, then the value, and its colour follows the same order.
 */
#include "ui/controls/MarkedSlider.h"

#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <cmath>

MarkedSlider::~MarkedSlider() = default;

double MarkedSlider::runHooks(double value)
{
    // Limiting comes first so that `onNewValue` hears the value that is about to be set, not the
    // one asked for.
    if (limitValue)
        value = limitValue(value);
    if (onNewValue)
        onNewValue(value);
    return value;
}

// The base class calls this for input it handles itself, such as the wheel or typed text, so those
// values meet the same hooks as a drag.
double MarkedSlider::snapValue(double attemptedValue, juce::Slider::DragMode)
{
    return runHooks(attemptedValue);
}

void MarkedSlider::startedDragging()
{
    dragOpen = true;
}

void MarkedSlider::stoppedDragging()
{
    dragOpen = false;
}

void MarkedSlider::mouseDown(const juce::MouseEvent& e)
{
    juce::Slider::mouseDown(e);
    dragPosition = e.position;
    // Read after the base class has handled the press, because an Alt-click may just have reset
    // the value; the drag then continues from where the knob stands.
    dragProportion = valueToProportionOfLength(getValue());
}

void MarkedSlider::mouseDrag(const juce::MouseEvent& e)
{
    // An Alt-click reset has closed its gesture already: nothing to write into.
    if (!isEnabled() || !dragOpen)
        return;
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;
    // Right and up both raise the value: 3 right and 2 up give 5. With a sensitivity of 250 that
    // is 0.02 of the travel, or 0.0025 with Shift held.
    const float delta = (e.position.x - dragPosition.x) + (dragPosition.y - e.position.y);
    dragPosition = e.position;
    const double extent = getMouseDragSensitivity() * (e.mods.isShiftDown() ? 8.0 : 1.0);
    // The unlimited proportion is what accumulates, so a value held back by `limitValue` or by a
    // step does not swallow small moves. Clamping to 0..1 lets a reversal at either end act at
    // once.
    dragProportion = juce::jlimit(0.0, 1.0, dragProportion + static_cast<double>(delta) / extent);
    const double v = runHooks(proportionOfLengthToValue(dragProportion));
    setValue(v, juce::sendNotificationSync);
}

juce::Rectangle<float> MarkedSlider::dialBounds()
{
    return studio::LookAndFeel::dialBounds(getLookAndFeel().getSliderLayout(*this).sliderBounds);
}

bool MarkedSlider::onDial(juce::Point<float> p)
{
    const auto dial = dialBounds();
    return p.getDistanceFrom(dial.getCentre()) <= dial.getWidth() / 2.0f;
}

// Returning false lets the component behind receive the mouse. The dial itself keeps its presses,
// and without a `passesThrough` hook the base class decides alone.
bool MarkedSlider::hitTest(int x, int y)
{
    // A press never moves what the user cannot see: what the dial covers stays under it.
    if (passesThrough && !onDial(juce::Point<int>(x, y).toFloat()) && passesThrough({x, y}))
        return false;
    return juce::Slider::hitTest(x, y);
}

void MarkedSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    // The framework would set the return value and leave the limited value to a second,
    // ungestured write: run the hooks first and write once inside one gesture.
    if (!isDoubleClickReturnEnabled() || !isEnabled() || getSliderStyle() == IncDecButtons)
        return;
    const double target = getDoubleClickReturnValue();
    // A return value outside the range is ignored rather than clamped, and the hooks do not run.
    if (target < getMinimum() || target > getMaximum())
        return;
    const double v = runHooks(target);
    const ScopedDragNotification gesture(*this);
    setValue(v, juce::sendNotificationSync);
}

// Null when the slider has no text box, so callers have to test the result.
juce::Label* MarkedSlider::valueBox() const
{
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

void MarkedSlider::lookAndFeelChanged()
{
    // The base class builds a new value box here, so the editor hook must be attached afterwards
    // or it would go to the old one.
    juce::Slider::lookAndFeelChanged();
    if (auto* box = valueBox())
        box->onEditorShow = [this, box] {
            // Typing starts from the knob's own value, never the reach or a fixed text.
            if (auto* editor = box->getCurrentTextEditor())
            {
                // Naming the base class skips the override below, which could return the fixed
                // text or the reach.
                editor->setText(juce::Slider::getTextFromValue(getValue()), false);
                editor->selectAll();
            }
        };
}

void MarkedSlider::paint(juce::Graphics& g)
{
    juce::Slider::paint(g);
    if (!mark.has_value())
        return;
    const auto dial = dialBounds();
    // A dial 40 wide gives r = 18.2 and a tick from 15.7 to 21.2 out from the centre.
    const float r = dial.getWidth() * 0.5f - 0.8f - 1.0f;
    const float cx = dial.getCentreX();
    const float cy = dial.getCentreY();
    const auto rotary = getRotaryParameters();
    const float p = static_cast<float>(valueToProportionOfLength(*mark));
    // Rotary angles run clockwise from the top, hence sine for x and minus cosine for y.
    const float angle = rotary.startAngleRadians + p * (rotary.endAngleRadians - rotary.startAngleRadians);
    const float inner = r - 2.5f, outer = r + 3.0f;
    const juce::Line<float> tick(cx + inner * std::sin(angle), cy - inner * std::cos(angle),
                                 cx + outer * std::sin(angle), cy - outer * std::cos(angle));
    g.setColour(studio::background);
    // The wider dark line goes first and leaves a border of 0.85 on both sides of the light one.
    g.drawLine(tick, 3.0f);
    g.setColour(studio::text);
    g.drawLine(tick, 1.3f);
}

juce::String MarkedSlider::getTextFromValue(double value)
{
    if (fixedText.isNotEmpty())
        return fixedText;
    return juce::Slider::getTextFromValue(reach.has_value() ? *reach : value);
}

void MarkedSlider::showReach(std::optional<double> value, juce::Colour colour)
{
    // -1 lies outside the 0..1 proportions and records that there is no reach.
    double p = -1.0;
    bool changed = false;
    if (value.has_value())
    {
        // A reach may keep its value and change colour (the decay's longer band flips).
        p = valueToProportionOfLength(juce::jlimit(getMinimum(), getMaximum(), *value));
        changed = !(reach.has_value() && *reach == *value) ||
                  getProperties()["reachColour"] != studio::LookAndFeel::colourProperty(colour);
    }
    else
    {
        changed = reach.has_value();
    }
    // The stored proportion is compared as well, since a new range can move it while the reach
    // stays equal. The default of 0 differs from -1, so a first call without a reach still stores
    // it.
    if (!changed && static_cast<double>(getProperties().getWithDefault("reach", 0.0)) == p)
        return;

    // Kept unclamped: in a range of 0 to 10 a reach of 12 stores proportion 1, yet the text is
    // made from 12.
    reach = value;
    getProperties().set("reach", p);
    getProperties().set("reachColour", studio::LookAndFeel::colourProperty(colour));
    restyleValueBox(colour);
}

void MarkedSlider::setFixedText(const juce::String& text, juce::Colour colour)
{
    if (text == fixedText && colour == fixedTextColour)
        return;
    fixedText = text;
    fixedTextColour = colour;
    // The reach colour is read back from the property showReach wrote, so clearing the fixed text
    // brings it back.
    restyleValueBox(studio::LookAndFeel::colourFromProperty(getProperties()["reachColour"], studio::text));
}

void MarkedSlider::restyleValueBox(juce::Colour reachColour)
{
    if (auto* box = valueBox())
    {
        const auto colour = fixedText.isNotEmpty() ? fixedTextColour
                            : reach.has_value()    ? reachColour
                                                   : studio::text;
        box->setColour(juce::Label::textColourId, colour);
        // Text being typed is left alone; its colour still changes.
        if (!box->isBeingEdited())
            updateText();
    }
    else
    {
        updateText();
    }
    repaint();
}
