#include "framework/ui/PixelAlignedCache.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "tests/ui/support/LivePlay.h"
#include "ui/graphs/ShapeGraph.h"
#include "ui/live/LiveSound.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using sorvan::uitest::LivePlay;
using View = ShapeGraph::View;

/** Inputs of a plain hall: decays from 6 s in the lows to 2 s in the highs, early reflections
    over the first 60 ms, no pre-delay so that the material starts at the plot's left edge. */
ShapeGraph::Inputs hall()
{
    ShapeGraph::Inputs in;
    in.predelayMs = 0.0f;
    for (int k = 0; k <= 30; ++k)
        in.decayByFrequency.push_back(6.0f - 4.0f * static_cast<float>(k) / 30.0f);
    in.earlyDb = -6.0f;
    for (int ms = 0; ms < 80; ++ms)
        in.earlyEnvelope.push_back(ms < 60 ? std::exp(-static_cast<float>(ms) / 30.0f) : 0.0f);
    return in;
}

/** A graph that counts its own paints, in a parent, drawn through the pixel-aligned cache as
    in the editor. */
struct LiveScene
{
    struct CountingGraph : ShapeGraph
    {
        void paint(juce::Graphics& g) override
        {
            ++paints;
            ShapeGraph::paint(g);
        }
        int paints = 0;
    };

    explicit LiveScene(View view)
    {
        top.setSize(760, 300);
        top.addAndMakeVisible(graph);
        graph.setBounds(20, 20, 720, 250);
        graph.setCachedComponentImage(new plx::PixelAlignedCache(graph));
        graph.inputs = hall();
        graph.view = view;
    }

    juce::Image paint()
    {
        juce::Image image(juce::Image::ARGB, top.getWidth(), top.getHeight(), true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        top.paintEntireComponent(g, false);
        return image;
    }

    juce::Component top;
    CountingGraph graph;
};

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}

TEST(ShapeGraphLive, OnlyTheLiveLayerRepaintsWhileThePhrasePlays)
{
    for (const auto view : {View::lines, View::map})
    {
        SCOPED_TRACE(view == View::lines ? "lines" : "map");
        SorvanAudioProcessor processor;
        LivePlay play(processor);
        LiveSound sound(processor);
        LiveScene scene(view);
        const auto still = scene.paint();
        ASSERT_EQ(scene.graph.paints, 1);
        ASSERT_FALSE(scene.graph.plotArea.isEmpty());

        const auto tick = [&](double now) {
            sound.update(now);
            scene.graph.tickMotion(sound, now);
        };
        const auto phrase = [](std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); };
        juce::Image previous = still;
        for (int round = 0; round < 4; ++round)
        {
            play.play(0.4, phrase, tick);
            ASSERT_TRUE(scene.graph.motionDrawn);
            const auto image = scene.paint();
            EXPECT_GT(differingPixels(image, previous), 50) << "round " << round;
            previous = image;
        }
        if (view == View::lines)
        {
            EXPECT_FALSE(scene.graph.hitsShown.empty());
            EXPECT_FALSE(scene.graph.levelsShown.empty());
        }
        EXPECT_EQ(scene.graph.paints, 1);

        // A moved setting repaints the graph once; the layer goes on without it.
        auto changed = scene.graph.inputs;
        changed.decaySeconds = 3.0f;
        scene.graph.setInputs(changed);
        scene.paint();
        play.play(0.2, phrase, tick);
        scene.paint();
        EXPECT_EQ(scene.graph.paints, 2);
    }
}

TEST(ShapeGraphLive, TheLayerClearsOnceAfterTheSoundAndThenRests)
{
    SorvanAudioProcessor processor;
    LivePlay play(processor);
    LiveSound sound(processor);
    LiveScene scene(View::map);
    const auto still = scene.paint();
    int fadeInTicks = 0;
    const auto tick = [&](double now) {
        sound.update(now);
        scene.graph.tickMotion(sound, now);
    };
    play.play(
        0.5, [](std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); },
        [&](double now) {
            tick(now);
            fadeInTicks += scene.graph.motionFade < 1.0f ? 1 : 0;
        });
    // Full after a quarter of a second of sound (8 ticks of 4 dt), counted from the first
    // frame heard.
    EXPECT_LE(fadeInTicks, 10);
    EXPECT_EQ(scene.graph.motionFade, 1.0f);

    // Silence: the flow fades once the last sound has aged past the span, the meter falls, and
    // the layer is drawn empty once more before it rests.
    const double span = scene.graph.getModel(scene.graph.plotArea).spanSeconds;
    play.play(
        span + 2.0, [](std::int64_t) { return 0.0f; }, tick);
    EXPECT_EQ(scene.graph.motionFade, 0.0f);
    EXPECT_FALSE(scene.graph.motionDrawn);
    EXPECT_EQ(differingPixels(scene.paint(), still), 0);
    EXPECT_EQ(scene.graph.paints, 1);
}

