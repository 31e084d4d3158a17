// The lines view's live material: every level event of the ducking key releases grains that
// are born along the three decay curves, sink and spread as they age and leave a soft haze;
// every note onset flashes the early reflections and sends a dot along each curve that fades
// with its band's decay. Everything is rebuilt at each paint from the shown events; grains
// come from seeded generators, so the same event at the same age gives the same pixels and
// repaints never flicker. Only images and dot sprites are kept between paints.

#include "ui/graphs/ShapeGraph.h"

#include "framework/ui/Palette.h"
#include "framework/ui/PixelGrid.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// These numbers index the per-layer arrays and enter the grain seeds, so renumbering them would
// change the picture too.
constexpr int lowsLayer = 0;
constexpr int midLayer = 1;
constexpr int highsLayer = 2;
/** The order grains and dots are generated in. */
constexpr int generationOrder[]{lowsLayer, highsLayer, midLayer};

juce::Colour layerColour(int layer)
{
    return layer == lowsLayer  ? sorvanui::lows
           : layer == midLayer ? plx::Accents::sorvan.primary
                               : sorvanui::highs;
}

/** The random numbers of one grain slot: the 48-bit generator of drand48 started from the
    slot's seed, each number in 0..0.9999999. */
struct GrainRandom
{
    // The product may wrap at 64 bits without harm, since only the low 48 bits are ever used and
    // wrapping leaves those right.
    explicit GrainRandom(std::uint64_t seed) : x(seed * 25214903917ull + 11ull) {}
    double next()
    {
        // Takes bits 16 to 47 as a fraction, then steps the state for the next call. Seed 0 leaves
        // x at 11, so its first number is 0 and its second about 0.000985. The cap keeps 1 minus
        // the number clearly above zero.
        const double v = std::min(static_cast<double>((x >> 16) & 0xFFFFFFFFull) * 0x1.0p-32, 0.9999999);
        x = (x & 0xFFFFFFFFFFFFull) * 25214903917ull + 11ull;
        return v;
    }
    std::uint64_t x;
};

/** Zeroes the rows `rows` of a grid of gw cells (4 floats each) a row. */
void clearGridRows(std::vector<float>& grid, int gw, juce::Range<int> rows)
{
    if (rows.isEmpty())
        return;
    // With 10 cells a row, rows 2 to 4 (end excluded) are floats 80 up to 160.
    const auto rowFloats = static_cast<std::size_t>(gw) * 4;
    std::fill(grid.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows.getStart()) * rowFloats),
              grid.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(rows.getEnd()) * rowFloats),
              0.0f);
}

/** dst = src with every inner cell (4 channels) the mean of its 3 × 3 neighbourhood; the
    border stays zero, and so does all of a grid narrower than 3 cells. src holds nothing
    outside its rows `srcRows`, dst nothing outside `dstRows`, which becomes the rows that the
    result may hold: only those rows are read, cleared and summed. */
void blur3x3(const std::vector<float>& src, juce::Range<int> srcRows, std::vector<float>& dst,
             juce::Range<int>& dstRows, int gw, int gh)
{
    // The old contents go first, because dstRows is the only record of where they are. An early
    // return below then still leaves dst all zero with an empty range, which matches. src and dst
    // have to be different grids.
    clearGridRows(dst, gw, dstRows);
    dstRows = {};
    if (gw < 3 || gh < 3 || srcRows.isEmpty())
        return;
    const auto at = [gw](int x, int y) {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(gw) + static_cast<std::size_t>(x)) * 4;
    };
    // The columns of each row that hold anything: a cell whose neighbourhood is all zero
    // stays zero, so only the cells next to them are summed.
    thread_local std::vector<juce::Range<int>> held;
    // Sized and emptied on each call, as the buffer outlives the call and would otherwise keep the
    // ranges of the grid before.
    held.assign(static_cast<std::size_t>(gh), {});
    for (int y = srcRows.getStart(); y < srcRows.getEnd(); ++y)
    {
        const float* row = src.data() + at(0, y);
        const auto holds = [row](int x) {
            return row[4 * x] != 0.0f || row[4 * x + 1] != 0.0f || row[4 * x + 2] != 0.0f ||
                   row[4 * x + 3] != 0.0f;
        };
        // From each end to the first cell that holds anything.
        int first = 0;
        // An all-zero row runs to first == gw and keeps its empty range.
        while (first < gw && !holds(first))
            ++first;
        int last = gw - 1;
        while (last > first && !holds(last))
            --last;
        if (first < gw)
            held[static_cast<std::size_t>(y)] = {first, last + 1};
    }
    // The blur spreads by one row each way, but the border rows are left out, so y - 1 and y + 1
    // stay inside the grid. With 20 rows, source rows 0 and 1 give result rows 1 and 2.
    dstRows = juce::Range<int>(srcRows.getStart() - 1, srcRows.getEnd() + 1).getIntersectionWith({1, gh - 1});
    for (int y = dstRows.getStart(); y < dstRows.getEnd(); ++y)
    {
        // One range over the held columns of the three rows. A gap between them is summed as well,
        // which costs time but gives the right zeros. The loop below goes one column further on
        // each side, because the blur spreads sideways too.
        juce::Range<int> near;
        for (int dy = -1; dy <= 1; ++dy)
            if (const auto r = held[static_cast<std::size_t>(y + dy)]; !r.isEmpty())
                near = near.isEmpty() ? r : near.getUnionWith(r);
        if (near.isEmpty())
            continue;
        // The four channels side by side, each summed in the same order as alone.
        for (int x = std::max(near.getStart() - 1, 1); x <= std::min(near.getEnd(), gw - 2); ++x)
        {
            float sum[4]{};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const float* cell = src.data() + at(x + dx, y + dy);
                    for (std::size_t ch = 0; ch < 4; ++ch)
                        sum[ch] += cell[ch];
                }
            // The divisor is 9 whatever the neighbours hold, so a lone cell of 9 becomes nine
            // cells of 1 and the total is kept, except for what would fall on the border.
            float* out = dst.data() + at(x, y);
            for (std::size_t ch = 0; ch < 4; ++ch)
                out[ch] = sum[ch] / 9.0f;
        }
    }
}

