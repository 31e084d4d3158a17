#pragma once

// Reverbs the project did not make, for the match bench: Debian's LV2 builds, hosted through
// the system's lilv and rendered at 48 kHz at bench time. Renders are kept in a cache folder,
// keyed by the plug-in's build, its control values and the input's samples, so that a second
// run renders nothing.

#include "tests/support/EngineRender.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvan::bench
{
using Controls = std::vector<std::pair<std::string, float>>;

struct Lv2Reverb
{
    const char* name;    // as the bench prints it
    const char* package; // the Debian package that ships it
    const char* uri;
    Controls wet;    // control values for the reverb alone (no dry signal)
    Controls bounce; // changed on top of `wet` for the bounces: a dry mix, or nothing
};

/** FNV-1a over bytes: a cache key that stays the same from build to build. */
struct Fnv1a
{
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    void add(const std::string& s) { add(s.data(), s.size() + 1); }
};

/** The rate every LV2 render runs at. */
constexpr double lv2Rate = 48000.0;

/** Whether this build can host LV2 plug-ins (lilv was found when it was configured). */
bool canHostLv2();

/** Installs Debian packages with apt-get (through sudo when not root), printing what it
    does; false when apt-get fails. */
bool installPackages(const std::vector<std::string>& packages);

/** Installs the packages of the reverbs that lilv does not find (apt-get, through sudo when
    not root) and returns the names of those still missing afterwards. Prints what it does. */
std::vector<std::string> installMissing(const std::vector<const Lv2Reverb*>& reverbs);

/** The input through the reverb at lv2Rate, after a quarter second of silence that is not
    kept: with its `wet` controls, and its `bounce` changes on top when asked. A mono-input reverb
    gets the mid of the two channels; a mono output goes to both. Read from the cache folder when
   the same build, controls and input were rendered before; written there otherwise. Empty, having printed
   why, when the plug-in cannot be loaded or is neither mono nor stereo in and out. */
std::optional<test::Stereo> render(const Lv2Reverb& reverb, bool asBounced, const test::Stereo& input,
                                   const juce::File& cache);

/** Both channels resampled from one rate to the other (the system's FFmpeg resampler),
    aligned with the input and round(length x to / from) samples long. */
test::Stereo resampled(const test::Stereo& x, double from, double to);
} // namespace sorvan::bench
