/*
 * Stands between the program and the system's file calls, and fails those that touch one chosen
 * folder. A single process-wide record holds the folder, the fault, the bytes left and the
 * descriptors opened for writing there. Opening a file enters its descriptor, writing spends the
 * bytes, and closing takes the descriptor out. The record is guarded by a mutex, but the fault is
 * atomic, so that calls can pass straight on without the lock when no fault concerns them.
 */
#include "tests/support/FaultyDisk.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The system's own calls, as the linker's --wrap names them.
extern "C"
{
    int __real_open(const char* path, int flags, ...);
    int __real_open64(const char* path, int flags, ...);
    ssize_t __real_write(int fd, const void* data, size_t size);
    int __real_close(int fd);
    int __real_rename(const char* from, const char* to);
    int __real_mkdir(const char* path, mode_t mode);
}

namespace
{
enum class Fault
{
    none,
    full,
    readOnly
};

struct FaultyFolder
{
    std::atomic<Fault> fault{Fault::none};
    std::mutex mutex;
    /** The folder's path with a "/" after it. */
    std::string prefix;
    std::size_t freeBytes = 0;
    /** Descriptors open for writing under the folder. */
    std::set<int> writing;

    // Compares paths as text, so a relative path or a link into the folder is not recognised. With
    // the prefix "/tmp/a/", both "/tmp/a/x" and "/tmp/a" match but "/tmp/ab" does not, which is
    // what the closing slash is for.
    bool holds(const char* path) const
    {
        if (path == nullptr)
            return false;
        const std::string p(path);
        return p.compare(0, prefix.size(), prefix) == 0 || p + "/" == prefix;
    }
};

// Built at first use, so a file opened during static initialisation finds it ready.
FaultyFolder& faulty()
{
    static FaultyFolder folder;
    return folder;
}

bool opensForWriting(int flags)
{
    // Creating and truncating change the disk even when the access asked for is read-only.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

int openThrough(int (*real)(const char*, int, ...), const char* path, int flags, int mode)
{
    auto& f = faulty();
    if (f.fault.load() == Fault::none || !opensForWriting(flags))
        return real(path, flags, mode);
    const std::lock_guard lock(f.mutex);
    if (!f.holds(path))
        return real(path, flags, mode);
    if (f.fault.load() == Fault::readOnly)
    {
        errno = EROFS;
        return -1;
    }
    const int fd = real(path, flags, mode);
    // Entered while the lock is still held, since writes find out from this set whether they are
    // to be charged.
    if (fd >= 0)
        f.writing.insert(fd);
    return fd;
}

int modeOf(int flags, va_list args)
{
    // The caller passes a mode only with these flags, and reading an absent argument is undefined.
    // O_TMPFILE is made of several bits, one of them shared with O_DIRECTORY, so all of them must
    // match.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

/** EROFS for a path under a read-only folder, else 0. */
int readOnlyError(std::initializer_list<const char*> paths)
{
    auto& f = faulty();
    if (f.fault.load() != Fault::readOnly)
        return 0;
    const std::lock_guard lock(f.mutex);
    return std::any_of(paths.begin(), paths.end(), [&f](const char* p) { return f.holds(p); }) ? EROFS : 0;
}
} // namespace

extern "C"
{
    int __wrap_open(const char* path, int flags, ...)
    {
        va_list args;
        va_start(args, flags);
        const int mode = modeOf(flags, args);
        va_end(args);
        return openThrough(__real_open, path, flags, mode);
    }

    int __wrap_open64(const char* path, int flags, ...)
    {
        va_list args;
        va_start(args, flags);
        const int mode = modeOf(flags, args);
        va_end(args);
        return openThrough(__real_open64, path, flags, mode);
    }

    ssize_t __wrap_write(int fd, const void* data, size_t size)
    {
        auto& f = faulty();
        if (f.fault.load() != Fault::full)
            return __real_write(fd, data, size);
        // The lock stays held across a charged write, so two threads cannot spend the same free
        // bytes.
        std::unique_lock lock(f.mutex);
        if (f.writing.count(fd) == 0)
        {
            lock.unlock();
            return __real_write(fd, data, size);
        }
        // What still fits goes; a write with no room left fails, as on a full disk.
        if (size > 0 && f.freeBytes == 0)
        {
            errno = ENOSPC;
            return -1;
        }
        // With 100 bytes free, a write of 250 returns 100, and the next one fails with ENOSPC.
        const auto written = __real_write(fd, data, std::min(size, f.freeBytes));
        if (written > 0)
            f.freeBytes -= static_cast<std::size_t>(written);
        return written;
    }

    int __wrap_close(int fd)
    {
        auto& f = faulty();
        if (f.fault.load() != Fault::none)
        {
            const std::lock_guard lock(f.mutex);
            // Taken out before the real close: afterwards the system may give the same number to
            // another thread's new file, whose entry would then be lost.
            f.writing.erase(fd);
        }
        return __real_close(fd);
    }

    int __wrap_rename(const char* from, const char* to)
    {
        // Either end under the folder is enough to refuse the rename.
        if (const int error = readOnlyError({from, to}); error != 0)
        {
            errno = error;
            return -1;
        }
        return __real_rename(from, to);
    }

    int __wrap_mkdir(const char* path, mode_t mode)
    {
        if (const int error = readOnlyError({path}); error != 0)
        {
            errno = error;
            return -1;
        }
        return __real_mkdir(path, mode);
    }
}

namespace sorvan::test
{
namespace
{
void arm(const juce::File& folder, Fault fault, std::size_t freeBytes)
{
    auto& f = faulty();
    const std::lock_guard lock(f.mutex);
    assert(f.fault.load() == Fault::none && "one faulty disk at a time");
    f.prefix = folder.getFullPathName().toStdString() + "/";
    f.freeBytes = freeBytes;
    // Files opened before this point are not in the set, so writes to them are not charged.
    f.writing.clear();
    // Set last, once the folder and the budget it relies on are in place.
    f.fault = fault;
}
} // namespace

FaultyDisk FaultyDisk::full(const juce::File& folder, std::size_t freeBytes)
{
    arm(folder, Fault::full, freeBytes);
    FaultyDisk disk;
    disk.armed = true;
    return disk;
}

FaultyDisk FaultyDisk::readOnly(const juce::File& folder)
{
    arm(folder, Fault::readOnly, 0);
    FaultyDisk disk;
    disk.armed = true;
    return disk;
}

FaultyDisk::FaultyDisk(FaultyDisk&& other) noexcept : armed(other.armed)
{
    // The duty to lift the fault moves along, so the emptied object's destructor leaves the disk
    // faulty for the new owner.
    other.armed = false;
}

FaultyDisk::~FaultyDisk()
{
    if (!armed)
        return;
    auto& f = faulty();
    const std::lock_guard lock(f.mutex);
    f.fault = Fault::none;
    f.writing.clear();
}
} // namespace sorvan::test
