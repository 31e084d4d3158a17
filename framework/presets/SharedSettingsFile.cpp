#include "framework/presets/SharedSettingsFile.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/ReadLimits.h"
#include "framework/presets/XmlReader.h"

#include <limits>

namespace plx
{
namespace
{
// Whether an element holds, at any depth, text followed by an element: the framework's
// single-line writing of one indents that element and writes a line end that isn't there.
bool hasTextBeforeAnElement(const juce::XmlElement& element)
{
    bool afterText = false;
    for (const auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || hasTextBeforeAnElement(*child))
            return true;
    }
    return false;
}

// An element as one line of text, as the framework's properties file read such a value. One
// that holds text before an element is written with empty line ends instead.
juce::String asText(const juce::XmlElement& element)
{
    auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    if (hasTextBeforeAnElement(element))
    {
        format.newLineChars = "";
        format.lineWrapLength = std::numeric_limits<int>::max();
    }
    return element.toString(format);
}

// The most keys the file may hold: as many as writing them back keeps within the values the
// reader takes (each is an element with two attributes, under the root).
constexpr int maxKeys = (maxTextValues - 1) / 3;

// The values of a settings file's text. False for text that holds more keys than could be
// written back, or is not a properties file this reader takes (not well-formed XML, a
// document type, deep nesting).
bool valuesOfText(const juce::String& text, juce::StringPairArray& values)
{
    values.clear();
    const auto xml = readXml(text);
    if (xml == nullptr || !xml->hasTagName("PROPERTIES"))
        return false;
    // The framework's own writer stored a value that read as XML as an element; read as text.
    for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
        if (const auto name = e->getStringAttribute("name"); name.isNotEmpty())
            values.set(name, e->getFirstChildElement() != nullptr ? asText(*e->getFirstChildElement())
                                                                  : e->getStringAttribute("val"));
    if (values.size() <= maxKeys)
        return true;
    values.clear();
    return false;
}

// The values of a settings file. False for a file that is not a regular file, is over the
// size limit, or whose text valuesOfText refuses. A missing file gives no values. Bytes that
// are not UTF-8 read as U+FFFD, so one such byte hides no other value.
bool readValues(const juce::File& file, juce::StringPairArray& values)
{
    values.clear();
    if (!file.exists())
        return true;
    juce::String text;
    return readTextFile(file, text) && valuesOfText(text, values);
}

// Keys and values made well-formed, in memory as on disk: a name from outside that was not
// mended on its way in reads back from the file as it stands here.
void mendValues(juce::StringPairArray& values)
{
    for (int i = 0; i < values.size(); ++i)
    {
        const auto key = values.getAllKeys()[i];
        const auto value = values.getAllValues()[i];
        const auto goodKey = wellFormedText(key), goodValue = wellFormedText(value);
        if (goodKey == key && goodValue == value)
            continue;
        if (goodKey != key)
            values.remove(i--);
        values.set(goodKey, goodValue);
    }
}

// A file that can't be read is moved aside (kept, under a name with ".unreadable" added), so
// that the first save writes a new one rather than replacing it.
void setAsideIfUnreadable(const juce::File& file, juce::StringPairArray& values)
{
    if (readValues(file, values))
        return;
    auto aside = plainChild(file.getParentDirectory(), file.getFileName() + ".unreadable");
    if (aside.exists())
        aside = aside.getNonexistentSibling();
    file.moveFileTo(aside);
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
    : juce::PropertiesFile(juce::File(), o), file(f), processLock(lockNameFor(f)), lockWaitMs(lockWait)
{
    setAsideIfUnreadable(file, synced);
    getAllProperties() = synced;
}

SharedSettingsFile::~SharedSettingsFile()
{
    // A change that failed to save earlier is retried here.
    if (needsToBeSaved())
        writeMerged({});
    setNeedsToBeSaved(false);
}

juce::Result SharedSettingsFile::edit(const std::function<void(juce::PropertySet&)>& change)
{
    return writeMerged(change);
}

void SharedSettingsFile::propertyChanged()
{
    if (!merging)
        writeMerged({});
}

juce::Result SharedSettingsFile::writeMerged(const Change& change)
{
    const juce::ScopedLock sl(getLock());
    const juce::ScopedValueSetter<bool> guard(merging, true);
    if (!processLock.enter(lockWaitMs))
    {
        // A value set before stays in memory and goes with the next save. An edit is not
        // made: shown now, it would count as saved, and made by a later save it could still
        // fail where no one sees it.
        setNeedsToBeSaved(true);
        return juce::Result::fail("the settings file is busy");
    }

    auto& values = getAllProperties();
    const auto mine = values;

    juce::StringPairArray disk(false);
    if (readValues(file, disk))
    {
        values = disk;
        for (int i = 0; i < mine.size(); ++i)
        {
            const auto& key = mine.getAllKeys()[i];
            const auto& value = mine.getAllValues()[i];
            const int before = indexOfKey(synced, key);
            if (before < 0 || synced.getAllValues()[before] != value)
                values.set(key, value);
        }
        for (int i = 0; i < synced.size(); ++i)
            if (const auto& key = synced.getAllKeys()[i]; indexOfKey(mine, key) < 0)
                values.remove(juce::StringRef(key));
        // What the disk holds now: the keys this process changed are those that differ.
        synced = disk;
    }
    else
        values = mine; // a file we can't read: keep this process's copy rather than an empty set

    mendValues(values);
    const auto unchanged = values;
    if (change)
    {
        change(*this);
        mendValues(values);
    }
    auto written = writeValues();
    if (written.wasOk())
        synced = values;
    else if (change)
        values = unchanged;
    setNeedsToBeSaved(written.failed() && values != synced);

    processLock.exit();
    return written;
}

juce::Result SharedSettingsFile::writeValues()
{
    // The framework's properties format, as its own writer wrote it (the default text format),
    // replacing the file as a whole. A file the reader would not take is not written: the
    // values stay in memory, and the file on disk as it was. What is about to be written is
    // read first, by the reader itself, so no writer's quirk can make the file unreadable.
    juce::XmlElement root("PROPERTIES");
    const auto& values = getAllProperties();
    for (int i = values.size(); --i >= 0;)
    {
        auto* e = new juce::XmlElement("VALUE");
        e->setAttribute("name", values.getAllKeys()[i]);
        e->setAttribute("val", values.getAllValues()[i]);
        root.prependChildElement(e);
    }
    const auto text = root.toString();
    juce::StringPairArray readBack(false);
    if (values.size() > maxKeys || textFileSize(text) > maxPresetBytes)
        return juce::Result::fail("the settings file is full");
    if (!valuesOfText(text, readBack))
        return juce::Result::fail("the settings file can't hold it");
    if (file == juce::File() || !file.getParentDirectory().createDirectory().wasOk())
        return juce::Result::fail("its folder can't be made");
    if (file.isDirectory())
        return juce::Result::fail("a folder has its name");
    return writeTextFile(file, text);
}
} // namespace plx
