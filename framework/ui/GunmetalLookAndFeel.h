#pragma once

// The shell's dark look: buttons, menus, combo boxes, bar sliders, knobs, value boxes and
// the resize corner in the shell's palette, plus the framework colour ids that make JUCE's
// own widgets match. Its static font helpers are the only way the editor makes fonts: they
// name no typeface, so the process's default look decides the face (the product installs
// its embedded faces there).

#include "framework/ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plx
{
class GunmetalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit GunmetalLookAndFeel(const Accent& accent = Accents::sorvan);

    /** A font of `size` design units, bold or plain, in the process's default face. */
    static juce::Font font(float size, bool bold);
    /** font(size, bold) with `tracking` design units of extra space after each character,
        whatever the size. size must be positive. */
    static juce::Font spacedFont(float size, bool bold, float tracking);

    /** The one button body of the shell (text and icon buttons). Painting thread. */
    void drawButtonBody(juce::Graphics& g, juce::Rectangle<float> r, bool on, bool enabled, bool highlighted,
                        bool down) const;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                          juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** The accent this look was built with. */
    const Accent accent;

private:
    /** The slider's value colour from its "arcColour", "alt" and "right" properties. */
    juce::Colour sliderColour(const juce::Slider&, bool allowArcColour) const;
};
} // namespace plx
