#pragma once

#include "engine/Params.h"

namespace sorvan
{
/** The engine places the listener no further than distance 0.5; beyond that, distance is
    played as more attack, more soft start and less early level. Turns a snapshot with a
    distance above 0.5 into one with distance 0.5 (up to 0.2 s more attack, 0.5 more soft
    start and 12 dB less early level at distance 1); leaves others unchanged. Pure, any
    thread; the processor and the match search use it. */
void foldFarDistance(sorvan::Params& p);
} // namespace sorvan
