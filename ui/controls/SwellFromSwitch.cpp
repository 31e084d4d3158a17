/*
 * Binds two rows to the duckFrom parameter, writing a picked value and showing what the parameter
 * reports.
 */
#include "ui/controls/SwellFromSwitch.h"

#include "framework/ui/GunmetalLookAndFeel.h"

// The values run 1, 0 to put START in the upper row; the limit also admits 2, which has no slot.
SwellFromSwitch::SwellFromSwitch(juce::RangedAudioParameter& duckFrom)
    : ChoiceSwitch({1, 0}),
      attachment(
          duckFrom, [this](float v) { show(juce::jlimit(0, 2, juce::roundToInt(v))); }, nullptr)
{
    attachment.sendInitialUpdate();
}

SwellFromSwitch::~SwellFromSwitch() = default;

juce::Rectangle<float> SwellFromSwitch::slotArea(int index) const
{
    return columnRow(index);
}

void SwellFromSwitch::pick(int value)
{
    attachment.setValueAsCompleteGesture(static_cast<float>(value));
}

void SwellFromSwitch::paint(juce::Graphics& g)
{
    paintColumn(g, {"START", "END"}, plx::GunmetalLookAndFeel::spacedFont(8.0f, true, 0.3f));
}
