/*
 * Binds three values to the duckKey parameter and draws them in one capsule; painting and slotArea
 * share capsule(), so the slots follow the drawn shape.
 */
#include "ui/controls/TriggerSwitch.h"

#include "framework/ui/GunmetalLookAndFeel.h"

TriggerSwitch::TriggerSwitch(juce::RangedAudioParameter& duckKey)
    : ChoiceSwitch({0, 1, 2}),
      attachment(
          duckKey, [this](float v) { show(juce::jlimit(0, 2, juce::roundToInt(v))); }, nullptr)
{
    attachment.sendInitialUpdate();
}

TriggerSwitch::~TriggerSwitch() = default;

juce::Rectangle<float> TriggerSwitch::capsule() const
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // A height of 20 gives a top of 0.5 and a height of 18.5, ending at 19; the limits keep tiny
    // components from getting negative sizes.
    return {1.0f, 0.5f, std::max(w - 2.0f, 0.0f), std::max(std::max(h - 1.0f, 0.0f) - 0.5f, 0.0f)};
}

juce::Rectangle<float> TriggerSwitch::slotArea(int index) const
{
    return capsuleSlot(capsule(), index);
}

void TriggerSwitch::pick(int value)
{
    attachment.setValueAsCompleteGesture(static_cast<float>(value));
}

void TriggerSwitch::paint(juce::Graphics& g)
{
    paintCapsule(g, capsule(), {"INPUT", "SIDECHAIN", "TEMPO"},
                 plx::GunmetalLookAndFeel::spacedFont(9.5f, true, 0.8f));
}
