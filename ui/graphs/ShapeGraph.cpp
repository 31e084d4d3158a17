/*
 * Paints the static decay picture and keeps the live layer placed over it. Each paint works out
 * the plot and meter rectangles from the component's size, asks getModel for a model that fits the
 * plot, and hands that one model to the map, grid and line painters, working from back to front.
 * Changed inputs and resizes drop the model and the map image together, so the next paint starts
 * from fresh ones. levelOf turns energies into curve heights, and frequencyY turns frequencies
 * into heights on the band bar.
 */
#include "ui/graphs/ShapeGraph.h"

#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/Palette.h"
#include "ui/look/TabularText.h"

#include <algorithm>
#include <cmath>

namespace
{
using Look = plx::GunmetalLookAndFeel;

// The header row takes the top 24 px; the plot starts 18 px into the body, under the time labels.
constexpr float bodyTop = 24.0f;
constexpr float plotTop = 42.0f;
// A curve counts as silent at or below this height (about -60 dB).
constexpr float silentLevel = 0.002f;

juce::Colour accent()
{
    return plx::Accents::sorvan.primary;
}
} // namespace

ShapeGraph::Motion::Motion(ShapeGraph& o) : owner(o)
{
    setInterceptsMouseClicks(false, false);
}

ShapeGraph::ShapeGraph() = default;

ShapeGraph::~ShapeGraph() = default;

void ShapeGraph::mouseUp(const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The ranges are half-open, so x = 252 belongs to the map half alone and one click can't
    // select both views. A click on the half already shown changes nothing and makes no callback.
    const bool inRow = p.y >= 1.0f && p.y < 17.0f;
    const auto select = [&](View next) {
        // The new view is stored before onViewChange runs, so a callback that reads `view` already
        // sees it.
        view = next;
        repaint();
        if (onViewChange)
            onViewChange(next);
    };
    if (inRow && p.x >= 206.0f && p.x < 252.0f && view != View::lines)
        select(View::lines);
    if (inRow && p.x >= 252.0f && p.x < 298.0f && view != View::map)
        select(View::map);
}

// The live layer is a sibling of the graph and not its child, so JUCE doesn't move, size or hide
// it along with the graph. This and the callbacks below each copy the graph's present state to it.
void ShapeGraph::visibilityChanged()
{
    placeMotion();
}

void ShapeGraph::parentHierarchyChanged()
{
    placeMotion();
}

void ShapeGraph::moved()
{
    placeMotion();
}

void ShapeGraph::resized()
{
    placeMotion();
    plotArea = {};
    std::fill(std::begin(meterLevels), std::end(meterLevels), 0.0f);
    // The model was built for the old rectangle and the map image has one pixel per plot pixel, so
    // neither can serve the new size.
    model.reset();
    mapImage = {};
}

void ShapeGraph::placeMotion()
{
    auto* parent = getParentComponent();
    // Without a parent there is nowhere to put the layer; parentHierarchyChanged calls this again
    // once the graph is added to one.
    if (parent == nullptr)
        return;
    if (motion.getParentComponent() != parent)
    {
        // Index + 1 puts the layer directly in front of the graph, behind siblings that already
        // lie above it. The order is set only here, when the layer changes parent.
        const int index = parent->getIndexOfChildComponent(this);
        parent->addChildComponent(motion, index >= 0 ? index + 1 : 0);
    }
    const auto b = getBounds();
    // These are the parent's coordinates, and 24 has to match bodyTop: a graph at y 100 that is
    // 200 px high gives a layer at y 124 that is 176 px high.
    motion.setBounds(b.getX(), b.getY() + 24, b.getWidth(), std::max(0, b.getHeight() - 24));
    motion.setVisible(isVisible());
}

bool ShapeGraph::setInputs(const Inputs& next)
{
    if (next == inputs)
        return false;
    inputs = next;
    // Both were worked out from the old inputs; keeping either would show the old decay after the
    // repaint.
    model.reset();
    mapImage = {};
    repaint();
    return true;
}

