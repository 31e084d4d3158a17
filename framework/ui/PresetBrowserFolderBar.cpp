// The strip above the list that heads "User" or an open user folder: its name, its pack's
// information and count, rename and delete in place, and the pack export.

#include "framework/presets/PresetFiles.h"
#include "framework/presets/Trash.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/PresetBrowser.h"

#include <algorithm>

namespace plx
{
namespace
{
/** Cuts a slot of `width` off the right of `area` and centres a `width` × `height` control in it. */
void placeFromRight(juce::Rectangle<int>& area, juce::Component& c, int width, int height, int barHeight)
{
    // When less than `width` is left, the slot shrinks to what remains but the control keeps its
    // full width, so it overhangs both sides equally. Only `area` is used up; the y comes from
    // `barHeight`: a control 24 high in a bar 48 high sits at y 12.
    const auto slot = area.removeFromRight(std::min(width, area.getWidth()));
    c.setBounds(slot.getX() + (slot.getWidth() - width) / 2, (barHeight - height) / 2, width, height);
}

// The separator holds bytes outside ASCII, so it goes through fromUTF8: the plain const char*
// constructor of juce::String expects ASCII only.
const juce::String folderDot = juce::String::fromUTF8(" \xc2\xb7 ");
} // namespace

// The children are added hidden and the constructor sets no mode. PresetBrowser::rebuild gives the
// bar its category and calls setMode, and that decides what shows.
PresetBrowser::FolderBar::FolderBar(PresetBrowser& owner) : browser(owner)
{
    setWantsKeyboardFocus(false);

    renameButton.setTooltip("Rename the folder");
    renameButton.onClick = [this] {
        // "User" is the fixed home of the user's presets and not a folder that can be renamed.
        // setMode hides the button there, and commitRename checks once more before it touches the
        // disk.
        if (category != "User")
            setMode(renaming);
    };
    deleteButton.setTooltip("Delete the folder and the presets in it");
    deleteButton.onClick = [this] {
        if (category != "User")
            setMode(confirmingDelete);
    };
    for (auto* b : {&renameButton, &deleteButton})
    {
        b->bare = true;
        b->setWantsKeyboardFocus(false);
        addChildComponent(*b);
    }

    exportButton.setTooltip("Save these presets as one pack file, to share");
    // Unlike rename and delete this has no check for "User": the presets directly under it can be
    // exported as a pack too.
    exportButton.onClick = [this] { browser.chooseExportPack(category); };
    cancelButton.onClick = [this] {
        setMode(showing);
        browser.takeFocus();
    };
    confirmButton.onClick = [this] { commit(); };
    for (juce::Button* b :
         {static_cast<juce::Button*>(&exportButton), static_cast<juce::Button*>(&cancelButton),
          static_cast<juce::Button*>(&confirmButton)})
    {
        b->setWantsKeyboardFocus(false);
        addChildComponent(*b);
    }

    nameEditor.setFont(GunmetalLookAndFeel::font(13.5f, true));
    nameEditor.setIndents(6, 4);
    nameEditor.setSelectAllWhenFocused(true);
    nameEditor.addListener(this);
    addChildComponent(nameEditor);
}

// Built from the state at the time of painting. With three presets and a usable trash it ends in
// "and its 3 presets?", with one in "and its 1 preset?"; an empty folder gets no count. Once
// `deleteIsFinal` is set the ending becomes "for good?".
juce::String PresetBrowser::FolderBar::question() const
{
    const int n = count();
    return "Delete " + quoted(category) +
           (n >= 1 ? " and its " + juce::String(n) + (n == 1 ? " preset" : " presets") : juce::String()) +
           (deleteIsFinal ? " for good?" : "?");
}

// The one place that switches between showing, renaming and confirming. It reads `category` to
// decide on the rename and delete buttons, so a caller that changes the category must do so before
// calling this. Each switch also drops the last problem text.
void PresetBrowser::FolderBar::setMode(Mode newMode)
{
    mode = newMode;
    problem = {};
    nameEditor.setVisible(mode == renaming);
    if (mode == renaming)
    {
        // Filled without a notification, since this is not an edit by the user. The editor starts
        // from the present name, so Return without a change ends in the early exit of
        // commitRename.
        nameEditor.setText(category, juce::dontSendNotification);
        focusSoon(nameEditor);
    }
    renameButton.setVisible(category != "User" && mode == showing);
    deleteButton.setVisible(category != "User" && mode == showing);
    exportButton.setVisible(mode == showing);
    // Asked anew each time the question opens, and before the repaint, because question() words
    // itself by it and commitDelete may skip the trash only when it is set.
    if (mode == confirmingDelete)
        deleteIsFinal = !trashIsAvailable();
    cancelButton.setVisible(mode == confirmingDelete);
    confirmButton.setVisible(mode == confirmingDelete);
    resized();
    repaint();
}

// Lays out from the right edge inward. The two sets of buttons never show together, so each mode
// places only its own; setMode calls this after every change of mode for that reason.
void PresetBrowser::FolderBar::resized()
{
    const int h = getHeight();
    juce::Rectangle<int> area(10, 0, std::max(getWidth() - 20, 0), h);
    if (mode == confirmingDelete)
    {
        placeFromRight(area, confirmButton, buttonTextWidth("DELETE") + 32, 24, h);
        area.removeFromRight(std::min(6, area.getWidth()));
        placeFromRight(area, cancelButton, buttonTextWidth("CANCEL") + 32, 24, h);
        return;
    }
    // Placed even while it is hidden during a rename, because paint() then takes this button's
    // left edge as the limit for the info line.
    placeFromRight(area, exportButton, buttonTextWidth(exportButton.getButtonText()) + 36, 24, h);
    area.removeFromRight(std::min(8, area.getWidth()));
    placeFromRight(area, deleteButton, 26, 26, h);
    placeFromRight(area, renameButton, 26, 26, h);
    area.removeFromRight(std::min(8, area.getWidth()));
    // The editor ends where the rename button begins, less the 8 px gap, and keeps a width of 0 or
    // more in a very narrow bar.
    nameEditor.setBounds(14, 4, std::max(area.getRight() - 14, 0), 24);
}

// Counts in `browser.entries`, which rebuild() refreshes, so the number is as old as the last
// rebuild. The test for a negative index leaves out factory presets whose category happens to
// share the folder's name.
int PresetBrowser::FolderBar::count() const
{
    return static_cast<int>(
        std::count_if(browser.entries.begin(), browser.entries.end(),
                      [this](const Entry& e) { return e.factoryIndex < 0 && e.category == category; }));
}

// One line serves three purposes in order of urgency: a problem first, then the hint while
// renaming, then the facts about the pack. Fields that are empty are left out, so a folder with no
// pack information shows just its count, such as "12 presets".
juce::String PresetBrowser::FolderBar::infoLine() const
{
    if (problem.isNotEmpty())
        return problem;
    if (mode == renaming)
        return "Enter to rename";
    const auto info = browser.presets.getPackInfo(category);
    const auto field = [&info](const char* key) {
        // The pack information may be something other than an object, and then each field reads as
        // empty.
        return info.isObject() ? info.getProperty(key, {}).toString() : juce::String();
    };
    juce::StringArray parts;
    if (const auto author = field("author"); author.isNotEmpty())
        parts.add("by " + author);
    if (const auto version = field("version"); version.isNotEmpty())
        parts.add("version " + version);
    const int n = count();
    parts.add(juce::String(n) + (n == 1 ? " preset" : " presets"));
    if (const auto imported = field("imported"); imported.isNotEmpty())
        parts.add("imported " + imported);
    return parts.joinIntoString(folderDot);
}

void PresetBrowser::FolderBar::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The cast selects the overload of withAlpha that takes 0 to 255; a bare int would fit that
    // one and the 0 to 1 float one equally and not compile. 0x06 is about 2 % white.
    g.fillAll(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x06)));
    g.setColour(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x12)));
    g.fillRect(0, h - 1, w, 1);

    if (mode == confirmingDelete)
    {
        const juce::Rectangle<float> box(4.0f, 5.0f, static_cast<float>(std::max(w - 8, 0)),
                                         static_cast<float>(std::max(h - 10, 0)));
        g.setColour(Accents::warningRed.withAlpha(static_cast<juce::uint8>(0x29)));
        g.fillRoundedRectangle(box, 4.0f);
        g.setColour(Accents::warningRed.withAlpha(static_cast<juce::uint8>(0xCC)));
        g.drawRoundedRectangle(box, 4.0f, 1.0f);
        // A failed deletion replaces the question in the same place, while the buttons stay so
        // that the user can try again or cancel.
        const auto text = problem.isNotEmpty() ? problem : question();
        const int right = cancelButton.getX() - 8;
        // Keeps the text width from going negative: when the buttons reach so far left that
        // `right` is 10, `left` becomes 10 too and the width is 0.
        const int left = std::min(right, 16);
        g.setColour(Colours::text);
        g.setFont(GunmetalLookAndFeel::font(13.0f, false));
        g.drawText(text, left, 0, right - left, h, juce::Justification::centredLeft, true);
        return;
    }

    // Text stops 8 px before the leftmost button. When the rename button is hidden, for "User" or
    // during a rename, the export button's place is the limit.
    const int right = (renameButton.isVisible() ? renameButton.getX() : exportButton.getX()) - 8;
    const int left = std::min(right, 16);
    // During a rename the editor occupies the title's place, so only the line below it is drawn.
    if (mode != renaming)
    {
        g.setColour(Colours::text);
        g.setFont(GunmetalLookAndFeel::font(14.0f, true));
        g.drawText(category == "User" ? juce::String("Your presets") : category, left, 3, right - left, 26,
                   juce::Justification::bottomLeft, true);
    }
    g.setColour(problem.isNotEmpty() ? Accents::warningRed.brighter(0.3f) : Colours::textDim);
    g.setFont(GunmetalLookAndFeel::font(11.5f, false));
    g.drawText(infoLine(), left, 28, right - left, 14, juce::Justification::topLeft, true);
}

