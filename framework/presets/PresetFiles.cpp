#include "framework/presets/PresetFiles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plx
{
namespace
{
constexpr const char* replacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `p`, or 0 when it is malformed.
size_t sequenceLength(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c >= 0x01 && c < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        if (c == 0xED)
            high = 0x9F; // surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    }
    else
        return 0;

    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!isContinuation(p[i]))
            return 0;
    return length;
}

juce::uint32 little16(const juce::uint8* p)
{
    return juce::uint32(p[0]) | juce::uint32(p[1]) << 8;
}

juce::uint32 little32(const juce::uint8* p)
{
    return little16(p) | little16(p + 2) << 16;
}

constexpr juce::uint32 endSignature = 0x06054b50;
constexpr juce::uint32 directorySignature = 0x02014b50;
constexpr juce::uint32 localSignature = 0x04034b50;

// Whether the directory (`size` bytes from `offset` in the archive) holds whole the `count`
// entries that the end record counts, whether those the caller reads are within the limits,
// and whether each of those has a local header and data that lie before the directory, clear
// of every other read entry's. An entry without a local header reads as nothing, to the
// framework as here. The directory is read as the framework reads it, names included, so
// both see the same entries.
bool entriesAreSound(juce::InputStream& archive, juce::int64 offset, juce::int64 size, int count,
                     const ZipLimits& limits, const std::function<bool(const juce::String&)>& reads)
{
    if (!reads && count > limits.entries)
        return false;
    struct Span
    {
        juce::int64 from, to;
    };
    std::vector<Span> spans;
    spans.reserve(size_t(std::min(count, limits.entries)));
    {
        juce::BufferedInputStream in(archive, 16384);
        juce::int64 declared = 0, at = offset;
        const juce::int64 end = offset + size;
        std::vector<char> name;
        for (int i = 0; i < count; ++i)
        {
            juce::uint8 h[46];
            if (at + 46 > end || !in.setPosition(at) || in.read(h, 46) != 46 ||
                little32(h) != directorySignature || at + 46 + little16(h + 28) > end)
                return false;
            if (reads)
            {
                name.resize(little16(h + 28));
                if (in.read(name.data(), int(name.size())) != int(name.size()))
                    return false;
            }
            at += 46 + little16(h + 28) + little16(h + 30) + little16(h + 32);
            if (reads && !reads(juce::String::fromUTF8(name.data(), int(name.size()))))
                continue;
            declared += little32(h + 24);
            if (int(spans.size()) == limits.entries || declared > limits.declaredBytes)
                return false;
            // The local header's offset, and for now the compressed size.
            spans.push_back({little32(h + 42), little32(h + 20)});
        }
    }
    // In the order of the archive, so that the headers of many small entries come from one
    // buffered read.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    {
        juce::BufferedInputStream in(archive, 16384);
        for (auto& span : spans)
        {
            juce::uint8 h[30];
            if (!in.setPosition(span.from) || in.read(h, 30) != 30 || little32(h) != localSignature)
            {
                span.to = span.from;
                continue;
            }
            span.to = span.from + 30 + little16(h + 26) + little16(h + 28) + span.to;
            if (span.to > offset)
                return false;
        }
    }
    juce::int64 reached = 0;
    for (const auto& span : spans)
    {
        if (span.to == span.from)
            continue;
        if (span.from < reached)
            return false;
        reached = span.to;
    }
    return true;
}
} // namespace

bool isReservedNameCharacter(juce::juce_wchar c)
{
    return c < 32 || (c < 128 && std::strchr("\\/:*?\"<>|", (int)c) != nullptr);
}

namespace
{
// The bytes as UTF-8 text, each malformed sequence and NUL becoming U+FFFD. `unchanged`, when
// given, is returned for well-formed bytes instead of a copy of them.
juce::String utf8Text(const unsigned char* bytes, size_t size, const juce::String* unchanged = nullptr)
{
    // Well-formed text, as every file the product writes, is taken as it stands.
    size_t wellFormed = 0;
    while (wellFormed < size)
    {
        const auto length = sequenceLength(bytes + wellFormed, size - wellFormed);
        if (length == 0)
            break;
        wellFormed += length;
    }
    if (wellFormed == size)
        return unchanged != nullptr ? *unchanged
                                    : juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), (int)size);

    std::string clean;
    clean.reserve(size + 16);
    clean.append(reinterpret_cast<const char*>(bytes), wellFormed);
    for (size_t i = wellFormed; i < size;)
    {
        if (const auto length = sequenceLength(bytes + i, size - i); length > 0)
        {
            clean.append(reinterpret_cast<const char*>(bytes + i), length);
            i += length;
        }
        else
        {
            clean.append(replacement);
            ++i;
        }
    }
    return juce::String::fromUTF8(clean.data(), (int)clean.size());
}
} // namespace

juce::String decodeText(const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return juce::String::createStringFromData(data, (int)size);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        bytes += 3;
        size -= 3;
    }
    return utf8Text(bytes, size);
}

juce::String wellFormedText(const juce::String& text)
{
    // Measured by its terminator: the framework's own length functions step through the
    // sequences, past the end of a malformed one.
    const char* raw = text.toRawUTF8();
    return utf8Text(reinterpret_cast<const unsigned char*>(raw), std::strlen(raw), &text);
}

