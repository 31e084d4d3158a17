#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"

namespace plx
{
namespace
{
bool isReservedCategory(const juce::String& name)
{
    return name.equalsIgnoreCase("User") || name.equalsIgnoreCase("All") ||
           name.equalsIgnoreCase("Favourites");
}

juce::StringArray favouriteEntries(const juce::String& text)
{
    return juce::StringArray::fromTokens(text, "\n", "");
}

void sortNaturally(juce::Array<juce::File>& files)
{
    std::sort(files.begin(), files.end(), [](const juce::File& a, const juce::File& b) {
        return baseNameOf(a).compareNatural(baseNameOf(b), false) < 0;
    });
}
} // namespace

juce::String withNumber(const juce::String& name, int n)
{
    return n <= 1 ? name : name + " (" + juce::String(n) + ")";
}

juce::File PresetManager::presetsFolder() const
{
    return appDataFolder(pluginName).getChildFile("Presets");
}

bool PresetManager::isLegalName(const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar('.') || name.endsWithChar('.') || name.endsWithChar(' '))
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isReservedNameCharacter(c))
            return false;
    }
    return true;
}

bool PresetManager::isPresetFileName(const juce::String& fileName) const
{
    if (fileName.endsWithIgnoreCase(extensionFor(pluginName)))
        return true;
    for (const auto& former : getFormerNames(pluginName))
        if (fileName.endsWithIgnoreCase(extensionFor(former)))
            return true;
    return false;
}

juce::Array<juce::File> PresetManager::getUserPresets() const
{
    const auto extension = extensionFor(pluginName);
    const auto presetsIn = [&extension](const juce::File& folder) {
        juce::Array<juce::File> found;
        for (const auto& file : listFolder(folder, juce::File::findFiles))
            if (const auto name = fileNameOf(file);
                name.endsWithIgnoreCase(extension) && !name.startsWithChar('.'))
                found.add(file);
        sortNaturally(found);
        return found;
    };

    auto result = presetsIn(presetsFolder());
    for (const auto& folder : getFolders())
        result.addArray(presetsIn(getFolder(folder)));
    return result;
}

juce::StringArray PresetManager::getFolders() const
{
    // Named as the user sees them: two folders whose names read the same are one category.
    juce::StringArray names;
    for (const auto& folder : listFolder(presetsFolder(), juce::File::findDirectories))
        if (const auto name = fileNameOf(folder); isLegalName(name))
            names.addIfNotAlreadyThere(name);
    std::sort(names.begin(), names.end(),
              [](const juce::String& a, const juce::String& b) { return a.compareNatural(b, false) < 0; });
    return names;
}

juce::File PresetManager::getFolder(const juce::String& category) const
{
    if (category == "User")
        return presetsFolder();
    if (!isLegalName(category) || isReservedCategory(category))
        return {};
    const auto folder = childIgnoringCase(presetsFolder(), category);
    return folder.isDirectory() ? folder : juce::File();
}

juce::ValueTree PresetManager::readPresetFile(const juce::File& file) const
{
    juce::String text;
    return readTextFile(file, text) ? parsePreset(text) : juce::ValueTree();
}

void PresetManager::loadUser(const juce::File& file)
{
    const auto preset = readPresetFile(file);
    if (!preset.isValid())
        return;

    applyPreset(preset);
    tree.state.setProperty(presetNameId, baseNameOf(file), nullptr);
    dirty = false;
    if (afterLoad)
        afterLoad();
}
bool PresetManager::isPackFile(const juce::File& file) const
{
    const auto extension = file.getFileExtension();
    if (extension.equalsIgnoreCase(extensionFor(pluginName) + "pack"))
        return true;
    for (const auto& former : getFormerNames(pluginName))
        if (extension.equalsIgnoreCase(extensionFor(former) + "pack"))
            return true;
    return false;
}

