#include "framework/presets/PresetFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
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

// One step through UTF-8: how many bytes the sequence at `p` takes, and whether they stand
// for one U+FFFD rather than themselves.
struct Sequence
{
    size_t length;
    bool replaced;
};

// A well-formed sequence is itself. A whole sequence (its lead byte and as many continuation
// bytes as the lead announces) of a surrogate or of a code point past U+10FFFF is one U+FFFD:
// the framework holds such a sequence as one character, and writes that character as one
// reference, which the readers read as one U+FFFD. Every other byte that begins no
// well-formed sequence (a lone continuation, a lead cut short, an overlong form, a byte no
// sequence begins with, NUL) is a U+FFFD by itself.
Sequence nextSequence(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    if (c >= 0x01 && c < 0x80)
        return {1, false};

    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    bool replaced = false;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        if (c == 0xED && left >= 2 && p[1] >= 0xA0 && p[1] <= 0xBF)
            replaced = true; // a surrogate
    }
    else if (c >= 0xF0 && c <= 0xF7)
    {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        if ((c == 0xF4 && left >= 2 && p[1] >= 0x90 && p[1] <= 0xBF) || c >= 0xF5)
            replaced = true; // past U+10FFFF
    }
    else
        return {1, true};

    if (left < length || p[1] < low || p[1] > high)
        return {1, true};
    for (size_t i = 2; i < length; ++i)
        if (!isContinuation(p[i]))
            return {1, true};
    return {length, replaced};
}

// How many of the bytes, from the first, are well-formed UTF-8.
size_t wellFormedPrefix(const unsigned char* bytes, size_t size)
{
    size_t length = 0;
    while (length < size)
    {
        const auto sequence = nextSequence(bytes + length, size - length);
        if (sequence.replaced)
            break;
        length += sequence.length;
    }
    return length;
}

// The bytes as UTF-8 text, mended as nextSequence says. `unchanged`, when given, is returned
// for well-formed bytes instead of a copy of them.
juce::String utf8Text(const unsigned char* bytes, size_t size, const juce::String* unchanged = nullptr)
{
    // Well-formed text, as every file the product writes, is taken as it stands.
    const auto wellFormed = wellFormedPrefix(bytes, size);
    if (wellFormed == size)
        return unchanged != nullptr ? *unchanged
                                    : juce::String::fromUTF8(reinterpret_cast<const char*>(bytes), (int)size);

    std::string clean;
    clean.reserve(size + 16);
    clean.append(reinterpret_cast<const char*>(bytes), wellFormed);
    for (size_t i = wellFormed; i < size;)
    {
        const auto sequence = nextSequence(bytes + i, size - i);
        if (sequence.replaced)
            clean.append(replacement);
        else
            clean.append(reinterpret_cast<const char*>(bytes + i), sequence.length);
        i += sequence.length;
    }
    return juce::String::fromUTF8(clean.data(), (int)clean.size());
}

// Whether the text is well-formed UTF-8 as it stands.
bool hasOnlyWellFormed(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    const auto size = std::strlen(raw);
    return wellFormedPrefix(reinterpret_cast<const unsigned char*>(raw), size) == size;
}

// Whether the bytes hold whole sequences only (see hasWholeCharacters).
bool wholeSequences(const unsigned char* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto sequence = nextSequence(bytes + i, size - i);
        if (sequence.replaced && sequence.length == 1)
            return false;
        i += sequence.length;
    }
    return true;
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
// framework as here. The directory is read as the framework reads it, so both see the same
// entries; `names` receives every entry's name, made well-formed before anything looks at it.
bool entriesAreSound(juce::InputStream& archive, juce::int64 offset, juce::int64 size, int count,
                     const ZipLimits& limits, const std::function<bool(const juce::String&)>& reads,
                     juce::StringArray& names)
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
            name.resize(little16(h + 28));
            if (in.read(name.data(), int(name.size())) != int(name.size()))
                return false;
            names.add(utf8Text(reinterpret_cast<const unsigned char*>(name.data()), name.size()));
            at += 46 + little16(h + 28) + little16(h + 30) + little16(h + 32);
            if (reads && !reads(names.strings.getReference(names.size() - 1)))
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

