#include "framework/ui/ComposedPaint.h"

#include <algorithm>
#include <cstring>

namespace plx
{
namespace
{
void copyPixels(const juce::Image& from, juce::Point<int> fromAt, juce::Image& to, juce::Point<int> toAt,
                int w, int h)
{
    const juce::Image::BitmapData in(from, fromAt.x, fromAt.y, w, h);
    juce::Image::BitmapData out(to, toAt.x, toAt.y, w, h, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.getLinePointer(y), in.getLinePointer(y),
                    static_cast<std::size_t>(w * in.pixelStride));
}

/** Top-level units per unit of the component, as the pixel grid counts them. */
float topUnitsPerUnit(const juce::Component& component)
{
    const auto* top = component.getTopLevelComponent();
    const auto o = top->getLocalPoint(&component, juce::Point<float>());
    const auto u = top->getLocalPoint(&component, juce::Point<float>(1.0f, 0.0f));
    return u.x - o.x > 0.0f ? u.x - o.x : 1.0f;
}

/** The window's paint reaches a component through each ancestor's transform and position:
    the same calls, in the same order, give the same transform to the last bit. */
void followWindowTransforms(juce::Graphics& g, const juce::Component& component, float topScale)
{
    juce::Array<const juce::Component*> chain;
    for (auto* c = &component; c != nullptr && c->getParentComponent() != nullptr;
         c = c->getParentComponent())
        chain.insert(0, c);
    const auto* top = component.getTopLevelComponent();
    if (topScale != 1.0f)
        g.addTransform(juce::AffineTransform::scale(topScale));
    if (top->isTransformed())
        g.addTransform(top->getTransform());
    for (const auto* c : chain)
    {
        if (c->isTransformed())
            g.addTransform(c->getTransform());
        g.setOrigin(c->getPosition());
    }
}

} // namespace

/** One canvas for every composed component: they paint one after another on the message
    thread. Each ComposedPaint holds it, so it goes with the last of them. */
struct ComposedPaint::Canvas
{
    juce::Image image;

