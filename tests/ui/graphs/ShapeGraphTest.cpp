/*
 * Tests the reverb's decay graph from its numbers up to the editor page that hosts it. Settings
 * pass through inputsFor, which asks the engine's estimators for the graph's inputs; getModel
 * turns these into sampled curves, and painting turns the curves into lines, a map and a header
 * whose pixels are read back. Tests assign the graph's inputs and view directly before its first
 * model or paint; once a model exists, new inputs go through setInputs, which drops it. The last
 * test runs the same path through a real editor, with parameters and stored state as the source.
 */
#include "ui/graphs/ShapeGraph.h"
#include "engine/Reverb.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/PixelAlignedCache.h"
#include "framework/ui/TextWidth.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/look/Palette.h"
#include "ui/look/TabularText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using sorvan::Params;
using sorvan::Reverb;
using View = ShapeGraph::View;

// The right edge is x = 627 and the bottom y = 244, which the pixel positions below are worked out
// from. The model takes two samples per pixel of width plus one, so 626 pixels give 1253 times.
const juce::Rectangle<float> plot{1.0f, 42.0f, 626.0f, 202.0f}; // the plot of a 720 x 250 graph

// Spaces 31 rows evenly on a log scale over three decades: row 0 is 20 Hz, row 10 is 200 Hz, row
// 20 is 2 kHz and row 30 is 20 kHz. The order matches decayByFrequency, lowest frequency first.
float frequencyOfRow(int k)
{
    return 20.0f * std::pow(1000.0f, static_cast<float>(k) / 30.0f);
}

/** The graph's inputs for settings, from the engine's estimators, as the editor's timer makes them. */
ShapeGraph::Inputs inputsFor(const Params& p)
{
    ShapeGraph::Inputs in;
    in.decaySeconds = p.decay;
    in.predelayMs = p.predelayMs;
    in.attackSeconds = p.attackSeconds;
    in.density = p.density;
    in.freeze = p.freeze;
    in.highDecaySeconds = Reverb::estimateHighDecaySeconds(p);
    in.lowDecaySeconds = Reverb::estimateLowDecaySeconds(p);
    in.lowCrossoverHz = Reverb::lowCrossoverHz(p);
    in.highCrossoverHz = Reverb::highCrossoverHz(p);
    // The onset is the build-up that remains without the user's attack. The graph gets the attack
    // as a separate input and the span adds both, so an onset estimated with the attack still set
    // would count it twice.
    auto noAttack = p;
    noAttack.attackSeconds = 0.0f;
    in.onsetSeconds = Reverb::estimateAttackSeconds(noAttack);
    in.earlyDb = Reverb::estimateEarlyDb(p);
    in.smoothness = Reverb::estimateSmoothness(p);
    // In freeze the engine's decay per frequency is not asked for; all 31 rows get the plain decay
    // setting.
    for (int k = 0; k <= 30; ++k)
        in.decayByFrequency.push_back(p.freeze ? p.decay : Reverb::decayAt(p, frequencyOfRow(k)));
    // At -60 dB or below the envelope stays empty, and the model has no early reflections to draw.
    if (in.earlyDb > -60.0f)
    {
        const float start = Reverb::earlyStartMs(p.size, p.distance);
        const float end = Reverb::earlyEndMs(p.size, p.distance);
        // One entry per millisecond, running past the nominal end by 45 % of the early period plus
        // 16 ms, so that the envelope's tail is included. With a start of 10 ms and an end of 50
        // ms that is 50 + 18 + 16 = 84 entries.
        const int n = static_cast<int>(end + 0.45f * (end - start)) + 16;
        for (int i = 0; i < n; ++i)
            in.earlyEnvelope.push_back(Reverb::earlyEnvelope(p, static_cast<float>(i)));
    }
    return in;
}

// A named case; the name goes into the failure trace, as the curve checks run over all the
// settings in one test.
struct Setting
{
    const char* name;
    Params params;
};

