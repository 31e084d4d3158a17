#pragma once

// Which files can serve as a match bounce: one shared list of audio extensions, plus clip
// archives (".bwclip", zip files holding the audio), which every user tests beside the list.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorvan::match
{
/** The largest frame (channels × bytes per sample) a clip's reader may have: the
    framework's WAV and AIFF readers convert through a buffer of this size and read nothing,
    forever, from a larger frame. */
constexpr std::int64_t largestFrameBytes = 480 * 3 * 4;

/** ".wav", ".wave", ".aif", ".aiff", ".flac", ".ogg", ".opus", ".mp3", ".m4a", ".caf", in
    this order; built once at load time and never changed. */
extern const juce::StringArray audioExtensions;

/** The path ends, ignoring case, in one of audioExtensions. Also the test for an audio
    entry inside a clip archive. */
bool isMatchAudioFile(const juce::String& path);

/** The path ends, ignoring case, in ".bwclip". */
bool isClipArchive(const juce::String& path);

/** At least one path is an audio file or a clip archive: a drop worth a match. */
bool holdsMatchFiles(const juce::StringArray& paths);

/** The file chooser's patterns: "*.wav;*.wave;...;*.caf;*.bwclip". */
juce::String matchFilePatterns();

/** The indices of an archive's entries whose names (well-formed, in archive order) are audio
    files: the candidates a clip loader tries one after another. */
juce::Array<int> audioEntriesOf(const juce::StringArray& entryNames);
} // namespace sorvan::match
