#pragma once

// The cases of the match floors bench: a reverb, the phrase played through it, the floor under
// it, how the bounce ends and what the pair check should say.

#include "bench/FaustReverbs.h"
#include "bench/Lv2Reverbs.h"
#include "bench/ShapedReverbs.h"
#include "engine/Params.h"
#include "tests/support/ReverbBounces.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace sorvan::bench
{
/** The project's own test reverbs and the bench's shaped responses are rendered at the
    bench's rate; an LV2 reverb or a Faust one at 48 kHz and resampled. */
using Reverb =
    std::variant<Params, test::DelayNetwork, const Lv2Reverb*, const ShapedReverb*, const FaustReverb*>;

enum class Floor
{
    none,
    white,
    pink
};

enum class Ending
{
    full,        // the whole bounce, tail died away
    afterFloor,  // `at` seconds after the tail sinks into the floor; nothing follows
    meter,       // when a peak meter reads `at` dB under the peak; nothing follows
    meterSilent, // there, and digital silence follows up to the full length (a strip-silence)
    cutSilent,   // `at` seconds after the dry sound ends, digital silence up to the full length
    cutEnded,    // `at` seconds after the dry sound ends; nothing follows
    cutFallen,   // where the tail has fallen `at` dB, digital silence up to the full length
    fade,        // faded out over `fadeSeconds` from where the tail has fallen `at` dB; ends there
    fadeInFloor, // faded out over `fadeSeconds` from `at` seconds after the tail sinks into the floor
};

/** What the pair check should say. A tail faded out while it still falls may be refused,
    or accepted and fitted only up to the fade. */
enum class Expect
{
    refuse,
    accept,
    either
};

struct Case
{
    const char* name;
    const Reverb* reverb;
    int hits;
    double seconds; // the bounce's full length
    Floor floor;
    float floorDb; // the floor's RMS under the bounce's peak
    Ending ending;
    double at;
    Expect expect;
    double fadeSeconds = 0.0;
    /** Exported as users do: normalised to a peak of -1 dBFS, 16-bit with TPDF dither, dry and
        reverb bounce alike. */
    bool userExport = false;
    /** The floor is the dry bounce's own, floorDb under its peak (a recorded source's hiss):
        the reverb plays it with the phrase, so its bounce ends on the floor as the reverb
        carries it. */
    bool noisySource = false;
};

/** The engine as a bench reverb: Custom type, the given decay (s), size, mix and highs, the
    rest at their defaults. */
Params engine(float decay, float size, float mix, float highs = 1.0f, float predelayMs = 30.0f);

/** The input through one of the project's own reverbs or a shaped one at the rate (not an
    LV2 or a Faust one). */
test::Stereo renderThrough(const Reverb& reverb, const test::Stereo& dry, double rate);

/** The wet impulse response of one of the project's own reverbs or a shaped one, seconds
    long. */
test::Stereo impulseResponseOf(const Reverb& reverb, double rate, double seconds);

/** Long enough for the slowest band of the project's own reverb to fall well past 35 dB. */
double responseSeconds(const Reverb& reverb);

/** Writes both channels, or the left alone where `channels` is 1, as a WAV file of `bits` (16,
    24, or 32 for floats); returns the file. */
juce::File writeWav(const juce::File& file, const test::Stereo& x, double rate, int bits, int channels = 2);

/** The first sample after `from` at which the bounce's RMS over 50 ms blocks lies `db` under
    its first block's: where a fade or a cut that far into the tail begins. */
std::size_t fallsBy(const test::Stereo& x, double rate, std::size_t from, double db);

/** Normalised to a peak of -1 dBFS, then quantised to `bits` with triangular dither of one
    step each way (the seed's): the values such a file holds exactly. Returns the gain. */
double exportAsPcm(test::Stereo& x, int bits, std::uint32_t seed);

/** The median of the values that are not NaN; NaN where none is. */
double median(std::vector<double> values);

/** Processor seconds of the whole process, and of the calling thread alone. */
double cpuSeconds();
double threadCpuSeconds();

/** The cases on Debian's LV2 reverbs. */
const std::vector<Case>& foreignCases();

/** The LV2 reverbs those cases use. */
std::vector<const Lv2Reverb*> foreignReverbs();

/** `sorvan_match_floors time ...` (bench/MatchTime.cpp): argv[0] is "time". */
int timeMain(int argc, char** argv);
} // namespace sorvan::bench
