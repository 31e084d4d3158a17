#pragma once

// The product's two embedded Inter faces as the process's default look: every font that
// names no family of its own (all text of the editor, the header, overlays and tooltips)
// resolves to them. Each face draws the characters Inter lacks (names in other scripts) with
// a system font that has them (FallbackTypeface). One holder per process, shared by every
// open editor of every instance; the last editor to close removes it. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace studio
{
class Fonts
{
public:
    /** A font-only look: bold fonts get the SemiBold face, the rest the Medium face. */
    class Shared : public juce::LookAndFeel_V4
    {
    public:
        /** Loads both faces, each completed by the system's fonts, and installs itself as the
            desktop's default look. */
        Shared();
        /** Leaves the desktop's default alone when something else has replaced it. */
        ~Shared() override;

        juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

        juce::Typeface::Ptr medium;
        juce::Typeface::Ptr semiBold;
    };

    juce::SharedResourcePointer<Shared> shared;
};
} // namespace studio
