#include "engine/Reverb.h"

#include <algorithm>

// Placeholder bodies until the ducking detector lands.
namespace sorvan
{
DuckSettings Reverb::duckSettings() const { return {}; }
void Reverb::triggerLevels(const float*, const float*, float*, float*, int) {}
void Reverb::runDuckDetection(const float*, const float*, int n, const float*, const float*, float* gainOut)
{
    std::fill(gainOut, gainOut + n, currentDuckGain);
}
} // namespace sorvan
