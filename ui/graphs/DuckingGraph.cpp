/*
 * Polls the processor on a 30 Hz timer and draws its ducking either as a scrolling history of
 * levels and gain or as a response curve. The timer compares settings and feed counters with what
 * it last saw and asks for a repaint when they differ; painting reads the parameters again for
 * itself. The history view copies the ring of bins into a local window and draws that into a
 * cached image, which is shifted and extended as bins arrive. With level detection on, dragging
 * the threshold line there writes the parameter inside one gesture.
 */
#include "ui/graphs/DuckingGraph.h"

#include "engine/Reverb.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/TextWidth.h"
#include "plugin/NoteValues.h"
#include "plugin/ParamIndex.h"
#include "ui/graphs/ScopedWell.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

using sorvan::ParamIndex;

namespace
{
constexpr int historyBins = 800; // 4 s of 5 ms bins
const LevelHistory::Bin defaultBin{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

juce::Font labelFont()
{
    return plx::GunmetalLookAndFeel::spacedFont(9.0f, true, 1.0f);
}

/** Equal within rounding: the difference is at most the smallest normal float or float
    epsilon times the larger magnitude; infinities and NaNs must match exactly. */
bool nearlyEqual(float a, float b)
{
    // Infinity minus itself is NaN and would fail both tests below. NaNs that never matched would
    // make the timer repaint at every tick.
    if (!std::isfinite(a) || !std::isfinite(b))
        return std::isnan(a) ? std::isnan(b) : a == b;
    const float diff = std::abs(a - b);
    return diff <= std::numeric_limits<float>::min() ||
           diff <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

bool sameSettings(const DuckingGraph::Settings& a, const DuckingGraph::Settings& b)
{
    // Covers each field that readSettings fills. A new field has to be added here too, or a change
    // to it alone would not repaint.
    return nearlyEqual(a.amount, b.amount) && nearlyEqual(a.holdMs, b.holdMs) &&
           nearlyEqual(a.swellMs, b.swellMs) && nearlyEqual(a.curve, b.curve) &&
           nearlyEqual(a.everyMs, b.everyMs) && nearlyEqual(a.thresholdDb, b.thresholdDb) &&
           nearlyEqual(a.ratio, b.ratio) && nearlyEqual(a.rangeDb, b.rangeDb) && a.key == b.key &&
           a.fromNoteStart == b.fromNoteStart && a.fromLevel == b.fromLevel;
}

/** dB of a level axis from -48 at the plot's bottom to 0 at its top; 0 or less is -48. */
float levelDbOf(float gain)
{
    // Half gain gives about -6 dB. Small gains are not limited here: 0.001 gives -60, and the
    // callers clamp it when they place it.
    return gain > 0.0f ? 20.0f * std::log10(gain) : -48.0f;
}

float axisY(float db, float H)
{
    // The plot begins 8 units down: with H 96, 0 dB lies at 8, -24 dB at 56 and -48 dB or less at
    // 104.
    return (H + 8.0f) - std::clamp(db / 48.0f + 1.0f, 0.0f, 1.0f) * H;
}

/** Below one second "250 MS", from there "1.50 S". */
juce::String msLabel(float ms)
{
    if (ms < 1000.0f)
        return juce::String(juce::roundToInt(ms)) + " MS";
    return juce::String(ms / 1000.0f, 2) + " S";
}

void drawDashedLine(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float dash,
                    float thickness)
{
    juce::Path line;
    line.startNewSubPath(from);
    line.lineTo(to);
    const float pattern[]{dash, dash};
    juce::Path dashed;
    juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke(dashed, line, pattern, 2);
    g.fillPath(dashed);
}

void drawLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification)
{
    g.drawText(text, area, justification, false);
}
} // namespace

DuckingGraph::DuckingGraph(SorvanAudioProcessor& p, View v) : processor(p), view(v)
{
    if (view == View::response)
        setInterceptsMouseClicks(false, false);
    lastBinCount = processor.levelHistory.binCount.load(std::memory_order_acquire);
    if (view == View::history)
    {
        history.assign(historyBins, defaultBin);
        historyEnd = lastBinCount;
    }
    startTimerHz(30);
}

DuckingGraph::~DuckingGraph()
{
    stopTimer();
}

float DuckingGraph::value(int paramIndex) const
{
    return processor.paramValues[static_cast<std::size_t>(paramIndex)]->load();
}

bool DuckingGraph::levelMode() const
{
    // With the beat as key there is no level to follow, so duckFrom at level counts for nothing.
    return sorvan::choiceRow(value(ParamIndex::duckKey), 3) != 2 &&
           juce::roundToInt(value(ParamIndex::duckFrom)) == 2;
}

float DuckingGraph::plotWidth() const
{
    return std::max(static_cast<float>(getWidth()) - 20.0f, 0.0f);
}

float DuckingGraph::plotHeight() const
{
    // A height of 128 leaves 100: the plot runs from 8 to 108 and the label strip from 109 to 121.
    return std::max(std::max(static_cast<float>(getHeight()) - 16.0f, 0.0f) - 12.0f, 0.0f);
}

DuckingGraph::Settings DuckingGraph::readSettings() const
{
    const double bpm = processor.bpm.load();
    Settings s;
    // Switched off, the amount becomes -0.5, which no amount from 0 up equals, so switching shows
    // as a change even at amount 0.
    s.amount = value(ParamIndex::duckOn) > 0.5f ? value(ParamIndex::ducking) : -0.5f;
    s.holdMs = NoteValues::freeOrSyncedMs(value(ParamIndex::duckHoldSync), value(ParamIndex::duckHoldNote),
                                          value(ParamIndex::duckHold), NoteValues::noteValues, bpm);
    s.swellMs = NoteValues::freeOrSyncedMs(value(ParamIndex::duckSwellSync), value(ParamIndex::duckSwellNote),
                                           value(ParamIndex::duckSwell), NoteValues::swellNoteValues, bpm);
    s.curve = value(ParamIndex::duckCurve);
    s.everyMs =
        static_cast<float>(NoteValues::rowMs(NoteValues::everyNoteValues, value(ParamIndex::duckEvery), bpm));
    s.thresholdDb = value(ParamIndex::duckThresh);
    s.ratio = value(ParamIndex::duckRatio);
    s.rangeDb = value(ParamIndex::duckRange);
    s.key = sorvan::choiceRow(value(ParamIndex::duckKey), 3);
    const int from = juce::roundToInt(value(ParamIndex::duckFrom));
    s.fromNoteStart = s.key != 2 && from == 1;
    s.fromLevel = s.key != 2 && from == 2;
    return s;
}

void DuckingGraph::timerCallback()
{
    const Settings now = readSettings();
    if (!sameSettings(now, shown))
    {
        shown = now;
        repaint();
    }

    auto& feed = processor.levelHistory;
    if (view == View::response)
    {
        if (!now.fromLevel)
            return;
        const std::uint32_t count = feed.binCount.load(std::memory_order_acquire);
        if (count == lastBinCount)
            return;
        lastBinCount = count;
        const std::uint32_t w = feed.writeIndex.load(std::memory_order_acquire);
        float peak = 0.0f, lowest = 1.0f;
        // w is the next slot to write, so w - 1 is the newest bin. The subtraction may wrap below
        // 0, and the mask brings it back into the ring. Four bins cover the last 20 ms.
        for (std::uint32_t back = 4; back >= 1; --back)
        {
            const auto bin = feed.bins[(w - back) & LevelHistory::mask].load();
            peak = std::max(peak, bin.key);
            lowest = std::min(lowest, bin.duckMin);
        }
        // Silence is held at -49, one below the axis, and paintCompressor takes that as nothing to
        // show.
        const float level = peak > 0.0f ? std::max(20.0f * std::log10(peak), -49.0f) : -49.0f;
        const float reduction = lowest > 0.0f ? -std::max(20.0f * std::log10(lowest), -96.0f) : 96.0f;
        // Both are compared with the values last stored, not last read, so a slow drift still adds
        // up to a repaint.
        if (std::abs(level - levelDb) > 0.1f || std::abs(reduction - reductionDb) > 0.1f)
        {
            levelDb = level;
            reductionDb = reduction;
            repaint();
        }
        return;
    }

    if (feed.binCount.load(std::memory_order_acquire) == lastBinCount)
        return;
    history.resize(historyBins, defaultBin);
    // The writer publishes the index before it raises the count, so the count is loaded
    // first and the index can only be ahead of it: the index's running number is the count
    // plus the bins written in between.
    const std::uint32_t count = feed.binCount.load(std::memory_order_acquire);
    const std::uint32_t w = feed.writeIndex.load(std::memory_order_acquire);
    lastBinCount = count;
    const auto n = static_cast<std::uint32_t>(history.size());
    // Oldest first: index 0 takes slot w - n and the last index takes w - 1. Unsigned wrap and the
    // mask carry this over the ring's end.
    for (std::uint32_t i = 0; i < n; ++i)
        history[i] = feed.bins[(w - n + i) & LevelHistory::mask].load();
    historyEnd = count + ((w - count) & LevelHistory::mask);
    studio::repaintIfShowing(*this);
}

bool DuckingGraph::overThreshold(juce::Point<float> p) const
{
    const float W = plotWidth(), H = plotHeight();
    if (view != View::history || H <= 0.0f || !levelMode())
        return false;
    if (p.x < 10.0f || p.x >= 10.0f + W || p.y < 2.0f || p.y >= H + 14.0f)
        return false;
    const float n = std::clamp((value(ParamIndex::duckThresh) + 48.0f) / 48.0f, 0.0f, 1.0f);
    // With H 100 a threshold of -24 lies at 58, so 52 to 64 counts as on the line.
    return std::abs(p.y - (8.0f + H * (1.0f - n))) <= 6.0f;
}

void DuckingGraph::setThresholdFrom(float y)
{
    // A plot without height has no scale to read a level from.
    const float H = plotHeight();
    auto* param = processor.parameters.getParameter("duckthresh");
    if (H <= 0.0f || param == nullptr || !std::isfinite(y))
        return;
    // Inverse of the line's position: with H 100, y 33 gives 0.25 and -12 dB. Above the plot is 0,
    // below it -48.
    const float v = (y - 8.0f) / H;
    const float db = v < 0.0f ? 0.0f : -48.0f * std::min(v, 1.0f);
    // The host takes a 0 to 1 value. The gesture begun in mouseDown has to be open here.
    param->setValueNotifyingHost(param->convertTo0to1(db));
}

void DuckingGraph::mouseMove(const juce::MouseEvent& e)
{
    const bool h = overThreshold(e.position);
    if (h == hovering)
        return;
    hovering = h;
    setMouseCursor(h ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DuckingGraph::mouseExit(const juce::MouseEvent&)
{
    // A drag may leave the component and keeps its highlight; mouseUp settles the hover state
    // afterwards.
    if (!hovering || dragging)
        return;
    hovering = false;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

void DuckingGraph::mouseDown(const juce::MouseEvent& e)
{
    auto* param = processor.parameters.getParameter("duckthresh");
    if (param == nullptr || !overThreshold(e.position))
        return;
    dragging = true;
    // Opened before the first write, since the press itself already moves the threshold to the
    // pointer, up to 6 units away.
    param->beginChangeGesture();
    setThresholdFrom(e.position.y);
}

void DuckingGraph::mouseDrag(const juce::MouseEvent& e)
{
    if (dragging)
        setThresholdFrom(e.position.y);
}

void DuckingGraph::mouseUp(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    dragging = false;
    if (auto* param = processor.parameters.getParameter("duckthresh"))
        param->endChangeGesture();
    // No mouseMove arrives during a drag, so the hover state and cursor are worked out from the
    // release point.
    mouseMove(e);
}

void DuckingGraph::paint(juce::Graphics& g)
{
    // Opaque in the editor, the history repaints at the timer's rate over a well and a
    // backdrop that stand still.
    studio::paintInWell(g, *this, composed, 0, [](juce::Graphics&) {},
                        [this](juce::Graphics& live, const plx::ComposedPaint::Frame*) {
                            if (view == View::response)
                                paintResponse(live);
                            else
                                paintHistory(live);
                        });
}

void DuckingGraph::paintHistory(juce::Graphics& g)
{
    const float W = plotWidth(), H = plotHeight();
    const float amount = value(ParamIndex::ducking);
    const bool active = value(ParamIndex::duckOn) > 0.5f && amount > 0.005f;
    const auto font = labelFont();
    g.setFont(font);

    if (active)
    {
        // Level left at the deepest dip: an amount of 0.5 leaves half the gain, about -6 dB. A
        // full amount leaves 0, whose logarithm is avoided by taking the bottom of the axis.
        const float d = 1.0f - amount > 0.0f ? 20.0f * std::log10(1.0f - amount) : -48.0f;
        const float y = (H + 8.0f) - std::max(d / 48.0f + 1.0f, 0.0f) * H;
        g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0x80)));
        drawDashedLine(g, {10.0f, y}, {W + 10.0f, y}, 3.0f, 1.0f);
    }

    g.setColour(studio::textFaint);
    const juce::Rectangle<float> strip{10.0f, H + 9.0f, W, 12.0f};
    // The 4 stands for the 800 bins of 5 ms and has to change with historyBins.
    drawLabel(g, juce::String(4) + " S AGO", strip, juce::Justification::centredLeft);
    drawLabel(g, "NOW", strip, juce::Justification::centredRight);

    drawLegend(g, font, active);
    if (history.size() > 1)
        drawScope(g, active);
    if (levelMode())
        drawThresholdLine(g, font);
}

void DuckingGraph::drawLegend(juce::Graphics& g, const juce::Font& font, bool active)
{
    const float W = plotWidth(), H = plotHeight();
    const int key = sorvan::choiceRow(value(ParamIndex::duckKey), 3);
    juce::String mode;
    if (key == 1 && processor.sidechainSilence.load(std::memory_order_relaxed) >=
                        processor.sidechainSilenceLimit.load(std::memory_order_relaxed))
        mode = "NO SIDECHAIN SIGNAL";
    else if (levelMode())
        mode = "LINE = THRESHOLD";
    else
        mode = key == 0 ? "SHADED = INPUT" : key == 1 ? "SHADED = SIDECHAIN" : "SHADED = BEATS";

    struct Entry
    {
        juce::String text;
        juce::Colour colour;
        float textWidth = 0.0f;
    };
    Entry entries[]{{"DRY", studio::icon},
                    {"WET", plx::Accents::sorvan.primary},
                    {"DUCKING", active ? sorvanui::coral : studio::textFaint},
                    {mode, studio::textFaint}};
    // Starts one gap short: four entries add four gaps of 14, while three lie between them.
    float total = -14.0f;
    for (auto& e : entries)
    {
        e.textWidth = plx::textWidth(font, e.text);
        // The 11 units hold a square of 7 and a space of 4. The faint colour doubles as the sign
        // for no square, so DUCKING loses its square while inactive.
        total += e.textWidth + (e.colour != studio::textFaint ? 11.0f : 0.0f) + 14.0f;
    }
    float x = W / 2.0f + 10.0f - total / 2.0f;
    for (const auto& e : entries)
    {
        g.setColour(e.colour);
        if (e.colour != studio::textFaint)
        {
            g.fillRect(juce::Rectangle<float>(x, H + 11.5f, 7.0f, 7.0f));
            x += 11.0f;
        }
        drawLabel(g, e.text, {x, H + 9.0f, e.textWidth + 2.0f, 12.0f}, juce::Justification::centredLeft);
        x += e.textWidth + 14.0f;
    }
}

// Scrolls a cached image by whole pixels and draws the new bins at its right end, which spares a
// full redraw per repaint. Places follow from running bin numbers, not window indices, so a bin
// keeps its column in the scrolling strip from one call to the next.
void DuckingGraph::drawScope(juce::Graphics& g, bool active)
{
    const float W = plotWidth(), H = plotHeight();
    const auto n = static_cast<int>(history.size());
    const float s = std::max(g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    // Pixels per bin, with the oldest bin on the left edge and the newest on the right. W 799 at
    // scale 1 gives 1; at scale 2 it gives 2.
    const double p = static_cast<double>(W * s) / (n - 1);
    const int imageW = static_cast<int>(W * s) + 2;
    const int imageH = static_cast<int>(s * static_cast<float>(getHeight()));
    if (imageH < 1)
        return;
    const std::uint32_t count = historyEnd;
    // Whole pixels the strip has scrolled: with W 799, scale 1 and a count of 1000 this is 200,
    // which puts running bin 200 at column 0 and bin 999 at column 799.
    const auto offset = static_cast<std::int64_t>(p * count - static_cast<int>(W * s) - p);
    const juce::Rectangle<float> plot{10.0f, 8.0f, W, H};
    const juce::Rectangle<float> column{10.0f, 0.0f, W, static_cast<float>(getHeight())};

    // Old pixels are of no use after a change of size, scale or active state, after a count that
    // went back, or once the whole window has been replaced.
    const bool rebuild = scope.isNull() || scope.getWidth() != imageW || scope.getHeight() != imageH ||
                         !nearlyEqual(s, scopeScale) || active != scopeActive || count < scopeBinCount ||
                         count - scopeBinCount >= static_cast<std::uint32_t>(n) || offset < scopeOffset;
    if (rebuild)
    {
        scope = juce::Image(juce::Image::ARGB, imageW, imageH, true);
        scopeScale = s;
        scopeActive = active;
        scopeOffset = offset;
        scopeBinCount = count;
        drawBinsIntoScope(plot, column, s, p, active, true);
    }
    else if (count != scopeBinCount || offset != scopeOffset)
    {
        const std::int64_t shift = offset - scopeOffset;
        if (shift >= imageW)
            scope.clear(scope.getBounds());
        else if (shift > 0)
        {
            const int px = static_cast<int>(shift);
            scope.moveImageSection(0, 0, px, 0, imageW - px, imageH);
            // Moving copies pixels and leaves the old ones standing in the vacated columns.
            scope.clear({imageW - px, 0, px, imageH});
        }
        scopeOffset = offset;
        if (count != scopeBinCount)
            drawBinsIntoScope(plot, column, s, p, active, false);
    }

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(1, 1, std::max(getWidth() - 2, 0), std::max(getHeight() - 2, 0));
    g.setOpacity(1.0f);
    // Land the image's pixels on the display's pixels: the sub-pixel remainder of the scroll
    // goes into the draw position, snapped with the component's place in its window.
    auto* top = getTopLevelComponent();
    const auto origin = top->getLocalPoint(this, juce::Point<float>());
    float u = top->getLocalPoint(this, juce::Point<float>(1.0f, 0.0f)).x - origin.x;
    if (!(u > 0.0f))
        u = 1.0f;
    const auto fraction = [s, u](float o) {
        const float scaled = o * s / u;
        const float f = scaled - std::floor(scaled);
        return f > 0.999f ? 0.0f : f;
    };
    const float fx = fraction(origin.x), fy = fraction(origin.y);
    // Moves c to where a display pixel begins: for c 10, scale 1.5 and a fraction of 0.25, 15.25
    // rounds to 15 and gives 9.83, and 9.83 * 1.5 + 0.25 is 15 again.
    const auto snap = [s](float c, float f) { return (std::round(f + s * c) - f) / s; };
    const float left = snap(10.0f, fx);
    juce::Path clip;
    clip.addRectangle(left, 0.0f, static_cast<float>(getWidth()) - left, static_cast<float>(getHeight()));
    g.reduceClipRegion(clip);
    // Solved so that the newest bin falls on W + 10: its image column is p * (count - 1) -
    // scopeOffset, which this cancels before adding W.
    const float drawX = snap(10.0f + static_cast<float>((scopeOffset - p * (count - 1.0) + s * W) / s), fx);
    g.drawImageTransformed(scope, juce::AffineTransform::scale(1.0f / s).translated(drawX, snap(0.0f, fy)));
}

// Draws bins into the cached image, all of them when full is set, else the new ones with a short
// run of older ones before them. It reads scopeBinCount as the count of the last drawing and then
// updates it; the caller must have shifted the image and set scopeOffset first.
void DuckingGraph::drawBinsIntoScope(juce::Rectangle<float> plot, juce::Rectangle<float> column, float s,
                                     double p, bool active, bool full)
{
    const auto n = static_cast<int>(history.size());
    const std::uint32_t count = historyEnd;
    const float top = (plot.getY() - column.getY()) * s;
    const float h = plot.getHeight() * s;
    const float bottom = top + h;
    const auto y = [top, h](float v) {
        return top + (1.0f - std::clamp(levelDbOf(v) / 48.0f + 1.0f, 0.0f, 1.0f)) * h;
    };
    // Running numbers may lie before the feed's first bin, so they are signed here.
    const auto running = [&](int i) { return static_cast<std::int64_t>(count) - n + i; };
    // Multiplied and subtracted in double, as a large running number loses pixels of precision in
    // a float.
    const auto x = [&](int i) {
        return static_cast<float>(static_cast<double>(running(i)) * p - scopeOffset);
    };

    juce::Graphics g(scope);
    int start = 0;
    bool previousGain = false;
    if (!full)
    {
        // Window index of the first new bin: drawn up to 990, now at 1000 with 800 bins, gives
        // 790. Drawing resumes at 789, the last old bin, as the lines have to join on to it.
        const std::int64_t k0 = static_cast<std::int64_t>(scopeBinCount) - count + n;
        start = k0 < 1 ? 0 : static_cast<int>(std::min<std::int64_t>(k0 - 1, n - 1));
        // The cleared strip starts three units further left to take in the old line ends, whose
        // strokes reach past their points.
        const int clearX = std::max(static_cast<int>(x(start) - 3.0f * s), 0);
        if (start >= 1)
        {
            int found = 0;
            // Walks back to a bin at least 6 units left of the cleared strip, so the lines enter
            // it from outside and their starting ends are clipped away. With none that far left,
            // it starts again from the oldest bin.
            for (int i = start; i >= 1; --i)
                if (x(i) <= static_cast<float>(clearX) - 6.0f * s)
                {
                    found = i;
                    break;
                }
            start = found;
            previousGain = found > 0;
        }
        const int clearW = std::max(scope.getWidth() - clearX, 0);
        scope.clear({clearX, 0, clearW, scope.getHeight()});
        // The older bins are drawn a second time; without the clip their translucent fills would
        // add up on the pixels that are kept.
        g.reduceClipRegion(clearX, 0, clearW, scope.getHeight());
    }
    scopeBinCount = count;

    const auto imageH = static_cast<float>(scope.getHeight());
    const auto pf = static_cast<float>(p);
    for (int i = start; i < n; ++i)
    {
        // A key level of 0.25 already gives the full shade, an alpha of 20 out of 255; at 0.0025
        // or less the column is skipped.
        const float v = std::clamp(4.0f * history[static_cast<std::size_t>(i)].key, 0.0f, 1.0f);
        if (v > 0.01f)
        {
            g.setColour(
                juce::Colours::white.withAlpha(static_cast<juce::uint8>(std::lround(255.0f * 0.08f * v))));
            g.fillRect(juce::Rectangle<float>(x(i) - pf / 2.0f, s, pf + s / 2.0f, imageH - 2.0f * s));
        }
    }

    const juce::PathStrokeType levelStroke(1.2f * s, juce::PathStrokeType::mitered,
                                           juce::PathStrokeType::butt);
    const auto levelLine = [&](float LevelHistory::Bin::*field, juce::Colour colour, juce::uint8 fillAlpha,
                               juce::uint8 strokeAlpha) {
        juce::Path line;
        line.preallocateSpace(3 * (n - start) + 8);
        for (int i = start; i < n; ++i)
        {
            const juce::Point<float> point{x(i), y(history[static_cast<std::size_t>(i)].*field)};
            if (i == start)
                line.startNewSubPath(point);
            else
                line.lineTo(point);
        }
        // Copied before it is closed along the bottom, so the stroke follows the level and not the
        // area's outline.
        juce::Path area(line);
        area.lineTo(x(n - 1), bottom);
        area.lineTo(x(start), bottom);
        area.closeSubPath();
        g.setColour(colour.withAlpha(fillAlpha));
        g.fillPath(area);
        g.setColour(colour.withAlpha(strokeAlpha));
        g.strokePath(line, levelStroke);
    };
    levelLine(&LevelHistory::Bin::input, studio::icon, 0x1F, 0x66);
    levelLine(&LevelHistory::Bin::wet, plx::Accents::sorvan.primary, 0x47, 0xE6);

    // The gain line keeps its direction from bin to bin: a bin whose range starts below
    // where the last one ended is drawn falling, else rising.
    gainTrail.resize(static_cast<std::size_t>(n), 1.0f);
    // The second step handles negative numbers: with n 800, -3 goes to slot 797.
    const auto trailSlot = [n](std::int64_t k) { return static_cast<std::size_t>(((k % n) + n) % n); };
    float prev = previousGain ? gainTrail[trailSlot(running(start - 1))] : history.front().duckMax;
    juce::Path gain;
    gain.preallocateSpace(6 * (n - start) + 8);
    for (int i = start; i < n; ++i)
    {
        const auto& bin = history[static_cast<std::size_t>(i)];
        const float lo = bin.duckMin, hi = bin.duckMax;
        // After 0.8, a bin from 0.5 to 0.8 falls and leaves at 0.5; a next bin from 0.5 to 0.7
        // then rises and leaves at 0.7. The small margin keeps rounding noise from turning a rise
        // into a fall.
        const bool falling = hi <= prev || lo < prev - 0.000001f;
        const float entry = falling ? hi : lo, exit = falling ? lo : hi;
        const float bx = x(i);
        if (i == start)
            gain.startNewSubPath(bx - 0.45f * pf, y(entry));
        else
            gain.lineTo(bx - 0.45f * pf, y(entry));
        gain.lineTo(bx + 0.45f * pf, y(exit));
        gainTrail[trailSlot(running(i))] = exit;
        prev = exit;
    }
    g.setColour(active ? sorvanui::coral : studio::textFaint);
    g.strokePath(gain,
                 juce::PathStrokeType(1.6f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void DuckingGraph::drawThresholdLine(juce::Graphics& g, const juce::Font& font)
{
    const float W = plotWidth(), H = plotHeight();
    float t = value(ParamIndex::duckThresh);
    if (t <= -100.0f)
        t = -48.0f;
    const float n = std::max(t / 48.0f + 1.0f, 0.0f);
    // Half a unit past a whole one: a threshold of -24 with H 100 gives 58.5, which keeps a
    // one-unit line on one pixel row at scale 1.
    const float y = std::round(H + 8.0f - n * H) + 0.5f;
    const bool lit = hovering || dragging;
    const float thickness = lit ? 1.5f : 1.0f;
    g.setColour(lit ? studio::text : studio::text.withAlpha(static_cast<juce::uint8>(0xCC)));
    drawDashedLine(g, {10.0f, y}, {W + 10.0f, y}, 4.0f, thickness);

    const juce::String text = juce::String(juce::roundToInt(t)) + " DB";
    const float w = plx::textWidth(font, text) + 18.0f;
    const float x = W / 2.0f + 10.0f - w / 2.0f;
    g.setColour(studio::well);
    g.fillRoundedRectangle(x, y - 8.0f, w, 16.0f, 8.0f);
    g.setColour(value(ParamIndex::duckOn) > 0.5f ? sorvanui::coral : studio::textFaint);
    g.drawRoundedRectangle(x + 0.5f, y - 7.5f, std::max(w - 1.0f, 0.0f), 15.0f, 8.0f, thickness);
    g.setColour(studio::text);
    drawLabel(g, text, {x, y - 8.0f, w, 16.0f}, juce::Justification::centred);
}

void DuckingGraph::paintResponse(juce::Graphics& g)
{
    const auto font = labelFont();
    g.setFont(font);
    if (levelMode())
        paintCompressor(g, font);
    else
        paintDipAndSwell(g, font);
}

void DuckingGraph::paintDipAndSwell(juce::Graphics& g, const juce::Font& font)
{
    const float W = plotWidth(), H = plotHeight();
    const Settings set = readSettings();
    const float A = value(ParamIndex::ducking);
    const float hold = set.holdMs, swell = set.swellMs, curve = set.curve, every = set.everyMs;
    const bool tempo = set.key == 2;
    const float total = hold + swell;
    const float span = tempo ? every : total;
    // Lead is time shown before the trigger; 0.6 of it remains after the end. Hold 100 and swell
    // 300 make a span of 400, a lead of 132 and an axis of 611.2. The fixed 60 keeps the axis
    // above 0 when the span is 0.
    const float lead = 0.18f * span + 60.0f;
    const float axis = span + 1.6f * lead;
    const auto xAt = [&](float t) { return 10.0f + W * (t + lead) / axis; };
    const float xT = xAt(0.0f), xEnd = xAt(span);

    const auto swellBack = [&](float sinceHold) {
        // Without a swell the gain is back at once. A shape of 0 leaves 1 - A and a shape of 1
        // gives full gain.
        const float u = swell > 0.0f ? sinceHold / swell : 1.0f;
        return 1.0f - (1.0f - sorvan::Reverb::duckSwellShape(u, curve)) * A;
    };
    const auto gainAt = [&](float t) {
        if (tempo)
        {
            // floor rounds down, not toward 0, so the lead shows the end of the beat before: -50
            // in a beat of 500 becomes 450.
            const float inBeat = t - std::floor(t / every) * every;
            return inBeat < hold ? 1.0f - A : swellBack(inBeat - hold);
        }
        // Counted from the note's start nothing is ducked yet; counted from its end, the note is
        // still holding the gain down.
        if (t < 0.0f)
            return set.fromNoteStart ? 1.0f : 1.0f - A;
        return t < hold ? 1.0f - A : swellBack(t - hold);
    };

    // Shades the time in which the note sounds: right of the trigger when counting from its start,
    // left of it when counting from its end.
    if (!tempo)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0D)));
        const auto height = static_cast<float>(getHeight()) - 2.0f;
        if (set.fromNoteStart)
            g.fillRect(juce::Rectangle<float>(xT, 1.0f, W + 10.0f - xT, height));
        else
            g.fillRect(juce::Rectangle<float>(10.0f, 1.0f, xT - 10.0f, height));
    }

    g.setColour(studio::textFaint);
    const float stripY = H + 9.0f;
    const bool atTrigger = tempo || set.fromNoteStart;
    if (atTrigger)
        drawLabel(g, tempo ? "BEAT" : "NOTE", {xT - 40.0f, stripY, 80.0f, 12.0f},
                  juce::Justification::centred);
    else
    {
        const float tw = plx::textWidth(font, "PLAYING") + 2.0f;
        if (tw <= xT - 10.0f)
            drawLabel(g, "PLAYING", {10.0f, stripY, xT - 10.0f, 12.0f}, juce::Justification::centred);
        else
            drawLabel(g, "PLAYING", {10.0f, stripY, tw, 12.0f}, juce::Justification::centredLeft);
    }
    // Needs more than 50 units of hold on screen; the extra 14 clear the centred NOTE or BEAT
    // label.
    if (hold > 1.0f && xAt(hold) - xT > 50.0f)
        drawLabel(g, "HOLD " + msLabel(hold), {xT + 3.0f + (atTrigger ? 14.0f : 0.0f), stripY, 220.0f, 12.0f},
                  juce::Justification::centredLeft);
    const juce::Rectangle<float> endLabel{xEnd - 220.0f, stripY, 220.0f, 12.0f};
    if (!tempo || total <= every + 0.5f)
        drawLabel(g, "BACK AT " + msLabel(total), endLabel, juce::Justification::centredRight);
    else
    {
        // Read just before the beat, because at the beat itself the gain has dropped again. A gain
        // of 0.5 reads UP TO -6 DB; a gain of 0 has no logarithm and gets other words.
        const float before = gainAt(every - 0.01f);
        drawLabel(g,
                  before > 0.0f ? "UP TO " + juce::String(juce::roundToInt(20.0f * std::log10(before))) +
                                      " DB BY THE NEXT"
                                : juce::String("STILL DOWN AT THE NEXT"),
                  endLabel, juce::Justification::centredRight);
    }

    g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0xB2)));
    drawDashedLine(g, {xT, 4.0f}, {xT, H + 8.0f}, 3.0f, 1.0f);
    drawDashedLine(g, {xEnd, 4.0f}, {xEnd, H + 8.0f}, 3.0f, 1.0f);

    const juce::Colour colour = value(ParamIndex::duckOn) > 0.5f ? sorvanui::coral : studio::textFaint;
    juce::Path line;
    line.preallocateSpace(3 * 321 + 8);
    for (int i = 0; i <= 320; ++i)
    {
        const float t = axis * static_cast<float>(i) / 320.0f - lead;
        const juce::Point<float> point{xAt(t), axisY(levelDbOf(gainAt(t)), H)};
        if (i == 0)
            line.startNewSubPath(point);
        else
            line.lineTo(point);
    }
    juce::Path area(line);
    area.lineTo(W + 10.0f, H + 8.0f);
    area.lineTo(10.0f, H + 8.0f);
    area.closeSubPath();
    g.setGradientFill(juce::ColourGradient(colour.withAlpha(static_cast<juce::uint8>(0x59)), 0.0f, 8.0f,
                                           colour.withAlpha(static_cast<juce::uint8>(0x0D)), 0.0f, H + 8.0f,
                                           false));
    g.fillPath(area);
    g.setColour(colour);
    g.strokePath(line,
                 juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void DuckingGraph::paintCompressor(juce::Graphics& g, const juce::Font& font)
{
    const float W = plotWidth(), H = plotHeight();
    const float t = value(ParamIndex::duckThresh);
    const float ratio = value(ParamIndex::duckRatio);
    const float range = value(ParamIndex::duckRange);
    const bool on = value(ParamIndex::duckOn) > 0.5f;

    // The widths are taken from W in turn, so none goes below 0. W 300 gives a meter of 10, a gap
    // of 26 and a margin of 10, with the plot from 20 to 274 and the meter from 300.
    const float m = std::min(W, 10.0f);
    const float gap = std::min(W - m, 26.0f);
    const float rest = W - m - gap;
    const float margin = std::min(rest, 10.0f);
    const float x0 = 10.0f + margin;
    const float S = rest - margin;
    const auto xIn = [&](float a) { return x0 + (a / 48.0f + 1.0f) * S; };
    const auto yOut = [&](float b) { return (H + 8.0f) - (b / 48.0f + 1.0f) * H; };

    g.setColour(studio::line.withAlpha(static_cast<juce::uint8>(0x99)));
    for (const float f : {0.75f, 0.5f, 0.25f})
    {
        g.fillRect(juce::Rectangle<float>(x0, (H + 8.0f) - f * H, S, 1.0f));
        g.fillRect(juce::Rectangle<float>(x0 + f * S, 8.0f, 1.0f, H));
    }
    g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0x73)));
    g.drawLine(x0, H + 8.0f, x0 + S, 8.0f, 1.0f);
    g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0xB2)));
    drawDashedLine(g, {xIn(t), 8.0f}, {xIn(t), H + 8.0f}, 3.0f, 1.0f);

    // Part of the excess that is taken away: ratio 4 gives 0.75, so -12 against a threshold of -24
    // loses 9 and leaves -21; a range of 6 stops it at -18. Ratios under 1 count as 1 and change
    // nothing.
    const float slope = 1.0f - 1.0f / std::max(ratio, 1.0f);
    const float limit = std::max(range, 0.0f);
    const auto output = [&](float a) {
        const float r = slope * (a - t);
        return r >= 0.0f ? a - std::min(r, limit) : a;
    };
    const juce::Colour colour = on ? sorvanui::coral : studio::textFaint;
    juce::Path curve;
    curve.preallocateSpace(3 * 193 + 8);
    for (int i = 0; i <= 192; ++i)
    {
        const float a = -48.0f + static_cast<float>(i) / 4.0f;
        if (i == 0)
            curve.startNewSubPath(xIn(a), yOut(output(a)));
        else
            curve.lineTo(xIn(a), yOut(std::max(output(a), -48.0f)));
    }
    g.setColour(colour);
    g.strokePath(curve,
                 juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // At -49, the level the timer stores for silence, neither the dot nor the reduction is drawn.
    const bool operating = on && levelDb > -48.0f;
    if (operating)
    {
        const float b = output(levelDb);
        g.setColour(studio::text);
        g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f)
                          .withCentre({xIn(std::max(levelDb, -48.0f)), yOut(std::max(b, -48.0f))}));
    }

    g.setColour(studio::textFaint);
    const float stripY = H + 9.0f;
    drawLabel(g, "IN", {x0, stripY, 20.0f, 12.0f}, juce::Justification::centredLeft);
    const juce::String thresholdText = juce::String(juce::roundToInt(t)) + " DB";
    const float tw = plx::textWidth(font, thresholdText) + 2.0f;
    float tx = xIn(t) - tw / 2.0f;
    tx = tx < x0 + 22.0f ? x0 + 22.0f : std::min(tx, x0 + S - tw - 14.0f);
    drawLabel(g, thresholdText, {tx, stripY, tw, 12.0f}, juce::Justification::centredLeft);
    drawLabel(g, "0", {x0 + S - 12.0f, stripY, 12.0f, 12.0f}, juce::Justification::centredRight);
    {
        juce::Graphics::ScopedSaveState saved(g);
        // Turned about the label's own centre, so the area is given as if it lay flat; the saved
        // state ends the rotation with this block.
        g.addTransform(
            juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, x0 - 7.0f, 8.0f + H / 2.0f));
        drawLabel(g, "OUT", {x0 - 27.0f, 8.0f + H / 2.0f - 6.0f, 40.0f, 12.0f}, juce::Justification::centred);
    }

    // Limited to the range, so the bar fills at most the meter. With a range of 0 this is 0 too,
    // and the tests below then skip both divisions by range.
    const float shown = operating ? (reductionDb < 0.0f ? 0.0f : std::min(reductionDb, range)) : 0.0f;
    const float meterX = 10.0f + W - m;
    g.setColour(studio::line);
    g.fillRoundedRectangle(meterX, 8.0f, m, H, 2.0f);
    if (shown > 0.05f)
    {
        g.setColour(colour);
        g.fillRoundedRectangle(meterX, 8.0f, m, std::max(H * shown / range, 0.0f), 2.0f);
    }
    g.setColour(studio::textFaint);
    drawLabel(g, "GR", {10.0f + W - m / 2.0f - 12.0f, stripY, 24.0f, 12.0f}, juce::Justification::centred);
    if (shown > 0.5f)
    {
        g.setColour(studio::text);
        // Centred on the bar's lower end, but held back so that its 12 units end no lower than the
        // plot does at H + 8.
        drawLabel(g, "-" + juce::String(juce::roundToInt(shown)),
                  {meterX - 26.0f, std::min(H * shown / range + 2.0f, H - 4.0f), 24.0f, 12.0f},
                  juce::Justification::centredRight);
    }
}