TEST(ShapeGraphLive, FreezeLeavesTheMeterInTheLinesViewAndNothingInTheMap)
{
    SorvanAudioProcessor processor;
    LivePlay play(processor);
    LiveSound sound(processor);
    for (const auto view : {View::lines, View::map})
    {
        LiveScene scene(view);
        scene.graph.inputs.freeze = true;
        scene.paint();
        play.play(
            1.0, [](std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); },
            [&](double now) {
                sound.update(now);
                scene.graph.tickMotion(sound, now);
            });
        ASSERT_FALSE(sound.hits.empty());
        EXPECT_TRUE(scene.graph.hitsShown.empty());
        EXPECT_TRUE(scene.graph.levelsShown.empty());
        const bool metered = std::any_of(std::begin(scene.graph.meterLevels),
                                         std::end(scene.graph.meterLevels), [](float l) { return l > 0.0f; });
        EXPECT_EQ(metered, view == View::lines);
        EXPECT_EQ(scene.graph.motionDrawn, view == View::lines);
    }
}

TEST(ShapeGraphLive, GrainsAtThePlotsLeftEdgeStayInsideWithNonNegativeColour)
{
    // A grain's haze goes to the four cells around it, never to cells left of the grid.
    const int gw = 10, gh = 10, width = 24;
    struct Case
    {
        float gx, gy;
        bool lands;
    };
    const Case cases[]{{-0.3f, 9.0f, false}, {-2.9f, 9.0f, false}, {0.0f, 9.0f, true},
                       {4.5f, 9.0f, true},   {5.0f, -0.5f, false}, {5.0f, 23.0f, true},
                       {5.0f, 27.5f, false}, {24.0f, 9.0f, true},  {27.0f, 9.0f, false}};
    for (const auto& c : cases)
    {
        std::vector<float> grid(static_cast<std::size_t>(gw * gh * 4), 0.0f);
        EXPECT_EQ(ShapeGraph::splatHaze(grid, gw, gh, width, c.gx, c.gy, 2.0f, juce::Colours::orange),
                  c.lands)
            << c.gx << ", " << c.gy;
        float alpha = 0.0f;
        for (std::size_t i = 0; i < grid.size(); ++i)
        {
            ASSERT_GE(grid[i], 0.0f) << c.gx << ", " << c.gy;
            ASSERT_LE(grid[i], 2.0f) << c.gx << ", " << c.gy;
            alpha += i % 4 == 3 ? grid[i] : 0.0f;
        }
        EXPECT_NEAR(alpha, c.lands ? 2.0f : 0.0f, 1e-5f);
    }

    // A sharp grain just left of the plot is dropped; one straddling its edge keeps its inside.
    EXPECT_TRUE(ShapeGraph::grainSquare(-0.4f, 10.0f, 1, width, 20).isEmpty());
    EXPECT_EQ(ShapeGraph::grainSquare(-0.4f, 10.0f, 3, width, 20), juce::Rectangle<int>(0, 9, 1, 3));
    EXPECT_EQ(ShapeGraph::grainSquare(0.4f, 10.0f, 3, width, 20), juce::Rectangle<int>(0, 9, 2, 3));
    EXPECT_TRUE(ShapeGraph::grainSquare(24.0f, 10.0f, 1, width, 20).isEmpty());

    // Painted: level events right at the start of the plot (no pre-delay) make a haze whose
    // pixels are all valid, premultiplied colour.
    LiveScene scene(View::lines);
    auto& graph = scene.graph;
    graph.inputs.density = 0.2f;
    scene.paint();
    for (int i = 0; i < 12; ++i)
        graph.levelsShown.push_back({100.0 + 0.04 * i, 0.8f});
    for (double now : {100.5, 100.55, 100.9, 101.3})
    {
        graph.lastTick = now;
        graph.motionDrawn = true;
        sorvan::uitest::paintToImage(graph.motion);
        int covered = 0;
        for (const auto& haze : graph.hazeImages)
        {
            ASSERT_TRUE(haze.isValid());
            for (int y = 0; y < haze.getHeight(); ++y)
                for (int x = 0; x < haze.getWidth(); ++x)
                {
                    const auto p = haze.getPixelAt(x, y).getPixelARGB();
                    ASSERT_LE(p.getAlpha(), 179);
                    ASSERT_LE(std::max({p.getRed(), p.getGreen(), p.getBlue()}), p.getAlpha())
                        << x << ", " << y;
                    covered += p.getAlpha() > 0 ? 1 : 0;
                }
        }
        EXPECT_GT(covered, 0) << now;
        for (const auto& grid : graph.hazeGrids)
            for (const float v : grid)
                ASSERT_GE(v, 0.0f);
    }
}

