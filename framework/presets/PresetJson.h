#pragma once

// Helpers of the preset JSON format, exposed for the writers that compose preset text
// outside the preset manager and for tests.

#include "framework/presets/ReadLimits.h"

#include <juce_data_structures/juce_data_structures.h>

namespace plx
{
/** A plain value as preset JSON writes it: six significant digits, at most nine decimals,
    no trailing zeros, "0" for tiny and non-finite values. */
juce::String numberText(float x);

/** A tree as a JSON object {"type", "properties", "children"} (the form of "state"). */
juce::var treeToVar(const juce::ValueTree& tree);

/** The tree of such an object; invalid when its type is not a valid XML element name. */
juce::ValueTree varToTree(const juce::var& value);

/** How many values the XML text of a tree holds, counted as the readers count them against
    maxTextValues: one for each element and one for each attribute, that is the tree, each of
    its properties and the same again for every tree inside it. A tree whose count passes the
    limit is written out whole, but its text will not be read back. */
int xmlValueCount(const juce::ValueTree& tree);

/** The number at the start of the text, read as the framework reads one (white space
    skipped, a sign, digits with at most one point, an exponent, "nan" and "inf"; 0 when none
    is there), with its exponent bounded first: the framework gathers an exponent in an int
    that a long one overflows. Every number the preset layer reads from text is read here. */
double readNumber(const juce::String& text);

/** A stored value as a number: text through readNumber, any other value as the framework
    converts it (none of those reads text). */
double numberOf(const juce::var& value);

/** A stored value as a switch, as the framework reads one from text (a leading integer other
    than 0, or "true" or "yes"), without the framework's integer reading, which negates the
    lowest int. */
bool switchOf(const juce::var& value);
} // namespace plx
