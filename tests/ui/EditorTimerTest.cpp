#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace
{
using Access = EditorTestAccess;
using Editor = SorvanAudioProcessorEditor;

struct EditorTimerTest : sorvan::uitest::EditorFixture
{
    std::unique_ptr<Editor> open() { return openEditor(); }
    MarkedSlider& slider(Editor& e, const char* id) { return Access::knob(e, id)->slider; }

    sorvan::uitest::KeepDefaultLook keepLook;
};

// The tick runs 30 times a second on the host's shared message thread: while nothing
// changes it must neither allocate nor ask for a single repaint, also with a stored page
// outside the tabs (which opens the nearest one and stays stored as it is).
TEST_F(EditorTimerTest, ASteadyTickRepaintsNothingAndAllocatesNothing)
{
    struct Case
    {
        const char* what;
        std::optional<int> storedTab;
        int page;
    };
    const Case cases[]{{"fresh", {}, 0}, {"a stored tab of 7", 7, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.storedTab)
            processor.parameters.state.setProperty(studio::tabId, *c.storedTab, nullptr);
        auto editor = open();
        EXPECT_EQ(Access::tabBar(*editor).selected, c.page);
        Access::tick(*editor);

        sorvan::uitest::RepaintWatch watch(*editor);
        std::size_t allocations = 0;
        {
            sorvan::test::AllocationGuard guard;
            Access::tick(*editor);
            allocations = guard.allocations();
        }
        Access::tick(*editor);
        EXPECT_EQ(allocations, 0u);
        EXPECT_TRUE(watch.repainted.empty()) << watch.names().joinIntoString(", ");
        EXPECT_EQ(Access::tabBar(*editor).selected, c.page);
        if (c.storedTab)
            EXPECT_EQ(static_cast<int>(processor.parameters.state.getProperty(studio::tabId)), *c.storedTab);
    }
}

// The tempo counts only through the synced times; a NaN never equals itself, so every tick
// computes while one is there.
TEST_F(EditorTimerTest, OnlyWatchedChangesCompute)
{
    auto editor = open(); // its first tick has computed
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool computes;
    };
    const Case cases[]{
        {"nothing", [] {}, false},
        {"a parameter", [this] { setPlain("mix", 0.3f); }, true},
        {"the tempo, nothing synced", [this] { processor.bpm.store(90.0); }, false},
        {"synced pre-delay", [this] { setPlain("predelaysync", 1.0f); }, true},
        {"the tempo, pre-delay synced", [this] { processor.bpm.store(140.0); }, true},
        {"the sample rate", [this] { processor.setRateAndBufferSizeDetails(96000.0, 512); }, true},
        {"a NaN, every tick", [this] { *processor.parameters.getRawParameterValue("width") = NAN; }, true},
        {"a NaN, still", [] {}, true},
    };
    for (const auto& c : cases)
    {
        c.change();
        EXPECT_EQ(Access::watchedValuesChanged(*editor), c.computes) << c.what;
    }
}

