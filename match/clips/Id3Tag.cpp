#include "match/clips/Id3Tag.h"

namespace sorvan::match
{
std::int64_t skipId3Tag(juce::InputStream& in)
{
    const std::int64_t at = in.getPosition();
    juce::uint8 h[10] = {};
    std::int64_t start = at;
    if (in.read(h, 10) == 10 && h[0] == 'I' && h[1] == 'D' && h[2] == '3' &&
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0)
    {
        const std::int64_t size =
            std::int64_t(h[6]) << 21 | std::int64_t(h[7]) << 14 | std::int64_t(h[8]) << 7 | h[9];
        // Only version 4 defines the footer flag; earlier versions leave that bit unused.
        start = at + 10 + size + (h[3] == 4 && (h[5] & 0x10) != 0 ? 10 : 0);
    }
    return in.setPosition(start) ? start : -1;
}
} // namespace sorvan::match