    juce::Image& atLeast(int width, int height)
    {
        if (!image.isValid() || image.getWidth() < width || image.getHeight() < height)
            image = juce::Image(juce::Image::RGB, std::max(width, image.isValid() ? image.getWidth() : 0),
                                std::max(height, image.isValid() ? image.getHeight() : 0), false);
        return image;
    }
};

ComposedPaint::ComposedPaint() = default;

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
        // The renderer's own blend, pixel for pixel; clear pixels leave the frame as it is, and
        // opaque ones replace it, as the blend of an opaque pixel comes to.
        for (int x = 0; x < pixels.getWidth(); ++x, to += dst.pixelStride)
        {
            const auto p = from[x];
            if (p.getAlpha() == 255)
                reinterpret_cast<juce::PixelRGB*>(to)->set(p);
            else if (p.getNativeARGB() != 0)
                reinterpret_cast<juce::PixelRGB*>(to)->blend(p);
        }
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

void ComposedPaint::Frame::drawingWithin(juce::Rectangle<int> devicePixels) const
{
    if (owner != nullptr)
        owner->reopen(devicePixels);
}

void ComposedPaint::Frame::drawingWithin(juce::Rectangle<float> area) const
{
    if (owner != nullptr)
        owner->reopen(grid.pixelsTouching(area).expanded(1));
}

void ComposedPaint::reopen(juce::Rectangle<int> devicePixels)
{
    juce::RectangleList<int> fresh(devicePixels);
    fresh.clipTo(overPixels);
    fresh.subtract(reopened);
    for (const auto& r : fresh)
    {
        const auto inPicture = r - pixels.getPosition();
        copyPixels(bare, inPicture.getPosition(), *canvasNow, r.getPosition() - canvasOrigin, r.getWidth(),
                   r.getHeight());
    }
    reopened.add(fresh);
}

void ComposedPaint::paint(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                          juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& beneath,
                          const std::function<void(juce::Graphics&)>& still,
                          const std::function<void(juce::Graphics&, const Frame*)>& live)
{
    paint(g, component, area, stillKey, beneath, still, live, {}, {});
}

void ComposedPaint::paint(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
                          juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& beneath,
                          const std::function<void(juce::Graphics&)>& still,
                          const std::function<void(juce::Graphics&, const Frame*)>& live,
                          const std::function<void(juce::Graphics&)>& over,
                          const juce::RectangleList<float>& overArea)
{
    // Everything drawn through g, as the component would paint itself.
    const auto paintThrough = [&] {
        {
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(area.getSmallestIntegerContainer());
            beneath(g);
        }
        still(g);
        live(g, nullptr);
        if (over)
            over(g);
    };
    if (!paintsInSoftware(g))
    {
        paintThrough();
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
    // The pixels are composed on a canvas in the window's own device pixels, drawn through the
    // same chain of transforms as the window's paint: what is drawn there lands on the same
    // pixels, with the same edges, as if drawn on the screen.
    auto* top = component.getTopLevelComponent();
    const float topScale = grid.scale / topUnitsPerUnit(component); // device pixels per top-level unit
    const auto origin = top->getLocalPoint(&component, juce::Point<float>()) * topScale;
    const juce::Point<int> whole(static_cast<int>(std::floor(origin.x + 0.001f)),
                                 static_cast<int>(std::floor(origin.y + 0.001f)));
    const auto onCanvas = wanted + whole;
    if (onCanvas.getX() < 0 || onCanvas.getY() < 0)
    {
        // Off the window's top or left edge: no canvas.
        paintThrough();
        return;
    }
    auto& canvas = shared->atLeast(onCanvas.getRight(), onCanvas.getBottom());
    const auto drawOnCanvas = [&](const std::function<void(juce::Graphics&)>& paintIt) {
        juce::Graphics layer(canvas);
        layer.reduceClipRegion(onCanvas);
        followWindowTransforms(layer, component, topScale);
        layer.reduceClipRegion(area.getSmallestIntegerContainer());
        paintIt(layer);
    };

    if (!picture.isValid() || !grid.matches(madeFor) || wanted != pixels || stillKey != madeKey ||
        madeWithOver != static_cast<bool>(over))
    {
        madeWithOver = static_cast<bool>(over);
        madeFor = grid;
        pixels = wanted;
        madeKey = stillKey;
        // Opaque: the component's area shows what lies beneath it wherever it draws nothing.
        canvas.clear(onCanvas);
        drawOnCanvas([&](juce::Graphics& layer) {
            {
                juce::Graphics::ScopedSaveState saved(layer);
                beneath(layer);
            }
            still(layer);
        });
        picture = juce::Image(juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), false);
        ++stillVersion;
        if (over)
        {
            bare = juce::Image(juce::Image::RGB, pixels.getWidth(), pixels.getHeight(), false);
            copyPixels(canvas, onCanvas.getPosition(), bare, {}, pixels.getWidth(), pixels.getHeight());
            drawOnCanvas(over);
            overPixels.clear();
            for (const auto& r : overArea)
                overPixels.add(grid.pixelsTouching(r).expanded(1).getIntersection(pixels));
        }
        else
            bare = {};
        copyPixels(canvas, onCanvas.getPosition(), picture, {}, pixels.getWidth(), pixels.getHeight());
    }
    copyPixels(picture, {}, canvas, onCanvas.getPosition(), pixels.getWidth(), pixels.getHeight());
    reopened.clear();
    canvasNow = &canvas;
    canvasOrigin = -whole;
    drawOnCanvas([&](juce::Graphics& layer) {
        const Frame composing{canvas, -whole, grid, scratch, stillVersion, over ? this : nullptr};
        live(layer, &composing);
    });
    // What the live part drew within the over layer's reach goes under it. The layer is drawn
    // whole over the still picture without it, as it would be drawn after the live part: a
    // clip that cut its shapes would round their partly covered pixels differently.
    if (over && !reopened.isEmpty())
    {
        auto rest = overPixels;
        rest.subtract(reopened);
        for (const auto& r : rest)
            copyPixels(bare, r.getPosition() - pixels.getPosition(), canvas, r.getPosition() + whole,
                       r.getWidth(), r.getHeight());
        drawOnCanvas(over);
    }
    canvasNow = nullptr;
    grid.draw(g, canvas.getClippedImage(onCanvas), pixels.getPosition());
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
