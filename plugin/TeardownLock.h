#pragma once

#include "plugin/MessageThreadLock.h"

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
    /** Any thread but the audio thread: the lock as MessageThreadLock takes it. */
    void engage() { lock.emplace(); }

private:
    std::optional<MessageThreadLock> lock;
};
} // namespace sorvan
