/*
 * Tests the small switch controls one at a time, without the whole editor around them. A control
 * is bound to a processor parameter, given a fixed size and put on the desktop, then clicked or
 * hovered at exact points, while GestureCounter counts the gesture begins and ends the processor
 * sees. The reverse direction is covered too: parameters are set directly and the controls must
 * follow. WetSwitch is the exception, as it takes no parameter and reports through a callback.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "ui/controls/BandSwitch.h"
#include "ui/controls/DuckBySwitch.h"
#include "ui/controls/IconToggle.h"
#include "ui/controls/SlopeSwitch.h"
#include "ui/controls/SwellFromSwitch.h"
#include "ui/controls/TriggerSwitch.h"
#include "ui/controls/WetSwitch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;

struct SwitchesTest : sorvan::uitest::EditorFixture
{
};

// Each click on a parameter-bound switch that changes its value is one complete gesture;
// a click that would not change it makes none.
TEST_F(SwitchesTest, EveryChangingClickIsOneGesture)
{
    using Make = std::function<std::unique_ptr<juce::Component>(SwitchesTest&)>;
    // The factories take the fixture as an argument instead of building a control at once, so the
    // loop can set the start value first and the control is created already showing it.
    const Make highSlope = [](SwitchesTest& t) {
        return std::make_unique<SlopeSwitch>(t.param("highcutslope"), juce::StringArray{"12", "24", "VIN"});
    };
    const Make trigger = [](SwitchesTest& t) { return std::make_unique<TriggerSwitch>(t.param("duckkey")); };
    const Make duckBy = [](SwitchesTest& t) { return std::make_unique<DuckBySwitch>(t.param("duckfrom")); };
    const Make swellFrom = [](SwitchesTest& t) {
        return std::make_unique<SwellFromSwitch>(t.param("duckfrom"));
    };
    const Make band = [](SwitchesTest& t) {
        return std::make_unique<BandSwitch>(t.param("eqmidon"), 3, "MID");
    };

    // The clicks are in the control's own coordinates and run in order on one control. Both
    // expected and gestures are judged after the last click, with gestures being the total for all
    // of them.
    struct Case
    {
        const char* what;
        Make make;
        int w, h;
        const char* id;
        float start;
        std::vector<juce::Point<float>> clicks;
        float expected;
        int gestures;
    };
    // Expected values alone can't prove that a click worked. In the band case the parameter goes
    // 1, 0, 1 and ends where it began, so only the count of 2 shows that both clicks acted. The
    // duck by cases that go to LEVEL and back work the same way: from 1 the value goes to 2 and
    // returns to 1, while from 0 it returns to 0, so the switch must remember which note mode was
    // on.
    const std::vector<Case> cases{
        {"slope: VIN row", highSlope, 26, 52, "highcutslope", 0.0f, {{13, 40}}, 2.0f, 1},
        {"slope: the lit row", highSlope, 26, 52, "highcutslope", 1.0f, {{13, 25}}, 1.0f, 0},
        {"slope: below the last row picks it",
         highSlope,
         26,
         52,
         "highcutslope",
         0.0f,
         {{13, 51.3f}},
         2.0f,
         1},
        {"trigger: SIDECHAIN", trigger, 240, 26, "duckkey", 0.0f, {{120, 12}}, 1.0f, 1},
        {"trigger: the lit TEMPO", trigger, 240, 26, "duckkey", 2.0f, {{200, 12}}, 2.0f, 0},
        {"trigger: a shared edge goes right", trigger, 240, 26, "duckkey", 0.0f, {{80.333336f, 12}}, 1.0f, 1},
        {"duck by: LEVEL from note start", duckBy, 150, 40, "duckfrom", 1.0f, {{110, 26}}, 2.0f, 1},
        {"duck by: LEVEL then NOTES restores note start",
         duckBy,
         150,
         40,
         "duckfrom",
         1.0f,
         {{110, 26}, {40, 26}},
         1.0f,
         2},
        {"duck by: LEVEL then NOTES restores note end",
         duckBy,
         150,
         40,
         "duckfrom",
         0.0f,
         {{110, 26}, {40, 26}},
         0.0f,
         2},
        {"duck by: NOTES while a note mode is on", duckBy, 150, 40, "duckfrom", 1.0f, {{40, 26}}, 1.0f, 0},
        {"duck by: the caption picks nothing", duckBy, 150, 40, "duckfrom", 0.0f, {{110, 6}}, 0.0f, 0},
        {"swell from: START from level", swellFrom, 40, 41, "duckfrom", 2.0f, {{20, 5}}, 1.0f, 1},
        {"swell from: END", swellFrom, 40, 41, "duckfrom", 1.0f, {{20, 30}}, 0.0f, 1},
        {"band: off, then on again", band, 80, 20, "eqmidon", 1.0f, {{40, 10}, {40, 10}}, 1.0f, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain(c.id, c.start);
        auto control = c.make(*this);
        control->setSize(c.w, c.h);
        OnDesktop window(*control);
        // Created after setPlain and after the control, so whatever they do to the parameter isn't
        // counted.
        GestureCounter gestures(processor);
        for (const auto p : c.clicks)
            window.click(*control, p);
        EXPECT_FLOAT_EQ(plain(c.id), c.expected);
        EXPECT_EQ(gestures.begins, c.gestures);
        // Begins and ends are checked apart, so a gesture left open fails even when the value is
        // right.
        EXPECT_EQ(gestures.ends, c.gestures);
    }
}

TEST_F(SwitchesTest, SwitchesFollowTheirParameters)
{
    SlopeSwitch slope(param("lowcutslope"), {"12", "24"});
    DuckBySwitch duckBy(param("duckfrom"));
    SwellFromSwitch swellFrom(param("duckfrom"));
    int bandCalls = 0;
    BandSwitch band(param("lowcuton"), 1, "LOW CUT");
    band.onChange = [&bandCalls] { ++bandCalls; };

    setPlain("lowcutslope", 1.0f);
    setPlain("duckfrom", 1.0f);
    // Goes through 1 before 2, because lastNotes must keep the latest note mode once level takes
    // over; that is the value a click on NOTES goes back to.
    setPlain("duckfrom", 2.0f);
    setPlain("lowcuton", 0.0f);

    EXPECT_EQ(slope.shown, 1);
    EXPECT_EQ(duckBy.shown, 2);
    EXPECT_EQ(duckBy.lastNotes, 1);
    EXPECT_EQ(swellFrom.shown, 2) << "level lights neither START nor END";
    EXPECT_FALSE(band.on);
    // One call for the one change to lowcuton; the changes to lowcutslope and duckfrom must not
    // reach this callback.
    EXPECT_EQ(bandCalls, 1);
    EXPECT_EQ(band.getTooltip(), "Switch the low cut band on or off. Off keeps its settings");
}

TEST_F(SwitchesTest, HoverFollowsTheMouseAndTheCaptionClearsIt)
{
    DuckBySwitch duckBy(param("duckfrom"));
    duckBy.setSize(150, 40);
    OnDesktop window(duckBy);
    window.move(duckBy, {110, 26});
    EXPECT_EQ(duckBy.hover, 1);
    // Only y differs from the move before, so the caption row is what clears the hover; -1 stands
    // for no segment.
    window.move(duckBy, {110, 5});
    EXPECT_EQ(duckBy.hover, -1);
}

TEST_F(SwitchesTest, WetSwitchReportsOnlyChanges)
{
    WetSwitch wet;
    wet.setSize(92, 18);
    std::vector<bool> told;
    wet.onChange = [&told](bool wetOnly) { told.push_back(wetOnly); };
    OnDesktop window(wet);
    window.click(wet, {70, 9});
    // Repeats the click on the half that is already lit, which must stay silent: three clicks
    // leave two reports, true and then false.
    window.click(wet, {70, 9});
    window.click(wet, {20, 9});
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(wet.shown, 0);
}

// Toggles bound through the framework's button attachment: each click flips the parameter
// inside one gesture.
TEST_F(SwitchesTest, BoundIconTogglesFlipTheirParameterOncePerClick)
{
    for (const auto& [id, kind] :
         {std::pair{"predelaysync", IconToggle::Kind::sync}, std::pair{"freeze", IconToggle::Kind::freeze},
          std::pair{"duckon", IconToggle::Kind::onOff}, std::pair{"duckholdsync", IconToggle::Kind::sync},
          std::pair{"duckswellsync", IconToggle::Kind::sync}})
    {
        SCOPED_TRACE(id);
        IconToggle toggle(kind);
        toggle.setSize(22, 16);
        // Declared after the toggle so that it is destroyed first and can still detach from the
        // button. It also comes before the counter, which keeps its initial syncing out of the
        // count.
        juce::AudioProcessorValueTreeState::ButtonAttachment attachment(processor.parameters, id, toggle);
        // Taken from the parameter instead of being set, so the test holds for defaults of 0 and 1
        // alike: from 0 the clicks give 1 and then 0.
        const float before = plain(id);
        OnDesktop window(toggle);
        GestureCounter gestures(processor);
        window.click(toggle, {11, 8});
        EXPECT_FLOAT_EQ(plain(id), 1.0f - before);
        EXPECT_TRUE(toggle.getToggleState() == (before < 0.5f));
        window.click(toggle, {11, 8});
        EXPECT_FLOAT_EQ(plain(id), before);
        EXPECT_EQ(gestures.begins, 2);
        EXPECT_EQ(gestures.ends, 2);
    }
}
} // namespace
