// The live layer: what is being played right now, drawn by the transparent Motion component
// over the cached graph, so that the editor's 30 Hz tick repaints only the layer. The map view
// lets the played sound flow through the decay image; both views show a wet spectrum meter at
// the band bar; the lines view adds note dots, the early flash and the ducking key's grains
// (ShapeGraphGrains.cpp).

#include "ui/graphs/ShapeGraph.h"

#include "framework/ui/ComposedPaint.h"
#include "framework/ui/Palette.h"
#include "framework/ui/PixelAlignedCache.h"
#include "framework/ui/PixelGrid.h"
#include "ui/live/LiveSound.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
/** Brightness of a level in dB: 0 at −60 dB and below, 1 at 0 dB and above, in 0.25 dB steps
    along a gentle power curve. */
const std::array<float, 241> brightCurve = [] {
    // Entry i stands for −60 + i / 4 dB. Entry 120, for example, is −30 dB and holds 0.5 to the
    // power 1.4, about 0.38.
    std::array<float, 241> c{};
    for (int i = 0; i < 240; ++i)
        c[static_cast<std::size_t>(i)] = std::pow(static_cast<float>(i) / 240.0f, 1.4f);
    c[240] = 1.0f;
    return c;
}();

// Clamping comes before the cast, so the index stays within 0 to 240. The cast drops the fraction:
// −59.9 dB gives 0.4 and so entry 0.
float bright(float db)
{
    // The curve's ends are the levels beyond them.
    return brightCurve[static_cast<std::size_t>(std::min(std::max((db + 60.0f) * 4.0f, 0.0f), 240.0f))];
}

/** A level above which a frame counts as sound in the flow (dB). */
constexpr float audibleDb = -72.0f;
} // namespace

void ShapeGraph::Motion::paint(juce::Graphics& g)
{
    owner.paintMotion(g);
}

// Gathers what the next paint needs for the current view, moves the map's fade on by the time
// since the last tick, and asks for a repaint only while there is something to show or to clear.
// The paint methods read the members set here.
void ShapeGraph::tickMotion(LiveSound& live, double now)
{
    // The limit keeps a long gap between ticks from jumping the fade: at 0.1 s it rises by at most
    // 0.4. A clock that steps back counts as no time.
    const double dt = std::clamp(now - lastTick, 0.0, 0.1);
    lastTick = now;
    hitsShown.clear();
    levelsShown.clear();
    const auto anyMeter = [this] {
        return std::any_of(std::begin(meterLevels), std::end(meterLevels), [](float l) { return l > 0.0f; });
    };
    const auto copyMeter = [&] {
        std::copy(live.meterLevel.begin(), live.meterLevel.end(), std::begin(meterLevels));
    };

    bool showing = false;
    if (view == View::lines && !plotArea.isEmpty())
    {
        // The fade belongs to the map, so a switch back to that view starts it from zero.
        motionFade = 0.0f;
        const double span = getModel(plotArea).spanSeconds;
        if (!inputs.freeze)
        {
            // A hit older than the span would lie past the end of the time axis. With a span of 2
            // s, one from 1.9 s ago stays and one from 2 s ago goes.
            for (const auto& h : live.hits)
                if (now - h.time < span)
                    hitsShown.push_back(h);
            for (const auto& h : live.levels)
                if (now - h.time < span)
                    levelsShown.push_back(h);
        }
        copyMeter();
        showing = anyMeter() || !hitsShown.empty() || !levelsShown.empty();
    }
    else if (view == View::map && !plotArea.isEmpty() && !inputs.freeze)
    {
        copyMeter();
        // paintFlow reads the frames through this pointer after this call has returned, so the
        // object has to outlive the paints that follow.
        sound = &live;
        const double span = getModel(plotArea).spanSeconds;
        // Runs from the newest frame back and stops at the last loud one already known, so older
        // frames are not searched again at each tick.
        for (auto it = live.frames.rbegin(); it != live.frames.rend(); ++it)
        {
            if (it->time <= lastLoudTime || now - it->time >= span)
                break;
            if (it->loudestDb > audibleDb)
            {
                lastLoudTime = it->time;
                break;
            }
        }
        // In over a quarter of a second, out over 0.6 s once the sound has aged past the span.
        if (now - lastLoudTime < span)
            motionFade = std::min(motionFade + 4.0f * static_cast<float>(dt), 1.0f);
        else
            motionFade = std::max(motionFade - static_cast<float>(dt) / 0.6f, 0.0f);
        // The layer keeps showing through the fade-out, although the sound itself has already aged
        // past the span.
        showing = motionFade > 0.0f || anyMeter();
    }
    else
    {
        // Reached by a map that is frozen or has no plot area: the flow goes at once, without
        // fading.
        if (view == View::map)
            motionFade = 0.0f;
        std::fill(std::begin(meterLevels), std::end(meterLevels), 0.0f);
    }

    // One more repaint after the layer stops showing clears it; an idle layer costs nothing.
    if (showing || motionDrawn)
        motion.repaint();
    // paintLive returns early while this is false, so the last repaint leaves the layer empty.
    motionDrawn = showing;
}

