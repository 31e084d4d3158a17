#pragma once

// Runs a piece of work in a child process, for tests of inputs that used to hang or crash:
// a child that spins is stopped by a limit on its own processor time and counted, instead
// of stalling the suite, and the processor time it reports is its own, which other work on
// the machine does not stretch as it stretches the wall clock. Linux.
//
// The child is a fork of the test process: it sees everything the test set up, and only
// its exit status comes back, so the work checks its own outcome and returns it.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvan::test
{
struct ChildOutcome
{
    /** The work returned, rather than being stopped or crashing. */
    bool finished = false;
    /** What the work returned. */
    bool ok = false;
    /** Processor time (s) the child used, user and system. */
    double seconds = 0.0;
};

/** Runs `work` in a child process stopped once it has used `cpuLimitSeconds` of processor
    time. Only the calling thread goes on in the child: the work must not wait for another. */
inline ChildOutcome runInChild(const std::function<bool()>& work, int cpuLimitSeconds = 20)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        const rlimit limit{rlim_t(cpuLimitSeconds), rlim_t(cpuLimitSeconds)}, noCore{0, 0};
        setrlimit(RLIMIT_CPU, &limit);
        setrlimit(RLIMIT_CORE, &noCore); // the limit's signal would otherwise dump a core
        _exit(work() ? 0 : 1);
    }
    ChildOutcome outcome;
    if (pid < 0)
        return outcome;

    // Only against a child that blocks (which uses no processor time): far beyond what the
    // processor time allowed can take on any machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(cpuLimitSeconds * 10);
    int status = 0;
    rusage usage{};
    for (;;)
    {
        const pid_t got = wait4(pid, &status, WNOHANG, &usage);
        if (got == pid)
            break;
        if (got < 0 && errno != EINTR)
            return outcome;
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.finished = WIFEXITED(status);
    outcome.ok = outcome.finished && WEXITSTATUS(status) == 0;
    outcome.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return outcome;
}
} // namespace sorvan::test
