#include "ui/graphs/PitchScope.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/ScopeTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace
{
using ScopeAccess = ScopeTestAccess;
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct PitchScopeTest : sorvan::uitest::EditorFixture
{
    PitchScopeTest() { scope.setSize(330, 142); }

    /** Writes `count` frames as the render thread does: every lane carries detune(frame
        number) cents, at a wet level of `level`. */
    void writeFrames(int count, const std::function<double(std::uint32_t)>& detune, float level = 1.0f)
    {
        auto& ring = processor.pitchFrameRing;
        std::uint32_t w = ring.writeIndex.load();
        const std::uint32_t first = ring.frameCount.load();
        for (int i = 0; i < count; ++i)
        {
            PitchFrameRing::Frame frame;
            for (auto& d : frame.detune)
                d = static_cast<float>(detune(first + static_cast<std::uint32_t>(i)));
            frame.level = level;
            ring.frames[w].store(frame);
            w = (w + 1) & PitchFrameRing::mask;
        }
        ring.writeIndex.store(w, std::memory_order_release);
        ring.frameCount.fetch_add(static_cast<std::uint32_t>(count), std::memory_order_release);
    }
    /** Every lane loops in `seconds` at the ring's 48 kHz. */
    void setLoops(double seconds)
    {
        for (auto& l : processor.pitchFrameRing.loopLength)
            l.store(static_cast<float>(seconds * 48000.0));
    }
    float peak() const
    {
        float p = 0.0f;
        for (const float d : ScopeAccess::columnDetune(scope))
            p = std::max(p, std::abs(d));
        return p;
    }

    PitchScope scope{processor};
};

// Every lane carries the same sine of `depth` cents at `rate` Hz and loops in `loop`
// seconds, so a tracer of age a adds up the sine over the a seconds behind its column:
// (1/loop) ∫ d(T - s) ds over 0 … a, sampled at the start of each pass. The columns must
// follow that integral along the time axis (newest at the right, lagging 4 frames after a
// first tick), shrunk softly by the spread, and pick the scale the peak calls for.
TEST_F(PitchScopeTest, ColumnsFollowAKnownModulationAndPickTheScale)
{
    struct Case
    {
        double depth, rate, loop;
        float decay;
        bool freeze;
        int scale;
    };
    const Case cases[]{
        {0.2, 0.5, 0.01, 3.5f, false, 0},
        {1.0, 0.5, 0.01, 3.5f, false, 1},
        {3.0, 0.25, 0.02, 8.0f, false, 2},
        // Frozen, the decay counts as 1000 s whatever the knob says: the tracers reach
        // back 2.3 s and 4 s.
        {0.5, 0.25, 0.03, 3.5f, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " rate " << c.rate << " loop " << c.loop);
        SorvanAudioProcessor p;
        PitchScope s(p);
        auto* decay = p.parameters.getParameter("decay");
        decay->setValueNotifyingHost(decay->convertTo0to1(c.decay));
        p.parameters.getParameter("freeze")->setValueNotifyingHost(c.freeze ? 1.0f : 0.0f);
        for (auto& l : p.pitchFrameRing.loopLength)
            l.store(static_cast<float>(c.loop * 48000.0));
        const double omega = twoPi * c.rate;
        const auto sine = [&](std::uint32_t frame) { return c.depth * std::sin(omega * frame / 200.0); };
        auto& ring = p.pitchFrameRing;
        for (std::uint32_t i = 0; i < 1800; ++i)
        {
            PitchFrameRing::Frame frame;
            for (auto& d : frame.detune)
                d = static_cast<float>(sine(i));
            frame.level = 1.0f;
            ring.frames[i].store(frame);
        }
        ring.writeIndex.store(1800);
        ring.frameCount.store(1800);
        s.timerCallback();

        const double newest = 1799.0;
        ASSERT_DOUBLE_EQ(ScopeAccess::readPosition(s), newest - 4.0);
        const double tau = (c.freeze ? 1000.0 : c.decay) / std::log(1.0e6);
        std::vector<double> expected(180 * 16);
        double squares = 0.0;
        for (int col = 0; col < 180; ++col)
        {
            const double t = (179 - col) * 4.0 / 179.0 + 4.0 / 200.0; // seconds before the newest frame
            // Sampling each pass at its start shifts the integral by half a pass.
            const double psi = omega * (newest / 200.0 - t + c.loop / 2.0);
            for (int k = 0; k < 16; ++k)
            {
                const double age = std::min(-tau * std::log(1.0 - (k + 0.5) / 16.0), 4.0);
                const double v = c.depth * (std::cos(psi - omega * age) - std::cos(psi)) / (omega * c.loop);
                expected[static_cast<size_t>(16 * col + k)] = v;
                squares += v * v;
            }
        }
        const double r = std::sqrt(squares / expected.size()) / 165.0;
        double largest = 0.0;
        for (auto& v : expected)
        {
            v /= 1.0 + r * r;
            largest = std::max(largest, std::abs(v));
        }

        const auto& got = ScopeAccess::columnDetune(s);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(got[i], expected[i], 0.02 * largest + 0.02)
                << "column " << i / 16 << " tracer " << i % 16;
        for (const float level : ScopeAccess::columnLevel(s))
            EXPECT_FLOAT_EQ(level, 1.0f);
        EXPECT_EQ(ScopeAccess::rangeIndex(s), c.scale) << "peak " << largest;
    }
}

// A steady detune d on every lane gives tracer k exactly d times its age in passes, so the
// peak can be set: the scale grows at once, from 50 straight to 200, and shrinks one step
// only after 30 ticks in a row below 80 % of the smaller scale.
TEST_F(PitchScopeTest, ScaleGrowsAtOnceAndShrinksAfterASecond)
{
    setPlain("decay", 3.5f);
    setLoops(0.05);
    const auto steady = [this](double cents) {
        writeFrames(1701, [cents](std::uint32_t) { return cents; });
        scope.timerCallback();
    };
    // Each further tick sees one fresh frame, so none stands still.
    const auto tickWithFrame = [this](double cents) {
        writeFrames(1, [cents](std::uint32_t) { return cents; });
        scope.timerCallback();
    };

    steady(7.0);
    ASSERT_GT(peak(), 100.0f);
    ASSERT_LT(peak(), 200.0f);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 2);

    steady(4.0);
    ASSERT_GT(peak(), 40.0f);
    ASSERT_LT(peak(), 80.0f);
    for (int i = 0; i < 28; ++i)
        tickWithFrame(4.0);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 2) << "29 ticks below 80 cents";
    tickWithFrame(4.0);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 1) << "the 30th";
    for (int i = 0; i < 40; ++i)
        tickWithFrame(4.0);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 1) << "70 cents is not below 40";

    steady(-7.0);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 2) << "flat counts as much as sharp";
}

