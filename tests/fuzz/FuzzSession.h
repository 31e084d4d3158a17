#pragma once

// The process the fuzz targets and the seed maker run in: HOME and XDG_CONFIG_HOME pointed
// into a folder of the process's own under TMPDIR before anything reads them, the calling
// thread made the message thread, and one plug-in instance built as a host builds it.

#include "plugin/SorvanAudioProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace sorvan::fuzz
{
class Session
{
public:
    /** The process's one session, made on the first call. Message thread. */
    static Session& get();

    ~Session();

    /** Where inputs are written before the product opens them: outside the settings root,
        as a download or a desktop would be. */
    juce::File incoming() const { return folder.getChildFile("incoming"); }
    /** The product's settings folder under the temporary settings root. */
    juce::File productFolder() const { return folder.getChildFile("config/Quenlid/Sorvan"); }
    /** A user preset every session holds, byte for byte the same (the defaults as the
        product saves them), so that a state bound to it finds it as the state records it. */
    juce::File seedPreset() const { return productFolder().getChildFile("Presets/Seed Hall.sorvan"); }

    /** Delivers what the input's handling posted to the message loop and drops the undo
        history it made, as a host's idle loop and a long session would. Message thread. */
    void settle();

    std::unique_ptr<SorvanAudioProcessor> processor;

private:
    Session();

    juce::File folder;
};

/** Replaces the file's content with the bytes; an empty input makes an empty file. */
void writeFile(const juce::File& file, const void* data, std::size_t size);
} // namespace sorvan::fuzz
