#pragma once

// One bounce handed to the match panel: the first 60 s of an audio file, or of the audio
// file inside a clip archive (".bwclip", a zip archive holding the audio), as two channels
// of floats with the file's name, a 240-point overview for the drop box and the time at
// which the audible sound ends. Loading runs on the message thread and blocks it while the
// file decodes.

#include "match/Audio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

struct MatchClip
{
    /** Fills `clip` from the file and returns true; on failure sets `error` to the text to
        show, leaves `clip` as it was and returns false. Message thread. */
    static bool load(const juce::File& file, MatchClip& clip, juce::String& error);

    /** Every load uses this one manager, with the framework's basic formats registered on
        its first call. Any thread. */
    static juce::AudioFormatManager& formats();

    /** The most bytes a clip archive may have, and the most an audio entry inside it may
        inflate to: 60 s of 64-bit stereo at 768 kHz, plus headers. */
    static constexpr std::int64_t archiveCap = std::int64_t(768) << 20;
    /** The sample rates (Hz) the engine can run, and so the rates a clip may have. */
    static constexpr double lowestRate = 8000.0;
    static constexpr double highestRate = 768000.0;
    /** Seconds of audio kept; the rest of a longer file is not decoded. */
    static constexpr double longestSeconds = 60.0;
    static constexpr int overviewPoints = 240;

    sorvan::match::Audio audio;
    /** File name with extension (the archive's for a clip archive). */
    juce::String name;
    /** overviewPoints peaks in 0..1, one per equal segment; the loudest is 1. */
    std::vector<float> overview;
    /** The file holds more than the longestSeconds that were kept. */
    bool truncated = false;
    /** Time (s) of the last sample above -50 dB relative to the clip's peak; 0 for none. */
    double tailSeconds = 0.0;
};
