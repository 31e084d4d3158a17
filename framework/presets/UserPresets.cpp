#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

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

// Gives each item a name of its own. Of items whose names coincide, the one whose name on
// disk already reads as it is shown keeps it; the others follow in the order of the bytes
// of their names on disk, then of their paths (the top level before the folders). All of
// it is read from the disk, so each file keeps its name from one listing to the next.
void nameApart(std::vector<PresetManager::Listed>& items, TakenNames& taken)
{
    struct Rank
    {
        bool mended;
        std::string name;
        bool inFolder;
        std::string path;
        size_t index;

        bool operator<(const Rank& other) const
        {
            return std::tie(mended, name, inFolder, path, index) <
                   std::tie(other.mended, other.name, other.inFolder, other.path, other.index);
        }
    };
    std::vector<Rank> ranks;
    ranks.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& file = items[i].file;
        ranks.push_back({fileNameOf(file) != file.getFileName(), file.getFileName().toRawUTF8(),
                         items[i].category.isNotEmpty() && items[i].category != "User",
                         file.getFullPathName().toRawUTF8(), i});
    }
    std::sort(ranks.begin(), ranks.end());

    juce::StringArray names;
    for (const auto& rank : ranks)
        names.add(items[rank.index].name);
    const auto apart = distinctNames(names, taken);
    for (size_t i = 0; i < ranks.size(); ++i)
        items[ranks[i].index].name = apart[(int)i];
}
} // namespace

juce::String withNumber(const juce::String& name, int n)
{
    return n <= 1 ? name : name + " (" + juce::String(n) + ")";
}

bool listedBefore(const juce::String& a, const juce::String& b)
{
    const int natural = a.compareNatural(b, false);
    return natural != 0 ? natural < 0 : a.compare(b) < 0;
}

juce::StringArray distinctNames(const juce::StringArray& names, TakenNames& taken)
{
    for (const auto& name : names)
        taken.add(name);
    std::set<juce::String> seen;
    juce::StringArray result;
    for (const auto& name : names)
    {
        if (seen.insert(name).second)
        {
            result.add(name);
            continue;
        }
        const auto numbered = taken.firstFree(name);
        taken.add(numbered);
        result.add(numbered);
    }
    return result;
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
    juce::Array<juce::File> files;
    for (const auto& preset : listUserPresets())
        files.add(preset.file);
    return files;
}

std::vector<PresetManager::Listed> PresetManager::listUserPresets() const
{
    const auto extension = extensionFor(pluginName);
    std::vector<Listed> presets;
    std::vector<size_t> groupEnds;
    const auto addFrom = [&](const juce::File& folder, const juce::String& category) {
        for (const auto& file : listFolder(folder, juce::File::findFiles))
            if (const auto name = fileNameOf(file);
                name.endsWithIgnoreCase(extension) && !name.startsWithChar('.'))
                presets.push_back({file, baseNameOf(file), category});
        groupEnds.push_back(presets.size());
    };
    addFrom(presetsFolder(), "User");
    for (const auto& folder : listFolders())
        addFrom(folder.file, folder.name);

    TakenNames taken;
    for (const auto& factory : factories)
        taken.add(factory.name);
    nameApart(presets, taken);

    // The top level first, then each folder, each sorted by the names it lists.
    size_t start = 0;
    for (const auto end : groupEnds)
    {
        std::sort(presets.begin() + (std::ptrdiff_t)start, presets.begin() + (std::ptrdiff_t)end,
                  [](const Listed& a, const Listed& b) { return listedBefore(a.name, b.name); });
        start = end;
    }
    return presets;
}

juce::String PresetManager::presetNameOf(const juce::File& file) const
{
    for (const auto& preset : listUserPresets())
        if (preset.file == file)
            return preset.name;
    return baseNameOf(file);
}

