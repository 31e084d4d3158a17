// One fuzz target. The build compiles this file once per target and names the entry it
// feeds in SORVAN_FUZZ_ENTRY; linked with libFuzzer it fuzzes, linked with the replay main
// it runs the files it is given.

#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvan::fuzz::SORVAN_FUZZ_ENTRY(data, size);
    return 0;
}
