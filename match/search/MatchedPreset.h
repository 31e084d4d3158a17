#pragma once

// The bridge between a match result in engine units and the plain parameter values of a
// preset: 40 rows, each a parameter ID with a getter and its inverse setter. The matched
// preset's text walks the rows in this order.

#include "engine/Params.h"

#include <string>
#include <vector>

namespace sorvan::match
{
struct Field
{
    const char* key;                      // the parameter ID
    double (*get)(const Params& p);       // plain value of the parameter for these settings
    void (*set)(Params& p, double value); // writes the settings for a plain value
};

/** The 40 rows in preset order; built once, then only read (any thread). */
const std::vector<Field>& fields();

/** The settings as preset JSON named "Matched reverb", one row of fields() per line in
    table order. Numbers are written as "%.6g" would in the C locale, whatever the process's
    locale; a row whose value is not finite is left out, so the preset's reader gives that
    parameter its default. Any thread. */
std::string matchedPresetText(const Params& params);
} // namespace sorvan::match