TEST(ShapeGraphLive, TheSameEventsAtTheSameMomentGiveTheSamePixels)
{
    LiveScene scene(View::lines);
    auto& graph = scene.graph;
    scene.paint();
    for (int i = 0; i < 20; ++i)
        graph.levelsShown.push_back({50.0 + 0.04 * i, 0.3f + 0.03f * static_cast<float>(i)});
    graph.hitsShown = {{50.0, 1.0f}, {50.5, 0.4f}, {51.1, 0.7f}};
    // A faint meter underneath: what it leaves in the graphics context must not dim the rest.
    std::fill(std::begin(graph.meterLevels), std::end(graph.meterLevels), 0.1f);
    graph.lastTick = 51.2;
    graph.motionDrawn = true;
    const auto first = sorvan::uitest::paintToImage(graph.motion);
    graph.lastTick = 51.25;
    const auto later = sorvan::uitest::paintToImage(graph.motion);
    graph.lastTick = 51.2;
    const auto again = sorvan::uitest::paintToImage(graph.motion);
    EXPECT_EQ(differingPixels(first, again), 0);
    EXPECT_GT(differingPixels(first, later), 0);

    // Each onset puts a dot on each curve; its core is nearly opaque, the glow around it faint.
    EXPECT_EQ(graph.dots.size(), 9u);
    for (const auto& dot : graph.dots)
    {
        const auto core = first.getPixelAt(juce::roundToInt(dot.x), juce::roundToInt(dot.y) - 24);
        EXPECT_GT(core.getAlpha(), 0.8f * 242.0f * dot.alpha) << dot.x << ", " << dot.y;
    }

    // The newest onset still flashes the early reflections; at 0.4 s after it the flash is gone.
    graph.hitsShown = {{51.1, 1.0f}};
    graph.levelsShown.clear();
    const auto flash = sorvan::uitest::paintToImage(graph.motion);
    graph.lastTick = 51.5;
    const auto plain = sorvan::uitest::paintToImage(graph.motion);
    const auto& m = *graph.model;
    const int x = static_cast<int>(m.xOf(0.02f));
    const int y = static_cast<int>(m.bounds.getBottom()) - 24 - 2;
    EXPECT_GT(flash.getPixelAt(x, y).getAlpha(), plain.getPixelAt(x, y).getAlpha());
}

TEST(ShapeGraphLive, TheEditorsTickDrivesTheLayerWhileTheShapePageShows)
{
    sorvan::uitest::KeepDefaultLook keepLook;
    SorvanAudioProcessor processor;
    LivePlay play(processor);
    std::unique_ptr<SorvanAudioProcessorEditor> editor(
        static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
    auto& graph = EditorTestAccess::shapeGraph(*editor);
    auto& sound = EditorTestAccess::liveSound(*editor);
    ASSERT_TRUE(graph.isVisible());
    sorvan::uitest::paintToImage(*editor);
    ASSERT_FALSE(graph.plotArea.isEmpty());

    const auto phrase = [](std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); };
    const auto tick = [&](double) { EditorTestAccess::tick(*editor); };
    sorvan::uitest::RepaintWatch watch(*editor);
    play.play(1.0, phrase, tick);
    EXPECT_FALSE(sound.hits.empty());
    EXPECT_FALSE(graph.hitsShown.empty());
    EXPECT_FALSE(graph.levelsShown.empty());
    const auto repainted = [&](juce::Component& c) {
        return std::count(watch.repainted.begin(), watch.repainted.end(), &c);
    };
    EXPECT_GE(repainted(graph.motion), 25);
    EXPECT_EQ(repainted(graph), 0);

    // Another page: the analysis rests at the present and the layer is cleared once.
    processor.parameters.state.setProperty(studio::tabId, 1, nullptr);
    play.play(0.5, phrase, tick);
    EXPECT_FALSE(graph.isVisible());
    EXPECT_FALSE(graph.motion.isVisible());
    EXPECT_TRUE(sound.hits.empty());
    EXPECT_TRUE(sound.frames.empty());
    EXPECT_TRUE(graph.hitsShown.empty());
    EXPECT_FALSE(graph.motionDrawn);
    EXPECT_EQ(repainted(graph), 0);
}
} // namespace