// Each case beyond the defaults moves a different part of the model: unequal decays over a long
// span, a short decay behind a 120 ms pre-delay, a slow attack that delays the peak, and a low
// density close to the listener.
std::vector<Setting> graphSettings()
{
    Params dark;
    dark.decay = 14.0f;
    dark.lows = 1.6f;
    dark.highs = 0.15f;
    dark.highCrossoverHz = 2000.0f;
    dark.size = 0.9f;
    Params bright;
    bright.decay = 0.8f;
    bright.highs = 1.2f;
    bright.predelayMs = 120.0f;
    bright.size = 0.2f;
    bright.early = 0.5f;
    Params swell;
    swell.attackSeconds = 0.6f;
    swell.softStart = 0.7f;
    Params sparse;
    sparse.density = 0.1f;
    sparse.distance = 0.2f;
    return {{"default", Params{}},
            {"dark long", dark},
            {"bright short", bright},
            {"swell", swell},
            {"sparse", sparse}};
}

/** The decay time (s) a curve shows between two of its samples: the time it takes to fall 60 dB. */
float measuredDecay(const ShapeGraph::Model& m, const std::vector<float>& curve, float from, float length)
{
    // Gives the first sample at or after t, or times.size() when t lies past the end. Only the
    // second point is clamped below, so the start must lie within the span.
    const auto at = [&](float t) {
        return static_cast<size_t>(std::lower_bound(m.times.begin(), m.times.end(), t) - m.times.begin());
    };
    const auto a = at(from);
    const auto b = std::min(at(from + length), m.times.size() - 1);
    // The curves hold power, hence 10 and not 20 times the logarithm. A fall of 30 dB over 1 s
    // gives -60 * 1 / -30 = 2 s. The curve must be positive at both points and must fall between
    // them: a flat one divides by zero. Using the samples' own times keeps the grid's rounding out
    // of the result.
    const float dropDb = 10.0f * std::log10(curve[b] / curve[a]);
    return -60.0f * (m.times[b] - m.times[a]) / dropDb;
}

TEST(ShapeGraphModel, CurvesDecayAtTheEnginesEstimatesAndCarryItsEarlyReflections)
{
    for (const auto& s : graphSettings())
    {
        SCOPED_TRACE(s.name);
        ShapeGraph graph;
        graph.inputs = inputsFor(s.params);
        graph.view = View::map;
        const auto& in = graph.inputs;
        const auto& m = graph.getModel(plot);

        // The span has to hold the slowest decay of any band or row, not just the mid one. The
        // extra 2 % and the onset and attack leave room for the whole fall, and short sounds still
        // get 2 s.
        float longest = std::max({in.decaySeconds, in.lowDecaySeconds, in.highDecaySeconds});
        for (float d : in.decayByFrequency)
            longest = std::max(longest, d);
        EXPECT_FLOAT_EQ(m.spanSeconds, std::max(2.0f, in.predelayMs / 1000 + 1.02f * longest +
                                                          in.onsetSeconds + in.attackSeconds));
        ASSERT_EQ(m.times.size(), 2u * 626u + 1u);
        EXPECT_EQ(m.times.back(), m.spanSeconds);

        // Once the build-up and the swell are over, every curve falls at its own decay.
        const float settled = in.predelayMs / 1000 + in.attackSeconds + 0.3f;
        const auto expectDecay = [&](const std::vector<float>& curve, float decay, const char* what) {
            // Measures over half the decay time, a fall of 30 dB, or less where the plot ends
            // sooner. The 0.01 s margin keeps the second point inside the sampled times.
            const float length = std::min(0.5f * decay, m.spanSeconds - settled - 0.01f);
            EXPECT_NEAR(measuredDecay(m, curve, settled, length), decay, 0.01f * decay) << what;
        };
        expectDecay(m.mid, in.decaySeconds, "mid");
        expectDecay(m.lows, in.lowDecaySeconds, "lows");
        expectDecay(m.highs, in.highDecaySeconds, "highs");
        ASSERT_EQ(m.rows.size(), 31u);
        for (int k = 0; k <= 30; k += 5)
            expectDecay(m.rows[static_cast<size_t>(k)], Reverb::decayAt(s.params, frequencyOfRow(k)),
                        juce::String(frequencyOfRow(k)).toRawUTF8());

        // The early reflections at each plotted point: the engine's envelope at that time
        // after the pre-delay, at the early level relative to the tail's peak without swell.
        ShapeGraph unswelled;
        // A second graph without the attack supplies the reference peak, because a swell lowers or
        // delays the tail's own peak and must not shift the early level with it. The graph has to
        // outlive `plain`, which refers into its model.
        unswelled.inputs = in;
        unswelled.inputs.attackSeconds = 0.0f;
        const auto& plain = unswelled.getModel(plot).mid;
        const float reference = *std::max_element(plain.begin(), plain.end());
        // A power ratio to match the curves: an early level of -6 dB gives about 0.25 of the
        // reference peak.
        const float level = std::pow(10.0f, in.earlyDb / 10.0f) * reference;
        float loudest = 0.0f;
        for (size_t i = 0; i < m.times.size(); ++i)
            loudest = std::max(loudest, m.early[i]);
        // Without this, a model with no early reflections would satisfy many of the comparisons
        // below, whose tolerance scales with the loudest value.
        ASSERT_GT(loudest, 0.0f);
        for (size_t i = 0; i < m.times.size(); i += 3)
        {
            // Plot time is in seconds from the left edge, while the envelope is indexed in
            // milliseconds after the pre-delay. A point needs both its own entry and the next one,
            // so with 84 entries everything from 83 ms on must be exactly zero, as must everything
            // before the pre-delay.
            const float ms = (m.times[i] - in.predelayMs / 1000) * 1000;
            if (ms < 0.0f || ms + 1.0f >= static_cast<float>(in.earlyEnvelope.size()))
                EXPECT_EQ(m.early[i], 0.0f) << ms;
            else
                EXPECT_NEAR(m.early[i], Reverb::earlyEnvelope(s.params, ms) * level, 0.05f * loudest) << ms;
        }
        // The peak that scales the drawing comes from the mid curve or the early reflections,
        // whichever is higher. It is compared exactly, since it must be one of the sampled values.
        EXPECT_EQ(m.peak, std::max(loudest, *std::max_element(m.mid.begin(), m.mid.end())));
    }
}

