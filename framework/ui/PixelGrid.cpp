#include "framework/ui/PixelGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plx
{
namespace
{
// Distances below these count as none: a scale within 1e-4, an offset or an edge within a
// thousandth of a pixel of the grid.
constexpr float scaleTolerance = 0.0001f;
constexpr float pixelTolerance = 0.001f;
// A copy is placed this far (device pixels) past the whole pixel, so that rounding in the
// transform cannot put it a hair before it, where the renderer would resample the image.
constexpr float copyNudge = 1.0f / 512.0f;

float fraction(float p)
{
    const float f = p - std::floor(p);
    return f > 1.0f - pixelTolerance ? 0.0f : f;
}

/** One axis of a scaled drawing, per device pixel: the source pixel and the 1/256 step of the
    bilinear sample, and the pixel's cover by the placement as the renderer's edge table
    counts it (0 outside, 256 for whole). */
struct Axis
{
    std::vector<int> low, sub, cover;

    /** Device pixels from..to-1; the source has `size` pixels; the placement starts at device
        position `origin` and spans `step` device pixels per source pixel. */
    void prepare(int from, int to, int size, float origin, float step)
    {
        const auto n = static_cast<std::size_t>(std::max(to - from, 0));
        low.resize(n);
        sub.resize(n);
        cover.resize(n);
        // The edges as the renderer's edge table holds them, in 1/256 of a pixel.
        const int start = juce::roundToInt(origin * 256.0f);
        const int end = juce::roundToInt((origin + step * static_cast<float>(size)) * 256.0f);
        for (std::size_t i = 0; i < n; ++i)
        {
            const int pixel = from + static_cast<int>(i);
            // The renderer samples a pixel's centre, moved back half a source pixel.
            const float at = (static_cast<float>(pixel) + 0.5f - origin) / step;
            const int hiRes = static_cast<int>(at * 256.0f) - 128;
            low[i] = hiRes >> 8;
            sub[i] = hiRes & 255;
            const int left = std::max(start, pixel * 256);
            const int right = std::min(end, pixel * 256 + 256);
            cover[i] = std::max(right - left, 0);
        }
    }
};

/** The renderer's weight for a pixel that its edge table covers by `columnCover` (0..256)
    across and `rowLevel` (0..255) down: whole pixels and long runs are drawn as they are, cut
    ones scaled by their level. */
int edgeWeight(int columnCover, int rowLevel)
{
    if (columnCover >= 256)
        return rowLevel < 0xfe ? rowLevel : 256;
    const int level = (columnCover * rowLevel) >> 8;
    return level >= 255 ? 256 : level;
}
} // namespace

PixelGrid PixelGrid::of(const juce::Component& component, const juce::Graphics& g)
{
    PixelGrid grid;
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    grid.scale = s > 0.01f ? s : 0.01f;
    const auto* top = component.getTopLevelComponent();
    const auto o = top->getLocalPoint(&component, juce::Point<float>(0.0f, 0.0f));
    const auto u = top->getLocalPoint(&component, juce::Point<float>(1.0f, 0.0f));
    // Top-level units per component unit: the scale between them that the grid's scale holds.
    const float k = u.x - o.x > 0.0f ? u.x - o.x : 1.0f;
    grid.offsetX = fraction(o.x * grid.scale / k);
    grid.offsetY = fraction(o.y * grid.scale / k);
    return grid;
}

juce::Rectangle<int> PixelGrid::pixelsTouching(juce::Rectangle<float> area) const
{
    const int x0 = static_cast<int>(std::floor(area.getX() * scale + offsetX + pixelTolerance));
    const int y0 = static_cast<int>(std::floor(area.getY() * scale + offsetY + pixelTolerance));
    const int x1 = static_cast<int>(std::ceil(area.getRight() * scale + offsetX - pixelTolerance));
    const int y1 = static_cast<int>(std::ceil(area.getBottom() * scale + offsetY - pixelTolerance));
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

juce::Rectangle<float> PixelGrid::unitsOf(juce::Rectangle<int> pixels) const
{
    const auto p = pixels.toFloat();
    return {(p.getX() - offsetX) / scale, (p.getY() - offsetY) / scale, p.getWidth() / scale,
            p.getHeight() / scale};
}

void PixelGrid::draw(juce::Graphics& g, const juce::Image& image, juce::Point<int> at) const
{
    if (!image.isValid() || g.isClipEmpty())
        return;
    juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(1.0f);
    g.drawImageTransformed(image,
                           juce::AffineTransform::translation(static_cast<float>(at.x) - offsetX + copyNudge,
                                                              static_cast<float>(at.y) - offsetY + copyNudge)
                               .scaled(1.0f / scale));
}

bool PixelGrid::matches(const PixelGrid& other) const
{
    return std::abs(scale - other.scale) < scaleTolerance &&
           std::hypot(offsetX - other.offsetX, offsetY - other.offsetY) < pixelTolerance;
}

bool paintsInSoftware(const juce::Graphics& g)
{
    return dynamic_cast<const juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext()) != nullptr;
}

void renderScaled(const juce::Image& source, juce::Rectangle<float> placement, const PixelGrid& grid,
                  juce::Image& target, juce::Point<int> targetAt, juce::Rectangle<int> pixels)
{
    pixels = pixels.getIntersection(target.getBounds() + targetAt);
    if (pixels.isEmpty())
        return;
    juce::Image::BitmapData out(target, pixels.getX() - targetAt.x, pixels.getY() - targetAt.y,
                                pixels.getWidth(), pixels.getHeight(), juce::Image::BitmapData::writeOnly);
    const int w = source.getWidth(), h = source.getHeight();
    if (w <= 0 || h <= 0 || placement.isEmpty())
    {
        for (int y = 0; y < pixels.getHeight(); ++y)
            std::fill_n(out.getLinePointer(y), static_cast<std::size_t>(pixels.getWidth()) * 4,
                        juce::uint8(0));
        return;
    }
    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);

    thread_local Axis across, down;
    across.prepare(pixels.getX(), pixels.getRight(), w, placement.getX() * grid.scale + grid.offsetX,
                   placement.getWidth() / static_cast<float>(w) * grid.scale);
    down.prepare(pixels.getY(), pixels.getBottom(), h, placement.getY() * grid.scale + grid.offsetY,
                 placement.getHeight() / static_cast<float>(h) * grid.scale);

    const int maxX = w - 1, maxY = h - 1;
    const auto n = static_cast<std::size_t>(pixels.getWidth());
    // The source columns the samples read, and per column the two rows' bilinear sums.
    const int firstColumn = std::clamp(across.low.front(), 0, maxX);
    const int lastColumn = std::clamp(across.low.back() + 1, 0, maxX);
    thread_local std::vector<juce::uint32> sums;
    sums.resize(static_cast<std::size_t>(lastColumn - firstColumn + 1) * 4);

    for (int row = 0; row < pixels.getHeight(); ++row)
    {
        auto* dest = out.getLinePointer(row);
        const auto r = static_cast<std::size_t>(row);
        const int rowLevel = std::min(down.cover[r], 255);
        if (rowLevel == 0)
        {
            std::fill_n(dest, n * 4, juce::uint8(0));
            continue;
        }
        const int loY = down.low[r];
        const auto sy = static_cast<juce::uint32>(down.sub[r]);
        // Inside the source vertically the sample mixes two rows; above or below it takes the
        // outer row alone, as the renderer does.
        const bool between = loY >= 0 && loY < maxY;
        const int edgeRow = loY < 0 ? 0 : maxY;
        if (between)
        {
            const auto* upper = in.getLinePointer(loY);
            const auto* lower = in.getLinePointer(loY + 1);
            for (int c = firstColumn; c <= lastColumn; ++c)
            {
                auto* s = sums.data() + static_cast<std::size_t>(c - firstColumn) * 4;
                const auto* a = upper + c * 4;
                const auto* b = lower + c * 4;
                for (int ch = 0; ch < 4; ++ch)
                    s[ch] = (256 - sy) * a[ch] + sy * b[ch];
            }
        }
        const auto* edgeLine = in.getLinePointer(edgeRow);

        for (std::size_t i = 0; i < n; ++i, dest += 4)
        {
            const int columnCover = across.cover[i];
            if (columnCover == 0)
            {
                dest[0] = dest[1] = dest[2] = dest[3] = 0;
                continue;
            }
            const int loX = across.low[i];
            const auto sx = static_cast<juce::uint32>(across.sub[i]);
            juce::uint32 c[4];
            if (loX >= 0 && loX < maxX)
            {
                if (between)
                {
                    const auto* s = sums.data() + static_cast<std::size_t>(loX - firstColumn) * 4;
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = (256 * 128 + (256 - sx) * s[ch] + sx * s[ch + 4]) >> 16;
                }
                else
                {
                    const auto* a = edgeLine + loX * 4;
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = (128 + (256 - sx) * a[ch] + sx * a[ch + 4]) >> 8;
                }
            }
            else
            {
                const int column = loX < 0 ? 0 : maxX;
                if (between)
                {
                    const auto* s = sums.data() + static_cast<std::size_t>(column - firstColumn) * 4;
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = (128 + s[ch]) >> 8;
                }
                else
                {
                    const auto* a = edgeLine + column * 4;
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] = a[ch];
                }
            }
            const int weight = edgeWeight(columnCover, rowLevel);
            if (weight < 256)
                for (auto& v : c)
                    v = (v * static_cast<juce::uint32>(weight)) >> 8;
            for (int ch = 0; ch < 4; ++ch)
                dest[ch] = static_cast<juce::uint8>(c[ch]);
        }
    }
}
} // namespace plx