void PresetBrowser::FolderBar::textEditorReturnKeyPressed(juce::TextEditor&)
{
    commit();
}

void PresetBrowser::FolderBar::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    setMode(showing);
    browser.takeFocus();
}

// Shared by the Return key and the confirm button; the mode tells which action is meant. In the
// showing mode it does nothing.
void PresetBrowser::FolderBar::commit()
{
    if (mode == renaming)
        commitRename();
    else if (mode == confirmingDelete)
        commitDelete();
}

// Checks the name, moves the folder on disk, then lets selectCategory rebuild the list from what
// is there. On a problem the bar stays in the renaming mode with the typed text intact.
void PresetBrowser::FolderBar::commitRename()
{
    auto& presets = browser.presets;
    const auto text = wellFormedText(nameEditor.getText()).trim();
    if (text == category)
    {
        setMode(showing);
        browser.takeFocus();
        return;
    }

    const auto folder = presets.getFolder(category);
    // A change such as "pads" to "Pads" would find its own folder in the way, so it skips the
    // availability check and goes through the holdsOther check instead.
    const bool caseOnly = text.equalsIgnoreCase(category);
    if (text.isEmpty())
        problem = "Type a name";
    else if (!PresetManager::isLegalName(text))
        problem = illegalNameText(text);
    else if (int(text.getNumBytesAsUTF8()) > presets.maxNameBytes())
        problem = tooLongText;
    else if (!caseOnly && !presets.isFolderNameAvailable(text))
        problem = "That name is taken";
    // A change of case alone passes the name check; on a case-sensitive file system a separate
    // folder of that spelling may exist, and it must not be replaced.
    else if (caseOnly && folder != juce::File() && holdsOther(folder.getParentDirectory(), text, folder))
        problem = "That name is taken";
    else
        problem = {};
    if (problem.isNotEmpty())
    {
        repaint();
        return;
    }

    bool renamed = false;
    if (category != "User" && folder != juce::File())
    {
        const auto parent = folder.getParentDirectory();
        const auto value = static_cast<juce::int64>(juce::Random::getSystemRandom().nextInt64());
        const auto temporary = plainChild(parent, ".renaming-" + juce::String::toHexString(value));
        // Goes through a random temporary name, so that a change of case alone is a real move
        // between two different names even where the file system ignores case. If the second step
        // fails, the folder is moved back to its old name.
        if (folder.moveFileTo(temporary))
        {
            renamed = temporary.moveFileTo(plainChild(parent, text));
            if (!renamed)
                temporary.moveFileTo(folder);
        }
    }
    if (!renamed)
    {
        problem = "Couldn't rename the folder";
        repaint();
        return;
    }
    setMode(showing);
    // The folder's old name no longer exists, so the browser must be told the new one; a rebuild
    // with the old category would fall back to "User".
    browser.selectCategory(text);
}

