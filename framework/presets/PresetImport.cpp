#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonText.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/presets/PresetManager.h"

#include <algorithm>
#include <limits>

namespace plx
{
namespace
{
// The bytes an imported name leaves free for the number that tells it from a name already
// taken: " (99999)".
constexpr int numberRoom = 8;

juce::var parseJson(const juce::String& text)
{
    juce::var parsed;
    if (!readJson(text, parsed))
        return {};
    return parsed;
}

// An entry's text: empty when it is more than the limit, or inflates to more than it
// declares. The size an archive declares can be far below what its data inflates to, and
// the declared sizes are what keep a whole pack's inflating within its budget.
juce::String readEntry(juce::ZipFile& zip, int index)
{
    const auto* entry = zip.getEntry(index);
    if (entry == nullptr || entry->uncompressedSize > maxPresetBytes)
        return {};
    const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(index));
    juce::String text;
    if (in == nullptr || !readTextCapped(*in, text, entry->uncompressedSize))
        return {};
    return text;
}

/** A file or entry the import leaves out on purpose. */
void skip(PresetManager::ImportResult& result, const juce::String& message)
{
    result.messages.add(message);
    ++result.skipped;
}

/** A write that failed, with the reason in the words every write's notice uses. */
void writeFailed(PresetManager::ImportResult& result, const juce::String& message, const juce::String& why)
{
    result.messages.add(message + ": " + why);
    result.whyUnwritten.addIfNotAlreadyThere(why);
}

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty(name, value);
    return juce::var(o);
}
} // namespace

juce::String cleanName(const juce::String& text, const juce::String& fallback, int maxBytes)
{
    auto name = dashed(wellFormedText(text), isReservedNameCharacter).trim();
    while (name.startsWithChar('.'))
        name = name.substring(1);
    // Cut by bytes, as the file system counts: a name of 100 characters in most of the
    // world's scripts takes more than a name may hold. A cut that leaves a dot or a space
    // at the end loses it too, rather than the whole name.
    name = leadingBytes(name.trimCharactersAtEnd(". "), maxBytes).trimCharactersAtEnd(". ").trim();
    return PresetManager::isLegalName(name) ? name : fallback;
}

int PresetManager::maxNameBytes() const
{
    return maxFileNameBytes - int(extensionFor(pluginName).getNumBytesAsUTF8());
}

bool PresetManager::isImportable(const juce::File& file) const
{
    return isPresetFileName(file.getFileName()) || isPackFile(file) ||
           file.getFileExtension().equalsIgnoreCase(".xml");
}

void TakenNames::add(const juce::String& name)
{
    names.insert(name.toLowerCase());
}

juce::String TakenNames::firstFree(const juce::String& name)
{
    auto& n = numbering.try_emplace(name.toLowerCase(), 1).first->second;
    for (;; ++n)
    {
        ++looked;
        if (auto candidate = withNumber(name, n); names.count(candidate.toLowerCase()) == 0)
            return candidate;
    }
}

TakenNames PresetManager::takenNames() const
{
    TakenNames taken;
    for (const auto& factory : factories)
        taken.add(factory.name);
    for (const auto& preset : listUserPresets())
        taken.add(preset.name);
    return taken;
}

bool PresetManager::importPreset(const juce::String& text, const juce::String& name, const juce::File& folder,
                                 ImportResult& result)
{
    auto taken = takenNames();
    return importPreset(text, name, folder, result, taken, nullptr) == Imported::written;
}

