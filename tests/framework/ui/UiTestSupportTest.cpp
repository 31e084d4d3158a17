/*
 * Checks the test helpers themselves: mouse events synthesised through OnDesktop must reach a
 * button and a slider as real ones would, and GestureCounter must see what an attached slider
 * sends to its parameter. Other UI tests rely on these helpers.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "framework/ui/IconButton.h"

#include <gtest/gtest.h>

namespace
{
using sorvan::uitest::OnDesktop;

// The synthesised mouse reaches components as the system's would: hover, press and
// release on a button make one click.
TEST(UiTestSupport, SynthesisedMouseHoversAndClicksAButton)
{
    juce::Component window;
    window.setSize(200, 100);
    plx::IconButton button("favourite", plx::Icon::favourite);
    button.setClickingTogglesState(true);
    window.addAndMakeVisible(button);
    button.setBounds(20, 20, 28, 28);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };

    OnDesktop desktop(window);
    desktop.move(button, {14, 14});
    EXPECT_TRUE(button.isOver());
    desktop.click(button, {14, 14});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button.getToggleState());

    // Released outside: no click.
    desktop.press(button, {14, 14});
    EXPECT_TRUE(button.isDown());
    // Given in the window's coordinates: (150, 80) lies outside the button, which covers 20 to 48
    // both ways.
    desktop.release(window, {150, 80});
    EXPECT_EQ(clicks, 1);
    desktop.leave();
    EXPECT_FALSE(button.isOver());
}

struct OneParameter : sorvan::uitest::BareProcessor
{
    OneParameter()
    {
        // The processor takes ownership of the parameter; mix only points to it.
        addParameter(mix =
                         new juce::AudioParameterFloat(juce::ParameterID{"mix", 1}, "Mix", 0.0f, 1.0f, 0.5f));
    }
    juce::AudioParameterFloat* mix;
};

// A drag on an attached slider is one gesture with value changes inside it.
TEST(UiTestSupport, DragOnAnAttachedSliderIsOneGesture)
{
    OneParameter processor;
    sorvan::uitest::GestureCounter gestures(processor);
    juce::Component window;
    window.setSize(300, 60);
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    window.addAndMakeVisible(slider);
    slider.setBounds(0, 0, 300, 60);
    // Declared after the slider, so it goes first and can still detach from it.
    juce::SliderParameterAttachment attachment(*processor.mix, slider);

    OnDesktop desktop(window);
    desktop.press(slider, {150, 30});
    desktop.dragTo(slider, {200, 30});
    desktop.dragTo(slider, {250, 30});
    desktop.release(slider, {250, 30});

    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_GE(gestures.changes, 2);
    EXPECT_EQ(gestures.begun, std::vector<int>{0});
    // x = 250 of 300 is about 0.83 of the width, well up from the default 0.5; the bound leaves
    // room for the track's margins.
    EXPECT_GT(processor.mix->get(), 0.7f);
}
} // namespace
