#include "engine/EngineTables.h"
#include "engine/Reverb.h"
#include "engine/SwellRun.h"
#include "engine/TapTables.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvan
{
namespace detail
{
namespace
{
// Lanes 0..3 start earlier than any drawn first tap (0.043 of the lane or later), so the
// tail is dense from its first samples.
constexpr float fixedInnerFactors[4][3] = {
    {0.0f, 0.5090190f, 0.6917338f},
    {0.015f, 0.4648692f, 0.7698597f},
    {0.03f, 0.5183538f, 0.6369583f},
    {0.045f, 0.4460394f, 0.6215475f},
};
constexpr float fixedInnerSigns[4][3] = {
    {-1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, -1.0f}};
constexpr std::uint32_t innerTapSeed = 842692121u;

// Swell tap magnitudes are sqrt(c / 256): a symmetric window whose squares sum to 1.
constexpr float swellTapWeights[8] = {11.0f, 29.0f, 41.0f, 47.0f, 47.0f, 41.0f, 29.0f, 11.0f};
constexpr std::uint32_t swellTapSeed = 0x5EED1234u;

InnerTapTable makeInnerTapTable()
{
    InnerTapTable table{};
    for (int lane = 0; lane < 4; ++lane)
        for (int tap = 0; tap < 3; ++tap)
        {
            table.factor[3 * lane + tap] = fixedInnerFactors[lane][tap];
            table.sign[3 * lane + tap] = fixedInnerSigns[lane][tap];
        }
    std::uint32_t state = innerTapSeed;
    for (int lane = 4; lane < 16; ++lane)
        for (int tap = 0; tap < 3; ++tap)
        {
            // Tap j lies in [(j + 0.15) / 3.5, (j + 0.85) / 3.5) of the lane.
            table.factor[3 * lane + tap] = (lcgDraw(state) * 0.7f + (float(tap) + 0.15f)) / 3.5f;
            table.sign[3 * lane + tap] = lcgDraw(state) < 0.5f ? -1.0f : 1.0f;
        }
    return table;
}

SwellTapTable makeSwellTapTable()
{
    SwellTapTable table{};
    std::uint32_t state = swellTapSeed;
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 8; ++tap)
        {
            // One random point in each eighth of the attack, away from its edges.
            table.time[8 * lane + tap] = (lcgDraw(state) * 0.7f + 0.15f) * 0.125f + float(tap) * 0.125f;
            const float magnitude = std::sqrt(swellTapWeights[tap] / 256.0f);
            table.gain[8 * lane + tap] = lcgDraw(state) < 0.5f ? -magnitude : magnitude;
        }
    return table;
}
} // namespace

const InnerTapTable& innerTapTable()
{
    static const InnerTapTable table = makeInnerTapTable();
    return table;
}

const SwellTapTable& swellTapTable()
{
    static const SwellTapTable table = makeSwellTapTable();
    return table;
}
} // namespace detail

void Reverb::buildTapTables()
{
    detail::swellTapTable();
    detail::innerTapTable();
}

void Reverb::setInnerTaps(float scale, TapBank (&banks)[3]) const
{
    const detail::InnerTapTable& table = detail::innerTapTable();
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 3; ++tap)
        {
            const float samples =
                table.factor[3 * lane + tap] * detail::lineBaseMs[lane] * scale * samplesPerMs + 3.0f;
            banks[tap].delay[lane] = std::int32_t(std::lround(samples));
        }
}

void Reverb::setSwellTaps(SwellTapSet& set, float attack) const
{
    const detail::SwellTapTable& table = detail::swellTapTable();
    set.attackSamples = attack;
    for (int lane = 0; lane < 16; ++lane)
        for (int tap = 0; tap < 8; ++tap)
        {
            // The extra sample puts the interpolated read exactly time x attack behind.
            const float position = table.time[8 * lane + tap] * attack + 1.0f;
            const float whole = std::floor(position);
            set.delay[lane][tap] = std::int32_t(whole);
            set.frac[lane][tap] = position - whole;
        }
}

Reverb::SwellBlend Reverb::swellBlendFor(const SwellTapSet& set) const
{
    // Constant power from the raw input to the taps alone at 40 ms.
    const float theta = 1.5707963f * std::min(1.0f, set.attackSamples / (40.0f * samplesPerMs));
    return {std::cos(theta), std::sin(theta)};
}

void Reverb::swellInputRun(const SwellTapSet& set, SwellBlend blend, int lane, const float* in, int n,
                           float* out) const
{
    swellRun<F4>(set, blend, lane, in, n, out);
}

float Reverb::rawShareFor(float attack) const
{
    return 1.0f - std::min(1.0f, attack / (40.0f * samplesPerMs));
}

float Reverb::duckSwellPower(float curve)
{
    return std::exp2(2.0f * std::abs(detail::clampNaNLow(curve, -1.0f, 1.0f)));
}

float Reverb::duckSwellShape(float t, float curve)
{
    return duckSwellShape(t, curve, duckSwellPower(curve));
}

float Reverb::duckSwellShape(float t, float curve, float power)
{
    const float x = detail::clampNaNLow(t, 0.0f, 1.0f);
    return curve >= 0.0f ? 1.0f - std::pow(1.0f - x, power) : std::pow(x, power);
}
} // namespace sorvan
