/*
 * Turns pointer movement into whole steps through a parameter's choices. The input handlers write
 * through the attachment and leave index alone; the attachment's callback brings the resulting
 * value back, stores it in index and repaints. A drag counts from the index saved at the press,
 * while the wheel counts from the current one.
 */
#include "ui/controls/NoteReadout.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "ui/look/Palette.h"

#include <cmath>

NoteReadout::NoteReadout(juce::RangedAudioParameter& p, juce::String c)
    : parameter(p), caption(std::move(c)), attachment(
                                               p,
                                               [this](float v) {
                                                   index = juce::roundToInt(v);
                                                   repaint();
                                               },
                                               nullptr)
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    // Fills index before the first paint. It has to run in the body: index is declared after
    // attachment, and its initialiser would set it back to 0.
    attachment.sendInitialUpdate();
}

NoteReadout::~NoteReadout() = default;

int NoteReadout::clamped(int choice) const
{
    const float end = parameter.getNormalisableRange().end;
    const int last = end > 0.0f ? static_cast<int>(end) : 0;
    return juce::jlimit(0, last, choice);
}

void NoteReadout::mouseDown(const juce::MouseEvent&)
{
    dragStartIndex = index;
    attachment.beginGesture();
}

void NoteReadout::mouseDrag(const juce::MouseEvent& e)
{
    const int d = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    // Division drops the remainder toward zero: 30 units up make d -30 and 2 steps, 13 units
    // either way make none.
    const int steps = -d / 14;
    attachment.setValueAsPartOfGesture(static_cast<float>(clamped(dragStartIndex + steps)));
}

void NoteReadout::mouseUp(const juce::MouseEvent&)
{
    attachment.endGesture();
}

void NoteReadout::mouseDoubleClick(const juce::MouseEvent&)
{
    // The framework calls this after mouseUp, so the press's gesture is closed before this one
    // opens.
    const int choice = juce::roundToInt(parameter.convertFrom0to1(parameter.getDefaultValue()));
    attachment.setValueAsCompleteGesture(static_cast<float>(clamped(choice)));
}

void NoteReadout::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    attachment.setValueAsCompleteGesture(static_cast<float>(clamped(index + (wheel.deltaY > 0.0f ? 1 : -1))));
}

void NoteReadout::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int m = std::min(h, 12);
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f));
    g.drawText(caption, juce::Rectangle<int>(0, 0, w, m), juce::Justification::centred, true);
    g.setColour(studio::text);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(13.0f, false, 0.0f));
    g.drawText(parameter.getCurrentValueAsText(), juce::Rectangle<int>(0, m, w, h - m),
               juce::Justification::centred, true);
}
