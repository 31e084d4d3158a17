#pragma once

#include <cstddef>

namespace sorvan::test
{
/** Counts every global operator new and delete on this thread while it lives.
    Linking this file replaces the global allocation functions of the test binary. */
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    std::size_t allocations() const;
    std::size_t deallocations() const;
    /** The bytes asked for by the allocations counted. */
    std::size_t bytes() const;
};
} // namespace sorvan::test
