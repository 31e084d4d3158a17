/*
 * Checks the product's look by what it paints and by the rectangles it returns, with no window on
 * screen. Knobs are drawn straight into an image and searched for painted pixels; slider and
 * tooltip layouts are asked for directly and compared with worked positions.
 */
#include "tests/support/ui/UiTestSupport.h"
#include "ui/look/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
juce::Image drawKnob(studio::LookAndFeel& look, int w, int h)
{
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    look.drawRotarySlider(g, 0, 0, w, h, 0.6f, 3.92699f, 8.63938f, slider);
    return image;
}

// A pixel counts as painted at any alpha above zero, so the answer means something only for an
// image that started out clear, as drawKnob's does.
bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

TEST(ProductLook, KnobsTooSmallForTheirCapDrawNothing)
{
    studio::LookAndFeel look;
    EXPECT_TRUE(isBlank(drawKnob(look, 25, 40)));
    EXPECT_FALSE(isBlank(drawKnob(look, 26, 40)));
}

TEST(ProductLook, KnobsAreSquaresCentredInTheirSliders)
{
    studio::LookAndFeel look;
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&look);
    slider.setBounds(0, 0, 97, 60);
    const auto layout = look.getSliderLayout(slider);
    EXPECT_EQ(layout.sliderBounds.getWidth(), layout.sliderBounds.getHeight());
    EXPECT_EQ(layout.sliderBounds.getCentreX(), 48);
    slider.setLookAndFeel(nullptr);
}

TEST(ProductLook, TooltipsStandBelowThePointerInTheUpperHalfAndAboveItInTheLower)
{
    studio::LookAndFeel look;
    const juce::Rectangle<int> parent(0, 0, 800, 600);
    const auto size = look.getTooltipBounds("Time until the reverb is heard", {400, 100}, parent);
    struct Case
    {
        int mouseY, top;
    };
    // The parent is 600 high, so its middle is 300 and still counts as upper: 300 gives a top of
    // 320, while 301 gives a bottom edge at 291, ten above the pointer.
    for (const auto c : {Case{100, 120}, Case{300, 320}, Case{301, 301 - 10 - size.getHeight()}})
    {
        const auto r = look.getTooltipBounds("Time until the reverb is heard", {400, c.mouseY}, parent);
        EXPECT_EQ(r.getY(), c.top) << c.mouseY;
        EXPECT_EQ(r.getX(), 400 - r.getWidth() / 2);
    }
    const auto atEdge = look.getTooltipBounds("Time until the reverb is heard", {2, 590}, parent);
    EXPECT_TRUE(parent.contains(atEdge));
}
} // namespace
