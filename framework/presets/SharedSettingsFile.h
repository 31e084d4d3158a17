#pragma once

// A product's settings file, shared by every instance in every process. Hosts often run
// plug-ins in several processes at once, so each change is written at once, under an
// inter-process lock, merged with the file as it is on disk at that moment: the keys this
// process changed since it last read or wrote the file replace the disk's, every other key
// keeps the disk's value. No process drops what another one saved.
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
    SharedSettingsFile(const juce::File& file, const Options& options);
    ~SharedSettingsFile() override;

    /** Runs `change` on the values as they are on disk (plus this process's unsaved changes)
        and saves the result, all under the inter-process lock: for read-modify-write keys such
        as a list. Returns whether the file was written: when the lock can't be had within
        10 s nothing is written, and the change is kept in memory for the next save. */
    bool edit(const std::function<void(juce::PropertySet&)>& change);

protected:
    void propertyChanged() override;

private:
    bool writeMerged(const std::function<void(juce::PropertySet&)>& change);

    juce::InterProcessLock processLock;
    /** The values as last read from or written to disk. */
    juce::StringPairArray synced{false};
    bool merging = false;

    JUCE_DECLARE_NON_COPYABLE(SharedSettingsFile)
};
} // namespace plx
