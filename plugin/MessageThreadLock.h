#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace sorvan
{
/** For its scope, lets the calling thread stand in for the message thread: elsewhere than on
    the message thread it holds the message manager's lock, so that nothing runs on the
    message thread meanwhile and what that thread owns (the parameter tree, the preset
    manager's binding, the open window) may be touched here. It waits until the message
    thread has finished what it is doing, so it is never made on the audio thread. */
class MessageThreadLock
{
public:
    /** Any thread but the audio thread. Takes the lock unless this thread is the message
        thread or already holds the lock (nothing else can run there then), or no message
        manager exists. */
    MessageThreadLock()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm != nullptr && !mm->isThisTheMessageThread() && !mm->currentThreadHasLockedMessageManager())
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadLock)
};
} // namespace sorvan