PresetManager::Imported PresetManager::importPreset(const juce::String& text, const juce::String& name,
                                                    const juce::File& folder, ImportResult& result,
                                                    TakenNames& taken, PackBudget* budget) const
{
    if (budget != nullptr && budget->presets == 0)
        return Imported::overBudget;
    // The values the reader took cost the pack's budget whatever comes of them.
    int values = 0;
    const auto preset = parsePreset(text, maxImportValues, &values);
    if (budget != nullptr)
    {
        if (values > budget->values)
            return Imported::overBudget;
        --budget->presets;
        budget->values -= values;
    }

    // Written again with CRLF line ends and indented, a text near the size limit can
    // outgrow it, and a preset file past the limit never loads.
    const auto json = preset.isValid() ? presetToJson(preset, {}) : juce::String();
    const auto size = textFileSize(json);
    if (!preset.isValid() || size > maxPresetBytes)
    {
        skip(result, name + " isn't a " + pluginName + " preset");
        return Imported::refused;
    }
    if (budget != nullptr)
    {
        if (size > budget->written)
            return Imported::overBudget;
        budget->written -= size;
    }
    // A pack's preset without a folder is only charged: the export asks what a pack takes.
    if (budget != nullptr && folder == juce::File())
        return Imported::written;

    const auto unique = taken.firstFree(cleanName(name, "Imported", maxNameBytes() - numberRoom));

    const auto file = plainChild(folder, unique + extensionFor(pluginName));
    // A new file under a free name: nothing is lost if it never reaches the disk.
    auto written = createFolders(folder);
    if (written.wasOk())
        written = writeTextFile(file, json, false);
    if (written.failed())
    {
        writeFailed(result, "Couldn't write " + unique, written.getErrorMessage());
        result.unwritten.add(unique);
        return Imported::refused;
    }
    taken.add(unique);
    result.names.add(unique);
    result.files.add(file);
    return Imported::written;
}

PresetManager::Imported PresetManager::importPackEntry(juce::int64 declared,
                                                       const std::function<juce::String()>& read,
                                                       const juce::String& name, const juce::File& folder,
                                                       ImportResult& result, TakenNames& taken,
                                                       PackBudget& budget) const
{
    // Only what is inflated costs bytes: an entry declaring more than a preset may hold is
    // never read, and then fails as a preset.
    const auto inflating = declared <= maxPresetBytes ? std::max<juce::int64>(declared, 0) : 0;
    if (inflating > budget.inflated)
        return Imported::overBudget;
    budget.inflated -= inflating;
    return importPreset(inflating > 0 ? read() : juce::String(), name, folder, result, taken, &budget);
}

PresetManager::ImportResult PresetManager::importFiles(const juce::Array<juce::File>& files,
                                                       const juce::String& category)
{
    return importFiles(files, category, PackBudget());
}

PresetManager::ImportResult PresetManager::importFiles(const juce::Array<juce::File>& files,
                                                       const juce::String& category,
                                                       const PackBudget& packLimits)
{
    // A loaded preset whose file has gone lets go of it before any file is written: a preset
    // imported under its name would land at its path, and saving over the loaded one would
    // then replace it.
    getLoadedFile();
    ImportResult result;
    auto target = getFolder(category);
    result.category = category;
    if (target == juce::File())
    {
        target = presetsFolder();
        result.category = "User";
    }
    auto taken = takenNames();

    for (const auto& file : files)
    {
        // A path the framework's string functions would read past the end of is only named.
        const bool whole = hasWholeCharacters(file.getFullPathName());
        if (whole && isPackFile(file))
        {
            importPack(file, result, taken, packLimits);
            continue;
        }
        juce::String text;
        if (!whole)
            skip(result, unreadableNameMessage(fileNameOf(file)));
        else if (isImportable(file) && readTextFile(file, text))
            importPreset(text, baseNameOf(file), target, result, taken, nullptr);
        else
            skip(result, fileNameOf(file) + " isn't a " + pluginName + " preset");
    }
    return result;
}

juce::String PresetManager::unreadableNameMessage(const juce::String& fileName) const
{
    return fileName + " can't be opened: its name isn't valid UTF-8";
}

juce::String PresetManager::packPresetName(const juce::String& entryName) const
{
    const auto base = entryName.replaceCharacter('\\', '/').fromLastOccurrenceOf("/", false, false);
    return isPresetFileName(entryName) && !base.startsWithChar('.')
               ? base.upToLastOccurrenceOf(".", false, false)
               : juce::String();
}

ZipArchive PresetManager::openPack(const juce::File& file) const
{
    // The directory may list as many entries as it can count, declaring any sizes: what the
    // import reads of them is charged as it reads them, so a pack that holds more than it
    // may take still gives what it may.
    constexpr ZipLimits anyListing{65535, std::numeric_limits<juce::int64>::max()};
    return openZipArchive(file, anyListing, [this](const juce::String& name) {
        return packPresetName(name).isNotEmpty() ||
               name.fromLastOccurrenceOf("/", false, false) == "pack.json";
    });
}