float ShapeGraph::frequencyY(float hz, float top, float height)
{
    // The divisor 3 is the number of decades from 20 Hz to 20 kHz. With top 42 and height 300, 20
    // Hz gives 342, 200 Hz gives 242 and 20 kHz gives 42. Lower frequencies stay on the bottom
    // edge, but higher ones land above the top, so callers have to limit them.
    return top + height - height * std::log10(std::max(hz, 20.0f) / 20.0f) / 3.0f;
}

juce::Colour ShapeGraph::bandColourAt(float hz) const
{
    // The added 0.5 centres the blend on the crossover: at 250 Hz it runs from 0 at about 177 Hz
    // through 0.5 at 250 Hz to 1 at about 354 Hz.
    const float a = std::clamp(std::log2(hz / inputs.lowCrossoverHz) + 0.5f, 0.0f, 1.0f);
    const float b = std::clamp(std::log2(hz / inputs.highCrossoverHz) + 0.5f, 0.0f, 1.0f);
    // The highs are blended in last, so above the upper blend the result is the pure highs colour
    // whatever the first blend gave.
    return sorvanui::lows.interpolatedWith(accent(), a).interpolatedWith(sorvanui::highs, b);
}

float ShapeGraph::levelOf(float energy, float peak) const
{
    if (inputs.freeze)
        return 0.85f;
    // The square root turns power into amplitude, which is why the next line uses 20 log10. An
    // energy of 0.01 of the peak gives 0.1, then -20 dB and a height of 0.667. The 1e-6 floor
    // keeps the logarithm finite for zero energy, which ends up at height 0.
    const float ratio = std::sqrt(std::max(0.0f, energy / peak));
    return std::clamp(1.0f + 20.0f * std::log10(std::max(1e-6f, ratio)) / 60.0f, 0.0f, 1.0f);
}

void ShapeGraph::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float innerW = std::max(0.0f, w - 2.0f);
    const float innerRight = 1.0f + innerW;
    const float bodyH = std::max(0.0f, h - bodyTop);
    const juce::Rectangle<float> body{0.0f, bodyTop, w, bodyH};

    paintReadouts(g);
    paintViewSwitch(g);
    paintLegend(g);

    plx::depth::fillRecess(g, body, 6.0f, studio::well);
    // Up to restoreState all drawing is clipped to the inside of the well. The well's edge is
    // drawn after the restore, so it lies over the contents and isn't cut by this clip.
    g.saveState();
    juce::Path clip;
    clip.addRoundedRectangle(1.0f, bodyTop + 1.0f, innerW, std::max(0.0f, bodyH - 2.0f), 5.0f);
    g.reduceClipRegion(clip);

    const juce::Rectangle<float> meter{innerRight - 84.0f, bodyTop + 1.0f, 84.0f,
                                       std::max(0.0f, bodyH - 2.0f)};
    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x38)));
    g.fillRect(meter);
    if (meter.getHeight() > 0.0f)
    {
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x12)));
        g.fillRect(std::trunc(meter.getX()), bodyTop + 1.0f, 1.0f, meter.getHeight());
    }

    // The 92 px are the meter strip and an 8 px gap, and the 48 px are plotTop and a 6 px bottom
    // margin. A width of 600 gives a plot from x 1 to 507 and a strip from 515 to 599. The clamps
    // keep a tiny component from giving negative sizes.
    plotArea = {1.0f, plotTop, innerW - std::min(innerW, 92.0f), std::max(0.0f, h - 48.0f)};
    meterArea = meter;
    const auto& m = getModel(plotArea);

    if (view == View::map)
    {
        if (mapImage.isNull() && !m.rows.empty())
            buildMapImage(m);
        if (mapImage.isValid())
        {
            g.setOpacity(1.0f); // images are drawn at the current colour's opacity
            g.drawImageAt(mapImage, static_cast<int>(m.bounds.getX()), static_cast<int>(m.bounds.getY()));
        }
        paintMapBands(g, m);
    }

    // Drawn over the heat image but under the curves, so the grid stays visible in both views.
    paintTimeGrid(g, m, body);

    if (view == View::map)
    {
        paintMapEdge(g, m);
    }
    else
    {
        paintLines(g, m);
        // While frozen, levelOf gives one fixed height for any energy, so a dB scale would mean
        // nothing.
        if (!inputs.freeze)
            paintDbGrid(g, m);
    }

    bandBar = {innerRight - 18.0f, plotTop, 8.0f, plotArea.getHeight()};
    paintBandBar(g);

    g.restoreState();
    plx::depth::recessEdge(g, body, 6.0f);
}

