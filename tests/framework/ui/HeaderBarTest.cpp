#include "framework/ui/HeaderBar.h"
#include "framework/ui/TextWidth.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using juce::Rectangle;
using sorvan::uitest::HeaderEditor;
using sorvan::uitest::HeaderLayout;
using sorvan::uitest::pumpMessages;
using Look = plx::GunmetalLookAndFeel;

int ceilWidth(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(plx::textWidth(font, text)));
}

// The name button's width as the icon layout with the maker's mark measures it.
int markedNameWidth(const juce::String& name)
{
    return std::max(ceilWidth(Look::spacedFont(16.0f, true, 5.0f), name),
                    ceilWidth(Look::spacedFont(8.5f, true, 4.0f), "QUENLID")) +
           49;
}

int textNameWidth(const juce::String& name)
{
    return ceilWidth(Look::spacedFont(22.0f, true, 3.5f), name) + 12;
}

juce::Button* findButton(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton(*child, text))
            return found;
    }
    return nullptr;
}

struct HeaderBarTest : ::testing::Test
{
    SorvanAudioProcessor processor;
};

// The header has no notice line: a star the settings file can't take opens the browser to
// say why, and the star shows what the file holds.
TEST_F(HeaderBarTest, AStarTheSettingsFileCantTakeSaysWhyInTheBrowser)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    {
        const sorvan::uitest::SettingsFileAtItsCap full;
        h.favouriteButton.triggerClick();
        pumpMessages();
    }
    EXPECT_FALSE(processor.presets.isFavourite("Init"));
    EXPECT_FALSE(h.favouriteButton.getToggleState());
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->notice,
              "Couldn't add " + plx::quoted("Init") + " to Favourites: the settings file is full");

    // With room again the star lands; the open browser stays as it is.
    h.favouriteButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE(processor.presets.isFavourite("Init"));
    EXPECT_TRUE(h.favouriteButton.getToggleState());
    EXPECT_EQ(editor.modal.get(), browser);
    h.favouriteButton.triggerClick(); // the settings are the whole program's: left as found
    pumpMessages();
    EXPECT_FALSE(processor.presets.isFavourite("Init"));
}

TEST_F(HeaderBarTest, CompactLayoutCentresTheBoxBetweenNameAndBypass)
{
    HeaderEditor editor(processor, HeaderLayout::compact);
    auto& h = editor.header;
    ASSERT_LE(14 + markedNameWidth("SORVAN"), 196) << "the name must leave the box centred";
    EXPECT_EQ(h.nameButton.getBounds(), Rectangle<int>(14, 0, markedNameWidth("SORVAN"), 48));
    EXPECT_EQ(h.menuButton.getBounds(), Rectangle<int>(672, 10, 32, 28));
    EXPECT_EQ(h.bypassButton.getBounds(), Rectangle<int>(638, 10, 32, 28));
    EXPECT_EQ(h.presetBox.getBounds(), Rectangle<int>(210, 10, 300, 28));
    EXPECT_EQ(h.presetBox.textInset, 64);
    EXPECT_EQ(h.previousButton.getBounds(), Rectangle<int>(212, 12, 26, 24));
    EXPECT_EQ(h.nextButton.getBounds(), Rectangle<int>(482, 12, 26, 24));
    EXPECT_EQ(h.favouriteButton.getBounds(), Rectangle<int>(450, 10, 30, 28));
    EXPECT_EQ(h.undoGroup, Rectangle<int>(518, 10, 64, 28));
    EXPECT_EQ(h.undoButton.getBounds(), Rectangle<int>(520, 10, 28, 28));
    EXPECT_EQ(h.redoButton.getBounds(), Rectangle<int>(552, 10, 28, 28));

    // A name long enough to push the box off centre: it keeps 150 and starts after the name.
    HeaderEditor wide(processor, HeaderLayout::compact, "SORVANSORVANSOR");
    const int left = wide.header.nameButton.getRight() + 14;
    ASSERT_GE(left, 285);
    ASSERT_LE(left, 404);
    EXPECT_EQ(wide.header.presetBox.getBounds(), Rectangle<int>(left, 10, 150, 28));
}

