#pragma once

namespace sorvan::engine
{
/** True when the processor has AVX and the operating system saves the 256-bit registers
    (cpuid leaf 1: OSXSAVE and AVX; XGETBV: XMM and YMM state). Any thread. */
bool cpuSupportsAvx();
/** True when the 8-wide renderer may run: the processor supports it and SORVAN_NO_AVX
    is not set (any value, even empty, selects the 4-wide path). Any thread. */
bool avxPathAllowed();
} // namespace sorvan::engine
