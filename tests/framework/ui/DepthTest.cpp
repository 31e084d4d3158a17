/*
 * Draws each depth helper into a small, cleared image and checks single pixels against it, so
 * highlights, fades, lips and shadows are pinned to exact rows and columns. Shapes sit at whole
 * coordinates, mostly from the origin, so a pixel's row is its distance in units from the shape's
 * top. Checks read alpha where the question is whether anything was drawn, and colour or
 * brightness where it is how dark the result is.
 */
#include "framework/ui/Depth.h"
#include "framework/ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
// Cleared to transparent, so any alpha found later comes from the drawing under test. The software
// image type keeps the pixels independent of the platform's native renderer.
juce::Image blank(int w, int h)
{
    return juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

bool isEmpty(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

TEST(Depth, LitBandOnAnEmptyRectangleDrawsNothingAtAll)
{
    // Zero width, zero height and a negative width all count as empty.
    for (const auto r : {juce::Rectangle<float>(5, 5, 0, 10), juce::Rectangle<float>(5, 5, 10, 0),
                         juce::Rectangle<float>(5, 5, -4, 10)})
    {
        auto image = blank(20, 20);
        juce::Graphics g(image);
        plx::depth::fillLitBand(g, r, plx::Colours::header);
        EXPECT_TRUE(isEmpty(image)) << r.toString();
    }
}

TEST(Depth, LitBandHasItsHighlightAndDarkEdge)
{
    auto image = blank(10, 20);
    {
        juce::Graphics g(image);
        plx::depth::fillLitBand(g, {0, 0, 10, 20}, plx::Colours::header);
    }
    const auto middle = image.getPixelAt(5, 10);
    // Row 0 is the highlight and row 19, the last of 20, the dark edge, less than half as bright
    // as the row above it. Between them the band stays within 0.03 of the base colour's
    // brightness.
    EXPECT_GT(image.getPixelAt(5, 0).getBrightness(), image.getPixelAt(5, 1).getBrightness());
    EXPECT_LT(image.getPixelAt(5, 19).getBrightness(), image.getPixelAt(5, 18).getBrightness() * 0.5f);
    EXPECT_NEAR(middle.getBrightness(), plx::Colours::header.getBrightness(), 0.03f);
}

// The darkening fades out over at most the top 40 units: a tall well is flat below that,
// a short one darkens over its whole height.
TEST(Depth, RecessDarkensOnlyItsTopFortyUnits)
{
    const auto colour = juce::Colour(0xFF808080);
    auto tall = blank(20, 100);
    auto shortWell = blank(20, 20);
    {
        juce::Graphics g(tall);
        plx::depth::fillRecess(g, {0, 0, 20, 100}, 0.0f, colour);
        juce::Graphics s(shortWell);
        plx::depth::fillRecess(s, {0, 0, 20, 20}, 0.0f, colour);
    }
    // 0x80 is 128, so the top row must fall below 96, losing over a quarter of its level.
    EXPECT_LT(tall.getPixelAt(10, 0).getRed(), 0x80 * 0.75);
    EXPECT_LT(tall.getPixelAt(10, 30).getRed(), 0x80);
    for (const int y : {41, 60, 99})
        EXPECT_EQ(tall.getPixelAt(10, y), colour) << "row " << y;
    EXPECT_LT(shortWell.getPixelAt(10, 10).getRed(), 0x80);
    // At row 10 the short well is halfway through its 20-unit fade, the tall one only a quarter
    // through its 40, so the short one is lighter there.
    EXPECT_GT(shortWell.getPixelAt(10, 10).getRed(), tall.getPixelAt(10, 10).getRed());
}

// The lower lip sits one unit below the well, inset by the corner radius, and vanishes
// when the well is narrower than its two corners.
TEST(Depth, RecessEdgeLipNeedsRoomBetweenTheCorners)
{
    struct Case
    {
        float width, radius;
        bool lip;
    };
    // A width of 30 with radius 4 leaves 22 units for the lip. Radius 16 needs 32 of 30, and
    // radius 4 needs 8 of 7, so neither leaves room.
    for (const auto c : {Case{30, 4, true}, Case{30, 16, false}, Case{7, 4, false}})
    {
        auto image = blank(40, 20);
        {
            juce::Graphics g(image);
            plx::depth::recessEdge(g, {0, 0, c.width, 12}, c.radius);
        }
        bool lipSeen = false;
        // The well is 12 high, so row 12 is the first one below it.
        for (int x = 0; x < 40; ++x)
            lipSeen = lipSeen || image.getPixelAt(x, 12).getAlpha() != 0;
        EXPECT_EQ(lipSeen, c.lip) << "width " << c.width << " radius " << c.radius;
        // With radius 4 this is column 3, the last one before the lip may start.
        if (c.lip)
            EXPECT_EQ(image.getPixelAt(static_cast<int>(c.radius) - 1, 12).getAlpha(), 0);
    }
}

TEST(Depth, ShadowBelowClampsItsAlpha)
{
    // Alphas of -1 and 3 must act as 0 and 1, giving 0 and 255.
    for (const auto [alpha, expected] : {std::pair{-1.0f, 0}, std::pair{0.5f, 128}, std::pair{3.0f, 255}})
    {
        auto image = blank(10, 30);
        {
            juce::Graphics g(image);
            plx::depth::shadowBelow(g, {0, 0, 10, 10}, 10.0f, alpha);
        }
        // The centre of row 10 is half a unit into a 10-unit fade, so 0.95 of the alpha is left.
        // For 255 that is about 242, give or take 14; for 0 only rounding is allowed.
        EXPECT_NEAR(image.getPixelAt(5, 10).getAlpha(), expected * 0.95, expected * 0.05 + 1) << alpha;
        // Row 9 is still inside the rectangle and row 20 is just past the shadow's end: both must
        // stay untouched.
        EXPECT_EQ(image.getPixelAt(5, 9).getAlpha(), 0);
        EXPECT_EQ(image.getPixelAt(5, 20).getAlpha(), 0);
    }
}
} // namespace
