// The header's main menu (compact layout) and the window-size box.
#include "framework/ui/HeaderBar.h"
#include "framework/ui/MenuLook.h"

#include <cmath>

namespace plx
{
namespace
{
constexpr int savePresetId = 1;
constexpr int guideId = 2;
constexpr int settingsId = 3;
constexpr int aboutId = 4;
constexpr int makeDefaultId = 5;
// A size entry's id is this base plus its percentage, so 125 % gets 1125. That keeps the sizes
// clear of the fixed ids above, and 0 stays free because the menu reports it when dismissed.
constexpr int sizeStepIds = 1000;

// A click that closed the menu on its own button must not open it again.
constexpr juce::uint32 reopenDelayMs = 200;

// Two percentages count as the same size when they differ by at most 1, which absorbs the rounding
// of the scales: 99 matches 100, 98 does not.
bool near(int percent, int other)
{
    return std::abs(percent - other) < 2;
}

juce::String percentText(int percent)
{
    return juce::String(percent) + "%";
}
} // namespace

int HeaderBar::currentPercent() const
{
    // The scale is taken relative to the base scale: a scale of 1.5 over a base of 1.2 gives 125.
    return juce::roundToInt(editor.getScale() / editor.baseScale * 100.0f);
}

int HeaderBar::defaultPercent() const
{
    return juce::roundToInt(static_cast<double>(editor.defaultScale()) / editor.baseScale * 100.0);
}

juce::PopupMenu HeaderBar::makeMenu()
{
    const int cur = currentPercent();
    const int def = defaultPercent();

    juce::PopupMenu sizes;
    for (const int p : editor.scalePercents)
    {
        juce::PopupMenu::Item item(percentText(p));
        item.itemID = sizeStepIds + p;
        item.isTicked = near(p, cur);
        // The size in use stays enabled even if it no longer fits the screen, so its tick is never
        // greyed out.
        item.isEnabled = item.isTicked || editor.fitsScreenAt(editor.scaleForPercent(p));
        // The screen test comes first, so a default size that does not fit reads "too big" and not
        // "default".
        item.shortcutKeyDescription = !item.isEnabled ? "too big" : near(p, def) ? "default" : "";
        sizes.addItem(item);
    }
    sizes.addSeparator();
    // When the current size is already the default, the entry only states so and cannot be chosen.
    const bool isDefault = near(cur, def);
    sizes.addItem(makeDefaultId,
                  isDefault ? percentText(cur) + " is the default"
                            : "Make " + percentText(cur) + " the default",
                  !isDefault);

    juce::PopupMenu menu;
    const auto addWithIcon = [&menu](int id, const juce::String& text, Icon icon) {
        juce::PopupMenu::Item item(text);
        item.itemID = id;
        item.image = MenuLook::icon(icon);
        menu.addItem(std::move(item));
    };
    addWithIcon(savePresetId, juce::String(juce::CharPointer_UTF8("Save preset\xe2\x80\xa6")), Icon::save);
    menu.addSeparator();
    if (onGuide)
        addWithIcon(guideId, "Guide", Icon::guide);
    addWithIcon(settingsId, "Settings", Icon::settings);
    juce::PopupMenu::Item size("UI size");
    // The item takes ownership of the submenu; sizes is moved from here and must not be used
    // below.
    size.subMenu = std::make_unique<juce::PopupMenu>(std::move(sizes));
    size.shortcutKeyDescription = percentText(cur);
    menu.addItem(std::move(size));
    menu.addSeparator();
    // Only the first letter stays a capital: a name DELTA would read "About Delta".
    juce::PopupMenu::Item about("About " + name.substring(0, 1).toUpperCase() +
                                name.substring(1).toLowerCase());
    about.itemID = aboutId;
    about.shortcutKeyDescription = getVersionInfo().version;
    menu.addItem(std::move(about));
    return menu;
}

void HeaderBar::showMenu()
{
    // The unsigned difference stays right when the 32-bit counter wraps: closed at 0xFFFFFFF0 and
    // clicked at 5 gives 21 ms, still within the delay.
    const auto now = juce::Time::getMillisecondCounter();
    if (now - menuClosedAt <= reopenDelayMs)
        return;
    if (menuLook == nullptr)
        menuLook = std::make_unique<MenuLook>(getLookAndFeel());

    // The menu opens asynchronously and outlives this call, so its look is kept in a member and
    // not in a local.
    auto menu = makeMenu();
    menu.setLookAndFeel(menuLook.get());
    // Keeps the button lit while the menu is open; menuChosen switches it off again.
    menuButton.setToggleState(true, juce::dontSendNotification);
    if (auto* parent = getParentComponent())
    {
        // Over everything but the menu, which the framework keeps on top: a press outside
        // the menu closes it and lands here, where it does nothing.
        menuClickCatcher.setWantsKeyboardFocus(false);
        // Together with toFront(false) below, this leaves the keyboard focus where it was when the
        // catcher appears or is clicked.
        menuClickCatcher.setMouseClickGrabsKeyboardFocus(false);
        parent->addAndMakeVisible(menuClickCatcher);
        menuClickCatcher.setBounds(parent->getLocalBounds());
        menuClickCatcher.toFront(false);
    }
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetComponent(&menuButton)
                           .withParentComponent(getParentComponent())
                           .withPreferredPopupDirection(juce::PopupMenu::Options::PopupDirection::downwards),
                       [header = juce::Component::SafePointer<HeaderBar>(this)](int id) {
                           // The result arrives later, when the header may already be gone with
                           // its window; the safe pointer is null then and the result is dropped.
                           if (header != nullptr)
                               header->menuChosen(id);
                       });
}