bool readTextCapped(juce::InputStream& in, juce::String& text, juce::int64 limit)
{
    // Gathered in a string, which grows by doubling: a memory block grows by each read.
    std::string bytes;
    char buffer[16384];
    for (;;)
    {
        const int got = in.read(buffer, (int)sizeof(buffer));
        if (got <= 0)
            break;
        if ((juce::int64)bytes.size() + got > limit)
            return false;
        bytes.append(buffer, (size_t)got);
    }
    text = decodeText(bytes.data(), bytes.size());
    return true;
}

bool isRegularFile(const juce::File& file)
{
    struct stat info;
    return file != juce::File() && ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISREG(info.st_mode);
}

bool readTextFile(const juce::File& file, juce::String& text)
{
    if (file == juce::File())
        return false;
    // Opened without blocking and checked on the open descriptor: a pipe put in the file's
    // place after a check by name could otherwise still hang the read.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    std::string bytes;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxPresetBytes;
    if (ok)
    {
        // Room for the size the file has now; one that grows meanwhile still reads.
        bytes.reserve((size_t)info.st_size);
        char buffer[16384];
        for (;;)
        {
            const auto got = ::read(fd, buffer, sizeof(buffer));
            if (got == 0)
                break;
            if (got < 0 || (juce::int64)bytes.size() + got > maxPresetBytes)
            {
                ok = false;
                break;
            }
            bytes.append(buffer, (size_t)got);
        }
    }
    ::close(fd);
    if (ok)
        text = decodeText(bytes.data(), bytes.size());
    return ok;
}

namespace
{
// Calls `out` with each byte of the text as written to disk: LF and CRLF become CRLF, a
// lone CR stays. One pass: the text's own replace copies the whole text once per line end.
template <typename Out> void forEachFileByte(const juce::String& text, Out&& out)
{
    const auto* utf8 = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    for (size_t i = 0; i < size; ++i)
    {
        if (utf8[i] == '\n')
            out('\r');
        if (utf8[i] != '\r' || i + 1 == size || utf8[i + 1] != '\n')
            out(utf8[i]);
    }
}
} // namespace

juce::int64 textFileSize(const juce::String& text)
{
    juce::int64 size = 0;
    forEachFileByte(text, [&size](char) { ++size; });
    return size;
}

bool writeTextFile(const juce::File& file, const juce::String& text, bool syncToDisk)
{
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    const int fd = ::open(temporary.getFile().getFullPathName().toRawUTF8(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    char buffer[16384];
    size_t used = 0;
    bool ok = true;
    const auto flush = [&] {
        for (const char* bytes = buffer; ok && used > 0;)
        {
            const auto written = ::write(fd, bytes, used);
            ok = written > 0;
            if (ok)
            {
                bytes += written;
                used -= (size_t)written;
            }
        }
        used = 0; // after a failed write the rest is dropped: the file is not used
    };
    forEachFileByte(text, [&](char c) {
        if (used == sizeof(buffer))
            flush();
        buffer[used++] = c;
    });
    flush();
    ok = ok && (!syncToDisk || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    return ok && temporary.overwriteTargetFileWithTemporary();
}

juce::File plainChild(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

juce::File withExtension(const juce::File& file, const juce::String& extension)
{
    return plainChild(file.getParentDirectory(), file.getFileNameWithoutExtension() + extension);
}

juce::File childIgnoringCase(const juce::File& folder, const juce::String& name)
{
    const auto exact = plainChild(folder, name);
    if (exact.exists() || !folder.isDirectory())
        return exact;
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        if (child.getFileName().equalsIgnoreCase(name))
            return child;
    return exact;
}

bool samePathIgnoringCase(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}

std::unique_ptr<juce::ZipFile> openZipArchive(const juce::File& file, const ZipLimits& limits,
                                              const std::function<bool(const juce::String&)>& reads)
{
    if (!isRegularFile(file))
        return nullptr;
    auto in = std::make_unique<juce::FileInputStream>(file);
    if (!in->openedOk())
        return nullptr;

    // The end record: 22 bytes, then a comment of at most 65 535 bytes.
    const juce::int64 size = in->getTotalLength();
    const juce::int64 tailStart = std::max<juce::int64>(0, size - (22 + 65535));
    juce::MemoryBlock tail;
    if (size < 22 || !in->setPosition(tailStart) ||
        in->readIntoMemoryBlock(tail, size - tailStart) != size_t(size - tailStart))
        return nullptr;
    const auto* bytes = static_cast<const juce::uint8*>(tail.getData());
    for (juce::int64 p = juce::int64(tail.getSize()) - 22; p >= 0; --p)
    {
        if (little32(bytes + p) != endSignature)
            continue;
        const juce::int64 record = tailStart + p;
        const int count = int(little16(bytes + p + 10));
        const juce::int64 directorySize = little32(bytes + p + 12);
        const juce::int64 directoryOffset = little32(bytes + p + 16);
        if (directoryOffset + directorySize > record)
            return nullptr;
        // The directory ends where the record begins; what lies before the archive's own
        // offsets belongs to something else. The archive ends with the record, so the
        // framework finds this record and no other.
        const juce::int64 start = record - (directoryOffset + directorySize);
        auto archive =
            std::make_unique<juce::SubregionStream>(in.release(), start, record + 22 - start, true);
        if (!entriesAreSound(*archive, directoryOffset, directorySize, count, limits, reads))
            return nullptr;
        auto zip = std::make_unique<juce::ZipFile>(archive.release(), true);
        return zip->getNumEntries() == count ? std::move(zip) : nullptr;
    }
    return nullptr;
}
} // namespace plx
