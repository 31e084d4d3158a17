/*
 * Turns a reverb type or a set of parameters into the numbers the engine runs on: voicing, room
 * and diffuser scales, and the filter settings that an old tone value folds into. A fixed type
 * takes its row from one table, which CustomShape::like turns into a custom shape, so fixed and
 * custom types meet in customVoicing. sizeForLegacy maps the older size and space pair onto the
 * single size that roomScale reads. No state is kept between calls.
 */
#include "engine/EngineTables.h"
#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
// Old fixed voicings, indexed by type - 1 (DarkHall, BrightHall, Void).
struct LegacyRow
{
    float chorus;
    float space;
    float tone;
    float shapeEarly;
    float chorusRoot; // twice the old chorus setting: depth was (2 x setting)^2
};

constexpr LegacyRow legacyRows[3] = {
    {0.33753368f, 0.68925577f, -1.0f, 0.2f, 0.67506737f},
    {0.64770341f, 0.56875181f, 1.0f, 0.9f, 1.29540682f},
    {1.0f, 1.0f, -0.20311399f, 0.0f, 2.0f},
};
constexpr LegacyRow neutralRow = {0.5f, 0.5f, 0.0f, 0.5f, 1.0f};

const LegacyRow& legacyRow(ReverbType type)
{
    // Type 0 wraps to the largest unsigned value, so one comparison sends it and everything above
    // 3 to the neutral row.
    const auto index = static_cast<unsigned>(type) - 1u;
    return index < 3u ? legacyRows[index] : neutralRow;
}

constexpr float lnRoomRange = 2.5902672f; // ln 13.333333
} // namespace

float legacyChorusOf(ReverbType type)
{
    return legacyRow(type).chorus;
}

float legacySpaceOf(ReverbType type)
{
    return legacyRow(type).space;
}

float legacyToneOf(ReverbType type)
{
    return legacyRow(type).tone;
}

CustomShape CustomShape::like(ReverbType type)
{
    const LegacyRow& row = legacyRow(type);
    return {row.shapeEarly, chorusKnob(row.chorusRoot * row.chorusRoot)};
}

float Reverb::roomScale(float size)
{
    return 0.15f * std::pow(13.333333f, detail::clampNaNLow(size, 0.0f, 1.0f));
}

float Reverb::sizeForLegacy(float size, float space)
{
    const float sp = detail::clampNaNLow(space, 0.0f, 1.0f);
    const float sz = detail::clampNaNLow(size, 0.0f, 1.0f);
    // Inverse of roomScale: size and space both 1 give 4 x 0.5 x 1 = 2 and so a result of 1; both
    // 0 give 0.15 and so 0.
    return std::log(std::pow(2.0f, 2.0f * sp) * 0.5f * (0.3f + 0.7f * sz) / 0.15f) / lnRoomRange;
}

// A smooth maximum of x and 0.65: the parabola from 0.45 to 0.85 leaves the floor with slope 0 and
// joins the line y = x with slope 1. At x = 0.65 it gives 0.70.
float Reverb::loopApScale(float x)
{
    if (x >= 0.65f + 0.2f)
        return x;
    if (!(x > 0.65f - 0.2f))
        return 0.65f;
    const float d = x - 0.65f + 0.2f;
    return 0.65f + d * d / 0.8f;
}

float Reverb::diffuserScale(float size)
{
    return 0.9f * std::pow(roomScale(size) / 0.86f, 1.43f);
}

Reverb::Voicing Reverb::customVoicing(const CustomShape& shape)
{
    Voicing v;
    v.chorusDepth = chorusAmount(detail::clampNaNLow(shape.chorus, 0.0f, 1.0f));
    v.earlyGain = shape.early < 0.0f || std::isnan(shape.early) ? 0.0f : 2.0f * std::min(shape.early, 2.0f);
    return v;
}

Reverb::Voicing Reverb::voicingFor(ReverbType type)
{
    return customVoicing(CustomShape::like(type));
}

Reverb::Voicing Reverb::voicingFor(const Params& p)
{
    if (p.type == Custom)
        return customVoicing({p.early, p.chorus});
    return voicingFor(p.type);
}

Reverb::ToneFold Reverb::foldLegacyTone(const Params& p, float tone)
{
    const float t = detail::clampNaNLow(tone, -1.0f, 1.0f);
    const float base = detail::legacyToneBase(t);
    ToneFold fold;
    fold.highCrossoverHz =
        t == 0.0f ? p.highCrossoverHz : std::clamp(3000.0f * std::pow(base, 0.3f), 2000.0f, 5000.0f);
    fold.highs = std::clamp(std::pow(base, 0.7f) * detail::clampNaNLow(p.highs, 0.02f, 1.0f), 0.02f, 1.0f);
    // From tone -0.3 up the exponent is 0 and the cut stays at 20 kHz; -1 gives 4500 Hz. The
    // minimum lets tone lower the set cut but not raise it.
    fold.highCutHz =
        std::min(p.highCutHz, 20000.0f * std::pow(0.225f, std::clamp((-0.3f - t) / 0.7f, 0.0f, 1.0f)));
    fold.lowCutHz = std::max(p.lowCutHz, 350.0f * std::clamp((t - 0.3f) / 0.7f, 0.0f, 1.0f));
    return fold;
}
} // namespace sorvan
