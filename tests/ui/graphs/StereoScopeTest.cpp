#include "ui/graphs/StereoScope.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/ScopeTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

namespace
{
using ScopeAccess = ScopeTestAccess;
using sorvan::uitest::OnDesktop;
constexpr float pi = juce::MathConstants<float>::pi;

struct StereoScopeTest : ::testing::Test
{
    StereoScopeTest() { scope.setSize(330, 142); }

    /** Appends `n` samples of left and right as the render thread does, as mid and side. */
    void play(int n, const std::function<std::pair<float, float>(int)>& leftRight)
    {
        std::vector<float> mid(static_cast<size_t>(n)), side(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            const auto [l, r] = leftRight(played + i);
            mid[static_cast<size_t>(i)] = (l + r) / 2.0f;
            side[static_cast<size_t>(i)] = (l - r) / 2.0f;
        }
        processor.stereoRing.write(mid.data(), side.data(), n);
        played += n;
    }
    /** A tick's worth of samples at 48 kHz, then the tick. */
    void tick(const std::function<std::pair<float, float>(int)>& leftRight)
    {
        play(1600, leftRight);
        scope.timerCallback();
    }
    juce::Image paint() { return sorvan::uitest::paintToImage(scope); }
    /** The trail's pixels that hold anything, in component pixels (scale 1). */
    std::vector<juce::Point<int>> litPixels()
    {
        std::vector<juce::Point<int>> lit;
        const auto& trail = ScopeAccess::trail(scope);
        for (int y = 0; y < trail.getHeight(); ++y)
            for (int x = 0; x < trail.getWidth(); ++x)
                if (trail.getPixelAt(x, y).getAlpha() != 0)
                    lit.push_back({x, y});
        return lit;
    }
    /** The disc's centre as the paint places it. */
    juce::Point<float> centre() const
    {
        const float plotW = static_cast<float>(scope.getWidth()) - 20.0f;
        const float plotH = static_cast<float>(scope.getHeight() - 1) - 28.0f;
        return {10.0f + plotW / 2.0f, 8.0f + plotH - 11.0f};
    }