/** Clears the columns `columns` of row y of an ARGB image to transparent, as Image::clear
    does, without a graphics context for each call. */
void clearRow(juce::Image::BitmapData& pixels, int y, juce::Range<int> columns)
{
    // Cutting the range to the image lets callers pass columns that lie partly or wholly outside
    // it.
    columns = columns.getIntersectionWith({0, pixels.width});
    if (y < 0 || y >= pixels.height || columns.isEmpty())
        return;
    std::memset(pixels.getPixelPointer(columns.getStart(), y), 0,
                static_cast<std::size_t>(columns.getLength() * pixels.pixelStride));
}
} // namespace

// The integer division rounds the remaining distance down, so a channel ends on the lighter side:
// keeping 10/19, 100 has a distance of 155, which becomes 81 and gives 174. White stays white, and
// the result is opaque whatever alpha came in.
juce::Colour ShapeGraph::lightened(juce::Colour c, int keepNumerator, int keepDenominator)
{
    const auto l = [&](juce::uint8 v) {
        return static_cast<juce::uint8>(255 - (255 - v) * keepNumerator / keepDenominator);
    };
    return juce::Colour(l(c.getRed()), l(c.getGreen()), l(c.getBlue()));
}

bool ShapeGraph::splatHaze(std::vector<float>& grid, int gw, int gh, int plotWidth, float gx, float gy,
                           float v, juce::Colour colour)
{
    // Floors, not truncation: a grain just left of the plot must not land in column 0 with a
    // negative fraction, which would give its cells negative weights.
    const float cx = gx / 3.0f;
    // A haze cell covers 3 × 3 plot pixels.
    const float cy = gy / 3.0f;
    const float fix = std::floor(cx);
    const float fiy = std::floor(cy);
    // The splat also writes column ix + 1 and row iy + 1, so both must exist. paintGrains makes
    // the grid plotWidth / 3 + 2 columns wide: for 300 px that is 102, the largest ix is 100 and
    // its neighbour 101 is the last column. Written as a negated test, it also turns away NaN
    // positions.
    if (!(fix >= 0.0f && fiy >= 0.0f && fix <= static_cast<float>(plotWidth / 3) &&
          fiy + 1.0f < static_cast<float>(gh)))
        return false;
    const int ix = static_cast<int>(fix);
    const int iy = static_cast<int>(fiy);
    const float fx = cx - fix;
    const float fy = cy - fiy;
    const float rgb[]{colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue()};
    const auto add = [&](int x, int y, float weight) {
        float* cell =
            grid.data() +
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(gw) + static_cast<std::size_t>(x)) * 4;
        for (int ch = 0; ch < 3; ++ch)
            cell[ch] += weight * rgb[ch];
        cell[3] += weight;
    };
    // The four weights add up to v, so the haze keeps its strength as a grain glides between
    // cells. For gx 10 and gy 6, two thirds go to cell (3, 2), one third to (4, 2) and nothing to
    // the row below.
    add(ix, iy, (1.0f - fx) * (1.0f - fy) * v);
    add(ix + 1, iy, fx * (1.0f - fy) * v);
    add(ix, iy + 1, (1.0f - fx) * fy * v);
    add(ix + 1, iy + 1, fx * fy * v);
    return true;
}

