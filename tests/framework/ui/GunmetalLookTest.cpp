/*
 * Checks the look by what it paints: button bodies are drawn directly into an image, while knobs
 * and bars are real sliders painted through it. Button colours are compared at one pixel, but knob
 * arcs are recognised by counting pixels of a given hue, since their exact shades vary. Slider
 * variants are chosen through component properties ("alt", "arcColour", "bipolar"), which must be
 * set before the slider is painted.
 */
#include "framework/ui/GunmetalLookAndFeel.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using sorvan::uitest::paintToImage;

// Returns the pixel at the middle of the body, clear of its outline and rounded corners. The inner
// block ends the graphics context before the image is read.
juce::Colour bodyAt(const plx::GunmetalLookAndFeel& look, bool on, bool enabled, bool hovered, bool down)
{
    juce::Image image(juce::Image::ARGB, 40, 28, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        look.drawButtonBody(g, {0.5f, 0.0f, 39.0f, 27.0f}, on, enabled, hovered, down);
    }
    return image.getPixelAt(20, 14);
}

TEST(GunmetalLook, ButtonBodyStates)
{
    const plx::GunmetalLookAndFeel look;
    const auto off = plx::Colours::buttonOff;
    const auto on = plx::Accents::sorvan.primary;
    struct Case
    {
        const char* name;
        bool on, enabled, hovered, down;
        juce::Colour expected;
    };
    // "off pressed" is hovered as well, so it shows that a press wins over hover; "on pressed"
    // covers a press without hover.
    const Case cases[] = {
        {"off", false, true, false, false, off},
        {"off hovered", false, true, true, false, off.brighter(0.08f)},
        {"off pressed", false, true, true, true, off.darker(0.1f)},
        {"on", true, true, false, false, on},
        {"on hovered", true, true, true, false, on.brighter(0.08f)},
        {"on pressed", true, true, false, true, on.darker(0.1f)},
        // Disabled ignores hover and press; its fill sits at 0.4 of its alpha over the
        // shadow, which is 0.4 of its own.
        {"off disabled", false, false, true, true,
         juce::Colours::black.withAlpha(0.35f * 0.4f).overlaidWith(off.withMultipliedAlpha(0.4f))},
    };
    // The margin of 2 levels per channel leaves room for rounding when colours are blended.
    for (const auto& c : cases)
    {
        const auto got = bodyAt(look, c.on, c.enabled, c.hovered, c.down);
        EXPECT_NEAR(got.getRed(), c.expected.getRed(), 2) << c.name;
        EXPECT_NEAR(got.getGreen(), c.expected.getGreen(), 2) << c.name;
        EXPECT_NEAR(got.getBlue(), c.expected.getBlue(), 2) << c.name;
        // Alpha matters for the disabled case: with an opaque off colour, the shadow's 0.14 and
        // the fill's 0.4 combine to 1 - 0.86 * 0.6 = 0.484, about 123 of 255.
        EXPECT_NEAR(got.getAlpha(), c.expected.getAlpha(), 2) << c.name;
    }
}

TEST(GunmetalLook, TextButtonFontFollowsItsHeight)
{
    plx::GunmetalLookAndFeel look;
    juce::TextButton button("SAVE");
    // The size steps at a height of 27 and does not keep growing: 40 gets the same 12 as 27, while
    // 26 drops to 11.5.
    for (const auto [height, size] : {std::pair{27, 12.0f}, std::pair{40, 12.0f}, std::pair{26, 11.5f}})
    {
        const auto f = look.getTextButtonFont(button, height);
        EXPECT_FLOAT_EQ(f.getHeight(), size) << height;
        EXPECT_TRUE(f.isBold());
        // Extra kerning is a proportion of the font's height, so 1 / size spaces letters by one
        // unit at either size.
        EXPECT_FLOAT_EQ(f.getExtraKerningFactor(), 1.0f / size);
    }
}

int countPixels(const juce::Image& image, std::function<bool(juce::Colour)> wanted)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += wanted(image.getPixelAt(x, y)) ? 1 : 0;
    return n;
}

// A rotary slider wearing the look, without a text box so that the knob has the whole square. The
// look is declared before the slider and so is destroyed after it; the destructor also detaches it
// first. The default value of 0.75 leaves a long arc to count.
struct Knob
{
    explicit Knob(int size, double value = 0.75)
    {
        slider.setLookAndFeel(&look);
        slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange(0.0, 1.0);
        slider.setValue(value, juce::dontSendNotification);
        slider.setSize(size, size);
    }
    ~Knob() { slider.setLookAndFeel(nullptr); }
    plx::GunmetalLookAndFeel look;
    juce::Slider slider;
};

