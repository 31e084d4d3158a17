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

// Gives a former product's files the product's names once its folder has been copied.
void renameCarriedOverFiles(const juce::File& folder, const juce::String& product, const juce::String& former)
{
    const auto oldSettings = childIgnoringCase(folder, former + ".settings");
    if (oldSettings.existsAsFile())
        oldSettings.moveFileTo(folder.getChildFile(product + ".settings"));

    const auto oldExtension = PresetManager::extensionFor(former);
    const auto newExtension = PresetManager::extensionFor(product);
    const auto presets = folder.getChildFile("Presets");
    for (const auto& file :
         presets.findChildFiles(juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileName().endsWithIgnoreCase(oldExtension))
            file.moveFileTo(file.withFileExtension(newExtension));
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
    const auto result = root.getChildFile(makerFolder).getChildFile(name);
    if (result.exists())
        return result;

    for (const auto& former : getFormerNames(name))
    {
        const auto source = root.getChildFile(makerFolder).getChildFile(former);
        if (!source.isDirectory())
            continue;
        if (source.copyDirectoryTo(result))
        {
            renameCarriedOverFiles(result, name, former);
            return result;
        }
        result.deleteRecursively(); // a half copy must not pass for the product's folder
    }

    const auto legacy = root.getChildFile(legacyFolder).getChildFile(name);
    if (!result.exists() && legacy.isDirectory())
        legacy.copyDirectoryTo(result);
    return result;
}

juce::PropertiesFile& PresetManager::settingsFor(const juce::String& name)
{
    juce::SharedResourcePointer<SettingsStore> store;
    const std::lock_guard<std::mutex> lock(store->mutex);
    auto& entry = store->files[name];
    if (entry == nullptr)
        entry = std::make_unique<SharedSettingsFile>(appDataFolder(name).getChildFile(name + ".settings"),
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
