// The browser's list: the entries, the sidebar's categories and the rebuild that turns the
// open category and the search text into rows.

#include "framework/presets/PresetFiles.h"
#include "framework/ui/PresetBrowser.h"

#include <algorithm>

namespace plx
{
// Factory presets come first in their own order, each carrying its index in `presets.factories`
// and no file. User presets follow, sorted by listedBefore, with index -1 and their file. The rest
// of the browser uses the sign of the index to tell the two apart, and rebuild() keeps this order
// for the rows.
std::vector<PresetBrowser::Entry> PresetBrowser::allEntries() const
{
    std::vector<Entry> result;
    for (size_t i = 0; i < presets.factories.size(); ++i)
        result.push_back({presets.factories[i].name, presets.factories[i].category, static_cast<int>(i), {}});

    auto user = presets.listUserPresets();
    std::sort(user.begin(), user.end(),
              [](const auto& a, const auto& b) { return listedBefore(a.name, b.name); });
    for (const auto& preset : user)
        result.push_back({preset.name, preset.category, -1, preset.file});
    return result;
}

// The order is fixed: the two collective names, the factory categories as they first appear,
// "User", then the folders. `folders` must be refreshed before this is called, as rebuild() does,
// because a category missing from the result counts as gone.
juce::StringArray PresetBrowser::getCategoryNames() const
{
    juce::StringArray names{"Favourites", "All"};
    juce::StringArray factoryCategories;
    for (const auto& factory : presets.factories)
        if (!factoryCategories.contains(factory.category))
            factoryCategories.add(factory.category);
    names.addArray(factoryCategories);
    names.add("User");
    names.addArray(folders);
    return names;
}

void PresetBrowser::selectCategory(const juce::String& name)
{
    category = name;
    // The search would override the category, so it is emptied first, and silently so that the
    // field's own change handler does not run alongside the rebuild below.
    searchField.setText({}, juce::dontSendNotification);
    rebuild({}, Row::showing);
}

// Takes the rows off the screen at once but deletes them later, from the message loop. A row's
// handler can thus call rebuild() and return into an object that still exists.
void PresetBrowser::retireRows()
{
    // Runs backwards so that removing a row does not shift the ones still to come.
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows[i];
        row->setVisible(false);
        list.removeChildComponent(row);
        retiredRows.add(rows.removeAndReturn(i));
    }
    // Posted at every rebuild: the rows may be retired from inside one of their own handlers.
    juce::MessageManager::callAsync([browser = juce::Component::SafePointer<PresetBrowser>(this)] {
        // The browser itself may be gone by the time the message arrives, and its retired rows
        // with it.
        if (browser != nullptr)
            browser->retiredRows.clear(true);
    });
}

