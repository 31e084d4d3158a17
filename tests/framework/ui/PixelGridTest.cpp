/*
 * Checks the drawing of scaled pictures straight onto device pixels. A drawer inside a scaled
 * content component paints a random picture either with JUCE's own transform or through a pixel
 * grid, and the two results are compared. The grid is taken from the component and graphics
 * context during a paint and holds the scale and sub-pixel origin; renderScaled uses it to fill a
 * picture, which the grid then copies out. The last test has the sparse variant, prepared before
 * it renders, reproduce the full result from the visible source pixels alone.
 */
#include "framework/ui/PixelGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
/** Draws `source` over `placement` either through the renderer's own scaled drawing or as a
    device-pixel picture made by renderScaled and copied one to one. */
struct Drawer : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xFF203040));
        if (!useGrid)
        {
            // The reference path: the source is stretched to the placement's size, then moved to
            // its corner. A 23 × 17 source on a 69 × 51 placement is enlarged three times.
            g.drawImageTransformed(source,
                                   juce::AffineTransform::scale(placement.getWidth() / source.getWidth(),
                                                                placement.getHeight() / source.getHeight())
                                       .translated(placement.getX(), placement.getY()));
            return;
        }
        // The grid depends on the transform the context has now, so it is taken anew at each
        // paint. It is kept as well for the test that inspects it.
        const auto grid = plx::PixelGrid::of(*this, g);
        lastGrid = grid;
        // Two spare pixels on every side bring the placement's surroundings into the comparison,
        // so colour spilling over its edges would show.
        const auto pixels = grid.pixelsTouching(placement).expanded(2);
        // The picture is not cleared. That works because renderScaled is asked for its whole area
        // and writes transparent pixels outside the placement.
        juce::Image picture(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false,
                            juce::SoftwareImageType());
        // The position says which device pixel the picture's top left corner stands for, and the
        // last argument which device pixels to work out. Here they describe the same area.
        plx::renderScaled(source, placement, grid, picture, pixels.getPosition(), pixels);
        grid.draw(g, picture, pixels.getPosition());
    }

    juce::Image source;
    juce::Rectangle<float> placement;
    bool useGrid = false;
    plx::PixelGrid lastGrid;
};

/** A window whose content is scaled as the product's editor scales it, holding the drawer at
    a position that falls between device pixels. */
struct GridScene
{
    GridScene(float contentScale, juce::Point<int> at)
    {
        top.setSize(200, 160);
        top.addAndMakeVisible(content);
        content.setBounds(0, 0, 160, 120);
        // This scale multiplies with the device scale given to paint: 1.25 and 1.6 make 2 device
        // pixels per drawer unit.
        content.setTransform(juce::AffineTransform::scale(contentScale));
        content.addAndMakeVisible(drawer);
        drawer.setBounds(at.x, at.y, 120, 90);
    }

    // Painting the same scene twice with only the flag changed leaves the drawing method as the
    // one difference between the images.
    juce::Image paint(bool useGrid, float deviceScale)
    {
        drawer.useGrid = useGrid;
        juce::Image image(juce::Image::RGB, juce::roundToInt(200 * deviceScale),
                          juce::roundToInt(160 * deviceScale), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(deviceScale));
        top.paintEntireComponent(g, false);
        return image;
    }

    juce::Component top, content;
    Drawer drawer;
};

/** A premultiplied picture of random colours and opacities, with a transparent border when
    asked (as a blurred grid has) and some fully transparent pixels inside. */
juce::Image randomPicture(int w, int h, unsigned seed)
{
    // A fixed seed gives the same picture at each run of a build, so a failure can be repeated
    // from the seed in its message.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // About 40 in 256 pixels are skipped and stay transparent from the cleared image,
            // which puts hard steps in opacity between neighbours.
            if (byte(random) < 40)
                continue;
            image.setPixelAt(
                x, y,
                juce::Colour(static_cast<juce::uint8>(byte(random)), static_cast<juce::uint8>(byte(random)),
                             static_cast<juce::uint8>(byte(random)), static_cast<juce::uint8>(byte(random))));
        }
    return image;
}

// Returns the largest gap in one colour channel at one pixel, not a sum, so a single bad pixel
// shows. Alpha is left out, as the scene images compared have none. Both images must have the same
// size.
int largestDifference(const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            worst = std::max({worst, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                              std::abs(p.getBlue() - q.getBlue())});
        }
    return worst;
}
} // namespace

