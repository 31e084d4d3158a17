/*
 * Checks the ducking graph's threshold dragging, hit testing, settings and drawing against a real
 * processor. The mouse tests send events through a desktop window, then read back the parameter
 * and the number of gestures. The drawing tests play notes into the processor, tick the graph by
 * hand and paint it to an image, in that order, so that the tick can pick up the new audio before
 * it is drawn. Pictures are judged by counting pixels within a colour tolerance, not by an exact
 * match.
 */
#include "ui/graphs/DuckingGraph.h"
#include "framework/ui/Palette.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/LivePlayer.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;
using DuckView = DuckingGraph::View;

struct DuckingGraphTest : sorvan::uitest::EditorFixture
{
};

// Plot geometry of a graph of height h: the plot starts at y = 8 and is H tall.
float plotHeight(int h)
{
    // Both subtractions stop at zero: a height of 142 leaves 126 and then 114, 28 leaves exactly
    // 0, and 20 would come to -8 without the outer limit.
    return std::max(std::max(h - 16.0f, 0.0f) - 12.0f, 0.0f);
}

TEST_F(DuckingGraphTest, DraggingTheThresholdStepsItInHalfDecibelsInsideOneGesture)
{
    setPlain("duckfrom", 2.0f); // level mode
    setPlain("duckthresh", -24.0f);
    DuckingGraph graph(processor, DuckView::history);
    graph.setSize(400, 142);
    const float H = plotHeight(142);
    // The plot runs from 0 dB at its top to -48 dB at its bottom, so -24 dB lies halfway down, at
    // 8 + 57 = 65.
    const float lineY = 8.0f + H * 0.5f;
    OnDesktop desktop(graph);
    GestureCounter gestures(processor);

    // Five pixels off the line is still within its reach of 6, so the press that follows takes
    // hold of it.
    desktop.move(graph, {200.0f, lineY + 5.0f});
    EXPECT_EQ(graph.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
    desktop.press(graph, {200.0f, lineY + 5.0f});
    for (float y = lineY; y < lineY + 20.0f; y += 1.0f)
    {
        // The pointer has moved sideways from 200 to 150, which must not matter: only y sets the
        // threshold.
        desktop.dragTo(graph, {150.0f, y});
        const float db = -48.0f * (y - 8.0f) / H;
        // Rounds to the nearest half decibel, counted up from -48. At y = 66 the pointer stands at
        // -24.42 dB, which is 47.16 steps, so 47 steps and -24.5 dB are expected.
        const float expected = -48.0f + 0.5f * std::floor((db + 48.0f) / 0.5f + 0.5f);
        EXPECT_NEAR(plain("duckthresh"), expected, 1e-4f) << "y = " << y;
    }
    desktop.dragTo(graph, {150.0f, 2.0f});
    EXPECT_FLOAT_EQ(plain("duckthresh"), 0.0f) << "above the plot";
    desktop.dragTo(graph, {500.0f, H + 40.0f}); // outside the component altogether
    EXPECT_FLOAT_EQ(plain("duckthresh"), -48.0f) << "below the plot";
    // The line now lies at the bottom of the plot, y = 122, and the pointer at y = 154 is well out
    // of its reach.
    desktop.release(graph, {500.0f, H + 40.0f});

    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_EQ(graph.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor))
        << "a release away from the line restores the cursor";
}

TEST_F(DuckingGraphTest, OnlyTheHistoryViewInLevelModeHoversTheLine)
{
    setPlain("duckthresh", -24.0f);
    DuckingGraph history(processor, DuckView::history), response(processor, DuckView::response);
    for (auto* g : {&history, &response})
        g->setSize(400, 142);
    // The plot leaves 10 px free at each side of the 400, so its columns run from x = 10 up to but
    // not including 390.
    const float W = 380.0f, H = plotHeight(142), lineY = 8.0f + H * 0.5f;

    struct Case
    {
        const char* what;
        // These go to duckkey and duckfrom. In the table the line can be grabbed only with
        // duckfrom at 2 and duckkey not at 2.
        float key, from;
        juce::Point<float> p;
        bool over;
    };
    const Case cases[]{
        {"on the line", 0.0f, 2.0f, {100.0f, lineY}, true},
        {"6 px above", 0.0f, 2.0f, {100.0f, lineY - 6.0f}, true},
        {"6 px below", 0.0f, 2.0f, {100.0f, lineY + 6.0f}, true},
        {"7 px away", 0.0f, 2.0f, {100.0f, lineY + 7.0f}, false},
        {"left of the plot", 0.0f, 2.0f, {9.0f, lineY}, false},
        {"first column", 0.0f, 2.0f, {10.0f, lineY}, true},
        {"right of the plot", 0.0f, 2.0f, {10.0f + W, lineY}, false},
        {"sidechain keeps the level mode", 1.0f, 2.0f, {100.0f, lineY}, true},
        {"tempo has no threshold", 2.0f, 2.0f, {100.0f, lineY}, false},
        {"note mode has no threshold", 0.0f, 1.0f, {100.0f, lineY}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain("duckkey", c.key);
        setPlain("duckfrom", c.from);
        EXPECT_EQ(history.overThreshold(c.p), c.over);
        EXPECT_FALSE(response.overThreshold(c.p));
    }
    // Both start as true so that the false values below must have come from the component.
    bool clicks = true, childClicks = true;
    response.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks);
}

