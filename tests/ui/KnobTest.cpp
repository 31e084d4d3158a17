/*
 * Drives one knob with synthesised mouse, wheel and text input and checks the result on both
 * sides: the slider's value and the parameter behind it, with a GestureCounter recording what the
 * host would be told. The tests set a start value through the parameter, create the counter after
 * that so the set-up is not counted, and then act on the slider. Two hooks on the slider matter
 * throughout: limitValue caps a new value and onNewValue hears about it. Held modifier keys and
 * the desktop's default look are global, so scope objects put them back.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using sorvan::uitest::GestureCounter;
using sorvan::uitest::OnDesktop;

// Keyboard modifiers reach mouse events from the system's key state, not from the
// synthesised event: hold them there for the scope.
struct HeldKeys
{
    explicit HeldKeys(juce::ModifierKeys mods)
    {
        // Keeps the keys alone: a mouse button is passed with the synthesised event itself, and
        // leaving it here would make it look held outside the press.
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    }
    // Clears all modifiers instead of restoring earlier ones, so an inner scope would also end an
    // outer one.
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = {}; }
};

// A knob set up by the product's window on "mix" (linear 0 … 1, default 0.32), in a window
// shown on the desktop so that synthesised mouse events reach it.
struct KnobTest : ::testing::Test
{
    KnobTest()
    {
        EditorTestAccess::setupKnob(*editor, knob, "mix");
        knob.slider.setBounds(300, 250, 96, 92);
        window = std::make_unique<OnDesktop>(*editor);
    }
    ~KnobTest() override
    {
        // The order matters: first the window, so that no more events arrive, then the attachment,
        // while the slider and the parameter it connects both still exist.
        window.reset();
        knob.attachment.reset();
    }

    // Writes through the parameter, as a host would, and the slider follows by its attachment.
    void setProportion(double p) { mix.setValueNotifyingHost(static_cast<float>(p)); }
    double proportion() { return knob.slider.valueToProportionOfLength(knob.slider.getValue()); }
    juce::Point<float> centre() const { return knob.slider.getLocalBounds().getCentre().toFloat(); }

    sorvan::uitest::KeepDefaultLook keepLook;
    // The members below depend on this order: the editor and the parameter reference both come
    // from the processor, and destruction in reverse removes them before it.
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor{
        static_cast<SorvanAudioProcessorEditor*>(processor.createEditor())};
    juce::RangedAudioParameter& mix = *processor.parameters.getParameter("mix");
    SorvanAudioProcessorEditor::Knob knob;
    std::unique_ptr<OnDesktop> window;
};

TEST_F(KnobTest, DragLaw)
{
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    struct Move
    {
        float dx, dy;
        juce::ModifierKeys mods;
    };
    struct Case
    {
        const char* what;
        double start;
        std::vector<Move> moves;
        double expected;
    };
    // Right and up both add, at 1/150 of the travel per pixel, or 1/1200 with Shift. In the last
    // case 30 / 150 = 0.2 and 150 / 1200 = 0.125 add up to 0.325. In the overshoot case the 300 px
    // beyond the end are not saved up: 15 px back takes 0.1 off at once and gives 0.9.
    const std::vector<Case> cases{
        {"150 px right cross the whole travel", 0.0, {{150.0f, 0.0f, {}}}, 1.0},
        {"150 px up cross it too", 0.0, {{0.0f, -150.0f, {}}}, 1.0},
        {"with Shift the rate is eight times finer", 0.0, {{150.0f, 0.0f, shift}}, 150.0 / 1200.0},
        {"right and down cancel", 0.5, {{10.0f, 10.0f, {}}}, 0.5},
        {"overshoot, then back 15 px", 1.0, {{300.0f, 0.0f, {}}, {-15.0f, 0.0f, {}}}, 0.9},
        {"Shift pressed mid-drag changes the rate without a jump",
         0.0,
         {{30.0f, 0.0f, {}}, {150.0f, 0.0f, shift}},
         0.2 + 0.125},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setProportion(c.start);
        GestureCounter gestures(processor);
        auto at = centre();
        window->press(knob.slider, at);
        for (const auto& m : c.moves)
        {
            at += {m.dx, m.dy};
            // Held for this one move, so a case can change the keys in the middle of a drag
            // without releasing the button.
            const HeldKeys keys(m.mods);
            window->dragTo(knob.slider, at, m.mods);
        }
        window->release(knob.slider, at);
        EXPECT_NEAR(proportion(), c.expected, 1e-4);
        // However many moves a drag has, the host must see a single gesture, opened and closed
        // once.
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }
}

TEST_F(KnobTest, RightButtonAndCtrlDragsChangeNothing)
{
    for (const auto mods : {juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                            juce::ModifierKeys(juce::ModifierKeys::ctrlModifier)})
    {
        setProportion(0.5);
        GestureCounter gestures(processor);
        // For the right button this holds no key at all, since buttons are stripped; the button
        // reaches the slider through the mods given to press and dragTo.
        const HeldKeys keys(mods);
        window->press(knob.slider, centre(), mods);
        // A plain left drag over this distance would add (80 + 40) / 150 = 0.8, so a drag that is
        // not ignored cannot go unnoticed.
        window->dragTo(knob.slider, centre() + juce::Point<float>(80.0f, -40.0f), mods);
        window->release(knob.slider, centre() + juce::Point<float>(80.0f, -40.0f));
        EXPECT_NEAR(proportion(), 0.5, 1e-6);
        EXPECT_EQ(gestures.changes, 0);
    }
}

TEST_F(KnobTest, DoubleClickWritesTheLimitedDefaultOnceInOneUndoStep)
{
    int told = 0;
    knob.slider.limitValue = [](double v) { return std::min(v, 0.25); };
    // Checks every value it is told, so an unlimited default would fail here even if it were
    // corrected right after.
    knob.slider.onNewValue = [&told](double v) {
        EXPECT_LE(v, 0.25);
        ++told;
    };
    setProportion(0.1);
    // Drops whatever the set-up recorded, so the undo below can only take back the double-click:
    // it must return to 0.1 and leave nothing more to undo.
    processor.undo.manager.clearUndoHistory();
    GestureCounter gestures(processor);
    told = 0;

    // Two quick clicks on the same spot count as a double-click; the first must not write anything
    // by itself, or the single change expected below would become two.
    window->click(knob.slider, centre());
    window->click(knob.slider, centre());

    EXPECT_NEAR(mix.convertFrom0to1(mix.getValue()), 0.25, 1e-6) << "the default 0.32 limited";
    EXPECT_EQ(gestures.changes, 1) << "one write, never the unlimited default";
    EXPECT_EQ(gestures.begins, gestures.ends);
    processor.undo.undo();
    EXPECT_NEAR(mix.getValue(), 0.1f, 1e-6);
    EXPECT_FALSE(processor.undo.manager.canUndo());
}

TEST_F(KnobTest, AltClickResetsWithoutHooksAndTheDragAfterItWritesNothing)
{
    int told = 0;
    knob.slider.onNewValue = [&told](double) { ++told; };
    setProportion(0.8);
    GestureCounter gestures(processor);

    const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    const HeldKeys keys(alt);
    window->press(knob.slider, centre(), alt);
    // An ordinary drag of 60 px would add 0.4 to the value; after the reset it must leave the
    // default in place and open no second gesture.
    window->dragTo(knob.slider, centre() + juce::Point<float>(60.0f, 0.0f), alt);
    window->release(knob.slider, centre() + juce::Point<float>(60.0f, 0.0f));

    EXPECT_NEAR(mix.convertFrom0to1(mix.getValue()), 0.32, 1e-6);
    EXPECT_EQ(gestures.changes, 1);
    EXPECT_EQ(gestures.begins, 1);
    // Unlike a typed value or a wheel turn, this reset does not call onNewValue.
    EXPECT_EQ(told, 0);
}

TEST_F(KnobTest, WheelAndTypedValuesPassThroughTheHooks)
{
    std::vector<double> told;
    knob.slider.limitValue = [](double v) { return std::min(v, 0.6); };
    knob.slider.onNewValue = [&told](double v) { told.push_back(v); };
    setProportion(0.5);

    knob.slider.showTextBox();
    // The slider's first child is its value box, a label that holds a text editor while it is
    // being edited.
    auto* box = dynamic_cast<juce::Label*>(knob.slider.getChildComponent(0));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(box->getCurrentTextEditor()->getText(), mix.getText(0.5f, 0));
    box->getCurrentTextEditor()->setText("90", false);
    // The argument says whether to discard the typed text, so false commits it. The entry lies
    // above the limit and ends up as 0.6, and the hook hears the limited value.
    box->hideEditor(false);
    EXPECT_NEAR(knob.slider.getValue(), 0.6, 1e-6);
    ASSERT_FALSE(told.empty());
    EXPECT_NEAR(told.back(), 0.6, 1e-6);

    told.clear();
    // Turns downwards because the value already stands at the limit of 0.6, where an upward turn
    // would have no room to change it.
    juce::MouseWheelDetails wheel{0.0f, -1.0f, false, false, false};
    knob.slider.mouseWheelMove(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre(),
                                                {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob.slider, &knob.slider,
                                                juce::Time::getCurrentTime(), centre(),
                                                juce::Time::getCurrentTime(), 1, false),
                               wheel);
    EXPECT_FALSE(told.empty());
}

TEST_F(KnobTest, ReachAndFixedTextDecideTheValueText)
{
    auto& s = knob.slider;
    setProportion(0.5);
    // Asks the slider afresh on each call, so the text reflects the reach or fixed text set just
    // before.
    const auto valueText = [&s] { return s.getTextFromValue(s.getValue()); };

    s.showReach(-3.0, juce::Colours::red);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.getProperties()["reach"]), 0.0) << "limited to the range";
    EXPECT_EQ(valueText(), mix.getText(mix.convertTo0to1(-3.0f), 0)) << "the text of the reach as given";

    s.showReach(0.75, juce::Colours::red);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.getProperties()["reach"]), 0.75);
    EXPECT_EQ(valueText(), mix.getText(0.75f, 0));
    auto* box = dynamic_cast<juce::Label*>(s.getChildComponent(0));
    ASSERT_NE(box, nullptr);
    s.showReach(0.75, juce::Colours::green);
    EXPECT_EQ(box->findColour(juce::Label::textColourId), juce::Colours::green) << "same value, new colour";

    // The reach of 0.75 is still set here, so this shows that a fixed text takes precedence over
    // it.
    s.setFixedText("Frozen", juce::Colours::blue);
    EXPECT_EQ(valueText(), "Frozen");

    // An empty text lifts the fixed one. Once the reach is removed too, the property reads -1,
    // which lies outside the 0 to 1 of a real reach, and both text and colour return to the knob's
    // own.
    s.setFixedText({}, juce::Colours::blue);
    s.showReach(std::nullopt, juce::Colours::red);
    EXPECT_DOUBLE_EQ(static_cast<double>(s.getProperties()["reach"]), -1.0);
    EXPECT_EQ(valueText(), mix.getText(0.5f, 0));
    EXPECT_EQ(box->findColour(juce::Label::textColourId), studio::text);
}

TEST_F(KnobTest, CaptionTakesNoClicksAndTheValueBoxShowsTheParameterText)
{
    // Both start as true, so the checks pass only if the caption really reports false.
    bool self = true, children = true;
    knob.label.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
    EXPECT_EQ(knob.slider.getTooltip(), "A tip");
    setProportion(0.4);
    auto* box = dynamic_cast<juce::Label*>(knob.slider.getChildComponent(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), mix.getText(0.4f, 0));
}
} // namespace