void PresetManager::importPack(const juce::File& file, ImportResult& result, TakenNames& taken,
                               const PackBudget& limits)
{
    const auto fileName = fileNameOf(file);
    if (isRegularFile(file) && file.getSize() > maxPackBytes)
    {
        skip(result, fileName + " is larger than " + juce::String(maxPackBytes >> 20) +
                         " MB, too large for a " + pluginName + " pack");
        return;
    }
    const auto archive = openPack(file);
    if (!archive || archive->getNumEntries() == 0)
    {
        skip(result, fileName + " isn't a " + pluginName + " pack");
        return;
    }
    auto& zip = *archive.zip;
    const auto& names = archive.names;

    // The last "pack.json" wins whatever the others hold, so only that one is read.
    juce::var info;
    for (int i = zip.getNumEntries(); --i >= 0;)
        if (names[i].fromLastOccurrenceOf("/", false, false) == "pack.json")
        {
            info = parseJson(readEntry(zip, i));
            break;
        }
    // Its texts as the one rule mends them, whatever escapes spelled them.
    const auto field = [&info](const char* name) { return wellFormedText(info[name].toString()); };

    if (auto* members = info.getDynamicObject(); members != nullptr && members->hasProperty("plugin"))
        if (const auto plugin = field("plugin"); !isOurPlugin(plugin))
        {
            skip(result, fileName + " is a pack for " + plugin);
            return;
        }

    const int nameBytes = maxNameBytes() - numberRoom;
    const auto packName =
        cleanName(field("name"), cleanName(baseNameOf(file), "Imported Pack", nameBytes), nameBytes);
    auto folderName = packName;
    for (int n = 2; !isFolderNameAvailable(folderName); ++n)
        folderName = withNumber(packName, n);

    const auto folder = plainChild(presetsFolder(), folderName);
    if (const auto made = createFolders(folder); made.failed())
    {
        // None of its presets can be written, for the same reason.
        writeFailed(result, "Couldn't make the folder " + folderName, made.getErrorMessage());
        for (int i = 0; i < zip.getNumEntries(); ++i)
            if (const auto name = packPresetName(names[i]); name.isNotEmpty())
                result.unwritten.add(name);
        return;
    }
    result.folders.add(folder);
    ++result.packs;
    const int unwrittenBefore = result.unwritten.size();

    // Only the part after the last separator names a preset, so no entry can reach outside
    // the pack's folder whatever path it carries.
    int written = 0;
    auto budget = limits;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = packPresetName(names[i]);
        if (name.isEmpty())
            continue;
        const auto imported = importPackEntry(
            zip.getEntry(i)->uncompressedSize, [&zip, i] { return readEntry(zip, i); }, name, folder, result,
            taken, budget);
        if (imported == Imported::overBudget)
        {
            int left = 0;
            for (; i < zip.getNumEntries(); ++i)
                left += packPresetName(names[i]).isNotEmpty() ? 1 : 0;
            skip(result, fileName + " holds more than a pack may: " + juce::String(left) +
                             " of its presets weren't imported");
            break;
        }
        if (imported == Imported::written)
            ++written;
    }

    if (written == 0)
    {
        // Presets that couldn't be written say so themselves: the pack does hold them.
        if (result.unwritten.size() == unwrittenBefore)
            skip(result, fileName + " holds no " + pluginName + " presets");
        // Its folder would be listed as a pack that isn't there. Only an empty folder goes:
        // anything another program put in it meanwhile stays, with the folder.
        if (folder.deleteFile())
        {
            result.folders.removeFirstMatchingValue(folder);
            --result.packs;
            return;
        }
    }

    const auto installed = object({{"name", folderName},
                                   {"author", field("author").substring(0, 100)},
                                   {"version", field("version").substring(0, 20)},
                                   {"description", field("description").substring(0, 1000)},
                                   {"imported", juce::Time::getCurrentTime().formatted("%Y-%m-%d")}});
    // Without it the folder still holds the presets; only the pack's author, version and
    // date go unshown.
    if (const auto written =
            writeTextFile(folder.getChildFile("pack.json"), json::multiLine(installed) + "\n");
        written.failed())
        writeFailed(result, "Couldn't write the pack's details into " + folderName,
                    written.getErrorMessage());
}

