#pragma once

// Zip archives written byte by byte, for what no archive builder writes: directory records
// that point at another entry's data, declared sizes that lie, many entries cheaply. CRCs
// are left 0: the framework's reader does not check them.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvan::test
{
/** One entry: its name, the bytes stored for it (raw deflate when `deflated`) and the size
    it declares once inflated. An entry whose `sharing` is the index of an earlier entry has
    no local header or data of its own: its directory record points at that entry's. One
    with a `pointsAt` of 0 or more has none either: its record points at that byte of the
    archive, with the size of its own `stored` bytes. */
struct ZipEntry
{
    juce::String name;
    juce::MemoryBlock stored;
    bool deflated = false;
    std::uint32_t declared = 0;
    int sharing = -1;
    std::int64_t pointsAt = -1;
};

/** Raw deflate of `count` copies of the bytes, written a copy at a time. */
inline juce::MemoryBlock deflated(const juce::MemoryBlock& bytes, int count = 1)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out(block, false);
        juce::GZIPCompressorOutputStream deflater(out, 6, juce::GZIPCompressorOutputStream::windowBitsRaw);
        for (int i = 0; i < count; ++i)
            deflater.write(bytes.getData(), bytes.getSize());
    }
    return block;
}

/** An entry holding the bytes deflated, declaring their true size. */
inline ZipEntry deflatedEntry(const juce::String& name, const juce::MemoryBlock& bytes)
{
    return {name, deflated(bytes), true, std::uint32_t(bytes.getSize())};
}

/** An entry whose record points at the data of entry `index`, declaring what that one does. */
inline ZipEntry sharingEntry(const juce::String& name, const std::vector<ZipEntry>& entries, int index)
{
    return {name, {}, entries[size_t(index)].deflated, entries[size_t(index)].declared, index};
}

/** How many bytes the entry's name takes: its bytes as they stand, counted up to the end of
    the text, so a name made with String::fromUTF8 of malformed bytes is written as it is. */
inline std::size_t nameBytes(const ZipEntry& e)
{
    return std::strlen(e.name.toRawUTF8());
}

/** The archive: local headers and data in entry order, the central directory, the end
    record. */
inline juce::MemoryBlock zipBytes(const std::vector<ZipEntry>& entries)
{
    juce::MemoryOutputStream out;
    std::vector<std::uint32_t> offsets;
    const auto fields = [&out](const ZipEntry& e, const ZipEntry& data) {
        out.writeShort(20);                       // version needed
        out.writeShort(0);                        // flags
        out.writeShort(data.deflated ? 8 : 0);    // method
        out.writeInt(0);                          // time and date
        out.writeInt(0);                          // CRC
        out.writeInt(int(data.stored.getSize())); // compressed size
        out.writeInt(int(e.declared));            // uncompressed size
        out.writeShort(short(nameBytes(e)));
        out.writeShort(0); // extra
    };
    for (const auto& e : entries)
    {
        if (e.sharing >= 0 || e.pointsAt >= 0)
        {
            offsets.push_back(e.sharing >= 0 ? offsets[size_t(e.sharing)] : std::uint32_t(e.pointsAt));
            continue;
        }
        offsets.push_back(std::uint32_t(out.getPosition()));
        out.writeInt(0x04034b50);
        fields(e, e);
        out.write(e.name.toRawUTF8(), nameBytes(e));
        out.write(e.stored.getData(), e.stored.getSize());
    }
    const auto directory = std::uint32_t(out.getPosition());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        out.writeInt(0x02014b50);
        out.writeShort(20); // version made by
        fields(e, e.sharing >= 0 ? entries[size_t(e.sharing)] : e);
        out.writeShort(0); // comment
        out.writeShort(0); // disk
        out.writeShort(0); // internal attributes
        out.writeInt(0);   // external attributes
        out.writeInt(int(offsets[i]));
        out.write(e.name.toRawUTF8(), nameBytes(e));
    }
    const auto end = std::uint32_t(out.getPosition());
    out.writeInt(0x06054b50);
    out.writeShort(0);
    out.writeShort(0);
    out.writeShort(short(entries.size()));
    out.writeShort(short(entries.size()));
    out.writeInt(int(end - directory));
    out.writeInt(int(directory));
    out.writeShort(0);
    return out.getMemoryBlock();
}
} // namespace sorvan::test
