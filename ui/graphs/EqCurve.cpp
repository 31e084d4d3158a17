/*
 * Draws an equaliser graph whose numbered handles can be dragged, over a live spectrum of the
 * processed sound. Mouse handlers write to the processor's parameters, and painting reads them
 * back, so no second copy of the settings has to be kept in step. A 30 Hz timer advances the held
 * spectrum levels and asks for a repaint when these or the settings changed. A paint goes from the
 * still grid to the spectrum fill and line, then the band, tilt and total curves, and last the
 * handles. Probes, curves, outlines and fill are kept between paints and remade only when their
 * inputs change.
 */
#include "ui/graphs/EqCurve.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "ui/graphs/ScopedWell.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// These three tables are indexed by band: 0 the low cut, 1 to 3 the gain bands, 4 the high cut.
// They must stay in the same order.
constexpr const char* freqIds[]{"lowcut", "eqlowfreq", "eqmidfreq", "eqhighfreq", "highcut"};
// The cuts have no gain parameter, so their entries are null; each use of this table is guarded by
// isShelfOrBell.
constexpr const char* gainIds[]{nullptr, "eqlowgain", "eqmidgain", "eqhighgain", nullptr};
constexpr const char* onIds[]{"lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton"};
constexpr float gridHz[]{50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f};
// Held levels rest at this value, and one exactly at it counts as not showing. The spectrum line
// is far below the plot by then.
constexpr float spectrumFloorDb = -90.0f;
/** How fast a held level sinks without new louder blocks: 1.6 dB per tick at 30 Hz. */
constexpr double spectrumFallDbPerSecond = 48.0;
constexpr int spectrumSize = 4096;
// Natural logarithm of 20000 / 20, the span of the frequency axis: three decades from 20 Hz to 20
// kHz.
constexpr float ln1000 = 6.9077554f;

/** Steps of a band or tilt curve across a plot W wide: one per two pixels, at least 2. */
int bandSteps(float W)
{
    const int half = static_cast<int>(W) / 2;
    return half < 3 ? 2 : half;
}

// True just for the bands that have a gain. It is false for -1 as well, so the result of handleAt
// can be passed in unchecked.
bool isShelfOrBell(int band)
{
    return band >= 1 && band <= 3;
}

/** The transform's bins 1..2047 reach the plot; bin 0 and the Nyquist bin never show. */
float magnitudeForColumn(const std::vector<float>& m, float fLo, float fHi, float binHz)
{
    // A column narrower than one bin reads between two bins at its geometric centre; otherwise
    // neighbouring low columns would repeat one bin and draw steps. At 48 kHz a bin is 11.7 Hz
    // wide and, in a plot 400 wide, a column spans about 1.7 % of its frequency, so this branch
    // serves columns below roughly 670 Hz. The upper clamp of 2046 keeps i + 1 within the last
    // usable bin.
    if (fHi - fLo < binHz)
    {
        const float k = std::clamp(std::sqrt(fLo * fHi) / binHz, 1.0f, 2046.0f);
        const auto i = static_cast<std::size_t>(k);
        const float frac = k - static_cast<float>(i);
        return m[i] + frac * (m[i + 1] - m[i]);
    }
    // A wide column takes the loudest of the bins it touches, so a narrow peak is not lost between
    // columns. At 48 kHz, 10000 to 10100 Hz gives bins 853 to 862. Holding k1 at k0 or more means
    // at least one bin is read, even for a column above the highest bin.
    const int k0 = std::clamp(static_cast<int>(std::floor(fLo / binHz)), 1, 2047);
    const int k1 = std::max(k0, std::min(static_cast<int>(std::ceil(fHi / binHz)), 2047));
    float peak = 0.0f;
    for (int k = k0; k <= k1; ++k)
        peak = std::max(peak, m[static_cast<std::size_t>(k)]);
    return peak;
}
} // namespace

EqCurve::EqCurve(SorvanAudioProcessor& p) : processor(p)
{
    setMouseCursor(juce::MouseCursor::NormalCursor);
    startTimerHz(30);
}

EqCurve::~EqCurve()
{
    // Stops the callbacks before the members they use are destroyed.
    stopTimer();
}

// Reads a parameter in its own units (Hz, dB, Q) from the tree's atomic value. An unknown ID gives
// 0 instead of failing.
float EqCurve::value(const char* paramID) const
{
    const auto* raw = processor.parameters.getRawParameterValue(paramID);
    return raw != nullptr ? raw->load() : 0.0f;
}

// Tells the host that a run of changes starts, so that it can record them as one move. Each call
// needs a matching endGesture with the same ID.
void EqCurve::beginGesture(const char* paramID)
{
    if (auto* param = processor.parameters.getParameter(paramID))
        param->beginChangeGesture();
}

void EqCurve::endGesture(const char* paramID)
{
    if (auto* param = processor.parameters.getParameter(paramID))
        param->endChangeGesture();
}

// The plot lies inside margins of 12 at the sides and 10 at top and bottom, less another 12 below
// for the frequency labels. A component of 424 by 232 gives a plot of 400 by 200 at (12, 10).
// Sizes are held at 0 or more, so a tiny component yields an empty plot, not a negative one.
juce::Rectangle<float> EqCurve::plotArea() const
{
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    return {12.0f, 10.0f, std::max(w - 24.0f, 0.0f), std::max(std::max(h - 20.0f, 0.0f) - 12.0f, 0.0f)};
}

// Logarithmic axis: each decade takes a third of the width, so in a plot 400 wide 200 Hz lies at
// 12 + 133.3. There is no clamp, so frequencies outside 20 Hz to 20 kHz land outside the plot.
float EqCurve::xForHz(float hz) const
{
    return 12.0f + plotArea().getWidth() * std::log(hz / 20.0f) / ln1000;
}

