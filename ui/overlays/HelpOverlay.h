#pragma once

// The guide: lies over the window's content below the header and explains every control in
// seven titled sections of short entries, in two columns. It scrolls by drag and wheel; a
// press that never moves 4 px from where it began closes it. It keeps no layout: every paint
// and every scroll step lays the text out afresh. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class HelpOverlay : public juce::Component
{
public:
    HelpOverlay();
    ~HelpOverlay() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;

    /** Lays the seven sections out in `area` and draws them when `g` is not null. Returns the
        height (px) that the taller column used from the top of `area`. */
    float layOutEntries(juce::Graphics* g, juce::Rectangle<float> area) const;
    /** How far (px) the text can move up: its height less the text area's, at least 0. */
    float maximumScroll() const;

    /** Called when a press ends without having become a drag. */
    std::function<void()> onClose;
    /** Pixels by which the text is moved up, 0 … maximumScroll(). */
    float scrollOffset = 0.0f;
    /** The pointer's y (whole px) at the last press or drag event. */
    int lastY = 0;
    /** Set once a drag gets 4 px from its press point; cleared by every press and release. */
    bool dragged = false;

private:
    void scrollTo(float candidate);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HelpOverlay)
};
