/*
 * Opens the product's window through the processor's createEditor and checks what it takes over on
 * opening and what it leaves behind on closing. Where a test needs a scale, a page or a bypass, it
 * sets that on the processor or in the shared settings first and opens the window afterwards,
 * because the checks follow at once. The desktop's default look and the shared settings outlive a
 * single window, so the tests put both back for those that run later.
 */
#include "framework/presets/PresetManager.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{
using Editor = SorvanAudioProcessorEditor;

std::unique_ptr<Editor> openEditor(SorvanAudioProcessor& processor)
{
    // The caller owns what createEditor returns. A failed cast yields an empty pointer, and the
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    auto* made = processor.createEditor();
    auto* editor = dynamic_cast<Editor*>(made);
    EXPECT_NE(editor, nullptr) << "createEditor builds the product's window";
    return std::unique_ptr<Editor>(editor);
}

struct EditorWindowTest : ::testing::Test
{
    // Lives in the fixture, so it is destroyed after the processors and windows local to a test
    // body and has the last word on the default look.
    sorvan::uitest::KeepDefaultLook keepLook;
};

TEST_F(EditorWindowTest, EditorsShareOneFontHolderThatTheLastOneRemoves)
{
    // Declared before the windows, so that on an early return from a failed ASSERT each window
    // still closes before its processor goes.
    SorvanAudioProcessor first, second;
    auto a = openEditor(first);
    auto b = openEditor(second);
    auto* holder = &EditorTestAccess::fonts(*a).shared.get();
    EXPECT_EQ(&EditorTestAccess::fonts(*b).shared.get(), holder);
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), holder);
    ASSERT_NE(holder->medium, nullptr);
    ASSERT_NE(holder->semiBold, nullptr);

    a.reset();
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), holder) << "the second window keeps it";
    // With the first window closed, only the second still counts as a user of the holder; a higher
    // count would keep the fonts alive after the last window.
    EXPECT_EQ(EditorTestAccess::fonts(*b).shared.getReferenceCount(), 1);
    b.reset();
    // The holder is gone by now, so its old address is only compared and must not be dereferenced.
    EXPECT_NE(dynamic_cast<studio::Fonts::Shared*>(&juce::Desktop::getInstance().getDefaultLookAndFeel()),
              holder);
}

TEST_F(EditorWindowTest, TheHolderLeavesAnotherDefaultLookAlone)
{
    // Stands outside the inner scope because it must outlive the window, whose closing is what
    // could wrongly replace it.
    juce::LookAndFeel_V4 other;
    {
        SorvanAudioProcessor processor;
        auto editor = openEditor(processor);
        juce::Desktop::getInstance().setDefaultLookAndFeel(&other);
    }
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), &other);
    // Takes the local look off the desktop before it goes out of scope; the fixture then restores
    // the earlier one.
    juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
}

TEST_F(EditorWindowTest, BoldFontsGetTheSemiBoldFaceAndPlainOnesTheMedium)
{
    studio::Fonts fonts;
    auto& shared = *fonts.shared;
    EXPECT_EQ(shared.getTypefaceForFont(juce::Font(12.0f, juce::Font::bold)), shared.semiBold);
    EXPECT_EQ(shared.getTypefaceForFont(juce::Font(12.0f, juce::Font::plain)), shared.medium);
    // Bold as well, but with a family of its own: the replacement covers fonts that name no
    // typeface, so neither shared face may come back.
    const juce::Font named("DejaVu Sans Mono", 12.0f, juce::Font::bold);
    auto face = shared.getTypefaceForFont(named);
    EXPECT_NE(face, shared.semiBold);
    EXPECT_NE(face, shared.medium);
}

