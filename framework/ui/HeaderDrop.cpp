// The header as the window's first drop target: preset files and packs.
#include "framework/presets/PresetFiles.h"
#include "framework/ui/HeaderBar.h"

namespace plx
{
namespace
{
// How many entries of a dragged pack are looked at for the hint.
constexpr int packEntriesLooked = 2000;

// The dropped files whose paths the framework's string functions step through safely (the
// window passes on no other): a path with another malformed byte is not taken.
juce::Array<juce::File> droppedFiles(const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (hasWholeCharacters(path))
            files.add(juce::File(path));
    return files;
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
    if (paths.isEmpty())
        return {};
    int presets = 0, packs = 0;
    juce::File last;
    for (const auto& f : droppedFiles(paths))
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
        return {};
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
    const auto result = presetManager.importFiles(droppedFiles(paths), importCategory());
    if (result.packs == 0 && result.names.size() == 1)
        presetManager.loadUser(result.files.isEmpty() ? juce::File() : result.files.getFirst());

    auto* browser = openBrowser();
    if (browser == nullptr)
    {
        showPresetBrowser(false);
        browser = openBrowser();
    }
    if (browser != nullptr)
        browser->showImport(result);
    refresh();
}
} // namespace plx
