#pragma once

// Small audio files and archives for the clip loader's tests, made in memory or in a
// temporary folder by the tests themselves.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sorvan::cliptest
{
/** The sample of a channel at a frame. */
using Fill = std::function<float(int channel, int frame)>;

/** A folder of its own, deleted with everything in it. */
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    juce::File folder = juce::File::createTempFile("matchclip");
};

/** A wave file's bytes: integers of `bits` below 32, floats at 32. */
juce::MemoryBlock wavBytes(int channels, double rate, int frames, const Fill& fill, int bits = 32);

/** The fields of a wave file's format chunk, written as they stand: the extensible form
    (tag 0xFFFE, 40 bytes, integer samples) when a channel mask is given. */
struct WaveFormat
{
    int tag = 1;
    int channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t bytesPerSecond = 44100 * 4;
    int blockAlign = 4;
    int bits = 16;
    std::optional<std::uint32_t> mask;
};

/** A wave file of the format chunk and a data chunk holding `data`. */
juce::MemoryBlock waveBytes(const WaveFormat& format, const juce::MemoryBlock& data);

/** Writes a file with one of the framework's writers. */
void writeAudio(juce::AudioFormat& format, const juce::File& file, int channels, double rate, int frames,
                int bits, int quality, const Fill& fill);

/** A zip archive of named entries, deflated; `declared`, when given, overwrites each
    entry's declared uncompressed size in both headers. */
juce::MemoryBlock zipOf(const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries,
                        std::optional<std::uint32_t> declared = {});

/** Interleaved big-endian 16-bit samples. */
juce::MemoryBlock interleaved16(int channels, int frames, const Fill& fill);

/** A CAF file: header, the description chunk with these fields, and a data chunk whose
    declared size is `declared` (-1: to the end of the file; 0: exactly the audio and its
    edit count) holding `audio`. The audio starts at byte 68. */
juce::MemoryBlock cafBytes(double rate, const char* format, std::uint32_t flags, std::uint32_t bytesPerPacket,
                           std::uint32_t framesPerPacket, std::uint32_t channels, std::uint32_t bits,
                           std::int64_t declared, const juce::MemoryBlock& audio);

/** Encodes with the system's FFmpeg libraries: `muxer` "ipod" (".m4a"), "mp3" or "mp2",
    `encoder` "aac", "alac", "libmp3lame" or "mp2", at `bitRate` bits per second, with the
    muxer's `options` ("key=value:key=value"). Integer encoders take the samples scaled by
    32768 and rounded. False when the libraries lack the encoder. */
bool encodeWithLibraries(const juce::File& file, const char* muxer, const char* encoder, int rate,
                         int channels, int frames, const Fill& fill, int bitRate = 192000,
                         const char* options = "");

/** An ".m4a" of Apple Lossless audio made by hand and muxed by the system's FFmpeg
    libraries: one channel of 16 bits whose stream header declares `frameLength` samples per
    packet and the sample rate `rate`, holding `packets` packets that each decode to
    `frameLength` samples of near silence (runs of zeros: 4 bytes for every 65,536 samples). */
bool alacM4a(const juce::File& file, std::uint32_t frameLength, std::uint32_t rate, int packets);

/** The first `bytes` bytes. */
juce::MemoryBlock first(const juce::MemoryBlock& block, size_t bytes);

/** A file's bytes as one of the framework's writers makes it, with these metadata values
    (the writers turn them into chunks of their own). */
juce::MemoryBlock writtenBytes(juce::AudioFormat& format, int channels, double rate, int frames, int bits,
                               const Fill& fill, const juce::StringPairArray& metadata = {});

/** A chunk of a RIFF (little-endian) or AIFF (big-endian) file: its name, the length it
    declares (its body's when not given) and its body, with a pad byte after an odd body. */
juce::MemoryBlock chunkOf(const char* name, const juce::MemoryBlock& body, bool bigEndian,
                          std::optional<std::uint32_t> declared = {});

/** The file with `chunks` put in at byte `at` and its container's length (bytes 4 to 7) grown
    to match. */
juce::MemoryBlock withChunksAt(const juce::MemoryBlock& file, size_t at, const juce::MemoryBlock& chunks,
                               bool bigEndian);

/** Files whose metadata the framework's WAV and AIFF readers parse as they open them,
    trusting the declared lengths and counts. Each holds 800 frames of 16-bit stereo at 8 kHz
    (`metadataBombFrames`) and one kind of metadata: */
constexpr int metadataBombFrames = 800;
/** a cue chunk after the audio that declares `declared` bytes and 2^31 - 1 points; */
juce::MemoryBlock wavWithCuesClaiming(std::uint32_t declared);
/** a sampler chunk that declares `declared` bytes and 2^31 - 1 loops; */
juce::MemoryBlock wavWithLoopsClaiming(std::uint32_t declared);
/** a list of `count` empty labels, each of which makes the reader read the rest of the list; */
juce::MemoryBlock wavWithEmptyLabels(int count);
/** an XML chunk ("iXML" or "axml") of elements nested `depth` deep; */
juce::MemoryBlock wavWithNestedXml(const char* name, int depth);
/** `count` chunks ("MARK" or "COMT") of two bytes that each claim 65 535 entries. */
juce::MemoryBlock aiffWithClaims(const char* name, int count);
} // namespace sorvan::cliptest
