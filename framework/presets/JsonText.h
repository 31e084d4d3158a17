#pragma once

// The JSON text the product writes: well-formed UTF-8 (PresetFiles.h's one rule mends every
// string first), raw for every character from U+0020 up, the short
// escapes \" \\ \b \t \n \f \r, \u with four lower-case hex digits for the other control
// characters, and LF line ends with two spaces of indent per level in the multi-line form.
// The framework's own writer escapes every non-ASCII character and writes \a, which JSON
// does not know, so preset files and packs are written with this one.

#include <juce_core/juce_core.h>

namespace plx::json
{
/** A string as a JSON string literal, quotes included, appended to a stream: a long text is
    built in time linear in its length only in a stream, since a juce::String looks for its
    end on every append. */
void appendQuoted(juce::MemoryOutputStream& out, const juce::String& text);

/** A value on one line: ", " between elements and members, ": " after a key. Doubles in the
    framework's shortest form with up to 15 decimals; non-finite numbers as null. */
juce::String oneLine(const juce::var& value);

/** The same text, appended to a stream. */
void appendOneLine(juce::MemoryOutputStream& out, const juce::var& value);

/** A value over several lines, indented by two spaces per level, lines ending in LF (no
    final line end). */
juce::String multiLine(const juce::var& value);
} // namespace plx::json
