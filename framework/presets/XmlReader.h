#pragma once

// The one reader of XML from outside: host states, preset files and pack entries in XML
// form, the older XML presets, the settings file. Built on expat, which keeps its own stack
// and reads in time linear in the text; what it reports is built here into the framework's
// element without recursion, within the nesting and value limits (ReadLimits.h).
//
// It reads what the framework's writer writes as the framework's reader read it: white space
// before the text is skipped, the text is UTF-8 whatever its declaration says, reading ends
// with the root element's end tag (what follows is ignored), and character references to
// control characters (which the writer writes for them) read as those characters. A
// reference to a surrogate or past U+10FFFF, which the writer writes for such a character
// in a name from outside, reads as one U+FFFD. Text the framework's reader took but that is
// not well-formed XML is refused, and so is a document type (and with it every entity
// declaration): only the five predefined entities and character references are read.

#include "framework/presets/ReadLimits.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace plx
{
/** The root element of the text, or null when the text is not well-formed XML, declares a
    document type, nests deeper than maxJsonNesting or holds more than `valueLimit` values
    (elements, attributes and text runs). `valueCount`, when given, receives the values read,
    up to the first one past the limit. Any thread. */
std::unique_ptr<juce::XmlElement> readXml(const juce::String& text, int valueLimit = maxTextValues,
                                          int* valueCount = nullptr);

/** The same text as the framework's tree, as ValueTree::fromXml makes one of the element
    (attributes become properties, text is left out), without building the element; invalid
    where readXml gives null. An attribute named "base64:..." whose value declares more bytes
    than it encodes stays text under its whole name. Any thread. */
juce::ValueTree readXmlTree(const juce::String& text, int valueLimit = maxTextValues,
                            int* valueCount = nullptr);
} // namespace plx
