/*
 * Checks a component image cache that renders its owner at device resolution and copies the result
 * to the screen. Each scene puts an owner with the cache attached inside a parent and paints the
 * parent at a chosen scale, as a window would. The tests then read the cache's image, offset and
 * scale, and the owner's count of paints and last clip, to tell a fresh render from a reuse. The
 * cache keeps its state between paints, so the order of paints, moves and invalidations within a
 * test matters.
 */
#include "framework/ui/PixelAlignedCache.h"

#include <gtest/gtest.h>

namespace
{
// Records what each paint was asked to cover.
struct Owner : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        ++paints;
        // The clip is in the owner's units, not device pixels, so the tests can compare it with
        // the areas they invalidate.
        lastClip = g.getClipBounds();
        g.fillAll(juce::Colours::orange);
    }
    int paints = 0;
    juce::Rectangle<int> lastClip;
};

// A top-level parent holding a 100 × 50 owner at x = 10 plus a sub-unit shift.
struct Scene
{
    explicit Scene(float shiftX = 0.0f, bool opaque = false)
    {
        top.setSize(300, 200);
        top.addAndMakeVisible(owner);
        owner.setBounds(10, 20, 100, 50);
        owner.setOpaque(opaque);
        // Component bounds are whole numbers, so a position between units can only come from a
        // transform.
        if (shiftX != 0.0f)
            owner.setTransform(juce::AffineTransform::translation(shiftX, 0.0f));
        cache = new plx::PixelAlignedCache(owner);
        // The component takes ownership of the cache here; the raw pointer kept in the scene is
        // valid only as long as the owner holds it.
        owner.setCachedComponentImage(cache);
    }

    /** Paints the whole scene at `scale` device pixels per unit. */
    juce::Image paint(float scale)
    {
        juce::Image image(juce::Image::ARGB, juce::roundToInt(300 * scale), juce::roundToInt(200 * scale),
                          true, juce::SoftwareImageType());
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        top.paintEntireComponent(g, false);
        return image;
    }

    juce::Component top;
    Owner owner;
    plx::PixelAlignedCache* cache = nullptr; // owned by owner
};

TEST(PixelAlignedCache, ImageSpansTheOwnersDevicePixels)
{
    struct Case
    {
        const char* name;
        float shiftX, scale;
        int width, height;
        float offsetX;
    };
    // At scale 1.25 the owner starts at device x = 12.5 and ends at 137.5, touching 126 columns.
    // Down the other axis it runs from 25 to 87.5, touching 63 rows.
    const Case cases[] = {
        {"on the grid", 0.0f, 2.0f, 200, 100, 0.0f},
        // x = 10.25 units at scale 2: device x 20.5, half a pixel in, one more column.
        {"fractional position", 0.25f, 2.0f, 201, 100, 0.5f},
        // 10.49975 × 2 = 20.9995: within a thousandth of the grid counts as on it.
        {"almost on the grid", 0.49975f, 2.0f, 200, 100, 0.0f},
        {"scale 1.25", 0.0f, 1.25f, 126, 63, 0.5f},
    };
    for (const auto& c : cases)
    {
        Scene scene(c.shiftX);
        scene.paint(c.scale);
        EXPECT_EQ(scene.cache->image.getWidth(), c.width) << c.name;
        EXPECT_EQ(scene.cache->image.getHeight(), c.height) << c.name;
        EXPECT_NEAR(scene.cache->lastOffsetX, c.offsetX, 1e-4) << c.name;
        EXPECT_FLOAT_EQ(scene.cache->lastScale, c.scale) << c.name;
        EXPECT_EQ(scene.owner.paints, 1) << c.name;
    }
}

