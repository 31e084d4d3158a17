#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace sorvan
{
/** Positions of the parameters in SorvanAudioProcessor::paramValues. Readers on every
    thread (snapshot, audio callback, editor, graphs) address the raw values by these;
    the order differs from the host order of the layout. */
struct ParamIndex
{
    enum : int
    {
        decay,
        size,
        density,
        predelay,
        highs,
        lows,
        highXover,
        lowXover,
        lowCut,
        lowCutSlope,
        highCut,
        highCutSlope,
        mod,
        modRate,
        chorusRate,
        eqLowFreq,
        eqLowGain,
        eqMidFreq,
        eqMidGain,
        eqMidQ,
        eqHighFreq,
        eqHighGain,
        eqTilt,
        lowCutOn,
        eqLowOn,
        eqMidOn,
        eqHighOn,
        highCutOn,
        width,
        tame,
        softStart,
        distance,
        bassMono,
        ducking,
        duckOn,
        duckHold,
        duckSwell,
        duckCurve,
        duckHoldSync,
        duckHoldNote,
        duckSwellSync,
        duckSwellNote,
        duckKey,
        duckEvery,
        duckFrom,
        duckThresh,
        duckRatio,
        duckAttack,
        duckRelease,
        duckRange,
        duckLowCut,
        duckHighCut,
        mix,
        freeze,
        predelaySync,
        predelayNote,
        cAttack,
        cEarlyDb,
        chorus,
        count
    };
};

/** The parameter ID at each ParamIndex position. */
inline constexpr std::array<const char*, ParamIndex::count> paramIndexIDs{
    "decay",        "size",         "density",      "predelay",     "highs",         "lows",
    "highxover",    "lowxover",     "lowcut",       "lowcutslope",  "highcut",       "highcutslope",
    "mod",          "modrate",      "chorusrate",   "eqlowfreq",    "eqlowgain",     "eqmidfreq",
    "eqmidgain",    "eqmidq",       "eqhighfreq",   "eqhighgain",   "eqtilt",        "lowcuton",
    "eqlowon",      "eqmidon",      "eqhighon",     "highcuton",    "width",         "tame",
    "softstart",    "distance",     "bassmono",     "ducking",      "duckon",        "duckhold",
    "duckswell",    "duckcurve",    "duckholdsync", "duckholdnote", "duckswellsync", "duckswellnote",
    "duckkey",      "duckevery",    "duckfrom",     "duckthresh",   "duckratio",     "duckattack",
    "duckrelease",  "duckrange",    "ducklowcut",   "duckhighcut",  "mix",           "freeze",
    "predelaysync", "predelaynote", "cattack",      "cearlydb",     "chorus"};

/** The row that a choice parameter's plain value picks among `rows` rows: the value truncated
    toward zero and limited to 0 … rows − 1; NaN picks row 0. Pure, any thread. */
inline int choiceRow(float value, int rows)
{
    return static_cast<int>(std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, static_cast<float>(rows - 1)));
}
} // namespace sorvan
