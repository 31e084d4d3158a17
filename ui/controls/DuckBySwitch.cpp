/*
 * Folds a three-valued parameter into two slots. The attachment's callback chooses the slot to
 * light and keeps the latest value other than 2 in `lastNotes`, which `pick` writes back on
 * leaving LEVEL. Painting, slot placement and the click area share one capsule rectangle.
 */
#include "ui/controls/DuckBySwitch.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "ui/look/Palette.h"

DuckBySwitch::DuckBySwitch(juce::RangedAudioParameter& duckFrom)
    : ChoiceSwitch({0, 2}), attachment(
                                duckFrom,
                                [this](float v) {
                                    // A value of 1 lights slot value 0 but is remembered as 1.
                                    const int c = juce::jlimit(0, 2, juce::roundToInt(v));
                                    if (c != 2)
                                        lastNotes = c;
                                    show(c == 2 ? 2 : 0);
                                },
                                nullptr)
{
    // If the parameter starts at 2, `lastNotes` keeps its default, so the first pick of NOTES
    // writes 0.
    attachment.sendInitialUpdate();
}

DuckBySwitch::~DuckBySwitch() = default;

juce::Rectangle<float> DuckBySwitch::capsule() const
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    return {1.0f, 13.5f, std::max(w - 2.0f, 0.0f), std::max(std::max(h - 13.0f, 0.0f) - 1.0f, 0.0f)};
}

juce::Rectangle<float> DuckBySwitch::slotArea(int index) const
{
    return capsuleSlot(capsule(), index);
}

bool DuckBySwitch::picksAt(juce::Point<float> p) const
{
    const auto c = capsule();
    // Without this limit slotAt would give presses on the caption to the nearest slot.
    return p.x >= 1.0f && p.x < 1.0f + c.getWidth() && p.y >= 13.5f && p.y < 13.5f + c.getHeight();
}

void DuckBySwitch::pick(int value)
{
    // Pressing NOTES while a note mode is in force writes nothing.
    if (value == 2)
        attachment.setValueAsCompleteGesture(2.0f);
    else if (shown == 2)
        attachment.setValueAsCompleteGesture(static_cast<float>(lastNotes));
}

void DuckBySwitch::paint(juce::Graphics& g)
{
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f));
    g.drawText("DUCK BY",
               juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(getWidth()),
                                      static_cast<float>(std::min(getHeight(), 12))),
               juce::Justification::centred, true);
    paintCapsule(g, capsule(), {"NOTES", "LEVEL"}, plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 0.6f));
}
