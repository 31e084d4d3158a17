#include "framework/presets/Trash.h"

#include "framework/presets/PresetFiles.h"

#include <cstdlib>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plx
{
juce::String trashInfoPath(const juce::String& path)
{
    const auto keep = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '~' || c == '/';
    };
    constexpr const char* hex = "0123456789ABCDEF";
    juce::String encoded;
    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        if (keep(c))
            encoded << static_cast<char>(c);
        else
            encoded << '%' << hex[c >> 4] << hex[c & 0x0F];
    }
    return encoded;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** The home trash: a relative $XDG_DATA_HOME is invalid by the base-directory rules. */
juce::File homeTrash()
{
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome != nullptr && dataHome[0] == '/')
        return juce::File(juce::String::fromUTF8(dataHome)).getChildFile("Trash");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
}

/** A folder of the trash, made private to the user when it has to be made. */
bool makeFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    folder.getParentDirectory().createDirectory();
    return ::mkdir(folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}

bool writable(const juce::File& folder)
{
    return ::access(folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}

/** Whether anything, a dangling link included, answers to the path. */
bool taken(const juce::File& f)
{
    struct stat info;
    return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0;
}

bool writeAll(int fd, const juce::String& text)
{
    const char* p = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
    while (left > 0)
    {
        const auto n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

/** Puts the item at `target`: renamed in place, or copied and removed when it lies on
    another file system. */
bool moveInto(const juce::File& item, const juce::File& target)
{
    if (std::rename(item.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // By the names on disk, which may hold bytes the framework's own listing can't take.
    if (!copyTree(item, target))
    {
        deleteTree(target);
        return false;
    }
    if (deleteTree(item))
        return true;
    // What could not be removed stays; the copy goes again, so nothing is there twice.
    deleteTree(target);
    return false;
}
} // namespace

bool trashIsAvailable()
{
    const auto trash = homeTrash();
    return makeFolder(trash) && makeFolder(trash.getChildFile("files")) &&
           makeFolder(trash.getChildFile("info")) && writable(trash.getChildFile("files")) &&
           writable(trash.getChildFile("info"));
}

bool moveToTrash(const juce::File& item)
{
    if (!taken(item) || !trashIsAvailable())
        return false;
    const auto trash = homeTrash();
    const auto files = trash.getChildFile("files");
    const auto info = trash.getChildFile("info");
    const bool folder = item.isDirectory();
    const auto base = folder ? item.getFileName() : item.getFileNameWithoutExtension();
    const auto extension = folder ? juce::String() : item.getFileExtension();
    const auto record = "[Trash Info]\nPath=" + trashInfoPath(item.getFullPathName()) +
                        "\nDeletionDate=" + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") +
                        "\n";

    // The info file is made first and exclusively: it claims the name, so two programs
    // trashing items of one name at once never take the same one.
    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? item.getFileName() : base + "." + juce::String(n) + extension;
        // The item's own name, which may start with "~": joined as a plain child.
        const auto target = plainChild(files, name);
        if (taken(target))
            continue;
        const auto infoFile = plainChild(info, name + ".trashinfo");
        const int fd = ::open(infoFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(fd, record);
        const bool closed = ::close(fd) == 0;
        if (written && closed && moveInto(item, target))
            return true;
        infoFile.deleteFile();
        return false;
    }
    return false;
}
#else
bool trashIsAvailable()
{
    return true;
}

bool moveToTrash(const juce::File& item)
{
    // The framework counts a missing item as moved.
    return item.exists() && item.moveToTrash() && !item.exists();
}
#endif
} // namespace plx
