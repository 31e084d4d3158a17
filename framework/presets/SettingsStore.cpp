/*
 * Locates each product's per-user data folder and hands out its settings file object, kept one per
 * name while the shared store lives. settingsFor goes through appDataFolder, which, when the
 * folder does not exist yet, fills it from a former name's folder or else from the one below the
 * legacy root. Former names sit in a registry with its own mutex. They have to be added before the
 * product's folder first exists, since an existing folder is returned without looking at them.
 */
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"
#include "framework/presets/UserSettingsRoot.h"

namespace plx
{
namespace
{
const juce::String makerFolder = "Quenlid";
const juce::String legacyFolder = "plxhaus";

struct FormerNames
{
    std::mutex mutex;
    std::map<juce::String, juce::StringArray> names;
};

FormerNames& formerNames()
{
    // Built on the first call, so a former name can be registered even while other files' statics
    // are still being initialised.
    static FormerNames registry;
    return registry;
}

// Gives the former product's preset files below `folder` the product's extension. The copy
// holds no linked folders.
void renamePresetFiles(const juce::File& folder, const juce::String& oldExtension,
                       const juce::String& newExtension)
{
    for (const auto& entry : listFolder(folder, juce::File::findFilesAndDirectories))
    {
        if (entry.isDirectory())
        {
            if (!entry.isSymbolicLink())
                renamePresetFiles(entry, oldExtension, newExtension);
        }
        else if (fileNameOf(entry).endsWithIgnoreCase(oldExtension))
            entry.moveFileTo(withExtension(entry, newExtension));
    }
}

// Gives a former product's files the product's names once its folder has been copied.
void renameCarriedOverFiles(const juce::File& folder, const juce::String& product, const juce::String& former)
{
    const auto oldSettings = childIgnoringCase(folder, former + ".settings");
    if (oldSettings.existsAsFile())
        oldSettings.moveFileTo(plainChild(folder, product + ".settings"));
    renamePresetFiles(folder.getChildFile("Presets"), PresetManager::extensionFor(former),
                      PresetManager::extensionFor(product));
}

juce::PropertiesFile::Options settingsOptions(const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = ".settings";
    options.folderName = makerFolder + "/" + name;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    // Has to agree with SharedSettingsFile, whose merge compares keys with case.
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace

PresetManager::SettingsStore::SettingsStore() = default;
PresetManager::SettingsStore::~SettingsStore() = default;

// "My Synth" gives ".mysynth", so names that differ only in case or spaces share an extension.
juce::String PresetManager::extensionFor(const juce::String& name)
{
    return "." + name.toLowerCase().removeCharacters(" ");
}

juce::File PresetManager::appDataFolder(const juce::String& name)
{
    const auto root = userSettingsRoot();
    const auto result = plainChild(root.getChildFile(makerFolder), name);
    if (result.exists())
        return result;

    // The names are tried in the order they were added, and the first whose folder copies
    // completely wins. Files are renamed in the copy only.
    for (const auto& former : getFormerNames(name))
    {
        const auto source = plainChild(root.getChildFile(makerFolder), former);
        if (!source.isDirectory())
            continue;
        if (copyTree(source, result))
        {
            renameCarriedOverFiles(result, name, former);
            return result;
        }
        deleteTree(result); // a half copy must not pass for the product's folder
    }

    const auto legacy = plainChild(root.getChildFile(legacyFolder), name);
    // Checked again: if deleteTree could not remove a failed copy, the legacy files are not mixed
    // into what is left.
    if (!result.exists() && legacy.isDirectory())
        copyTree(legacy, result);
    return result;
}

juce::PropertiesFile& PresetManager::settingsFor(const juce::String& name)
{
    // The store lives as long as some SharedResourcePointer to it does, so the returned reference
    // is good only while one is held outside this call.
    juce::SharedResourcePointer<SettingsStore> store;
    // Held through the folder copy and the first read, so a second thread asking for the same name
    // waits and gets the same object.
    const std::lock_guard<std::mutex> lock(store->mutex);
    auto& entry = store->files[name];
    if (entry == nullptr)
        entry = std::make_unique<SharedSettingsFile>(plainChild(appDataFolder(name), name + ".settings"),
                                                     settingsOptions(name));
    return *entry;
}

juce::StringArray PresetManager::getFormerNames(const juce::String& product)
{
    auto& registry = formerNames();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.names.find(product);
    return found != registry.names.end() ? found->second : juce::StringArray();
}

void PresetManager::addFormerName(const juce::String& product, const juce::String& former)
{
    auto& registry = formerNames();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    registry.names[product].addIfNotAlreadyThere(former, false);
}
} // namespace plx