// Draws the live layer by one of two routes: straight into the context when the layer is
// transparent, or composed with a kept picture of what lies beneath when it is opaque.
void ShapeGraph::paintMotion(juce::Graphics& g)
{
    // The paint methods below work in the graph's coordinates, while the context starts at the
    // layer's corner. With the graph at x = 100 and the layer at 98, drawing moves right by 2.
    g.addTransform(juce::AffineTransform::translation(static_cast<float>(getX() - motion.getX()),
                                                      static_cast<float>(getY() - motion.getY())));
    if (!motion.isOpaque())
    {
        paintLive(g);
        return;
    }
    // What lies beneath the layer is the graph's picture and its parent's backdrop: kept while
    // the graph's picture stays the same.
    const auto* cache = dynamic_cast<const plx::PixelAlignedCache*>(getCachedComponentImage());
    const auto w = static_cast<float>(getWidth());
    const float bodyH = std::max(static_cast<float>(getHeight()) - 24.0f, 0.0f);
    composed.paint(
        g, *this, {0.0f, 24.0f, w, bodyH}, cache != nullptr ? cache->version : 0,
        [this](juce::Graphics& beneath) { paintUnderlay(beneath); }, [](juce::Graphics&) {},
        [&](juce::Graphics& layer, const plx::ComposedPaint::Frame* frame) {
            if (frame != nullptr)
            {
                // Device pixels that the well covers whole: no soft edge to apply there.
                const auto inside = frame->grid.pixelsInside(
                    {1.0f, 30.0f, std::max(w - 2.0f, 0.0f), std::max(bodyH - 12.0f, 0.0f)});
                // The well starts at y = 25 with corners of radius 5, so between y = 30 and 5
                // above its bottom edge its sides are straight and the full width counts as
                // inside. Cutting this to the image's bounds keeps direct blends within the
                // frame's pixels.
                composite = Composite{frame, inside.getIntersection(frame->image.getBounds() + frame->origin),
                                      wellPath()};
            }
            paintLive(layer);
            // The frame pointer is good only for this callback. Once it is cleared, blendPixels
            // goes through the graphics context again.
            composite.reset();
        });
}

// The outline of the well in the graph's coordinates, one pixel inside the body below the 24-pixel
// header. At a height of 224 it runs from y = 25 to 223.
juce::Path ShapeGraph::wellPath() const
{
    const auto w = static_cast<float>(getWidth());
    const float bodyH = std::max(static_cast<float>(getHeight()) - 24.0f, 0.0f);
    juce::Path well;
    well.addRoundedRectangle(1.0f, 25.0f, std::max(w - 2.0f, 0.0f), std::max(bodyH - 2.0f, 0.0f), 5.0f);
    return well;
}

void ShapeGraph::paintUnderlay(juce::Graphics& g)
{
    // The parent's backdrop has to come first, since the graph's picture is laid over it.
    plx::ComposedPaint::paintParent(g, *this);
    juce::Graphics::ScopedSaveState saved(g);
    if (auto* cache = getCachedComponentImage())
        cache->paint(g);
    else
        paintEntireComponent(g, false);
}

