#pragma once

#include "plugin/feeds/SampleRing.h"

/** The chunk input's mono sum (L + R) / 2 before processing, for the editor's note
    analysis: 16384 samples. */
struct InputRing : sorvan::SampleRing<16384>
{
};