juce::Rectangle<int> ShapeGraph::grainSquare(float gx, float gy, int size, int plotWidth, int plotHeight)
{
    // For gx 10.7, size 3 covers columns 9 to 11, size 2 covers 9 and 10, and size 1 just 10. At
    // the plot's edges the square is cut and not shifted, so a grain slides out of view.
    const int left = static_cast<int>(std::floor(gx)) - size / 2;
    const int top = static_cast<int>(std::floor(gy)) - size / 2;
    const int x0 = std::max(left, 0), x1 = std::min(left + size, plotWidth);
    const int y0 = std::max(top, 0), y1 = std::min(top + size, plotHeight);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

std::optional<float> ShapeGraph::curveAt(const Model& m, int layer, float t)
{
    const auto& curve = layer == lowsLayer ? m.lows : layer == midLayer ? m.mid : m.highs;
    // Finds the first sample later than t, so a t equal to the last sample time already counts as
    // past the end.
    const auto later = std::upper_bound(m.times.begin(), m.times.end(), t);
    if (later == m.times.end() || curve.size() != m.times.size())
        return std::nullopt;
    const auto j = static_cast<std::size_t>(later - m.times.begin());
    // Before the first sample there is nothing to interpolate from, so its value is held.
    if (j == 0)
        return curve[0];
    const float t0 = m.times[j - 1];
    const float t1 = m.times[j];
    // With samples at 0.10 and 0.20 s, t = 0.15 gives 0.5, the mean of the two.
    const float f = t1 > t0 ? (t - t0) / (t1 - t0) : 0.0f;
    return curve[j - 1] + f * (curve[j] - curve[j - 1]);
}

float ShapeGraph::layerDecay(int layer) const
{
    return layer == lowsLayer  ? inputs.lowDecaySeconds
           : layer == midLayer ? inputs.decaySeconds
                               : inputs.highDecaySeconds;
}

// Works out anew, for each shown event and layer, which numbered grain slots can be alive at the
// event's age, and draws each from its own seed into the layer's haze grid and its sharp image.
// After all events are in, the layers are put on screen one by one, haze first and grains over it.
void ShapeGraph::paintGrains(juce::Graphics& g, const Model& m)
{
    const int W = static_cast<int>(std::ceil(m.bounds.getWidth()));
    const int H = static_cast<int>(std::ceil(m.bounds.getHeight()));
    if (W <= 0 || H <= 0)
        return;
    // The two extra cells take the remainder of the division by 3 and the right and lower
    // neighbours that splatHaze writes.
    const int gw = W / 3 + 2;
    const int gh = H / 3 + 2;
    const auto cells = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh) * 4;
    // One image stands for all three layers, since they are made together. New images and grids
    // start out clear, so the records of used rows are emptied with them.
    if (!grainImages[0].isValid() || grainImages[0].getWidth() != W || grainImages[0].getHeight() != H)
    {
        for (std::size_t l = 0; l < 3; ++l)
        {
            grainImages[l] = juce::Image(juce::Image::ARGB, W, H, true);
            hazeImages[l] = juce::Image(juce::Image::ARGB, gw, gh, true);
            grainImageDirty[l] = false;
            hazeGrids[l].assign(cells, 0.0f);
            hazeGridRows[l] = hazeImageRows[l] = {};
        }
        hazeScratch.assign(cells, 0.0f);
        hazeScratchRows = {};
    }
    for (std::size_t l = 0; l < 3; ++l)
    {
        // Only the rows that the last paint's haze reached hold anything.
        clearGridRows(hazeGrids[l], gw, hazeGridRows[l]);
        hazeGridRows[l] = {};
        // Only the pixels that the last paint's grains lit hold anything.
        auto& rows = grainRows[l];
        if (grainImageDirty[l])
        {
            // Writes only the pixels listed in the last paint, so the cost follows the number of
            // grains and not the plot's size. This has to come before the list is emptied below.
            juce::Image::BitmapData pixels(grainImages[l], juce::Image::BitmapData::readWrite);
            for (const auto p : grainSpots[l])
                if (p.x < W && p.y < H)
                    *reinterpret_cast<juce::uint32*>(pixels.getPixelPointer(p.x, p.y)) = 0;
        }
        grainSpots[l].clear();
        rows.assign(static_cast<std::size_t>(H), {});
        grainImageDirty[l] = false;
    }

    const float dens = std::clamp(inputs.density, 0.0f, 1.0f);
    // The number of the last grain slot: a density of 0.9 gives 366 and the full density 420. A
    // density of 0 still leaves slot 0.
    const int n = static_cast<int>(std::lround(std::pow(dens, 1.3f) * 420.0f));
    // The fewer the grains, the larger each one: 3 px below a density of 0.25, then 2 px, and 1 px
    // from 0.55 on.
    const int s = dens < 0.25f ? 3 : dens < 0.55f ? 2 : 1;
    // Weakens each grain as their number grows, so that dense settings don't just get brighter:
    // 366 slots give about 0.156, while a handful of slots or none gives 1.
    const float gain = std::clamp(3.0f / std::sqrt(static_cast<float>(n) + 3.0f), 0.1f, 1.0f);
    const float spread = dens * 0.4f + 0.9f;
    const double pre = inputs.predelayMs / 1000.0;

    std::array<bool, 3> hazeUsed{};
    // Where each layer's haze and grains can be seen (plot coordinates): the images are drawn
    // only there, the rest of them being transparent.
    std::array<juce::Rectangle<float>, 3> hazeBox, grainBox;
    // A layer's pixels are opened when its first grain lands and stay open for the remaining
    // events, instead of being opened for each grain.
    std::array<std::optional<juce::Image::BitmapData>, 3> grainPixels;
    const auto count = static_cast<int>(levelsShown.size());
    for (int i = 0; i < count; ++i)
    {
        const auto& event = levelsShown[static_cast<std::size_t>(i)];
        // Ages count from the last tick and not from the clock, so a repaint between two ticks
        // draws the same picture. An event shows nothing until its pre-delay is over.
        const double a = lastTick - event.time;
        if (!(pre < a && a < m.spanSeconds))
            continue;
        float smoothed = 0.0f;
        int near = 0;
        // Averages the strengths of up to three events on either side, so that one odd level
        // doesn't flash. At the ends of the list there are fewer, which is why they are counted;
        // the event itself is among them, so near is at least 1.
        for (int k = std::max(i - 3, 0); k <= std::min(i + 3, count - 1); ++k, ++near)
            smoothed += levelsShown[static_cast<std::size_t>(k)].strength;
        smoothed /= static_cast<float>(near);
        // Built from the event's time and not its index, because indices shift when old events
        // leave the list and the grains would then jump.
        const std::uint64_t seed = static_cast<std::uint64_t>(std::llround(event.time * 1000.0)) * 1009ull;
        const double aPre = a - pre;

        for (const int layer : generationOrder)
        {
            // The floor keeps the slot spacing above zero for a very short decay.
            const double d = std::max(static_cast<double>(layerDecay(layer)), 0.05);
            // Slots are spread evenly over the time the band rings: 6 s of decay, 0.05 s of onset
            // and n = 366 make one slot about every 0.0164 s.
            const double step = (d + inputs.attackSeconds + inputs.onsetSeconds) / (n + 3);
            // A grain lives at most 0.9 s, so slots from before that are over; this figure has to
            // match the longest life computed below. With that spacing and aPre = 2 s, slots 67 to
            // 121 remain.
            const auto first = static_cast<std::int64_t>(std::max(std::floor((aPre - 0.9) / step), 0.0));
            const auto last =
                std::min(static_cast<std::int64_t>(std::floor(aPre / step)), static_cast<std::int64_t>(n));
            const auto e = curveAt(m, layer, static_cast<float>(a));
            // first passes last once even the final slot has died, which is how an old event stops
            // giving grains. The negated test also skips an energy that is NaN.
            if (first > last || !e.has_value() || !(*e > 0.0f))
                continue;
            const float b = levelOf(*e, m.peak);
            if (b <= 0.01f)
                continue;
            const auto colour = lightened(layerColour(layer), 10, 19);
            // Thins the slots to at most 48 grains per event and layer. Slots 67 to 121 give a
            // stride of 2 and so 27 or 28 grains, depending on the offset taken from the seed.
            const auto stride = (last - first) / 48 + 1;
            const auto offset = static_cast<std::int64_t>(seed % static_cast<std::uint64_t>(stride));
            // Grains have full weight while the curve is above half height and fade in step with
            // it below that. An average strength of 0 still keeps 35 %.
            const float w0 = std::min(2.0f * b, 1.0f) * (smoothed * 0.65f + 0.35f) * gain;
            // Slot numbers end at 420, so neither the layers of one event, 7919 apart, nor events
            // one millisecond apart in the same layer, 1009 apart, share a seed.
            const std::uint64_t base = seed + 7919ull * static_cast<std::uint64_t>(layer);
            const auto l = static_cast<std::size_t>(layer);

            for (auto k = first + offset; k <= last; k += stride)
            {
                // Each slot has a generator of its own, so a grain looks the same whichever other
                // slots are skipped. Changing the order of the draws below would change each
                // grain.
                GrainRandom random(base + static_cast<std::uint64_t>(k));
                const double r1 = random.next(), r2 = random.next();
                // The birth falls at a random point within the slot's own stretch of time, so
                // grains don't appear in a regular beat.
                const double born = pre + step * (static_cast<double>(k) + r1);
                const double life = 0.5 + 0.4 * r2;
                if (a < born || a > born + life)
                    continue;
                const double r3 = random.next(), r4 = random.next(), r5 = random.next(), r6 = random.next();
                const double jx = r3 - 0.5;
                // The cube root crowds the values towards 1, so most grains start close under the
                // curve: r4 = 0.5 gives 0.794, a drop of about a fifth of the curve's height.
                const double c = std::cbrt(1.0 - r4);
                // Moves the grain back in time by up to 0.15 s; the product of two random numbers
                // makes small shifts the common case.
                const double tp = a - 0.15 * r5 * r6;
                const double u = (a - born) / life;
                // How far the grain lies below the curve, where 0 is on it and 1 on the floor: the
                // drop it was born with plus a sinking that speeds up to 0.3 at the end of its
                // life. Below, 1 - q goes into a square root, so grains at the floor have to be
                // skipped first.
                const double q = 0.3 * u * u + (1.0 - c);
                if (q >= 1.0)
                    continue;
                // In over the first 15 % of its life, out over the last 30 %. (1 − q)^1.5 as a
                // square root times its square: within a unit of the last place of pow's, far
                // below what the grain's byte or its haze's float can show.
                const double left = 1.0 - q;
                const double wt =
                    w0 * (left * std::sqrt(left)) * std::min(u / 0.15, 1.0) * std::min((1.0 - u) / 0.3, 1.0);
                // The sideways scatter widens with depth and age: a grain on the curve strays by
                // up to 1.5 px at birth and by up to 19.5 px at the end. Positions are relative to
                // the plot's corner, as the haze grid and the grain image expect.
                const auto gx =
                    static_cast<float>(m.bounds.getWidth() * m.timeAxis(static_cast<float>(tp)) / m.axisEnd +
                                       jx * (3.0 + 16.0 * (1.0 - c) + 36.0 * u));
                const auto gy = static_cast<float>(1.5 + (1.0 - b * (1.0 - q)) * m.bounds.getHeight());

                // Multiplied by the stride, so that each grain drawn also stands in for the haze
                // of the slots skipped around it.
                if (splatHaze(hazeGrids[l], gw, gh, W, gx, gy,
                              static_cast<float>(spread * wt * static_cast<double>(stride)), colour))
                {
                    // The splat wrote rows iy and iy + 1. A row missing from this range would be
                    // neither blurred now nor cleared in the next paint.
                    const auto iy = static_cast<int>(std::floor(gy / 3.0f));
                    hazeGridRows[l] = hazeGridRows[l].isEmpty() ? juce::Range<int>(iy, iy + 2)
                                                                : hazeGridRows[l].getUnionWith({iy, iy + 2});
                    // The splat's four cells, two blurs and the stretched image's filter.
                    const juce::Rectangle<float> reach(3.0f * (std::floor(gx / 3.0f) - 3.0f),
                                                       3.0f * (std::floor(gy / 3.0f) - 3.0f), 24.0f, 24.0f);
                    hazeBox[l] = hazeUsed[l] ? hazeBox[l].getUnion(reach) : reach;
                    hazeUsed[l] = true;
                }

                // Checked separately from the haze, whose grid has its own limits: either one can
                // be drawn without the other.
                const auto square = grainSquare(gx, gy, s, W, H);
                if (square.isEmpty())
                    continue;
                if (!grainPixels[l].has_value())
                    grainPixels[l].emplace(grainImages[l], juce::Image::BitmapData::readWrite);
                const auto o = static_cast<juce::uint8>(std::min(wt * 1.3, 1.0) * 255.0);
                // multiplyAlpha scales the colour channels together with the alpha, which gives
                // the premultiplied pixel that blend expects.
                juce::PixelARGB dot(255, colour.getRed(), colour.getGreen(), colour.getBlue());
                dot.multiplyAlpha(o);
                for (int y = square.getY(); y < square.getBottom(); ++y)
                {
                    for (int x = square.getX(); x < square.getRight(); ++x)
                    {
                        auto* pixel =
                            reinterpret_cast<juce::PixelARGB*>(grainPixels[l]->getPixelPointer(x, y));
                        // A lit pixel stays lit: each one is listed once, when it lights up.
                        const bool clear = pixel->getNativeARGB() == 0;
                        pixel->blend(dot);
                        if (clear && pixel->getNativeARGB() != 0)
                            grainSpots[l].push_back({x, y});
                    }
                    // Notes the touched columns per row, which the software path uses to find the
                    // screen pixels the image can show on.
                    auto& row = grainRows[l][static_cast<std::size_t>(y)];
                    const juce::Range<int> span(square.getX(), square.getRight());
                    row = row.isEmpty() ? span : row.getUnionWith(span);
                }
                const auto drawn = square.toFloat().expanded(1.0f);
                // The flag still tells here whether this is the layer's first grain, so it may be
                // set only after this line.
                grainBox[l] = grainImageDirty[l] ? grainBox[l].getUnion(drawn) : drawn;
                grainImageDirty[l] = true;
            }
        }
    }
    // Closes the pixel access before the images are drawn below, so that the drawing sees finished
    // pixels.
    for (auto& pixels : grainPixels)
        pixels.reset();

    // The longest-ringing band at the back.
    std::array<int, 3> order{lowsLayer, midLayer, highsLayer};
    // A stable sort, so bands with equal decay times keep the order lows, mid, highs and don't
    // swap between paints.
    std::stable_sort(order.begin(), order.end(),
                     [this](int x, int y) { return layerDecay(x) > layerDecay(y); });
    const bool software = plx::paintsInSoftware(g);
    for (const int layer : order)
    {
        const auto l = static_cast<std::size_t>(layer);
        if (hazeUsed[l])
        {
            juce::Graphics::ScopedSaveState saved(g);
            // Limits the drawing to the part that holds haze. The software path needs no such
            // clip, since drawScaled works from the visible columns of each row.
            if (!software)
                g.reduceClipRegion(
                    hazeBox[l].translated(m.bounds.getX(), m.bounds.getY()).getSmallestIntegerContainer());
            paintHaze(g, layer, m.bounds.getTopLeft(), gw, gh);
        }
        if (grainImageDirty[l])
        {
            const auto x = static_cast<int>(m.bounds.getX());
            const auto y = static_cast<int>(m.bounds.getY());
            if (software)
            {
                drawScaled(g, grainImages[l],
                           {static_cast<float>(x), static_cast<float>(y), static_cast<float>(W),
                            static_cast<float>(H)},
                           grainRows[l], &grainSpots[l]);
                continue;
            }
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(grainBox[l]
                                   .translated(static_cast<float>(x), static_cast<float>(y))
                                   .getSmallestIntegerContainer());
            g.setOpacity(1.0f);
            g.drawImageAt(grainImages[l], x, y);
        }
    }
}

