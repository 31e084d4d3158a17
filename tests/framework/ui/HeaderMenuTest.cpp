#include "framework/ui/HeaderBar.h"
#include "framework/ui/ScreenArea.h"
#include "framework/ui/SettingsModal.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using sorvan::uitest::HeaderEditor;
using sorvan::uitest::openMenus;
using sorvan::uitest::pumpMessages;

struct Entry
{
    int id;
    juce::String text;
    bool ticked, enabled;
    juce::String note;
};

std::vector<Entry> entries(const juce::PopupMenu& menu)
{
    std::vector<Entry> list;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (!item.isSeparator)
            list.push_back(
                {item.itemID, item.text, item.isTicked, item.isEnabled, item.shortcutKeyDescription});
    }
    return list;
}

const juce::PopupMenu* sizeMenu(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            return it.getItem().subMenu.get();
    return nullptr;
}

void expectEntries(const std::vector<Entry>& actual, const std::vector<Entry>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        if (expected[i].id != 0) // a submenu's own id is the framework's
            EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].ticked, expected[i].ticked);
        EXPECT_EQ(actual[i].enabled, expected[i].enabled);
        EXPECT_EQ(actual[i].note, expected[i].note);
    }
}

struct HeaderMenuTest : ::testing::Test
{
    void SetUp() override
    {
        plx::ScreenArea::setProvider([](auto) { return juce::Rectangle<int>(0, 0, 1400, 800); });
        settings().removeValue("defaultUiScale");
    }
    void TearDown() override
    {
        plx::ScreenArea::setProvider({});
        settings().removeValue("defaultUiScale");
    }
    static juce::PropertiesFile& settings() { return plx::PresetManager::settingsFor("Sorvan"); }

    SorvanAudioProcessor processor;
};

TEST_F(HeaderMenuTest, MainMenuGathersSaveGuideSettingsSizeAndAbout)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    const auto version = h.getVersionInfo().version;
    const auto ellipsis = juce::String(juce::CharPointer_UTF8("Save preset\xe2\x80\xa6"));
    expectEntries(entries(h.makeMenu()), {{1, ellipsis, false, true, ""},
                                          {3, "Settings", false, true, ""},
                                          {0, "UI size", false, true, "100%"},
                                          {4, "About Sorvan", false, true, version}});
    h.setGuide([] {}, "What every control does");
    const auto withGuide = entries(h.makeMenu());
    ASSERT_EQ(withGuide.size(), 5u);
    EXPECT_EQ(withGuide[1].id, 2);
    EXPECT_EQ(withGuide[1].text, "Guide");
}

TEST_F(HeaderMenuTest, SizeStepsTickTheCurrentAndMarkWhatDoesNotFit)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    // 1400 × 800: up to 100 % fits (662 + 40 ≤ 800).
    auto menu = h.makeMenu();
    expectEntries(entries(*sizeMenu(menu)), {{1060, "60%", false, true, ""},
                                             {1080, "80%", false, true, ""},
                                             {1100, "100%", true, true, "default"},
                                             {1120, "120%", false, false, "too big"},
                                             {1140, "140%", false, false, "too big"},
                                             {1160, "160%", false, false, "too big"},
                                             {5, "100% is the default", false, false, ""}});

    // The current step stays enabled even when it does not fit; a saved default elsewhere.
    editor.setScale(1.5f);
    settings().setValue("defaultUiScale", 1.25);
    menu = h.makeMenu();
    const auto steps = entries(*sizeMenu(menu));
    EXPECT_TRUE(steps[3].ticked);
    EXPECT_TRUE(steps[3].enabled);
    EXPECT_EQ(steps[3].note, "");
    EXPECT_EQ(steps[2].note, "default");
    EXPECT_EQ(steps[6].text, "Make 120% the default");
    EXPECT_TRUE(steps[6].enabled);
}

TEST_F(HeaderMenuTest, MakeDefaultSavesTheWindowScaleItself)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    editor.setSize(1000, 736);
    EXPECT_EQ(h.sizeBox.getSelectedId(), 0);
    EXPECT_EQ(h.sizeBox.getText(), "111%");
    auto menu = h.makeMenu();
    const auto steps = entries(*sizeMenu(menu));
    for (const auto& step : steps)
        EXPECT_FALSE(step.ticked) << step.text;
    EXPECT_EQ(steps.back().text, "Make 111% the default");

    h.menuChosen(5);
    EXPECT_NEAR(settings().getDoubleValue("defaultUiScale"), 1000.0 / 720.0, 1e-6);
    // Saved at once: the file on disk holds it.
    juce::PropertiesFile onDisk(plx::PresetManager::appDataFolder("Sorvan").getChildFile("Sorvan.settings"),
                                juce::PropertiesFile::Options());
    EXPECT_NEAR(onDisk.getDoubleValue("defaultUiScale"), 1000.0 / 720.0, 1e-6);
    EXPECT_EQ(entries(*sizeMenu(h.makeMenu())).back().text, "111% is the default");

    // A saved default of 1.5 marks the 120 % step.
    settings().setValue("defaultUiScale", 1.5);
    editor.setScale(1.25f);
    const auto marked = entries(*sizeMenu(h.makeMenu()));
    EXPECT_EQ(marked[3].note, "too big");
    plx::ScreenArea::setProvider({});
    EXPECT_EQ(entries(*sizeMenu(h.makeMenu()))[3].note, "default");
    EXPECT_EQ(entries(*sizeMenu(h.makeMenu())).back().text, "Make 100% the default");
}