// Runs on confirmation. Without a final question already shown it may only use the trash; a
// refusal turns the question into the "for good" form and waits for a second confirmation.
void PresetBrowser::FolderBar::commitDelete()
{
    auto& presets = browser.presets;
    const auto folder = presets.getFolder(category);
    bool deleted = false;
    juce::StringArray names;
    if (category != "User" && folder != juce::File())
    {
        const auto extension = PresetManager::extensionFor(presets.pluginName);
        // The names are gathered before the deletion, since the files cannot be listed afterwards.
        for (const auto& f : listFolder(folder, juce::File::findFiles))
            if (fileNameOf(f).endsWithIgnoreCase(extension))
                names.add(baseNameOf(f));
        // The order matters: the trash is tried first even when the deletion is final, and
        // deleteTree runs only if the user has seen the "for good" question.
        deleted = moveToTrash(folder) || (deleteIsFinal && deleteTree(folder));
        if (!deleted && !deleteIsFinal)
        {
            // The trash refused after all: nothing is deleted for good without asking so.
            deleteIsFinal = true;
            repaint();
            return;
        }
    }
    if (!deleted)
    {
        problem = "Couldn't delete the folder";
        repaint();
        return;
    }
    for (const auto& name : names)
    {
        // Favourites are looked up by name, so a star left behind would pass to a later preset of
        // the same name. The loaded preset stays loaded but is marked as changed, because its file
        // is gone.
        presets.setFavourite(name, false);
        if (presets.getName() == name)
            presets.dirty = true;
    }
    setMode(showing);
    browser.selectCategory("User");
}
} // namespace plx
