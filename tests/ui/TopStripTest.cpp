/*
 * Drives the editor's top strip with real mouse clicks and checks what reaches the processor: the
 * mix lock, the wet-only switch, and the pre-delay with its tempo sync. The tests share one
 * pattern: they put the processor into a start state, call open() to show the editor on the
 * desktop, act on controls reached through EditorTestAccess, then read parameters and processor
 * fields back. Where the processor is changed behind an open editor, some tests call Access::tick
 * so that the controls catch up before they are read.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorFixture.h"
#include "tests/ui/support/EditorTestAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using sorvan::uitest::OnDesktop;
using Access = EditorTestAccess;

// Members are destroyed in reverse order, so the window goes before the editor it was built on,
// and keepLook goes after both.
struct TopStripTest : sorvan::uitest::EditorFixture
{
    // Assigning the editor destroys the previous one while its window would still stand, so a test
    // that opens twice must reset the window and then the editor in between.
    void open()
    {
        editor = openEditor();
        window = std::make_unique<OnDesktop>(*editor);
    }
    void click(juce::Component& c) { window->click(c, c.getLocalBounds().getCentre().toFloat()); }
    // Counts the copies instead of asking whether the id is present, since lockedIds is a plain
    // list that can hold the same id more than once.
    int lockCount()
    {
        int n = 0;
        for (const auto& id : processor.presets.lockedIds)
            n += id == "mix" ? 1 : 0;
        return n;
    }

    sorvan::uitest::KeepDefaultLook keepLook;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
    std::unique_ptr<OnDesktop> window;
};

TEST_F(TopStripTest, LockMixKeepsOneEntryAndUnlockingRemovesEveryCopy)
{
    struct Case
    {
        const char* what;
        int copiesBefore;
        int copiesAfter;
        bool stateAfter;
    };
    const Case cases[]{
        {"lock", 0, 1, true},
        {"unlock removes every copy", 3, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The processor lives on through the loop, so this takes out the entry the "lock" case
        // leaves behind; removeString drops every match.
        processor.presets.lockedIds.removeString("mix");
        for (int i = 0; i < c.copiesBefore; ++i)
            processor.presets.lockedIds.add("mix");
        open();
        // The copies were added before open(), so a new editor has to show the lock without a
        // tick.
        EXPECT_EQ(Access::lockMixToggle(*editor).getToggleState(), c.copiesBefore > 0);
        click(Access::lockMixToggle(*editor));
        EXPECT_EQ(lockCount(), c.copiesAfter);
        EXPECT_EQ(static_cast<bool>(processor.parameters.state.getProperty("mixLocked")), c.stateAfter);
        window.reset();
        editor.reset();
    }
}

TEST_F(TopStripTest, LockingWhatALoadedStateLockedAddsNoSecondEntry)
{
    open();
    processor.presets.lockedIds.add("mix");
    // The entry was added straight to the list while the editor was open; the tick lets the toggle
    // pick it up.
    Access::tick(*editor);
    EXPECT_TRUE(Access::lockMixToggle(*editor).getToggleState());
    click(Access::lockMixToggle(*editor));
    // The first click unlocks and the second locks again, so the count goes 1, 0, 1.
    click(Access::lockMixToggle(*editor));
    EXPECT_EQ(lockCount(), 1);
}

TEST_F(TopStripTest, WetOnlyPlaysTheReverbAloneWhileMixKeepsItsValue)
{
    setPlain("mix", 0.4f);
    open();
    auto& wet = Access::wetSwitch(*editor);
    auto& mix = Access::mixSlider(*editor);
    window->click(wet, {70.0f, 9.0f});
    EXPECT_TRUE(processor.wetOnly.load());
    // The override shows only in what readParams returns. The parameter itself stays at 0.4, so
    // the user's mix is still there when wet only ends.
    EXPECT_FLOAT_EQ(processor.readParams().mix, 1.0f);
    EXPECT_FLOAT_EQ(plain("mix"), 0.4f);
    EXPECT_EQ(wet.mixText, processor.parameters.getParameter("mix")->getText(0.4f, 0));
    EXPECT_DOUBLE_EQ(static_cast<double>(mix.getProperties()["reach"]), 1.0);

    // Touching the Mix knob returns to the user's mix before its value moves.
    window->press(mix, mix.getLocalBounds().getCentre().toFloat());
    // Released where it was pressed, so no drag is involved and the touch alone has to end wet
    // only.
    window->release(mix, mix.getLocalBounds().getCentre().toFloat());
    EXPECT_FALSE(processor.wetOnly.load());
    EXPECT_EQ(wet.shown, 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(mix.getProperties()["reach"]), -1.0);
}

TEST_F(TopStripTest, TheSyncSwitchShowsOneOfThePreDelayKnobs)
{
    open();
    for (const float sync : {1.0f, 0.0f})
    {
        setPlain("predelaysync", sync);
        Access::tick(*editor);
        EXPECT_EQ(Access::knob(*editor, "predelaynote")->slider.isVisible(), sync > 0.5f);
        EXPECT_EQ(Access::knob(*editor, "predelay")->slider.isVisible(), sync < 0.5f);
    }
    // Both knobs take the same place, which is why just one of them may be visible at a time.
    EXPECT_EQ(Access::knob(*editor, "predelaynote")->slider.getBounds(),
              Access::knob(*editor, "predelay")->slider.getBounds());
}

// At 120 bpm an eighth note lasts 250 ms: the user's flips carry the time over; changes of
// the sync switch from anywhere else leave both times alone.
TEST_F(TopStripTest, PreDelayCarriesOverOnTheUsersClickOnly)
{
    const int eighth = 7;
    // Guards the index: if the note table is reordered, the test stops here instead of failing
    // later with puzzling times.
    ASSERT_STREQ(NoteValues::noteValues[eighth].name, "1/8");
    processor.bpm.store(120.0);
    setPlain("predelaysync", 0.0f);
    setPlain("predelay", 250.0f);
    open();
    auto& toggle = Access::predelaySyncToggle(*editor);

    click(toggle);
    EXPECT_FLOAT_EQ(plain("predelaysync"), 1.0f);
    EXPECT_FLOAT_EQ(plain("predelaynote"), static_cast<float>(eighth));
    // Overwrites the old 250 so that the value after the next click can only come from converting
    // the eighth note back to milliseconds.
    setPlain("predelay", 100.0f);
    click(toggle);
    EXPECT_NEAR(plain("predelay"), 250.0f, 0.01f);

    setPlain("predelay", 100.0f);
    setPlain("predelaynote", 2.0f);
    const auto unchanged = [this] {
        EXPECT_NEAR(plain("predelay"), 100.0f, 0.01f);
        EXPECT_FLOAT_EQ(plain("predelaynote"), 2.0f);
    };
    {
        SCOPED_TRACE("automation");
        // Switches on and off again, so a conversion in either direction would disturb one of the
        // two values.
        setPlain("predelaysync", 1.0f);
        setPlain("predelaysync", 0.0f);
        unchanged();
    }
    {
        SCOPED_TRACE("state load");
        setPlain("predelaysync", 1.0f);
        juce::MemoryBlock saved;
        processor.getStateInformation(saved);
        // Turned off after saving, so loading the state really has to flip the switch back on.
        setPlain("predelaysync", 0.0f);
        processor.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        // Runs the message loop for a while, so a conversion started by a queued callback would
        // also show up in the checks below.
        sorvan::uitest::pumpMessages(50);
        EXPECT_FLOAT_EQ(plain("predelaysync"), 1.0f);
        unchanged();
    }
    {
        SCOPED_TRACE("undo");
        // Relies on the state load block having left sync at 1. With the history cleared, undo
        // takes back the gesture below and nothing before it.
        processor.undo.manager.clearUndoHistory();
        auto* sync = processor.parameters.getParameter("predelaysync");
        sync->beginChangeGesture();
        sync->setValueNotifyingHost(0.0f);
        sync->endChangeGesture();
        processor.undo.undo();
        EXPECT_FLOAT_EQ(plain("predelaysync"), 1.0f);
        unchanged();
    }
}
} // namespace
