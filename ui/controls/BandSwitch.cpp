/*
 * Press, parameter and picture form one loop: mouseDown writes the parameter, and the attachment's
 * callback then sets `on`, repaints and tells the owner. The hover handlers change nothing but
 * `hover`. paint reads both flags to choose its colours.
 */
#include "ui/controls/BandSwitch.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

BandSwitch::BandSwitch(juce::RangedAudioParameter& parameter, int bandNumber, juce::String bandName)
    : attachment(
          parameter,
          [this](float v) {
              on = v > 0.5f;
              repaint();
              if (onChange)
                  onChange();
          },
          nullptr),
      number(bandNumber), name(std::move(bandName))
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    setTooltip("Switch the " + name.toLowerCase() + " band on or off. Off keeps its settings");
    // Runs in the body because `on` is declared after the attachment: an update sent sooner would
    // be overwritten by its default. `onChange` is still empty here, so an owner must read `on`
    // itself for the first state.
    attachment.sendInitialUpdate();
}

BandSwitch::~BandSwitch() = default;

void BandSwitch::mouseEnter(const juce::MouseEvent&)
{
    if (hover)
        return;
    hover = true;
    repaint();
}

void BandSwitch::mouseExit(const juce::MouseEvent&)
{
    if (!hover)
        return;
    hover = false;
    repaint();
}

void BandSwitch::mouseDown(const juce::MouseEvent&)
{
    attachment.setValueAsCompleteGesture(on ? 0.0f : 1.0f);
}

void BandSwitch::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float H = static_cast<float>(std::max(getHeight(), 0));
    const juce::Rectangle<float> mark(4.0f, H / 2.0f - 7.0f, 14.0f, 14.0f);
    juce::Colour numberColour;
    if (on)
    {
        g.setColour(hover ? studio::LookAndFeel::brightened(sorvanui::coral, 0.15f) : sorvanui::coral);
        g.fillEllipse(mark);
        numberColour = plx::Colours::textOnAccent;
    }
    else
    {
        g.setColour(hover ? studio::textDim : studio::textFaint.withAlpha(static_cast<juce::uint8>(0xBF)));
        // Drawn inward by half the 1.5 stroke, so the ring's outer edge matches the filled circle.
        g.drawEllipse(mark.reduced(0.75f), 1.5f);
        numberColour = hover ? studio::text : studio::textFaint;
    }
    g.setColour(numberColour);
    g.setFont(plx::GunmetalLookAndFeel::font(9.5f, true));
    g.drawText(juce::String(number), mark, juce::Justification::centred, false);

    g.setColour(on ? (hover ? studio::text : studio::textDim)
                   : (hover ? studio::textDim : studio::textFaint.withAlpha(static_cast<juce::uint8>(0xB2))));
    g.setFont(plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.4f));
    // The name starts 6 right of the circle and stops 4 short of the right edge: at w = 100 its
    // width is 92 + 4 - 24 = 72, ending at x = 96.
    g.drawText(
        name, juce::Rectangle<float>(24.0f, 0.0f, std::max(std::max(w - 8.0f, 0.0f) + 4.0f - 24.0f, 0.0f), H),
        juce::Justification::centredLeft, false);
}
