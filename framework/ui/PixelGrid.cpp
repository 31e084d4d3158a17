#include "framework/ui/PixelGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Device rows that one rectangle of a footprint may span.
constexpr int bandRows = 8;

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
    position `origin` and spans `step` device pixels per source pixel. Smooth (bilinear)
    sampling looks at a pixel's centre less half a source pixel, the nearest sampling at
    its corner. */
    void prepare(int from, int to, int size, float origin, float step, bool smooth = true)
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
            const float at = (static_cast<float>(pixel) + (smooth ? 0.5f : 0.0f) - origin) / step;
            const int hiRes = static_cast<int>(at * 256.0f) - (smooth ? 128 : 0);
            low[i] = hiRes >> 8;
            sub[i] = hiRes & 255;
            const int left = std::max(start, pixel * 256);
            const int right = std::min(end, pixel * 256 + 256);
            cover[i] = std::max(right - left, 0);
        }
    }
};

/** The renderer's weight (of 256) for a pixel that its edge table covers by `columnCover`
    (0..256) across and `rowLevel` (0..255) down, drawn at opacity `extra` (the colour's alpha
    plus one): long runs at their level times the opacity, or whole when that comes to 254 or
    more; cut pixels at their level times the opacity, or at the opacity when whole. */
int edgeWeight(int columnCover, int rowLevel, int extra = 256)
{
    if (columnCover >= 256)
    {
        const int level = (rowLevel * extra) >> 8;
        return level < 0xfe ? level : 256;
    }
    const int level = (columnCover * rowLevel) >> 8;
    return level >= 255 ? extra : (level * extra) >> 8;
}

/** Scales the device pixels of a row (four bytes each, one per entry of `columnCover`) that
    the placement's edges cut, or that a partial row or opacity reaches, by the renderer's
    cover. A full row at full opacity has cut pixels only in the runs at its two ends. */
