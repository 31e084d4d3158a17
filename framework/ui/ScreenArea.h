#pragma once

// Where the editor learns how much room the screen gives it. One replaceable provider, so
// tests can stand in for a display of any size (a virtual display has one fixed screen).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace plx
{
struct ScreenArea
{
    /** Answers the user area (the display less menu bar and dock) for a window at the given
        screen bounds, or for the primary display when no bounds are given; an empty
        rectangle when nothing is known. */
    using Provider = std::function<juce::Rectangle<int>(std::optional<juce::Rectangle<int>> windowOnScreen)>;

    /** The user area of the display that holds most of `windowOnScreen` (a later display
        wins a tie), or of the primary display. Message thread. */
    static juce::Rectangle<int> userAreaFor(std::optional<juce::Rectangle<int>> windowOnScreen);

    /** Replaces the provider; an empty one restores the desktop's. Message thread. */
    static void setProvider(Provider provider);
};
} // namespace plx