// Told apart by hue, which survives the arc's glow and edges over the dark track.
bool hasHueOf(juce::Colour c, juce::Colour reference)
{
    // Hue runs from 0 to 1, so 0.015 is a little over 5 degrees. The saturation and brightness
    // floors drop greys and near-blacks, whose hue says little.
    return c.getSaturation() > 0.4f && c.getBrightness() > 0.3f &&
           std::abs(c.getHue() - reference.getHue()) < 0.015f;
}

bool isAccent(juce::Colour c)
{
    return hasHueOf(c, plx::Accents::sorvan.primary);
}

bool isSecondary(juce::Colour c)
{
    return hasHueOf(c, plx::Accents::sorvan.secondary);
}

bool isGreen(juce::Colour c)
{
    return hasHueOf(c, juce::Colour(0xFF00FF00));
}

TEST(GunmetalLook, KnobNeedsRoomToDraw)
{
    // These sizes bracket the limit: nothing at all is drawn at 12, something is at 14.
    Knob tiny(12), small(14);
    EXPECT_EQ(countPixels(paintToImage(tiny.slider), [](auto c) { return c.getAlpha() != 0; }), 0);
    EXPECT_GT(countPixels(paintToImage(small.slider), [](auto c) { return c.getAlpha() != 0; }), 0);
}

// An explicit arc colour wins over both accents; "alt" picks the secondary one.
TEST(GunmetalLook, KnobArcColourComesFromItsProperties)
{
    Knob plain(60), alt(60), green(60);
    alt.slider.getProperties().set("alt", true);
    // "alt" is set here too, so a green arc proves that the explicit colour takes precedence.
    green.slider.getProperties().set("alt", true);
    // The literal is too large for a signed int; the cast keeps its bits, and the property holds
    // the ARGB colour as an int.
    green.slider.getProperties().set("arcColour", static_cast<int>(0xFF00FF00));

    // More than 20 matching pixels means a real arc, not a few blended edge pixels.
    EXPECT_GT(countPixels(paintToImage(plain.slider), isAccent), 20);
    EXPECT_EQ(countPixels(paintToImage(alt.slider), isAccent), 0);
    EXPECT_GT(countPixels(paintToImage(alt.slider), isSecondary), 20);
    EXPECT_EQ(countPixels(paintToImage(plain.slider), isSecondary), 0);
    EXPECT_GT(countPixels(paintToImage(green.slider), isGreen), 20);
    EXPECT_EQ(countPixels(paintToImage(green.slider), isSecondary), 0);
}

TEST(GunmetalLook, BipolarKnobAtItsCentreDrawsNoValueArc)
{
    // In a range of 0 to 1 the centre is 0.5, where an arc measured from the centre has no length;
    // 0.7 leaves a fifth of the range to draw.
    Knob centred(60, 0.5), offCentre(60, 0.7);
    centred.slider.getProperties().set("bipolar", true);
    offCentre.slider.getProperties().set("bipolar", true);
    EXPECT_EQ(countPixels(paintToImage(centred.slider), isAccent), 0);
    EXPECT_GT(countPixels(paintToImage(offCentre.slider), isAccent), 20);
}

// A bipolar bar fills from its middle: below the middle value it grows to the left.
TEST(GunmetalLook, BipolarBarFillsFromTheMiddle)
{
    plx::GunmetalLookAndFeel look;
    juce::Slider bar(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setLookAndFeel(&look);
    bar.setRange(0.0, 1.0);
    bar.setSize(100, 20);
    bar.getProperties().set("bipolar", true);
    bar.setValue(0.25, juce::dontSendNotification);
    const auto image = paintToImage(bar);
    // Detached only once the image is taken, and before the bar and the look go out of scope.
    bar.setLookAndFeel(nullptr);

    // Any colour other than the empty track's counts as filled. At 0.25 on a bar 100 wide the fill
    // runs from 25 to 50, so columns 30 and 45 are inside it, 20 lies before it and 60 past the
    // middle.
    const auto filled = [&](int x) { return image.getPixelAt(x, 10) != plx::Colours::display; };
    EXPECT_FALSE(filled(20));
    EXPECT_TRUE(filled(30));
    EXPECT_TRUE(filled(45));
    EXPECT_FALSE(filled(60));
}
} // namespace
