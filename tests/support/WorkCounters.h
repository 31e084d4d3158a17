#pragma once

// Measures of work that other work on the machine does not stretch, for tests that must
// show that something ends soon: processor time (what the threads actually ran, not how
// long they waited for a core) and bytes read. Linux.

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>

namespace sorvan::test
{
/** Processor time (s) that every thread of this process has used so far, ended ones too. */
inline double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/** Processor time (s) that the calling thread has used so far. */
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

/** Bytes taken from files, pipes and sockets so far (the kernel's "rchar") as the given
    /proc file counts them; -1 when the system does not say. */
inline std::int64_t bytesReadAsCountedIn(const char* ioFile)
{
    std::ifstream in(ioFile);
    std::string key;
    std::int64_t value = -1;
    while (in >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

/** Bytes the calling thread has read so far. */
inline std::int64_t bytesReadByThisThread()
{
    return bytesReadAsCountedIn("/proc/thread-self/io");
}

/** Bytes every thread of this process has read so far, ended ones too. */
inline std::int64_t bytesReadByThisProcess()
{
    return bytesReadAsCountedIn("/proc/self/io");
}
} // namespace sorvan::test
