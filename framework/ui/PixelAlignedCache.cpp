/*
 * Keeps a component's picture in device pixels and repaints only the parts that have gone stale.
 * Invalidations shrink the valid area; paint() fills in what is missing, marks the whole owner
 * valid again and then copies the image to the screen. A change of scale, sub-pixel offset or size
 * replaces the image and so repaints everything.
 */
#include "framework/ui/PixelAlignedCache.h"

#include "framework/ui/PixelGrid.h"

#include <cmath>

namespace plx
{
namespace
{
// Distances below these count as none: a scale within 1e-4, an offset within a thousandth
// of a pixel, an edge within a thousandth of a pixel of the grid.
constexpr float cacheScaleTolerance = 0.0001f;
constexpr float cachePixelTolerance = 0.001f;
} // namespace

PixelAlignedCache::PixelAlignedCache(juce::Component& c) : owner(c) {}

void PixelAlignedCache::paint(juce::Graphics& g)
{
    const int w = owner.getWidth();
    const int h = owner.getHeight();
    const auto grid = PixelGrid::of(owner, g);
    const float S = grid.scale;
    const float fx = grid.offsetX;
    const float fy = grid.offsetY;

    const int x0 = static_cast<int>(std::floor(fx + cachePixelTolerance));
    const int y0 = static_cast<int>(std::floor(fy + cachePixelTolerance));
    // The tolerance keeps rounding noise from adding a column: width 100 at scale 1.5 and offset 0
    // gives 150 pixels, while offset 0.25 ends at 150.25 and needs 151.
    const int x1 = static_cast<int>(std::ceil(static_cast<float>(w) * S + fx - cachePixelTolerance));
    const int y1 = static_cast<int>(std::ceil(static_cast<float>(h) * S + fy - cachePixelTolerance));
    const int iw = std::max(x1 - x0, 1);
    const int ih = std::max(y1 - y0, 1);

    const bool reuse = image.isValid() && std::abs(S - lastScale) < cacheScaleTolerance &&
                       std::hypot(fx - lastOffsetX, fy - lastOffsetY) < cachePixelTolerance &&
                       image.getWidth() == iw && image.getHeight() == ih;
    if (!reuse)
    {
        // The framework here has no per-context preference for temporary images; the
        // default type is what its own component cache uses.
        const bool opaque = owner.isOpaque();
        image = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB, iw, ih, !opaque);
        lastScale = S;
        lastOffsetX = fx;
        lastOffsetY = fy;
        validArea.clear();
        ++version;
    }

    const juce::Rectangle<int> bounds(0, 0, w, h);
    if (!validArea.containsRectangle(bounds))
    {
        juce::Graphics ig(image);
        ig.addTransform(juce::AffineTransform::scale(S).translated(fx - static_cast<float>(x0),
                                                                   fy - static_cast<float>(y0)));
        // Clipping out the current parts leaves their pixels untouched by both the clearing and
        // the repaint.
        for (const auto& r : validArea)
            ig.excludeClipRegion(r);
        if (!owner.isOpaque())
        {
            ig.setColour(juce::Colours::transparentBlack);
            // Replaces instead of blending; otherwise translucent content would build up over the
            // old pixels.
            ig.getInternalContext().fillRect(bounds, true);
            ig.setColour(juce::Colours::black);
        }
        // The owner's alpha is left out here because it is applied once, when the image is copied
        // below.
        owner.paintEntireComponent(ig, true);
    }

    validArea.clear();
    if (w > 0 && h > 0)
        validArea.add(bounds);

    if (!image.isValid() || g.isClipEmpty())
        return;
    g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
    // Inverse of the transform used for rendering: image pixel p returns to owner unit (p + x0 -
    // fx) / S.
    g.drawImageTransformed(
        image, juce::AffineTransform::translation(static_cast<float>(x0) - fx, static_cast<float>(y0) - fy)
                   .scaled(1.0f / S));
}

bool PixelAlignedCache::invalidateAll()
{
    ++version;
    validArea.clear();
    return true;
}

bool PixelAlignedCache::invalidate(const juce::Rectangle<int>& area)
{
    ++version;
    if (!validArea.isEmpty())
        validArea.subtract(area);
    return true;
}

void PixelAlignedCache::releaseResources()
{
    // The valid area can stay as it is: the next paint finds no image, makes one and clears the
    // area.
    ++version;
    image = juce::Image();
}
} // namespace plx
