#include "framework/presets/SharedSettingsFile.h"

namespace plx
{
namespace
{
// Long enough for another process's save, short enough that a stuck holder can't hang the
// message thread; without the lock the merge still runs, only unguarded.
constexpr int lockTimeoutMs = 2000;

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

SharedSettingsFile::SharedSettingsFile(const juce::File& f, const Options& o)
    : juce::PropertiesFile(f, o), processLock(lockNameFor(f))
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

bool SharedSettingsFile::writeMerged(const std::function<void(juce::PropertySet&)>& change)
{
    const juce::ScopedLock sl(getLock());
    const bool locked = processLock.enter(lockTimeoutMs);
    const juce::ScopedValueSetter<bool> guard(merging, true);

    auto& values = getAllProperties();
    const auto mine = values;

    values.clear();
    if (!reload())
        values = mine; // a file we can't read: keep this process's copy rather than an empty set
    else
    {
        for (int i = 0; i < mine.size(); ++i)
        {
            const auto& key = mine.getAllKeys()[i];
            const auto& value = mine.getAllValues()[i];
            const int before = indexOfKey(synced, key);
            if (before < 0 || synced.getAllValues()[before] != value)
                values.set(key, value);
        }
        for (int i = 0; i < synced.size(); ++i)
            if (indexOfKey(mine, synced.getAllKeys()[i]) < 0)
                values.remove(juce::StringRef(synced.getAllKeys()[i]));
    }

    if (change)
        change(*this);

    const bool written = save();
    if (written)
        synced = values;
    else
        setNeedsToBeSaved(true);

    if (locked)
        processLock.exit();
    return written;
}
} // namespace plx
