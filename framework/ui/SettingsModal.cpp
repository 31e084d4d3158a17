/*
 * Shows a card with two exclusive choices for the tail when playback stops, under an optional
 * section from the product. A click switches the radio pair, and the button that is now on calls
 * setCutsTailOnStop, which updates the live flag and then saves the shared setting. paint and
 * resized both place things relative to card, so their offsets must change together. The overlay
 * does not delete itself; it asks to be closed through onClose.
 */
#include "framework/ui/SettingsModal.h"

#include "framework/audio/SoftBypass.h"
#include "framework/presets/PresetManager.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/OverlayCard.h"
#include "framework/ui/TextWidth.h"

#include <cmath>

namespace plx
{
namespace
{
constexpr int cardWidth = 460;
constexpr int choiceGroup = 24183;
} // namespace

SettingsModal::SettingsModal(PresetManager& p, SoftBypass& b, std::unique_ptr<juce::Component> e, int height)
    : presets(p), bypass(b), extra(std::move(e)), extraHeight(extra != nullptr ? height : 0)
{
    setWantsKeyboardFocus(true);
    setTitle("Settings");
    if (extra != nullptr)
        addAndMakeVisible(*extra);

    for (auto* choice : {&ringOutButton, &cutTailButton})
    {
        choice->setClickingTogglesState(true);
        choice->setRadioGroupId(choiceGroup);
        addAndMakeVisible(*choice);
    }
    ringOutButton.setTooltip("When playback stops, the sound dies away naturally");
    cutTailButton.setTooltip(
        "When playback stops, the tail fades out at once. Playing live afterwards still gets the effect");
    const bool cuts = bypass.cutsTailOnStop.load();
    // The buttons take up the live flag without notifying, so opening the overlay saves nothing.
    cutTailButton.setToggleState(cuts, juce::dontSendNotification);
    ringOutButton.setToggleState(!cuts, juce::dontSendNotification);

    ringOutButton.onClick = [this] {
        // The radio group also switches the other button off. Testing the state keeps the button
        // going off from storing its own choice.
        if (ringOutButton.getToggleState())
            setCutsTailOnStop(false);
    };
    cutTailButton.onClick = [this] {
        if (cutTailButton.getToggleState())
            setCutsTailOnStop(true);
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
}

void SettingsModal::setCutsTailOnStop(bool cutsTail)
{
    bypass.cutsTailOnStop.store(cutsTail);
    auto& settings = PresetManager::settingsFor(presets.pluginName);
    settings.setValue("stopCutsTail", cutsTail);
    settings.saveIfNeeded();
    repaint();
}

void SettingsModal::drawSectionTitle(juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title)
{
    g.setColour(Colours::textDim);
    g.setFont(GunmetalLookAndFeel::spacedFont(11.0f, true, 1.4f));
    g.drawText(title, juce::Rectangle<int>(area.getX(), area.getY(), area.getWidth(), 18).toFloat(),
               juce::Justification::centredLeft, true);
}

juce::Rectangle<int> SettingsModal::card() const
{
    // A section 100 high gives a card of 330: the plain 208, the section, and a gap of 22 that
    // paint and resized add as well.
    const int h = extraHeight > 0 ? extraHeight + 230 : 208;
    return {(getWidth() - cardWidth) / 2, (getHeight() - h) / 2, cardWidth, h};
}

void SettingsModal::mouseDown(const juce::MouseEvent& e)
{
    if (!card().contains(e.getPosition()) && onClose)
        onClose();
}

void SettingsModal::parentHierarchyChanged()
{
    // Focus can be taken only once the component is on screen, and keyPressed needs it to receive
    // Escape.
    if (isShowing())
        grabKeyboardFocus();
}

bool SettingsModal::keyPressed(const juce::KeyPress& key)
{
    // Returning false leaves other keys for the parent components to handle.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || !isPlainKey(key))
        return false;
    if (onClose)
        onClose();
    return true;
}

void SettingsModal::paint(juce::Graphics& g)
{
    const auto c = card();
    const int x = c.getX(), y = c.getY();
    drawOverlayCard(g, *this, c);

    g.setColour(accentOf(*this));
    g.setFont(GunmetalLookAndFeel::spacedFont(18.0f, true, 3.0f));
    g.drawText("SETTINGS", x, y + 22, cardWidth, 30, juce::Justification::centred, false);
    g.setColour(Colours::edgeDark);
    g.fillRect(x + 24, y + 56, 412, 1);
    drawSectionTitle(g, {x + 24, y + 70 + (extraHeight > 0 ? extraHeight + 22 : 0), 412, 18},
                     "WHEN PLAYBACK STOPS");
}

void SettingsModal::resized()
{
    const auto c = card();
    const int x = c.getX(), y = c.getY();
    int r = y + 70;
    if (extra != nullptr)
    {
        extra->setBounds(x + 24, y + 70, 412, extraHeight);
        r = y + extraHeight + 92;
    }
    ringOutButton.setBounds(x + 24, r + 26, 203, 28);
    cutTailButton.setBounds(x + 233, r + 26, 203, 28);
    const int cw =
        static_cast<int>(std::ceil(textWidth(GunmetalLookAndFeel::spacedFont(12.0f, true, 1.0f), "CLOSE"))) +
        40;
    closeButton.setBounds(x + 230 - cw / 2, y + c.getHeight() - 50, cw, 28);
}
} // namespace plx
