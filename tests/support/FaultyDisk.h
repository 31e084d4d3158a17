#pragma once

// Makes one folder of the disk fail as a small disk that fills up, or as a disk mounted
// read-only, for this process: what neither a test running as root (a read-only folder
// stops no one there) nor the limit on a file's size (FileSizeLimit, which fails each file
// alike) can show. The file calls of the test program (open, write, rename and mkdir) pass
// through here: the program is linked with the linker's --wrap for them (sorvan_faulty_disk
// in tests/CMakeLists.txt), so nothing of this is in the product. Paths outside the folder,
// and every path while no FaultyDisk lives, go to the system as they are. Linux.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace sorvan::test
{
class FaultyDisk
{
public:
    /** Files written under `folder` take at most `freeBytes` more in all; a write past that
        writes what still fits and then fails, as a full disk does (ENOSPC). Folders are made. */
    static FaultyDisk full(const juce::File& folder, std::size_t freeBytes);
    /** Nothing under `folder` can be made, written, renamed or moved there (EROFS). */
    static FaultyDisk readOnly(const juce::File& folder);

    FaultyDisk(FaultyDisk&& other) noexcept;
    ~FaultyDisk();

    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;
    FaultyDisk& operator=(FaultyDisk&&) = delete;

private:
    FaultyDisk() = default;
    bool armed = false;
};
} // namespace sorvan::test
