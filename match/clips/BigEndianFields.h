#pragma once

// The big-endian fields of chunked audio containers (CAF, MPEG-4): four-letter codes and
// unsigned integers of up to eight bytes.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace sorvan::match
{
constexpr std::uint32_t fourCC(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

/** Reads `bytes` (1 to 8) bytes as one big-endian number; false when the stream ends first. */
inline bool readBigEndian(juce::InputStream& in, std::uint64_t& value, int bytes)
{
    std::uint8_t b[8];
    if (bytes < 1 || bytes > 8 || in.read(b, bytes) != bytes)
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | b[i];
    return true;
}
} // namespace sorvan::match