TEST(PixelGrid, GridOfAScaledChildHoldsItsScaleAndSubPixelOrigin)
{
    GridScene scene(1.25f, {13, 27});
    // Has to paint with the grid: the other path returns before it stores lastGrid.
    scene.paint(true, 1.0f);
    EXPECT_FLOAT_EQ(scene.drawer.lastGrid.scale, 1.25f);
    EXPECT_NEAR(scene.drawer.lastGrid.offsetX, 0.25f, 1e-4f); // 13 × 1.25 = 16.25
    EXPECT_NEAR(scene.drawer.lastGrid.offsetY, 0.75f, 1e-4f); // 27 × 1.25 = 33.75
    const auto pixels = scene.drawer.lastGrid.pixelsTouching({0.0f, 0.0f, 4.0f, 4.0f});
    EXPECT_EQ(pixels, juce::Rectangle<int>(0, 0, 6, 6)) << "5.25 and 5.75 device pixels, from inside pixel 0";
}

// The picture made here and copied one to one looks as the renderer's own scaled drawing, to
// within the renderer's rounding of a sample position (one 1/256 step across and one down,
// two levels at most between neighbours as far apart as black and white): upscaled grids,
// images at the editor's scales, placements whose edges cut device pixels, and sources of one
// row or column.
TEST(PixelGrid, RenderScaledMatchesTheRenderersOwnDrawing)
{
    struct Case
    {
        const char* name;
        float contentScale, deviceScale;
        juce::Point<int> at;
        juce::Rectangle<float> placement;
        int w, h;
    };
    // The cases cover combined scales of 1.25 and 2. Sources of a single row or column have no
    // neighbour to blend with in that direction, so reading past their edge would show there.
    const Case cases[] = {
        {"image at 100 %", 1.25f, 1.0f, {13, 27}, {1.0f, 42.0f - 30.0f, 61.0f, 37.0f}, 61, 37},
        {"image at 160 %", 1.25f, 1.6f, {13, 27}, {1.0f, 12.0f, 61.0f, 37.0f}, 61, 37},
        {"grid enlarged three times", 1.25f, 1.0f, {10, 21}, {1.0f, 2.0f, 69.0f, 51.0f}, 23, 17},
        {"grid enlarged at 160 %", 1.25f, 1.6f, {10, 21}, {1.0f, 2.0f, 69.0f, 51.0f}, 23, 17},
        {"fractional placement", 1.25f, 1.0f, {3, 5}, {2.5f, 3.25f, 40.0f, 30.0f}, 16, 12},
        {"whole-pixel scale", 1.0f, 2.0f, {7, 9}, {4.0f, 6.0f, 50.0f, 40.0f}, 25, 20},
        {"one column and one row", 1.25f, 1.0f, {5, 5}, {10.0f, 10.0f, 3.0f, 40.0f}, 1, 13},
        {"one row", 1.25f, 1.0f, {5, 5}, {10.0f, 10.0f, 40.0f, 3.0f}, 13, 1},
    };
    unsigned seed = 1;
    for (const auto& c : cases)
    {
        GridScene scene(c.contentScale, c.at);
        // The seed has already moved on when the message is built, which is why it reports seed -
        // 1.
        scene.drawer.source = randomPicture(c.w, c.h, seed++);
        scene.drawer.placement = c.placement;
        const auto reference = scene.paint(false, c.deviceScale);
        const auto ours = scene.paint(true, c.deviceScale);
        EXPECT_LE(largestDifference(reference, ours), 2) << c.name << " (seed " << seed - 1 << ")";
    }
}

TEST(PixelGrid, RenderScaledWritesOnlyTheAskedPixelsAndClearsOutsideThePlacement)
{
    const auto source = randomPicture(8, 8, 7);
    juce::Image target(juce::Image::ARGB, 40, 40, false, juce::SoftwareImageType());
    // Red marks pixels that were never written. The asked area covers x 5 to 34 and y 5 to 14, so
    // (4, 5) and (5, 15) lie just outside it and must keep the mark, while asked pixels off the
    // placement must turn fully transparent.
    target.clear(target.getBounds(), juce::Colours::red);
    // The expected positions read units as device pixels, so they rely on a default grid having
    // scale 1 and no offset.
    const plx::PixelGrid grid;
    plx::renderScaled(source, {10.0f, 10.0f, 16.0f, 16.0f}, grid, target, {0, 0}, {5, 5, 30, 10});
    EXPECT_EQ(target.getPixelAt(4, 5), juce::Colours::red) << "left of the asked pixels";
    EXPECT_EQ(target.getPixelAt(5, 15), juce::Colours::red) << "below them";
    EXPECT_EQ(target.getPixelAt(6, 6).getARGB(), 0u) << "outside the placement";
    EXPECT_EQ(target.getPixelAt(30, 12).getARGB(), 0u) << "right of the placement";
}

