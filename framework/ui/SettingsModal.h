#pragma once

// The settings overlay: what happens to the tail when the host's transport stops, for this
// instance at once and saved as the setting shared by every instance, below an optional
// section the product supplies. Lives in the editor's modal slot. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plx
{
class PresetManager;
class SoftBypass;

class SettingsModal : public juce::Component
{
public:
    /** `extra` (may be null) is the product's section, `extraHeight` design units tall;
        the choice starts from the bypass's live flag. */
    SettingsModal(PresetManager& presets, SoftBypass& bypass, std::unique_ptr<juce::Component> extra,
                  int extraHeight);

    /** Sets the live flag (the audio thread reads it) and saves "stopCutsTail" in the
        shared settings at once. */
    void setCutsTailOnStop(bool cutsTail);
    /** A section title in the overlay's style, 18 units high at the top of `area`. */
    static void drawSectionTitle(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title);
    /** The card in overlay coordinates. */
    juce::Rectangle<int> card() const;

    void mouseDown(const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    /** Asked to close the overlay; the header sets it to the editor's closeModal. */
    std::function<void()> onClose;
    PresetManager& presets;
    SoftBypass& bypass;
    std::unique_ptr<juce::Component> extra;
    int extraHeight;
    juce::TextButton ringOutButton{"LET IT RING OUT"};
    juce::TextButton cutTailButton{"CUT THE TAIL"};
    juce::TextButton closeButton{"CLOSE"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsModal)
};
} // namespace plx
