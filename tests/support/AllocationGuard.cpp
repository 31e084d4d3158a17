/*
 * Replaces the global allocation operators with ones that pass through three helpers, which count
 * calls and requested bytes while a flag is set. The flag and totals are thread-local, so the work
 * of other threads is not counted. A guard zeroes the totals and sets the flag, and its destructor
 * clears it. The guards on a thread share these totals, so a second one inside the first restarts
 * the count and ends it early.
 */
#include "tests/support/AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t newCount = 0;
thread_local std::size_t deleteCount = 0;
thread_local std::size_t newBytes = 0;

void* allocate(std::size_t size)
{
    if (counting)
    {
        ++newCount;
        newBytes += size;
    }
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    if (counting)
    {
        ++newCount;
        newBytes += size;
    }
    const auto a = static_cast<std::size_t>(align);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) / 64 * 64
    // = 128, while newBytes still gains 100.
    if (void* p = std::aligned_alloc(a, ((size == 0 ? 1 : size) + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release(void* p)
{
    if (p != nullptr && counting)
        ++deleteCount;
    // free takes memory from both malloc and aligned_alloc, so one helper serves all forms of
    // delete.
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace sorvan::test
{
AllocationGuard::AllocationGuard()
{
    newCount = deleteCount = newBytes = 0;
    counting = true;
}

AllocationGuard::~AllocationGuard()
{
    counting = false;
}

std::size_t AllocationGuard::allocations() const
{
    return newCount;
}
std::size_t AllocationGuard::deallocations() const
{
    return deleteCount;
}
std::size_t AllocationGuard::bytes() const
{
    return newBytes;
}
} // namespace sorvan::test
