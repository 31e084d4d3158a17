// One line of the browser's list: a preset with its six icon buttons, and the inline
// editing modes (rename, naming a new preset, delete confirmation).

#include "framework/presets/PresetFiles.h"
#include "framework/presets/Trash.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/PresetBrowser.h"

#include <algorithm>
#include <cstring>

namespace plx
{
namespace
{
juce::Colour rowAlpha(juce::Colour c, int alpha)
{
    // withAlpha has one overload for 0 to 255 and one for 0 to 1, and a plain int is ambiguous
    // between them; the cast settles on the first. 0xCC is thus 80 % opaque.
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

/** Places a button of `width` × 22 in the middle of a piece cut off the right of `band`. */
void placeButtonFromRight(juce::Rectangle<int>& band, juce::Button& button, int width)
{
    // The constant 3 matches the rim that resized() takes off the row above and below: a row 34
    // high leaves a band of 28, and the button sits at 3 + 3 = 6, its true centre. If the band is
    // narrower than `width`, the button overhangs the piece on both sides.
    const auto piece = band.removeFromRight(width);
    button.setBounds(piece.getX() + (piece.getWidth() - width) / 2, 3 + (band.getHeight() - 22) / 2, width,
                     22);
}

juce::String temporaryRenameName(const juce::String& extension)
{
    // A random value makes a clash with another file in the folder unlikely, and the leading dot
    // hides the name on Unix-like systems.
    const auto value = static_cast<juce::uint64>(juce::Random::getSystemRandom().nextInt64());
    return ".renaming-" + juce::String::toHexString(static_cast<juce::int64>(value)) + extension;
}
} // namespace

// Returns an empty string when the name can be used, otherwise the text to show. `current` is the
// preset's present name, so that "warm pad" may become "Warm Pad" without being called taken;
// commitNew passes an empty one, which allows no such exception.
juce::String nameProblem(const PresetManager& presets, const juce::String& text, const juce::String& current)
{
    const auto name = text.trim();
    if (name.isEmpty())
        return "Type a name";
    if (PresetManager::isLegalName(name))
    {
        // What passes here is written: its file's name fits what a file system takes.
        if (int(name.getNumBytesAsUTF8()) > presets.maxNameBytes())
            return PresetBrowser::tooLongText;
        if (name.equalsIgnoreCase(current) || presets.isNameAvailable(name))
            return {};
        return "That name is taken";
    }
    return PresetBrowser::illegalNameText(name);
}

// Entering and leaving run the same callback: the row asks afresh where the mouse is instead of
// keeping a flag that could fall out of step.
void PresetBrowser::Row::Hover::mouseEnter(const juce::MouseEvent&)
{
    if (onChange)
        onChange();
}

void PresetBrowser::Row::Hover::mouseExit(const juce::MouseEvent&)
{
    if (onChange)
        onChange();
}

void PresetBrowser::Row::DangerButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto colour = Accents::warningRed;
    if (down)
        colour = colour.darker(0.15f);
    else if (highlighted)
        colour = colour.brighter(0.12f);
    g.setColour(colour);
    // Inset by half a pixel on each side, with the size held at 0 or more for a button that has no
    // room.
    g.fillRoundedRectangle(0.5f, 0.5f, std::max(static_cast<float>(getWidth()) - 1.0f, 0.0f),
                           std::max(static_cast<float>(getHeight()) - 1.0f, 0.0f), 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(GunmetalLookAndFeel::spacedFont(11.5f, true, 1.6f));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

// Sets up the children hidden and ends with setMode, which fills the editor and shows what the
// mode calls for. That call must stay last, because it uses the buttons and the editor prepared
// above it.
PresetBrowser::Row::Row(PresetBrowser& owner, Entry e, Mode m) : entry(std::move(e)), browser(owner), mode(m)
{
    setWantsKeyboardFocus(false);
    auto& presets = browser.presets;

    favouriteButton.bare = true;
    favouriteButton.fillWhenOn = true;
    // The row for naming a new preset has no name yet, so it cannot have a star.
    favouriteButton.setToggleState(entry.name.isNotEmpty() && presets.isFavourite(entry.name),
                                   juce::dontSendNotification);
    favouriteButton.setTooltip("Add to Favourites, or take it off");
    favouriteButton.onClick = [this] { toggleFavourite(); };

    renameButton.setTooltip("Rename");
    duplicateButton.setTooltip("Duplicate");
    deleteButton.setTooltip("Delete");
    moveButton.setTooltip("Move to a folder (or drag the row onto one)");
    exportButton.setTooltip("Export to share it");
    renameButton.onClick = [this] {
        // Factory presets have no file to rename or delete. Their buttons stay hidden as well, so
        // this is a second check.
        if (entry.factoryIndex < 0)
            setMode(renaming);
    };
    deleteButton.onClick = [this] {
        if (entry.factoryIndex < 0)
            setMode(confirmingDelete);
    };
    duplicateButton.onClick = [this] { duplicate(); };
    moveButton.onClick = [this] { showMoveMenu(); };
    exportButton.onClick = [this] { browser.chooseExport(entry); };

    for (auto* b :
         {&favouriteButton, &renameButton, &duplicateButton, &moveButton, &exportButton, &deleteButton})
    {
        b->bare = true;
        b->setWantsKeyboardFocus(false);
        addChildComponent(*b);
    }

    nameEditor.setFont(GunmetalLookAndFeel::font(13.0f, false));
    nameEditor.setIndents(6, 4);
    nameEditor.setSelectAllWhenFocused(true);
    nameEditor.addListener(this);
    addChildComponent(nameEditor);

    cancelButton.onClick = [this] { cancel(); };
    confirmButton.onClick = [this] { commit(); };
    addChildComponent(cancelButton);
    addChildComponent(confirmButton);

    hover.onChange = [this] { updateButtons(); };
    // With `true` the listener also hears the row's children, so the buttons are updated when the
    // mouse moves between the row and one of its buttons.
    addMouseListener(&hover, true);

    setMode(m);
}

// `hover` is a member of the row, so it is taken off the listener list before the members are
// destroyed.
PresetBrowser::Row::~Row()
{
    removeMouseListener(&hover);
}

bool PresetBrowser::Row::isCurrent() const
{
    return browser.isCurrent(entry);
}

bool PresetBrowser::Row::isHovered() const
{
    // Children count as part of the row. Otherwise moving onto a button would end the hover and
    // hide that very button.
    return isMouseOver(true);
}

// Derives the buttons' visibility from mode, hover and the loaded preset. paint() reserves room by
// the rename button's visibility, so the row is repainted each time.
void PresetBrowser::Row::updateButtons()
{
    // The star has no meaning before a new preset is saved, and it would lie under the question
    // while a deletion is being confirmed.
    favouriteButton.setVisible(mode == showing || mode == renaming);
    // The five file buttons appear only for user presets, on the row under the mouse and on the
    // loaded one.
    const bool files = mode == showing && entry.factoryIndex < 0 && (isHovered() || isCurrent());
    for (auto* b : {&renameButton, &duplicateButton, &moveButton, &exportButton, &deleteButton})
        b->setVisible(files);
    repaint();
}

// Every change of mode passes through here. It clears the last problem, prepares the editor or the
// question, and lays the row out again, since resized() places different children in each mode.
void PresetBrowser::Row::setMode(Mode newMode)
{
    mode = newMode;
    problem = {};
    nameEditor.setVisible(mode == renaming || mode == namingNew);

    if (mode == renaming)
        nameEditor.setText(entry.name, juce::dontSendNotification);
    if (mode == namingNew)
    {
        auto& presets = browser.presets;
        auto base = presets.getName();
        // "Init" says nothing about the sound being saved, so it gives way to "My Preset", as an
        // empty name does. If that is taken, the loop proposes "My Preset 2", then 3, until one is
        // free.
        if (base.isEmpty() || base == "Init")
            base = "My Preset";
        auto text = base;
        for (int n = 2; !presets.isNameAvailable(text); ++n)
            text = base + " " + juce::String(n);
        nameEditor.setText(text, juce::dontSendNotification);
    }
    if (mode == renaming || mode == namingNew)
        focusSoon(nameEditor);

    // Settled as the question opens, because both its wording and the right to bypass the trash in
    // commitDelete depend on it.
    if (mode == confirmingDelete)
        deleteIsFinal = !trashIsAvailable();
    cancelButton.setVisible(mode == confirmingDelete);
    confirmButton.setVisible(mode == confirmingDelete);
    updateButtons();
    resized();
    repaint();
}

juce::String PresetBrowser::Row::question() const
{
    return "Delete " + quoted(entry.name) + (deleteIsFinal ? " for good?" : "?");
}

// Draws one of three forms: the deletion box, the hint beside the editor, or the preset's name
// with an optional category tag. The buttons and the editor are children and draw themselves.
void PresetBrowser::Row::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The row can sit under another look, and then the loaded preset is marked in the plain text
    // colour.
    const auto* look = dynamic_cast<const GunmetalLookAndFeel*>(&getLookAndFeel());
    const auto accent = look != nullptr ? look->accent.primary : Colours::text;
    const juce::Rectangle<int> inner(10, 0, std::max(0, w - 20), h);

    if (mode == confirmingDelete)
    {
        const juce::Rectangle<float> box(4.0f, 1.5f, static_cast<float>(std::max(0, w - 8)),
                                         static_cast<float>(std::max(0, h - 3)));
        g.setColour(rowAlpha(Accents::warningRed, 0x29));
        g.fillRoundedRectangle(box, 4.0f);
        g.setColour(rowAlpha(Accents::warningRed, 0xCC));
        g.drawRoundedRectangle(box, 4.0f, 1.0f);
        g.setColour(Colours::text);
        g.setFont(GunmetalLookAndFeel::font(13.0f, false));
        const auto text = problem.isNotEmpty() ? problem : question();
        // The text starts at 16 and stops 8 px before the Cancel button: with the button at 300 it
        // is 276 wide and ends at 292. Longer names are cut with an ellipsis.
        g.drawText(text, 16, 0, std::max(cancelButton.getX() - 8 - 16, 0), h,
                   juce::Justification::centredLeft, true);
        return;
    }

    const bool current = isCurrent();
    if (current)
    {
        g.setColour(rowAlpha(accent, 0x1F));
        g.fillAll();
    }
    else if (mode == showing && isHovered())
    {
        // The colour is written as ARGB: white at 0x0B, about 4 %. The loaded row keeps its accent
        // tint and gets no extra one for the hover.
        g.setColour(juce::Colour(0x0BFFFFFF));
        g.fillAll();
    }

    if (mode == renaming || mode == namingNew)
    {
        // The hint has the right-hand 144 px, which resized() keeps free of the editor. In a row
        // 400 wide the editor ends at 240 and the hint runs from 246 to 390. A long problem wraps
        // onto a second line instead of being squeezed.
        const int hintWidth = std::min(144, inner.getWidth());
        const auto hintArea = inner.withTrimmedLeft(inner.getWidth() - hintWidth);
        g.setFont(GunmetalLookAndFeel::font(12.0f, false));
        if (problem.isNotEmpty())
        {
            g.setColour(Accents::warningRed.brighter(0.3f));
            g.drawFittedText(problem, hintArea, juce::Justification::centredRight, 2, 1.0f);
        }
        else
        {
            g.setColour(Colours::textDim);
            g.drawFittedText(mode == namingNew ? "Enter to save" : "Enter to rename", hintArea,
                             juce::Justification::centredRight, 2, 1.0f);
        }
        return;
    }

    // `column` is the width from x 40, after the star, to the right margin: 350 in a row 400 wide.
    // The tag and the buttons are then taken off it.
    int column = std::max(w - 20, 30) - 30;
    const auto& searchField = browser.searchField;
    // The tag appears only where rows from several categories can be mixed; elsewhere it would
    // repeat the open category on every line.
    if (browser.category == "All" || browser.category == "Favourites" || searchField.getText().isNotEmpty())
    {
        // The buttons take 5 × 26 = 130 px and 6 more are kept as a gap. In a row 400 wide the tag
        // runs from 134 to 254 with the buttons shown, which begin at 260, and from 270 to 390
        // without them.
        const int available = renameButton.isVisible() ? std::max(column - 136, 0) : column;
        const int tagWidth = std::min(available, 120);
        g.setColour(rowAlpha(Colours::textDim, 0xCC));
        g.setFont(GunmetalLookAndFeel::font(11.5f, false));
        g.drawText(entry.category, 40 + available - tagWidth, 0, tagWidth, h,
                   juce::Justification::centredRight, true);
        column -= std::min(column, 126);
    }
    // Continuing that row: the tag leaves 224, and the buttons cut this to 94, so the name ends at
    // 134 where the tag begins. Without the buttons it ends at 264, 6 px short of the tag.
    const int nameWidth = renameButton.isVisible() ? column - std::min(column, 130) : column;
    g.setColour(current ? accent : rowAlpha(Colours::text, 0xEB));
    g.setFont(GunmetalLookAndFeel::font(13.5f, current));
    g.drawText(entry.name, 40, 0, nameWidth, h, juce::Justification::centredLeft, true);
}

// The sizes here and the offsets in paint() belong together: the star and its gap make up the 30
// px before x 40, and the buttons the 130 px on the right. Change one and the other must follow.
void PresetBrowser::Row::resized()
{
    juce::Rectangle<int> inner(10, 0, std::max(0, getWidth() - 20), getHeight());
    if (mode == confirmingDelete)
    {
        auto band = inner.reduced(0, 3);
        placeButtonFromRight(band, confirmButton, buttonTextWidth("DELETE") + 32);
        band.removeFromRight(std::min(6, band.getWidth()));
        placeButtonFromRight(band, cancelButton, buttonTextWidth("CANCEL") + 32);
        return;
    }
    favouriteButton.setBounds(inner.removeFromLeft(std::min(26, inner.getWidth())));
    inner.removeFromLeft(std::min(4, inner.getWidth()));
    if (mode == showing)
    {
        // Placed from the right edge inward, so Delete is outermost and Rename is leftmost on
        // screen.
        for (auto* b : {&deleteButton, &exportButton, &moveButton, &duplicateButton, &renameButton})
            b->setBounds(inner.removeFromRight(std::min(26, inner.getWidth())));
    }
    else
    {
        // Used for both editing modes. The 150 px held back on the right are the hint's 144 and a
        // gap of 6.
        nameEditor.setBounds(inner.getX(), 2, std::max(0, inner.getWidth() - 150),
                             std::max(0, getHeight() - 4));
    }
}

// A preset loads on release and not on press, so that a press can still turn into a drag. A
// release that ends a drag loads nothing.
void PresetBrowser::Row::mouseUp(const juce::MouseEvent& e)
{
    if (e.eventComponent != this || mode != showing || e.mouseWasDraggedSinceMouseDown())
        return;
    browser.load(entry);
}

// Only user presets can be dragged, because the drag is described by the file's full path behind
// `dragPrefix`.
void PresetBrowser::Row::mouseDrag(const juce::MouseEvent& e)
{
    if (e.eventComponent != this || mode != showing || entry.factoryIndex >= 0)
        return;
    // Below 6 px the movement counts as an unsteady click. Drag events keep coming while the
    // button is down, so a drag already under way must not be started again.
    if (juce::roundToInt(e.getDistanceFromDragStart()) < 6 || browser.isDragAndDropActive())
        return;
    browser.startDragging(dragPrefix + entry.file.getFullPathName(), this, juce::ScaledImage(), false,
                          nullptr, nullptr);
}

void PresetBrowser::Row::textEditorReturnKeyPressed(juce::TextEditor&)
{
    commit();
}

void PresetBrowser::Row::textEditorEscapeKeyPressed(juce::TextEditor&)
{
    cancel();
}

// The problem belongs to the text that was refused, so the first edit removes it and the hint
// returns.
void PresetBrowser::Row::textEditorTextChanged(juce::TextEditor&)
{
    if (problem.isEmpty())
        return;
    problem = {};
    repaint();
}

void PresetBrowser::Row::cancel()
{
    if (mode == namingNew)
    {
        // A row for a new preset stands for no file, so cancelling has to remove it by a rebuild.
        // The rebuild retires this row, hence the return straight after.
        browser.rebuild({}, showing);
        return;
    }
    setMode(showing);
    browser.takeFocus();
}

// Return and the confirm button both arrive here, and the mode selects the action.
void PresetBrowser::Row::commit()
{
    switch (mode)
    {
    case confirmingDelete:
        commitDelete();
        break;
    case renaming:
        commitRename();
        break;
    case namingNew:
        commitNew();
        break;
    case showing:
        break;
    }
}

void PresetBrowser::Row::commitDelete()
{
    auto& presets = browser.presets;
    const auto& file = entry.file;
    // The file may have gone since the list was built, and only files inside the user's preset
    // folders may be deleted. If either test fails, the row reports a failure and leaves the disk
    // alone.
    if (file.existsAsFile() && presets.isInUserFolders(file))
    {
        // The listing is taken before the deletion, so that keepNamesOnFiles can compare it with
        // what is left.
        const auto before = presets.listUserPresets();
        // The trash comes first; deleting outright is reached only after the question with "for
        // good" has been shown and confirmed.
        if (moveToTrash(file) || (deleteIsFinal && file.deleteFile()))
        {
            // Takes its star along, and leaves the preset changed when it was the loaded one.
            const auto kept = presets.keepNamesOnFiles(before);
            // The rebuild retires this row, so the name and the browser are taken out of it
            // beforehand.
            const auto name = entry.name;
            auto& owner = browser;
            owner.rebuild({}, showing);
            owner.reportKept(kept, "Deleted " + quoted(name));
            return;
        }
        if (!deleteIsFinal)
        {
            // The trash refused after all: nothing is deleted for good without asking so.
            deleteIsFinal = true;
            repaint();
            return;
        }
    }
    problem = "Couldn't delete the file";
    repaint();
}

// Checks the text, moves the file, then carries the names over to it. A refused name leaves the
// editor open with the reason beside it.
void PresetBrowser::Row::commitRename()
{
    auto& presets = browser.presets;
    const auto text = wellFormedText(nameEditor.getText()).trim();
    // Nothing changed once the spaces at the ends are trimmed, so this counts as a cancel and the
    // disk is not touched.
    if (text == entry.name)
    {
        cancel();
        return;
    }
    problem = nameProblem(presets, text, entry.name);
    // The name check lets a change of letter case through; on a case-sensitive file system a
    // separate file of that spelling may already sit there, and the move would replace it.
    const auto extension = PresetManager::extensionFor(presets.pluginName);
    if (problem.isEmpty() && holdsOther(entry.file.getParentDirectory(), text + extension, entry.file))
        problem = "That name is taken";
    if (problem.isNotEmpty())
    {
        repaint();
        return;
    }

    // The favourite and the current name go with the file, and so do those of twins that
    // the rename numbers anew.
    const auto before = presets.listUserPresets();
    const auto renamed = renameFile(text);
    if (renamed == juce::File())
    {
        problem = "Couldn't rename the file";
        repaint();
        return;
    }
    // The pair tells which old file became which new one, since the listing alone cannot show
    // that. `entry.file` still holds the old path, because renameFile does not update the entry.
    const auto kept = presets.keepNamesOnFiles(before, {{entry.file, renamed}});
    auto& owner = browser;
    owner.rebuild(text, showing);
    owner.reportKept(kept, "Renamed " + quoted(text));
}

// Returns the new file, or an empty File when nothing was renamed. It repeats the checks on the
// name itself and so does not depend on its caller having made them.
juce::File PresetBrowser::Row::renameFile(const juce::String& newName)
{
    auto& presets = browser.presets;
    const auto& file = entry.file;
    if (!file.existsAsFile() || !PresetManager::isLegalName(newName))
        return {};
    if (newName == entry.name)
        return file;
    if (!newName.equalsIgnoreCase(entry.name) && !presets.isNameAvailable(newName))
        return {};

    const auto extension = PresetManager::extensionFor(presets.pluginName);
    const auto folder = file.getParentDirectory();
    const auto target = plainChild(folder, newName + extension);
    const auto temporary = plainChild(folder, temporaryRenameName(extension));
    // Moves by way of a temporary name, so that a change of letter case works where the file
    // system treats both spellings as the same file. If the second move fails, the file goes back
    // to its old name.
    if (!file.moveFileTo(temporary))
        return {};
    if (temporary.moveFileTo(target))
        return target;
    temporary.moveFileTo(file);
    return {};
}

// The category in the entry was set by rebuild() to "User" or an existing folder, but the folder
// may have vanished while the user typed; getFolder then gives an empty File and the save is
// reported as failed. On any problem the row stays open, so the typed name is not lost.
void PresetBrowser::Row::commitNew()
{
    auto& presets = browser.presets;
    const auto text = wellFormedText(nameEditor.getText()).trim();
    problem = nameProblem(presets, text, {});
    if (problem.isNotEmpty())
    {
        repaint();
        return;
    }
    const auto folder = presets.getFolder(entry.category);
    const auto written =
        folder == juce::File()
            ? juce::Result::fail("its folder is missing")
            : presets.saveUser(plainChild(folder, text + PresetManager::extensionFor(presets.pluginName)));
    if (written.failed())
    {
        problem = "Couldn't save the file: " + written.getErrorMessage();
        repaint();
        return;
    }
    // Passing the name makes the rebuild find the new preset's row and scroll to it.
    browser.rebuild(text, showing);
}

void PresetBrowser::Row::toggleFavourite()
{
    auto& presets = browser.presets;
    const bool on = !presets.isFavourite(entry.name);
    const auto changed = presets.setFavourite(entry.name, on);
    // Shown as the settings hold it: a change they did not take leaves the star as it was.
    favouriteButton.setToggleState(presets.isFavourite(entry.name), juce::dontSendNotification);
    if (changed.failed())
        browser.showNotice(favouriteFailure(entry.name, on, changed));
    else if (browser.category == "Favourites" && browser.searchField.getText().isEmpty())
        browser.rebuild({}, showing);
    else
        browser.repaint();
}

// Copies the file into the same folder under a free name and opens the copy's row for renaming.
// "Pad" gives "Pad copy", then "Pad copy 2".
void PresetBrowser::Row::duplicate()
{
    auto& presets = browser.presets;
    if (!entry.file.existsAsFile())
        return;
    // The copy's name is written like any other: a long name is shortened to leave room for
    // " copy" and its number (" copy 99999").
    constexpr const char* suffix = " copy";
    // Of a limit of 200 bytes, say, 5 go to " copy" and 6 to a space and five digits, which leaves
    // 189 for the original name. The cut is measured in bytes because the limit is.
    const int room = presets.maxNameBytes() - int(std::strlen(suffix)) - 6;
    const auto base = leadingBytes(entry.name, room).trimEnd() + suffix;
    auto name = base;
    for (int n = 2; !presets.isNameAvailable(name); ++n)
        name = base + " " + juce::String(n);
    // A loaded preset whose file has gone lets go of it first: the copy may land at its path.
    presets.getLoadedFile();
    const auto copy =
        plainChild(entry.file.getParentDirectory(), name + PresetManager::extensionFor(presets.pluginName));
    if (const auto copied = copyFile(entry.file, copy); copied.failed())
    {
        browser.showNotice("Couldn't duplicate " + quoted(entry.name) + ": " + copied.getErrorMessage());
        return;
    }
    browser.rebuild(name, renaming);
}

// Leaves out the category the preset is already in, so that no choice in the menu would move it to
// where it is.
juce::StringArray PresetBrowser::Row::moveTargets() const
{
    juce::StringArray targets{"User"};
    targets.addArray(browser.folders);
    targets.removeString(entry.category);
    return targets;
}

juce::PopupMenu PresetBrowser::Row::moveMenu(const juce::StringArray& targets) const
{
    juce::PopupMenu menu;
    // A window of its own: it takes the shell's look from the row, not the process default.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addSectionHeader("Move to");
    // Item numbers start at 1 because a PopupMenu reports 0 when it is dismissed. With three
    // targets they have 1 to 3 and "New folder..." has 4; moveChosen relies on this numbering.
    for (int i = 0; i < targets.size(); ++i)
        menu.addItem(i + 1, targets[i]);
    menu.addSeparator();
    menu.addItem(targets.size() + 1, "New folder...");
    return menu;
}

void PresetBrowser::Row::showMoveMenu()
{
    const auto targets = moveTargets();
    // The menu answers later, when the row may have been deleted, so the row is held by a
    // SafePointer. The targets are captured by value, which keeps the numbers matched to the names
    // that were shown even if the folders change meanwhile.
    moveMenu(targets).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&moveButton),
                                    [row = juce::Component::SafePointer<Row>(this), targets](int result) {
                                        if (row != nullptr)
                                            row->moveChosen(targets, result);
                                    });
}

void PresetBrowser::Row::moveChosen(const juce::StringArray& targets, int result)
{
    if (result <= 0)
        return;
    // The move rebuilds the list and retires this row: work on copies from here on.
    const auto copy = entry;
    auto& owner = browser;
    if (result <= targets.size())
    {
        // Item numbers begin at 1 and the array at 0: choosing 2 gives targets[1].
        owner.moveTo(copy, targets[result - 1]);
        return;
    }
    auto& presets = owner.presets;
    // The folder is made under a provisional free name first and named by the user afterwards,
    // once the preset is in it.
    const auto folder = presets.createFolder(presets.uniqueFolderName("New Folder"));
    if (folder == juce::File())
    {
        owner.showNotice("Couldn't make a folder");
        return;
    }
    // After a move that did not succeed the browser stays in the category it was in.
    if (!owner.moveTo(copy, folder.getFileName()))
        return;
    // The folder must be opened before the bar goes into renaming, because opening another
    // category puts the bar back to showing. If the folder was not found in the rebuild, the
    // category has fallen back to "User", which cannot be renamed.
    owner.selectCategory(folder.getFileName());
    if (owner.folderBar.category != "User")
        owner.folderBar.setMode(FolderBar::renaming);
}
} // namespace plx
