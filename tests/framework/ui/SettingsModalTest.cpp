/*
 * Checks the settings overlay together with the header that opens it: a choice between its two
 * buttons goes both to the processor's own flag and to a settings file that later processors start
 * from. The fixture supplies the processor; each test builds an editor on it and opens the overlay
 * through the header. Clicks made with triggerClick are posted, so messages have to be pumped
 * before a result is checked. The settings outlast a test, so the key is removed after each one.
 */
#include "framework/ui/SettingsModal.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using juce::Rectangle;
using sorvan::uitest::HeaderEditor;
using sorvan::uitest::pumpMessages;

juce::PropertiesFile& settings()
{
    return plx::PresetManager::settingsFor("Sorvan");
}

// What another instance would read: the settings file as it stands on disk.
juce::var onDisk(const juce::String& key)
{
    // A fresh object reads the file as it is built, so a change still held unsaved in settings()
    // does not show here.
    juce::PropertiesFile file(plx::PresetManager::appDataFolder("Sorvan").getChildFile("Sorvan.settings"),
                              juce::PropertiesFile::Options());
    // A missing key gives a void var, since getBoolValue alone could not tell "not set" from a
    // stored false.
    return file.containsKey(key) ? juce::var(file.getBoolValue(key)) : juce::var();
}

struct SettingsModalTest : ::testing::Test
{
    void TearDown() override
    {
        settings().removeValue("stopCutsTail");
        settings().saveIfNeeded();
    }

    // The editor's modal slot owns the overlay: opening another one deletes it, and the returned
    // reference ends with it.
    plx::SettingsModal& open(HeaderEditor& editor)
    {
        editor.header.showSettings();
        auto* modal = dynamic_cast<plx::SettingsModal*>(editor.modal.get());
        EXPECT_NE(modal, nullptr);
        return *modal;
    }

    SorvanAudioProcessor processor;
};

TEST_F(SettingsModalTest, OpensOnTheInstancesOwnChoice)
{
    for (const bool cuts : {false, true})
    {
        processor.softBypass.cutsTailOnStop = cuts;
        HeaderEditor editor(processor);
        auto& modal = open(editor);
        EXPECT_EQ(modal.cutTailButton.getToggleState(), cuts);
        EXPECT_EQ(modal.ringOutButton.getToggleState(), !cuts);
    }
}

TEST_F(SettingsModalTest, AChoiceActsAtOnceAndIsSharedWithEveryInstance)
{
    HeaderEditor editor(processor);
    auto& modal = open(editor);
    ASSERT_TRUE(onDisk("stopCutsTail").isVoid());

    modal.cutTailButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE(processor.softBypass.cutsTailOnStop.load());
    EXPECT_TRUE(modal.cutTailButton.getToggleState());
    EXPECT_FALSE(modal.ringOutButton.getToggleState());
    EXPECT_EQ(onDisk("stopCutsTail"), juce::var(true));
    EXPECT_EQ(editor.modal.get(), &modal) << "choosing does not close";

    // Another instance built now starts from the shared setting.
    SorvanAudioProcessor other;
    EXPECT_TRUE(other.softBypass.cutsTailOnStop.load());

    modal.ringOutButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE(processor.softBypass.cutsTailOnStop.load());
    // Going back to ringing out stores false; it does not remove the key, which would read as
    // void.
    EXPECT_EQ(onDisk("stopCutsTail"), juce::var(false));
}

TEST_F(SettingsModalTest, ClosesOnEscapeAndOutsideTheCardOnly)
{
    HeaderEditor editor(processor);
    sorvan::uitest::OnDesktop window(editor);
    const auto command = juce::ModifierKeys::commandModifier;
    struct Case
    {
        juce::KeyPress key;
        bool closes;
    };
    for (const auto& c :
         {Case{juce::KeyPress(juce::KeyPress::escapeKey), true},
          Case{juce::KeyPress(juce::KeyPress::escapeKey, command, 0), false},
          Case{juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false},
          Case{juce::KeyPress(juce::KeyPress::returnKey), false}})
    {
        auto& modal = open(editor);
        int closes = 0;
        // Takes the place of the hook set on opening, so closing is only counted and the overlay
        // stays in its slot.
        modal.onClose = [&closes] { ++closes; };
        EXPECT_EQ(modal.keyPressed(c.key), c.closes) << c.key.getTextDescription();
        EXPECT_EQ(closes, c.closes ? 1 : 0) << c.key.getTextDescription();
    }

    auto& modal = open(editor);
    int closes = 0;
    modal.onClose = [&closes] { ++closes; };
    const auto card = modal.card();
    // 6 px in from the card's corner still counts as inside; x = 20 below is left of the card,
    // which starts at 130.
    window.click(modal, card.getTopLeft().toFloat() + juce::Point<float>(6.0f, 6.0f));
    EXPECT_EQ(closes, 0);
    window.click(modal, {20.0f, 300.0f});
    EXPECT_EQ(closes, 1);

    // Closed for real through the editor: the close button.
    auto& closing = open(editor);
    closing.closeButton.triggerClick();
    // Runs the posted click and then the posted delete that empties the slot.
    pumpMessages();
    EXPECT_EQ(editor.modal, nullptr);
}

TEST_F(SettingsModalTest, CardMakesRoomForTheProductsSection)
{
    HeaderEditor editor(processor);
    editor.header.makeExtraSettings = [] { return std::make_unique<juce::Component>(); };
    editor.header.extraSettingsHeight = 106;
    auto& modal = open(editor);
    // The section adds its height and a 22 px gap: 208 + 106 + 22 = 336, centred at (530 - 336) /
    // 2 = 97. The two choices share its 412 px width: 203 + 6 + 203.
    EXPECT_EQ(modal.card(), Rectangle<int>(130, 97, 460, 336));
    ASSERT_NE(modal.extra, nullptr);
    EXPECT_EQ(modal.extra->getBounds(), Rectangle<int>(154, 167, 412, 106));
    EXPECT_EQ(modal.ringOutButton.getBounds(), Rectangle<int>(154, 321, 203, 28));
    EXPECT_EQ(modal.cutTailButton.getBounds(), Rectangle<int>(363, 321, 203, 28));
    EXPECT_EQ(modal.closeButton.getY(), 383);
    EXPECT_EQ(modal.closeButton.getBounds().getCentreX(), 360);

    editor.header.makeExtraSettings = nullptr;
    auto& plain = open(editor);
    EXPECT_EQ(plain.card(), Rectangle<int>(130, 161, 460, 208));
    EXPECT_EQ(plain.ringOutButton.getY(), 161 + 70 + 26);
}
} // namespace