    std::mt19937 random{31};
    std::function<float()> noise = [this] {
        return std::uniform_real_distribution<float>(-0.4f, 0.4f)(random);
    };
    SorvanAudioProcessor processor;
    StereoScope scope{processor};
    int played = 0;
};

// How the channels relate decides where every dot goes and what the readouts say: mono
// stays on the vertical axis at "0 %"; one channel alone lies on the diagonals at "100 %";
// a right channel that is the inverted left lies flat on the centre line, reads "100 %" in
// amber, and the readout explains the amber in its tooltip.
TEST_F(StereoScopeTest, ChannelRelationPlacesDotsAndReadsWidth)
{
    struct Case
    {
        const char* name;
        std::function<std::pair<float, float>(float)> leftRight;
        std::vector<float> angles; // the only angles any dot may have
        std::function<bool(juce::Point<int>, juce::Point<float>)> onAxis;
        const char* text;
        bool amber;
    };
    const std::vector<Case> cases{
        {"mono",
         [](float x) {
             return std::pair{x, x};
         },
         {0.0f},
         [](juce::Point<int> p, juce::Point<float> c) { return p.x == static_cast<int>(c.x); },
         "0 %",
         false},
        {"left only",
         [](float x) {
             return std::pair{x, 0.0f};
         },
         {-pi / 4.0f, pi / 4.0f},
         [](juce::Point<int> p, juce::Point<float> c) {
             return std::abs(std::abs(static_cast<float>(p.x) - c.x) - (c.y - static_cast<float>(p.y))) <
                    2.0f;
         },
         "100 %",
         false},
        {"right inverted",
         [](float x) {
             return std::pair{x, -x};
         },
         {-pi / 2.0f, pi / 2.0f},
         [](juce::Point<int> p, juce::Point<float> c) {
             return std::abs(static_cast<float>(p.y) - c.y) < 2.0f;
         },
         "100 %",
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvanAudioProcessor p;
        StereoScope s(p);
        s.setSize(330, 142);
        std::vector<float> mid(1600), side(1600);
        for (int t = 0; t < 6; ++t)
        {
            for (size_t i = 0; i < mid.size(); ++i)
            {
                const auto [l, r] = c.leftRight(noise());
                mid[i] = (l + r) / 2.0f;
                side[i] = (l - r) / 2.0f;
            }
            p.stereoRing.write(mid.data(), side.data(), static_cast<int>(mid.size()));
            s.timerCallback();
            ASSERT_FALSE(ScopeAccess::dots(s).empty());
            for (const auto& dot : ScopeAccess::dots(s))
                ASSERT_TRUE(std::any_of(c.angles.begin(), c.angles.end(),
                                        [&](float a) { return std::abs(dot.angle - a) < 1.0e-6f; }))
                    << "angle " << dot.angle;
            sorvan::uitest::paintToImage(s);
        }

        int lit = 0;
        const auto& trail = ScopeAccess::trail(s);
        for (int y = 0; y < trail.getHeight(); ++y)
            for (int x = 0; x < trail.getWidth(); ++x)
                if (trail.getPixelAt(x, y).getAlpha() != 0)
                {
                    ++lit;
                    ASSERT_TRUE(c.onAxis({x, y}, centre())) << x << ", " << y;
                }
        EXPECT_GT(lit, 20);

        for (int g = 0; g < 3; ++g)
        {
            bool amber = true;
            EXPECT_EQ(ScopeAccess::readout(s, g, amber), c.text)
                << StereoScope::groupLabels[static_cast<size_t>(g)];
            EXPECT_EQ(amber, c.amber);
        }

        OnDesktop window(s);
        const auto mids = ScopeAccess::readoutArea(s, 1).getCentre();
        juce::Desktop::setMousePosition(s.localPointToGlobal(mids).roundToInt());
        EXPECT_EQ(s.getTooltip(),
                  c.amber ? "Amber: left and right are partly opposite in phase, so this band may "
                            "thin out in mono"
                          : "");
        juce::Desktop::setMousePosition(s.localPointToGlobal(centre()).roundToInt());
        EXPECT_EQ(s.getTooltip(), "") << "only a readout explains itself";
        EXPECT_FALSE(s.hitTest(static_cast<int>(centre().x), static_cast<int>(centre().y)))
            << "the disc lets the mouse through";
    }
}

// A click on a readout hides its group's dots from the next paint on and a second click
// shows them again; a press dragged off and back toggles nothing.
TEST_F(StereoScopeTest, ClickOnReadoutHidesAndShowsItsDots)
{
    // 40 Hz lies in the lows at the default crossover; every dot it makes is green.
    const auto lowSine = [](int i) {
        const float x = 0.5f * std::sin(2.0f * pi * 40.0f * static_cast<float>(i) / 48000.0f);
        return std::pair{x, 0.3f * x};
    };
    tick(lowSine);
    paint();
    ASSERT_FALSE(litPixels().empty());

    OnDesktop window(scope);
    const auto lows = ScopeAccess::readoutArea(scope, 0);
    window.click(scope, lows.getCentre());
    EXPECT_FALSE(ScopeAccess::shown(scope, 0));
    EXPECT_TRUE(ScopeAccess::shown(scope, 1));

    // Twenty ticks without a paint fade the old trail to nothing at the next paint.
    for (int i = 0; i < 20; ++i)
        tick(lowSine);
    ASSERT_FALSE(ScopeAccess::dots(scope).empty());
    paint();
    EXPECT_TRUE(litPixels().empty());

    window.press(scope, lows.getCentre());
    window.dragTo(scope, lows.getCentre() + juce::Point<float>(0.0f, 40.0f));
    window.release(scope, lows.getCentre());
    EXPECT_FALSE(ScopeAccess::shown(scope, 0)) << "a drag is no click";

    window.click(scope, lows.getTopLeft().translated(1.0f, 1.0f));
    EXPECT_TRUE(ScopeAccess::shown(scope, 0));
    tick(lowSine);
    paint();
    EXPECT_FALSE(litPixels().empty());
}

// The ten bands: a sine at a band's centre puts most of its power into that band, so each
// group's readout weighs the right part of the spectrum.
TEST_F(StereoScopeTest, SineLandsInItsBand)
{
    for (int band = 0; band < StereoScope::bands; ++band)
    {
        SCOPED_TRACE(band);
        SorvanAudioProcessor p;
        StereoScope s(p);
        const float hz = StereoScope::bandCentreHz[static_cast<size_t>(band)];
        std::vector<float> mid(4800), side(4800, 0.0f);
        for (size_t i = 0; i < mid.size(); ++i)
            mid[i] = 0.5f * std::sin(2.0f * pi * hz * static_cast<float>(i) / 48000.0f);
        p.stereoRing.write(mid.data(), side.data(), static_cast<int>(mid.size()));
        s.timerCallback();
        const auto& power = ScopeAccess::slowMid(s);
        const double total = std::accumulate(power.begin(), power.end(), 0.0);
        EXPECT_GT(power[static_cast<size_t>(band)], 0.6 * total);
    }
}

// While hidden the scope keeps analysing: only the newest 8000 dots wait, and with no
// samples at all a tick still counts towards the fade.
TEST_F(StereoScopeTest, HiddenScopeKeepsOnlyTheNewestDots)
{
    const auto wide = [this](int) { return std::pair{noise(), noise()}; };
    for (int i = 0; i < 10; ++i)
        tick(wide);
    ASSERT_EQ(ScopeAccess::dots(scope).size(), StereoScope::dotBudget);

    paint();
    ASSERT_FALSE(litPixels().empty());
    for (int i = 0; i < 15; ++i)
        scope.timerCallback(); // no new samples
    EXPECT_TRUE(ScopeAccess::dots(scope).empty());
    paint();
    EXPECT_TRUE(litPixels().empty()) << "0.7^15 of the trail rounds to nothing";
}
} // namespace