// Reach arcs come from the engine's estimators on the folded settings: the decay knob
// reaches to the longer band decay (green for the lows, amber for the highs) and says
// "Frozen" while freeze is on; far distances reach the three distance knobs to where the
// fold moves them (200 ms more attack, 0.5 more soft start, 12 dB less early at 100 %).
TEST_F(EditorTimerTest, ReachArcsFollowTheEstimators)
{
    enum Band
    {
        none,
        lowsBand,
        highsBand
    };
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> settings;
        Band decayReach;
        bool frozen;
        std::optional<double> attack, softStart, early;
    };
    const std::vector<std::pair<const char*, float>> far{
        {"distance", 1.0f}, {"cattack", 100.0f}, {"softstart", 0.2f}, {"cearlydb", 0.0f}};
    const Case cases[]{
        {"lows ring longer", {{"decay", 2.0f}, {"lows", 3.0f}, {"highs", 0.5f}}, lowsBand, false, {}, {}, {}},
        {"highs ring longer", {{"lows", 0.5f}, {"highs", 1.5f}}, highsBand, false, {}, {}, {}},
        {"both bands shorter", {{"lows", 0.8f}, {"highs", 0.5f}}, none, false, {}, {}, {}},
        {"frozen", {{"lows", 3.0f}, {"freeze", 1.0f}}, none, true, {}, {}, {}},
        {"far", far, none, false, 300.0, 0.7, -12.0},
        {"far, soft start full, early off",
         {{"distance", 1.0f}, {"cattack", 100.0f}, {"softstart", 1.0f}, {"cearlydb", -24.0f}},
         none,
         false,
         300.0,
         {},
         {}},
        {"a hall", {{"distance", 0.5f}, {"cattack", 100.0f}, {"cearlydb", 6.0f}}, none, false, {}, {}, {}},
    };
    auto editor = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost(p->getDefaultValue());
        for (const auto& [id, value] : c.settings)
            setPlain(id, value);
        Access::tick(*editor);

        const auto settings = processor.readParams();
        auto& decay = slider(*editor, "decay");
        if (c.decayReach == none)
        {
            EXPECT_FALSE(decay.reach.has_value());
        }
        else
        {
            const bool lows = c.decayReach == lowsBand;
            ASSERT_TRUE(decay.reach.has_value());
            EXPECT_FLOAT_EQ(static_cast<float>(*decay.reach),
                            lows ? sorvan::Reverb::estimateLowDecaySeconds(settings)
                                 : sorvan::Reverb::estimateHighDecaySeconds(settings));
            EXPECT_EQ(decay.getProperties()["reachColour"],
                      studio::LookAndFeel::colourProperty(lows ? sorvanui::lows : sorvanui::highs));
        }
        EXPECT_EQ(decay.fixedText, c.frozen ? "Frozen" : "");

        const std::pair<const char*, std::optional<double>> distanceKnobs[]{
            {"cattack", c.attack}, {"softstart", c.softStart}, {"cearlydb", c.early}};
        for (const auto& [id, expected] : distanceKnobs)
        {
            const auto& reach = slider(*editor, id).reach;
            EXPECT_EQ(reach.has_value(), expected.has_value()) << id;
            if (reach && expected)
                EXPECT_NEAR(*reach, *expected, 1e-4) << id;
        }
    }
}

// A restored state brings back the page, the locks and the sync switches within one tick,
// and the pre-delay and hold knobs follow their sync switches.
TEST_F(EditorTimerTest, PageLocksAndSyncStatesAreReadBackAfterAStateLoad)
{
    auto editor = open();
    auto& state = processor.parameters.state;
    state.setProperty(studio::tabId, 3, nullptr);
    state.setProperty("mixLocked", true, nullptr);
    state.setProperty("duckingLocked", true, nullptr);
    setPlain("predelaysync", 1.0f);
    setPlain("duckholdsync", 1.0f);
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);

    state.setProperty(studio::tabId, 0, nullptr);
    setPlain("predelaysync", 0.0f);
    setPlain("duckholdsync", 0.0f);
    processor.presets.lockedIds.clear();
    Access::tick(*editor);
    EXPECT_FALSE(Access::lockMixToggle(*editor).getToggleState());
    EXPECT_TRUE(slider(*editor, "predelay").isVisible());

    processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    sorvan::uitest::pumpMessages(50);
    Access::tick(*editor);
    EXPECT_EQ(Access::tabBar(*editor).selected, 3);
    EXPECT_TRUE(Access::lockMixToggle(*editor).getToggleState());
    EXPECT_TRUE(Access::lockDuckingToggle(*editor).getToggleState());
    EXPECT_TRUE(slider(*editor, "predelaynote").isVisible());
    EXPECT_FALSE(slider(*editor, "predelay").isVisible());
    EXPECT_TRUE(slider(*editor, "duckholdnote").isVisible());
    EXPECT_FALSE(slider(*editor, "duckhold").isVisible());
}
} // namespace
