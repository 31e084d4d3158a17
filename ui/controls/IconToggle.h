#pragma once

// The small on/off buttons that show a drawn symbol: a padlock (the locks), an eighth note
// (tempo sync), a slide switch (ducking on) and a snow crystal (freeze). Every click flips
// the toggle state before listeners and the click handler run. Vector drawing only, from
// the button's size. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class IconToggle : public juce::Button
{
public:
    enum class Kind : juce::int32
    {
        lock = 0,
        sync = 1,
        onOff = 2,
        freeze = 3
    };

    explicit IconToggle(Kind kind);
    ~IconToggle() override;

    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    void mouseUp(const juce::MouseEvent&) override;

    const Kind kind;
    /** True while a click of the user's is being handled: click handlers that must not run
        when a parameter attachment moves the toggle (undo, automation, loads) check it. */
    bool userClicking = false;
};
