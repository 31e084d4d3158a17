/*
 * Decides at run time whether AVX code may execute, from the processor, the operating system and
 * an environment override.
 */
#include "engine/simd/CpuFeatures.h"

#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sorvan::engine
{
bool cpuSupportsAvx()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__get_cpuid_max(0, nullptr) < 1)
        return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool osxsave = (ecx >> 27) & 1u;
    const bool avx = (ecx >> 28) & 1u;
    // XGETBV is an invalid instruction without OSXSAVE, so this test must precede it.
    if (!osxsave || !avx)
        return false;
    // XGETBV through its encoding, so this unit needs no -mxsave.
    unsigned lo = 0, hi = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    // Both state bits are needed: 0x7 passes, 0x3 does not.
    return (lo & 0x6u) == 0x6u;
#else
    return false;
#endif
}

bool avxPathAllowed()
{
    return cpuSupportsAvx() && std::getenv("SORVAN_NO_AVX") == nullptr;
}
} // namespace sorvan::engine
