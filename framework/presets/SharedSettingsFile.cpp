#include "framework/presets/SharedSettingsFile.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"

namespace plx
{
namespace
{
// Whether the framework may save the value: its save reads every value as XML, to store one
// that parses as an element as that element. Only text that begins with "<" can parse so.
bool isSavable(const juce::String& value)
{
    return *value.getCharPointer().findEndOfWhitespace() != '<' || isReadableXml(value);
}

// The values of a settings file in the form the properties file writes. False for a file
// that is not a regular file, is over the size limit, or is not acceptable XML (a document
// type or entity declaration, deep nesting, an instruction inside an element): the
// framework's own reader would block on a pipe, recurse without bound or loop for ever.
// False too when a value, decoded, is such XML: the framework's next save would read it.
// A missing file gives no values.
bool readValues(const juce::File& file, juce::StringPairArray& values)
{
    values.clear();
    if (!file.exists())
        return true;
    juce::String text;
    if (!readTextFile(file, text))
        return false;
    const auto xml = parseXmlText(text);
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return false;
    for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
        if (const auto name = e->getStringAttribute("name"); name.isNotEmpty())
            values.set(name, e->getFirstChildElement() != nullptr
                                 ? e->getFirstChildElement()->toString(
                                       juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                 : e->getStringAttribute("val"));
    for (const auto& value : values.getAllValues())
        if (!isSavable(value))
            return false;
    return true;
}

// The base class reads its file as it is built. A file it can't read safely is moved aside
// (kept, under a name with ".unreadable" added) so that it reads none; the first save then
// writes a new one.
const juce::File& setAsideIfUnreadable(const juce::File& file)
{
    juce::StringPairArray values;
    if (!readValues(file, values))
    {
        auto aside = plainChild(file.getParentDirectory(), file.getFileName() + ".unreadable");
        if (aside.exists())
            aside = aside.getNonexistentSibling();
        file.moveFileTo(aside);
    }
    return file;
}

// One lock per product and user: the framework keeps its lock files in a shared temporary
// folder and never removes them, so the name must not grow with every settings path.
juce::String lockNameFor(const juce::File& file)
{
    return juce::File::createLegalFileName("quenlid-" + file.getFileNameWithoutExtension() + "-" +
                                           juce::SystemStats::getLogonName() + ".lock");
}

int indexOfKey(const juce::StringPairArray& values, const juce::String& key)
{
    return values.getAllKeys().indexOf(key, false);
}
} // namespace

// The default wait is far beyond a queue of other processes' saves (each one read and one
// write of a small file), and short enough that a stuck holder can't hang the message thread
// for good. A write that can't get the lock in that time is not made: it would drop what
// others saved.
SharedSettingsFile::SharedSettingsFile(const juce::File& f, const Options& o, int lockWait)
    : juce::PropertiesFile(setAsideIfUnreadable(f), o), processLock(lockNameFor(f)), lockWaitMs(lockWait)
{
    synced = getAllProperties();
}

SharedSettingsFile::~SharedSettingsFile()
{
    // The base class would save unmerged; a change that failed to save earlier is retried here.
    if (needsToBeSaved())
        writeMerged({});
    setNeedsToBeSaved(false);
}

bool SharedSettingsFile::edit(const std::function<void(juce::PropertySet&)>& change)
{
    return writeMerged(change);
}

void SharedSettingsFile::propertyChanged()
{
    if (!merging)
        writeMerged({});
}

void SharedSettingsFile::keepOnlySavableValues()
{
    auto& values = getAllProperties();
    for (int i = values.size(); --i >= 0;)
    {
        if (isSavable(values.getAllValues()[i]))
            continue;
        const auto key = values.getAllKeys()[i];
        if (const int was = indexOfKey(synced, key); was >= 0)
            values.set(key, synced.getAllValues()[was]);
        else
            values.remove(juce::StringRef(key));
    }
}

void SharedSettingsFile::keepForLater(const Change& change)
{
    const auto before = getAllProperties();
    change(*this);
    const auto& after = getAllProperties();
    for (int i = 0; i < after.size(); ++i)
    {
        const auto& key = after.getAllKeys()[i];
        const int was = indexOfKey(before, key);
        if (was < 0 || before.getAllValues()[was] != after.getAllValues()[i])
            pendingKeys.addIfNotAlreadyThere(key);
    }
    for (const auto& key : before.getAllKeys())
        if (indexOfKey(after, key) < 0)
            pendingKeys.addIfNotAlreadyThere(key);
    pendingEdits.push_back(change);
}

bool SharedSettingsFile::writeMerged(const Change& change)
{
    const juce::ScopedLock sl(getLock());
    const juce::ScopedValueSetter<bool> guard(merging, true);
    if (!processLock.enter(lockWaitMs))
    {
        // Shown in memory now, made again on the disk's values by the next save that gets
        // the lock.
        if (change)
            keepForLater(change);
        keepOnlySavableValues(); // the caller may save without the lock
        setNeedsToBeSaved(true);
        return false;
    }

    auto& values = getAllProperties();
    const auto mine = values;

    juce::StringPairArray disk(false);
    const bool readable = readValues(getFile(), disk);
    if (!readable)
        values = mine; // a file we can't read: keep this process's copy rather than an empty set
    else
    {
        values = disk;
        for (int i = 0; i < mine.size(); ++i)
        {
            const auto& key = mine.getAllKeys()[i];
            const auto& value = mine.getAllValues()[i];
            const int before = indexOfKey(synced, key);
            if ((before < 0 || synced.getAllValues()[before] != value) && !pendingKeys.contains(key))
                values.set(key, value);
        }
        for (int i = 0; i < synced.size(); ++i)
            if (const auto& key = synced.getAllKeys()[i];
                indexOfKey(mine, key) < 0 && !pendingKeys.contains(key))
                values.remove(juce::StringRef(key));
    }

    if (readable) // this process's copy already holds its edits; the disk's values don't
    {
        const auto edits = std::move(pendingEdits);
        pendingEdits.clear();
        pendingKeys.clear();
        for (const auto& edit : edits)
            keepForLater(edit);
    }
    if (change)
        keepForLater(change);

    keepOnlySavableValues();
    const bool written = save();
    if (written)
    {
        synced = values;
        pendingEdits.clear();
        pendingKeys.clear();
    }
    else
        setNeedsToBeSaved(true);

    processLock.exit();
    return written;
}
} // namespace plx