void ShapeGraph::drawScaled(juce::Graphics& g, const juce::Image& source, juce::Rectangle<float> placement,
                            const std::vector<juce::Range<int>>& rows,
                            const std::vector<juce::Point<int>>* spots)
{
    // Ties the graph's coordinates to device pixels for this graphics context; the steps below all
    // count in those pixels.
    const auto grid = plx::PixelGrid::of(*this, g);
    plx::scaledFootprint(rows, source.getWidth(), placement, grid, footprint);
    if (footprint.empty())
        return;
    // A few visible pixels: where the frame is composed and the well covers pixels whole, only
    // the device pixels that read one are worked out, and blended straight into the frame.
    juce::Rectangle<int> spread;
    // The direct way needs both a list of lit pixels and an open composed frame. Without them
    // `spread` stays empty and the loop below handles the whole footprint.
    if (spots != nullptr && composite.has_value())
    {
        const auto& c = *composite;
        sparseScaling.prepare(source.getWidth(), source.getHeight(), placement, grid, c.inside);
        spread = sparseScaling.covered();
        // Lives only in this block, so the frame's pixels are released before blendPixels may
        // write to the same frame.
        juce::Image::BitmapData frame(c.frame->image, juce::Image::BitmapData::readWrite);
        const auto origin = c.frame->origin;
        sparseScaling.render(source, *spots, [&](juce::Point<int> at, juce::PixelARGB pixel) {
            // The positions are device pixels, so the frame's own origin is taken off to find the
            // pixel in its image.
            reinterpret_cast<juce::PixelRGB*>(frame.getPixelPointer(at.x - origin.x, at.y - origin.y))
                ->blend(pixel);
        });
    }
    // One picture for the plot and a margin, reused by every layer and kept between paints.
    const auto area = grid.pixelsTouching(getLocalBounds().toFloat());
    // Made without clearing and never wiped: it may hold remains of other layers, so only a
    // rectangle just rendered may be read from it.
    if (!livePixels.isValid() || livePixels.getWidth() != area.getWidth() ||
        livePixels.getHeight() != area.getHeight())
        livePixels = juce::Image(juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    for (const auto& rect : footprint)
    {
        juce::RectangleList<int> rest(rect.getIntersection(area));
        // Takes out what the direct way has already covered; blending it a second time would make
        // those grains too strong.
        rest.subtract(spread);
        for (const auto& r : rest)
        {
            plx::renderScaled(source, placement, grid, livePixels, area.getPosition(), r);
            blendPixels(g, livePixels, area.getPosition(), r, &source, placement);
        }
    }
}

void ShapeGraph::paintHaze(juce::Graphics& g, int layer, juce::Point<float> origin, int gw, int gh)
{
    const auto l = static_cast<std::size_t>(layer);
    auto& grid = hazeGrids[l];
    // Two blurs, from the grid to the scratch and back, leave the result in the layer's own grid.
    // The scratch is shared by the layers, and its row range tells the first blur what the layer
    // before left there. The second call wipes the raw splats before it writes, and the updated
    // row range lets the next paint clear the result.
    blur3x3(grid, hazeGridRows[l], hazeScratch, hazeScratchRows, gw, gh);
    blur3x3(hazeScratch, hazeScratchRows, grid, hazeGridRows[l], gw, gh);

    // Rows the blur left empty are clear pixels: only those that were not are cleared.
    auto& image = hazeImages[l];
    const auto rows = hazeGridRows[l];
    // Shared by the layers too, so it starts empty for each one.
    hazeRows.assign(static_cast<std::size_t>(gh), {});
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
        // Clears rows used the last time this layer's haze was made and not now. Rows in the new
        // range need no clearing, as each of their pixels is written below.
        for (int y = hazeImageRows[l].getStart(); y < hazeImageRows[l].getEnd(); ++y)
            if (!rows.contains(y))
                std::memset(pixels.getLinePointer(y), 0, static_cast<std::size_t>(gw * pixels.pixelStride));
        for (int y = rows.getStart(); y < rows.getEnd(); ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
            auto& row = hazeRows[static_cast<std::size_t>(y)];

            for (int x = 0; x < gw; ++x)
            {
                const float* cell =
                    grid.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(gw) +
                                   static_cast<std::size_t>(x)) *
                                      4;
                // Premultiplied, and never more than 70 % cover.
                const float a = cell[3];
                const float cover = std::min(a, 0.7f);
                // Scales the colours down by the same factor as the cover, so the hue stays when
                // haze piles up: a sum of 1.4 is held at 0.7 and k becomes 0.5. Up to 0.7 the
                // factor is 1, and an empty cell avoids the division by zero.
                const float k = a > 0.0f ? cover / a : 0.0f;
                const auto channel = [k](float v) {
                    return static_cast<juce::uint8>(std::clamp(v * k * 255.0f, 0.0f, 255.0f));
                };
                line[x].setARGB(static_cast<juce::uint8>(cover * 255.0f), channel(cell[0]), channel(cell[1]),
                                channel(cell[2]));
                // Tests the stored bytes and not the floats, so haze too faint for a single step
                // counts as empty.
                if (line[x].getNativeARGB() != 0)
                    row = row.isEmpty() ? juce::Range<int>(x, x + 1) : row.getUnionWith({x, x + 1});
            }
        }
    }
    // Remembered for the next time this layer is drawn. A paint without haze in the layer doesn't
    // come here, so the range keeps describing what the image really holds.
    hazeImageRows[l] = rows;
    // Three pixels per cell, to match splatHaze. The image reaches a little past the plot: 102
    // cells cover 306 px of a 300 px plot.
    const juce::Rectangle<float> placement{origin.x, origin.y, 3.0f * static_cast<float>(gw),
                                           3.0f * static_cast<float>(gh)};
    if (plx::paintsInSoftware(g))
    {
        drawScaled(g, image, placement, hazeRows, nullptr);
        return;
    }
    juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
    if (!g.getClipBounds().isEmpty())
        g.drawImage(image, placement);
}

