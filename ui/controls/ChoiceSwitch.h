#pragma once

// The segmented switches of the window: a row or column of labelled slots of which one is
// lit; a click on a slot (or, between slots, on the nearest one) picks that slot's value.
// Subclasses place the slots, paint them and decide what a pick does; those bound to a
// parameter write it as one complete gesture per changing click and follow it from any
// source. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ChoiceSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    ~ChoiceSwitch() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;

    /** Where slot `index` lies, in the switch's units. */
    virtual juce::Rectangle<float> slotArea(int index) const = 0;
    /** What choosing the slot carrying `value` does. */
    virtual void pick(int value) = 0;
    /** Whether the mouse may hover or pick at `position`; everywhere unless overridden. */
    virtual bool picksAt(juce::Point<float> position) const;
    /** Shows `value` as chosen, repainting only on a change; no pick, no hook. */
    void show(int value);

    /** The value shown as chosen (a slot's value, not its index). */
    int shown = 0;
    /** The slot under the mouse, −1 for none. */
    int hover = -1;
    /** The value of each slot, in slot order. */
    const std::vector<int> values;

protected:
    explicit ChoiceSwitch(std::vector<int> slotValues);

    /** A pill-shaped well over `area` with one labelled slot per value. */
    void paintCapsule(juce::Graphics&, juce::Rectangle<float> area, const juce::StringArray& labels,
                      const juce::Font&) const;
    /** A rounded well with the slots stacked as rows; the row carrying `shown` is lit. */
    void paintColumn(juce::Graphics&, const juce::StringArray& labels, const juce::Font&) const;
    /** Slot i as row i of the column: (0, i·r, w, r), r = (h − 1)/n. */
    juce::Rectangle<float> columnRow(int index) const;
    /** Slot i of a capsule: side by side across it, equally wide, from x = 1. */
    juce::Rectangle<float> capsuleSlot(juce::Rectangle<float> capsule, int index) const;

private:
    int slotAt(juce::Point<float> position) const;
};
