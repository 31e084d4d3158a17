/*
 * Turns a juce::var tree into JSON text by walking it depth first and appending to one stream.
 * writeValue picks the form by the value's type and hands arrays and objects to writeArray and
 * writeObject, which call it back for what they hold, so nesting costs call stack. String values
 * and member names both pass through appendQuoted. The public functions differ only in the layout
 * flag and in who owns the stream.
 */
#include "framework/presets/JsonText.h"

#include "framework/presets/PresetFiles.h"

#include <cmath>

namespace plx::json
{
void appendQuoted(juce::MemoryOutputStream& out, const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Only well-formed text: a surrogate or a code point past U+10FFFF that a string picked
    // up somewhere is written as U+FFFD, as the readers would read it.
    const auto wellFormed = wellFormedText(text);
    out << '"';
    for (auto p = wellFormed.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\b':
            out << "\\b";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\f':
            out << "\\f";
            break;
        case '\r':
            out << "\\r";
            break;
        default:
            if (c < 32)
                out << "\\u00" << hexDigits[c >> 4] << hexDigits[c & 15];
            else
                out.appendUTF8Char(c);
        }
    }
    out << '"';
}

namespace
{
// Everything is written into one stream, which appends in constant time: a juce::String
// finds its own end on every append, which made a long text cost its length squared.
void writeValue(juce::MemoryOutputStream& out, const juce::var& value, int indent, bool oneLine);

void newLine(juce::MemoryOutputStream& out, int indent, bool oneLine)
{
    // On one line nothing is written here; the space after a comma comes from the caller's
    // separator.
    if (!oneLine)
    {
        out << '\n';
        out.writeRepeatedByte(' ', (size_t)indent);
    }
}

void writeArray(juce::MemoryOutputStream& out, const juce::Array<juce::var>& array, int indent, bool oneLine)
{
    out << '[';
    for (int i = 0; i < array.size(); ++i)
    {
        if (i > 0)
            out << (oneLine ? ", " : ",");
        // `indent` belongs to the line that opens the bracket: at 2, elements stand at 4 and the
        // closing bracket returns to 2.
        newLine(out, indent + 2, oneLine);
        writeValue(out, array.getReference(i), indent + 2, oneLine);
    }
    // Skipped when empty, so that an empty array stays "[]" in both layouts.
    if (!array.isEmpty())
        newLine(out, indent, oneLine);
    out << ']';
}

void writeObject(juce::MemoryOutputStream& out, const juce::NamedValueSet& members, int indent, bool oneLine)
{
    out << '{';
    for (int i = 0; i < members.size(); ++i)
    {
        if (i > 0)
            out << (oneLine ? ", " : ",");
        newLine(out, indent + 2, oneLine);
        appendQuoted(out, members.getName(i).toString());
        out << ": ";
        writeValue(out, *members.getVarPointerAt(i), indent + 2, oneLine);
    }
    if (!members.isEmpty())
        newLine(out, indent, oneLine);
    out << '}';
}

void writeValue(juce::MemoryOutputStream& out, const juce::var& value, int indent, bool oneLine)
{
    // Whatever matches no branch, such as a void value or an object that is no DynamicObject, ends
    // as null, so a member keeps its key and an array its positions.
    if (value.isString())
        appendQuoted(out, value.toString());
    else if (value.isBool())
        out << ((bool)value ? "true" : "false");
    else if (value.isInt() || value.isInt64())
        out << value.toString();
    else if (value.isDouble())
        out << (std::isfinite((double)value) ? value.toString() : juce::String("null"));
    else if (auto* array = value.getArray())
        writeArray(out, *array, indent, oneLine);
    else if (auto* object = value.getDynamicObject())
        writeObject(out, object->getProperties(), indent, oneLine);
    else
        out << "null";
}
} // namespace

void appendOneLine(juce::MemoryOutputStream& out, const juce::var& value)
{
    writeValue(out, value, 0, true);
}

juce::String oneLine(const juce::var& value)
{
    juce::MemoryOutputStream out;
    writeValue(out, value, 0, true);
    return out.toUTF8();
}

juce::String multiLine(const juce::var& value)
{
    // The top value starts at indent 0, so its closing bracket stands at the line's start.
    juce::MemoryOutputStream out;
    writeValue(out, value, 0, false);
    return out.toUTF8();
}
} // namespace plx::json
