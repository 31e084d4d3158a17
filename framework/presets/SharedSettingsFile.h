#pragma once

// A product's settings file, shared by every instance in every process. Hosts often run
// plug-ins in several processes at once, so each change is written at once, under an
// inter-process lock, merged with the file as it is on disk at that moment: the keys this
// process changed since it last read or wrote the file replace the disk's, every other key
// keeps the disk's value. No process drops what another one saved.
//
// The file is read and written here, in the framework's properties format (a "PROPERTIES"
// root holding one "VALUE" element per key, its value in "val"); the framework's base class
// is given no file (its getFile() is empty), so its own reader and writer never see it.
//
// Threading: any thread; the property set's own lock serialises this process's writers and
// is always taken before the inter-process lock.

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace plx
{
class SharedSettingsFile : public juce::PropertiesFile
{
public:
    /** `lockWaitMs`: how long a save waits for the other processes' saves. */
    SharedSettingsFile(const juce::File& file, const Options& options, int lockWaitMs = 10000);
    ~SharedSettingsFile() override;

    /** Runs `change` on the values as they are on disk (plus this process's unsaved changes)
        and saves the result, all under the inter-process lock: for read-modify-write keys such
        as a list. The change is made only when it is written: when the lock can't be had in
        time, or the file can't take the result (its size limit, a failed write), the values
        stay as they were, nothing is kept for a later save, and the result says why in a few
        words for a notice. What shows is always what the file holds. */
    juce::Result edit(const std::function<void(juce::PropertySet&)>& change);

protected:
    void propertyChanged() override;

private:
    using Change = std::function<void(juce::PropertySet&)>;

    juce::Result writeMerged(const Change& change);
    /** Replaces the file as a whole with the values in memory. */
    juce::Result writeValues();

    const juce::File file;
    juce::InterProcessLock processLock;
    const int lockWaitMs;
    /** The values as last read from or written to disk. */
    juce::StringPairArray synced{false};
    bool merging = false;

    JUCE_DECLARE_NON_COPYABLE(SharedSettingsFile)
};
} // namespace plx