TEST_F(DuckingGraphTest, AGraphWithoutPlotHeightIgnoresThePressAndOpensNoGesture)
{
    setPlain("duckfrom", 2.0f);
    setPlain("duckthresh", -24.0f);
    // These are the two ways to have no plot: 28 leaves a height of exactly 0, while 20 has less
    // room than the margins need.
    for (int height : {28, 20})
    {
        SCOPED_TRACE(height);
        DuckingGraph graph(processor, DuckView::history);
        graph.setSize(400, height);
        OnDesktop desktop(graph);
        GestureCounter gestures(processor);
        EXPECT_FALSE(graph.overThreshold({100.0f, 8.0f}));
        desktop.press(graph, {100.0f, 8.0f});
        desktop.dragTo(graph, {100.0f, 12.0f});
        desktop.release(graph, {100.0f, 12.0f});
        // Called directly because the press was already refused by the hit test. Turning y into
        // decibels means dividing by the plot height, here 0, so this call has to leave the
        // parameter alone by itself.
        graph.setThresholdFrom(8.0f);
        EXPECT_EQ(gestures.begins, 0);
        EXPECT_EQ(gestures.changes, 0);
        EXPECT_FLOAT_EQ(plain("duckthresh"), -24.0f);
        const auto image = sorvan::uitest::paintToImage(graph);
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(DuckingGraphTest, SettingsReadSyncedTimesAtTheLimitedTempo)
{
    struct Case
    {
        double bpm;
        float holdNote, swellNote, every;
        // Worked out from the tempo: a quarter note lasts 60000 / bpm ms, which is 500 at 120 BPM.
        // Each of the three lists numbers its rows differently, so row 12 is 1000 ms for the hold
        // but 4000 ms for the swell.
        float holdMs, swellMs, everyMs;
    };
    // Hold row 10 is a quarter note, swell row 12 two whole notes, every row 8 a whole note.
    const Case cases[]{
        {120.0, 10.0f, 6.0f, 5.0f, 500.0f, 500.0f, 500.0f},
        {10.0, 10.0f, 6.0f, 5.0f, 3000.0f, 3000.0f, 3000.0f}, // 10 BPM counts as 20
        {2000.0, 10.0f, 6.0f, 5.0f, 60000.0f / 999.0f, 60000.0f / 999.0f, 60000.0f / 999.0f},
        {120.0, 12.0f, 12.0f, 8.0f, 1000.0f, 4000.0f, 2000.0f},
    };
    setPlain("duckholdsync", 1.0f);
    setPlain("duckswellsync", 1.0f);
    DuckingGraph graph(processor, DuckView::response);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        // Stored straight into the processor, since this test runs no audio block. The limits of
        // 20 and 999 BPM must therefore be applied where the settings are read.
        processor.bpm.store(c.bpm);
        setPlain("duckholdnote", c.holdNote);
        setPlain("duckswellnote", c.swellNote);
        setPlain("duckevery", c.every);
        const auto s = graph.readSettings();
        EXPECT_NEAR(s.holdMs, c.holdMs, 1e-3f);
        EXPECT_NEAR(s.swellMs, c.swellMs, 1e-3f);
        EXPECT_NEAR(s.everyMs, c.everyMs, 1e-3f);
    }

    setPlain("duckon", 1.0f);
    const float amount = graph.readSettings().amount;
    // Being off is expressed in amount itself, as -0.5, so two sets of settings that differ only
    // in the switch still compare as different.
    setPlain("duckon", 0.0f);
    EXPECT_FLOAT_EQ(graph.readSettings().amount, -0.5f) << "switching off with the amount kept still differs";
    EXPECT_NE(amount, -0.5f);
}

// Counts pixels close to a colour inside an area.
int pixelsLike(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 24)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Each channel must be within the tolerance by itself; a large error in one is not
            // made up for by the others.
            if (std::abs(c.getRed() - colour.getRed()) <= tolerance &&
                std::abs(c.getGreen() - colour.getGreen()) <= tolerance &&
                std::abs(c.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

TEST_F(DuckingGraphTest, TheHistoryScrollsBinsIncrementallyAsAFreshDrawWould)
{
    setPlain("duckon", 1.0f);
    setPlain("ducking", 0.7f);
    sorvan::uitest::LivePlayer player(processor);
    player.notes(2.0);

    // At 1.25 the plot's left edge at x = 10 falls on pixel 12.5, so scrolling also has to come
    // out right where layout and pixels do not line up.
    for (float scale : {1.0f, 1.25f})
    {
        SCOPED_TRACE(scale);
        DuckingGraph scrolled(processor, DuckView::history);
        scrolled.setSize(420, 142);
        // Paints after blocks of varied length, so the scope moves by whole and partial bins.
        for (double seconds : {0.3, 0.011, 0.05, 0.4, 0.2, 0.013, 1.5, 0.6})
        {
            player.notes(seconds, 0.37);
            // Ticking and painting after every stretch of audio makes this graph build its picture
            // in eight small moves, which is where errors could add up.
            scrolled.timerCallback();
            sorvan::uitest::paintToImage(scrolled, scale);
        }
        // A graph takes bins that arrive after it was made, and then the whole history.
        DuckingGraph fresh(processor, DuckView::history);
        fresh.setSize(420, 142);
        // The fresh graph needs at least one new bin before it takes over the history. Both graphs
        // are ticked after the same audio, so they must end at the same position.
        player.notes(0.02);
        scrolled.timerCallback();
        fresh.timerCallback();
        const auto incremental = sorvan::uitest::paintToImage(scrolled, scale);
        const auto whole = sorvan::uitest::paintToImage(fresh, scale);
        if (const char* dir = std::getenv("SORVAN_TEST_IMAGES"))
        {
            const juce::File folder(dir);
            for (const auto& [name, image] :
                 {std::pair{"incremental", incremental}, std::pair{"whole", whole}})
            {
                juce::FileOutputStream out(
                    folder.getChildFile(juce::String(name) + juce::String(scale) + ".png"));
                // An existing file is opened with the position at its end, so without going back
                // and truncating, a second run would append its picture to the old one.
                out.setPosition(0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream(image, out);
            }
        }

        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = incremental.getPixelAt(x, y), b = whole.getPixelAt(x, y);
                if (std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
                        std::abs(a.getBlue() - b.getBlue()) >
                    24)
                    ++differing;
            }
        // Allows fewer than one pixel in 500 to differ, for example fewer than 119 of the 59640 at
        // scale 1, so small edge differences pass but a shifted column of bins should not.
        EXPECT_LT(differing, whole.getWidth() * whole.getHeight() / 500)
            << "of " << whole.getWidth() * whole.getHeight();

        // The ducked gain line and the wet level both show in the plot.
        const juce::Rectangle<int> plot{juce::roundToInt(12 * scale), juce::roundToInt(10 * scale),
                                        juce::roundToInt(396 * scale), juce::roundToInt(100 * scale)};
        EXPECT_GT(pixelsLike(whole, sorvanui::coral, plot), 100);
        EXPECT_GT(pixelsLike(whole, plx::Accents::sorvan.primary, plot, 40), 100);
    }
}

TEST_F(DuckingGraphTest, TheCompressorShowsItsOperatingPointOnlyWhileOnAndFed)
{
    setPlain("duckfrom", 2.0f);
    setPlain("duckthresh", -36.0f);
    sorvan::uitest::LivePlayer player(processor);
    DuckingGraph graph(processor, DuckView::response);
    graph.setSize(236, 142);
    // The point is the only thing drawn in full text colour inside the transfer graph.
    const juce::Rectangle<int> transfer{22, 9, 165, 113};

    for (const bool on : {true, false})
    {
        SCOPED_TRACE(on);
        setPlain("duckon", on ? 1.0f : 0.0f);
        player.notes(0.2, 0.1, 0.8);
        graph.timerCallback();
        const auto image = sorvan::uitest::paintToImage(graph);
        // Comparing the result with the switch checks both directions: more than 10 such pixels
        // while on, and at most 10 while off even though notes are still playing.
        EXPECT_EQ(pixelsLike(image, studio::text, transfer, 12) > 10, on);
    }

    // The dip-and-swell views draw their curve in every mode.
    for (const float key : {0.0f, 2.0f})
        for (const float from : {0.0f, 1.0f})
        {
            // The loop above ended with ducking switched off, so it has to be switched on again.
            // duckfrom stays at 0 or 1 here because 2 is the level mode with the transfer graph.
            setPlain("duckon", 1.0f);
            setPlain("duckkey", key);
            setPlain("duckfrom", from);
            // No notes are played in this loop, so the curve has to come from the settings.
            graph.timerCallback();
            const auto image = sorvan::uitest::paintToImage(graph);
            EXPECT_GT(pixelsLike(image, sorvanui::coral, {10, 8, 216, 114}), 150) << key << " " << from;
        }
}
} // namespace
