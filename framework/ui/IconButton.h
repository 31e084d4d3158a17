#pragma once

// The shell's pictograms, made in code as paths in a 16 × 16 design box and fitted to any
// rectangle, and the button that shows one on the shell's button body (or bare, with only
// a faint plate under the mouse).

#include <juce_gui_basics/juce_gui_basics.h>

namespace plx
{
enum class Icon
{
    previous,
    next,
    favourite,
    undo,
    redo,
    power,
    settings,
    save,
    guide,
    rename,
    duplicate,
    trash,
    close,
    search,
    folder,
    share,
    menu
};

class IconButton : public juce::Button
{
public:
    IconButton(const juce::String& name, Icon icon);

    /** The icon's path fitted into the largest square centred in `area`; callers stroke or
        fill it. An unknown icon value gives an empty path. Any thread. */
    static juce::Path makeIcon(Icon icon, juce::Rectangle<float> area);

    Icon icon;
    /** While toggled on, fill the icon instead of stroking it (a solid favourite star). */
    bool fillWhenOn = false;
    /** No body: only the icon, with a faint plate under the mouse. */
    bool bare = false;

protected:
    void paintButton(juce::Graphics&, bool highlighted, bool down) override;
};
} // namespace plx
