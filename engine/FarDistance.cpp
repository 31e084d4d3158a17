#include "engine/FarDistance.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
void foldFarDistance(sorvan::Params& p)
{
    if (!(p.distance > 0.5f))
        return;
    const float f = std::min(1.0f, 2.0f * (p.distance - 0.5f));
    p.attackSeconds += 0.2f * f * f * f;
    p.softStart = std::min(1.0f, p.softStart + 0.5f * std::min(1.0f, 2.0f * f));
    p.early *= std::pow(10.0f, -12.0f * f / 20.0f);
    // Below the level at which the Early control reads "Off" (-23.99 dB) it is off.
    if (p.early < 0.5f * std::pow(10.0f, -1.1995f))
        p.early = 0.0f;
    p.distance = 0.5f;
}
} // namespace sorvan
