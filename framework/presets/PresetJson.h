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

/** How many values the XML text of a tree holds, counted as the readers count them against
    maxTextValues: one for each element and one for each attribute, that is the tree, each of
    its properties and the same again for every tree inside it. A tree whose count passes the
    limit is written out whole, but its text will not be read back. */
int xmlValueCount(const juce::ValueTree& tree);

/** Whether text nests arrays, objects or elements no deeper than `depthLimit` and holds no
    more than `valueLimit` values (counted from the brackets and commas outside strings, or
    from the start tags and the equals signs inside them): the readers recurse once per
    level, so a hostile file of brackets could otherwise exhaust the stack, and their time
    grows with the square of the keys. One pass over the text, nothing allocated.
    `valueCount`, when given, receives the values counted, up to the first one past the limit. */
bool shapeWithin(const juce::String& text, int depthLimit, int valueLimit, int* valueCount = nullptr);

/** Whether the framework's XML reader may be given the text: it holds no document type or
    entity declaration (the reader expands entities without bound), nests no deeper than
    maxJsonNesting and holds no more than maxTextValues values (it recurses once per level), and
    has no processing instruction after its first element begins (inside an element, an
    instruction followed by text sends the reader round the same place for ever). The product
    writes none of these. A few passes over the text, nothing allocated. */
bool isReadableXml(const juce::String& text);

/** The element of XML text, or null when it does not parse or the framework's reader may not
    be given it (isReadableXml). */
std::unique_ptr<juce::XmlElement> parseXmlText(const juce::String& text);

/** Parses JSON text nesting no deeper than maxJsonNesting and holding no more than
    maxTextValues values, reading every number too long for 32 bits as a double and bounding
    every exponent: the framework's reader would wrap a huge integer round. */
bool parseJsonText(const juce::String& text, juce::var& result);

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
