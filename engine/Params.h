#pragma once

#include "engine/KnobLaws.h"

#include <cstdint>
#include <type_traits>

namespace sorvan
{
/** Voicing of a settings record. 0..3 are the fixed voicings of old factory presets and
    only serve the migration of old states; current settings always use Custom. */
enum ReverbType : std::int32_t
{
    LushHall = 0,
    DarkHall = 1,
    BrightHall = 2,
    Void = 3,
    Custom = 4
};

/** The complete reverb settings in engine units: 51 fields in 49 four-byte slots.
    Plain value, copied whole into the engine once per block; the engine glides a copy
    of it toward the owner's target (see Reverb::glideParams). */
struct Params
{
    ReverbType type = LushHall;
    float decay = 6.0f;              // seconds
    float size = 0.674f;             // 0..1
    float density = 0.9f;            // 0..1
    float predelayMs = 30.0f;        // ms
    float highs = 0.22f;             // ratio of the decay
    float lows = 0.5f;               // ratio of the decay
    float highCrossoverHz = 3000.0f; // Hz
    float lowCrossoverHz = 500.0f;   // Hz
    float lowCutHz = 150.0f;         // Hz
    float lowCut24 = 0.0f;           // 0 / 1
    float highCutHz = 12000.0f;      // Hz
    float highCut24 = 0.0f;          // 0 / 1
    float highCutVintage = 0.0f;     // 0 / 1
    float lowCutOn = 1.0f;           // 0 / 1
    float highCutOn = 1.0f;          // 0 / 1
    float eqLowHz = 200.0f;
    float eqLowDb = 0.0f;
    float eqMidHz = 1000.0f;
    float eqMidDb = 0.0f;
    float eqMidQ = 0.7f;
    float eqHighHz = 5000.0f;
    float eqHighDb = 0.0f;
    float eqTiltDb = 0.0f;
    float mod = modKnob(1.0f);  // knob position 0..1
    float modRate = 0.43f;      // rate setting
    float chorusRate = 0.43f;   // rate setting
    float width = 1.0f;         // 0..1
    float bassMonoHz = 0.0f;    // Hz, 0 = off
    float attackSeconds = 0.0f; // seconds
    float ducking = 0.0f;       // depth 0..1
    float duckHoldMs = 0.0f;
    float duckSwellMs = 800.0f;
    float duckCurve = 0.5f; // -1..1
    bool duckTempo = false;
    bool duckFromNoteStart = false;
    bool duckFromLevel = false;
    float duckThresholdDb = -18.0f;
    float duckRatio = 4.0f;
    float duckAttackMs = 10.0f;
    float duckReleaseMs = 300.0f;
    float duckRangeDb = 18.0f;
    float duckLowCutHz = 20.0f;
    float duckHighCutHz = 20000.0f;
    float tame = 0.0f;      // 0..1
    float distance = 0.5f;  // 0..1
    float softStart = 0.0f; // 0..1
    float mix = 0.31f;      // 0..1
    bool freeze = false;
    float early = 0.5f;              // linear gain x 0.5 (0.5 = 0 dB)
    float chorus = chorusKnob(1.0f); // knob position 0..1

    /** Field by field; a field that is not a number never compares equal. */
    bool operator==(const Params&) const = default;
};

static_assert(sizeof(Params) == 49 * 4, "Params must keep its 49 four-byte slots");
static_assert(std::is_trivially_copyable_v<Params>);
} // namespace sorvan