// Frozen curves are a step, exactly 0 before the pre-delay and exactly 1 from it on, with no
// build-up and no early reflections. The span is 8 s plus the 0.08 s pre-delay.
TEST(ShapeGraphModel, FreezeHoldsEveryCurveFromThePredelayOn)
{
    ShapeGraph graph;
    graph.inputs = inputsFor([] {
        Params p;
        p.freeze = true;
        p.predelayMs = 80.0f;
        return p;
    }());
    const auto& m = graph.getModel(plot);
    EXPECT_FLOAT_EQ(m.spanSeconds, 8.08f);
    for (size_t i = 0; i < m.times.size(); ++i)
    {
        const float expected = m.times[i] >= 0.08f ? 1.0f : 0.0f;
        ASSERT_EQ(m.mid[i], expected);
        ASSERT_EQ(m.lows[i], expected);
        ASSERT_EQ(m.highs[i], expected);
        ASSERT_EQ(m.early[i], 0.0f);
    }
}

// The address getModel returns tells a kept model from a new one: the same address means nothing
// was recomputed. Half a pixel more width is already a different plot.
TEST(ShapeGraphModel, IsRebuiltOnlyWhenThePlotTheInputsOrTheMapNeedIt)
{
    ShapeGraph graph;
    const auto& m = graph.getModel({1, 42, 300, 120});
    EXPECT_FLOAT_EQ(m.spanSeconds, 6.2f); // 0.03 + 1.02 * 6 + 0.05
    EXPECT_EQ(m.times.size(), 601u);
    EXPECT_EQ(&graph.getModel({1, 42, 300, 120}), &m);
    EXPECT_NE(&graph.getModel({1, 42, 300.5f, 120}), &m);

    // Map rows are built once when the map is first shown, and kept for the lines view.
    graph.getModel(plot);
    const auto* lines = graph.model.get();
    graph.view = View::map;
    const auto* map = &graph.getModel(plot);
    EXPECT_NE(map, lines);
    // hasRows records that the rows were computed even when there were none to compute. Judging by
    // an empty `rows` instead would rebuild the model at each call in the map view.
    EXPECT_TRUE(map->hasRows);
    EXPECT_TRUE(map->rows.empty()); // the initial inputs carry no decays by frequency
    EXPECT_EQ(&graph.getModel(plot), map);
    graph.view = View::lines;
    EXPECT_EQ(&graph.getModel(plot), map);

    // The return value tells whether anything changed. Equal inputs must leave the model alone,
    // since the editor may hand over the same values again and again; changed ones drop it, and
    // the next getModel builds anew.
    EXPECT_FALSE(graph.setInputs(graph.inputs));
    EXPECT_EQ(graph.model.get(), map);
    auto changed = graph.inputs;
    changed.decayByFrequency.assign(31, 6.0f);
    EXPECT_TRUE(graph.setInputs(changed));
    EXPECT_EQ(graph.model, nullptr);
}

