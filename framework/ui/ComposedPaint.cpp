#include "framework/ui/ComposedPaint.h"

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
        const Frame composing{frame, pixels.getPosition(), grid};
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
