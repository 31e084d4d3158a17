#pragma once

// The one reader of JSON from outside: preset files, pack entries and "pack.json", pasted
// text. RapidJSON's iterative parser, which keeps its own stack, reports each value; the
// framework's value is built from them here without recursion, within the nesting and value
// limits (ReadLimits.h).
//
// It reads one value and ignores what follows it, as the product's writers rely on. It reads
// strict JSON: single-quoted strings, escapes JSON does not know (but for the "\a" that the
// framework's writer wrote), raw control characters in strings, numbers JSON does not spell (a
// leading zero, "1.", a sign apart from its digits) and numbers beyond a double's range are
// refused, where the framework's reader took them. An escaped surrogate without its other
// half reads as U+FFFD, as a name from outside holding one is mended. Numbers take the
// framework's types: an integer of up to 31 bits is an int, a longer one within 63 bits an
// int64, anything else a double (a huge integer never wraps round, a long exponent never
// overflows its reading, and a number within range reads however long its spelling).

#include "framework/presets/ReadLimits.h"

#include <juce_core/juce_core.h>

namespace plx
{
/** Reads the JSON value at the start of the text into `result` (white space before it is
    skipped, what follows it is ignored). False, with `result` untouched, for text that is no
    JSON value, nests deeper than maxJsonNesting, holds more than `valueLimit` values (object
    members and array elements) or an empty key or a NUL in a string, which the framework's
    values can't hold. `valueCount`, when given, receives the values read, up to the first
    one past the limit. Any thread. */
bool readJson(const juce::String& text, juce::var& result, int valueLimit = maxTextValues,
              int* valueCount = nullptr);
} // namespace plx