TEST_F(HeaderBarTest, IconLayoutBoxWidthFollowsTheRoomLeft)
{
    const int left = 14 + markedNameWidth("SORVAN") + 14;
    // Right of the box: size 66, gap 8, bypass 30, gap 2, settings 30, inside a 16-unit margin.
    struct Case
    {
        int avail, box;
    };
    for (const auto c : {Case{120, 120}, Case{200, 150}, Case{350, 200}, Case{500, 250}})
    {
        const int width = left + c.avail + 152;
        HeaderEditor editor(processor, HeaderLayout::icons, "SORVAN", width);
        auto& h = editor.header;
        SCOPED_TRACE(c.avail);
        EXPECT_EQ(h.sizeBox.getBounds(), Rectangle<int>(width - 16 - 66, 12, 66, 24));
        EXPECT_EQ(h.bypassButton.getBounds(), Rectangle<int>(width - 16 - 66 - 8 - 30, 10, 30, 28));
        EXPECT_EQ(h.settingsButton.getBounds(),
                  Rectangle<int>(width - 16 - 66 - 8 - 30 - 2 - 30, 10, 30, 28));
        EXPECT_EQ(h.presetBox.getBounds(), Rectangle<int>(left, 10, c.box, 28));
        EXPECT_EQ(h.previousButton.getBounds(), Rectangle<int>(left + 2, 12, 26, 24));
        EXPECT_EQ(h.nextButton.getBounds(), Rectangle<int>(left + c.box - 28, 12, 26, 24));
        // The rest, from the left: gap 10, favourite, save, gap 10, undo, redo; cut short when
        // there is no room.
        const int rest = c.avail - c.box;
        const auto slot = [&](int from, int w) { return std::clamp(rest - from, 0, w); };
        EXPECT_EQ(h.favouriteButton.getWidth(), slot(10, 30));
        EXPECT_EQ(h.savePresetButton.getWidth(), slot(40, 30));
        EXPECT_EQ(h.redoButton.getWidth(), slot(110, 30));
        if (rest >= 130)
            EXPECT_EQ(h.redoButton.getBounds(), Rectangle<int>(left + c.box + 110, 10, 30, 28));
    }
}

TEST_F(HeaderBarTest, TextLayoutReadsFromNameToSize)
{
    const int save = ceilWidth(Look::spacedFont(12.0f, true, 1.0f), "SAVE") + 24;
    const int k = textNameWidth("SORVAN") + 26 + ceilWidth(Look::spacedFont(11.0f, false, 1.2f), "REVERB");
    // Everything right of the box takes 320 units plus SAVE, inside a 16-unit margin.
    struct Case
    {
        int space, box;
    };
    for (const auto c : {Case{170, 140}, Case{200, 164}, Case{300, 210}})
    {
        const int width = c.space + k + 352 + save;
        HeaderEditor editor(processor, HeaderLayout::text, "SORVAN", width);
        auto& h = editor.header;
        SCOPED_TRACE(c.space);
        EXPECT_EQ(h.nameButton.getBounds(), Rectangle<int>(14, 0, textNameWidth("SORVAN"), 48));
        const int r = width - 16;
        EXPECT_EQ(h.sizeBox.getBounds(), Rectangle<int>(r - 74, 10, 74, 28));
        EXPECT_EQ(h.bypassButton.getBounds(), Rectangle<int>(r - 116, 10, 32, 28));
        EXPECT_EQ(h.settingsButton.getBounds(), Rectangle<int>(r - 152, 10, 32, 28));
        EXPECT_EQ(h.redoButton.getBounds(), Rectangle<int>(r - 196, 10, 32, 28));
        EXPECT_EQ(h.undoButton.getBounds(), Rectangle<int>(r - 232, 10, 32, 28));
        EXPECT_EQ(h.saveButton.getBounds(), Rectangle<int>(r - 244 - save, 10, save, 28));
        EXPECT_EQ(h.favouriteButton.getBounds(), Rectangle<int>(r - 280 - save, 10, 32, 28));
        EXPECT_EQ(h.nextButton.getBounds(), Rectangle<int>(r - 316 - save, 10, 32, 28));
        EXPECT_EQ(h.presetBox.getBounds(), Rectangle<int>(r - 320 - save - c.box, 10, c.box, 28));
        EXPECT_EQ(h.previousButton.getBounds(), Rectangle<int>(r - 356 - save - c.box, 10, 32, 28));
        EXPECT_EQ(h.presetBox.textInset, 34);
    }
}