TEST_F(EditorWindowTest, OpensAtTheRestoredSize)
{
    struct Case
    {
        const char* what;
        std::optional<double> uiScale, defaultUiScale;
        int width, height;
    };
    // The base size is 720 by 530 and the scale is held between 0.75 and 2. A stored 0.5 becomes
    // 0.75, giving 540 by 397.5, and 3.0 becomes 2, giving 1440 by 1060. Half pixels go to the
    // even number, so 397.5 gives 398 while 662.5 at 1.25 gives 662.
    const Case cases[]{
        {"fresh: 100 % is 1.25", {}, {}, 900, 662},           {"the saved default", {}, 1.5, 1080, 795},
        {"the project's own scale wins", 1.0, 1.5, 720, 530}, {"too small a scale", 0.5, {}, 540, 398},
        {"too large a scale", 3.0, {}, 1440, 1060},           {"too small a default", {}, 0.2, 540, 398},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SorvanAudioProcessor processor;
        // The shared settings live while an instance does.
        auto& settings = plx::PresetManager::settingsFor("Sorvan");
        if (c.uiScale)
            processor.parameters.state.setProperty("uiScale", *c.uiScale, nullptr);
        if (c.defaultUiScale)
            settings.setValue("defaultUiScale", *c.defaultUiScale);
        else
            settings.removeValue("defaultUiScale");
        auto editor = openEditor(processor);
        EXPECT_EQ(editor->getWidth(), c.width);
        EXPECT_EQ(editor->getHeight(), c.height);
        // The state ends up with the scale really used, also when none was stored or it was out of
        // range: 0.5 is replaced by 540 / 720 = 0.75.
        EXPECT_NEAR(static_cast<double>(processor.parameters.state.getProperty("uiScale")), c.width / 720.0,
                    1e-6);
        editor.reset();
        settings.removeValue("defaultUiScale");
    }
}

TEST_F(EditorWindowTest, TheLookHasTheProductsColours)
{
    SorvanAudioProcessor processor;
    auto editor = openEditor(processor);
    auto& look = EditorTestAccess::look(*editor);
    EXPECT_EQ(&editor->getLookAndFeel(), &look);
    EXPECT_EQ(look.findColour(juce::ResizableWindow::backgroundColourId), juce::Colour(0xFF141619));
    EXPECT_EQ(look.findColour(juce::TooltipWindow::backgroundColourId), juce::Colour(0xFF24282E));
    EXPECT_EQ(look.findColour(juce::TooltipWindow::outlineColourId), juce::Colour(0xFF363B42));
    EXPECT_EQ(look.findColour(juce::TooltipWindow::textColourId), plx::Colours::text);
    EXPECT_EQ(look.accent.primary, juce::Colour(0xFF4CC3F0));
}

TEST_F(EditorWindowTest, OpeningWhileBypassedCoversEverythingBelowTheHeader)
{
    SorvanAudioProcessor processor;
    // Set before the window exists, so the cover has to be right from the start and not just after
    // a later switch.
    processor.softBypass.bypass->setValueNotifyingHost(1.0f);
    auto editor = openEditor(processor);
    EXPECT_TRUE(editor->dimmer.isVisible());
    // These are units of the unscaled 720 by 530 layout, whatever the window's scale: the area
    // starts at 48 and 48 + 482 = 530 reaches the bottom.
    EXPECT_EQ(editor->dimmer.getBounds(), juce::Rectangle<int>(0, 48, 720, 482));
}

TEST_F(EditorWindowTest, TheOpenPageComesFromTheStateAndTheTabBarStoresIt)
{
    SorvanAudioProcessor processor;
    processor.parameters.state.setProperty(studio::tabId, 9, nullptr);
    auto editor = openEditor(processor);
    auto& bar = EditorTestAccess::tabBar(*editor);
    EXPECT_EQ(bar.selected, 3) << "clamped";
    EXPECT_EQ(static_cast<int>(processor.parameters.state.getProperty(studio::tabId)), 9) << "kept";

    // Opening with an invalid page leaves the stored 9 alone; it takes a click on a tab to
    // overwrite it, here with 1.
    sorvan::uitest::OnDesktop window(*editor);
    window.click(bar, bar.tabArea(1).getCentre().toFloat());
    EXPECT_EQ(static_cast<int>(processor.parameters.state.getProperty(studio::tabId)), 1);
}
} // namespace
