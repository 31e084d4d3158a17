#include "plugin/StoppedThreads.h"

#include <algorithm>
#include <mutex>

namespace sorvan
{
namespace
{
// Threads whose keeper went before they ended: every instance's keeper hands them here, so
// one process-wide list under a lock, deleted once ended. Its own destruction, when the
// process or the library ends, waits for the rest: their code must not be unloaded under them.
class LeftOver
{
public:
    ~LeftOver()
    {
        for (auto& thread : threads)
            thread->waitForThreadToExit(-1);
    }

    void add(std::unique_ptr<juce::Thread> thread)
    {
        const std::lock_guard<std::mutex> hold(lock);
        threads.push_back(std::move(thread));
    }

    void deleteEnded()
    {
        std::vector<std::unique_ptr<juce::Thread>> ended;
        {
            const std::lock_guard<std::mutex> hold(lock);
            const auto running = std::stable_partition(threads.begin(), threads.end(),
                                                       [](const auto& t) { return t->isThreadRunning(); });
            std::move(running, threads.end(), std::back_inserter(ended));
            threads.erase(running, threads.end());
        }
        // Deleted outside the lock: a thread's destruction waits for nothing, since it has ended.
    }

    int size()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return int(threads.size());
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> threads;
};

LeftOver& leftOvers()
{
    static LeftOver list;
    return list;
}
} // namespace

StoppedThreads::~StoppedThreads()
{
    stopTimer();
    for (auto& thread : threads)
        thread->signalThreadShouldExit();
    const double until = juce::Time::getMillisecondCounterHiRes() + longestWaitMs;
    for (auto& thread : threads)
    {
        const auto left = int(std::max(0.0, until - juce::Time::getMillisecondCounterHiRes()));
        if (!thread->waitForThreadToExit(left))
            leftOvers().add(std::move(thread));
    }
    threads.clear();
    leftOvers().deleteEnded();
}

void StoppedThreads::adopt(std::unique_ptr<juce::Thread> thread)
{
    leftOvers().deleteEnded();
    if (thread == nullptr)
        return;
    thread->signalThreadShouldExit();
    threads.push_back(std::move(thread));
    startTimer(50);
}

void StoppedThreads::deleteEnded()
{
    threads.erase(
        std::remove_if(threads.begin(), threads.end(), [](const auto& t) { return !t->isThreadRunning(); }),
        threads.end());
    if (threads.empty())
        stopTimer();
}

int StoppedThreads::leftOver()
{
    return leftOvers().size();
}

void StoppedThreads::timerCallback()
{
    deleteEnded();
}
} // namespace sorvan