TEST_F(HeaderBarTest, EachLayoutShowsItsOwnChildren)
{
    struct Case
    {
        HeaderLayout layout;
        bool guide;
        bool save, savePreset, guideButton, settings, size, menu;
    };
    const Case cases[] = {
        {HeaderLayout::compact, true, false, false, false, false, false, true},
        {HeaderLayout::icons, false, false, true, false, true, true, false},
        {HeaderLayout::icons, true, false, true, true, true, true, false},
        {HeaderLayout::text, false, true, false, false, true, true, false},
    };
    for (const auto& c : cases)
    {
        HeaderEditor editor(processor, c.layout);
        auto& h = editor.header;
        if (c.guide)
            h.setGuide([] {}, "What every control does");
        SCOPED_TRACE(static_cast<int>(c.layout) * 2 + (c.guide ? 1 : 0));
        EXPECT_EQ(h.saveButton.isVisible(), c.save);
        EXPECT_EQ(h.savePresetButton.isVisible(), c.savePreset);
        EXPECT_EQ(h.guideButton.isVisible(), c.guideButton);
        EXPECT_EQ(h.settingsButton.isVisible(), c.settings);
        EXPECT_EQ(h.sizeBox.isVisible(), c.size);
        EXPECT_EQ(h.menuButton.isVisible(), c.menu);
        for (auto* always : std::initializer_list<juce::Component*>{
                 &h.nameButton, &h.presetBox, &h.previousButton, &h.nextButton, &h.favouriteButton,
                 &h.undoButton, &h.redoButton, &h.bypassButton})
            EXPECT_TRUE(always->isVisible()) << always->getName();
        if (c.guide && c.layout == HeaderLayout::icons)
            EXPECT_EQ(h.guideButton.getRight(), h.settingsButton.getX() - 2);
    }
}

TEST_F(HeaderBarTest, RefreshShowsNameDirtyMarkFavouriteAndHistory)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    EXPECT_EQ(h.presetBox.getButtonText(), "Init");
    EXPECT_FALSE(h.undoButton.isEnabled());

    auto* decay = processor.parameters.getParameter("decay");
    processor.undo.beginChange();
    decay->setValueNotifyingHost(0.8f);
    processor.undo.endChange();
    h.refresh();
    EXPECT_EQ(h.presetBox.getButtonText(), "Init *");
    EXPECT_TRUE(h.undoButton.isEnabled());
    EXPECT_FALSE(h.redoButton.isEnabled());

    h.undoButton.triggerClick();
    pumpMessages();
    EXPECT_NE(decay->getValue(), 0.8f);
    EXPECT_TRUE(h.redoButton.isEnabled());

    h.favouriteButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE(processor.presets.isFavourite("Init"));
    EXPECT_TRUE(h.favouriteButton.getToggleState());
    h.favouriteButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE(processor.presets.isFavourite("Init"));
    EXPECT_FALSE(h.favouriteButton.getToggleState());

    // Loading a preset clears the mark at the next refresh.
    h.nextButton.triggerClick();
    pumpMessages();
    EXPECT_EQ(h.presetBox.getButtonText(), processor.presets.getName());
    EXPECT_FALSE(h.presetBox.getButtonText().endsWith(" *"));
}

