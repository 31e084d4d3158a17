/*
 * Checks how parameter gestures turn into undo steps. A begin raises the depth and an end lowers
 * it; when the depth is back at 0 and something has changed, one step goes into the undo manager.
 * Tests drive this through the processor's parameters or by calling beginChange and endChange
 * directly. Gestures from other threads reach the depth only once posted messages are delivered,
 * so those tests deliver them by hand.
 */
#include "framework/presets/UndoSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace plx
{
namespace
{
// Counts the gestures that reach one parameter, as the host would see them.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Listens for as long as it lives, so it must be destroyed before the parameter.
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { starts += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
    int starts = 0;
};

class UndoSupportTest : public ::testing::Test
{
protected:
    UndoSupportTest() { test::ensureMessageThread(); }

    // One complete gesture; run on the test's thread, it is recorded by the time this returns.
    void drag(const juce::String& id, float to)
    {
        auto& p = processor.param(id);
        p.beginChangeGesture();
        p.setValueNotifyingHost(to);
        p.endChangeGesture();
    }

    float value(const juce::String& id) const { return processor.param(id).getValue(); }

    test::TestProcessor processor;
    // Declared after the processor, and so destroyed before it, because it works on the
    // processor's tree.
    UndoSupport undo{processor.tree};
};
} // namespace

TEST_F(UndoSupportTest, TracksTheTreeParametersOnly)
{
    EXPECT_EQ(undo.params.size(), 6u);
    for (auto* p : undo.params)
        EXPECT_NE(p->paramID, "bypass");
}

TEST_F(UndoSupportTest, OneGestureIsOneStepThatUndoesInsideAGesture)
{
    // Set outside a gesture: this records nothing but makes 0.2, not the default, the value that
    // undo returns to.
    processor.param("size").setValueNotifyingHost(0.2f);
    drag("size", 0.6f);
    ASSERT_TRUE(undo.manager.canUndo());

    // Attached after the drag, so it counts just the gestures made by undo and redo.
    GestureCounter counter(processor.param("size"));
    undo.undo();
    EXPECT_FLOAT_EQ(value("size"), 0.2f);
    EXPECT_EQ(counter.starts, 1);
    EXPECT_FALSE(undo.manager.canUndo());

    undo.redo();
    EXPECT_FLOAT_EQ(value("size"), 0.6f);
    EXPECT_EQ(counter.starts, 2);
}

TEST_F(UndoSupportTest, AGestureThatChangesNothingRecordsNothing)
{
    auto& p = processor.param("mix");
    p.beginChangeGesture();
    p.endChangeGesture();
    EXPECT_FALSE(undo.manager.canUndo());

    // The depth must stay at 0 here; at -1, the next begin would only bring it back to 0.
    undo.endChange(); // an end without a begin
    EXPECT_EQ(undo.depth, 0);
}

TEST_F(UndoSupportTest, OverlappingGesturesMakeOneStep)
{
    auto& a = processor.param("size");
    auto& b = processor.param("mix");
    // The depth runs 1, 2, 1, 0. The first end leaves the step open, so the change to "mix" that
    // follows still joins it.
    a.beginChangeGesture();
    b.beginChangeGesture();
    a.setValueNotifyingHost(0.9f);
    a.endChangeGesture();
    b.setValueNotifyingHost(0.1f);
    b.endChangeGesture();

    undo.undo();
    EXPECT_FLOAT_EQ(value("size"), processor.param("size").getDefaultValue());
    EXPECT_FLOAT_EQ(value("mix"), processor.param("mix").getDefaultValue());
    EXPECT_FALSE(undo.manager.canUndo());
}

TEST_F(UndoSupportTest, KeepsTheNewestHundredSteps)
{
    // Values run from 0.005 to 0.505, each different from the one before, so none of the 101 drags
    // is dropped as unchanged.
    for (int i = 1; i <= 101; ++i)
        drag("size", (float)i / 200.0f);

    int undos = 0;
    while (undo.manager.canUndo())
    {
        undo.undo();
        ++undos;
    }
    EXPECT_EQ(undos, 100);
    // With the oldest step dropped, the last undo reverts the second drag and stops at the first
    // drag's 0.005, not at the default.
    EXPECT_FLOAT_EQ(value("size"), 1.0f / 200.0f); // the first step's "before" is gone
}

TEST_F(UndoSupportTest, UndoWhileHeldAbandonsTheHeldGesture)
{
    drag("size", 0.3f);
    auto& p = processor.param("size");
    p.beginChangeGesture();
    p.setValueNotifyingHost(0.8f);
    // Undo reverts the finished drag as well as the held one: the value goes to the default, not
    // to 0.3.
    undo.undo();
    // This late end must record nothing, or canUndo would be true again below.
    p.endChangeGesture();

    EXPECT_FLOAT_EQ(value("size"), processor.param("size").getDefaultValue());
    EXPECT_FALSE(undo.manager.canUndo());
    EXPECT_TRUE(undo.manager.canRedo());
}

TEST_F(UndoSupportTest, AutomationRecordsNothingButJoinsTheNextSnapshot)
{
    processor.param("mix").setValueNotifyingHost(0.7f);
    EXPECT_FALSE(undo.manager.canUndo());

    // The drag starts with "mix" already at 0.7, so its undo restores that value and not the
    // default.
    drag("size", 0.1f);
    undo.undo();
    EXPECT_FLOAT_EQ(value("mix"), 0.7f);
}

TEST_F(UndoSupportTest, NestedBeginsCloseOnce)
{
    undo.beginChange();
    undo.beginChange();
    processor.param("size").setValueNotifyingHost(0.25f);
    undo.endChange();
    EXPECT_FALSE(undo.manager.canUndo());
    undo.endChange();
    EXPECT_TRUE(undo.manager.canUndo());
}

TEST_F(UndoSupportTest, GesturesFromOtherThreadsArePosted)
{
    auto& p = processor.param("size");
    // Joined at once, so the begin has surely been posted before the depth is read.
    std::thread([&] { p.beginChangeGesture(); }).join();
    EXPECT_EQ(undo.depth, 0);
    test::deliverPostedMessages();
    EXPECT_EQ(undo.depth, 1);

    // Changed between the two deliveries, while the depth is 1, so it falls inside the gesture.
    p.setValueNotifyingHost(0.5f);
    std::thread([&] { p.endChangeGesture(); }).join();
    test::deliverPostedMessages();
    EXPECT_EQ(undo.depth, 0);
    EXPECT_TRUE(undo.manager.canUndo());
}

TEST(UndoSupportLifetime, APostedGestureAfterDestructionDoesNothing)
{
    test::ensureMessageThread();
    test::TestProcessor processor;
    {
        UndoSupport undo(processor.tree);
        // The begin is still waiting in the queue when the block ends and destroys its receiver.
        std::thread([&] { processor.param("size").beginChangeGesture(); }).join();
    }
    // A successor on the same tree (likely at the old one's address) must not receive the
    // old object's posted gesture, and the old object must not be touched.
    UndoSupport successor(processor.tree);
    test::deliverPostedMessages();
    EXPECT_EQ(successor.depth, 0);
    // Closes the gesture still open on the parameter; for the successor it is an end without a
    // begin.
    processor.param("size").endChangeGesture();
    EXPECT_FALSE(successor.manager.canUndo());
}
} // namespace plx
