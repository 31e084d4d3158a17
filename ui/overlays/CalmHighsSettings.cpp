/*
 * Shows the processor's calm-highs state on two radio buttons and writes a pick straight back to
 * the processor. The state is read only in the constructor, so a change made elsewhere while the
 * section is open does not show here. The fixed heights in resized and paint belong together:
 * title, buttons, then two lines of notes.
 */
#include "ui/overlays/CalmHighsSettings.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/SettingsModal.h"
#include "plugin/SorvanAudioProcessor.h"
#include "ui/look/Palette.h"

namespace
{
// Buttons with the same parent and the same nonzero ID exclude each other, so another group beside
// these needs its own number.
constexpr int radioGroup = 23617;
}

CalmHighsSettings::CalmHighsSettings(SorvanAudioProcessor& p) : processor(p)
{
    for (auto* button : {&onButton, &offButton})
    {
        button->setClickingTogglesState(true);
        button->setRadioGroupId(radioGroup);
        addAndMakeVisible(*button);
    }
    onButton.setTooltip(
        "The tail's highs above 2 kHz move less with Mod, so they stay clear and smooth. About "
        "a third more CPU, none with Mod at 0");
    offButton.setTooltip(
        "Saves about 25 % of Sorvan's CPU. The highs move with Mod like the rest of the tail");
    const bool on = processor.calmHighs.load();
    // Without notification, so that showing the stored state does not write it back.
    onButton.setToggleState(on, juce::dontSendNotification);
    offButton.setToggleState(!on, juce::dontSendNotification);

    // The radio group also reports a click to the button it switches off: each hook acts only
    // for its own button being on.
    onButton.onClick = [this] {
        if (onButton.getToggleState())
            processor.setCalmHighs(true);
    };
    offButton.onClick = [this] {
        if (offButton.getToggleState())
            processor.setCalmHighs(false);
    };
}

CalmHighsSettings::~CalmHighsSettings() = default;

void CalmHighsSettings::resized()
{
    // Two equal halves around a gap of 6: a width of 306 gives 150 each, at 0 and 156. An odd
    // width leaves one unit free at the right.
    const int half = (getWidth() - 6) / 2;
    onButton.setBounds(0, 26, half, 28);
    offButton.setBounds(half + 6, 26, half, 28);
}

void CalmHighsSettings::paint(juce::Graphics& g)
{
    const int w = getWidth();
    plx::SettingsModal::drawSectionTitle(g, getLocalBounds(), "CALM HIGHS (THIS INSTANCE)");
    g.setColour(studio::textFaint);
    g.setFont(plx::GunmetalLookAndFeel::font(12.0f, false));
    // The buttons end at 26 + 28 = 54, so these notes have to start below that.
    g.drawText("Off saves about 25 % CPU; the highs then move with Mod like the rest of the tail.", 0, 60, w,
               16, juce::Justification::centredLeft, true);
    g.drawText("Only this Sorvan. Saved with the project; presets leave it alone.", 0, 78, w, 16,
               juce::Justification::centredLeft, true);
}