/** A 720 x 250 graph with the settings' inputs, painted in a view. */
juce::Image render(const Params& p, View view, ShapeGraph* keep = nullptr)
{
    ShapeGraph local;
    // Passing `keep` lets the caller read what painting left behind, such as the plot area, the
    // model or the map image. Otherwise the graph is gone when the function returns.
    auto& graph = keep != nullptr ? *keep : local;
    graph.setBounds(0, 0, 720, 250);
    graph.inputs = inputsFor(p);
    graph.view = view;
    return sorvan::uitest::paintToImage(graph);
}

// Compares the colour channels one by one, limits included, and ignores alpha.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** Whether the places of the dB labels at the plot's right end show text: pixels that vary
    along a row, as the smooth fills and flat lines beneath them never do. */
bool hasDbLabels(const juce::Image& image)
{
    for (int d : {-12, -24, -36, -48})
    {
        // The scale runs from 0 dB at the top to -60 dB at the bottom, so the -12 dB label lies at
        // 244 - 202 * 0.8 = 82.4. Rows 78 to 86 are scanned there, each against its own pixel at x
        // = 593. One varying row at any of the four labels is enough for true.
        const float y = plot.getBottom() - plot.getHeight() * (1.0f + static_cast<float>(d) / 60.0f);
        const int left = static_cast<int>(plot.getRight()) - 34;
        for (int row = static_cast<int>(y) - 4; row <= static_cast<int>(y) + 4; ++row)
            for (int x = left + 1; x < static_cast<int>(plot.getRight()) - 5; ++x)
                if (!near(image.getPixelAt(x, row), image.getPixelAt(left, row), 12))
                    return true;
    }
    return false;
}

TEST(ShapeGraphView, FrozenLinesAreThreeFlatLinesWithoutTheDecibelGrid)
{
    Params frozen;
    frozen.freeze = true;
    ShapeGraph graph;
    const auto image = render(frozen, View::lines, &graph);
    EXPECT_EQ(graph.plotArea, plot);
    EXPECT_EQ(graph.bandBar, juce::Rectangle<float>(701, 42, 8, 202));
    EXPECT_EQ(graph.meterArea, juce::Rectangle<float>(635, 25, 84, 224));

    // The mid line, drawn last and opaque, lies at 85 % of the plot's height from the pre-delay
    // to the right edge; nothing else is drawn above the fills.
    const int lineY = static_cast<int>(plot.getBottom() - 0.85f * plot.getHeight());
    // Painting has built the model, so it can be read here. The scan starts 3 pixels after the
    // pre-delay to skip the line's rising edge, and the pixel 6 rows higher shows that the line is
    // thin and not the top of a filled area.
    const auto& m = *graph.model;
    for (int x = static_cast<int>(m.xOf(0.03f)) + 3; x < 600; x += 37)
    {
        EXPECT_EQ(image.getPixelAt(x, lineY), plx::Accents::sorvan.primary) << x;
        EXPECT_FALSE(near(image.getPixelAt(x, lineY - 6), plx::Accents::sorvan.primary, 60)) << x;
    }

    EXPECT_TRUE(hasDbLabels(render(Params{}, View::lines)));
    EXPECT_FALSE(hasDbLabels(image));
}

