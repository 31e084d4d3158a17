#pragma once

// Threads that were asked to stop but have not ended yet. A window that closes, or a user
// who cancels, must not wait for a background search to notice the request, and a thread
// is never killed: its owner hands it here instead, and it is deleted once it has ended.
// The plug-in keeps one, so stopped threads outlive the window that started them.

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace sorvan
{
class StoppedThreads : private juce::Timer
{
public:
    StoppedThreads() = default;
    /** Waits for every kept thread to end, however long that takes, then deletes them. */
    ~StoppedThreads() override;

    /** Message thread. Asks the thread to exit and keeps it; it is deleted on the message
        thread once it has ended (checked every 50 ms). */
    void adopt(std::unique_ptr<juce::Thread> thread);
    /** Message thread. Deletes the kept threads that have ended. */
    void deleteEnded();
    /** Message thread. Threads kept, ended or not. */
    int size() const { return int(threads.size()); }

private:
    void timerCallback() override;

    std::vector<std::unique_ptr<juce::Thread>> threads;

    JUCE_DECLARE_NON_COPYABLE(StoppedThreads)
};
} // namespace sorvan
