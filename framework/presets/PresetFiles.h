#pragma once

// File and text helpers shared by the preset operations: reads that never take more than
// the size limit into memory, whatever a file or an archive entry claims, and only from
// regular files (a named pipe or a device would block the reader); text decoding that turns
// malformed UTF-8 into U+FFFD; whole-file replacement with CRLF line ends; paths built from
// names as plain children; and name lookups that ignore case the way the product's file
// names are compared.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace plx
{
/** The most any preset file, pack entry or "pack.json" may hold. */
constexpr juce::int64 maxPresetBytes = 1048576;
/** The most a pack file may hold: far beyond any real pack (a thousand presets take about
    a megabyte), so a large file named like one is refused before it is opened. */
constexpr juce::int64 maxPackBytes = juce::int64(64) << 20;

/** A control character or one of \ / : * ? " < > | : what no preset or folder name may hold. */
bool isReservedNameCharacter(juce::juce_wchar c);

// One rule makes text from outside well-formed, wherever it comes from (file contents, file
// and folder names, dropped paths, pack entry names, the clipboard) and before any writer
// writes it: a whole sequence (a lead byte and the continuation bytes it announces) of a
// surrogate or of a code point past U+10FFFF becomes one U+FFFD, and every other byte that
// begins no well-formed sequence, NUL included, becomes one U+FFFD by itself. The framework's
// strings hold the first kind as one character (U+D800, U+110000) and its XML writer writes
// that as one character reference, which the readers read as one U+FFFD, so a name mended
// here reads back from a state or the settings file as it was listed. "\xF0abc" reads as
// U+FFFD followed by "abc".

/** Text from bytes: UTF-8 (a leading byte-order mark skipped, mended as above) or UTF-16 with
    a byte-order mark. */
juce::String decodeText(const void* data, size_t size);

/** The text mended as above; the text itself when it is well-formed. String::fromUTF8 keeps
    outside bytes (the system clipboard's text, a zip entry's name) as they are, and the
    framework's string functions step past the end of a malformed sequence: this reads the
    bytes only. Any thread. */
juce::String wellFormedText(const juce::String& text);

/** Mends every attribute value and text of the element and of all elements inside it, so
    that the framework's writer writes no character reference the readers refuse. */
void makeWellFormed(juce::XmlElement& element);

/** Whether the framework's string functions step through the text as they should: every
    sequence in it is well-formed, or a whole one that the framework holds as one character
    (a surrogate, a code point past U+10FFFF). A path with any other malformed byte is never
    handed to them (nor listed, opened or taken from a drop): they would read past its end.
    Reads the bytes only. Any thread. */
bool hasWholeCharacters(const juce::String& text);

/** The text with "-" in place of each character for which `replaced` holds: how a name that
    holds what no preset or folder name may is mended. */
juce::String dashed(const juce::String& text, bool (*replaced)(juce::juce_wchar));

/** A character below U+0020. */
bool isControlCharacter(juce::juce_wchar c);

/** The file's name, extension included, made well-formed and with each control character
    as "-", as import names a file holding one: how a file listed from disk or dropped is
    named to the user, in favourites and in states. The file itself keeps the name it has
    on disk, so every operation on it still reaches it. */
juce::String fileNameOf(const juce::File& file);

/** The same name without its extension (the part from its last dot, unless the name begins
    with that dot): a preset's name. */
juce::String baseNameOf(const juce::File& file);

/** The folder's children, as File::findChildFiles finds them with `whatToFind` (files,
    folders or both, maybe without hidden ones; a link counts as what it leads to), in the
    order the directory gives. A child whose name has a malformed byte beyond whole
    characters is left out: the framework's own listing writes past a buffer for such a
    name. Message thread or any one thread. */
juce::Array<juce::File> listFolder(const juce::File& folder, int whatToFind);

/** Deletes the file, or the folder with everything in it (links removed, never followed),
    by the names on disk whatever they hold. True when nothing is left at the path. */
bool deleteTree(const juce::File& item);

/** Copies the file, or the folder with every folder and regular file in it, to `target`
    (its parent folders made), under the same names on disk whatever they hold. Inside the
    folder, pipes, devices and links are left out (a linked folder could lead anywhere), but
    for links to regular files, whose content is copied. False when anything could not be
    copied or something already lies at `target`. */
bool copyTree(const juce::File& item, const juce::File& target);

/** Reads the whole stream as text unless it holds more than `limit` bytes; false then, or
    when the stream can't be read. At most limit + 1 bytes are ever taken. */
bool readTextCapped(juce::InputStream& in, juce::String& text, juce::int64 limit = maxPresetBytes);

/** Whether the path leads (through links) to a regular file: not a folder, pipe or device. */
bool isRegularFile(const juce::File& file);

/** Reads a regular file of at most maxPresetBytes; false for a missing, oversized or
    unreadable file and for anything that is not a regular file. Never blocks on a pipe. */
bool readTextFile(const juce::File& file, juce::String& text);

/** The same, keeping the bytes as they are on disk. */
bool readFileBytes(const juce::File& file, std::string& bytes);

/** What identifies a file's content: 16 lower-case hexadecimal digits of the 64-bit FNV-1a
    hash of its bytes. Two contents that differ by chance give the same digest once in about
    2^64: a file put in a preset's place by another program is told apart from the preset as
    surely as by its bytes, and the digest travels, unlike the file's inode, to another
    machine and through a sync tool that writes the same bytes again. */
juce::String contentDigest(const void* data, size_t size);

/** The digest of the file's bytes as readFileBytes reads them; empty when it can't be read. */
juce::String fileDigest(const juce::File& file);

/** The digest of the bytes writeTextFile writes for the text. */
juce::String textFileDigest(const juce::String& text);

/** The most bytes a file system here takes for one name: a file's name, extension included. */
constexpr int maxFileNameBytes = 255;

/** The leading whole characters of well-formed text that take at most `maxBytes` bytes as
    UTF-8: no sequence is ever cut. */
juce::String leadingBytes(const juce::String& text, int maxBytes);

/** Replaces the file as a whole with the text as UTF-8, each "\n" written as "\r\n": written
    beside it first, under a short hidden name of its own (so that a file whose name takes
    every byte a name may hold is written as any other), then moved over it. No other file
    is touched. With `syncToDisk` the bytes reach the disk before the move (a save over an
    existing preset); without, the write costs no disk round trip (the many new files of an
    import). A failure leaves the file as it was and says why in a few words for the user
    ("the disk is full"). */
juce::Result writeTextFile(const juce::File& file, const juce::String& text, bool syncToDisk = true);

/** The same for bytes as they are, synced to the disk before the move. */
juce::Result writeBinaryFile(const juce::File& file, const void* data, size_t size);

/** Copies a regular file byte for byte to `target`, which must not exist yet; says why it
    failed as writeTextFile does. A copy that fails half-way is removed. */
juce::Result copyFile(const juce::File& source, const juce::File& target);

/** Makes the folder and any missing folder above it; says why it failed as writeTextFile
    does ("the disk is read-only"). A folder that is already there is fine. */
juce::Result createFolders(const juce::File& folder);

/** Moves a file to `target` only while nothing has that name there, never replacing what
    does: false then, or when the move fails, and the file stays where it was. */
bool moveWithoutReplacing(const juce::File& file, const juce::File& target);

/** How many bytes writeTextFile writes for the text. */
juce::int64 textFileSize(const juce::String& text);

/** `folder` joined with `name` as one plain path element. File::getChildFile would read a
    leading "~" as the home folder and ".." as the parent; a name is never a path. */
juce::File plainChild(const juce::File& folder, const juce::String& name);

/** The child of `folder` named `name` ignoring case (the exact name when several match), or
    the plain child of exactly that name when none exists. A child is named as fileNameOf
    names it, so a mended name finds the file on disk that it was made from. */
juce::File childIgnoringCase(const juce::File& folder, const juce::String& name);

/** The file's plain sibling with its extension replaced by `extension` (which has its dot). */
juce::File withExtension(const juce::File& file, const juce::String& extension);

/** Whether the two files are the same path when case is ignored. */
bool samePathIgnoringCase(const juce::File& a, const juce::File& b);

/** Whether the two paths lead to one file: the same path, or paths that the file system
    takes to the same file (spelled apart by case where it ignores case, or joined by a
    link). Where it tells case apart, two paths spelled apart by case are two files. */
bool isSameFile(const juce::File& a, const juce::File& b);

/** What a zip archive may hold before any entry of it is read, counted over the entries its
    caller reads: how many there may be, and how many bytes their declared sizes may add up to. */
struct ZipLimits
{
    int entries = 0;
    juce::int64 declaredBytes = 0;
};

/** The most values (as the readers count them) a preset may hold to be imported: far beyond
    any real preset (the product's hold at most 61, 183 in the XML form of a host state), and
    few enough that the framework's trees, which look each new key up among the keys before
    it, take little time over one. Host states, pasted text and the settings file
    keep the wider limit of the readers themselves. */
constexpr int maxImportValues = 512;

/** What one pack may take in all, counted over the entries read as presets only: an entry of
    anything else costs no more than its directory record, and a directory lists at most
    65,535. The presets read (counted whether they are written or not), the bytes they
    inflate to (as their entries declare: none is read further, and one declaring more than a
    preset may hold is not read at all), the values they hold and the bytes written. The
    export checks a pack against the same limits, so a pack the product writes imports whole.
    A preset as the product saves it holds 61 values in at most about 1.5 KB, so the most
    presets a pack may hold fit with room to spare: 4,096 of them take 249,856 values and
    6.3 MB. The costliest pack within these limits (4,096 presets of 64 short values each)
    imports in under a second of processor time. */
struct PackBudget
{
    int presets = 4096;
    int values = 262144;
    /** Bytes of the entries read, as they declare them. */
    juce::int64 inflated = juce::int64(16) << 20;
    /** Bytes of the preset files written. */
    juce::int64 written = juce::int64(8) << 20;
};

/** A zip archive as openZipArchive opens it: the framework's archive, and each entry's name
    as its directory record spells it, made well-formed, in the archive's order. The
    framework's own ZipEntry::filename keeps the bytes as they are: it is never read. */
struct ZipArchive
{
    std::unique_ptr<juce::ZipFile> zip;
    juce::StringArray names;

    explicit operator bool() const { return zip != nullptr; }
    juce::ZipFile* operator->() const { return zip.get(); }
};

/** Opens a regular file as a zip archive, reading from the file rather than memory; empty
    when it has no end record within its last 65 557 bytes (the record and the longest
    comment), when the central directory does not lie right before that record, as the
    format places it, or when the entries the caller reads are more than the limits allow.
    `reads`, given an entry's name (well-formed, as ZipArchive::names holds it), says whether
    the caller reads that entry; when it is empty every entry counts. Also empty when the
    directory is not whole, or when an entry read has a local header and data that run into
    the directory or into another read entry's: entries that share their data would inflate
    the same bytes again and again. Entries not read cost no more than their directory
    records. Bytes some tool put in front of the archive are skipped. Never reads more than
    the directory into memory, whatever the file's size: a file that is no zip archive costs
    nothing. The caller reads no entry past its declared size, which keeps everything it
    inflates within the limit's total. Message thread or any one thread. */
ZipArchive openZipArchive(const juce::File& file, const ZipLimits& limits,
                          const std::function<bool(const juce::String&)>& reads = {});
} // namespace plx