// Runs however the menu closes, with 0 when nothing was chosen. What showMenu set up is undone
// before the switch, because its cases return early: a catcher left in place would go on
// swallowing the clicks meant for the window.
void HeaderBar::menuChosen(int id)
{
    if (auto* parent = menuClickCatcher.getParentComponent())
        parent->removeChildComponent(&menuClickCatcher);
    menuButton.setToggleState(false, juce::dontSendNotification);
    menuClosedAt = juce::Time::getMillisecondCounter();
    switch (id)
    {
    case savePresetId:
        showPresetBrowser(true);
        return;
    case guideId:
        // The entry exists only while a guide is set, but the handler is checked again because the
        // choice comes later than the building of the menu.
        if (onGuide)
            onGuide();
        return;
    case settingsId:
        showSettings();
        return;
    case aboutId:
        showVersion();
        return;
    case makeDefaultId:
        if (editor.settingsProvider)
        {
            auto& settings = editor.settingsProvider();
            // Stores the scale itself, not the percentage shown in the menu, and saves it straight
            // away.
            settings.setValue("defaultUiScale", static_cast<double>(editor.getScale()));
            settings.saveIfNeeded();
        }
        return;
    default:
        // Turns the id back into its percentage, 1125 into 125. A dismissed menu's 0 falls through
        // here and does nothing.
        if (id > sizeStepIds)
            editor.setScale(editor.scaleForPercent(id - sizeStepIds));
        return;
    }
}

// Item ids in the box are the percentages themselves, so a selected id can be compared directly
// with a size step.
void HeaderBar::updateScaleBox()
{
    const auto& steps = editor.scalePercents;
    // Zero entries are left out of the count as they are left out of the box: a combo box reserves
    // id 0 for "nothing selected".
    const int wanted = steps.size() - static_cast<int>(std::count(steps.begin(), steps.end(), 0));
    const int items = sizeBox.getNumItems();
    // A different number of steps or a different first step counts as a new list. Clearing the box
    // also resets its selection to 0, so the check for a pending choice below lets the current
    // size be selected afresh.
    if (items != wanted || (items > 0 && sizeBox.getItemId(0) != steps.getFirst()))
    {
        sizeBox.clear(juce::dontSendNotification);
        for (const int p : steps)
            if (p != 0)
                sizeBox.addItem(percentText(p), p);
    }

    // The box tells of a choice asynchronously; a poll in between must not put the old size
    // back, or the choice is lost.
    const int selected = sizeBox.getSelectedId();
    // With 100 shown last and 125 just picked, the two ids differ and the box is left alone. A
    // selection of 0 is only the text of an in-between size, never a pending choice.
    if (selected != 0 && selected != shownSizeId)
        return;

    const int cur = currentPercent();
    for (const int p : steps)
    {
        if (near(p, cur))
        {
            if (selected != p)
                sizeBox.setSelectedId(p, juce::dontSendNotification);
            shownSizeId = p;
            return;
        }
    }
    // No step is near the current size, for example 110 between 100 and 125: the box shows "110%"
    // as plain text, which leaves no id selected, and 0 records that. If the text is already
    // there, nothing is touched.
    shownSizeId = 0;
    if (sizeBox.getSelectedId() == 0 && sizeBox.getText() == percentText(cur))
        return;
    sizeBox.setText(percentText(cur), juce::dontSendNotification);
}

void HeaderBar::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        updateScaleBox();
}
} // namespace plx