juce::var PresetManager::getPackInfo(const juce::String& category) const
{
    if (category == "User")
        return {};
    const auto folder = getFolder(category);
    juce::String text;
    if (!folder.isDirectory() || !readTextFile(folder.getChildFile("pack.json"), text))
        return {};
    const auto info = parseJson(text);
    return info.getDynamicObject() != nullptr ? info : juce::var();
}

bool PresetManager::exportPack(const juce::String& category, const juce::File& target, PackFailure* failure,
                               juce::StringArray* leftOut) const
{
    return exportPack(category, target, failure, PackBudget(), leftOut);
}

bool PresetManager::exportPack(const juce::String& category, const juce::File& target, PackFailure* failure,
                               const PackBudget& packLimits, juce::StringArray* leftOut) const
{
    if (leftOut != nullptr)
        leftOut->clear();
    const auto fail = [failure](PackFailure why) {
        if (failure != nullptr)
            *failure = why;
        return false;
    };
    if (failure != nullptr)
        *failure = PackFailure::none;
    const auto folder = getFolder(category);
    if (folder == juce::File())
        return fail(PackFailure::noPresets);

    const auto info = getPackInfo(category);
    const auto* infoObject = info.getDynamicObject();
    const auto packJson = object(
        {{"plugin", pluginName},
         {"name", category == "User" ? target.getFileNameWithoutExtension() : category},
         {"author", info["author"].toString()},
         {"version", infoObject != nullptr && infoObject->hasProperty("version") ? info["version"].toString()
                                                                                 : juce::String("1.0")},
         {"description", info["description"].toString()}});

    const auto now = juce::Time::getCurrentTime();
    juce::ZipFile::Builder builder;
    const auto addEntry = [&builder, &now](const juce::String& text, const juce::String& name) {
        juce::MemoryBlock bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
        builder.addEntry(new juce::MemoryInputStream(std::move(bytes)), 9, name, now);
    };
    addEntry(json::multiLine(packJson) + "\n", "pack.json");

    // Each entry is charged as the import will charge it, so a pack is written only when it
    // imports whole. The charging parses each entry once more; nothing is written.
    auto budget = packLimits;
    ImportResult unused;
    TakenNames noNames;
    int presetCount = 0;
    // What the folder lists, under the names it lists them: presets whose names read alike
    // on disk go in apart, as their rows show them.
    for (const auto& listed : listUserPresets())
    {
        const auto& file = listed.file;
        if (file.getParentDirectory() != folder)
            continue;
        const auto preset = readPresetFile(file);
        // A row the user sees but the pack can't hold is named, not dropped unseen.
        if (!preset.isValid())
        {
            if (leftOut != nullptr)
                leftOut->add(listed.name);
            continue;
        }
        const auto fileName = listed.name + fileNameOf(file).substring(baseNameOf(file).length());
        const auto json = presetToJson(preset, {});
        const auto charged = importPackEntry(
            json.getNumBytesAsUTF8(), [&json] { return json; }, listed.name, {}, unused, noNames, budget);
        if (charged == Imported::overBudget)
            return fail(budget.presets == 0 ? PackFailure::tooMany : PackFailure::tooLarge);
        // A preset put in the folder by hand may hold more than the import takes of one.
        if (charged == Imported::refused)
            return fail(PackFailure::tooLarge);
        addEntry(json, fileName);
        ++presetCount;
    }
    if (presetCount == 0)
        return fail(PackFailure::noPresets);

    // Written whole beside the target first, as every file the product writes.
    juce::MemoryOutputStream archive;
    if (!builder.writeToStream(archive, nullptr))
        return fail(PackFailure::writeFailed);
    return writeBinaryFile(target, archive.getData(), archive.getDataSize()) ||
           fail(PackFailure::writeFailed);
}
} // namespace plx
