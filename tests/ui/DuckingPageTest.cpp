/*
 * Checks the ducking page by setting parameters, ticking the editor and reading its controls back
 * through the test access class. Table-driven tests cover which controls show and where they lie
 * in each of three arrangements. The others send real mouse events through a window and look at
 * the parameters, the list of locked ids and the gestures that come out. Within a test, state
 * carries over from one row to the next unless the loop sets it again.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;
using Access = EditorTestAccess;

struct DuckingPageTest : sorvan::uitest::EditorFixture
{
    DuckingPageTest()
    {
        // Set before the editor is opened, so it comes up with the ducking page already chosen.
        processor.parameters.state.setProperty(studio::tabId, 3, nullptr);
        editor = openEditor();
    }
    // Reads the slider's own visible flag; whether its parents are showing plays no part.
    bool shown(const char* id) { return Access::knob(*editor, id)->slider.isVisible(); }

    // Members are destroyed in reverse order, so the editor goes before the look guard declared
    // above it.
    sorvan::uitest::KeepDefaultLook keepLook;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
};

TEST_F(DuckingPageTest, TheTriggerAndModeDecideWhatShowsAndTheArrangement)
{
    struct Case
    {
        const char* what;
        float key, from;
        int arrangement;
        bool amount, threshold, lowCut, every, duckBy, swellFrom;
        const char* title;
    };
    // Key 0 is input, 1 sidechain and 2 tempo; from 0 is note end, 1 note start and 2 level. Rows
    // two and three share from 2 and differ only in key, which shows that tempo overrides the
    // mode. The last row goes back to input to prove that hidden controls return.
    const Case cases[]{
        {"input, note end", 0.0f, 0.0f, 0, true, false, true, false, true, true, "RESPONSE"},
        {"sidechain, level", 1.0f, 2.0f, 2, false, true, true, false, true, false, "COMPRESSOR"},
        {"tempo, whatever the mode", 2.0f, 2.0f, 1, true, false, false, true, false, false, "RESPONSE"},
        {"back to input, note start", 0.0f, 1.0f, 0, true, false, true, false, true, true, "RESPONSE"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setPlain("duckkey", c.key);
        setPlain("duckfrom", c.from);
        Access::tick(*editor);
        EXPECT_EQ(Access::duckLayoutMode(*editor), c.arrangement);
        EXPECT_EQ(shown("ducking"), c.amount);
        EXPECT_EQ(shown("duckcurve"), c.amount);
        EXPECT_EQ(shown("duckthresh"), c.threshold);
        EXPECT_EQ(shown("duckrelease"), c.threshold);
        EXPECT_EQ(shown("ducklowcut"), c.lowCut);
        EXPECT_EQ(Access::everyReadout(*editor).isVisible(), c.every);
        EXPECT_EQ(Access::duckBySwitch(*editor).isVisible(), c.duckBy);
        EXPECT_EQ(Access::swellFromSwitch(*editor).isVisible(), c.swellFrom);
        EXPECT_EQ(Access::sectionTitles(*editor)[3].back().second, c.title);
    }

    // Another page hides them all, and the arrangement still follows.
    processor.parameters.state.setProperty(studio::tabId, 0, nullptr);
    // Tempo would show the "ducking" knob on its own page, as the third row above proves, so its
    // absence here comes from the page change. The arrangement was 0 after the last row, so the 1
    // is newly worked out on this tick.
    setPlain("duckkey", 2.0f);
    Access::tick(*editor);
    EXPECT_FALSE(shown("ducking"));
    EXPECT_EQ(Access::duckLayoutMode(*editor), 1);
}

TEST_F(DuckingPageTest, EachArrangementPlacesItsKnobsWhereTheTablesSay)
{
    using Rect = juce::Rectangle<int>;
    struct Row
    {
        float key, from;
        const char* id;
        Rect knob;
    };
    // The main row of knobs spans x 366 to 698 in each arrangement. Tempo fits four of 83 (4 * 83
    // = 332). Sidechain steps by 66, and its last knob takes the 2 px left over: 630 + 68 = 698.
    // Input uses 72 and leaves 510 to 554 free for the swell switch. Hold and its note twin share
    // one place, since sync shows one of them at a time.
    const Row rows[]{
        {0.0f, 0.0f, "ducking", {366, 432, 72, 68}},       {0.0f, 0.0f, "duckhold", {438, 432, 72, 68}},
        {0.0f, 0.0f, "duckholdnote", {438, 432, 72, 68}},  {0.0f, 0.0f, "duckswell", {554, 432, 72, 68}},
        {0.0f, 0.0f, "duckcurve", {626, 432, 72, 68}},     {2.0f, 2.0f, "ducking", {366, 432, 83, 68}},
        {2.0f, 2.0f, "duckswellnote", {532, 432, 83, 68}}, {2.0f, 2.0f, "duckcurve", {615, 432, 83, 68}},
        {1.0f, 2.0f, "duckrange", {366, 432, 66, 68}},     {1.0f, 2.0f, "duckthresh", {432, 432, 66, 68}},
        {1.0f, 2.0f, "duckrelease", {630, 432, 68, 68}},   {1.0f, 2.0f, "ducklowcut", {230, 432, 56, 58}},
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.id);
        setPlain("duckkey", r.key);
        setPlain("duckfrom", r.from);
        Access::tick(*editor);
        const auto& k = *Access::knob(*editor, r.id);
        EXPECT_EQ(k.slider.getBounds(), r.knob);
        // Each label is as wide as its knob and starts 20 px above it, at 412 against 432.
        EXPECT_EQ(k.label.getBounds(), Rect(r.knob.getX(), 412, r.knob.getWidth(), 14));
    }
    // These run with the last row's sidechain settings still in force. The tempo readout is hidden
    // then, yet its bounds must already be right; it and the switch are both centred on x 120 (22
    // + 98 and 55 + 65).
    EXPECT_EQ(Access::duckOnToggle(*editor).getBounds(), Rect(662, 381, 36, 20));
    EXPECT_EQ(Access::lockDuckingToggle(*editor).getBounds(), Rect(639, 384, 15, 15));
    EXPECT_EQ(Access::duckBySwitch(*editor).getBounds(), Rect(55, 452, 130, 41));
    EXPECT_EQ(Access::everyReadout(*editor).getBounds(), Rect(22, 452, 196, 41));
    // The swell switch belongs to the input arrangement, so that is brought back before its place
    // is checked.
    setPlain("duckkey", 0.0f);
    setPlain("duckfrom", 0.0f);
    Access::tick(*editor);
    EXPECT_EQ(Access::swellFromSwitch(*editor).getBounds(), Rect(512, 442, 40, 38));
    EXPECT_EQ(Access::sectionTitles(*editor)[3].back().first, Rect(366, 384, 265, 14));
}

TEST_F(DuckingPageTest, SyncShowsTheNoteKnobAndDuckingOffDims)
{
    setPlain("duckkey", 0.0f);
    setPlain("duckfrom", 0.0f);
    setPlain("duckholdsync", 1.0f);
    setPlain("duckon", 0.0f);
    Access::tick(*editor);
    EXPECT_TRUE(shown("duckholdnote"));
    EXPECT_FALSE(shown("duckhold"));
    EXPECT_TRUE(shown("duckswell"));
    // The hidden knob keeps its bounds, so the two can be compared although only one shows.
    EXPECT_EQ(Access::knob(*editor, "duckholdnote")->slider.getBounds(),
              Access::knob(*editor, "duckhold")->slider.getBounds());
    EXPECT_FLOAT_EQ(Access::knob(*editor, "ducking")->slider.getAlpha(), 0.4f);
    // The toggle stays at full strength while the knobs dim, as it is the way to turn ducking back
    // on.
    EXPECT_FLOAT_EQ(Access::duckOnToggle(*editor).getAlpha(), 1.0f);

    OnDesktop window(*editor);
    window.click(Access::duckOnToggle(*editor), {18.0f, 10.0f});
    EXPECT_FLOAT_EQ(plain("duckon"), 1.0f);
    // The test makes no tick of its own after the click, so the dimming has to follow from the
    // click.
    EXPECT_FLOAT_EQ(Access::knob(*editor, "ducking")->slider.getAlpha(), 1.0f) << "in the same click";
}

TEST_F(DuckingPageTest, LockDuckingKeepsEachIdOnceAndUnlockingLeavesTheMixLock)
{
    auto& locked = processor.presets.lockedIds;
    // One ducking id is locked beforehand to tempt the toggle into adding it twice; "mix" is a
    // lock that isn't the toggle's to touch.
    locked.add("duckkey");
    locked.add("mix");
    OnDesktop window(*editor);
    auto& toggle = Access::lockDuckingToggle(*editor);
    window.click(toggle, {7.0f, 7.0f});
    for (const auto* id : duckingParamIDs)
    {
        int copies = 0;
        for (const auto& entry : locked)
            copies += entry == id ? 1 : 0;
        EXPECT_EQ(copies, 1) << id;
    }
    // Twenty entries are "mix" and 19 others, so the id locked beforehand was not added again.
    EXPECT_EQ(locked.size(), 20);
    EXPECT_TRUE(static_cast<bool>(processor.parameters.state.getProperty("duckingLocked")));

    // A second copy is planted by hand, and unlocking has to take out both.
    locked.add("ducking");
    window.click(toggle, {7.0f, 7.0f});
    EXPECT_EQ(locked, juce::StringArray{"mix"});
    EXPECT_FALSE(static_cast<bool>(processor.parameters.state.getProperty("duckingLocked")));
}

TEST_F(DuckingPageTest, HoldCarriesOverOnTheUsersClickOnly)
{
    // At 120 bpm a quarter note lasts 60000 / 120 = 500 ms, so the 250 ms hold set below is
    // exactly an eighth.
    processor.bpm.store(120.0);
    setPlain("duckkey", 0.0f);
    setPlain("duckholdsync", 0.0f);
    setPlain("duckhold", 250.0f);
    Access::tick(*editor);
    OnDesktop window(*editor);
    window.click(Access::holdSyncToggle(*editor), {7.0f, 7.0f});
    EXPECT_FLOAT_EQ(plain("duckholdnote"), 7.0f) << "1/8 at 120 bpm is 250 ms";
    EXPECT_TRUE(shown("duckholdnote"));

    setPlain("duckholdnote", 2.0f);
    setPlain("duckhold", 100.0f);
    // Sync goes off first so that the next line is a real switch to on. It arrives as a parameter
    // change instead of a click, so both hold values must stay as they were set.
    setPlain("duckholdsync", 0.0f);
    setPlain("duckholdsync", 1.0f);
    EXPECT_FLOAT_EQ(plain("duckholdnote"), 2.0f);
    EXPECT_NEAR(plain("duckhold"), 100.0f, 0.01f);
}

TEST_F(DuckingPageTest, TheEveryReadoutStepsByDragWheelAndDoubleClick)
{
    setPlain("duckkey", 2.0f);
    Access::tick(*editor);
    auto& readout = Access::everyReadout(*editor);
    ASSERT_TRUE(readout.isVisible());
    OnDesktop window(*editor);
    const juce::Point<float> at(98.0f, 25.0f);
    struct Case
    {
        float dy;
        int expected;
    };
    // One choice takes 14 px, and up means a higher one. From 5, 13 px up is not enough, 14 gives
    // 6 and 28 gives 7. The 200 px drags would go 14 choices and stop at the ends, 8 and 0.
    for (const auto c : {Case{-13.0f, 5}, Case{-14.0f, 6}, Case{-28.0f, 7}, Case{14.0f, 4}, Case{-200.0f, 8},
                         Case{200.0f, 0}})
    {
        setPlain("duckevery", 5.0f);
        // Built after the value is set, so the setup can't add to the counts. Even the 13 px drag,
        // which changes nothing, must open and close one gesture.
        GestureCounter gestures(processor);
        window.press(readout, at);
        window.dragTo(readout, at + juce::Point<float>(0.0f, c.dy));
        window.release(readout, at + juce::Point<float>(0.0f, c.dy));
        EXPECT_FLOAT_EQ(plain("duckevery"), static_cast<float>(c.expected)) << c.dy;
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }

    // The wheel steps one choice per notch: nothing past the last one, and down from there.
    struct Wheel
    {
        float deltaY;
        float expected;
        int gestures;
    };
    setPlain("duckevery", 8.0f);
    // The size of the turn doesn't matter, only its direction: -0.1 still moves a whole choice.
    // The first row must leave the value at 8 for the second to start from, and without a change
    // no gesture is opened.
    for (const auto w : {Wheel{0.5f, 8.0f, 0}, Wheel{-0.1f, 7.0f, 1}})
    {
        SCOPED_TRACE(w.deltaY);
        GestureCounter gestures(processor);
        window.wheel(readout, at, w.deltaY);
        EXPECT_FLOAT_EQ(plain("duckevery"), w.expected);
        EXPECT_EQ(gestures.begins, w.gestures);
    }

    // The window stamps these presses 80 ms apart at the same point, so JUCE takes them as a
    // double-click. The value stood at 7 after the wheel, so 5 shows a real reset.
    window.click(readout, at);
    window.click(readout, at);
    EXPECT_FLOAT_EQ(plain("duckevery"), 5.0f) << "the default, 1/4";
}
} // namespace