// No frames: every column silent, the title alone; frames at -60 dBFS or below are silent
// too. And once the audio stops, ticks leave the picture standing.
TEST_F(PitchScopeTest, SilenceAndStoppedAudio)
{
    scope.timerCallback();
    EXPECT_LT(ScopeAccess::readPosition(scope), 0.0);
    for (const float level : ScopeAccess::columnLevel(scope))
        EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(ScopeAccess::rangeIndex(scope), 0);

    setLoops(0.03);
    writeFrames(
        1701, [](std::uint32_t) { return 3.0; }, 0.0009f); // below -60 dBFS
    scope.timerCallback();
    for (const float level : ScopeAccess::columnLevel(scope))
        EXPECT_EQ(level, 0.0f);

    writeFrames(1701, [](std::uint32_t f) { return std::sin(f / 40.0); });
    scope.timerCallback();
    const auto before = ScopeAccess::columnDetune(scope);
    const double position = ScopeAccess::readPosition(scope);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scope.timerCallback();
    EXPECT_EQ(ScopeAccess::readPosition(scope), position);
    EXPECT_EQ(ScopeAccess::columnDetune(scope), before);
}

// Painting at sizes down to nothing: the plot may vanish, the cents labels stay.
TEST_F(PitchScopeTest, PaintsAtAnySize)
{
    setLoops(0.004); // shorter than 5 ms counts as 5 ms
    writeFrames(1701, [](std::uint32_t f) { return 2.0 * std::sin(f / 30.0); });
    scope.timerCallback();
    for (const auto& size : {juce::Point<int>(330, 142), {20, 142}, {330, 28}, {330, 1}, {1, 1}})
    {
        scope.setSize(size.x, size.y);
        const auto image = sorvan::uitest::paintToImage(scope);
        EXPECT_EQ(image.getWidth(), size.x);
    }
}
} // namespace