void ShapeGraph::paintLive(juce::Graphics& g)
{
    if (plotArea.isEmpty() || !motionDrawn)
        return;
    const auto w = static_cast<float>(getWidth());
    const float bodyH = std::max(static_cast<float>(getHeight()) - 24.0f, 0.0f);
    // Clips the rest of the drawing to the rounded well. Direct blends bypass this clip, which is
    // why blendPixels treats the edge pixels separately.
    g.reduceClipRegion(wellPath());

    const auto& m = getModel(plotArea);
    if (view == View::map)
    {
        // The flow is an opaque picture, so it goes first, and the bands, grid and edge are drawn
        // again on top of it.
        paintFlow(g);
        paintMapBands(g, m);
        paintTimeGrid(g, m, {0.0f, 24.0f, w, bodyH});
        paintMapEdge(g, m);
        paintMeter(g);
        return;
    }
    paintMeter(g);
    if (!levelsShown.empty())
        paintGrains(g, m);
    paintEarlyFlash(g, m);
    paintDots(g, m);
}

// Puts a ready-scaled picture on the device pixels given, its top left corner at `at`. `source`
// and `placement` describe the same picture unscaled, in the graph's coordinates, for redrawing
// the pixels at the well's edge; without a source those come from the picture too.
void ShapeGraph::blendPixels(juce::Graphics& g, const juce::Image& picture, juce::Point<int> at,
                             juce::Rectangle<int> pixels, const juce::Image* source,
                             juce::Rectangle<float> placement)
{
    pixels = pixels.getIntersection(picture.getBounds() + at);
    if (pixels.isEmpty())
        return;
    if (!composite.has_value())
    {
        // Subtracting `at` turns device pixels into the picture's own: with `at` at x = 10, device
        // pixel 15 is column 5.
        plx::PixelGrid::of(*this, g).draw(g, picture.getClippedImage(pixels - at), pixels.getPosition());
        return;
    }
    const auto& c = *composite;
    const auto& frame = *c.frame;
    // Where the well covers pixels whole: the renderer's own blend, without its clipping.
    const auto whole = pixels.getIntersection(c.inside);
    frame.blend(picture, at, whole);
    juce::RectangleList<int> rest(pixels);
    rest.subtract(whole);
    for (const auto& r : rest)
    {
        if (source == nullptr)
        {
            frame.grid.draw(g, picture.getClippedImage(r - at), r.getPosition());
            continue;
        }
        // Under the well's soft edge the renderer draws the scaled source itself, onto a copy
        // of those pixels: where both edges cut a pixel it covers it once, not twice.
        juce::Image patch(juce::Image::RGB, r.getWidth(), r.getHeight(), false);
        // Copies the pixels of r between two images, each with its own origin. Rows move as raw
        // bytes at the source's pixel stride, so both images need the same pixel format.
        const auto copy = [&r](juce::Image& to, juce::Point<int> toAt, const juce::Image& from,
                               juce::Point<int> fromAt) {
            const juce::Image::BitmapData in(from, r.getX() - fromAt.x, r.getY() - fromAt.y, r.getWidth(),
                                             r.getHeight());
            juce::Image::BitmapData out(to, r.getX() - toAt.x, r.getY() - toAt.y, r.getWidth(), r.getHeight(),
                                        juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < r.getHeight(); ++y)
                std::memcpy(out.getLinePointer(y), in.getLinePointer(y),
                            static_cast<std::size_t>(r.getWidth() * in.pixelStride));
        };
        // The patch is created without being cleared, so it must take the frame's pixels before
        // anything is drawn on it.
        copy(patch, r.getPosition(), frame.image, frame.origin);
        {
            juce::Graphics pg(patch);
            // Maps the graph's coordinates to the patch: at scale 2 with no offset and r starting
            // at 100, x = 60 lands on patch column 20. The clip and the image below rely on this
            // being set first.
            pg.addTransform(juce::AffineTransform::scale(frame.grid.scale)
                                .translated(frame.grid.offsetX - static_cast<float>(r.getX()),
                                            frame.grid.offsetY - static_cast<float>(r.getY())));
            pg.reduceClipRegion(c.clip);
            pg.setOpacity(1.0f);
            pg.drawImageTransformed(
                *source,
                juce::AffineTransform::scale(placement.getWidth() / static_cast<float>(source->getWidth()),
                                             placement.getHeight() / static_cast<float>(source->getHeight()))
                    .translated(placement.getX(), placement.getY()));
        }
        copy(frame.image, frame.origin, patch, r.getPosition());
    }
}