TEST(ShapeGraphView, TheMapIsTheSamePictureEveryTimeAndFrozenItShowsTheBandsAtFullStrength)
{
    Params sparse;
    sparse.density = 0.15f;
    ShapeGraph graph;
    const auto first = render(sparse, View::map, &graph);
    // Makes sure the setting is a rough one, so that the repeat check runs on a map whose grain
    // really varies.
    ASSERT_LT(graph.inputs.smoothness, 0.9f);
    const auto grain = graph.mapGrain;
    EXPECT_NE(*std::min_element(grain.begin(), grain.end()), *std::max_element(grain.begin(), grain.end()));

    // A fresh graph paints this one, so equal pixels show that the grain depends on the inputs
    // alone and not on the instance or on an earlier paint.
    const auto second = render(sparse, View::map);
    ASSERT_EQ(first.getBounds(), second.getBounds());
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            ASSERT_EQ(first.getPixelAt(x, y), second.getPixelAt(x, y)) << x << ", " << y;

    Params frozen;
    frozen.freeze = true;
    ShapeGraph still;
    const auto painted = render(frozen, View::map, &still);
    ASSERT_TRUE(still.mapImage.isValid());
    for (int y = 0; y < still.mapImage.getHeight(); y += 7)
        for (int x = 0; x < still.mapImage.getWidth(); x += 11)
            ASSERT_EQ(still.mapImage.getPixelAt(x, y), still.rowColours[static_cast<size_t>(y)])
                << x << ", " << y;
    // On screen too, away from the crossover lines and the time grid.
    for (float hz : {30.0f, 120.0f, 1200.0f, 9000.0f})
    {
        // The offset within the plot serves as the row index too, as the map image has one row per
        // pixel of plot height. Adding the plot's corner, 1 and 42, gives the place on screen.
        const int y = static_cast<int>(ShapeGraph::frequencyY(hz, 0.0f, plot.getHeight()));
        for (int x : {12, 60, 120})
            EXPECT_EQ(painted.getPixelAt(1 + x, 42 + y), still.rowColours[static_cast<size_t>(y)])
                << hz << ", " << x;
    }
    // Rows half an octave or more from the crossovers are pure band colours.
    const auto rowOf = [&](float hz) {
        // High frequencies are at the top: 20 kHz gives row 0, and 200 Hz gives two thirds of the
        // height, row 134 of 202. The frequency must be above 20 Hz, which itself would land one
        // past the last row.
        const float v = 1.0f - std::log10(hz / 20.0f) / 3.0f;
        return static_cast<size_t>(v * static_cast<float>(still.mapImage.getHeight()));
    };
    const auto& in = still.inputs;
    EXPECT_EQ(still.rowColours[rowOf(in.lowCrossoverHz / 2)], sorvanui::lows);
    // The geometric mean is the midpoint of the two crossovers on the log axis, the mid band's row
    // farthest from both blends.
    EXPECT_EQ(still.rowColours[rowOf(std::sqrt(in.lowCrossoverHz * in.highCrossoverHz))],
              plx::Accents::sorvan.primary);
    EXPECT_EQ(still.rowColours[rowOf(in.highCrossoverHz * 2)], sorvanui::highs);
}

TEST(ShapeGraphView, ClicksOnTheSwitchChangeTheViewAndCallTheHookOnce)
{
    ShapeGraph graph;
    graph.setBounds(0, 0, 720, 250);
    std::vector<View> calls;
    graph.onViewChange = [&](View v) { calls.push_back(v); };
    sorvan::uitest::OnDesktop window(graph);

    struct Click
    {
        juce::Point<float> at;
        View expected;
        // The total number of hook calls after this click, not the calls it makes itself.
        size_t calls;
    };
    // The map half covers x from 252 up to but not including 298, and y from 1 up to but not
    // including 17. The second click hits the half already chosen and the fifth and sixth fall
    // just outside, so the count stays put for them.
    const Click clicks[] = {
        {{252.0f, 5.0f}, View::map, 1},   {{297.9f, 5.0f}, View::map, 1},   {{251.9f, 5.0f}, View::lines, 2},
        {{230.0f, 5.0f}, View::lines, 2}, {{298.0f, 5.0f}, View::lines, 2}, {{260.0f, 17.0f}, View::lines, 2},
        {{260.0f, 1.0f}, View::map, 3},
    };
    for (const auto& c : clicks)
    {
        window.click(graph, c.at);
        EXPECT_EQ(graph.view, c.expected) << c.at.toString();
        EXPECT_EQ(calls.size(), c.calls) << c.at.toString();
    }
    EXPECT_EQ(calls, (std::vector<View>{View::map, View::lines, View::map}));
}