juce::Result PresetManager::saveUser(const juce::File& target)
{
    // A name that differs from an existing file's only in case is that preset to the user:
    // it is saved over that file, and every other file is left alone.
    const auto file = childIgnoringCase(target.getParentDirectory(), target.getFileName());
    file.getParentDirectory().createDirectory();
    const auto written = writeTextFile(file, presetToJson(currentPreset(), {}));
    if (written.failed())
        return written;
    tree.state.setProperty(presetNameId, baseNameOf(file), nullptr);
    dirty = false;
    return written;
}

juce::File PresetManager::getUserFile(const juce::String& name) const
{
    if (!isLegalName(name))
        return {};
    for (const auto& file : getUserPresets())
        if (baseNameOf(file) == name)
            return file;
    return plainChild(presetsFolder(), name + extensionFor(pluginName));
}

bool PresetManager::isNameAvailable(const juce::String& name) const
{
    const auto trimmed = name.trim();
    if (!isLegalName(trimmed))
        return false;
    for (const auto& factory : factories)
        if (factory.name.equalsIgnoreCase(trimmed))
            return false;
    for (const auto& file : getUserPresets())
        if (baseNameOf(file).equalsIgnoreCase(trimmed))
            return false;
    return true;
}

bool PresetManager::isInUserFolders(const juce::File& file) const
{
    const auto presets = presetsFolder();
    const auto parent = file.getParentDirectory();
    if (samePathIgnoringCase(parent, presets))
        return true;
    return samePathIgnoringCase(parent.getParentDirectory(), presets) &&
           getFolders().contains(fileNameOf(parent));
}

juce::String PresetManager::getCategoryOf(const juce::File& file) const
{
    const auto parent = file.getParentDirectory();
    return samePathIgnoringCase(parent, presetsFolder()) ? juce::String("User") : fileNameOf(parent);
}

bool PresetManager::isFolderNameAvailable(const juce::String& name) const
{
    const auto trimmed = name.trim();
    if (!isLegalName(trimmed) || isReservedCategory(trimmed))
        return false;
    for (const auto& factory : factories)
        if (factory.category.equalsIgnoreCase(trimmed))
            return false;
    if (getFolders().contains(trimmed, true))
        return false;
    return !childIgnoringCase(presetsFolder(), trimmed).exists();
}

juce::File PresetManager::createFolder(const juce::String& name)
{
    if (!isFolderNameAvailable(name))
        return {};
    const auto folder = plainChild(presetsFolder(), name.trim());
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

juce::String PresetManager::uniqueFolderName(const juce::String& base) const
{
    // A base with a reserved character never becomes free; don't count for ever.
    for (int n = 1; n <= 10000; ++n)
        if (const auto name = withNumber(base, n); isFolderNameAvailable(name))
            return name;
    return {};
}

void PresetManager::convertXmlPresets()
{
    const auto presets = presetsFolder();
    const auto backup = presets.getChildFile(".xml-backup");
    for (const auto& xml : listFolder(presets, juce::File::findFiles))
    {
        if (!xml.getFileExtension().equalsIgnoreCase(".xml"))
            continue;
        const auto preset = readPresetFile(xml);
        if (!preset.isValid())
            continue;
        const auto target = withExtension(xml, extensionFor(pluginName));
        if (childIgnoringCase(presets, target.getFileName()).exists())
            continue;
        if (!writeTextFile(target, presetToJson(preset, {})))
            continue;
        backup.createDirectory();
        if (!xml.moveFileTo(plainChild(backup, xml.getFileName())))
            xml.deleteFile();
    }
}

bool PresetManager::isFavourite(const juce::String& name) const
{
    return favouriteEntries(settingsFor(pluginName).getValue("favourites")).contains(name);
}

juce::Result PresetManager::setFavourite(const juce::String& name, bool on)
{
    // Edited on the file as it is on disk: another process may have marked its own since.
    auto& settings = static_cast<SharedSettingsFile&>(settingsFor(pluginName));
    return settings.edit([name, on](juce::PropertySet& values) {
        auto entries = favouriteEntries(values.getValue("favourites"));
        entries.strings.removeIf([](const juce::String& entry) { return entry.trim().isEmpty(); });
        entries.removeString(name);
        if (on)
            entries.add(name);
        values.setValue("favourites", entries.joinIntoString("\n"));
    });
}
} // namespace plx