// Inverse of xForHz, but held to the axis: a pointer left or right of the plot reads 20 Hz or 20
// kHz. In a plot 400 wide, x = 212 is halfway and gives 20 × √1000, about 632 Hz.
float EqCurve::hzForX(float x) const
{
    const float W = plotArea().getWidth();
    // An empty plot has no scale; it stands at the axis's left end.
    const float t = W > 0.0f ? std::clamp((x - 12.0f) / W, 0.0f, 1.0f) : 0.0f;
    return 20.0f * std::pow(1000.0f, t);
}

// The plot's half height stands for 15 dB, and values are held to ±18 dB, a fifth of that half
// beyond the edge. With a plot 200 high, 0 dB is at 110, +12 dB at 30 and +18 dB or more at -10.
float EqCurve::yForDb(float db) const
{
    const float half = plotArea().getHeight() / 2.0f;
    return 10.0f + half - half * std::clamp(db / 15.0f, -1.2f, 1.2f);
}

// Inverse of yForDb without its limit, so the caller clamps the result. It divides by half the
// plot's height, so the plot must not be empty; mouseDrag checks that first.
float EqCurve::dbForY(float y) const
{
    const float half = plotArea().getHeight() / 2.0f;
    return 15.0f * (10.0f + half - y) / half;
}

// The cuts have no gain to show, so their handles sit at -3 dB. The high cut's handle never stands
// left of the low cut's: with the low cut at 800 Hz and the high cut at 500 Hz, both are at 800
// Hz. makeBandCurve applies the same rule to the curve.
juce::Point<float> EqCurve::handlePosition(int band) const
{
    const float hz = band == 4 ? std::max(value("highcut"), value("lowcut")) : value(freqIds[band]);
    const float db = isShelfOrBell(band) ? value(gainIds[band]) : -3.0f;
    return {xForHz(hz), yForDb(db)};
}

// Returns the nearest handle closer than 14 units, or -1. The reach is wider than the drawn radius
// of 7 or 8, which makes handles easier to grab. At equal distance the lower band wins, because
// only a strictly smaller distance replaces the best. Bands that are switched off can be hit too.
int EqCurve::handleAt(juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 14.0f;
    for (int band = 0; band < bandCount; ++band)
    {
        const float d = p.getDistanceFrom(handlePosition(band));
        if (d < bestDistance)
        {
            best = band;
            bestDistance = d;
        }
    }
    return best;
}

// Writes a value given in the parameter's own units. It is snapped to a legal value first, which
// also brings it into range, and only then turned into the 0 to 1 form the host expects. Values
// that are not finite are dropped. Callers put this between beginGesture and endGesture.
void EqCurve::setValue(const char* paramID, float v)
{
    auto* param = processor.parameters.getParameter(paramID);
    if (param == nullptr || !std::isfinite(v))
        return;
    const auto& range = param->getNormalisableRange();
    param->setValueNotifyingHost(range.convertTo0to1(range.snapToLegalValue(v)));
}

