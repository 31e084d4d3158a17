#include "engine/Reverb.h"

// Placeholder bodies until the early reflection pattern lands.
namespace sorvan
{
Reverb::EarlyShape Reverb::earlyShapeFor(float) { return {}; }
float Reverb::earlyStartMs(float, float) { return 0.0f; }
float Reverb::earlyEndMs(float, float) { return 0.0f; }
void Reverb::earlyTimesFor(float, float, float& startSamples, float& endSamples) const
{
    startSamples = 1.0f;
    endSamples = 0.0f;
}
void Reverb::earlyTapsFor(float, float, const EarlyShape&, EarlyDelays& delays, EarlyFracs& fractions, float) const
{
    for (auto& channel : delays)
        channel.fill(1);
    for (auto& channel : fractions)
        channel.fill(0.0f);
}
float Reverb::earlyEnvelope(const Params&, float) { return 0.0f; }
void Reverb::setDistance(float distance) { earlyDistance = distance; }
void Reverb::glideDistance(float) { distanceGliding = false; }
} // namespace sorvan
