/*
 * Checks the equaliser graph's handles, response curves and falling spectrum against a real
 * processor. Expected positions come from axis formulas kept here, apart from the graph's own, so
 * a mistake in its mapping cannot hide itself. Mouse tests drag, click and turn the wheel on the
 * handles, then read back parameters and gesture counts. Curve tests change parameters and must
 * paint before they read the response paths, since painting brings these up to date. Spectrum
 * tests pass their own clock times to tickSpectrum where the speed of the fall matters, and so
 * need no waiting.
 */
#include "ui/graphs/EqCurve.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/LivePlayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;

constexpr float width = 676.0f, height = 172.0f;
// The margins are 12 px at each side, 10 above and 22 below, which leaves a plot of 652 by 140
// with 0 dB at y = 80.
constexpr float W = width - 24.0f, H = height - 32.0f;

// The axes as the graph defines them, worked out here independently.
float xOf(float hz)
{
    // The axis is logarithmic over three decades, 20 Hz to 20 kHz, so each decade takes a third of
    // the width: 200 Hz lies at 12 + 652 / 3 = 229.3.
    return 12.0f + W * std::log(hz / 20.0f) / std::log(1000.0f);
}
float hzOf(float x)
{
    // Pointers outside the plot count as its edge, so the result stays between 20 Hz and 20 kHz.
    return 20.0f * std::pow(1000.0f, std::clamp((x - 12.0f) / W, 0.0f, 1.0f));
}
float dbOf(float y)
{
    // This is deliberately unlimited, unlike yOf: y = 10 gives 15 dB, and positions above the plot
    // give more. Callers clamp to the range of the gain themselves.
    return 15.0f * (10.0f + H / 2.0f - y) / (H / 2.0f);
}
float yOf(float db)
{
    // The limit of 1.2 lets a curve run to 18 dB either way, a little past the 15 dB that the
    // plot's height stands for.
    return 10.0f + H / 2.0f - H / 2.0f * std::clamp(db / 15.0f, -1.2f, 1.2f);
}

struct EqCurveTest : sorvan::uitest::EditorFixture
{
    EqCurveTest() { curve.setSize(static_cast<int>(width), static_cast<int>(height)); }

    // The processor belongs to the base class, so it is built before the curve that refers to it
    // and destroyed after it.
    EqCurve curve{processor};
};

