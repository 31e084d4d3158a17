#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#elif defined(__aarch64__)
#include <cstdint>
#endif

namespace sorvan::engine
{
/** Flushes denormal results and inputs to zero while it lives and restores the caller's
    mode afterwards, so decaying ramps and filter states never fall into the slow path,
    whoever calls the engine (a host thread, a match worker). */
class DenormalGuard
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    DenormalGuard() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | 0x8040u);
    } // FTZ | DAZ
    ~DenormalGuard()
    {
        _mm_setcsr(saved);
    }

private:
    unsigned int saved;
#elif defined(__aarch64__)
    DenormalGuard()
    {
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved));
        __asm__ volatile("msr fpcr, %0" : : "r"(saved | (std::uint64_t(1) << 24))); // FZ
    }
    ~DenormalGuard()
    {
        __asm__ volatile("msr fpcr, %0" : : "r"(saved));
    }

private:
    std::uint64_t saved;
#endif
public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};
} // namespace sorvan::engine