void ShapeGraph::paintTimeGrid(juce::Graphics& g, const Model& m, juce::Rectangle<float> area)
{
    const float span = m.spanSeconds;
    // A span of 6 s gives a 1 s step with labels at 1 to 5 s; the right edge itself gets none. The
    // four steps are exact in binary, so adding them up in the loop doesn't drift.
    const float step = span > 20.0f ? 5.0f : span > 8.0f ? 2.0f : span > 3.0f ? 1.0f : 0.5f;
    g.setFont(Look::font(10.0f, false));
    for (float t = step; t < span; t += step)
    {
        const float x = m.xOf(t);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0A)));
        if (area.getHeight() > 2.0f)
            g.fillRect(std::trunc(x), area.getY() + 1.0f, 1.0f, area.getHeight() - 2.0f);
        g.setColour(studio::textFaint);
        const auto label = (step < 1.0f ? juce::String(t, 1) : juce::String(juce::roundToInt(t))) + "s";
        g.drawText(label, juce::Rectangle<float>(x + 4.0f, area.getY() + 4.0f, 30.0f, 12.0f),
                   juce::Justification::centredLeft, false);
    }
}

juce::Path ShapeGraph::earlyPath(const Model& m) const
{
    juce::Path path;
    if (inputs.freeze)
        return path;
    const auto count = static_cast<int>(m.early.size());
    // Only the outermost audible samples matter: a silent gap between them stays part of the
    // outline.
    int first = -1, last = -1;
    for (int i = 0; i < count; ++i)
        if (levelOf(m.early[static_cast<size_t>(i)], m.peak) > silentLevel)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return path;

    const float bottom = m.bounds.getBottom();
    // One more sample on each side lets the outline slope to the floor. Audible samples 3 to 10
    // give 2 to 11, held within the array.
    const int a = std::max(first - 1, 0);
    const int b = std::min(last + 1, count - 1);
    path.startNewSubPath(m.xOf(m.times[static_cast<size_t>(a)]), bottom);
    for (int i = a; i <= b; ++i)
    {
        const auto k = static_cast<size_t>(i);
        path.lineTo(m.xOf(m.times[k]), bottom - m.bounds.getHeight() * levelOf(m.early[k], m.peak));
    }
    path.lineTo(m.xOf(m.times[static_cast<size_t>(b)]), bottom);
    // Returned open, so that a caller can stroke it without a line along the floor and close a
    // copy for filling.
    return path;
}

void ShapeGraph::paintLines(juce::Graphics& g, const Model& m)
{
    const auto& r = m.bounds;
    const float bottom = r.getBottom();

    const auto curvePath = [&](const std::vector<float>& curve, bool closed) {
        juce::Path path;
        path.startNewSubPath(r.getX(), bottom);
        // Silent samples before the curve first rises, as during a pre-delay, must not end the
        // open line.
        bool rose = false;
        for (size_t i = 0; i < curve.size(); ++i)
        {
            const float level = levelOf(curve[i], m.peak);
            path.lineTo(m.xOf(m.times[i]), bottom - r.getHeight() * level);
            // An open line ends where the curve has died away, not along the floor.
            if (!closed && rose && level <= silentLevel)
                break;
            rose = rose || level > silentLevel;
        }
        if (closed)
        {
            path.lineTo(r.getRight(), bottom);
            path.closeSubPath();
        }
        return path;
    };

    const auto fill = [&](const std::vector<float>& curve, juce::Colour colour, float opacity) {
        g.setGradientFill(juce::ColourGradient(colour.withAlpha(opacity), 0.0f, r.getY(),
                                               colour.withAlpha(0.0f), 0.0f, bottom, false));
        g.fillPath(curvePath(curve, true));
    };
    // The fills go down first and the lines last, with the mid line on top of all, so no fill
    // tints a line.
    fill(m.mid, accent(), 0.22f);
    fill(m.lows, sorvanui::lows, 0.10f);
    fill(m.highs, sorvanui::highs, 0.12f);

    auto early = earlyPath(m);
    if (!early.isEmpty())
    {
        auto closedEarly = early;
        closedEarly.closeSubPath();
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x0F)));
        g.fillPath(closedEarly);
        g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0xB2)));
        g.strokePath(early, juce::PathStrokeType(1.3f));
    }

    const auto line = [&](const std::vector<float>& curve, juce::Colour colour) {
        g.setColour(colour);
        g.strokePath(curvePath(curve, false), juce::PathStrokeType(1.6f));
    };
    line(m.lows, sorvanui::lows.withAlpha(static_cast<juce::uint8>(0xE6)));
    line(m.highs, sorvanui::highs.withAlpha(static_cast<juce::uint8>(0xE6)));
    line(m.mid, accent());
}