juce::Result PresetManager::keepNamesOnFiles(const std::vector<Listed>& before,
                                             const std::vector<std::pair<juce::File, juce::File>>& moved)
{
    const auto loaded = boundFile(&before);
    const auto after = listUserPresets();
    std::map<juce::String, juce::String> nameAt;
    for (const auto& preset : after)
        nameAt[preset.file.getFullPathName()] = preset.name;
    const auto pathNow = [&moved](const juce::File& file) {
        const auto path = file.getFullPathName();
        for (const auto& [from, to] : moved)
        {
            const auto fromPath = from.getFullPathName();
            if (path == fromPath)
                return to.getFullPathName();
            if (path.startsWith(fromPath + "/"))
                return to.getFullPathName() + path.substring(fromPath.length());
        }
        return path;
    };

    // The loaded preset stays bound to its file, under the name the file is listed under now.
    // Once its file is gone its settings are saved nowhere: it is changed and bound to no file,
    // and its name is given up to any other file that has it, so that saving over it never
    // writes someone else's. A file that was gone before the change and that the change put
    // another file in place of is gone all the same.
    if (loaded != juce::File())
    {
        const auto current = getName();
        const auto path = pathNow(loaded);
        const auto now = nameAt.find(path);
        const bool wasListed = std::any_of(before.begin(), before.end(),
                                           [&loaded](const Listed& p) { return p.file == loaded; });
        auto name = current;
        juce::File file;
        if (wasListed && now != nameAt.end())
        {
            name = now->second;
            file = juce::File(path);
        }
        else
        {
            dirty = true;
            if (std::any_of(after.begin(), after.end(),
                            [&current](const Listed& p) { return p.name == current; }))
                name = takenNames().firstFree(current);
        }
        if (name != current)
        {
            const bool wasDirty = dirty.load();
            setName(name);
            dirty = wasDirty;
        }
        // A file renamed or moved holds what it held.
        bind(name, file, file != juce::File() ? binding->digest : juce::String(), missingFileText);
    }

    // Each file whose name changed, with the name it has now (none when it is gone).
    std::vector<std::pair<juce::String, std::optional<juce::String>>> renamed;
    for (const auto& preset : before)
    {
        const auto now = nameAt.find(pathNow(preset.file));
        if (now == nameAt.end())
            renamed.emplace_back(preset.name, std::nullopt);
        else if (now->second != preset.name)
            renamed.emplace_back(preset.name, now->second);
    }
    if (renamed.empty())
        return juce::Result::ok();

    // A name now stands for the file that has it: starred as that file was, whatever the
    // name stood for before.
    auto starred = favouriteEntries(settingsFor(pluginName).getValue("favourites"));
    bool touched = false;
    for (const auto& [from, to] : renamed)
        touched = touched || starred.contains(from) || (to && starred.contains(*to));
    auto kept = juce::Result::ok();
    if (touched)
    {
        auto& settings = static_cast<SharedSettingsFile&>(settingsFor(pluginName));
        kept = settings.edit([renamed](juce::PropertySet& values) {
            auto entries = favouriteEntries(values.getValue("favourites"));
            const auto was = entries;
            entries.strings.removeIf([&renamed](const juce::String& entry) {
                if (entry.trim().isEmpty())
                    return true;
                for (const auto& [from, to] : renamed)
                    if (entry == from || (to && entry == *to))
                        return true;
                return false;
            });
            for (const auto& [from, to] : renamed)
                if (to && was.contains(from))
                    entries.add(*to);
            values.setValue("favourites", entries.joinIntoString("\n"));
        });
    }

    return kept;
}

juce::StringArray PresetManager::getFolders() const
{
    juce::StringArray names;
    for (const auto& folder : listFolders())
        names.add(folder.name);
    return names;
}

std::vector<PresetManager::Listed> PresetManager::listFolders() const
{
    std::vector<Listed> folders;
    for (const auto& folder : listFolder(presetsFolder(), juce::File::findDirectories))
        if (const auto name = fileNameOf(folder); isLegalName(name))
            folders.push_back({folder, name, {}});
    // A twin is never numbered into a name that means something else in the sidebar.
    TakenNames taken;
    for (const auto* reserved : {"User", "All", "Favourites"})
        taken.add(reserved);
    for (const auto& factory : factories)
        taken.add(factory.category);
    nameApart(folders, taken);
    std::sort(folders.begin(), folders.end(),
              [](const Listed& a, const Listed& b) { return listedBefore(a.name, b.name); });
    return folders;
}

juce::File PresetManager::getFolder(const juce::String& category) const
{
    if (category == "User")
        return presetsFolder();
    if (!isLegalName(category) || isReservedCategory(category))
        return {};
    // Its own name first, then one that differs only in case, as file names are compared.
    const auto folders = listFolders();
    for (const auto& folder : folders)
        if (folder.name == category)
            return folder.file;
    for (const auto& folder : folders)
        if (folder.name.equalsIgnoreCase(category))
            return folder.file;
    return {};
}

juce::ValueTree PresetManager::readPresetFile(const juce::File& file, juce::String* digest) const
{
    std::string bytes;
    if (!readFileBytes(file, bytes))
        return {};
    if (digest != nullptr)
        *digest = contentDigest(bytes.data(), bytes.size());
    return parsePreset(decodeText(bytes.data(), bytes.size()));
}

juce::Result PresetManager::loadUser(const juce::File& file)
{
    juce::String digest;
    const auto preset = readPresetFile(file, &digest);
    if (!preset.isValid())
        return juce::Result::fail(isRegularFile(file) ? "its file can't be read" : "its file is missing");

    applyPreset(preset);
    tree.state.setProperty(presetNameId, presetNameOf(file), nullptr);
    bind(getName(), file, digest);
    dirty = false;
    if (afterLoad)
        afterLoad();
    return juce::Result::ok();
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
    const auto json = presetToJson(currentPreset(), {});
    const auto written = writeTextFile(file, json);
    if (written.failed())
        return written;
    tree.state.setProperty(presetNameId, presetNameOf(file), nullptr);
    bind(getName(), file, textFileDigest(json));
    dirty = false;
    return written;
}

juce::String PresetManager::fileRecord(const juce::String& digest, const juce::String& name)
{
    return (digest.isNotEmpty() ? digest : juce::String("none")) + ":" + name;
}