// Adds the input level of an earlier moment to the decay image's level at each pixel, turns the
// sum into brightness, and keeps the dimmed still image as the lower limit. The result is then
// scaled onto the screen.
void ShapeGraph::paintFlow(juce::Graphics& g)
{
    if (!mapImage.isValid() || mapImage.getWidth() <= 0 || sound == nullptr)
        return;
    const int W = mapImage.getWidth();
    const int H = mapImage.getHeight();
    // The loops below index these tables by column, row or pixel without further checks, so a
    // table left from another size means no flow is drawn.
    if (mapDb.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H) ||
        columnTimes.size() < static_cast<std::size_t>(W) || earlyGlow.size() < static_cast<std::size_t>(W) ||
        rowColours.size() < static_cast<std::size_t>(H))
        return;
    constexpr int rows = LiveSound::inputRowCount;

    // Each column hears the input of the moment whose sound now rings at the column's time:
    // between two frames, found column by column; the levels are then written row by row, so
    // that the pixel loop below reads them in order.
    thread_local std::vector<const float*> earlier, later;
    thread_local std::vector<float> between;
    earlier.resize(static_cast<std::size_t>(W));
    later.resize(static_cast<std::size_t>(W));
    between.resize(static_cast<std::size_t>(W));
    // At −200 dB the brightness is zero, so columns with no frame to hear stay silent.
    flowColumn.assign(static_cast<std::size_t>(W), -200.0f);
    int heard = 0;
    const auto& frames = sound->frames;
    if (!frames.empty())
    {
        const double newest = frames.back().time;
        const std::size_t last = frames.size() - 1;
        std::size_t i = last;
        // The frame index only moves back, so the column times must not fall from left to right.
        // In return, one walk through the frames serves the whole width.
        for (int x = 0; x < W; ++x, ++heard)
        {
            // With the last tick at 10.0 s, the column for 0.5 s hears the input of 9.5 s. The cap
            // holds the newest frame's levels where no later frame has arrived.
            const double target = std::min(lastTick - columnTimes[static_cast<std::size_t>(x)], newest);
            while (i > 0 && frames[i].time > target)
                --i;
            // Even the oldest frame is later than this moment. Columns further right look further
            // back still, so the search ends and `heard` keeps the count so far.
            if (target < frames[i].time)
                break;
            const std::size_t j = std::min(i + 1, last);
            const double ti = frames[i].time;
            const double tj = frames[j].time;
            // For frames at 9.48 and 9.52 s, a target of 9.49 gives 0.25. At the newest frame, or
            // with equal times, the share is 0, which also avoids dividing by zero.
            const auto f = static_cast<float>(ti < tj ? (target - ti) / (tj - ti) : 0.0);
            earlier[static_cast<std::size_t>(x)] = frames[i].rowDb.data();
            later[static_cast<std::size_t>(x)] = frames[j].rowDb.data();
            between[static_cast<std::size_t>(x)] = f;
            flowColumn[static_cast<std::size_t>(x)] =
                frames[i].loudestDb + f * (frames[j].loudestDb - frames[i].loudestDb) + 24.0f;
        }
    }
    flowDb.resize(static_cast<std::size_t>(W) * rows);
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r)
    {
        float* out = flowDb.data() + r * static_cast<std::size_t>(W);
        for (std::size_t x = 0; x < static_cast<std::size_t>(heard); ++x)
            out[x] = earlier[x][r] + between[x] * (later[x][r] - earlier[x][r]) + 24.0f;
        std::fill(out + heard, out + W, -200.0f);
    }

    if (!flowImage.isValid() || flowImage.getWidth() != W || flowImage.getHeight() != H)
        flowImage = juce::Image(juce::Image::ARGB, W, H, false);

    // At full fade the still image drops to 0.38 of its strength; with no fade it stays as it is.
    const float dim = 1.0f - 0.62f * motionFade;
    const float wellR = studio::well.getFloatRed();
    const float wellG = studio::well.getFloatGreen();
    const float wellB = studio::well.getFloatBlue();
    // The early reflections' lift of each column, the same for all its rows.
    flowLift.resize(static_cast<std::size_t>(W));
    for (std::size_t x = 0; x < static_cast<std::size_t>(W); ++x)
        flowLift[x] = earlyGlow[x] > 0.0f ? std::max(bright(flowColumn[x]), dim) * earlyGlow[x] : 0.0f;
    // Each row in passes over plain arrays, which the compiler runs four pixels at a time: the
    // same operations on each pixel as one at a time, so the same bytes. Bytes are rounded and
    // clamped in integers, and a column without lift adds nothing to its channels.
    thread_local std::vector<float> level;
    thread_local std::vector<int> step;
    thread_local std::vector<juce::uint32> packed;
    level.resize(static_cast<std::size_t>(W));
    step.resize(static_cast<std::size_t>(W));
    packed.resize(static_cast<std::size_t>(W));
    // Tests whether a pixel's memory matches the packed words built below. If so, whole rows are
    // copied; otherwise the channels are set one by one.
    const bool nativeOrder = juce::PixelARGB(255, 1, 2, 3).getNativeARGB() == 0xff010203u;
    const float* lift = flowLift.data();
    juce::Image::BitmapData pixels(flowImage, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < H; ++y)
    {
        // Image rows run downwards and input rows upwards. With 10 input rows and 100 pixels, y =
        // 50 gives 4.45, a mix of rows 4 and 5; the clamp holds the outermost rows at the edges.
        const float rowF =
            std::clamp((1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(H)) * rows - 0.5f, 0.0f,
                       static_cast<float>(rows - 1));
        const int r = static_cast<int>(rowF);
        const float fr = rowF - static_cast<float>(r);
        // On the topmost input row this gives the same row again, so nothing is read past the
        // table.
        const int r1 = std::min(r, rows - 2) + 1;
        const auto c = rowColours[static_cast<std::size_t>(y)];
        const float cr = c.getFloatRed(), cg = c.getFloatGreen(), cb = c.getFloatBlue();
        const auto row = static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
        const float* lower = flowDb.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(W);
        const float* upper = flowDb.data() + static_cast<std::size_t>(r1) * static_cast<std::size_t>(W);
        const float* db = mapDb.data() + row;
        // The grain and still tables are indexed like mapDb, so they need an entry for each pixel
        // too.
        const float* grain = mapGrain.data() + row;
        const float* still = mapAlpha.data() + row;
        const auto n = static_cast<std::size_t>(W);
        for (std::size_t x = 0; x < n; ++x)
        {
            // Levels in dB add: an input at −20 on a decay of −16 makes −36, which is step 96 and
            // a brightness of about 0.28.
            const float live = lower[x] + fr * (upper[x] - lower[x]) + db[x];
            step[x] = static_cast<int>(std::min(std::max((live + 60.0f) * 4.0f, 0.0f), 240.0f));
        }
        for (std::size_t x = 0; x < n; ++x)
            level[x] = brightCurve[static_cast<std::size_t>(step[x])];
        for (std::size_t x = 0; x < n; ++x)
        {
            const float a = std::max(std::min(level[x] * grain[x], 1.0f), still[x] * dim);
            float rr = wellR + a * (cr - wellR);
            float gg = wellG + a * (cg - wellG);
            float bb = wellB + a * (cb - wellB);
            // Moves each channel towards white by the lift's share of the distance left: 0.4 with
            // a lift of 0.5 becomes 0.7.
            rr += lift[x] * (1.0f - rr);
            gg += lift[x] * (1.0f - gg);
            bb += lift[x] * (1.0f - bb);
            const auto byte = [](float v) {
                return static_cast<juce::uint32>(std::clamp(static_cast<int>(v * 255.0f + 0.5f), 0, 255));
            };
            packed[x] = 0xff000000u | byte(rr) << 16 | byte(gg) << 8 | byte(bb);
        }
        auto* line = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        if (nativeOrder)
            std::memcpy(line, packed.data(), n * sizeof(juce::uint32));
        else
            for (std::size_t x = 0; x < n; ++x)
                line[x].setARGB(255, static_cast<juce::uint8>(packed[x] >> 16),
                                static_cast<juce::uint8>(packed[x] >> 8),
                                static_cast<juce::uint8>(packed[x]));
    }
    const auto x = static_cast<int>(plotArea.getX());
    const auto y = static_cast<int>(plotArea.getY());
    if (!plx::paintsInSoftware(g))
    {
        g.setOpacity(1.0f);
        g.drawImageAt(flowImage, x, y);
        return;
    }
    const auto grid = plx::PixelGrid::of(*this, g);
    const juce::Rectangle<float> placement{static_cast<float>(x), static_cast<float>(y),
                                           static_cast<float>(W), static_cast<float>(H)};
    const auto covered = grid.pixelsTouching(placement);
    // The buffer is kept while it is large enough. It may be larger than the area covered, so that
    // area is passed along as the part to draw.
    if (!livePixels.isValid() || livePixels.getWidth() < covered.getWidth() ||
        livePixels.getHeight() < covered.getHeight())
        livePixels = juce::Image(juce::Image::ARGB, covered.getWidth(), covered.getHeight(), false);
    plx::renderScaled(flowImage, placement, grid, livePixels, covered.getPosition(), covered);
    // The unscaled image goes along so that pixels under the well's soft edge can be drawn from
    // it.
    blendPixels(g, livePixels, covered.getPosition(), covered, &flowImage, placement);
}

