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
    instead of the area: only the device pixels whose samples read a visible pixel are worked
    out, each from its four source pixels in the renderer's integer sums. It covers the device
    pixels of a region where the renderer mixes four source pixels at full cover; the
    placement's edges are left to renderScaled. Painting thread. */
class SparseScaling
{
public:
    /** For a source of `width` × `height` pixels stretched over `placement` on `grid`, within
        the device pixels `region`. */
    void prepare(int width, int height, juce::Rectangle<float> placement, const PixelGrid& grid,
                 juce::Rectangle<int> region);
    /** The device pixels it covers. */
    juce::Rectangle<int> covered() const { return area; }
    /** For the visible pixels `spots` of `source` (ARGB, premultiplied; each listed once, in any
        order), hands each device pixel of the covered area that reads one of them and is not
        clear, with what the renderer draws there, to visit(juce::Point<int>, juce::PixelARGB),
        once each. */
    template <typename Visit>
    void render(const juce::Image& source, const std::vector<juce::Point<int>>& spots, Visit&& visit)
    {
        gather(source, spots);
        for (const auto& [at, pixel] : drawn)
            visit(area.getPosition() + at, pixel);
    }

private:
    void gather(const juce::Image& source, const std::vector<juce::Point<int>>& spots);

    juce::Rectangle<int> area;
    // Per source column and row, the device columns and rows (from the area's corner) that
    // sample it first; per device column and row, the source column and row of its first
    // sample and the renderer's 1/256 step of it.
    std::vector<int> columnFrom, columnTo, rowFrom, rowTo, lowX, lowY, subX, subY;
    // The spots' columns sorted by row, where each row's start.
    std::vector<int> rowStart, spotColumns;
    // The device columns of one device row that read a spot, and their marks.
    std::vector<int> columns;
    std::vector<juce::uint8> marks;
    std::vector<std::pair<juce::Point<int>, juce::PixelARGB>> drawn;
};
} // namespace plx