// Every point of a path, in order.
std::vector<juce::Point<float>> pointsOf(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    // Only these two kinds of element have their end point in x1 and y1. A curve would hold a
    // control point there, and closing a path adds no point.
    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath ||
            it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

TEST_F(EqCurveTest, DraggingAHandleMovesItsBandInTenthsOfADecibelInsideOneGesturePair)
{
    OnDesktop desktop(curve);
    GestureCounter gestures(processor);
    // A press beside the centre: the first move already takes the band to the pointer.
    const auto bell = curve.handlePosition(2);
    desktop.press(curve, bell + juce::Point<float>(10.0f, 0.0f));
    for (const juce::Point<float> to : {juce::Point<float>(300.0f, 40.3f), {310.5f, 41.0f}, {420.0f, 97.7f}})
    {
        desktop.dragTo(curve, to);
        // At y = 40.3 the pointer stands at 8.507 dB, which the line below rounds to 8.5, the
        // nearest tenth counted up from -12.
        const float db = std::clamp(dbOf(to.y), -12.0f, 12.0f);
        EXPECT_NEAR(plain("eqmidgain"), -12.0f + 0.1f * std::floor((db + 12.0f) / 0.1f + 0.5f), 1e-4f);
        EXPECT_NEAR(plain("eqmidfreq"), hzOf(to.x), hzOf(to.x) * 0.005f);
    }
    desktop.dragTo(curve, {420.0f, -80.0f});
    EXPECT_FLOAT_EQ(plain("eqmidgain"), 12.0f) << "the scale reaches 18 dB, the gain stops at 12";
    desktop.release(curve, {420.0f, -80.0f});
    // A bell moves in two parameters, frequency and gain, and each has one gesture that spans the
    // whole drag.
    EXPECT_EQ(gestures.begins, 2);
    EXPECT_EQ(gestures.ends, 2);

    // A cut moves only its frequency and stops at the other cut.
    setPlain("highcut", 4000.0f);
    const float gain = plain("eqlowgain");
    // The bell's drag has already been counted, so the counters start again for the cut.
    gestures.begins = gestures.ends = 0;
    desktop.press(curve, curve.handlePosition(0));
    desktop.dragTo(curve, {xOf(2000.0f), 20.0f});
    EXPECT_NEAR(plain("lowcut"), 2000.0f, 10.0f);
    // This x stands for about 18.4 kHz, far above the high cut at 4 kHz, so the low cut has to
    // stop there.
    desktop.dragTo(curve, {width - 20.0f, 150.0f});
    EXPECT_FLOAT_EQ(plain("lowcut"), plain("highcut"));
    desktop.release(curve, {width - 20.0f, 150.0f});
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_FLOAT_EQ(plain("eqlowgain"), gain);
}

TEST_F(EqCurveTest, TheWheelSetsTheBellsQAndADoubleClickFlattensAGain)
{
    OnDesktop desktop(curve);
    setPlain("eqmidgain", 6.0f);
    setPlain("eqmidq", 1.0f);
    GestureCounter gestures(processor);

    desktop.wheel(curve, curve.handlePosition(2), 0.25f);
    EXPECT_NEAR(plain("eqmidq"), 1.25f, 1e-3f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    for (int i = 0; i < 10; ++i)
        desktop.wheel(curve, curve.handlePosition(2), 1.0f);
    EXPECT_FLOAT_EQ(plain("eqmidq"), 4.0f);
    desktop.wheel(curve, curve.handlePosition(1), -1.0f);
    desktop.wheel(curve, {200.0f, 20.0f}, -1.0f);
    EXPECT_FLOAT_EQ(plain("eqmidq"), 4.0f) << "the wheel elsewhere does nothing";
    // One for the first turn and one for each of the ten after it. The turns over the shelf and
    // over empty space opened none.
    EXPECT_EQ(gestures.begins, 11);

    gestures.begins = gestures.ends = gestures.changes = 0;
    const auto bell = curve.handlePosition(2);
    desktop.click(curve, bell);
    desktop.click(curve, bell);
    EXPECT_EQ(plain("eqmidgain"), 0.0f);
    // The clicks open gestures without moving the pointer, so they change no value; the single
    // change is the gain going to 0.
    EXPECT_EQ(gestures.changes, 1);
    // Two clicks of two gestures each (frequency and gain), then the flattening one.
    EXPECT_EQ(gestures.begins, 5);
    EXPECT_EQ(gestures.ends, 5);

    const float lowCut = plain("lowcut");
    desktop.leave();
    desktop.click(curve, curve.handlePosition(0));
    desktop.click(curve, curve.handlePosition(0));
    EXPECT_EQ(plain("lowcut"), lowCut) << "a double-click on a cut changes nothing";
}

TEST_F(EqCurveTest, HandlesAreHitWithinFourteenPixelsTheLowerBandWinningTies)
{
    setPlain("eqlowfreq", 200.0f);
    setPlain("eqlowgain", 0.0f);
    const auto shelf = curve.handlePosition(1);
    EXPECT_NEAR(shelf.x, xOf(200.0f), 1e-3f);
    EXPECT_NEAR(shelf.y, yOf(0.0f), 1e-3f);
    EXPECT_EQ(curve.handleAt(shelf + juce::Point<float>(0.0f, -13.9f)), 1);
    // The reach excludes its limit: 13.9 px is a hit and 14 is not.
    EXPECT_EQ(curve.handleAt(shelf + juce::Point<float>(0.0f, -14.0f)), -1);

    // With the low cut above the high cut both cut handles stand at the low cut.
    setPlain("lowcut", 5000.0f);
    setPlain("highcut", 500.0f);
    EXPECT_EQ(curve.handlePosition(4), curve.handlePosition(0));
    EXPECT_NEAR(curve.handlePosition(4).x, xOf(5000.0f), 0.01f);
    // Both handles are at distance 0 here, so only the order of the bands decides, and 0 wins over
    // 4.
    EXPECT_EQ(curve.handleAt(curve.handlePosition(4)), 0);
}

TEST_F(EqCurveTest, ABoostedBellPeaksWhereTheFrequencyAxisPutsIt)
{
    setPlain("eqmidfreq", 1000.0f);
    setPlain("eqmidgain", 12.0f);
    setPlain("eqmidq", 0.7f);
    // The response paths are read from the curve below, so it has to be painted once with the new
    // settings first.
    sorvan::uitest::paintToImage(curve);

    const auto peakX = [](const juce::Path& path) {
        const auto points = pointsOf(path);
        // y grows downwards, so the loudest point is the one with the smallest y. The path must
        // not be empty, as the result is dereferenced.
        return std::min_element(points.begin(), points.end(), [](auto a, auto b) { return a.y < b.y; })->x;
    };
    EXPECT_NEAR(peakX(curve.totalResponse()), xOf(1000.0f), 1.0f);
    EXPECT_NEAR(peakX(curve.bandResponse(2)), xOf(1000.0f), 2.0f);
    const auto points = pointsOf(curve.bandResponse(2));
    const float top =
        std::min_element(points.begin(), points.end(), [](auto a, auto b) { return a.y < b.y; })->y;
    // 12 dB is 56 px above the middle, so the top of the bell belongs at y = 24.
    EXPECT_NEAR(top, yOf(12.0f), 0.5f);
}

TEST_F(EqCurveTest, CrossedCutsAndExtremeSettingsDrawFiniteCurvesInsideTheWell)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[]{
        {"low cut above the high cut", {{"lowcut", 5000.0f}, {"highcut", 500.0f}}},
        {"vintage wall, steep cuts, full tilt",
         {{"highcutslope", 2.0f}, {"lowcutslope", 1.0f}, {"eqtilt", 12.0f}, {"eqlowgain", -12.0f}}},
        {"cuts at the ends of their ranges",
         {{"lowcut", 20.0f}, {"highcut", 20000.0f}, {"eqhighgain", 12.0f}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Settings are not reset between cases, so each case builds on the last: the second still
        // has the crossed cuts, and the third keeps the steep slopes and the tilt.
        for (const auto& [id, v] : c.settings)
            setPlain(id, v);
        sorvan::uitest::paintToImage(curve);
        for (int band = 0; band < EqCurve::bandCount; ++band)
            for (const auto p : pointsOf(curve.bandResponse(band)))
            {
                // Checked before the bounds so that a NaN or an infinity is reported as such and
                // ends the test at once.
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "band " << band;
                EXPECT_TRUE(p.y >= 1.0f && p.y <= height - 2.0f) << "band " << band;
            }
        for (const auto p : pointsOf(curve.totalResponse()))
            ASSERT_TRUE(std::isfinite(p.y) && p.y >= 1.0f && p.y <= height - 2.0f);
    }

    // The crossed high cut turns at the low cut's frequency, where its handle stands.
    setPlain("lowcut", 5000.0f);
    setPlain("highcut", 500.0f);
    // The cases above left the slope at 2, and the level expected at the turning point below is
    // for slope 0.
    setPlain("highcutslope", 0.0f);
    sorvan::uitest::paintToImage(curve);
    const auto points = pointsOf(curve.bandResponse(4));
    // The path need not have a point exactly at 5 kHz, so the nearest one by x is taken.
    const auto at = std::min_element(points.begin(), points.end(), [](auto a, auto b) {
        return std::abs(a.x - xOf(5000.0f)) < std::abs(b.x - xOf(5000.0f));
    });
    // A cut is 3 dB down at its own frequency, which puts the curve at y = 94 there.
    EXPECT_NEAR(at->y, yOf(-3.0f), 1.5f);
}

// Hovers, drags and a host's own repaints paint the curve far more often than its timer
// ticks; none of them may hurry the spectrum's fall, which runs on the timer's clock alone.
TEST_F(EqCurveTest, ExtraRepaintsLeaveTheSpectrumAsTheTimerLeftIt)
{
    sorvan::uitest::LivePlayer player(processor);
    player.notes(0.5);
    // The only tick in this test: whatever the later paints show differently could only come from
    // painting.
    curve.timerCallback();
    const auto first = sorvan::uitest::paintToImage(curve);
    ASSERT_TRUE(curve.spectrumIsShowing());
    juce::Image last;
    for (int i = 0; i < 150; ++i)
        last = sorvan::uitest::paintToImage(curve);
    EXPECT_TRUE(curve.spectrumIsShowing());
    const juce::Image::BitmapData a(first, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(last, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            differing += a.getPixelColour(x, y) != b.getPixelColour(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the 151st paint of one tick differs from the first";
}

TEST_F(EqCurveTest, ASteadyCurveRecomputesNothingWhileTheSpectrumMovesAndFalls)
{
    sorvan::uitest::LivePlayer player(processor);
    double now = 100.0;
    // One timer step 1/30 s after the last, then the paint it asks for.
    const auto tickAndPaint = [&] {
        now += 1.0 / 30.0;
        // The time is handed in, so the test steps through seconds of falling without waiting for
        // them.
        curve.tickSpectrum(now);
        sorvan::uitest::paintToImage(curve);
    };
    tickAndPaint();
    EXPECT_EQ(curve.curveRebuilds(), 1);

    player.notes(0.5);
    tickAndPaint();
    EXPECT_TRUE(curve.spectrumIsShowing());
    player.notes(0.1);
    tickAndPaint();
    EXPECT_EQ(curve.curveRebuilds(), 1) << "a new spectrum alone";

    setPlain("eqmidgain", 3.0f);
    tickAndPaint();
    EXPECT_EQ(curve.curveRebuilds(), 2);
    setPlain("eqhighon", 0.0f);
    tickAndPaint();
    EXPECT_EQ(curve.curveRebuilds(), 3);
    curve.setSize(500, 150);
    tickAndPaint();
    EXPECT_EQ(curve.curveRebuilds(), 4);
    EXPECT_FALSE(curve.spectrumIsShowing()) << "a new width starts the display afresh";
    // The resize emptied the display, so it needs new audio before its fall can be watched.
    player.notes(0.2);
    tickAndPaint();
    ASSERT_TRUE(curve.spectrumIsShowing());

    // Without new blocks the spectrum sinks 1.6 dB per step at 30 Hz until nothing is held.
    // Its levels stay below +60 dB, which takes at most 150 / 1.6 steps to leave.
    int steps = 0;
    // The cap of 200 ends the loop even if the spectrum never empties.
    while (curve.spectrumIsShowing() && steps < 200)
    {
        tickAndPaint();
        ++steps;
    }
    EXPECT_FALSE(curve.spectrumIsShowing());
    // 150 / 1.6 is 93.75, so the 94th step must clear even the highest level. The lower bound
    // below makes sure that it sank gradually and did not vanish at once.
    EXPECT_LE(steps, 94);
    EXPECT_GT(steps, 10);
    EXPECT_EQ(curve.curveRebuilds(), 4);
}

// The held spectrum sinks 48 dB a second by the clock: one late step falls as far as many
// quick ones, and nothing rises without a new block.
TEST_F(EqCurveTest, TheSpectrumFallsFortyEightDecibelsASecondAtAnyTickRate)
{
    sorvan::uitest::LivePlayer player(processor);
    EqCurve quick{processor};
    quick.setSize(static_cast<int>(width), static_cast<int>(height));
    player.notes(0.5);
    ASSERT_TRUE(curve.tickSpectrum(10.0));
    ASSERT_TRUE(quick.tickSpectrum(10.0));
    const auto start = curve.heldLevels();
    // Both curves must start from the same levels, or the comparison of one long step with many
    // short ones would mean nothing.
    ASSERT_EQ(quick.heldLevels(), start);
    ASSERT_TRUE(curve.spectrumIsShowing());

    EXPECT_TRUE(curve.tickSpectrum(10.5));
    // Thirty steps of 1/60 s end at 10.5, the same moment that the other curve reached in one.
    for (int i = 1; i <= 30; ++i)
        quick.tickSpectrum(10.0 + i / 60.0);
    for (size_t i = 0; i < start.size(); ++i)
    {
        // Half a second takes off 24 dB, but nothing goes below the floor: -80 ends at -90, not at
        // -104.
        const float expected = std::max(start[i] - 24.0f, -90.0f);
        ASSERT_NEAR(curve.heldLevels()[i], expected, 1e-3f) << "column " << i;
        ASSERT_NEAR(quick.heldLevels()[i], expected, 1e-3f) << "column " << i;
    }

    // A clock that goes back lets nothing fall.
    const auto held = curve.heldLevels();
    // The last tick was at 10.5, so the elapsed time is -1.5 s. Used as it is, it would raise the
    // levels by 72 dB.
    curve.tickSpectrum(9.0);
    EXPECT_EQ(curve.heldLevels(), held);
}
} // namespace
