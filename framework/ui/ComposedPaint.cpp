#include "framework/ui/ComposedPaint.h"

#include <algorithm>
#include <cstring>

namespace plx
{
namespace
{
void copyPixels(const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData in(from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out(to, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < in.height; ++y)
        std::memcpy(out.getLinePointer(y), in.getLinePointer(y),
                    static_cast<std::size_t>(in.width * in.pixelStride));
}
} // namespace

void ComposedPaint::Frame::blend(const juce::Image& picture, juce::Point<int> at,
                                 juce::Rectangle<int> pixels) const
{
    pixels = pixels.getIntersection(picture.getBounds() + at).getIntersection(image.getBounds() + origin);
    if (pixels.isEmpty())
        return;
    const juce::Image::BitmapData src(picture, pixels.getX() - at.x, pixels.getY() - at.y, pixels.getWidth(),
                                      pixels.getHeight());
    juce::Image::BitmapData dst(image, pixels.getX() - origin.x, pixels.getY() - origin.y, pixels.getWidth(),
                                pixels.getHeight(), juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.getHeight(); ++y)
    {
        const auto* from = reinterpret_cast<const juce::PixelARGB*>(src.getLinePointer(y));
        auto* to = dst.getLinePointer(y);
        // The renderer's own blend, pixel for pixel; clear pixels leave the frame as it is.
        for (int x = 0; x < pixels.getWidth(); ++x, to += dst.pixelStride)
            if (from[x].getNativeARGB() != 0)
                reinterpret_cast<juce::PixelRGB*>(to)->blend(from[x]);
    }
}

void ComposedPaint::Frame::blendScaled(const juce::Image& source, juce::Rectangle<float> placement,
                                       bool smooth, int alpha) const
{
    const auto pixels = grid.pixelsTouching(placement).getIntersection(image.getBounds() + origin);
    if (pixels.isEmpty())
        return;
    if (!scratch.isValid() || scratch.getWidth() < pixels.getWidth() ||
        scratch.getHeight() < pixels.getHeight())
        scratch = juce::Image(juce::Image::ARGB, std::max(pixels.getWidth(), scratch.getWidth()),
                              std::max(pixels.getHeight(), scratch.getHeight()), false);
    renderScaled(source, placement, grid, scratch, pixels.getPosition(), pixels, smooth, alpha);
    blend(scratch, pixels.getPosition(), pixels);
}

ComposedPaint::~ComposedPaint()
{
    if (watched != nullptr)
        watched->removeComponentListener(this);
}

void ComposedPaint::paint(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                          juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& beneath,
                          const std::function<void(juce::Graphics&)>& still,
                          const std::function<void(juce::Graphics&, const Frame*)>& live)
{
    if (!paintsInSoftware(g))
    {
        {
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(area.getSmallestIntegerContainer());
            beneath(g);
        }
        still(g);
        live(g, nullptr);
        return;
    }
    if (watched != &component)
    {
        if (watched != nullptr)
            watched->removeComponentListener(this);
        watched = &component;
        component.addComponentListener(this);
        picture = {};
    }

    const auto grid = PixelGrid::of(component, g);
    const auto wanted = grid.pixelsTouching(area);
    if (wanted.isEmpty())
        return;
    // Component point c lands on device pixel scale · c + offset, counted from the picture's corner.
    const auto transform = juce::AffineTransform::scale(grid.scale)
                               .translated(grid.offsetX - static_cast<float>(wanted.getX()),
                                           grid.offsetY - static_cast<float>(wanted.getY()));
    if (!picture.isValid() || !grid.matches(madeFor) || wanted != pixels || stillKey != madeKey)
    {
        madeFor = grid;
        pixels = wanted;
        madeKey = stillKey;
        // Opaque: the component's area shows what lies beneath it wherever it draws nothing.
        picture = juce::Image(juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics layer(picture);
        layer.addTransform(transform);
        layer.reduceClipRegion(area.getSmallestIntegerContainer());
        {
            juce::Graphics::ScopedSaveState saved(layer);
            beneath(layer);
        }
        still(layer);
    }
    if (!frame.isValid() || frame.getBounds() != picture.getBounds())
        frame = juce::Image(juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), false);
    copyPixels(picture, frame);
    {
        juce::Graphics layer(frame);
        layer.addTransform(transform);
        layer.reduceClipRegion(area.getSmallestIntegerContainer());
        const Frame composing{frame, pixels.getPosition(), grid, scratch};
        live(layer, &composing);
    }
    grid.draw(g, frame, pixels.getPosition());
}

void ComposedPaint::reset()
{
    picture = {};
}

void ComposedPaint::paintParent(juce::Graphics& g, juce::Component& component)
{
    if (auto* parent = component.getParentComponent())
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(-component.getPosition());
        parent->paint(g);
    }
}

void ComposedPaint::componentMovedOrResized(juce::Component&, bool, bool)
{
    reset();
}

void ComposedPaint::componentVisibilityChanged(juce::Component&)
{
    reset();
}

void ComposedPaint::componentParentHierarchyChanged(juce::Component&)
{
    reset();
}

void ComposedPaint::componentBeingDeleted(juce::Component& c)
{
    c.removeComponentListener(this);
    watched = nullptr;
    picture = {};
}
} // namespace plx
