#include "engine/EngineTables.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
void Reverb::updateCoefficients()
{
    const Voicing voicing = voicingFor(current);
    scaleTarget = roomScale(target.size);
    updateDensity();
    const float loopSum = updateLoopFilters();
    updateMotion(voicing);
    updateCutFilters();
    updateWetEq();
    updateLevels(voicing, loopSum);
    deEsser.amountTarget = detail::clampNaNLow(current.tame, 0.0f, 1.0f);

    const float spms = samplesPerMs;
    const float pd = std::max(std::round(detail::clampNaNLow(current.predelayMs, 0.0f, detail::maxPredelayMs) * spms), 0.0f);
    const float at = detail::clampNaNLow(current.attackSeconds * 1000.0f, 0.0f, 1500.0f) * spms;
    if (snap)
        snapToTargets(pd, at);
    predelayTarget = pd;
    attackSamples = at;
}

// Placeholder bodies until the coefficient updates land.
void Reverb::updateDensity() {}
float Reverb::updateLoopFilters() { return 0.0f; }
void Reverb::updateMotion(const Voicing&) {}
void Reverb::setFixedFilters() {}
void Reverb::diffuserLengthsFor(float, std::array<float, 4>& left, std::array<float, 4>& right) const
{
    left.fill(1.0f);
    right.fill(1.0f);
}
void Reverb::updateCutFilters() {}
void Reverb::setVintageWall() {}
void Reverb::updateWetEq() {}
void Reverb::updateLevels(const Voicing&, float) {}
} // namespace sorvan
