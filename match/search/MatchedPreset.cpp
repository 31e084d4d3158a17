/*
 * Translates settings to and from preset values through one table of captureless getter and setter
 * pairs, and prints the getter side as JSON. Writing goes from the settings through each row's
 * getter to a number and then a line of text; the setters serve the opposite direction. Some rows
 * are not independent: the band switches act on gains that other rows write, so the setters must
 * run in table order. The only shared state is the table itself, which is constant once built.
 */
#include "match/search/MatchedPreset.h"

#include "match/search/SearchSpace.h"

#include <charconv>
#include <cmath>

namespace sorvan::match
{
namespace
{
// The threshold is strict, so exactly 0.5 counts as off, and so does a NaN.
double flag(float f)
{
    return f > 0.5f ? 1.0 : 0.0;
}

float flagOf(double v)
{
    return v > 0.5 ? 1.0f : 0.0f;
}

// A row that copies one field: widened to double on the way out, rounded to single
// precision on the way in.
template <float Params::*member> Field copyRow(const char* key)
{
    // The member is a template argument, so the lambdas capture nothing and can convert to the
    // plain function pointers that a row holds.
    return {key, [](const Params& p) { return double(p.*member); },
            [](Params& p, double v) { p.*member = float(v); }};
}

} // namespace

const std::vector<Field>& fields()
{
    // A local static is initialised on the first call, and the language makes other threads wait
    // until that is done.
    static const std::vector<Field> table{
        copyRow<&Params::decay>("decay"),
        copyRow<&Params::size>("size"),
        copyRow<&Params::density>("density"),
        copyRow<&Params::predelayMs>("predelay"),
        // The match writes pre-delay in milliseconds, never synced.
        {"predelaysync", [](const Params&) { return 0.0; }, [](Params&, double) {}},
        copyRow<&Params::highs>("highs"),
        copyRow<&Params::highCrossoverHz>("highxover"),
        copyRow<&Params::lows>("lows"),
        copyRow<&Params::lowCrossoverHz>("lowxover"),
        copyRow<&Params::lowCutHz>("lowcut"),
        {"lowcutslope", [](const Params& p) { return flag(p.lowCut24); },
         [](Params& p, double v) { p.lowCut24 = flagOf(v); }},
        copyRow<&Params::highCutHz>("highcut"),
        {"highcutslope", [](const Params& p) { return p.highCutVintage > 0.5f ? 2.0 : flag(p.highCut24); },
         [](Params& p, double v) {
             // Values 0, 1 and 2 share two fields: 1 sets only this one, while 2 sets both, and
             // the getter tests the vintage field first to give 2 back.
             p.highCut24 = flagOf(v);
             // Written on every call, so going from 2 to 1 clears it.
             p.highCutVintage = v > 1.5 ? 1.0f : 0.0f;
         }},
        copyRow<&Params::eqLowHz>("eqlowfreq"),
        copyRow<&Params::eqLowDb>("eqlowgain"),
        copyRow<&Params::eqMidHz>("eqmidfreq"),
        copyRow<&Params::eqMidDb>("eqmidgain"),
        copyRow<&Params::eqMidQ>("eqmidq"),
        copyRow<&Params::eqHighHz>("eqhighfreq"),
        copyRow<&Params::eqHighDb>("eqhighgain"),
        copyRow<&Params::eqTiltDb>("eqtilt"),
        {"lowcuton", [](const Params& p) { return flag(p.lowCutOn); },
         [](Params& p, double v) { p.lowCutOn = flagOf(v); }},
        // The settings hold no band switches: a band that is off is a band at 0 dB.
        {"eqlowon", [](const Params&) { return 1.0; },
         [](Params& p, double v) {
             // An on value leaves the gain alone. The gain's row stands earlier in the table; were
             // it applied after this one, it would undo the zero.
             if (v < 0.5)
                 p.eqLowDb = 0.0f;
         }},
        {"eqmidon", [](const Params&) { return 1.0; },
         [](Params& p, double v) {
             if (v < 0.5)
                 p.eqMidDb = 0.0f;
         }},
        {"eqhighon", [](const Params&) { return 1.0; },
         [](Params& p, double v) {
             if (v < 0.5)
                 p.eqHighDb = 0.0f;
         }},
        {"highcuton", [](const Params& p) { return flag(p.highCutOn); },
         [](Params& p, double v) { p.highCutOn = flagOf(v); }},
        copyRow<&Params::mod>("mod"),
        copyRow<&Params::modRate>("modrate"),
        copyRow<&Params::chorusRate>("chorusrate"),
        copyRow<&Params::width>("width"),
        {"bassmono", [](const Params& p) { return double(p.bassMonoHz); },
         [](Params& p, double v) { p.bassMonoHz = v < 60.0 ? 0.0f : float(v); }},
        copyRow<&Params::tame>("tame"),
        copyRow<&Params::distance>("distance"),
        copyRow<&Params::softStart>("softstart"),
        {"cattack", [](const Params& p) { return double(p.attackSeconds) * 1000.0; },
         [](Params& p, double v) { p.attackSeconds = float(v * 0.001); }},
        {"cearlydb", [](const Params& p) { return double(earlyLevelDb(p.early)); },
         [](Params& p, double v) { p.early = earlyForLevelDb(float(v)); }},
        copyRow<&Params::chorus>("chorus"),
        // Ducking and freeze are never matched: the result has them off.
        {"duckon", [](const Params&) { return 0.0; }, [](Params&, double) {}},
        {"freeze", [](const Params&) { return 0.0; }, [](Params&, double) {}},
        copyRow<&Params::mix>("mix"),
    };
    return table;
}

std::string matchedPresetText(const Params& params)
{
    std::string rows;
    for (const Field& field : fields())
    {
        const double value = field.get(params);
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(value))
            continue;
        // to_chars with a precision is printf's %g, but never follows the locale.
        char number[32];
        // Six significant digits hide the widening from single precision: 0.1f, about 0.100000001,
        // prints as 0.1. The longest output, such as -1.23457e-100, takes 13 characters, so the
        // buffer cannot run out.
        const auto written =
            std::to_chars(number, number + sizeof(number), value, std::chars_format::general, 6);
        // The separator goes before a row, not after it, so a skipped row leaves no stray comma,
        // even when it is the first or last.
        if (!rows.empty())
            rows += ",\n";
        // The conversion writes no terminating null; the end pointer bounds the text.
        rows += "    \"" + std::string(field.key) + "\": " + std::string(number, written.ptr);
    }
    return "{\n  \"plugin\": \"Sorvan\",\n  \"name\": \"Matched reverb\",\n  \"version\": 2,\n"
           "  \"parameters\": {\n" +
           rows + "\n  }\n}\n";
}
} // namespace sorvan::match
