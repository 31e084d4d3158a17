#pragma once

// What the interface tests reach inside the product's window: its private set-up of a knob,
// its tab bar, the dimmer and the shared fonts.

#include "ui/SorvanAudioProcessorEditor.h"

struct EditorTestAccess
{
    using Editor = SorvanAudioProcessorEditor;

    static void setupKnob(Editor& editor, Editor::Knob& knob, const char* paramID,
                          const juce::String& tooltip = "A tip")
    {
        editor.setupKnob(knob, paramID, "CAPTION", juce::Colour(0xFF4CC3F0), tooltip);
    }
    static studio::TabBar& tabBar(Editor& editor) { return editor.tabBar; }
    static studio::Fonts& fonts(Editor& editor) { return editor.fonts; }
    static studio::LookAndFeel& look(Editor& editor) { return editor.lookAndFeel; }
    static juce::Component& content(Editor& editor) { return editor.content; }
};

namespace sorvan::uitest
{
/** Puts the desktop's default look back as it was when the scope began: editors install the
    product's fonts there and remove them when the last one closes. */
class KeepDefaultLook
{
public:
    KeepDefaultLook() : previous(&juce::Desktop::getInstance().getDefaultLookAndFeel()) {}
    ~KeepDefaultLook() { juce::Desktop::getInstance().setDefaultLookAndFeel(previous); }

private:
    juce::LookAndFeel* previous;
};
} // namespace sorvan::uitest