// Rereads the presets and makes every row anew. `name` picks out a user preset whose row opens in
// `mode` and is scrolled to; an empty name with namingNew adds a blank row on top instead. Typical
// calls are ("Pad copy", renaming) after a duplication and ({}, showing) after a deletion.
void PresetBrowser::rebuild(const juce::String& name, Row::Mode mode)
{
    entries = allEntries();
    folders = presets.getFolders();
    auto categoryNames = getCategoryNames();
    // The open category may have vanished, for instance when its folder was deleted or renamed;
    // "User" is in the list at all times.
    if (!categoryNames.contains(category))
        category = "User";
    presets.lastCategory = category;

    // Read before the rows go and restored near the end, so that a rebuild does not make the list
    // jump.
    const auto viewPosition = viewport.getViewPosition();
    retireRows();
    searchText = searchField.getText().trim();

    Row* focusRow = nullptr;
    if (mode == Row::namingNew)
    {
        // A new preset can be written only to "User" or one of its folders. Started from "All",
        // "Favourites" or a factory category, it goes to "User", and the remembered category
        // follows.
        if (category != "User" && !folders.contains(category))
            category = "User";
        presets.lastCategory = category;
        focusRow = rows.add(new Row(*this, {{}, category, -1, {}}, Row::namingNew));
    }

    for (const auto& e : entries)
    {
        bool listed = false;
        // A search covers all entries whatever category is open, and matches the category's name
        // as well: "pad" finds "Warm Pad" and also everything in "Pads".
        if (searchText.isNotEmpty())
            listed = e.name.containsIgnoreCase(searchText) || e.category.containsIgnoreCase(searchText);
        else if (category == "All")
            listed = true;
        else if (category == "Favourites")
            listed = presets.isFavourite(e.name);
        else
            listed = e.category == category;
        if (!listed)
            continue;
        // Factory presets are left out here, since one of the same name must not open in an
        // editing mode.
        const bool named = name.isNotEmpty() && e.factoryIndex < 0 && e.name == name;
        auto* row = rows.add(new Row(*this, e, named ? mode : Row::showing));
        if (named)
            focusRow = row;
    }

    for (auto* row : rows)
    {
        row->setVisible(true);
        list.addAndMakeVisible(row);
    }

    const bool userCategory = category == "User" || folders.contains(category);
    folderBar.setVisible(searchText.isEmpty() && userCategory);
    // The bar goes back to showing only when another category opens. Within the same one its mode
    // is kept, so a rebuild does not break off a folder rename in progress. The category is set
    // first because setMode reads it.
    if (folderBar.category != category)
    {
        folderBar.category = category;
        folderBar.setMode(FolderBar::showing);
    }
    else
    {
        folderBar.resized();
        folderBar.repaint();
    }

    emptyText = {};
    if (rows.isEmpty())
    {
        if (searchText.isNotEmpty())
            emptyText = "No presets match " + quoted(searchText);
        else if (category == "Favourites")
            emptyText = "Star a preset to add it here";
        else if (category == "User")
            emptyText = "No presets of your own yet. Save current as new to make one";
        else if (folders.contains(category))
            emptyText = "This folder is empty. Drag presets here, or save as new";
        else
            emptyText = "No presets";
    }

    updateFooter();

    viewport.setViewPosition(viewPosition);
    const int focusIndex = focusRow != nullptr ? rows.indexOf(focusRow) : -1;
    // The loaded preset is looked for only when nothing else was asked for and the list stands at
    // the top; a position the user has scrolled to is left alone.
    const bool seekCurrent =
        focusRow == nullptr && mode == Row::showing && name.isEmpty() && viewPosition.y == 0;
    // Before the browser has its size (the first rebuild runs in the constructor) every
    // position would be measured against an empty panel: wait for the first layout.
    pendingView.reset();
    if (getHeight() > 0)
        bringIntoView(focusIndex, seekCurrent);
    else
        pendingView = {focusIndex, seekCurrent};
    const bool focusBrowser = focusRow == nullptr || focusRow->mode == Row::showing;

    // The browser takes the keyboard unless a text field needs it: the new row's editor, the
    // search field or the folder's name editor.
    if (focusBrowser && isShowing() && !searchField.hasKeyboardFocus(true) &&
        folderBar.mode != FolderBar::renaming)
        grabKeyboardFocus();
    repaint();
}
// Adjusts the sidebar and the list separately. `focusIndex` is -1 when no row was asked for, and
// indexing the row array with it gives null, which leads on to the search for the loaded preset.
void PresetBrowser::bringIntoView(int focusIndex, bool seekCurrent)
{
    // The selected category shows in the sidebar with 14 px to spare.
    const int before = sidebarScroll;
    const auto r = getCategoryBounds(category);
    if (r.getWidth() > 0 && r.getHeight() > 0)
    {
        const int areaTop = top + 55;
        const int areaBottom = top + 55 + panelRoom() - 109;
        // With the area from 55 to 455, a category at y 50 scrolls back by 55 - 36 = 19, and one
        // ending at 484 scrolls on by 498 - 455 = 43. The clamp then stops at either end of the
        // sidebar, where the spare 14 px may not be reached.
        if (r.getY() - 14 < areaTop)
            sidebarScroll -= areaTop - (r.getY() - 14);
        else if (r.getBottom() + 14 > areaBottom)
            sidebarScroll += r.getBottom() + 14 - areaBottom;
        sidebarScroll = std::clamp(sidebarScroll, 0, largestSidebarScroll());
        if (sidebarScroll != before)
            repaint();
    }

    if (auto* row = rows[focusIndex])
        scrollIntoView(*row);
    else if (seekCurrent)
        for (auto* current : rows)
            if (isCurrent(current->entry))
                scrollIntoView(*current);
}
} // namespace plx
