#include "plugin/StoppedThreads.h"

#include <algorithm>

namespace sorvan
{
StoppedThreads::~StoppedThreads()
{
    stopTimer();
    for (auto& thread : threads)
        thread->signalThreadShouldExit();
    for (auto& thread : threads)
        thread->waitForThreadToExit(-1);
}

void StoppedThreads::adopt(std::unique_ptr<juce::Thread> thread)
{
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

void StoppedThreads::timerCallback()
{
    deleteEnded();
}
} // namespace sorvan