void PresetManager::bind(const juce::String& name, const juce::File& file, const juce::String& digest,
                         const juce::String& whyNone)
{
    const bool bound = file != juce::File();
    binding = Binding{name, file, bound ? digest : juce::String(), bound ? juce::String() : whyNone};
    rebindRestored = false;
    tree.state.setProperty(presetFileId, fileRecord(binding->digest, name), nullptr);
}

juce::File PresetManager::boundFile(const std::vector<Listed>* listing)
{
    const auto name = getName();
    if (!rebindRestored.exchange(false) && binding.has_value() && binding->name == name)
        return binding->file;

    // A name the manager did not bind itself (a new instance, a session the host restored)
    // binds only to a file its record vouches for: the file of its name, while that holds
    // what the record says it held when the session was saved. A file that merely has the
    // name may be any other preset: one copied in by hand, a user twin of a factory preset.
    // A record of another name was carried along by a build that doesn't keep it, and
    // tells nothing about this preset.
    const auto record = tree.state[presetFileId].toString();
    const auto digest = record.upToFirstOccurrenceOf(":", false, false);
    const bool recorded =
        tree.state.hasProperty(presetFileId) && record.fromFirstOccurrenceOf(":", false, false) == name;
    if (!recorded || digest.length() != 16 || !digest.containsOnly("0123456789abcdef"))
    {
        // Recorded as bound to none: its file was gone when the session was saved.
        bind(name, {}, {}, recorded ? missingFileText : unknownFileText);
        return {};
    }

    const auto lookUp = [&name](const std::vector<Listed>& presets) {
        const auto found =
            std::find_if(presets.begin(), presets.end(), [&name](const Listed& p) { return p.name == name; });
        return found != presets.end() ? found->file : juce::File();
    };
    const auto file = listing != nullptr ? lookUp(*listing) : lookUp(listUserPresets());
    const auto now = file != juce::File() ? fileDigest(file) : juce::String();
    if (now == digest)
        bind(name, file, now);
    else
        bind(name, {}, {}, isRegularFile(file) ? changedFileText : missingFileText);
    return binding->file;
}

juce::File PresetManager::getLoadedFile()
{
    const auto file = boundFile(nullptr);
    if (file == juce::File())
        return {};
    // Gone, or another content in its place, and forgotten for good: whatever is at that
    // path now is another preset.
    if (!isRegularFile(file))
        bind(binding->name, {}, {}, missingFileText);
    else if (const auto now = fileDigest(file); now.isEmpty() || now != binding->digest)
        bind(binding->name, {}, {}, changedFileText);
    return binding->file;
}

juce::Result PresetManager::saveOver()
{
    if (const auto file = getLoadedFile(); file != juce::File())
        return saveUser(file);
    return juce::Result::fail(binding->whyNone);
}

juce::File PresetManager::boundFileAsLastSeen() const
{
    return binding.has_value() && !rebindRestored.load() && binding->name == getName() ? binding->file
                                                                                       : juce::File();
}

juce::File PresetManager::getUserFile(const juce::String& name) const
{
    for (const auto& preset : listUserPresets())
        if (preset.name == name)
            return preset.file;
    if (!isLegalName(name))
        return {};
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
    for (const auto& preset : listUserPresets())
        if (preset.name.equalsIgnoreCase(trimmed))
            return false;
    return true;
}

bool PresetManager::isInUserFolders(const juce::File& file) const
{
    const auto presets = presetsFolder();
    const auto parent = file.getParentDirectory();
    if (samePathIgnoringCase(parent, presets))
        return true;
    if (!samePathIgnoringCase(parent.getParentDirectory(), presets))
        return false;
    for (const auto& folder : listFolders())
        if (folder.file == parent)
            return true;
    return false;
}

juce::String PresetManager::getCategoryOf(const juce::File& file) const
{
    const auto parent = file.getParentDirectory();
    if (samePathIgnoringCase(parent, presetsFolder()))
        return "User";
    for (const auto& folder : listFolders())
        if (folder.file == parent)
            return folder.name;
    return fileNameOf(parent);
}

bool PresetManager::isFolderNameAvailable(const juce::String& name) const
{
    const auto trimmed = name.trim();
    if (!isLegalName(trimmed) || isReservedCategory(trimmed))
        return false;
    for (const auto& factory : factories)
        if (factory.category.equalsIgnoreCase(trimmed))
            return false;
    for (const auto& folder : listFolders())
        if (folder.name.equalsIgnoreCase(trimmed))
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
        // The original leaves only for the backup folder. Where that can't take it (no folder
        // can be made there, or something else has its name) it stays where it is, and the
        // converted preset beside it keeps the next start from converting it again.
        if (backup.createDirectory().failed())
            continue;
        // An original already kept there is never replaced: this one takes the next free
        // name, "Old (2).xml" beside "Old.xml".
        for (int n = 1; n <= 10000; ++n)
        {
            const auto name = withNumber(xml.getFileNameWithoutExtension(), n) + xml.getFileExtension();
            const auto original = plainChild(backup, name);
            // Only a name that is taken is worth another number.
            if (moveWithoutReplacing(xml, original) || (!original.exists() && !original.isSymbolicLink()))
                break;
        }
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
