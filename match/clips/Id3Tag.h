#pragma once

// Taggers put an ID3v2 tag in front of the audio of many kinds of file (MP3 most of all, but
// also FLAC and Ogg). The readers that check a file's signature look past one.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorvan::match
{
/** Where the audio after an ID3v2 tag at the stream's position begins (its size is stored in
    7-bit bytes, and a version 4 tag may have a footer), or that position when no such tag
    starts there. Leaves the stream there; -1 when it cannot go there. Reads 10 bytes. */
std::int64_t skipId3Tag(juce::InputStream& in);
} // namespace sorvan::match
