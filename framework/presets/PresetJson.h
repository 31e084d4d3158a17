#pragma once

// Helpers of the preset JSON format, exposed for the writers that compose preset text
// outside the preset manager and for tests.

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

/** How deep the readers accept nesting: far beyond anything the product writes (a preset has
    two levels, plus the extra state's own trees). */
constexpr int maxJsonNesting = 64;

/** Whether text nests arrays, objects or elements no deeper than `limit`: the readers
    recurse once per level, so a hostile file of brackets could otherwise exhaust the stack. */
bool nestingWithin(const juce::String& text, int limit);

/** The element of XML text, or null when it does not parse, nests deeper than
    maxJsonNesting, or holds a document type or entity declaration: the product never
    writes one, and the framework's reader expands entities without bound. */
std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text);

/** Parses JSON text nesting no deeper than maxJsonNesting, reading every number too long
    for 32 bits as a double: the framework's reader would wrap a huge integer round. */
bool parseJsonText(const juce::String& text, juce::var& result);
} // namespace plx
