#pragma once

// Threads that were asked to stop but have not ended yet. A window that closes, or a user
// who cancels, must not wait for a background search to notice the request, and a thread
// is never killed: its owner hands it here instead, and it is deleted once it has ended.
// The plug-in keeps one, so stopped threads outlive the window that started them. When the
// plug-in goes, its keeper waits for them only a moment (a stopped search ends at its next
// look at the stop, well within it): any still running then are kept process-wide and
// deleted once ended, when a keeper next adopts or goes, or when the process ends.

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace sorvan
{
class StoppedThreads : private juce::Timer
{
public:
    /** The longest a keeper's destruction waits for its threads in all (ms): removing the
        plug-in never holds the host's thread longer on a search. */
    static constexpr int longestWaitMs = 100;

    StoppedThreads() = default;
    /** Message thread. Asks every kept thread to exit and deletes those that end within
        longestWaitMs; the rest are kept process-wide until they end. */
    ~StoppedThreads() override;

    /** Message thread. Asks the thread to exit and keeps it; it is deleted on the message
        thread once it has ended (checked every 50 ms). */
    void adopt(std::unique_ptr<juce::Thread> thread);
    /** Message thread. Deletes the kept threads that have ended. */
    void deleteEnded();
    /** Message thread. Threads kept, ended or not. */
    int size() const { return int(threads.size()); }
    /** Any thread. Threads that outlived their keeper and are not deleted yet, ended or not. */
    static int leftOver();

private:
    void timerCallback() override;

    std::vector<std::unique_ptr<juce::Thread>> threads;

    JUCE_DECLARE_NON_COPYABLE(StoppedThreads)
};
} // namespace sorvan