TEST(ShapeGraphView, TheLiveLayerFollowsTheGraphJustAboveItInItsParent)
{
    // The graph is declared last and so destroyed first, while its parent and siblings still
    // exist.
    juce::Component parent, below, above;
    ShapeGraph graph;
    graph.setBounds(22, 226, 676, 164);
    EXPECT_EQ(graph.motion.getParentComponent(), nullptr);

    parent.addAndMakeVisible(below);
    parent.addAndMakeVisible(graph);
    parent.addAndMakeVisible(above);
    // The layer is a sibling of the graph, not a child, so that it can repaint without the graph's
    // cached drawing. The order from back to front is below, graph, motion, above.
    EXPECT_EQ(parent.getIndexOfChildComponent(&graph.motion), parent.getIndexOfChildComponent(&graph) + 1);
    // The layer leaves out the 24 pixels at the graph's top: y is 226 + 24 = 250 and the height
    // 164 - 24 = 140.
    EXPECT_EQ(graph.motion.getBounds(), juce::Rectangle<int>(22, 250, 676, 140));
    EXPECT_TRUE(graph.motion.isVisible());
    // Both start as true, so the check passes only if the call really clears them.
    bool clicks = true, childClicks = true;
    graph.motion.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);

    // A graph lower than those 24 pixels gives a layer of height 0, never a negative one.
    graph.setBounds(10, 20, 300, 10);
    EXPECT_EQ(graph.motion.getBounds(), juce::Rectangle<int>(10, 44, 300, 0));
    graph.setVisible(false);
    EXPECT_FALSE(graph.motion.isVisible());
}

TEST(ShapeGraphHeader, FrequencyLabelsAndTabularWidths)
{
    // The unit is chosen before rounding: 999.6 is below 1000 and stays in Hz, though it then
    // reads "1000 Hz".
    const std::pair<float, const char*> labels[] = {{250.0f, "250 Hz"},     {999.6f, "1000 Hz"},
                                                    {1000.0f, "1.0 kHz"},   {3000.0f, "3.0 kHz"},
                                                    {12500.0f, "12.5 kHz"}, {20000.0f, "20.0 kHz"}};
    for (const auto& [hz, text] : labels)
        EXPECT_EQ(studio::hzLabel(hz), text) << hz;

    const auto font = plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.2f);
    const float cell = studio::digitCellWidth(font);
    for (const char* digit : {"0", "1", "4", "8"})
        EXPECT_GE(cell, plx::textWidth(font, digit));
    // Only digits take the fixed cell; the text between them keeps its natural width. Here that is
    // three cells plus "." and " kHz", which is why "11.1 s" and "88.8 s" come out equally wide.
    EXPECT_FLOAT_EQ(studio::tabularWidth(font, "12.5 kHz"),
                    3 * cell + plx::textWidth(font, ".") + plx::textWidth(font, " kHz"));
    EXPECT_FLOAT_EQ(studio::tabularWidth(font, "11.1 s"), studio::tabularWidth(font, "88.8 s"));
    EXPECT_EQ(studio::tabularWidth(font, ""), 0.0f);
}

/** The header row of a graph showing these inputs. */
juce::Image header(const ShapeGraph::Inputs& in)
{
    ShapeGraph graph;
    graph.setBounds(0, 0, 720, 250);
    graph.inputs = in;
    return sorvan::uitest::paintToImage(graph).getClippedImage({0, 0, 720, 18});
}