void ShapeGraph::paintDbGrid(juce::Graphics& g, const Model& m)
{
    const auto& r = m.bounds;
    g.setFont(Look::font(9.5f, false));
    for (int d : {-12, -24, -36, -48})
    {
        // Has to stay the same scale as levelOf, or the labels no longer fit the curves: -12 dB
        // lies at 0.8 of the height and -60 dB would be the floor.
        const float y =
            r.getBottom() - r.getHeight() * std::clamp(1.0f + static_cast<float>(d) / 60.0f, 0.0f, 1.0f);
        if (r.getWidth() > 0.0f)
        {
            g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x09)));
            g.fillRect(r.getX(), std::trunc(y), r.getWidth(), 1.0f);
        }
        const auto text = juce::String(d) + " dB";
        const float boxW = plx::textWidth(g.getCurrentFont(), text) + 8.0f;
        const juce::Rectangle<float> box{r.getRight() - boxW - 4.0f, y - 6.0f, boxW, 12.0f};
        g.setColour(studio::well.withAlpha(static_cast<juce::uint8>(0xD9)));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(studio::textFaint);
        g.drawText(text, box, juce::Justification::centred, false);
    }
}

void ShapeGraph::paintBandBar(juce::Graphics& g)
{
    const float height = plotArea.getHeight();
    const float top = plotTop;
    const float bottom = top + height;
    const float xb = bandBar.getX();
    const float yL = frequencyY(inputs.lowCrossoverHz, top, height);
    const float yH = frequencyY(inputs.highCrossoverHz, top, height);

    const auto band = [&](juce::Colour colour, float y0, float extent) {
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0xD9)));
        g.fillRect(xb, y0, 8.0f, extent);
    };
    // y grows downwards, so the highs lie between the top and yH. With crossovers at 250 and 3000
    // Hz in a 300 px plot the bands are about 82, 108 and 110 px high. The clamps give a band zero
    // height when a crossover is beyond the top or the two are in reverse order.
    band(sorvanui::highs, std::min(yH, top), std::max(0.0f, yH - top));
    band(accent(), std::min(yL, yH), std::max(0.0f, yL - yH));
    band(sorvanui::lows, yL, std::max(0.0f, bottom - yL));

    g.setFont(Look::font(9.5f, false));
    for (float hz : {inputs.lowCrossoverHz, inputs.highCrossoverHz})
    {
        const float y = frequencyY(hz, top, height);
        const auto text = studio::hzLabel(hz);
        g.setColour(studio::text);
        g.fillRect(xb - 3.0f, std::trunc(y), 11.0f, 1.0f);
        const float boxW = plx::textWidth(g.getCurrentFont(), text) + 6.0f;
        const juce::Rectangle<float> box{xb - 5.0f - boxW, y - 6.0f, boxW, 12.0f};
        g.setColour(studio::well.withAlpha(static_cast<juce::uint8>(0xD9)));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(studio::textDim);
        g.drawText(text, box, juce::Justification::centredRight, false);
    }
}
