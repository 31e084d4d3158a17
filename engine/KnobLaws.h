#pragma once

// Knob laws of the modulation and chorus controls. Stored presets and host states hold
// knob positions made by these laws, so they must never change. Any thread.
namespace sorvan
{
/** Modulation amount 0..16 for a knob position (clamped to 0..1); exponential law. */
float modAmount(float knob);
/** Chorus depth 0..32 for a knob position (clamped to 0..1); exponential law. */
float chorusAmount(float knob);
/** Knob position 0..1 of a modulation amount; inverse of modAmount on 0..16. */
float modKnob(float amount);
/** Knob position 0..1 of a chorus depth; inverse of chorusAmount on 0..32. */
float chorusKnob(float amount);
/** Knob position of an older square-law modulation setting x (amount = (2x)^2). */
float modKnobFromSquareLaw(float x);
/** Knob position of an older square-law chorus setting x (depth = (2x)^2). */
float chorusKnobFromSquareLaw(float x);
} // namespace sorvan
