#pragma once

// One bounce handed to the match panel: the first 60 s of an audio file, or of the audio
// file inside a clip archive (".bwclip", a zip archive holding the audio), as two channels
// of floats with the file's name, a 240-point overview for the drop box and the time at
// which the audible sound ends. Loading runs on the message thread and blocks it while the
// file decodes.

#include "match/search/Audio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

struct MatchClip
{
    /** Fills `clip` from the file and returns true; on failure sets `error` to the text to
        show, leaves `clip` as it was and returns false. The audio is read for what its bytes
        are, whatever the extension says. Never costs more memory than the kept samples
        (8 bytes per frame) plus, for an archive, the one entry being read, and for M4A, Ogg
        and MP3 the decoded copy they are read from (as much again); a clip with a sample
        that is not a finite number is refused. Message thread. */
    static bool load(const juce::File& file, MatchClip& clip, juce::String& error);

    /** Every load uses this one manager, with the CAF and M4A readers, the framework's WAV,
        AIFF and FLAC readers and the Ogg Vorbis and MP3 readers registered on its first
        call. Any thread. */
    static juce::AudioFormatManager& formats();

    /** Time (s) of the last sample above -50 dB relative to the audio's peak; 0 for none:
        where a clip's audible sound ends (tailSeconds). One pass; any thread. */
    static double tailSecondsOf(const sorvan::match::Audio& audio);

    /** The most bytes an audio file or clip archive may have, and the most an audio entry
        inside an archive may inflate to: well above a minute of 32-bit float stereo at
        192 kHz (92 MB). A larger file is refused before it is opened. */
    static constexpr std::int64_t fileCap = std::int64_t(256) << 20;
    /** The most entries a clip archive may list: a clip archive holds its audio file and a
        few small files beside it, so this is far beyond any. */
    static constexpr int archiveEntries = 1000;
    /** The most bytes the entries of a clip archive may declare in all: one audio entry at
        the cap and as much again beside it. */
    static constexpr std::int64_t archiveBytes = 2 * fileCap;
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
    /** Decoded from a lossy codec (AAC, Vorbis, MP3): the encoder shapes its quiet parts. */
    bool lossy = false;
    /** Time (s) of the last sample above -50 dB relative to the clip's peak; 0 for none. */
    double tailSeconds = 0.0;
};
