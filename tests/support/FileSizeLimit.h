#pragma once

// Makes every write of this process into a file fail past a number of bytes, as a full disk
// fails it: the system's limit on the size of the files a process writes, which binds root
// as much as anyone (a read-only folder does not). The signal the system sends with such a
// failure is ignored while the limit holds, so the write only reports it (EFBIG). Linux;
// pipes and terminals are not files and take what they are given.

#include <csignal>

#include <sys/resource.h>

namespace sorvan::test
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        auto lowered = before;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }

    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_DFL;
};
} // namespace sorvan::test
