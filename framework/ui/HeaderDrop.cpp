// The header as the window's first drop target: preset files and packs.
#include "framework/presets/PresetFiles.h"
#include "framework/ui/HeaderBar.h"

namespace plx
{
namespace
{
// How many entries of a dragged pack are looked at for the hint.
constexpr int packEntriesLooked = 2000;

struct Dropped
{
    /** The files whose paths the framework's string functions step through safely. */
    juce::Array<juce::File> files;
    /** The names, mended, of those whose paths have another malformed byte: never opened,
        only named when the drop says why they are not taken. */
    juce::StringArray unnamed;
};

// The window hands the hooks only whole paths and tells the names of the others apart; a
// path with a malformed byte handed here all the same is named the same way.
Dropped droppedFiles(const juce::StringArray& paths, const juce::StringArray& unnamed)
{
    Dropped dropped{{}, unnamed};
    for (const auto& path : paths)
        if (hasWholeCharacters(path))
            dropped.files.add(juce::File(path));
        else
            dropped.unnamed.add(wellFormedText(path).fromLastOccurrenceOf("/", false, false));
    return dropped;
}
} // namespace

juce::String HeaderBar::importCategory() const
{
    if (const auto* browser = openBrowser())
    {
        const auto& category = browser->category;
        return category == "User" || browser->folders.contains(category) ? category : juce::String("User");
    }
    const auto& last = presetManager.lastCategory;
    if (last.isNotEmpty())
        return presetManager.getFolder(last) != juce::File() ? last : juce::String("User");

    const auto current = presetManager.getName();
    if (presetManager.findFactory(current) >= 0)
        return "User";
    const auto file = presetManager.getUserFile(current);
    return file.existsAsFile() ? presetManager.getCategoryOf(file) : juce::String("User");
}

juce::String HeaderBar::describeDrop(const juce::StringArray& paths) const
{
    int presets = 0, packs = 0;
    juce::File last;
    const auto dropped = droppedFiles(paths, editor.unnamedDragged);
    for (const auto& f : dropped.files)
    {
        if (presetManager.isPackFile(f))
        {
            // What the import would refuse promises nothing.
            const auto zip = f.getSize() <= maxPackBytes ? presetManager.openPack(f) : ZipArchive();
            if (!zip)
                continue;
            int p = 0;
            for (int i = 0; i < std::min(zip->getNumEntries(), packEntriesLooked); ++i)
                if (presetManager.packPresetName(zip.names[i]).isNotEmpty())
                    ++p;
            if (p == 0)
                continue;
            presets += p;
            ++packs;
            last = f;
        }
        else if (presetManager.isImportable(f) && f.existsAsFile())
        {
            ++presets;
            last = f;
        }
    }

    if (presets == 0)
    {
        // Files named as this product's that can't be opened: the drop is taken, to say why.
        juce::StringArray refused;
        for (const auto& name : dropped.unnamed)
            if (presetManager.isImportable(juce::File("/" + name)))
                refused.add(name);
        if (refused.size() == 1)
            return "Can't import " + quoted(refused[0]) +
                   "\nIts name isn't valid UTF-8: rename the file, then drop it again.";
        if (refused.size() > 1)
            return "Can't import " + juce::String(refused.size()) +
                   " files\nTheir names aren't valid UTF-8: rename them, then drop them again.";
        return {};
    }
    if (packs > 0 || presets != 1)
        return "Drop to import " + juce::String(presets) + (presets == 1 ? " preset" : " presets") +
               (packs == 1 && paths.size() == 1
                    ? "\nThey go into a folder of their own. Nothing of yours is overwritten."
                    : "\nNothing of yours is overwritten.");
    return "Drop to load " + quoted(baseNameOf(last)) + "\nIt's added to your presets in " +
           quoted(importCategory()) + ".";
}

void HeaderBar::handleDrop(const juce::StringArray& paths)
{
    const auto dropped = droppedFiles(paths, editor.unnamedDragged);
    auto result = presetManager.importFiles(dropped.files, importCategory());
    for (const auto& name : dropped.unnamed)
    {
        result.messages.add(presetManager.unreadableNameMessage(name));
        ++result.skipped;
    }
    if (result.packs == 0 && result.names.size() == 1)
        presetManager.loadUser(result.files.isEmpty() ? juce::File() : result.files.getFirst());

    browserForNotice().showImport(result);
    refresh();
}
} // namespace plx