void weighCutPixels(juce::uint8* row, const std::vector<int>& columnCover, int rowLevel, int extra)
{
    const std::size_t n = columnCover.size();
    const auto weigh = [&](std::size_t i) {
        const int weight = edgeWeight(columnCover[i], rowLevel, extra);
        if (weight < 256)
            for (std::size_t ch = 0; ch < 4; ++ch)
                row[i * 4 + ch] = static_cast<juce::uint8>((row[i * 4 + ch] * weight) >> 8);
    };
    if (rowLevel < 255 || extra < 256)
        for (std::size_t i = 0; i < n; ++i)
            weigh(i);
    else
    {
        for (std::size_t i = 0; i < n && columnCover[i] < 256; ++i)
            weigh(i);
        for (std::size_t i = n; i > 0 && columnCover[i - 1] < 256; --i)
            weigh(i - 1);
    }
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

juce::Rectangle<int> PixelGrid::pixelsInside(juce::Rectangle<float> area) const
{
    const int x0 = static_cast<int>(std::ceil(area.getX() * scale + offsetX - pixelTolerance));
    const int y0 = static_cast<int>(std::ceil(area.getY() * scale + offsetY - pixelTolerance));
    const int x1 = static_cast<int>(std::floor(area.getRight() * scale + offsetX + pixelTolerance));
    const int y1 = static_cast<int>(std::floor(area.getBottom() * scale + offsetY + pixelTolerance));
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
    // Only the part the clip can show: the renderer would walk every row of the whole image.
    const auto shown = (image.getBounds() + at).getIntersection(pixelsTouching(g.getClipBounds().toFloat()));
    if (shown.isEmpty())
        return;
    const auto part = shown == image.getBounds() + at ? image : image.getClippedImage(shown - at);
    juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(1.0f);
    g.drawImageTransformed(
        part, juce::AffineTransform::translation(static_cast<float>(shown.getX()) - offsetX + copyNudge,
                                                 static_cast<float>(shown.getY()) - offsetY + copyNudge)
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
                  juce::Image& target, juce::Point<int> targetAt, juce::Rectangle<int> pixels, bool smooth,
                  int alpha)
{
    const int extra = std::clamp(alpha, 0, 255) + 1;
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

    const float originX = placement.getX() * grid.scale + grid.offsetX;
    const float originY = placement.getY() * grid.scale + grid.offsetY;
    const float stepX = placement.getWidth() / static_cast<float>(w) * grid.scale;
    const float stepY = placement.getHeight() / static_cast<float>(h) * grid.scale;
    const int maxX = w - 1, maxY = h - 1;
    const auto n = static_cast<std::size_t>(pixels.getWidth());

    // A drawing that only moves the image is a plain copy to the renderer, at the whole pixel
    // nearest it, when the move is that close to whole pixels or the quality is low.
    const int tx = static_cast<int>(originX * 256.0f), ty = static_cast<int>(originY * 256.0f);
    if (std::abs(stepX - 1.0f) <= 0.002f && std::abs(stepY - 1.0f) <= 0.002f &&
        (!smooth || ((tx | ty) & 224) == 0))
    {
        const juce::Point<int> at((tx + 128) >> 8, (ty + 128) >> 8);
        const int weight = extra < 0xfe ? extra : 256;
        for (int row = 0; row < pixels.getHeight(); ++row)
        {
            auto* dest = out.getLinePointer(row);
            std::fill_n(dest, n * 4, juce::uint8(0));
            const int y = pixels.getY() + row - at.y;
            if (y < 0 || y > maxY)
                continue;
            const int x0 = std::max(pixels.getX(), at.x), x1 = std::min(pixels.getRight(), at.x + w);
            const auto* line = in.getLinePointer(y);
            for (int x = x0; x < x1; ++x)
                for (int ch = 0; ch < 4; ++ch)
                {
                    const int v = line[(x - at.x) * 4 + ch];
                    dest[(x - pixels.getX()) * 4 + ch] =
                        static_cast<juce::uint8>(weight >= 256 ? v : (v * weight) >> 8);
                }
        }
        return;
    }

    thread_local Axis across, down;
    across.prepare(pixels.getX(), pixels.getRight(), w, originX, stepX, smooth);
    down.prepare(pixels.getY(), pixels.getBottom(), h, originY, stepY, smooth);

    if (!smooth)
    {
        // Low quality: the nearest source pixel, clamped to the source, at the edges' cover.
        thread_local std::vector<int> column;
        column.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            column[i] = std::clamp(across.low[i], 0, maxX);
        for (int row = 0; row < pixels.getHeight(); ++row)
        {
            auto* dest = reinterpret_cast<juce::uint32*>(out.getLinePointer(row));
            const auto r = static_cast<std::size_t>(row);
            const int rowLevel = std::min(down.cover[r], 255);
            const auto* line =
                reinterpret_cast<const juce::uint32*>(in.getLinePointer(std::clamp(down.low[r], 0, maxY)));
            for (std::size_t i = 0; i < n; ++i)
                dest[i] = line[column[i]];
            weighCutPixels(reinterpret_cast<juce::uint8*>(dest), across.cover, rowLevel, extra);
        }
        return;
    }

    // The renderer's sample is (32768 + Σ weight · channel) >> 16 with the weights
    // (256 − sx)(256 − sy), sx(256 − sy), … . Summed across first, per source row and device
    // column, and then down, the same integers come out; below 2^24, single precision holds
    // them exactly. Columns left or right of the source take its outer column alone (256 times
    // it across), rows above or below take its outer row alone, as the renderer does.
    thread_local std::vector<float> acrossSums[2], leftWeight, rightWeight;
    // The device columns that mix two source columns: the sample only moves right across a row.
    std::size_t inner0 = 0, inner1 = n;
    while (inner0 < n && across.low[inner0] < 0)
        ++inner0;
    while (inner1 > inner0 && across.low[inner1 - 1] >= maxX)
        --inner1;
    leftWeight.resize(n);
    rightWeight.resize(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        rightWeight[i] = static_cast<float>(across.sub[i]);
        leftWeight[i] = 256.0f - rightWeight[i];
    }
    int sumsRow[2] = {-1, -1};
    const auto sumsOf = [&](int sourceRow) -> const float* {
        for (int k = 0; k < 2; ++k)
            if (sumsRow[k] == sourceRow)
                return acrossSums[k].data();
        // Replace the row the caller is done with: rows only move down.
        const int k = sumsRow[0] < sumsRow[1] ? 0 : 1;
        auto& sums = acrossSums[k];
        sums.resize(n * 4);
        sumsRow[k] = sourceRow;
        const auto* line = in.getLinePointer(sourceRow);
        const auto outer = [&](std::size_t i, int column) {
            for (int ch = 0; ch < 4; ++ch)
                sums[i * 4 + static_cast<std::size_t>(ch)] =
                    256.0f * static_cast<float>(line[column * 4 + ch]);
        };
        for (std::size_t i = 0; i < inner0; ++i)
            outer(i, 0);
        // The same integer sums for clear pixels as for any: no test, so that the four channels
        // go side by side.
        for (std::size_t i = inner0; i < inner1; ++i)
        {
            const auto* a = line + across.low[i] * 4;
            float* out = sums.data() + i * 4;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            const __m128i pair =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero);
            const __m128 left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(pair, zero));
            const __m128 right = _mm_cvtepi32_ps(_mm_unpackhi_epi16(pair, zero));
            _mm_storeu_ps(out, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(leftWeight[i]), left),
                                          _mm_mul_ps(_mm_set1_ps(rightWeight[i]), right)));
#else
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = leftWeight[i] * static_cast<float>(a[ch]) +
                          rightWeight[i] * static_cast<float>(a[ch + 4]);
#endif
        }
        for (std::size_t i = inner1; i < n; ++i)
            outer(i, maxX);
        return sums.data();
    };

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
        const bool between = loY >= 0 && loY < maxY;
        const float* upper = sumsOf(between ? loY : (loY < 0 ? 0 : maxY));
        const float* lower = between ? sumsOf(loY + 1) : upper;
        const float wLower = between ? static_cast<float>(down.sub[r]) : 0.0f;
        const float wUpper = 256.0f - wLower;
        for (std::size_t k = 0; k < n * 4; ++k)
            dest[k] = static_cast<juce::uint8>(
                static_cast<int>((32768.0f + wUpper * upper[k] + wLower * lower[k]) * (1.0f / 65536.0f)));

        weighCutPixels(dest, across.cover, rowLevel, extra);
    }
}

