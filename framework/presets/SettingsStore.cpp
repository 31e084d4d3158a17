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
    static FormerNames registry;
    return registry;
}

// Copies a folder entry by entry, each as a plain child of its copy, so that a name such as
// "~Tilde" lands inside it. Only folders and regular files are copied: a pipe would block the
// copy, a linked folder could lead anywhere. False when anything could not be copied.
bool copyFolder(const juce::File& source, const juce::File& target)
{
    if (!target.createDirectory().wasOk())
        return false;
    bool ok = true;
    for (const auto& entry : source.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                   juce::File::FollowSymlinks::no))
    {
        const auto copy = plainChild(target, entry.getFileName());
        if (entry.isDirectory())
            ok = (entry.isSymbolicLink() || copyFolder(entry, copy)) && ok;
        else if (isRegularFile(entry))
            ok = entry.copyFileTo(copy) && ok;
    }
    return ok;
}

// Gives a former product's files the product's names once its folder has been copied.
void renameCarriedOverFiles(const juce::File& folder, const juce::String& product, const juce::String& former)
{
    const auto oldSettings = childIgnoringCase(folder, former + ".settings");
    if (oldSettings.existsAsFile())
        oldSettings.moveFileTo(plainChild(folder, product + ".settings"));

    const auto oldExtension = PresetManager::extensionFor(former);
    const auto newExtension = PresetManager::extensionFor(product);
    const auto presets = folder.getChildFile("Presets");
    for (const auto& file :
         presets.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileName().endsWithIgnoreCase(oldExtension))
            file.moveFileTo(withExtension(file, newExtension));
}

juce::PropertiesFile::Options settingsOptions(const juce::String& name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = name;
    options.filenameSuffix = ".settings";
    options.folderName = makerFolder + "/" + name;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace

PresetManager::SettingsStore::SettingsStore() = default;
PresetManager::SettingsStore::~SettingsStore() = default;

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

    for (const auto& former : getFormerNames(name))
    {
        const auto source = plainChild(root.getChildFile(makerFolder), former);
        if (!source.isDirectory())
            continue;
        if (copyFolder(source, result))
        {
            renameCarriedOverFiles(result, name, former);
            return result;
        }
        result.deleteRecursively(); // a half copy must not pass for the product's folder
    }

    const auto legacy = plainChild(root.getChildFile(legacyFolder), name);
    if (!result.exists() && legacy.isDirectory())
        copyFolder(legacy, result);
    return result;
}

juce::PropertiesFile& PresetManager::settingsFor(const juce::String& name)
{
    juce::SharedResourcePointer<SettingsStore> store;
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
