#include "framework/ui/LayerCache.h"

namespace plx
{
void LayerCache::draw(juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area,
                      juce::uint64 key, const std::function<void(juce::Graphics&)>& paint)
{
    if (!paintsInSoftware(g))
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(area.getSmallestIntegerContainer());
        paint(g);
        return;
    }
    const auto grid = PixelGrid::of(component, g);
    const bool current = image.isValid() && grid.matches(madeFor) && area == madeArea && key == madeKey;
    if (!current)
    {
        madeFor = grid;
        madeArea = area;
        madeKey = key;
        pixels = grid.pixelsTouching(area);
        image = {};
        if (pixels.isEmpty())
            return;
        // With alpha, so that pixels the area's edges cut blend as they would when drawn.
        image = juce::Image(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics layer(image);
        // Component point c lands on device pixel scale · c + offset, counted from the picture's corner.
        layer.addTransform(juce::AffineTransform::scale(grid.scale)
                               .translated(grid.offsetX - static_cast<float>(pixels.getX()),
                                           grid.offsetY - static_cast<float>(pixels.getY())));
        layer.reduceClipRegion(area.getSmallestIntegerContainer());
        paint(layer);
    }
    grid.draw(g, image, pixels.getPosition());
}

void LayerCache::reset()
{
    image = {};
}
} // namespace plx
