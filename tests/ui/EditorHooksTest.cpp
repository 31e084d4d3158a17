/*
 * Tests what the editor window ties together: the bypass cover, the guide, the settings overlay
 * and file drops. Each test builds a processor and its editor, acts through the header or through
 * mouse events in an on-screen window, then reads the public state of the parts concerned. Several
 * steps build on the one before, so their order matters.
 */
#include "framework/ui/SettingsModal.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/overlays/CalmHighsSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Access = EditorTestAccess;
using Editor = SorvanAudioProcessorEditor;
using sorvan::uitest::OnDesktop;
using Point = juce::Point<float>;

// The fixture owns the editor that createEditor returns. It is declared after the processor, so it
// is built later and destroyed first, while the processor it refers to still exists.
struct EditorHooksTest : ::testing::Test
{
    EditorHooksTest() : editor(static_cast<Editor*>(processor.createEditor())) {}
    void setBypass(bool on)
    {
        processor.softBypass.bypass->setValueNotifyingHost(on ? 1.0f : 0.0f);
        // The header is refreshed by hand, so the tests needn't wait for it to notice the new
        // value.
        Access::header(*editor).refresh();
    }

    sorvan::uitest::KeepDefaultLook keepLook;
    SorvanAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

TEST_F(EditorHooksTest, TheBypassCoverFollowsTheHostsBypassBelowAnOpenOverlay)
{
    OnDesktop window(*editor);
    auto& header = Access::header(*editor);
    EXPECT_FALSE(editor->dimmer.isVisible());
    setBypass(true);
    EXPECT_TRUE(editor->dimmer.isVisible());
    // The cover starts below the 48 px header, which stays clear, and ends at 48 + 482 = 530.
    EXPECT_EQ(editor->dimmer.getBounds(), juce::Rectangle<int>(0, 48, 720, 482));

    // Switched on under the settings overlay: the overlay stays in front with the keys.
    setBypass(false);
    // The overlay is opened with bypass off, so the cover appears when the overlay is already
    // there and must still go behind it.
    header.showSettings();
    auto* settings = editor->modal.get();
    ASSERT_NE(settings, nullptr);
    setBypass(true);
    auto& content = Access::content(*editor);
    EXPECT_TRUE(editor->dimmer.isVisible());
    // A higher child index lies nearer the front.
    EXPECT_GT(content.getIndexOfChildComponent(settings), content.getIndexOfChildComponent(&editor->dimmer));
    // True also accepts focus held by a child of the overlay.
    EXPECT_TRUE(settings->hasKeyboardFocus(true));
    setBypass(false);
    EXPECT_FALSE(editor->dimmer.isVisible());
}

// The guide opens at its top from the header's menu, scrolls by wheel (160 px a notch, the
// horizontal wheel too) and by drag, and closes on a press and release that never moved
// 4 px from the press point, turning the header's guide button off.
TEST_F(EditorHooksTest, TheGuideScrollsByDragAndWheelAndClosesOnAClick)
{
    OnDesktop window(*editor);
    auto& header = Access::header(*editor);
    auto& guide = Access::helpOverlay(*editor);
    EXPECT_FALSE(guide.isVisible());
    // Item 2 works as a switch: chosen again at the end of this test, it closes the guide.
    header.menuChosen(2);
    ASSERT_TRUE(guide.isVisible());
    EXPECT_TRUE(header.guideButton.getToggleState());
    EXPECT_EQ(guide.getBounds(), juce::Rectangle<int>(0, 48, 720, 482));
    const float maximum = guide.maximumScroll();
    // Stops the test here if the text is too short, since the 160 px steps below would then run
    // into the end.
    ASSERT_GT(maximum, 400.0f) << "the text is taller than two pages";

    const Point at(300.0f, 200.0f);
    // Turning down scrolls forward: -1 gives 160, and half a notch sideways takes 80 back. The
    // large turns ask for far more than there is, 10 * 160 = 1600 up and 16000 down, and must stop
    // at 0 and at the maximum.
    window.wheel(guide, at, -1.0f);
    EXPECT_FLOAT_EQ(guide.scrollOffset, 160.0f);
    window.wheel(guide, at, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(guide.scrollOffset, 80.0f);
    window.wheel(guide, at, 10.0f);
    EXPECT_FLOAT_EQ(guide.scrollOffset, 0.0f);
    window.wheel(guide, at, -100.0f);
    EXPECT_FLOAT_EQ(guide.scrollOffset, maximum);
    window.wheel(guide, at, 100.0f);

    struct Drag
    {
        const char* what;
        std::vector<float> steps; // the pointer's y offsets from the press, in order
        float scrolled;
    };
    // A move scrolls by its distance from the previous one, but only while the pointer is at least
    // 4 px from the press. Creeping up, -1 to -3 give nothing, then -4 and -5 add 1 each, which
    // makes 2. In the last row the return to 0 is back at the press point, so the 20 stays.
    const Drag drags[]{
        {"10 px up at once", {-10.0f}, 10.0f},
        {"creeping up: the first 3 px never scroll", {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f}, 2.0f},
        {"out and back: only the way out scrolls", {-20.0f, 0.0f}, 20.0f},
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE(d.what);
        guide.scrollOffset = 0.0f;
        window.press(guide, at);
        for (const float dy : d.steps)
            window.dragTo(guide, at + Point(0.0f, dy));
        // Let go at the last step's point, because release sends one more drag event and anywhere
        // else it could scroll further.
        window.release(guide, at + Point(0.0f, d.steps.back()));
        EXPECT_FLOAT_EQ(guide.scrollOffset, d.scrolled);
        EXPECT_TRUE(guide.isVisible()) << "a drag never closes it";
    }

    // The pointer ends 2 px off each way, about 2.8 px from the press and under the 4 px limit, so
    // this still counts as a click.
    window.press(guide, at);
    window.dragTo(guide, at + Point(2.0f, 2.0f));
    window.release(guide, at + Point(2.0f, 2.0f));
    EXPECT_FALSE(guide.isVisible());
    EXPECT_FALSE(header.guideButton.getToggleState());

    header.menuChosen(2);
    EXPECT_FLOAT_EQ(guide.scrollOffset, 0.0f) << "it opens at its top again";
    header.menuChosen(2);
    EXPECT_FALSE(guide.isVisible());
    EXPECT_FALSE(header.guideButton.getToggleState());
}

// Counts real changes of one property. A ValueTree stays silent when a property is set to the
// value it already has, so a repeated click that writes the same value would go unseen here.
struct PropertyCount : juce::ValueTree::Listener
{
    explicit PropertyCount(juce::ValueTree t) : tree(t) { tree.addListener(this); }
    ~PropertyCount() override { tree.removeListener(this); }
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& id) override
    {
        changes += id == juce::Identifier("calmHighs") ? 1 : 0;
    }
    // A copy shares its data with the original, but listeners belong to the handle they were added
    // to, so this one is kept for as long as it listens.
    juce::ValueTree tree;
    int changes = 0;
};

// Each opening of the settings overlay builds a section that shows the switch as it is; a
// click on OFF or ON sets it once, a click on the chosen button changes nothing.
TEST_F(EditorHooksTest, TheCalmHighsSectionShowsAndSetsTheSwitch)
{
    OnDesktop window(*editor);
    auto& header = Access::header(*editor);
    PropertyCount count(processor.parameters.state);
    // The reference holds only until the overlay is replaced by the next opening. The checks are
    // EXPECTs because ASSERT returns without a value, which a lambda returning a reference can't
    // do.
    const auto openSection = [&]() -> CalmHighsSettings& {
        header.showSettings();
        auto* settings = dynamic_cast<plx::SettingsModal*>(editor->modal.get());
        EXPECT_NE(settings, nullptr);
        auto* section = dynamic_cast<CalmHighsSettings*>(settings->extra.get());
        EXPECT_NE(section, nullptr);
        EXPECT_EQ(section->getWidth(), 412);
        EXPECT_EQ(section->getHeight(), 106);
        return *section;
    };
    const auto click = [&](juce::Button& b) { window.click(b, b.getLocalBounds().getCentre().toFloat()); };

    struct Step
    {
        const char* what;
        bool clickOn;
        bool switchAfter;
        int changes;
    };
    // The switch carries over from row to row. It starts on, so the first OFF is a change, the
    // second is not, and the same goes for ON.
    const Step steps[]{
        {"OFF", false, false, 1},
        {"OFF again", false, false, 0},
        {"ON", true, true, 1},
        {"ON again", true, true, 0},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.what);
        auto& section = openSection();
        EXPECT_EQ(section.onButton.getToggleState(), processor.calmHighs.load());
        EXPECT_EQ(section.offButton.getToggleState(), !processor.calmHighs.load());
        // Cleared after the section is built, so the count covers the click alone.
        count.changes = 0;
        click(s.clickOn ? section.onButton : section.offButton);
        // The live flag and the property in the saved state are separate copies, and a click must
        // bring both along.
        EXPECT_EQ(processor.calmHighs.load(), s.switchAfter);
        EXPECT_EQ(static_cast<bool>(processor.parameters.state.getProperty("calmHighs")), s.switchAfter);
        EXPECT_EQ(count.changes, s.changes);
        EXPECT_EQ(section.onButton.getToggleState(), s.switchAfter);
        EXPECT_EQ(section.offButton.getToggleState(), !s.switchAfter);
    }
}

// The window's drop chain passes what it does not take to the header's preset import.
TEST_F(EditorHooksTest, DropsTheWindowDoesNotTakeReachTheHeader)
{
    auto& header = Access::header(*editor);
    // Deletes its file when the test ends.
    const juce::TemporaryFile file(".sorvan");
    // Filled with a real preset, so that whatever reads the file for its description finds proper
    // contents.
    ASSERT_TRUE(file.getFile().replaceWithText(
        processor.presets.presetToJson(processor.presets.currentPreset(), "")));
    const juce::StringArray preset{file.getFile().getFullPathName()};
    EXPECT_TRUE(editor->isInterestedInFileDrag(preset));
    // Equal texts show that the window hands the question on and gives back the header's own
    // answer.
    EXPECT_EQ(editor->fileDrop.describe(preset), header.describeDrop(preset));
    EXPECT_FALSE(editor->isInterestedInFileDrag({"/tmp/notes.txt"}));
}
} // namespace
