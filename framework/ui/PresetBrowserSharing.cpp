// What the browser exchanges with the outside: the clipboard, dragged rows, the file
// choosers with their shared start folder, import with its take-back, moving and exporting
// presets and exporting folders as packs.

#include "framework/ui/PresetBrowser.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/Trash.h"

#include <algorithm>

namespace plx
{
namespace
{
const juce::String middleDot = juce::String::fromUTF8(" \xc2\xb7 ");
const juce::Identifier shareFolderKey{"shareFolder"};

/** Where a chooser starts when no share folder is remembered: the Desktop, or the home folder
    where there is no Desktop (a minimal system has none, and the framework names it all the
    same). A save chooser that starts in a folder that isn't there fails to write. */
juce::File defaultShareFolder()
{
    const auto desktop = juce::File::getSpecialLocation(juce::File::userDesktopDirectory);
    return desktop.isDirectory() ? desktop : juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

/** The chosen files' first path, or the empty file when the chooser was cancelled. */
juce::File firstChosen(const juce::Array<juce::File>& chosen)
{
    return chosen.isEmpty() ? juce::File() : chosen.getFirst();
}

bool holdsNameIgnoringCase(const juce::File& folder, const juce::String& fileName)
{
    if (PresetBrowser::plainChild(folder, fileName).exists())
        return true;
    for (const auto& child : listFolder(folder, juce::File::findFilesAndDirectories))
        if (fileNameOf(child).equalsIgnoreCase(fileName))
            return true;
    return false;
}

/** What an export notice adds for the listed presets the pack couldn't hold: empty when none. */
juce::String leftOutNote(const juce::StringArray& leftOut)
{
    if (leftOut.isEmpty())
        return {};
    if (leftOut.size() == 1)
        return middleDot + quoted(leftOut[0]) + " left out: it can't be read";
    return middleDot + juce::String(leftOut.size()) + " presets left out: they can't be read";
}

/** What an import's notice says after what it wrote: how many presets couldn't be written
    and why, then how many files it left out on purpose. Each part follows the one before
    after a middle dot. */
juce::StringArray importTroubles(const PresetManager::ImportResult& r)
{
    juce::StringArray parts;
    const auto why = r.whyUnwritten.joinIntoString("; ");
    const int n = r.unwritten.size();
    if (n == 1 && r.names.isEmpty())
        parts.add("Couldn't write " + r.unwritten[0] + ": " + why);
    else if (n > 0)
        parts.add(juce::String(n) + (n == 1 ? " preset" : " presets") + " couldn't be written: " + why);
    else if (!r.whyUnwritten.isEmpty() && !r.names.isEmpty())
        parts.add("the pack's details couldn't be written: " + why);
    const int m = r.skipped;
    if (m > 0)
        parts.add(juce::String(m) + (m == 1 ? " file skipped" : " files skipped"));
    return parts;
}

/** Trash first, so a preset removed by mistake can come back; false when it is still there. */
bool moveAway(const juce::File& f)
{
    return moveToTrash(f) || deleteTree(f);
}
} // namespace

void PresetBrowser::copyPreset()
{
    const auto name = presets.getName();
    copyToClipboard(presets.presetToJson(presets.currentPreset(), name));
    showNotice("Copied " + quoted(name + (presets.dirty.load() ? " *" : "")) +
               ". Paste it anywhere to share it");
}

void PresetBrowser::pastePreset()
{
    const auto error = presets.pastePreset(readClipboard());
    if (error.isNotEmpty())
    {
        showNotice(error);
        return;
    }
    for (auto* r : rows)
        r->updateButtons();
    updateFooter();
    showNotice("Pasted. It isn't saved: use Save as new to keep it");
}

juce::File PresetBrowser::chooserStart(const juce::String& fileName) const
{
    const auto stored = PresetManager::settingsFor(presets.pluginName).getValue(shareFolderKey.toString());
    auto folder = juce::File::isAbsolutePath(stored) ? juce::File(stored) : juce::File();
    if (stored.isEmpty() || !folder.isDirectory())
        folder = defaultShareFolder();
    return fileName.isNotEmpty() ? plainChild(folder, fileName) : folder;
}

void PresetBrowser::rememberChooserFolder(const juce::File& chosen)
{
    if (!hasWholeCharacters(chosen.getFullPathName()))
        return;
    const auto folder = chosen.isDirectory() ? chosen : chosen.getParentDirectory();
    auto& settings = PresetManager::settingsFor(presets.pluginName);
    settings.setValue(shareFolderKey.toString(), folder.getFullPathName());
    settings.saveIfNeeded();
}

juce::File PresetBrowser::draggedFile(const SourceDetails& details)
{
    const auto description = details.description.toString();
    if (!description.startsWith(dragPrefix))
        return {};
    const auto path = description.substring(dragPrefix.length());
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

bool PresetBrowser::isInterestedInDragSource(const SourceDetails& details)
{
    return details.description.toString().startsWith(dragPrefix);
}

void PresetBrowser::itemDragMove(const SourceDetails& details)
{
    const auto p = details.localPosition;
    if (p.x >= 12 && p.x <= 179)
    {
        const int before = sidebarScroll;
        if (p.y < top + 83)
            sidebarScroll -= 8;
        else if (p.y > top + panelRoom() - 82)
            sidebarScroll += 8;
        if (sidebarScroll != before)
        {
            resized();
            repaint();
        }
    }

    const auto file = draggedFile(details);
    auto target = categoryAt(p);
    if (!(target == "User" || folders.contains(target)) || file == juce::File() ||
        target == presets.getCategoryOf(file))
        target = {};
    if (target != dropFolder)
    {
        dropFolder = target;
        repaint();
    }
}

void PresetBrowser::itemDragExit(const SourceDetails&)
{
    dropFolder = {};
    repaint();
}

void PresetBrowser::itemDropped(const SourceDetails& details)
{
    const auto target = dropFolder;
    dropFolder = {};
    repaint();
    if (target.isEmpty())
        return;
    // The dragged row's own file. A path spelled apart only by case is another file where the
    // file system tells case apart, so it is taken only where it leads to the same file.
    const auto file = draggedFile(details);
    const auto userEntry = [this](auto&& matches) {
        return std::find_if(entries.begin(), entries.end(),
                            [&matches](const Entry& e) { return e.factoryIndex < 0 && matches(e.file); });
    };
    auto found = userEntry([&file](const juce::File& f) { return f == file; });
    if (found == entries.end())
        found = userEntry([&file](const juce::File& f) { return isSameFile(f, file); });
    if (found != entries.end())
        moveTo(Entry(*found), target);
}

bool PresetBrowser::moveTo(const Entry& entry, const juce::String& folder)
{
    if (entry.factoryIndex >= 0 || entry.category == folder)
        return false;
    const auto destination = presets.getFolder(folder);
    const auto before = presets.listUserPresets();
    const auto target = plainChild(destination, entry.file.getFileName());
    const bool movable =
        entry.file.existsAsFile() && presets.isInUserFolders(entry.file) && destination != juce::File();
    // A folder named apart only by case is the preset's own where the file system ignores case:
    // the file already lies there and nothing moves. Where the file system tells case apart the
    // two are different folders, and the file moves like any other.
    if (movable && isSameFile(target, entry.file))
    {
        rebuild({}, Row::showing);
        showNotice(quoted(entry.name) + " is already in " + quoted(folder));
        return true;
    }
    // A name equal ignoring case counts as taken, also where the file system tells case apart.
    if (!movable || holdsNameIgnoringCase(destination, fileNameOf(target)) || !entry.file.moveFileTo(target))
    {
        showNotice("Couldn't move " + quoted(entry.name));
        return false;
    }
    const auto kept = presets.keepNamesOnFiles(before, {{entry.file, target}});
    rebuild({}, Row::showing);
    showNotice("Moved " + quoted(entry.name) + " to " + quoted(folder));
    reportKept(kept, "Moved " + quoted(entry.name));
    return true;
}

void PresetBrowser::chooseExport(const Entry& entry)
{
    if (entry.factoryIndex >= 0)
        return;
    const auto extension = PresetManager::extensionFor(presets.pluginName);
    openChooser({"Export " + quoted(entry.name), chooserStart(entry.name + extension), "*" + extension,
                 juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                     juce::FileBrowserComponent::warnAboutOverwriting},
                [browser = juce::Component::SafePointer<PresetBrowser>(this), entry](const auto& chosen) {
                    if (browser != nullptr)
                        browser->exportChosen(entry, chosen);
                });
}

void PresetBrowser::exportChosen(const Entry& entry, const juce::Array<juce::File>& chosen)
{
    const auto picked = firstChosen(chosen);
    if (picked.getFullPathName().isEmpty())
        return;
    // A path with a malformed byte that the framework's string functions would read past the
    // end of is written to by no one.
    if (!hasWholeCharacters(picked.getFullPathName()))
    {
        showNotice("Couldn't export " + quoted(entry.name));
        return;
    }
    const auto extension = PresetManager::extensionFor(presets.pluginName);
    const auto target = picked.withFileExtension(extension);
    rememberChooserFolder(target);

    // The chooser warned about the name as picked; a file under the changed name was never
    // shown to the user, so it is left alone.
    if (target != picked && target.exists())
    {
        showNotice("Couldn't export: " + quoted(target.getFileName()) + " already exists");
        return;
    }

    bool written = false;
    juce::String source;
    if (readTextFile(entry.file, source))
        if (const auto preset = presets.parsePreset(source); preset.isValid())
            written = writeTextFile(target, presets.presetToJson(preset, {}));
    showNotice(written ? "Exported " + quoted(target.getFileName())
                       : "Couldn't export " + quoted(entry.name));
}

void PresetBrowser::chooseExportPack(const juce::String& categoryName)
{
    const auto extension = PresetManager::extensionFor(presets.pluginName) + "pack";
    const auto base = categoryName == "User" ? presets.pluginName + " presets" : categoryName;
    openChooser(
        {"Export " + quoted(base) + " as a pack", chooserStart(base + extension), "*" + extension,
         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
             juce::FileBrowserComponent::warnAboutOverwriting},
        [browser = juce::Component::SafePointer<PresetBrowser>(this), categoryName](const auto& chosen) {
            if (browser != nullptr)
                browser->exportPackChosen(categoryName, chosen);
        });
}

void PresetBrowser::exportPackChosen(const juce::String& categoryName, const juce::Array<juce::File>& chosen)
{
    const auto picked = firstChosen(chosen);
    if (picked.getFullPathName().isEmpty())
        return;
    if (!hasWholeCharacters(picked.getFullPathName()))
    {
        showNotice("Couldn't export: writing " + quoted(fileNameOf(picked)) + " failed");
        return;
    }
    const auto target = picked.withFileExtension(PresetManager::extensionFor(presets.pluginName) + "pack");
    rememberChooserFolder(target);
    if (target != picked && target.exists())
    {
        showNotice("Couldn't export: " + quoted(target.getFileName()) + " already exists");
        return;
    }
    auto failure = PresetManager::PackFailure::none;
    juce::StringArray leftOut;
    if (presets.exportPack(categoryName, target, &failure, &leftOut))
        showNotice("Exported " + quoted(target.getFileName()) + leftOutNote(leftOut));
    else if (failure == PresetManager::PackFailure::writeFailed)
        showNotice("Couldn't export: writing " + quoted(target.getFileName()) + " failed");
    else if (failure == PresetManager::PackFailure::tooMany)
        showNotice("Couldn't export: a pack holds at most " + juce::String(PackBudget().presets) + " presets");
    else if (failure == PresetManager::PackFailure::tooLarge)
        showNotice("Couldn't export: the presets are too large for one pack");
    else
        showNotice("Couldn't export: the folder has no presets");
}

void PresetBrowser::chooseImport()
{
    const auto ext = PresetManager::extensionFor(presets.pluginName);
    juce::StringArray patterns{"*" + ext, "*" + ext + "pack"};
    for (const auto& former : PresetManager::getFormerNames(presets.pluginName))
    {
        const auto formerExt = PresetManager::extensionFor(former);
        patterns.add("*" + formerExt);
        patterns.add("*" + formerExt + "pack");
    }
    patterns.add("*.xml");
    openChooser({"Import presets or a pack", chooserStart({}), patterns.joinIntoString(";"),
                 juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                     juce::FileBrowserComponent::canSelectMultipleItems},
                [browser = juce::Component::SafePointer<PresetBrowser>(this)](const auto& chosen) {
                    if (browser != nullptr)
                        browser->importChosen(chosen);
                });
}

void PresetBrowser::importChosen(const juce::Array<juce::File>& chosen)
{
    if (chosen.isEmpty())
        return;
    rememberChooserFolder(chosen.getFirst());
    const auto into = category == "User" || folders.contains(category) ? category : juce::String("User");
    const auto result = presets.importFiles(chosen, into);
    if (result.packs == 0 && result.names.size() == 1 && !result.files.isEmpty())
        presets.loadUser(result.files.getFirst());
    showImport(result);
}

void PresetBrowser::showImport(const PresetManager::ImportResult& result)
{
    pendingImport.reset();
    const auto troubles = importTroubles(result);
    if (result.names.isEmpty())
    {
        rebuild({}, Row::showing);
        // Writes that failed come first: a file left out on purpose may be named before them.
        showNotice(!result.unwritten.isEmpty() ? troubles.joinIntoString(middleDot)
                   : result.messages.isEmpty() ? juce::String("Nothing to import")
                                               : result.messages[0]);
        return;
    }

    pendingImport = result;
    // The manager names the category that single presets went to; a pack's presets went to
    // the folder made for it, and the last pack's folder is the one to open.
    const auto folder = result.packs > 0 && !result.folders.isEmpty() ? result.folders.getLast().getFileName()
                                                                      : result.category;
    selectCategory(folder);

    const int n = result.names.size();
    juce::String text = "Imported ";
    if (result.packs == 1)
        text << quoted(folder) << middleDot << n << (n == 1 ? " preset" : " presets");
    else if (n == 1)
        text << quoted(result.names[0]);
    else
        text << n << " presets";
    for (const auto& part : troubles)
        text << middleDot << part;

    notice = text;
    undoImportButton.setVisible(true);
    startTimer(8000);
    resized();
    repaint();

    for (auto* row : rows)
        if (row->entry.name == result.names[0])
            scrollIntoView(*row);
}

void PresetBrowser::takeImportBack()
{
    if (!pendingImport.has_value())
        return;
    const auto r = *pendingImport;
    pendingImport.reset();

    // The presets it wrote go as deleted ones go: their stars with them, and a loaded one is
    // left changed and bound to no file, so that saving over it writes nothing.
    const auto before = presets.listUserPresets();
    // What is still there afterwards, by the names the user knows: the preset's, the folder's.
    juce::StringArray kept;
    int tried = 0, presetsKept = 0;
    for (int i = 0; i < r.files.size(); ++i)
    {
        const auto& f = r.files.getReference(i);
        if (f.getFullPathName().isEmpty() || !f.exists() || f.isDirectory())
            continue;
        const auto parent = f.getParentDirectory().getFullPathName();
        bool inPackFolder = false;
        for (const auto& folder : r.folders)
            inPackFolder = inPackFolder || folder.getFullPathName().equalsIgnoreCase(parent);
        if (inPackFolder)
            continue;
        ++tried;
        if (!moveAway(f))
        {
            kept.add(i < r.names.size() ? r.names[i] : baseNameOf(f));
            ++presetsKept;
        }
    }
    for (const auto& folder : r.folders)
        if (folder.isDirectory())
        {
            ++tried;
            if (!moveAway(folder))
                kept.add(fileNameOf(folder));
        }

    if (r.names.contains(presets.getName()))
        presets.dirty = true;
    const auto onFiles = presets.keepNamesOnFiles(before);
    rebuild({}, Row::showing);
    if (kept.isEmpty())
    {
        showNotice("Import taken back");
        reportKept(onFiles, "Import taken back");
        return;
    }
    const auto count = [](int n, const char* kind) {
        return juce::String(n) + " " + kind + (n == 1 ? "" : "s");
    };
    const int foldersKept = kept.size() - presetsKept;
    const auto what = kept.size() == 1   ? quoted(kept[0])
                      : presetsKept == 0 ? count(foldersKept, "folder")
                      : foldersKept == 0
                          ? count(presetsKept, "preset")
                          : count(presetsKept, "preset") + " and " + count(foldersKept, "folder");
    showNotice((kept.size() == tried ? "Couldn't take the import back: " : "Import taken back, but ") + what +
               " couldn't be removed");
}
} // namespace plx