void EqCurve::mouseMove(const juce::MouseEvent& e)
{
    const int h = handleAt(e.position);
    // Cursor and picture depend only on which handle is under the pointer, so moves that stay on
    // one handle, or on none, cost no repaint.
    if (h == hover)
        return;
    hover = h;
    setMouseCursor(h >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::mouseExit(const juce::MouseEvent&)
{
    if (hover < 0)
        return;
    hover = -1;
    // The pointer may leave straight onto a knob that keeps the press: coming back beside the
    // handles must not find the grabbing hand still set.
    setMouseCursor(juce::MouseCursor::NormalCursor);
    repaint();
}

void EqCurve::mouseDown(const juce::MouseEvent& e)
{
    // The band grabbed here stays the dragged one until mouseUp, even if another handle comes
    // closer on the way. Its gestures stay open for that whole time.
    dragging = handleAt(e.position);
    if (dragging < 0)
        return;
    beginGesture(freqIds[dragging]);
    if (isShelfOrBell(dragging))
        beginGesture(gainIds[dragging]);
}

void EqCurve::mouseDrag(const juce::MouseEvent& e)
{
    const auto plot = plotArea();
    // A plot without width or height has no scale to read values from.
    if (dragging < 0 || plot.isEmpty())
        return;
    // The handle goes to the pointer's absolute position. The two cuts may meet but not cross:
    // with the low cut at 500 Hz, dragging the high cut to 300 Hz leaves it at 500 Hz.
    float hz = hzForX(e.position.x);
    if (dragging == 4)
        hz = std::max(hz, value("lowcut"));
    else if (dragging == 0)
        hz = std::min(hz, value("highcut"));
    setValue(freqIds[dragging], hz);
    // The axis shows ±15 dB but a gain goes only to ±12 dB, so the handle stops short of the
    // plot's edge while the pointer moves on.
    if (isShelfOrBell(dragging))
        setValue(gainIds[dragging], std::clamp(dbForY(e.position.y), -12.0f, 12.0f));
    repaint();
}

void EqCurve::mouseUp(const juce::MouseEvent&)
{
    // The gestures are ended before the band index is cleared, because the index says which ones
    // mouseDown opened.
    if (dragging >= 0)
    {
        endGesture(freqIds[dragging]);
        if (isShelfOrBell(dragging))
            endGesture(gainIds[dragging]);
    }
    dragging = -1;
    repaint();
}

void EqCurve::mouseDoubleClick(const juce::MouseEvent& e)
{
    // A double click on a gain band's handle sets its gain to 0 dB and leaves the frequency alone.
    // A miss gives -1, which isShelfOrBell turns away.
    const int band = handleAt(e.position);
    if (!isShelfOrBell(band))
        return;
    beginGesture(gainIds[band]);
    setValue(gainIds[band], 0.0f);
    endGesture(gainIds[band]);
}

void EqCurve::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Only the bell has a Q; the wheel elsewhere over the curve is used up here, not scrolled.
    if (handleAt(e.position) != 2)
        return;
    beginGesture("eqmidq");
    // The wheel multiplies Q, so equal turns give equal ratios: a deltaY of 0.25 makes Q 1.25
    // times as large, and -0.25 takes it back. setValue keeps the result within the parameter's
    // range.
    setValue("eqmidq", value("eqmidq") * std::pow(1.25f, 4.0f * wheel.deltaY));
    endGesture("eqmidq");
}

void EqCurve::timerCallback()
{
    // The spectrum is stepped on each tick, before anything else, as its fall depends on the
    // clock. If it asks for a repaint, that also shows any changed setting, so the comparison
    // below is skipped. lastEq then stays old, which at worst costs one extra repaint once the
    // spectrum is still; a change cannot be missed.
    if (tickSpectrum(juce::Time::getMillisecondCounterHiRes() / 1000.0))
    {
        repaint();
        return;
    }
    const sorvan::Params p = processor.readParams();
    const std::array<float, 20> now{p.lowCutHz,
                                    p.lowCut24,
                                    p.highCutHz,
                                    p.highCut24,
                                    p.highCutVintage,
                                    p.eqLowHz,
                                    p.eqLowDb,
                                    p.eqMidHz,
                                    p.eqMidDb,
                                    p.eqMidQ,
                                    p.eqHighHz,
                                    p.eqHighDb,
                                    p.eqTiltDb,
                                    p.lowCutOn,
                                    p.highCutOn,
                                    value(onIds[0]) > 0.5f ? 1.0f : 0.0f,
                                    value(onIds[1]) > 0.5f ? 1.0f : 0.0f,
                                    value(onIds[2]) > 0.5f ? 1.0f : 0.0f,
                                    value(onIds[3]) > 0.5f ? 1.0f : 0.0f,
                                    value(onIds[4]) > 0.5f ? 1.0f : 0.0f};
    bool same = true;
    for (std::size_t i = 0; i < now.size(); ++i)
        same = same && now[i] == lastEq[i];
    if (same)
        return;
    lastEq = now;
    repaint();
}

void EqCurve::paint(juce::Graphics& g)
{
    // Opaque in the editor: the well, the grid and the backdrop beneath stand still.
    studio::paintInWell(
        g, *this, composed, 0, [this](juce::Graphics& still) { paintGrid(still); },
        [this](juce::Graphics& live, const plx::ComposedPaint::Frame* frame) {
            // The frame is known only while paintLive runs. paintSpectrum checks this pointer to
            // choose between composing into the frame's pixels and plain drawing, and it must not
            // outlive the call.
            composing = frame;
            paintLive(live);
            composing = nullptr;
        });
}

void EqCurve::paintGrid(juce::Graphics& g)
{
    // Frequency lines run through the whole well, not just the plot, and are left out when the
    // well is too low to hold one. Their labels use the row kept free beneath the plot.
    const float wellH = std::max(static_cast<float>(getHeight()) - 1.0f, 0.0f);
    const auto plot = plotArea();
    const float W = plot.getWidth(), H = plot.getHeight();
    g.setFont(plx::GunmetalLookAndFeel::font(10.0f, false));
    for (const float f : gridHz)
    {
        const float x = xForHz(f);
        if (wellH - 1.0f > 1.0f)
        {
            const bool decade = f == 100.0f || f == 1000.0f || f == 10000.0f;
            g.setColour(juce::Colour(decade ? 0x12FFFFFFu : 0x09FFFFFFu));
            g.drawVerticalLine(static_cast<int>(x), 1.0f, wellH - 1.0f);
        }
        g.setColour(studio::textFaint);
        const auto label = f >= 1000.0f ? juce::String(static_cast<int>(f / 1000.0f)) + "k"
                                        : juce::String(static_cast<int>(f));
        g.drawText(label, juce::Rectangle<float>(x - 20.0f, 10.0f + H + 1.0f, 40.0f, 11.0f),
                   juce::Justification::centred, false);
    }
    for (const float level : {-12.0f, -6.0f, 6.0f, 12.0f})
    {
        const float y = yForDb(level);
        if (W > 0.0f)
        {
            g.setColour(juce::Colour(0x09FFFFFFu));
            g.drawHorizontalLine(static_cast<int>(y), 12.0f, 12.0f + W);
        }
        g.setColour(studio::textFaint.withAlpha(static_cast<juce::uint8>(0xCC)));
        g.drawText((level > 0.0f ? "+" : "") + juce::String(static_cast<int>(level)),
                   juce::Rectangle<float>(14.0f, y - 12.0f, 30.0f, 11.0f), juce::Justification::centredLeft,
                   false);
    }
    // The 0 dB line is the strongest of the grid, at alpha 0x1A against 0x12 for the decades and
    // 0x09 for the rest.
    g.setColour(juce::Colour(0x1AFFFFFFu));
    g.drawHorizontalLine(static_cast<int>(yForDb(0.0f)), 12.0f, 12.0f + W);
}

void EqCurve::paintLive(juce::Graphics& g)
{
    // One snapshot serves the spectrum and the curves, so both show the same settings even if a
    // parameter changes during the paint. The spectrum has to come first: composeFill copies
    // pixels straight over the frame and would wipe out anything drawn there before it.
    const sorvan::Params snapshot = processor.readParams();
    paintSpectrum(g, snapshot);

    updateCurves(snapshot);
    // A stroke is the fill of its outline, which the renderer would make again at every paint:
    // the outlines are kept while the curves and the pixel scale stay the same.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // updateCurves must have run by now, since it raises the rebuild count compared here. The
    // scale counts as well, because the outlines are flattened to suit the size of a physical
    // pixel.
    if (outlinesMadeFrom != rebuilds || !(outlineScale == scale))
    {
        const auto outline = [scale](const juce::Path& path, const juce::PathStrokeType& stroke) {
            juce::Path shape;
            if (!path.isEmpty())
                stroke.createStrokedPath(shape, path, {}, scale);
            return shape;
        };
        const juce::PathStrokeType bandStroke(1.0f, juce::PathStrokeType::mitered);
        for (std::size_t band = 0; band < bandCurves.size(); ++band)
            curveOutlines[band] = outline(bandCurves[band], bandStroke);
        curveOutlines[bandCount] = outline(tiltCurve, juce::PathStrokeType(1.5f));
        curveOutlines[bandCount + 1] = outline(totalCurve, juce::PathStrokeType(2.0f));
        outlinesMadeFrom = rebuilds;
        outlineScale = scale;
    }
    const auto fillIfDrawn = [&g](const juce::Path& curve, const juce::Path& shape, juce::Colour colour) {
        if (curve.isEmpty())
            return;
        g.setColour(colour);
        g.fillPath(shape);
    };
    // Hover and drag only change a colour here, so they need no new curve or outline. The total is
    // filled after the bands and the tilt and so stays on top of them.
    for (int band = 0; band < bandCount; ++band)
    {
        const bool lit = band == dragging || band == hover;
        const auto b = static_cast<std::size_t>(band);
        fillIfDrawn(bandCurves[b], curveOutlines[b], juce::Colour(lit ? 0x80FFFFFFu : 0x33FFFFFFu));
    }
    fillIfDrawn(tiltCurve, curveOutlines[bandCount],
                sorvanui::coral.withAlpha(static_cast<juce::uint8>(0x66)));
    fillIfDrawn(totalCurve, curveOutlines[bandCount + 1], sorvanui::coral);
    paintHandles(g);
}

void EqCurve::paintHandles(juce::Graphics& g)
{
    g.setFont(plx::GunmetalLookAndFeel::font(10.0f, true));
    for (int band = 0; band < bandCount; ++band)
    {
        const auto p = handlePosition(band);
        const bool active = band == dragging || band == hover;
        const float r = active ? 8.0f : 7.0f;
        const juce::Rectangle<float> R{p.x - r, p.y - r, 2.0f * r, 2.0f * r};
        juce::Colour number;
        // A band that is off is a hollow ring, still numbered and still draggable. The ring is
        // inset by half its 1.5 stroke, so it stays within R.
        if (value(onIds[band]) <= 0.5f)
        {
            g.setColour(studio::well);
            g.fillEllipse(R);
            g.setColour(active ? studio::textDim
                               : studio::textFaint.withAlpha(static_cast<juce::uint8>(0xBF)));
            g.drawEllipse(R.reduced(0.75f), 1.5f);
            number = active ? studio::text : studio::textFaint;
        }
        else
        {
            // A gain band that is on but within 0.05 dB of zero is drawn grey unless hovered or
            // dragged. makeBandCurve uses the same limit, so a grey handle goes with a missing
            // curve. The cuts are never flat.
            const bool flat = isShelfOrBell(band) && std::abs(value(gainIds[band])) < 0.05f;
            const bool lit = active || !flat;
            g.setColour(lit ? sorvanui::coral : studio::line2);
            g.fillEllipse(R);
            g.setColour(studio::well);
            g.drawEllipse(R, 1.0f);
            number = lit ? plx::Colours::textOnAccent : studio::text;
        }
        g.setColour(number);
        g.drawText(juce::String(band + 1), R, juce::Justification::centred, false);
    }
}

// Returns the probes for n + 1 evenly spaced points across the plot. They depend only on the width
// and n, so changes of settings reuse them. For a width of 400 the bands ask for 200 steps and the
// total for 400. The reference holds only until the next call, which may clear or move the sets.
const std::vector<sorvan::Reverb::EqProbe>& EqCurve::probesFor(int n)
{
    const float W = plotArea().getWidth();
    for (const auto& set : probeSets)
        if (set.width == W && set.steps == n)
            return set.probes;
    // Two sets serve one width (the band and the total curves); a new width starts afresh.
    if (probeSets.size() >= 2)
        probeSets.clear();
    auto& set = probeSets.emplace_back();
    set.width = W;
    set.steps = n;
    set.probes.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
        set.probes.push_back(
            sorvan::Reverb::eqProbe(hzForX(12.0f + W * static_cast<float>(i) / static_cast<float>(n))));
    return set.probes;
}

void EqCurve::updateCurves(const sorvan::Params& s)
{
    const auto plot = plotArea();
    const auto w = static_cast<float>(getWidth());
    const float wellH = std::max(static_cast<float>(getHeight()) - 1.0f, 0.0f);
    const float W = plot.getWidth(), H = plot.getHeight();
    // The key must list everything the curves are made from; an input left out would leave an old
    // curve on screen. The switches and the raw gains are in it beside the snapshot because
    // makeBandCurve tests those parameters directly.
    const auto on = [this](int band) { return value(onIds[band]) > 0.5f ? 1.0f : 0.0f; };
    const std::array<float, 29> key{s.lowCutHz,
                                    s.lowCut24,
                                    s.lowCutOn,
                                    s.highCutHz,
                                    s.highCut24,
                                    s.highCutVintage,
                                    s.highCutOn,
                                    s.eqLowHz,
                                    s.eqLowDb,
                                    s.eqMidHz,
                                    s.eqMidDb,
                                    s.eqMidQ,
                                    s.eqHighHz,
                                    s.eqHighDb,
                                    s.eqTiltDb,
                                    value("eqlowgain"),
                                    value("eqmidgain"),
                                    value("eqhighgain"),
                                    on(0),
                                    on(1),
                                    on(2),
                                    on(3),
                                    on(4),
                                    w,
                                    wellH,
                                    12.0f,
                                    10.0f,
                                    W,
                                    H};
    bool same = curvesValid;
    for (std::size_t i = 0; same && i < key.size(); ++i)
        same = key[i] == curveKey[i];
    if (same)
        return;
    curvesValid = true;
    curveKey = key;
    ++rebuilds;

    const juce::Rectangle<float> well{0.0f, 0.0f, w, wellH};
    for (int band = 0; band < bandCount; ++band)
        makeBandCurve(bandCurves[static_cast<std::size_t>(band)], band, s, well, plot);

    tiltCurve.clear();
    if (std::abs(s.eqTiltDb) > 0.05f)
    {
        // The tilt is traced by itself, with both cuts moved to 1 Hz and 1 MHz, far outside the 20
        // Hz to 20 kHz axis, where they do not shape what is seen.
        sorvan::Params tilt;
        tilt.lowCutHz = 1.0f;
        tilt.highCutHz = 1000000.0f;
        tilt.eqTiltDb = s.eqTiltDb;
        // Beyond the plot the tilt may reach the axis's ±18 dB limit.
        traceResponse(tiltCurve, tilt, bandSteps(W), -1.0e9f, 1.0e9f);
    }

    totalCurve.clear();
    // The total takes about one step per pixel, twice as fine as the bands, and is held inside the
    // well's edge.
    traceResponse(totalCurve, s, std::max(2, static_cast<int>(W)), 1.0f, wellH - 1.0f);
}

// Appends the response of the given settings to a path as n + 1 points, with their heights held to
// lo..hi after yForDb has applied its ±18 dB limit. The caller clears the path first and passes an
// n of at least 1, as n is a divisor. responseDb is a shared work buffer that each call
// overwrites.
void EqCurve::traceResponse(juce::Path& path, const sorvan::Params& p, int n, float lo, float hi)
{
    const auto plot = plotArea();
    const auto& probes = probesFor(n);
    responseDb.resize(probes.size());
    sorvan::Reverb::eqResponseDb(p, probes.data(), static_cast<int>(probes.size()), responseDb.data());
    // A juce::Path stores a marker and two coordinates for each point, hence three values a point.
    path.preallocateSpace(3 * (n + 1) + 4);
    for (int i = 0; i <= n; ++i)
    {
        const float x = plot.getX() + plot.getWidth() * static_cast<float>(i) / static_cast<float>(n);
        const float y = std::clamp(yForDb(responseDb[static_cast<std::size_t>(i)]), lo, hi);
        if (i == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
}

void EqCurve::makeBandCurve(juce::Path& path, int band, const sorvan::Params& snapshot,
                            juce::Rectangle<float> well, juce::Rectangle<float> plot)
{
    path.clear();
    // An empty path means that nothing is to be drawn; paintLive skips it.
    if (value(onIds[band]) <= 0.5f)
        return;
    if (isShelfOrBell(band) && std::abs(value(gainIds[band])) < 0.05f)
        return;

    // The snapshot with every other band taken out.
    sorvan::Params alone = snapshot;
    if (band != 0)
        alone.lowCutHz = 1.0f;
    // If the cuts are set crossed, the high cut is drawn from the low cut's frequency, where
    // handlePosition puts its handle.
    if (band == 4)
        alone.highCutHz = std::max(snapshot.lowCutHz, snapshot.highCutHz);
    else
    {
        alone.highCutHz = 1000000.0f;
        alone.highCutVintage = 0.0f;
    }
    alone.eqLowDb = band == 1 ? snapshot.eqLowDb : 0.0f;
    alone.eqMidDb = band == 2 ? snapshot.eqMidDb : 0.0f;
    alone.eqHighDb = band == 3 ? snapshot.eqHighDb : 0.0f;
    alone.eqTiltDb = 0.0f;

    traceResponse(path, alone, bandSteps(plot.getWidth()), well.getY() + 1.0f, well.getBottom() - 1.0f);
}

// Turns the latest samples into one smoothed level per column: window, transform, magnitude per
// column, tilt, then a short average. The vector passed in must already hold n values. levelDb is
// only a work buffer here; paintSpectrum later uses it for heights in pixels, so nothing may rely
// on its content between the two.
void EqCurve::analyseNewBlock(std::vector<float>& fresh, int n, float W)
{
    auto& ring = processor.wetSpectrumRing;
    spectrumBuffer.assign(2 * spectrumSize, 0.0f);
    const std::uint32_t i0 = ring.writeIndex.load(std::memory_order_acquire);
    bool silent = true;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(spectrumSize); ++i)
    {
        const float v = ring.at(i0 + i);
        spectrumBuffer[i] = v;
        silent = silent && v == 0.0f;
    }
    // A silent block skips the transform: the buffer is all zeros already, just as its magnitudes
    // would be.
    if (!silent)
    {
        spectrumWindow.multiplyWithWindowingTable(spectrumBuffer.data(), spectrumSize);
        spectrumFft.magnitudes(spectrumBuffer.data());
    }
    // Worked out for each block and kept out of the column table, so a new sample rate takes
    // effect without a resize.
    const auto binHz = static_cast<float>(ring.sampleRate.load() / spectrumSize);

    auto& columns = spectrumColumns;
    if (!(columns.width == W) || columns.count != n)
    {
        columns.width = W;
        columns.count = n;
        const auto size = static_cast<std::size_t>(n);
        columns.low.resize(size);
        columns.high.resize(size);
        columns.tilt.resize(size);
        for (int i = 0; i < n; ++i)
        {
            const float fLo = hzForX(12.0f + W * static_cast<float>(i) / static_cast<float>(n));
            const float fHi =
                hzForX(12.0f + W * static_cast<float>(i) / static_cast<float>(n) + W / static_cast<float>(n));
            const auto c = static_cast<std::size_t>(i);
            columns.low[c] = fLo;
            columns.high[c] = fHi;
            // A display tilt of 4.5 dB per octave about 1 kHz, so that a balanced mix reads flat.
            columns.tilt[c] = 4.5f * std::log2(std::sqrt(fLo * fHi) / 1000.0f);
        }
    }

    levelDb.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    {
        const float a = magnitudeForColumn(spectrumBuffer, columns.low[i], columns.high[i], binHz) / 1024.0f;
        // Zero is handled apart because its logarithm is minus infinity, which the averaging below
        // would spread to the neighbours. Even with the tilt's +19 dB at 20 kHz, -200 dB stays far
        // below the floor.
        const float level = a > 0.0f ? std::max(20.0f * std::log10(a), -200.0f) : -200.0f;
        levelDb[i] = level + columns.tilt[i];
    }
    for (int i = 0; i < n; ++i)
    {
        // Averages up to seven columns. At the ends the window shrinks instead of reading outside:
        // column 0 averages columns 0 to 3.
        const int from = std::max(i - 3, 0), to = std::min(i + 3, n - 1);
        float sum = 0.0f;
        for (int j = from; j <= to; ++j)
            sum += levelDb[static_cast<std::size_t>(j)];
        fresh[static_cast<std::size_t>(i)] = sum / static_cast<float>(to - from + 1);
    }
}

// Steps the held spectrum to the given time in seconds and tells whether a repaint is needed.
// Levels rise at once and sink steadily: after 1/30 s a held -30 dB is at -31.6 dB, unless the new
// block is louder.
bool EqCurve::tickSpectrum(double now)
{
    const float W = plotArea().getWidth();
    const int n = std::max(2, static_cast<int>(W));
    const auto columns = static_cast<std::size_t>(n);
    const bool wasShowing = spectrumShowing;
    if (heldDb.size() != columns)
        heldDb.assign(columns, spectrumFloorDb);

    const auto blocks =
        static_cast<std::uint32_t>(processor.wetSpectrumRing.blockCount.load(std::memory_order_acquire));
    // Only a change of the count matters. Several blocks that arrived between two ticks are
    // analysed once, from the newest state of the ring.
    const bool newBlock = blocks != lastBlocks;
    lastBlocks = blocks;
    // Without a new block each column stays at the floor, which also stops the held level there in
    // the maximum below.
    freshDb.assign(columns, spectrumFloorDb);
    if (newBlock)
        analyseNewBlock(freshDb, n, W);

    // The fall follows the clock, not the number of steps: a late tick falls further. The
    // first step, and a clock that went back, let nothing fall.
    const double elapsed = lastSpectrumTime < 0.0 ? 0.0 : std::max(now - lastSpectrumTime, 0.0);
    lastSpectrumTime = now;
    const auto fall = static_cast<float>(elapsed * spectrumFallDbPerSecond);
    spectrumShowing = false;
    for (std::size_t i = 0; i < columns; ++i)
    {
        heldDb[i] = std::max(heldDb[i] - fall, freshDb[i]);
        spectrumShowing = spectrumShowing || heldDb[i] > spectrumFloorDb;
    }
    // wasShowing gives one last repaint after the final level has reached the floor; without it
    // the last trace of the spectrum would stay on screen.
    return newBlock || wasShowing || spectrumShowing;
}

void EqCurve::paintSpectrum(juce::Graphics& g, const sorvan::Params& snapshot)
{
    const auto plot = plotArea();
    const float W = plot.getWidth(), H = plot.getHeight();
    const auto h = static_cast<float>(getHeight());
    const int n = std::max(2, static_cast<int>(W));
    const auto columns = static_cast<std::size_t>(n);
    // Held levels of another width are from before a resize; the next tick starts afresh.
    if (!spectrumShowing || heldDb.size() != columns)
        return;

    const float lowX = sorvan::Reverb::lowCrossoverHz(snapshot);
    const float highX = sorvan::Reverb::highCrossoverHz(snapshot);
    const auto accent = plx::Accents::sorvan.primary;
    // Each change of colour spreads over one octave centred on its crossover.
    const auto colourAt = [&](float hz) {
        return sorvanui::lows.interpolatedWith(accent, std::clamp(std::log2(hz / lowX) + 0.5f, 0.0f, 1.0f))
            .interpolatedWith(sorvanui::highs, std::clamp(std::log2(hz / highX) + 0.5f, 0.0f, 1.0f));
    };

    // The line: held levels smoothed over 19 columns; -44 dB sits on the 0 dB line.
    levelDb.resize(columns);
    juce::Path line;
    line.preallocateSpace(3 * n + 4);
    for (int i = 0; i < n; ++i)
    {
        const int from = std::max(i - 9, 0), to = std::min(i + 9, n - 1);
        float sum = 0.0f;
        for (int j = from; j <= to; ++j)
            sum += heldDb[static_cast<std::size_t>(j)];
        const float v = sum / static_cast<float>(to - from + 1) + 44.0f;
        // The line uses the ±15 dB scale of the curves: a mean of -29 dB reaches the plot's top
        // and is held there, -59 dB is at its bottom, and lower levels go on down to the well's
        // edge.
        const float y = std::clamp(10.0f + H / 2.0f - (H / 2.0f) * v / 15.0f, 10.0f, h - 1.0f);
        // From here on levelDb holds heights in component units, not dB; the fill below reads
        // them.
        levelDb[static_cast<std::size_t>(i)] = y;
        const float x = 12.0f + W * static_cast<float>(i) / static_cast<float>(n - 1);
        if (i == 0)
            line.startNewSubPath(x, y);
        else
            line.lineTo(x, y);
    }

    // The image starts at the plot's corner (12, 10) and reaches below the plot to one unit above
    // the component's bottom, so the fill runs on behind the labels.
    const int imageW = static_cast<int>(std::ceil(W));
    const int imageH = static_cast<int>(std::ceil(h - 1.0f - 10.0f));
    if (imageW < 1 || imageH < 1)
        return;
    if (spectrumImage.isNull() || spectrumImage.getWidth() != imageW || spectrumImage.getHeight() != imageH)
    {
        spectrumImage = juce::Image(juce::Image::ARGB, imageW, imageH, true);
        fillValid = false;
    }
    // fillTop and fillColour describe what the image now holds, and must change together with its
    // pixels. A new image has no such history, so each column is written whole.
    const bool wholeFill = !fillValid;
    if (wholeFill)
    {
        fillTop.assign(static_cast<std::size_t>(imageW), 0.0f);
        fillColour.assign(static_cast<std::size_t>(imageW), 0u);
        fillValid = true;
    }
    // Starts empty at every paint and collects the rows rewritten in each column; composeFill uses
    // it to limit its own work.
    fillRows.assign(static_cast<std::size_t>(imageW), {});
    {
        // Below the line the fill fades from 0.4 to 0.1 over about 14 px, with a one-pixel
        // soft edge above it. e^(-d/14) is split into a per-column and a per-row factor.
        // A pixel depends only on its row, its column's colour and the line's top there: clear
        // more than a row above the line, the deep tint 80 rows below it. So a column whose
        // colour stays rewrites only the rows between its old and new line and 82 below.
        const float rowFactor = std::exp(-1.0f / 14.0f);
        juce::Image::BitmapData pixels(spectrumImage, juce::Image::BitmapData::readWrite);
        for (int x = 0; x < imageW; ++x)
        {
            const int j =
                std::clamp(juce::roundToInt(static_cast<float>(x) / W * static_cast<float>(n - 1)), 0, n - 1);
            const float top = levelDb[static_cast<std::size_t>(j)] - 10.0f;
            const juce::Colour colour = colourAt(hzForX(12.0f + static_cast<float>(x)));
            const juce::PixelARGB opaque = colour.getPixelARGB();
            const auto column = static_cast<std::size_t>(x);
            int fromRow = 0, toRow = imageH;
            if (!wholeFill && fillColour[column] == opaque.getNativeARGB())
            {
                const float was = fillTop[column];
                if (was == top)
                    continue;
                // For a line moving from row 50 to row 40 this rewrites rows 38 to 131. Rows above
                // stay clear and rows below keep the deep tint.
                fromRow = std::clamp(static_cast<int>(std::floor(std::min(was, top))) - 2, 0, imageH);
                toRow = std::clamp(static_cast<int>(std::ceil(std::max(was, top))) + 82, 0, imageH);
            }
            fillTop[column] = top;
            fillColour[column] = opaque.getNativeARGB();
            fillRows[column] = {fromRow, toRow};
            const auto pixelFor = [opaque](float alpha) {
                auto px = opaque;
                px.multiplyAlpha(static_cast<int>(alpha * 255.0f));
                return px;
            };
            const juce::PixelARGB deep = pixelFor(0.1f);
            float fall = 0.0f;
            bool falling = false;
            for (int r = fromRow; r < toRow; ++r)
            {
                // Distance of the pixel's centre below the line. Half a row above it the alpha is
                // 0.2, right at it 0.4, and 14 rows below about 0.21. At 80 rows the remaining
                // fade is under 0.001, so the change to the constant tint cannot be seen.
                const float d = static_cast<float>(r) + 0.5f - top;
                juce::PixelARGB px;
                if (d < 0.0f)
                    px = pixelFor(0.4f * std::clamp(d + 1.0f, 0.0f, 1.0f));
                else if (d >= 80.0f)
                    px = deep;
                else
                {
                    // The exponential is computed once, at the first row on or below the line;
                    // each further row multiplies by e^(-1/14), which saves one exponential per
                    // pixel.
                    fall = falling ? fall * rowFactor : std::exp(-d / 14.0f);
                    falling = true;
                    px = pixelFor(0.1f + 0.3f * fall);
                }
                *reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, r)) = px;
            }
        }
    }

    juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    if (composing != nullptr)
        composeFill(*composing, wholeFill);
    else
    {
        // The image has changed without composedFill following, and these changed rows are
        // forgotten at the next paint. The next composed paint therefore has to start afresh.
        composedFillValid = false;
        g.drawImageAt(spectrumImage, 12, 10);
    }
    juce::ColourGradient gradient(colourAt(20.0f), 12.0f, 0.0f, colourAt(20000.0f), 12.0f + W, 0.0f, false);
    // The stops lie at even steps along the logarithmic axis and use the same colour function as
    // the fill, so line and fill agree at each stop.
    for (int k = 1; k <= 31; ++k)
        gradient.addColour(k / 32.0, colourAt(hzForX(12.0f + W * static_cast<float>(k) / 32.0f)));
    g.setGradientFill(gradient);
    g.strokePath(line, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved));
}

