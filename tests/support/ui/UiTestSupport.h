#pragma once

// What every interface test shares: a temporary home for the program (settings and presets
// stay out of the user's own), a message loop on the test's thread that tests pump by
// hand, embedded fonts as the default look, painting into images, synthesised mouse
// events routed through a real window, and counting of parameter gestures.

#include "tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvan::uitest
{
/** Makes a bare virtual display (no window manager) accept JUCE's windows. Call once,
    before JUCE opens the display. */
void prepareVirtualDisplay();

/** What the display shows where the component's window is (OpenGL drawing included), or a
    null image when the display cannot be read. The component must be on the desktop. */
juce::Image grabFromScreen(juce::Component& onDesktop);

/** Delivers every message posted so far, then keeps the loop running for `milliseconds`
    (timers and asynchronous updates get their turn). Message thread. */
void pumpMessages(int milliseconds = 0);

/** Delivers the messages posted so far and nothing that they post in turn. */
void deliverPostedMessages();

/** Keeps the loop running until `done` holds; false when it still does not after `seconds`,
    a guard against a hang only (a busy machine makes any wait longer). Message thread. */
bool pumpUntil(const std::function<bool()>& done, double seconds = 60.0);

/** The component painted with its children into an ARGB image at `scale` device pixels
    per unit, without any cached image or OpenGL context. */
juce::Image paintToImage(juce::Component& component, float scale = 1.0f);

/** Puts a component on the desktop as its own window for the test's scope, so mouse events
    reach it as they would from the system. */
class OnDesktop
{
public:
    explicit OnDesktop(juce::Component& c);
    ~OnDesktop();

    /** Moves the mouse to `point` (in `target`'s coordinates) without a button. */
    void move(juce::Component& target, juce::Point<float> point);
    void press(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods = {});
    void dragTo(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods = {});
    /** Moves there with the button held, then lets go. */
    void release(juce::Component& target, juce::Point<float> point);
    /** Press and release at one point. */
    void click(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods = {});
    /** Turns the wheel with the mouse at `point`, no button held. */
    void wheel(juce::Component& target, juce::Point<float> point, float deltaY, float deltaX = 0.0f);
    /** Moves the mouse off the window. */
    void leave();

private:
    void send(juce::Component& target, juce::Point<float> point, juce::ModifierKeys mods);
    juce::Component& component;
    juce::int64 time = 0;
};

/** Points the per-user settings root (XDG_CONFIG_HOME) and data root (XDG_DATA_HOME) at a
    fresh temporary folder for its lifetime, so settings, presets and the trash written
    meanwhile start empty and go with it. */
class ScopedSettingsRoot
{
public:
    ScopedSettingsRoot();
    ~ScopedSettingsRoot();

    /** The product's user presets folder under this root. */
    juce::File presets() const;
    /** The user's trash under this root (made only when something is moved there). */
    juce::File trash() const;

    juce::File folder;

private:
    std::optional<std::string> previousConfigHome;
    std::optional<std::string> previousDataHome;
};

/** Points HOME, where the framework finds the user's home and Desktop folders, at `folder`
    (made when missing) for its lifetime. */
class ScopedHome
{
public:
    explicit ScopedHome(const juce::File& folder);
    ~ScopedHome();

private:
    std::optional<std::string> previous;
};

/** The product's settings file as another process leaves it: what it held, and beside that
    so much that no further value fits under the file's size limit. What it held comes back
    when this goes. Message thread. */
class SettingsFileAtItsCap
{
public:
    explicit SettingsFileAtItsCap(const juce::String& product = "Sorvan");
    ~SettingsFileAtItsCap();

    /** The file's bytes while full. */
    juce::MemoryBlock full;

private:
    juce::File file;
    std::optional<juce::MemoryBlock> before;
};

/** A processor with no parameters and no audio, for editors that need only a host object. */
class BareProcessor : public sorvan::test::StubProcessor
{
public:
    const juce::String getName() const override { return "Bare"; }
};

/** Records the repaints that a component and everything inside it ask for, without painting
    them: while the watch lives, each of them carries a counting cached image (which takes
    the place of any other). Components added later are not watched. Message thread. */
class RepaintWatch
{
public:
    explicit RepaintWatch(juce::Component& root);
    ~RepaintWatch();

    /** Forgets the repaints recorded so far. */
    void reset() { repainted.clear(); }
    /** The repainted components' class and component names, one entry per repaint. */
    juce::StringArray names() const;

    /** One entry per repaint asked for, in order. */
    std::vector<juce::Component*> repainted;

private:
    class Counter;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
};

/** Counts gesture starts and ends and value changes of the parameters it listens to. */
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter(juce::AudioProcessor& processor);
    ~GestureCounter() override;

    int begins = 0, ends = 0, changes = 0;
    /** Parameter indices in the order their gestures began. */
    std::vector<int> begun;

private:
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int index, bool starting) override;

    juce::AudioProcessor& processor;
};
} // namespace sorvan::uitest