void ShapeGraph::paintMeter(juce::Graphics& g)
{
    if (bandBar.isEmpty())
        return;
    const float rowH = bandBar.getHeight() / static_cast<float>(LiveSound::meterRowCount);
    // A level of 1 reaches from 2 pixels left of the band bar to 4 pixels inside the meter area.
    const float reach = (bandBar.getX() - 2.0f) - (meterArea.getX() + 4.0f);
    const auto rowY = [&](int i) { return bandBar.getBottom() - static_cast<float>(i + 1) * rowH; };
    const auto rowColour = [&](int i) {
        // The centre of row i on a logarithmic scale from 20 to 20000, lowest at the bottom.
        // Halfway up it is about 632.
        return bandColourAt(20.0f *
                            std::pow(1000.0f, (static_cast<float>(i) + 0.5f) / LiveSound::meterRowCount));
    };

    for (int i = 0; i < LiveSound::meterRowCount; ++i)
    {
        const float level = meterLevels[static_cast<std::size_t>(i)];
        if (level <= 0.0f)
            continue;
        const float y = rowY(i);
        const auto c = rowColour(i);
        const float x0 = bandBar.getX() - 2.0f - level * reach;
        // The gradient starts clear at the bar's tip and is strongest beside the band bar, with an
        // opacity of 0.55 at level 0.5 and 0.85 at level 1.
        g.setGradientFill(juce::ColourGradient(c.withAlpha(0.0f), x0, y,
                                               c.withAlpha(std::clamp(0.25f + 0.6f * level, 0.0f, 1.0f)),
                                               bandBar.getX() - 2.0f, y, false));
        // A quarter pixel is left free above and below, so neighbouring bars stand half a pixel
        // apart.
        g.fillRect(x0, y + 0.25f, level * reach, rowH - 0.5f);
    }
    for (int i = 0; i < LiveSound::meterRowCount; ++i)
    {
        const float level = meterLevels[static_cast<std::size_t>(i)];
        if (level <= 0.0f)
            continue;
        const auto c = rowColour(i);
        // The level is the opacity here, so a weak row lets the band bar's own colour show through
        // and a full one covers it.
        g.setColour(lightened(c, 5, 9).withAlpha(level));
        g.fillRect(bandBar.getX(), rowY(i), bandBar.getWidth(), rowH);
    }
}