void ShapeGraph::paintEarlyFlash(juce::Graphics& g, const Model& m)
{
    // Nothing to flash without early reflections; an empty list returns here as well.
    if (std::none_of(m.early.begin(), m.early.end(), [](float e) { return e > 0.0f; }))
        return;
    float f = 0.0f;
    for (const auto& hit : hitsShown)
    {
        // The flash starts when the pre-delay has passed after the note, as the reflections do,
        // and lasts 0.4 s.
        const double e = lastTick - hit.time - inputs.predelayMs / 1000.0;
        if (e >= 0.0 && e < 0.4)
        {
            const auto fall = static_cast<float>(1.0 - e / 0.4);
            // Halfway through, the squared fall is 0.25, which a note of strength 1 keeps and one
            // of strength 0 brings down to about 0.14. The strongest note counts instead of the
            // sum, so a fast run of notes doesn't add up to a glare.
            f = std::max(f, fall * fall * (hit.strength * 0.45f + 0.55f));
        }
    }
    if (f <= 0.0f)
        return;
    const auto outline = earlyPath(m);
    auto closed = outline;
    if (!closed.isEmpty())
    {
        // Looks at the outline's last element and closes the copy for filling only if it still
        // ends open.
        juce::Path::Iterator it(outline);
        bool endsClosed = false;
        while (it.next())
            endsClosed = it.elementType == juce::Path::Iterator::closePath;
        if (!endsClosed)
            closed.closeSubPath();
    }
    g.setColour(juce::Colours::white.withAlpha(std::min(0.3f * f, 1.0f)));
    g.fillPath(closed);
    // A wide faint stroke under a narrow bright one makes the glow. Both use the open outline, so
    // the floor isn't lit.
    g.setColour(juce::Colours::white.withAlpha(std::min(0.25f * f, 1.0f)));
    g.strokePath(outline,
                 juce::PathStrokeType(6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour(juce::Colours::white.withAlpha(std::min(f, 1.0f)));
    g.strokePath(outline, juce::PathStrokeType(2.0f));
}

// First gathers the dots in graph units, one per note and layer where the curve still has height,
// then draws them from cached sprites into an image in device pixels, and last puts that image on
// screen.
void ShapeGraph::paintDots(juce::Graphics& g, const Model& m)
{
    dots.clear();
    const double pre = inputs.predelayMs / 1000.0;
    for (const int layer : generationOrder)
        for (const auto& hit : hitsShown)
        {
            const double a = lastTick - hit.time;
            if (!(a > 0.0 && a < m.spanSeconds))
                continue;
            const auto e = curveAt(m, layer, static_cast<float>(a));
            if (!e.has_value() || !(*e > 0.0f))
                continue;
            const float b = levelOf(*e, m.peak);
            if (b <= 0.005f)
                continue;
            // Falls in a straight line from the end of the pre-delay over the band's decay time:
            // with 0.03 s of pre-delay and 2 s of decay, a note 1.03 s old has 0.5. It is held at
            // 1 during the pre-delay and at 0.15 near the end.
            auto fade = static_cast<float>(
                std::min(1.0 - (a - pre) / std::max(static_cast<double>(layerDecay(layer)), 0.05), 1.0));
            if (fade < 0.15f)
                fade = 0.15f;
            // The dot sits on the drawn curve, since it uses the same xOf and levelOf. Strength
            // alone takes the opacity no lower than 0.55 of the fade.
            dots.push_back({m.xOf(static_cast<float>(a)), m.bounds.getBottom() - b * m.bounds.getHeight(),
                            (hit.strength * 0.45f + 0.55f) * fade, static_cast<float>(layer)});
        }
    if (dots.empty())
        return;

    // The dots are drawn at physical resolution into one image whose pixels fall on the
    // window's, so that they stay sharp at every scale and position.
    float sc = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The negated test also catches NaN, and the fallback keeps the divisions by sc below sound.
    if (!(sc > 0.01f))
        sc = 1.0f;
    float ox = 0.0f, oy = 0.0f;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        const auto origin = top->getLocalPoint(this, juce::Point<float>{});
        // Device pixels per unit of the top-level component: the graph's own scale relative to it
        // is divided out, as the origin is measured in that component's units.
        const float perTopUnit = sc / juce::Component::getApproximateScaleFactorForComponent(this);
        const auto frac = [](float v) {
            // Only the fraction of a pixel matters for alignment: an origin of 10.25 at scale 2
            // gives 0.5. A value just short of a whole pixel comes from rounding and counts as 0,
            // or the picture would shift by almost a pixel.
            const float f = v - std::floor(v);
            return f > 0.999f ? 0.0f : f;
        };
        ox = frac(origin.x * perTopUnit);
        oy = frac(origin.y * perTopUnit);
    }
    const auto& b = m.bounds;
    // The 14 px margin holds the glow of dots at the plot's edge, whose radius is at most 6. The
    // 0.001 keeps rounding noise from adding a row or column.
    const int x0 = static_cast<int>(std::floor((b.getX() - 14.0f) * sc + ox + 0.001f));
    const int x1 = static_cast<int>(
        std::ceil((b.getX() - 14.0f + std::max(b.getWidth() + 28.0f, 0.0f)) * sc + ox - 0.001f));
    const int y0 = static_cast<int>(std::floor((b.getY() - 14.0f) * sc + oy + 0.001f));
    const int y1 = static_cast<int>(
        std::ceil((b.getY() - 14.0f + std::max(b.getHeight() + 28.0f, 0.0f)) * sc + oy - 0.001f));
    const int lw = std::max(x1 - x0, 1);
    const int lh = std::max(y1 - y0, 1);
    if (!dotLayer.isValid() || dotLayer.getWidth() != lw || dotLayer.getHeight() != lh)
        dotLayer = juce::Image(juce::Image::ARGB, lw, lh, true);
    else
    {
        // Only where the last paint's sprites went is the layer not clear.
        juce::Image::BitmapData pixels(dotLayer, juce::Image::BitmapData::readWrite);
        for (const auto& r : dotPixels)
            for (int y = r.getY(); y < r.getBottom(); ++y)
                clearRow(pixels, y - y0, {r.getX() - x0, r.getRight() - x0});
    }
    dotPixels.clear();

    // Sprites are drawn in device pixels, so a new scale makes the whole cache useless; they are
    // made again one by one as needed.
    if (sc != spriteScale)
    {
        for (auto& layerSprites : dotSprites)
            for (auto& sprite : layerSprites)
                sprite = {};
        spriteScale = sc;
    }
    {
        // The graphics context ends with this block, so the drawing into the layer is complete
        // before its pixels are read.
        juce::Graphics layerGraphics(dotLayer);
        for (const auto& dot : dots)
        {
            const auto layer = static_cast<std::size_t>(dot.layer);
            const auto colour = layerColour(static_cast<int>(layer));
            if (colour != spriteColours[layer])
            {
                for (auto& sprite : dotSprites[layer])
                    sprite = {};
                spriteColours[layer] = colour;
            }
            const float px = dot.x * sc + ox - static_cast<float>(x0);
            const float py = dot.y * sc + oy - static_cast<float>(y0);
            // Rounds to half pixels: 10.3 becomes 21 halves, which is pixel 10 with phase 1. Slow
            // dots then move in half steps instead of jumping whole pixels.
            const int hx = static_cast<int>(std::floor(2.0f * px + 0.5f));
            const int hy = static_cast<int>(std::floor(2.0f * py + 0.5f));
            // Maps an opacity of 0.15 to 1 onto steps 0 to 23; 0.5 gives step 9. Weaker dots,
            // which a soft note can give, share step 0.
            const int j =
                std::clamp(static_cast<int>(std::lround((dot.alpha - 0.15f) / 0.85f * 23.0f)), 0, 23);
            // In C++ the remainder of a negative number is negative; adding 2 keeps the phase at 0
            // or 1, and so the cache index valid.
            const int phx = ((hx % 2) + 2) % 2;
            const int phy = ((hy % 2) + 2) % 2;
            // Four phases per step: step 23 with both phases at 1 gives 95, the last of the 96
            // entries.
            auto& sprite = dotSprites[layer][static_cast<std::size_t>(4 * j + phx + 2 * phy)];
            if (!sprite.isValid())
                sprite = makeDotSprite(colour, j, phx, phy, sc);
            // The sprite's size follows the rounded step, but its opacity uses the exact value, so
            // the fading stays smooth.
            layerGraphics.setOpacity(std::clamp(dot.alpha, 0.0f, 1.0f));
            const juce::Rectangle<int> at(hx / 2 - sprite.getWidth() / 2, hy / 2 - sprite.getHeight() / 2,
                                          sprite.getWidth(), sprite.getHeight());
            layerGraphics.drawImageAt(sprite, at.getX(), at.getY());
            // Kept in the same pixel coordinates as x0 and y0 and cut to the layer. RectangleList
            // keeps its rectangles from overlapping, so where sprites overlap the pixels are
            // blended onto the screen once.
            dotPixels.add((at + juce::Point<int>(x0, y0))
                              .getIntersection({x0, y0, dotLayer.getWidth(), dotLayer.getHeight()}));
        }
    }
    if (!plx::paintsInSoftware(g))
    {
        g.setOpacity(1.0f);
        // Undoes the scale and the fractional offset, so each pixel of the layer falls on exactly
        // one device pixel.
        g.drawImageTransformed(
            dotLayer, juce::AffineTransform::scale(1.0f / sc).translated((static_cast<float>(x0) - ox) / sc,
                                                                         (static_cast<float>(y0) - oy) / sc));
        return;
    }
    // The rest of the layer is clear: only the sprites' pixels are blended.
    for (const auto& r : dotPixels)
        blendPixels(g, dotLayer, {x0, y0}, r);
}

juce::Image ShapeGraph::makeDotSprite(juce::Colour colour, int step, int phx, int phy, float sc)
{
    // The reverse of the step computed in paintDots: step 0 is 0.15 and step 23 is 1. Stronger
    // dots are larger, with a glow radius from about 2.2 to 6 units and a core from about 1.2 to
    // 1.9.
    const float a = 0.15f + 0.85f * static_cast<float>(step) / 23.0f;
    const float glow = 1.5f + 4.5f * a;
    const float core = 1.1f + 0.8f * a;
    // Odd, so there is a middle pixel to place the sprite by, and one unit wider than the glow on
    // each side. Step 23 at scale 1 gives 15 px.
    const int size = 2 * static_cast<int>(std::ceil((glow + 1.0f) * sc)) + 1;
    juce::Image sprite(juce::Image::ARGB, size, size, true);
    juce::Graphics g(sprite);
    g.addTransform(juce::AffineTransform::scale(sc));
    // The centre lies on the middle pixel's left edge, or half a pixel further for phase 1: 7 or
    // 7.5 in a 15 px sprite. It is divided by the scale because the transform multiplies it again.
    const float cx = ((static_cast<float>(size) - 1.0f) / 2.0f + 0.5f * static_cast<float>(phx)) / sc;
    const float cy = ((static_cast<float>(size) - 1.0f) / 2.0f + 0.5f * static_cast<float>(phy)) / sc;
    // The glow goes down first, then the core and its white rim. These fixed alphas are later
    // multiplied by the dot's own opacity.
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(41)));
    g.fillEllipse(cx - glow, cy - glow, 2.0f * glow, 2.0f * glow);
    g.setColour(colour.withAlpha(static_cast<juce::uint8>(242)));
    g.fillEllipse(cx - core, cy - core, 2.0f * core, 2.0f * core);
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(153)));
    g.drawEllipse(cx - core, cy - core, 2.0f * core, 2.0f * core, 0.56f);
    return sprite;
}
