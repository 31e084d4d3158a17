#pragma once

// The slider inside every knob: a relative drag of its own (right and up both raise the
// value; Shift for an eight times finer rate), two hooks that see every new value the user
// makes before it is set, an optional tick mark at a fixed value, an optional "reach" (a
// second value drawn as a second arc, whose text the value box shows instead) and an
// optional fixed text. Every value the slider writes lies inside one change gesture: drags
// write only while a drag is open, and a double-click writes the limited value once.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class MarkedSlider : public juce::Slider
{
public:
    ~MarkedSlider() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    /** False where `passesThrough` gives a point off the dial away, so the press reaches what
        lies beneath; the dial itself always takes the press. */
    bool hitTest(int x, int y) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics&) override;
    /** The fixed text while there is one, else the text of the reach, else of the value. */
    juce::String getTextFromValue(double value) override;
    /** Runs the hooks on the framework's own value changes (press, wheel, typed values). */
    double snapValue(double attemptedValue, juce::Slider::DragMode) override;

    /** Shows a reach at `value` (plain units, not limited) in `colour`, or none. Returns at
        once when nothing changes, so a steady display costs no repaint. */
    void showReach(std::optional<double> value, juce::Colour colour);
    /** Shows `text` in `colour` in the value box instead of any value; empty clears it. */
    void setFixedText(const juce::String& text, juce::Colour colour);
    /** The bounds of the round dial (arcs and cap) as the look draws it (component units). */
    juce::Rectangle<float> dialBounds();
    /** Whether a point (component units) lies on the dial: inside its circle. */
    bool onDial(juce::Point<float> p);

    /** Plain value at which a tick crosses the track; set once by the owner. */
    std::optional<double> mark;
    /** Maps each new value to the value taken. */
    std::function<double(double)> limitValue;
    /** Told each new value (after limitValue) before it is set. */
    std::function<void(double)> onNewValue;
    /** Whether a point (component units) off the dial belongs to what lies beneath the slider,
        such as a graph's handle under a knob's value text; empty for none. */
    std::function<bool(juce::Point<int>)> passesThrough;
    /** Mouse position at the press, then at the last drag event (component units). */
    juce::Point<float> dragPosition;
    /** Position along the travel (0 … 1) being dragged. */
    double dragProportion = 0.0;
    /** The reach now shown, as given. */
    std::optional<double> reach;
    juce::String fixedText;
    juce::Colour fixedTextColour;

private:
    void startedDragging() override;
    void stoppedDragging() override;
    double runHooks(double value);
    void restyleValueBox(juce::Colour reachColour);
    juce::Label* valueBox() const;

    // Between the framework's drag start and end: the only time a drag may write.
    bool dragOpen = false;
};
