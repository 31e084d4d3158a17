#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"

namespace plx
{
namespace
{
const juce::String reservedCharacters = "\\/:*?\"<>|";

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
        return a.getFileNameWithoutExtension().compareNatural(b.getFileNameWithoutExtension(), false) < 0;
    });
}
} // namespace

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
        if (c < 32 || reservedCharacters.containsChar(c))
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
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
            if (file.getFileName().endsWithIgnoreCase(extension) && !file.getFileName().startsWithChar('.'))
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
    juce::StringArray names;
    for (const auto& folder : presetsFolder().findChildFiles(juce::File::findDirectories, false))
        if (isLegalName(folder.getFileName()))
            names.add(folder.getFileName());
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

void PresetManager::loadUser(const juce::File& file)
{
    juce::String text;
    if (!readTextFile(file, text))
        return;
    const auto preset = parsePreset(text);
    if (!preset.isValid())
        return;

    applyPreset(preset);
    tree.state.setProperty(presetNameId, file.getFileNameWithoutExtension(), nullptr);
    dirty = false;
    if (afterLoad)
        afterLoad();
}
bool PresetManager::isFavourite(const juce::String& name) const
{
    return favouriteEntries(settingsFor(pluginName).getValue("favourites")).contains(name);
}

void PresetManager::setFavourite(const juce::String& name, bool on)
{
    // Edited on the file as it is on disk: another process may have marked its own since.
    auto& settings = static_cast<SharedSettingsFile&>(settingsFor(pluginName));
    settings.edit([&name, on](juce::PropertySet& values) {
        auto entries = favouriteEntries(values.getValue("favourites"));
        entries.strings.removeIf([](const juce::String& entry) { return entry.trim().isEmpty(); });
        entries.removeString(name);
        if (on)
            entries.add(name);
        values.setValue("favourites", entries.joinIntoString("\n"));
    });
}
} // namespace plx