// The cached pixels land on screen pixels one to one: the scene painted through the cache
// equals the scene painted directly.
TEST(PixelAlignedCache, CopiesPixelsWithoutResampling)
{
    Scene cached(0.25f);
    const auto viaCache = cached.paint(2.0f);
    // The reference is the same layout, shift and scale without a cache.
    juce::Component top;
    Owner direct;
    top.setSize(300, 200);
    top.addAndMakeVisible(direct);
    direct.setBounds(10, 20, 100, 50);
    direct.setTransform(juce::AffineTransform::translation(0.25f, 0.0f));
    juce::Image reference(juce::Image::ARGB, 600, 400, true, juce::SoftwareImageType());
    {
        juce::Graphics g(reference);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        top.paintEntireComponent(g, false);
    }
    // The owner covers device x 20.5 to 220.5 and y 40 to 140. The loop adds a margin of about
    // four pixels, so the half-covered edge columns and the empty surroundings are compared too.
    for (int y = 36; y < 144; ++y)
        for (int x = 16; x < 226; ++x)
        {
            const auto a = viaCache.getPixelAt(x, y), b = reference.getPixelAt(x, y);
            ASSERT_LE(std::abs(a.getAlpha() - b.getAlpha()) + std::abs(a.getRed() - b.getRed()) +
                          std::abs(a.getGreen() - b.getGreen()),
                      3)
                << x << ", " << y;
        }
}

TEST(PixelAlignedCache, RepaintsOnlyWhatWasInvalidated)
{
    Scene scene;
    scene.paint(2.0f);
    // A juce::Image is a handle to shared pixels, and comparing two handles asks whether they
    // refer to the same pixels. The later check thus proves that the cache reused its image, not
    // that it made an equal one.
    const auto image = scene.cache->image;
    scene.paint(2.0f);
    EXPECT_EQ(scene.owner.paints, 1);

    // At scale 2 this area falls on whole device pixels, so the repaint has no reason to reach
    // beyond it.
    scene.owner.repaint(10, 10, 20, 20);
    scene.paint(2.0f);
    EXPECT_EQ(scene.owner.paints, 2);
    EXPECT_TRUE(juce::Rectangle<int>(10, 10, 20, 20).contains(scene.owner.lastClip))
        << scene.owner.lastClip.toString();
    EXPECT_TRUE(scene.cache->image == image);
}

TEST(PixelAlignedCache, ScaleChangeOrReleaseRemakesTheImage)
{
    Scene scene;
    scene.paint(1.0f);
    scene.paint(1.25f);
    EXPECT_EQ(scene.cache->image.getWidth(), 126);
    EXPECT_EQ(scene.owner.paints, 2);
    // New pixels hold nothing yet, so the owner has to be painted over its full bounds and not
    // just where it was invalidated.
    EXPECT_TRUE(scene.owner.lastClip.contains(juce::Rectangle<int>(0, 0, 100, 50)));

    scene.cache->releaseResources();
    EXPECT_FALSE(scene.cache->image.isValid());
    scene.paint(1.25f);
    EXPECT_EQ(scene.owner.paints, 3);
    EXPECT_TRUE(scene.owner.lastClip.contains(juce::Rectangle<int>(0, 0, 100, 50)));

    // Moving by whole device pixels keeps the image.
    const auto image = scene.cache->image;
    // Four units at 1.25 are exactly five device pixels: x goes from 12.5 to 17.5 and the
    // half-pixel offset stays, so the old pixels still fit the grid.
    scene.owner.setTopLeftPosition(14, 24);
    scene.paint(1.25f);
    EXPECT_TRUE(scene.cache->image == image);
}

TEST(PixelAlignedCache, OpaqueOwnersGetRgbImages)
{
    // An opaque owner promises to fill its whole area, so its image needs no alpha channel. Any
    // other owner needs one to let the parent show through.
    for (const bool opaque : {true, false})
    {
        Scene scene(0.0f, opaque);
        scene.paint(1.0f);
        EXPECT_EQ(scene.cache->image.getFormat(), opaque ? juce::Image::RGB : juce::Image::ARGB);
    }
}
} // namespace