namespace
{
/** The scope after 5 s of noise bursts through a processor with these settings. */
struct PlayedScope
{
    explicit PlayedScope(std::initializer_list<std::pair<const char*, float>> settings)
    {
        for (const auto& [id, v] : settings)
            sorvan::test::setPlain(processor, id, v);
        processor.prepareToPlay(48000.0, 480);
        juce::AudioBuffer<float> buffer(2, 480);
        juce::MidiBuffer midi;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        for (int b = 0; b < 500; ++b)
        {
            for (int i = 0; i < 480; ++i)
            {
                const float x = (b % 50) < 5 ? noise(random) : 0.0f; // 50 ms every half second
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            processor.processBlock(buffer, midi);
        }
        scope.timerCallback();
    }
    double rms() const
    {
        double squares = 0.0;
        for (const float d : ScopeAccess::columnDetune(scope))
            squares += static_cast<double>(d) * d;
        return std::sqrt(squares / (180 * 16));
    }
    /** Sign changes along the time axis of three tracers: how fast the pitch wanders. */
    int crossings() const
    {
        const auto& d = ScopeAccess::columnDetune(scope);
        int n = 0;
        for (const int k : {0, 8, 15})
            for (size_t c = 1; c < 180; ++c)
                n += (d[16 * c + k] > 0.0f) != (d[16 * (c - 1) + k] > 0.0f);
        return n;
    }

    SorvanAudioProcessor processor;
    PitchScope scope{processor};
};

// On the real processor the columns follow the modulation settings: with modulation and
// chorus off the tail keeps its pitch and the columns lie flat at the smallest scale; more
// depth spreads them further, a faster rate makes them wander faster. The tail rings all
// the time, so every column is drawn.
TEST(PitchScopeOnProcessor, ColumnsFollowDepthAndRateFromTheSettings)
{
    {
        const PlayedScope still({{"mod", 0.0f}, {"chorus", 0.0f}});
        for (const float level : ScopeAccess::columnLevel(still.scope))
            ASSERT_GT(level, 0.0f);
        for (const float d : ScopeAccess::columnDetune(still.scope))
            ASSERT_EQ(d, 0.0f);
        EXPECT_EQ(ScopeAccess::rangeIndex(still.scope), 0);
    }
    for (const char* depth : {"mod", "chorus"})
    {
        SCOPED_TRACE(depth);
        const PlayedScope little({{"mod", 0.0f}, {"chorus", 0.0f}, {depth, 0.3f}});
        const PlayedScope much({{"mod", 0.0f}, {"chorus", 0.0f}, {depth, 0.9f}});
        EXPECT_GT(little.rms(), 2.0);
        EXPECT_GT(much.rms(), 2.0 * little.rms());
        EXPECT_GE(ScopeAccess::rangeIndex(much.scope), ScopeAccess::rangeIndex(little.scope));
    }
    for (const auto& [depth, rate] : {std::pair{"mod", "modrate"}, std::pair{"chorus", "chorusrate"}})
    {
        SCOPED_TRACE(rate);
        int slower = 0;
        for (const float hz : {0.1f, 0.5f, 2.0f})
        {
            const PlayedScope played({{"mod", 0.0f}, {"chorus", 0.0f}, {depth, 0.6f}, {rate, hz}});
            EXPECT_GT(played.crossings(), 2 * slower) << hz << " Hz";
            slower = played.crossings();
        }
    }
}
} // namespace
