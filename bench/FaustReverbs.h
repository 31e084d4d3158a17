#pragma once

// Reverbs of Faust's reverb library, for the match bench: each setting is written as a Faust
// program, compiled by Debian's faust into C++ and by the system's compiler into a small
// program that plays raw samples through it, at 48 kHz as the LV2 reverbs are rendered.
// Programs and renders are kept in a cache folder, keyed by the compiler's version, the
// program's text and the input's samples, so that a second run compiles and renders nothing.

#include "tests/support/EngineRender.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace sorvan::bench
{
struct FaustReverb
{
    const char* name; // as the bench prints it
    /** The Faust expression the program's `process` is, with the standard library imported:
        one or two inputs (one gets the mid of the two channels, as a host places a mono
        reverb on a stereo track), and two or more outputs, of which the first two are kept. */
    const char* process;
};

/** Whether Debian's faust compiler is at hand, installed with apt-get when it is not; prints
    what it does. */
bool haveFaust();

/** The input through the reverb at lv2Rate, from silence. Read from the cache folder when
    the same compiler, program and input were rendered before; compiled and rendered there
    otherwise. Empty, having printed why, when the program can't be compiled or run, or its
    output holds a sample that is no finite number. */
std::optional<test::Stereo> render(const FaustReverb& reverb, const test::Stereo& input,
                                   const juce::File& cache);
} // namespace sorvan::bench
