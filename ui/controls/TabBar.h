#pragma once

// The row of page names under the top strip: marks the open page, brightens the name under
// the mouse and reports a click (a release without a drag) on another name. Tabs are as
// wide as their text plus 32 units and stand side by side from the left. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace studio
{
class TabBar : public juce::Component
{
public:
    explicit TabBar(juce::StringArray labels);
    ~TabBar() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    /** Tab `index` in the bar's units; empty for an index outside the labels. Measures the
        label afresh on every call. */
    juce::Rectangle<int> tabArea(int index) const;
    /** Selects `index` limited to the labels, repainting on a change, without onChange. */
    void setSelected(int index);

    /** Called after a click has selected another tab, with its index. */
    std::function<void(int index)> onChange;
    const juce::StringArray labels;
    int selected = 0;
    int hover = -1;

private:
    int tabAt(juce::Point<int> p) const;
};
} // namespace studio