juce::String decodeText(const void* data, size_t size)
{
    auto* bytes = static_cast<const unsigned char*>(data);
    // A lone surrogate in UTF-16 becomes one in the framework's string, then one U+FFFD.
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return wellFormedText(juce::String::createStringFromData(data, (int)size));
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

void makeWellFormed(juce::XmlElement& element)
{
    // Without recursion: a tree from outside may nest as deep as its reader lets it.
    std::vector<juce::XmlElement*> pending{&element};
    while (!pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        if (e->isTextElement())
        {
            if (const auto& text = e->getText(); !hasOnlyWellFormed(text))
                e->setText(wellFormedText(text));
            continue;
        }
        for (int i = 0; i < e->getNumAttributes(); ++i)
            if (const auto& value = e->getAttributeValue(i); !hasOnlyWellFormed(value))
                e->setAttribute(e->getAttributeName(i), wellFormedText(value));
        for (auto* child : e->getChildIterator())
            pending.push_back(child);
    }
}

bool hasWholeCharacters(const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return wholeSequences(reinterpret_cast<const unsigned char*>(raw), std::strlen(raw));
}

juce::String dashed(const juce::String& text, bool (*replaced)(juce::juce_wchar))
{
    juce::String result;
    result.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        result += replaced(c) ? juce::juce_wchar('-') : c;
    }
    return result;
}

bool isControlCharacter(juce::juce_wchar c)
{
    return c < 32;
}

juce::String fileNameOf(const juce::File& file)
{
    const char* path = file.getFullPathName().toRawUTF8();
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    const auto length = std::strlen(name);
    const auto text = utf8Text(reinterpret_cast<const unsigned char*>(name), length);
    // A line feed would split the name where favourites join names by line feeds.
    return std::any_of(name, name + length, [](char c) { return (unsigned char)c < 32; })
               ? dashed(text, isControlCharacter)
               : text;
}

juce::String baseNameOf(const juce::File& file)
{
    const auto name = fileNameOf(file);
    const int dot = name.lastIndexOfChar('.');
    return dot > 0 ? name.substring(0, dot) : name;
}