TEST_F(HeaderMenuTest, SizeBoxFollowsTheWindowAtEveryStep)
{
    HeaderEditor editor(processor, sorvan::uitest::HeaderLayout::icons);
    auto& h = editor.header;
    for (const int p : {60, 80, 100, 120, 140, 160})
    {
        h.menuChosen(1000 + p);
        EXPECT_EQ(editor.getWidth(), juce::roundToInt(720.0f * editor.scaleForPercent(p)));
        EXPECT_EQ(h.sizeBox.getSelectedId(), p);
        EXPECT_EQ(h.sizeBox.getText(), juce::String(p) + "%");
    }
    h.menuChosen(1140);
    EXPECT_EQ(editor.getBounds().getWidth(), 1260);
    EXPECT_EQ(editor.getBounds().getHeight(), 928);

    // Choosing in the box resizes the window; the box then shows the new size. The box tells
    // of the choice later, and a poll in between must not undo it.
    h.sizeBox.setSelectedId(80);
    h.refresh();
    pumpMessages();
    EXPECT_EQ(editor.getWidth(), 720);
    EXPECT_EQ(h.sizeBox.getSelectedId(), 80);

    // New steps rebuild the box.
    editor.scalePercents = {50, 100};
    h.refresh();
    EXPECT_EQ(h.sizeBox.getNumItems(), 2);
    EXPECT_EQ(h.sizeBox.getItemId(0), 50);
}

// A click within 200 ms of the menu's closing leaves it shut. On a machine so busy that more
// time went by before the click was handled, the click opens the menu, as it should: then
// the check is left out and the menu closed again.
void expectShutIfWithin200msOfClosing(plx::HeaderBar& h, const char* what)
{
    if (juce::Time::getMillisecondCounter() - h.menuClosedAt <= 200)
    {
        EXPECT_FALSE(h.menuButton.getToggleState()) << what;
        EXPECT_TRUE(openMenus(h).empty()) << what;
    }
    else if (h.menuButton.getToggleState())
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(20);
    }
}

TEST_F(HeaderMenuTest, AClickWithin200msOfClosingDoesNotReopen)
{
    HeaderEditor editor(processor);
    sorvan::uitest::OnDesktop window(editor);
    auto& h = editor.header;
    h.showMenu();
    EXPECT_TRUE(h.menuButton.getToggleState());
    EXPECT_NE(h.menuLook, nullptr);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(20);
    EXPECT_FALSE(h.menuButton.getToggleState());
    EXPECT_NE(h.menuClosedAt, 0u);

    h.showMenu();
    expectShutIfWithin200msOfClosing(h, "reopened by the click that closed it");
    pumpMessages(220);
    h.showMenu();
    EXPECT_TRUE(h.menuButton.getToggleState());
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(20);
}

// Without a compositing window manager the framework takes any popup window for opaque and
// fills it white first, and it frames a menu inside a parent with a dark square; the menu is
// drawn inside the editor, so its corners can stay clear.
TEST_F(HeaderMenuTest, TheMenuAndItsSizeSubmenuKeepTheirCornersClear)
{
    HeaderEditor editor(processor);
    sorvan::uitest::OnDesktop window(editor);
    auto& h = editor.header;
    h.showMenu();
    ASSERT_EQ(openMenus(h).size(), 1u);
    sorvan::uitest::openSizeSubmenu(h);
    const auto menus = openMenus(h);
    ASSERT_EQ(menus.size(), 2u);
    for (auto* menu : menus)
    {
        EXPECT_FALSE(menu->isOpaque());
        const auto image = sorvan::uitest::paintToImage(*menu);
        const int r = image.getWidth() - 1, b = image.getHeight() - 1;
        for (const auto& corner : {juce::Point<int>(0, 0), {r, 0}, {0, b}, {r, b}})
            EXPECT_EQ(image.getPixelAt(corner.x, corner.y).getAlpha(), 0) << corner.toString();
    }
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(20);
}

// Closing the menu by a click elsewhere in the window is all that click does.
TEST_F(HeaderMenuTest, TheClickThatClosesTheMenuActsOnNothingElse)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    juce::TextButton under("Under");
    int clicks = 0;
    under.onClick = [&clicks] { ++clicks; };
    h.getParentComponent()->addAndMakeVisible(under);
    under.setBounds(40, 400, 120, 40);
    sorvan::uitest::OnDesktop window(editor);
    const auto centre = under.getLocalBounds().getCentre().toFloat();
    window.click(under, centre);
    ASSERT_EQ(clicks, 1);

    h.showMenu();
    ASSERT_TRUE(h.menuButton.getToggleState());
    window.click(under, centre);
    pumpMessages(20);
    EXPECT_EQ(clicks, 1) << "the click went through to the control under it";
    EXPECT_FALSE(h.menuButton.getToggleState());
    EXPECT_TRUE(openMenus(h).empty());

    // On its own button the click closes the menu and does not open it again.
    pumpMessages(220);
    h.showMenu();
    window.click(h.menuButton, h.menuButton.getLocalBounds().getCentre().toFloat());
    pumpMessages(20);
    expectShutIfWithin200msOfClosing(h, "reopened by the click that closed it");

    window.click(under, centre);
    EXPECT_EQ(clicks, 2) << "the window works as before once the menu is closed";
}

TEST_F(HeaderMenuTest, MenuItemsOpenTheirOverlays)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    int guides = 0;
    h.setGuide([&guides] { ++guides; }, "What every control does");
    h.menuChosen(2);
    EXPECT_EQ(guides, 1);
    h.menuChosen(3);
    EXPECT_NE(dynamic_cast<plx::SettingsModal*>(editor.modal.get()), nullptr);
    h.menuChosen(4);
    EXPECT_NE(dynamic_cast<plx::VersionModal*>(editor.modal.get()), nullptr);
    h.menuChosen(0);
    EXPECT_NE(dynamic_cast<plx::VersionModal*>(editor.modal.get()), nullptr);
}
} // namespace
