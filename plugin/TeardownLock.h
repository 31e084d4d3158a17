#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace sorvan
{
/** Holds the message manager's lock while an object's members are destroyed, so that no
    timer callback, listener or posted call of that object runs on the message thread
    meanwhile. Make it the owner's first member and call engage() in the owner's destructor:
    the lock is then held until every other member is gone. */
class TeardownLock
{
public:
    /** Any thread. Takes the lock unless this thread is the message thread or already holds
        the lock (nothing else can run there then), or no message manager exists. */
    void engage()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && !mm->isThisTheMessageThread() && !mm->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};
} // namespace sorvan