TEST(ShapeGraphHeader, ReadoutsAndLegendKeepTheirPlacesAsValuesChange)
{
    // The readout shows one decimal, right-aligned in a slot at least as wide as "00.0 s":
    // whatever the lows read, the highs readout stands in the same place.
    const auto labelFont = plx::GunmetalLookAndFeel::font(12.0f, false);
    const auto valueFont = plx::GunmetalLookAndFeel::font(12.0f, true);
    const int afterLows = static_cast<int>(std::ceil(plx::textWidth(labelFont, "Lows") + 6.0f +
                                                     studio::tabularWidth(valueFont, "00.0 s") + 2.0f));
    ShapeGraph::Inputs in;
    std::vector<juce::Image> images;
    // The values cover one and two digits before the point, and 29.96 rounds up to "30.0 s". The
    // comparison stops at x = 206, before the view switch.
    for (float lows : {0.3f, 9.94f, 12.34f, 29.96f})
    {
        in.lowDecaySeconds = lows;
        images.push_back(header(in));
    }
    for (const auto& image : images)
        for (int x = afterLows; x < 206; ++x)
            for (int y = 0; y < 18; ++y)
                ASSERT_EQ(image.getPixelAt(x, y), images[0].getPixelAt(x, y)) << x << ", " << y;

    // The legend's MIDS swatch stands still while the lows crossover moves from 100 Hz to 2 kHz.
    const auto swatchX = [](const juce::Image& image) {
        // The search starts to the right of the view switch, which ends at x = 298. Only an exact
        // match counts, so blended edge pixels are passed over; -1 means no swatch, which the
        // check on `at` also catches.
        for (int x = 300; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, 8) == plx::Accents::sorvan.primary)
                return x;
        return -1;
    };
    in.lowCrossoverHz = 100.0f;
    const int at = swatchX(header(in));
    EXPECT_GT(at, 300);
    for (float hz : {640.0f, 999.0f, 2000.0f})
    {
        in.lowCrossoverHz = hz;
        EXPECT_EQ(swatchX(header(in)), at) << hz;
    }
}
} // namespace

namespace
{
using EditorAccess = EditorTestAccess;

TEST(ShapePage, TheGraphShowsTheViewKeptInTheStateAndTheTimersInputs)
{
    sorvan::uitest::KeepDefaultLook keepLook;
    SorvanAudioProcessor processor;
    auto& state = processor.parameters.state;
    // The view is stored before the editor exists, so the graph must pick it up on creation,
    // without a tick.
    state.setProperty(studio::graphViewId, 1, nullptr);
    // The caller owns the editor. Declared after the processor, it is destroyed before it, as an
    // editor refers to its processor.
    std::unique_ptr<SorvanAudioProcessorEditor> editor(
        static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    auto& graph = EditorAccess::shapeGraph(*editor);
    EXPECT_EQ(graph.view, View::map);
    EXPECT_NE(dynamic_cast<plx::PixelAlignedCache*>(graph.getCachedComponentImage()), nullptr);
    EXPECT_EQ(graph.inputs.decaySeconds, processor.readParams().decay);
    EXPECT_EQ(graph.inputs.decayByFrequency.size(), 31u);

    // A click on the switch stores the view as an integer.
    {
        sorvan::uitest::OnDesktop window(*editor);
        window.click(graph, {220.0f, 8.0f});
    }
    EXPECT_EQ(graph.view, View::lines);
    EXPECT_TRUE(state.getProperty(studio::graphViewId).isInt());
    EXPECT_EQ(static_cast<int>(state.getProperty(studio::graphViewId)), 0);

    // A view written by something else (undo, a restored state) is followed at the next tick.
    for (const auto& [stored, expected] :
         {std::pair{juce::var(1), View::map}, std::pair{juce::var(7), View::lines},
          std::pair{juce::var("1"), View::map}, std::pair{juce::var(), View::lines}})
    {
        state.setProperty(studio::graphViewId, stored, nullptr);
        EditorAccess::tick(*editor);
        EXPECT_EQ(graph.view, expected) << stored.toString();
    }

    // New settings reach the graph and drop its drawing.
    graph.getModel(plot);
    auto* decay = processor.parameters.getParameter("decay");
    // The host-side setter takes a value normalised to 0..1, so the 12 s must be converted first.
    decay->setValueNotifyingHost(decay->convertTo0to1(12.0f));
    EditorAccess::tick(*editor);
    EXPECT_FLOAT_EQ(graph.inputs.decaySeconds, 12.0f);
    // The live layer's tick may build the new model at once; never the old one.
    EXPECT_TRUE(graph.model == nullptr || graph.model->spanSeconds > 12.0f);
}
} // namespace
