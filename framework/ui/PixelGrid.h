#pragma once

// Where a component's units fall on the device's pixels while it paints: how many device
// pixels one unit spans and where the component's origin lies inside its device pixel.
// Pictures kept in device pixels are copied through it one to one, without resampling, at
// any editor scale and any fractional position; and an image that the renderer would scale
// can be turned into such a picture here, pixel for pixel as the renderer draws it, for just
// the part that changed. Painting thread under the message thread's lock.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace plx
{
struct PixelGrid
{
    /** Device pixels per unit of the component, at least 0.01. */
    float scale = 1.0f;
    /** Where the component's origin lies inside its device pixel, 0 <= offset < 1 (within a
        thousandth of a whole pixel counts as on it). */
    float offsetX = 0.0f, offsetY = 0.0f;

    /** The grid that `component` is painted on through `g`, whose origin is the component's
        own. */
    static PixelGrid of(const juce::Component& component, const juce::Graphics& g);

    // Device pixels are counted from the one that holds the component's origin.

    /** The device pixels that `area` (component units) touches. */
    juce::Rectangle<int> pixelsTouching(juce::Rectangle<float> area) const;
    /** The device pixels that lie whole inside `area` (component units). */
    juce::Rectangle<int> pixelsInside(juce::Rectangle<float> area) const;
    /** The component units that the device pixels cover. */
    juce::Rectangle<float> unitsOf(juce::Rectangle<int> pixels) const;
    /** Copies `image` (device pixels) through g's clip with its pixel (0, 0) on device pixel
        `at`, one to one. g's origin is the component's. */
    void draw(juce::Graphics& g, const juce::Image& image, juce::Point<int> at) const;

    /** Same scale within 1e-4 and same offsets within a thousandth of a pixel. */
    bool matches(const PixelGrid& other) const;
};

/** Whether g paints through the software renderer, whose drawing the device-pixel pictures
    here reproduce; other renderers (OpenGL) are given the original drawing calls. */
bool paintsInSoftware(const juce::Graphics& g);

/** Writes into the device pixels `pixels` of `target` (whose pixel (0, 0) is device pixel
    `targetAt`) what the software renderer paints when it draws `source` (ARGB, premultiplied)
    stretched over `placement` (component units) with medium resampling quality: bilinear
    samples, the renderer's handling of the source's outer rows and columns, and its partial
    cover of device pixels that the placement's edges cut, so that the result blended one to
        one looks as the renderer's own drawing. Pixels outside the placement become transparent.
    Without `smooth`, the renderer's low quality: the nearest source pixel. `alpha` is the
    opacity the renderer draws images at (the alpha of the context's colour); a drawing that
    only moves the image by whole pixels, or nearly, is the renderer's plain copy.
    It differs from the renderer only where the renderer rounds a sample position to the
    neighbouring 1/256 of a pixel, across or down (at most two levels per channel, between
        source pixels as far apart as black and white). The cover of cut pixels is the
    placement's own: copied through a clip whose soft edge cuts the same pixels, they would be
    covered twice where the renderer covers them once. */
void renderScaled(const juce::Image& source, juce::Rectangle<float> placement, const PixelGrid& grid,
                  juce::Image& target, juce::Point<int> targetAt, juce::Rectangle<int> pixels,
                  bool smooth = true, int alpha = 255);
/** Where a scaled drawing of a sparse source can show anything: given for each source row the
    columns that hold visible pixels (an empty range for none), the device pixels that
    renderScaled has to fill, as rectangles that never overlap, each over a few device rows
    and the device columns whose samples reach the visible columns of the source rows those
    device rows sample. */
void scaledFootprint(const std::vector<juce::Range<int>>& rowColumns, int sourceWidth,
                     juce::Rectangle<float> placement, const PixelGrid& grid,
                     std::vector<juce::Rectangle<int>>& footprint);
/** renderScaled for a source with few visible pixels, in time that grows with those pixels
    instead of the area: each visible pixel adds its weighted share to the device pixels whose
    samples read it, in the renderer's integer sums, and only the device pixels reached are
    finished. It covers the device pixels of a region where the renderer mixes four source
    pixels at full cover; the placement's edges are left to renderScaled. Painting thread. */
class SparseScaling
{
public:
    /** For a source of `width` × `height` pixels stretched over `placement` on `grid`, within
        the device pixels `region`. */
    void prepare(int width, int height, juce::Rectangle<float> placement, const PixelGrid& grid,
                 juce::Rectangle<int> region);
    /** The device pixels it covers. */
    juce::Rectangle<int> covered() const { return area; }
    /** Adds the visible (premultiplied) source pixel at (x, y). */
    void add(int x, int y, juce::PixelARGB pixel);
    /** Hands each device pixel reached since the last call, with what the renderer draws
        there, to visit(juce::Point<int>, juce::PixelARGB), once each. */
    template <typename Visit> void finish(Visit&& visit)
    {
        for (const auto at : reached)
        {
            const int i = at.y * area.getWidth() + at.x;
            auto* sum = sums.data() + static_cast<std::size_t>(i) * 4;
            juce::PixelARGB pixel;
            auto* bytes = reinterpret_cast<juce::uint8*>(&pixel);
            for (int ch = 0; ch < 4; ++ch)
            {
                bytes[ch] = static_cast<juce::uint8>((256u * 128u + sum[ch]) >> 16);
                sum[ch] = 0;
            }
            marks[static_cast<std::size_t>(i)] = 0;
            visit(area.getPosition() + at, pixel);
        }
        reached.clear();
    }

private:
    juce::Rectangle<int> area;
    // Per source column and row, the device columns and rows (from the area's corner) that
    // sample it first; per device column and row, the renderer's 1/256 step of the sample.
    std::vector<int> columnFrom, columnTo, rowFrom, rowTo, subX, subY;
    std::vector<juce::uint32> sums;
    std::vector<juce::uint8> marks;
    /** The device pixels reached, from the area's corner. */
    std::vector<juce::Point<int>> reached;
};
} // namespace plx