TEST_F(HeaderBarTest, UndoAbandonsAGestureStillHeld)
{
    HeaderEditor editor(processor);
    auto* mix = processor.parameters.getParameter("mix");
    const float start = mix->getValue();
    processor.undo.beginChange();
    mix->setValueNotifyingHost(0.9f);
    processor.undo.endChange();
    // A knob grabbed again and still held when undo is pressed.
    processor.undo.beginChange();
    mix->setValueNotifyingHost(0.2f);
    editor.header.refresh();
    editor.header.undoButton.triggerClick();
    pumpMessages();
    EXPECT_FLOAT_EQ(mix->getValue(), start);
    // The abandoned gesture's end records nothing, so the undone step can still be redone.
    processor.undo.endChange();
    EXPECT_TRUE(processor.undo.manager.canRedo());
}

TEST_F(HeaderBarTest, HostBypassReachesTheHeaderWithinOnePoll)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    std::vector<bool> calls;
    h.onBypassChanged = [&calls](bool on) { calls.push_back(on); };
    EXPECT_TRUE(h.bypassButton.getToggleState());
    EXPECT_EQ(h.getTimerInterval(), 1000 / 15);

    // One poll, whenever the timer gets to it: a busy machine delays polls, not what one shows.
    processor.softBypass.bypass->setValueNotifyingHost(1.0f);
    pumpMessages();
    h.timerCallback();
    EXPECT_FALSE(h.bypassButton.getToggleState());
    EXPECT_EQ(calls, std::vector<bool>{true});

    // The header's own switch: one gesture, and the state comes back once.
    sorvan::uitest::GestureCounter gestures(processor);
    h.bypassButton.triggerClick();
    pumpMessages(120);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    EXPECT_FALSE(processor.softBypass.bypass->get());
    EXPECT_TRUE(h.bypassButton.getToggleState());
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

TEST_F(HeaderBarTest, ASteadyHeaderRepaintsNothing)
{
    HeaderEditor editor(processor);
    sorvan::uitest::RepaintWatch watch(editor.header);

    // Six polls of the timer's, or fewer on a busy machine, and six more.
    pumpMessages(400);
    for (int poll = 0; poll < 6; ++poll)
        editor.header.timerCallback();
    EXPECT_EQ(watch.repainted.size(), 0u) << watch.names().joinIntoString(", ");

    // A change repaints what shows it, once: at the next poll, whenever the timer gets to it
    // (a busy machine delays polls), and not again at later ones.
    processor.parameters.getParameter("decay")->setValueNotifyingHost(0.7f);
    pumpMessages();
    editor.header.timerCallback();
    EXPECT_GE(watch.repainted.size(), 1u);
    const auto afterChange = watch.repainted.size();
    pumpMessages(200);
    editor.header.timerCallback();
    EXPECT_EQ(watch.repainted.size(), afterChange);
}

TEST_F(HeaderBarTest, PresetBoxAndSaveOpenTheBrowserBelowTheHeader)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    int actions = 0;
    h.browserAction = {"MATCH", "tip", [&actions] { ++actions; }};

    h.presetBox.triggerClick();
    pumpMessages();
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getBounds(), Rectangle<int>(0, 0, 720, 530));
    browser->onClose();
    pumpMessages();
    EXPECT_EQ(editor.modal, nullptr);

    // The menu's save item and the layout's save buttons all open the browser.
    h.menuChosen(1);
    EXPECT_NE(dynamic_cast<plx::PresetBrowser*>(editor.modal.get()), nullptr);
    h.showSettings();
    h.savePresetButton.triggerClick();
    pumpMessages();
    EXPECT_NE(dynamic_cast<plx::PresetBrowser*>(editor.modal.get()), nullptr);

    // The extra action closes the browser and then runs.
    auto* action = findButton(*editor.modal, "MATCH");
    ASSERT_NE(action, nullptr);
    action->triggerClick();
    pumpMessages();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(editor.modal, nullptr);
}
} // namespace
