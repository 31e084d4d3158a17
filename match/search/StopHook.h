#pragma once

#include <functional>

namespace sorvan::match
{
/** A caller's request to end long work early, polled between frames and blocks so that a
    closed window never waits long for the search thread. Empty: never stop. Any thread. */
using StopHook = std::function<bool()>;

inline bool stopRequested(const StopHook& stop)
{
    return stop && stop();
}
} // namespace sorvan::match