// Blends the scaled fill over the still picture in device pixels and copies the result into the
// frame. beneathFill keeps the bare still picture and composedFill the blended one, so a paint
// needs to blend only where the fill changed. The row copies use one stride for both sides, so the
// frame's image must have the same pixel layout as these two.
void EqCurve::composeFill(const plx::ComposedPaint::Frame& frame, bool wholeFill)
{
    const juce::Rectangle<float> placement{12.0f, 10.0f, static_cast<float>(spectrumImage.getWidth()),
                                           static_cast<float>(spectrumImage.getHeight())};
    const auto area =
        frame.grid.pixelsTouching(placement).getIntersection(frame.image.getBounds() + frame.origin);
    if (area.isEmpty())
        return;
    fillChanges.clear();
    // The kept pictures are of use only for the same pixels and the same still picture. A resize,
    // a move, another clip or a new still version makes both afresh.
    if (wholeFill || !composedFillValid || area != fillPixels || frame.stillVersion != fillStill ||
        !composedFill.isValid())
    {
        // Afresh: the still picture beneath, as the frame holds it before anything live.
        fillPixels = area;
        fillStill = frame.stillVersion;
        composedFill = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        beneathFill = juce::Image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        // Reading the frame here relies on nothing live having been drawn in it yet; paintSpectrum
        // strokes its line only after this method returns.
        const juce::Image::BitmapData in(frame.image, area.getX() - frame.origin.x,
                                         area.getY() - frame.origin.y, area.getWidth(), area.getHeight(),
                                         juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData out(beneathFill, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            std::memcpy(out.getLinePointer(y), in.getLinePointer(y),
                        static_cast<std::size_t>(area.getWidth() * in.pixelStride));
        fillChanges.push_back(area);
        composedFillValid = true;
    }
    else
    {
        // The changed rows, by strips of columns: the device pixels that sample them.
        constexpr int strip = 16;
        const int columns = static_cast<int>(fillRows.size());
        for (int x0 = 0; x0 < columns; x0 += strip)
        {
            juce::Range<int> rows;
            const int x1 = std::min(x0 + strip, columns);
            for (int x = x0; x < x1; ++x)
                if (const auto r = fillRows[static_cast<std::size_t>(x)]; !r.isEmpty())
                    rows = rows.isEmpty() ? r : rows.getUnionWith(r);
            if (rows.isEmpty())
                continue;
            const auto touched =
                frame.grid
                    .pixelsTouching({placement.getX() + static_cast<float>(x0),
                                     placement.getY() + static_cast<float>(rows.getStart()),
                                     static_cast<float>(x1 - x0), static_cast<float>(rows.getLength())})
                    .expanded(1)
                    .getIntersection(area);
            if (!touched.isEmpty())
                fillChanges.push_back(touched);
        }
    }

    // Where the fill changed: the still picture again, the scaled fill blended over it.
    const plx::ComposedPaint::Frame kept{composedFill, area.getPosition(), frame.grid, frame.scratch,
                                         frame.stillVersion};
    // The scratch image is kept by the frame and only grows here, so it may be larger than the
    // area. Its old content is not cleared.
    if (!frame.scratch.isValid() || frame.scratch.getWidth() < area.getWidth() ||
        frame.scratch.getHeight() < area.getHeight())
        frame.scratch = juce::Image(juce::Image::ARGB, std::max(area.getWidth(), frame.scratch.getWidth()),
                                    std::max(area.getHeight(), frame.scratch.getHeight()), false);
    // The fill is translucent, so the bare picture has to be put back before each blend, or the
    // tint would grow darker with every paint. This also makes the overlap of neighbouring strips,
    // each widened by a pixel, come out right. The inner block lets go of both pixel views before
    // the blend writes to the same image.
    for (const auto& r : fillChanges)
    {
        {
            const juce::Image::BitmapData in(beneathFill, r.getX() - area.getX(), r.getY() - area.getY(),
                                             r.getWidth(), r.getHeight(), juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData out(composedFill, r.getX() - area.getX(), r.getY() - area.getY(),
                                              r.getWidth(), r.getHeight(),
                                              juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < r.getHeight(); ++y)
                std::memcpy(out.getLinePointer(y), in.getLinePointer(y),
                            static_cast<std::size_t>(r.getWidth() * in.pixelStride));
        }
        plx::renderScaled(spectrumImage, placement, frame.grid, frame.scratch, area.getPosition(), r, false);
        kept.blend(frame.scratch, area.getPosition(), r);
    }

    // The underlay onto the frame, which already holds the still picture: by strips of
    // columns, from a little above the highest line down, where the fill is not clear.
    const juce::Image::BitmapData in(composedFill, juce::Image::BitmapData::readOnly);
    // This view starts at the area's place within the frame, so both views share coordinates
    // counted from the area's corner. That is why the area's position is subtracted from each
    // rectangle below.
    const juce::Image::BitmapData out(frame.image, area.getX() - frame.origin.x, area.getY() - frame.origin.y,
                                      area.getWidth(), area.getHeight(), juce::Image::BitmapData::writeOnly);
    constexpr int strip = 16;
    const int columns = static_cast<int>(fillTop.size());
    const int rows = spectrumImage.getHeight();
    for (int x0 = 0; x0 < columns; x0 += strip)
    {
        const int x1 = std::min(x0 + strip, columns);
        float highest = fillTop[static_cast<std::size_t>(x0)];
        for (int x = x0 + 1; x < x1; ++x)
            highest = std::min(highest, fillTop[static_cast<std::size_t>(x)]);
        // Rows more than one above the line are clear.
        const int fromRow = std::clamp(static_cast<int>(std::floor(highest)) - 2, 0, rows);
        const auto r = frame.grid
                           .pixelsTouching({placement.getX() + static_cast<float>(x0),
                                            placement.getY() + static_cast<float>(fromRow),
                                            static_cast<float>(x1 - x0), static_cast<float>(rows - fromRow)})
                           .expanded(1)
                           .getIntersection(area) -
                       area.getPosition();
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy(out.getLinePointer(y) + r.getX() * out.pixelStride,
                        in.getLinePointer(y) + r.getX() * in.pixelStride,
                        static_cast<std::size_t>(r.getWidth() * in.pixelStride));
    }
}