void scaledFootprint(const std::vector<juce::Range<int>>& rowColumns, int sourceWidth,
                     juce::Rectangle<float> placement, const PixelGrid& grid,
                     std::vector<juce::Rectangle<int>>& footprint)
{
    footprint.clear();
    const int h = static_cast<int>(rowColumns.size());
    if (h <= 0 || sourceWidth <= 0 || placement.isEmpty())
        return;
    const auto area = grid.pixelsTouching(placement);
    const float originY = placement.getY() * grid.scale + grid.offsetY;
    const float stepY = placement.getHeight() / static_cast<float>(h) * grid.scale;
    const float columnWidth = placement.getWidth() / static_cast<float>(sourceWidth);
    const int maxY = h - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        // The source rows this device row samples, as the renderer picks them.
        const float at = (static_cast<float>(y) + 0.5f - originY) / stepY;
        const int loY = (static_cast<int>(at * 256.0f) - 128) >> 8;
        juce::Range<int> columns;
        const auto take = [&](int row) {
            const auto r = rowColumns[static_cast<std::size_t>(std::clamp(row, 0, maxY))];
            if (!r.isEmpty())
                columns = columns.isEmpty() ? r : columns.getUnionWith(r);
        };
        take(loY);
        if (loY >= 0 && loY < maxY)
            take(loY + 1);
        if (columns.isEmpty())
            continue;
        // A sample mixes a column with its right neighbour, so the columns one to the left
        // of the first to one past the last are reached.
        const auto reach =
            grid.pixelsTouching({placement.getX() + columnWidth * static_cast<float>(columns.getStart() - 1),
                                 0.0f, columnWidth * static_cast<float>(columns.getLength() + 2), 1.0f});
        const int x0 = std::max(reach.getX(), area.getX());
        const int x1 = std::min(reach.getRight(), area.getRight());
        if (x1 <= x0)
            continue;
        // Rows join the band above them, up to a few rows: fewer rectangles to copy, for a few
        // transparent pixels more.
        if (auto* band = footprint.empty() ? nullptr : &footprint.back();
            band != nullptr && band->getBottom() == y && band->getHeight() < bandRows)
        {
            const int left = std::min(band->getX(), x0), right = std::max(band->getRight(), x1);
            *band = {left, band->getY(), right - left, band->getHeight() + 1};
        }
        else
            footprint.emplace_back(x0, y, x1 - x0, 1);
    }
}
void SparseScaling::prepare(int width, int height, juce::Rectangle<float> placement, const PixelGrid& grid,
                            juce::Rectangle<int> region)
{
    area = {};
    if (width < 2 || height < 2 || placement.isEmpty() || region.isEmpty())
        return;
    // Device pixels where the renderer mixes two source columns (rows) at full cover.
    const auto along = [](int from, int to, int size, float origin, float step, std::vector<int>& first,
                          std::vector<int>& last, std::vector<int>& low, std::vector<int>& sub, int& begin,
                          int& end) {
        Axis axis;
        axis.prepare(from, to, size, origin, step);
        const auto n = static_cast<int>(axis.low.size());
        int i0 = 0;
        while (i0 < n && !(axis.cover[static_cast<std::size_t>(i0)] >= 256 &&
                           axis.low[static_cast<std::size_t>(i0)] >= 0 &&
                           axis.low[static_cast<std::size_t>(i0)] < size - 1))
            ++i0;
        int i1 = i0;
        while (i1 < n && axis.cover[static_cast<std::size_t>(i1)] >= 256 &&
               axis.low[static_cast<std::size_t>(i1)] >= 0 &&
               axis.low[static_cast<std::size_t>(i1)] < size - 1)
            ++i1;
        begin = from + i0;
        end = from + i1;
        first.assign(static_cast<std::size_t>(size), 0);
        last.assign(static_cast<std::size_t>(size), 0);
        low.resize(static_cast<std::size_t>(std::max(i1 - i0, 0)));
        sub.resize(static_cast<std::size_t>(std::max(i1 - i0, 0)));
        for (int i = i0; i < i1; ++i)
        {
            const auto source = static_cast<std::size_t>(axis.low[static_cast<std::size_t>(i)]);
            if (first[source] == last[source])
                first[source] = i - i0;
            last[source] = i - i0 + 1;
            low[static_cast<std::size_t>(i - i0)] = axis.low[static_cast<std::size_t>(i)];
            sub[static_cast<std::size_t>(i - i0)] = axis.sub[static_cast<std::size_t>(i)];
        }
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    along(region.getX(), region.getRight(), width, placement.getX() * grid.scale + grid.offsetX,
          placement.getWidth() / static_cast<float>(width) * grid.scale, columnFrom, columnTo, lowX, subX, x0,
          x1);
    along(region.getY(), region.getBottom(), height, placement.getY() * grid.scale + grid.offsetY,
          placement.getHeight() / static_cast<float>(height) * grid.scale, rowFrom, rowTo, lowY, subY, y0,
          y1);
    if (x1 <= x0 || y1 <= y0)
        return;
    area = {x0, y0, x1 - x0, y1 - y0};
    marks.assign(static_cast<std::size_t>(area.getWidth()), 0);
}

void SparseScaling::gather(const juce::Image& source, const std::vector<juce::Point<int>>& spots)
{
    drawn.clear();
    const auto width = static_cast<int>(columnFrom.size());
    const auto height = static_cast<int>(rowFrom.size());
    if (area.isEmpty() || source.getWidth() != width || source.getHeight() != height)
        return;

    // The spots' columns row by row.
    rowStart.assign(static_cast<std::size_t>(height) + 1, 0);
    for (const auto p : spots)
        if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)
            ++rowStart[static_cast<std::size_t>(p.y) + 1];
    for (std::size_t y = 1; y < rowStart.size(); ++y)
        rowStart[y] += rowStart[y - 1];
    spotColumns.resize(static_cast<std::size_t>(rowStart.back()));
    for (const auto p : spots)
        if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)
            spotColumns[static_cast<std::size_t>(rowStart[static_cast<std::size_t>(p.y)]++)] = p.x;
    for (std::size_t y = rowStart.size() - 1; y > 0; --y)
        rowStart[y] = rowStart[y - 1];
    rowStart[0] = 0;

    const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
    for (int Y = 0; Y < area.getHeight(); ++Y)
    {
        // A device row samples two source rows; a device column whose first sample is source
        // column c reads columns c and c + 1.
        const int row = lowY[static_cast<std::size_t>(Y)];
        columns.clear();
        for (int r = row; r <= row + 1; ++r)
            for (int k = rowStart[static_cast<std::size_t>(r)]; k < rowStart[static_cast<std::size_t>(r) + 1];
                 ++k)
            {
                const int x = spotColumns[static_cast<std::size_t>(k)];
                for (int c = std::max(x - 1, 0); c <= x; ++c)
                    for (int X = columnFrom[static_cast<std::size_t>(c)];
                         X < columnTo[static_cast<std::size_t>(c)]; ++X)
                        if (marks[static_cast<std::size_t>(X)] == 0)
                        {
                            marks[static_cast<std::size_t>(X)] = 1;
                            columns.push_back(X);
                        }
            }
        const auto sy = static_cast<juce::uint32>(subY[static_cast<std::size_t>(Y)]);
        const auto* upper = in.getLinePointer(row);
        const auto* lower = in.getLinePointer(row + 1);
        for (const int X : columns)
        {
            marks[static_cast<std::size_t>(X)] = 0;
            const auto sx = static_cast<juce::uint32>(subX[static_cast<std::size_t>(X)]);
            const int c = lowX[static_cast<std::size_t>(X)];
            const auto* a = upper + c * 4;
            const auto* b = lower + c * 4;
            // The renderer's weights: (256 − sx)(256 − sy), sx(256 − sy), … .
            const juce::uint32 w00 = (256u - sx) * (256u - sy), w01 = sx * (256u - sy);
            const juce::uint32 w10 = (256u - sx) * sy, w11 = sx * sy;
            juce::PixelARGB pixel;
#if defined(__SSE2__)
            // The four channels side by side in single precision, which holds these integer
            // sums (below 2^24) exactly.
            const __m128i zero = _mm_setzero_si128();
            const auto load = [&zero](const juce::uint8* p) {
                int v;
                std::memcpy(&v, p, sizeof v);
                return _mm_cvtepi32_ps(
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero));
            };
            const __m128 sum =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(load(a), _mm_set1_ps(static_cast<float>(w00))),
                                      _mm_mul_ps(load(a + 4), _mm_set1_ps(static_cast<float>(w01)))),
                           _mm_add_ps(_mm_mul_ps(load(b), _mm_set1_ps(static_cast<float>(w10))),
                                      _mm_mul_ps(load(b + 4), _mm_set1_ps(static_cast<float>(w11)))));
            __m128i v = _mm_cvttps_epi32(
                _mm_mul_ps(_mm_add_ps(sum, _mm_set1_ps(32768.0f)), _mm_set1_ps(1.0f / 65536.0f)));
            v = _mm_packs_epi32(v, v);
            const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
            std::memcpy(&pixel, &packed, sizeof packed);
#else
            auto* bytes = reinterpret_cast<juce::uint8*>(&pixel);
            for (int ch = 0; ch < 4; ++ch)
                bytes[ch] = static_cast<juce::uint8>(
                    (256u * 128u + w00 * a[ch] + w01 * a[ch + 4] + w10 * b[ch] + w11 * b[ch + 4]) >> 16);
#endif
            if (pixel.getNativeARGB() != 0)
                drawn.push_back({{X, Y}, pixel});
        }
    }
}
} // namespace plx
