#pragma once

// The preset browser overlay as the header sees it: opened over the whole content with its
// panel below the header, told to start a save or to show an import, and read for the
// category in view. The list, the sidebar and the rows inside the panel are still to come.

#include "framework/presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace plx
{
class PresetBrowser : public juce::Component
{
public:
    /** An extra footer action: a button with the label and tooltip that runs `run` after
        the browser has closed. */
    struct Action
    {
        juce::String label;
        juce::String tooltip;
        std::function<void()> run;
    };

    /** One line of the list. */
    class Row
    {
    public:
        enum Mode
        {
            showing,
            renaming,
            namingNew,
            confirmingDelete
        };
    };

    /** `top`: the y in the design-size content below which the panel goes (the header's
        bottom edge). Message thread. */
    PresetBrowser(PresetManager& presets, int top);

    /** Shows one extra footer button for the action; its click closes the browser first and
        then runs a copy of the action on a later turn of the message loop. */
    void setAction(Action action);
    /** Empties the search and rebuilds the list with a row for naming a new preset. */
    void startSave();
    /** Shows what an import made: selects the category the presets went into (nothing is
        loaded), or, when nothing was imported, the first message. */
    void showImport(const PresetManager::ImportResult& result);
    /** Rebuilds the list for the search text and remembers the category in view in the
        preset manager's lastCategory. */
    void rebuild(const juce::String& search, Row::Mode mode);

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;
    void mouseDown(const juce::MouseEvent&) override;

    /** Asked to close the browser (Escape, a click outside the panel, the action button);
        the browser never deletes itself. */
    std::function<void()> onClose;
    /** The sidebar category in view: "Favourites", "All", a factory category, "User" or a
        user folder's name. */
    juce::String category;
    /** The user folders listed at the last rebuild. */
    juce::StringArray folders;

private:
    juce::Rectangle<int> panel() const;

    PresetManager& presets;
    int top;
    juce::String search;
    juce::String notice;
    Action action;
    juce::TextButton actionButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBrowser)
};
} // namespace plx