juce::Array<juce::File> listFolder(const juce::File& folder, int whatToFind)
{
    juce::Array<juce::File> found;
    const auto path = folder.getFullPathName();
    DIR* dir = path.isEmpty() ? nullptr : ::opendir(path.toRawUTF8());
    if (dir == nullptr)
        return found;
    const std::string prefix = std::string(path.toRawUTF8()) + "/";
    while (const auto* entry = ::readdir(dir))
    {
        const char* name = entry->d_name;
        const auto length = std::strlen(name);
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            !wholeSequences(reinterpret_cast<const unsigned char*>(name), length) ||
            ((whatToFind & juce::File::ignoreHiddenFiles) != 0 && name[0] == '.'))
            continue;
        // As the framework tells them: through links, and what can't be looked at is a file.
        struct stat info;
        const bool isFolder = ::stat((prefix + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if ((whatToFind & (isFolder ? juce::File::findDirectories : juce::File::findFiles)) != 0)
            found.add(plainChild(folder, juce::String::fromUTF8(name, int(length))));
    }
    ::closedir(dir);
    return found;
}

namespace
{
// Removes what it can and goes on: whatever stays shows in the check after the walk.
int removeOne(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// Copies a regular file's bytes to a new file; 0, or the error number of the step that failed.
int copyBytesOrError(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat info;
    int error = 0;
    int out = -1;
    if (::fstat(in, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else if ((out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) < 0)
        error = errno;
    char buffer[16384];
    while (error == 0)
    {
        const auto got = ::read(in, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0)
            error = errno;
        for (ssize_t done = 0; error == 0 && done < got;)
        {
            const auto written = ::write(out, buffer + done, size_t(got - done));
            if (written <= 0)
                error = written < 0 ? errno : EIO;
            else
                done += written;
        }
    }
    ::close(in);
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno;
    // Only what this copy made goes again.
    if (out >= 0 && error != 0)
        ::unlink(to.c_str());
    return error;
}

bool copyBytes(const std::string& from, const std::string& to)
{
    return copyBytesOrError(from, to) == 0;
}

// Copies by the names on disk: no name becomes a framework string on the way. Links inside
// are left out (a linked folder could lead anywhere) but for links to regular files, whose
// content is copied; the item itself is followed.
bool copyRaw(const std::string& from, const std::string& to, bool inside)
{
    struct stat link, info;
    if (::lstat(from.c_str(), &link) != 0)
        return false;
    if (::stat(from.c_str(), &info) != 0)
        return S_ISLNK(link.st_mode); // a dangling link is left out
    if (S_ISDIR(info.st_mode))
    {
        if (inside && S_ISLNK(link.st_mode))
            return true;
        if (::mkdir(to.c_str(), 0777) != 0)
            return false;
        DIR* dir = ::opendir(from.c_str());
        if (dir == nullptr)
            return false;
        bool ok = true;
        while (const auto* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ok = copyRaw(from + "/" + entry->d_name, to + "/" + entry->d_name, true) && ok;
        ::closedir(dir);
        return ok;
    }
    // A pipe would block the copy, a device never ends.
    return !S_ISREG(info.st_mode) || copyBytes(from, to);
}
} // namespace

bool deleteTree(const juce::File& item)
{
    const auto path = item.getFullPathName();
    if (path.isEmpty())
        return false;
    ::nftw(path.toRawUTF8(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    struct stat info;
    return ::lstat(path.toRawUTF8(), &info) != 0 && errno == ENOENT;
}

bool copyTree(const juce::File& item, const juce::File& target)
{
    const auto from = item.getFullPathName(), to = target.getFullPathName();
    struct stat info;
    return from.isNotEmpty() && to.isNotEmpty() && ::lstat(to.toRawUTF8(), &info) != 0 &&
           target.getParentDirectory().createDirectory().wasOk() &&
           copyRaw(from.toRawUTF8(), to.toRawUTF8(), false);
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

bool readFileBytes(const juce::File& file, std::string& bytes)
{
    if (file == juce::File())
        return false;
    // Opened without blocking and checked on the open descriptor: a pipe put in the file's
    // place after a check by name could otherwise still hang the read.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bytes.clear();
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
    return ok;
}

bool readTextFile(const juce::File& file, juce::String& text)
{
    std::string bytes;
    if (!readFileBytes(file, bytes))
        return false;
    text = decodeText(bytes.data(), bytes.size());
    return true;
}

namespace
{
struct Fnv1a
{
    juce::uint64 hash = 0xcbf29ce484222325ull;

    void add(unsigned char byte)
    {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }

    juce::String text() const
    {
        return juce::String::toHexString(static_cast<juce::int64>(hash)).paddedLeft('0', 16);
    }
};
} // namespace

juce::String contentDigest(const void* data, size_t size)
{
    Fnv1a digest;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        digest.add(bytes[i]);
    return digest.text();
}

juce::String fileDigest(const juce::File& file)
{
    std::string bytes;
    return readFileBytes(file, bytes) ? contentDigest(bytes.data(), bytes.size()) : juce::String();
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

juce::String textFileDigest(const juce::String& text)
{
    Fnv1a digest;
    forEachFileByte(text, [&digest](char c) { digest.add(static_cast<unsigned char>(c)); });
    return digest.text();
}

namespace
{
// What went wrong, in a few words a notice can end with.
juce::String writeFailure(int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file would be too large";
    case EROFS:
        return "the disk is read-only";
    case EACCES:
    case EPERM:
        return "no permission to write there";
    case ENAMETOOLONG:
        return "the name is too long";
    case ENOENT:
    case ENOTDIR:
        return "its folder is missing";
    case EISDIR:
        return "a folder has its name";
    case EIO:
        return "the disk reported an error";
    default:
    {
        const juce::String text(std::strerror(error));
        return text.substring(0, 1).toLowerCase() + text.substring(1);
    }
    }
}

// A new file beside the one it will replace, under a short hidden name of its own: the
// framework's temporary files add the target's whole name to theirs, past the most bytes a
// name may take when the target's own name is long. Made exclusively, so it is never a file
// someone else is writing.
class Replacement
{
public:
    explicit Replacement(const juce::File& target) : target(target)
    {
        const auto folder = std::string(target.getParentDirectory().getFullPathName().toRawUTF8()) + "/";
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            const auto value = static_cast<juce::uint64>(juce::Random::getSystemRandom().nextInt64());
            path = folder + ".writing-" +
                   juce::String::toHexString(static_cast<juce::int64>(value)).toStdString();
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            error = fd < 0 ? errno : 0;
            created = fd >= 0;
            if (error != EEXIST)
                break;
        }
    }

    ~Replacement()
    {
        if (fd >= 0)
            ::close(fd);
        if (created && !moved)
            ::unlink(path.c_str());
    }

    bool write(const char* bytes, size_t size)
    {
        while (error == 0 && size > 0)
        {
            const auto written = ::write(fd, bytes, size);
            if (written <= 0)
                error = written < 0 ? errno : EIO;
            else
            {
                bytes += written;
                size -= size_t(written);
            }
        }
        return error == 0;
    }

    /** Closes the file and, when everything was written, moves it over the target. */
    juce::Result finish(bool syncToDisk)
    {
        if (error == 0 && syncToDisk && ::fsync(fd) != 0)
            error = errno;
        if (fd >= 0 && ::close(fd) != 0 && error == 0)
            error = errno;
        fd = -1;
        if (error == 0 && ::rename(path.c_str(), target.getFullPathName().toRawUTF8()) != 0)
            error = errno;
        moved = error == 0;
        return moved ? juce::Result::ok() : juce::Result::fail(writeFailure(error));
    }

private:
    const juce::File target;
    std::string path;
    int fd = -1;
    int error = 0;
    bool created = false, moved = false;
};
} // namespace

juce::Result writeTextFile(const juce::File& file, const juce::String& text, bool syncToDisk)
{
    Replacement replacement(file);
    char buffer[16384];
    size_t used = 0;
    forEachFileByte(text, [&](char c) {
        if (used == sizeof(buffer))
        {
            replacement.write(buffer, used);
            used = 0;
        }
        buffer[used++] = c;
    });
    replacement.write(buffer, used);
    return replacement.finish(syncToDisk);
}

juce::Result writeBinaryFile(const juce::File& file, const void* data, size_t size)
{
    Replacement replacement(file);
    replacement.write(static_cast<const char*>(data), size);
    return replacement.finish(true);
}

juce::Result copyFile(const juce::File& source, const juce::File& target)
{
    const int error =
        copyBytesOrError(source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8());
    return error == 0 ? juce::Result::ok() : juce::Result::fail(writeFailure(error));
}

juce::Result createFolders(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty())
        return juce::Result::fail(writeFailure(ENOENT));
    if (folder.isDirectory())
        return juce::Result::ok();
    if (const auto parent = folder.getParentDirectory(); parent != folder)
        if (const auto above = createFolders(parent); above.failed())
            return above;
    if (::mkdir(path.toRawUTF8(), 0777) == 0)
        return juce::Result::ok();
    const int error = errno;
    // Made meanwhile by someone else: there all the same.
    return error == EEXIST && folder.isDirectory() ? juce::Result::ok()
                                                   : juce::Result::fail(writeFailure(error));
}

bool moveWithoutReplacing(const juce::File& file, const juce::File& target)
{
    const auto from = file.getFullPathName(), to = target.getFullPathName();
    if (from.isEmpty() || to.isEmpty())
        return false;
    // A second name for the file is made only where none is: the check and the move are one
    // step, so nothing put there meanwhile is replaced.
    if (::link(from.toRawUTF8(), to.toRawUTF8()) == 0)
    {
        ::unlink(from.toRawUTF8());
        return true;
    }
    if (errno == EEXIST)
        return false;
    // A file system without second names: looked at first, then moved.
    struct stat info;
    return ::lstat(to.toRawUTF8(), &info) != 0 && errno == ENOENT &&
           ::rename(from.toRawUTF8(), to.toRawUTF8()) == 0;
}

juce::String leadingBytes(const juce::String& text, int maxBytes)
{
    const char* start = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    if (size <= size_t(std::max(maxBytes, 0)))
        return text;
    // Back from the limit to the first byte of a sequence: the text is well-formed.
    size_t end = size_t(std::max(maxBytes, 0));
    while (end > 0 && isContinuation(static_cast<unsigned char>(start[end])))
        --end;
    return juce::String::fromUTF8(start, int(end));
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
    for (const auto& child : listFolder(folder, juce::File::findFilesAndDirectories))
        if (fileNameOf(child).equalsIgnoreCase(name))
            return child;
    return exact;
}

bool samePathIgnoringCase(const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase(b.getFullPathName());
}

bool isSameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat infoA, infoB;
    return a != juce::File() && b != juce::File() && ::stat(a.getFullPathName().toRawUTF8(), &infoA) == 0 &&
           ::stat(b.getFullPathName().toRawUTF8(), &infoB) == 0 && infoA.st_dev == infoB.st_dev &&
           infoA.st_ino == infoB.st_ino;
}

ZipArchive openZipArchive(const juce::File& file, const ZipLimits& limits,
                          const std::function<bool(const juce::String&)>& reads)
{
    if (!isRegularFile(file))
        return {};
    auto in = std::make_unique<juce::FileInputStream>(file);
    if (!in->openedOk())
        return {};

    // The end record: 22 bytes, then a comment of at most 65 535 bytes.
    const juce::int64 size = in->getTotalLength();
    const juce::int64 tailStart = std::max<juce::int64>(0, size - (22 + 65535));
    juce::MemoryBlock tail;
    if (size < 22 || !in->setPosition(tailStart) ||
        in->readIntoMemoryBlock(tail, size - tailStart) != size_t(size - tailStart))
        return {};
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
            return {};
        // The directory ends where the record begins; what lies before the archive's own
        // offsets belongs to something else. The archive ends with the record, so the
        // framework finds this record and no other.
        const juce::int64 start = record - (directoryOffset + directorySize);
        auto archive =
            std::make_unique<juce::SubregionStream>(in.release(), start, record + 22 - start, true);
        ZipArchive opened;
        if (!entriesAreSound(*archive, directoryOffset, directorySize, count, limits, reads, opened.names))
            return {};
        opened.zip = std::make_unique<juce::ZipFile>(archive.release(), true);
        return opened.zip->getNumEntries() == count ? std::move(opened) : ZipArchive();
    }
    return {};
}
} // namespace plx