// Working out only the device pixels that read a sparse picture's visible pixels gives, in the
// device pixels it covers, the very values of renderScaled, and nothing elsewhere in them.
TEST(PixelGrid, SparseScalingMatchesRenderScaledWhereItCovers)
{
    std::mt19937 random(4);
    // One value in 25 keeps its pixel, leaving about four in a hundred of the random picture.
    std::uniform_int_distribution<int> pick(0, 24);
    auto source = randomPicture(60, 30, 11);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            if (pick(random) != 0)
                source.setPixelAt(x, y, juce::Colours::transparentBlack);
    for (const float scale : {1.25f, 2.0f, 1.5f})
    {
        plx::PixelGrid grid;
        grid.scale = scale;
        grid.offsetX = 0.25f;
        grid.offsetY = 0.5f;
        const juce::Rectangle<float> placement{1.0f, 3.0f, 60.0f, 30.0f};
        // At scale 1.25 the placement spans device x 1.5 to 76.5 and y 4.25 to 41.75, so the area
        // starts at (1, 4) and is 76 × 38. Its origin is not zero, so device positions need
        // shifting before they index an image.
        const auto pixels = grid.pixelsTouching(placement);
        juce::Image whole(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false,
                          juce::SoftwareImageType());
        plx::renderScaled(source, placement, grid, whole, pixels.getPosition(), pixels);

        plx::SparseScaling sparse;
        // Needs only the source's size, not its pixels; the visible ones are handed to render
        // afterwards.
        sparse.prepare(60, 30, placement, grid, pixels);
        // An empty area would make the comparison below pass without looking at a pixel.
        ASSERT_FALSE(sparse.covered().isEmpty());
        std::vector<juce::Point<int>> spots;
        {
            // Premultiplied pixels with no opacity are zero in all channels, so a non-zero value
            // means visible. A visible pixel missing from the list would leave its share out of
            // the result.
            const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < 60; ++x)
                    if (reinterpret_cast<const juce::PixelARGB*>(in.getPixelPointer(x, y))->getNativeARGB() !=
                        0)
                        spots.emplace_back(x, y);
        }
        // In any order.
        std::shuffle(spots.begin(), spots.end(), random);
        // Unlike the full picture, this one starts cleared: render reports only the device pixels
        // it reaches, and the others must read as transparent to match.
        juce::Image scattered(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true,
                              juce::SoftwareImageType());
        int reached = 0;
        // Each value is stored, not blended, so it has to be the finished colour of its device
        // pixel, with the shares of neighbouring source pixels included.
        sparse.render(source, spots, [&](juce::Point<int> at, juce::PixelARGB p) {
            ++reached;
            const auto local = at - pixels.getPosition();
            const juce::Image::BitmapData out(scattered, juce::Image::BitmapData::writeOnly);
            *reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(local.x, local.y)) = p;
        });
        EXPECT_GT(reached, 0);
        // Moves the covered area from device pixels to positions in the two images. Outside it the
        // sparse result makes no promise, so nothing there is compared.
        const auto area = sparse.covered() - pixels.getPosition();
        const juce::Image::BitmapData a(whole, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b(scattered, juce::Image::BitmapData::readOnly);
        // Counts pixels whose raw values differ at all: unlike the comparison with JUCE's drawing,
        // this one allows no rounding difference.
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing +=
                    reinterpret_cast<const juce::PixelARGB*>(a.getPixelPointer(x, y))->getNativeARGB() !=
                            reinterpret_cast<const juce::PixelARGB*>(b.getPixelPointer(x, y))->getNativeARGB()
                        ? 1
                        : 0;
        EXPECT_EQ(differing, 0) << "at scale " << scale;
    }
}
