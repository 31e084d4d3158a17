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

/** How many values the readers accept in one text: object members and array elements in
    JSON, elements and attributes in XML. Far beyond anything the product writes (a preset
    holds one member per parameter and a few more, its XML form three values per parameter,
    a pack description five members), and few enough for the framework's readers, which
    look up each new key among all the keys before it in the same object and in one
    process-wide sorted list of names: 80,000 keys took them seconds. */
constexpr int maxTextValues = 4096;

/** Whether text nests arrays, objects or elements no deeper than `depthLimit` and holds no
    more than `valueLimit` values (counted from the brackets and commas outside strings, or
    from the start tags and the equals signs inside them): the readers recurse once per
    level, so a hostile file of brackets could otherwise exhaust the stack, and their time
    grows with the square of the keys. One pass over the text, nothing allocated. */
bool shapeWithin(const juce::String& text, int depthLimit, int valueLimit);

/** The element of XML text, or null when it does not parse, nests deeper than
    maxJsonNesting, holds more than maxTextValues values, or holds a document type or entity
    declaration: the product never writes one, and the framework's reader expands entities
    without bound. */
std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text);

/** Parses JSON text nesting no deeper than maxJsonNesting and holding no more than
    maxTextValues values, reading every number too long for 32 bits as a double: the
    framework's reader would wrap a huge integer round. */
bool parseJsonText(const juce::String& text, juce::var& result);
} // namespace plx
