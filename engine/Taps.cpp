#include "engine/Reverb.h"

#include <algorithm>

// Placeholder bodies until the tap tables land.
namespace sorvan
{
void Reverb::buildTapTables() {}
void Reverb::setInnerTaps(float, TapBank (&banks)[3]) const
{
    for (auto& bank : banks)
        std::fill(std::begin(bank.delay), std::end(bank.delay), 3);
}
void Reverb::setSwellTaps(SwellTapSet& set, float attack) const
{
    set.attackSamples = attack;
}
Reverb::SwellBlend Reverb::swellBlendFor(const SwellTapSet&) const { return {}; }
void Reverb::swellInputRun(const SwellTapSet&, SwellBlend, int, const float* in, int n, float* out) const
{
    std::copy(in, in + n, out);
}
float Reverb::rawShareFor(float) const { return 1.0f; }
float Reverb::duckSwellShape(float t, float) { return std::clamp(t, 0.0f, 1.0f); }
float Reverb::duckSwellShape(float t, float, float) { return std::clamp(t, 0.0f, 1.0f); }
float Reverb::duckSwellPower(float) { return 1.0f; }
} // namespace sorvan
