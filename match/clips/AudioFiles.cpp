/*
 * Tells audio files, clip archives and other files apart by the ending of their names alone, with
 * one extension table behind the drop test, the chooser's patterns and the pick of archive
 * entries; no file is opened.
 */
#include "match/clips/AudioFiles.h"

namespace sorvan::match
{
const juce::StringArray audioExtensions{".wav", ".wave", ".aif", ".aiff", ".flac",
                                        ".ogg", ".opus", ".mp3", ".m4a",  ".caf"};

bool isMatchAudioFile(const juce::String& path)
{
    // The dot is part of the ending: "take.WAV" passes, "takewav" does not.
    for (const auto& extension : audioExtensions)
        if (path.endsWithIgnoreCase(extension))
            return true;
    return false;
}

bool isClipArchive(const juce::String& path)
{
    return path.endsWithIgnoreCase(".bwclip");
}

bool holdsMatchFiles(const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (isClipArchive(path) || isMatchAudioFile(path))
            return true;
    return false;
}

juce::String matchFilePatterns()
{
    juce::String patterns;
    for (const auto& extension : audioExtensions)
        patterns << "*" << extension << ";";
    // The loop ends each pattern with a semicolon, so the last one needs no separator.
    return patterns + "*.bwclip";
}

juce::Array<int> audioEntriesOf(const juce::StringArray& entryNames)
{
    juce::Array<int> entries;
    for (int i = 0; i < entryNames.size(); ++i)
        if (isMatchAudioFile(entryNames[i]))
            entries.add(i);
    return entries;
}
} // namespace sorvan::match
