#include "framework/presets/JsonText.h"

#include <cmath>

namespace plx::json
{
namespace
{
void writeValue(juce::String& out, const juce::var& value, int indent, bool oneLine);

void newLine(juce::String& out, int indent, bool oneLine)
{
    if (!oneLine)
        out << "\n" << juce::String::repeatedString(" ", indent);
}

void writeArray(juce::String& out, const juce::Array<juce::var>& array, int indent, bool oneLine)
{
    out << "[";
    for (int i = 0; i < array.size(); ++i)
    {
        if (i > 0)
            out << (oneLine ? ", " : ",");
        newLine(out, indent + 2, oneLine);
        writeValue(out, array.getReference(i), indent + 2, oneLine);
    }
    if (!array.isEmpty())
        newLine(out, indent, oneLine);
    out << "]";
}

void writeObject(juce::String& out, const juce::NamedValueSet& members, int indent, bool oneLine)
{
    out << "{";
    for (int i = 0; i < members.size(); ++i)
    {
        if (i > 0)
            out << (oneLine ? ", " : ",");
        newLine(out, indent + 2, oneLine);
        out << quoted(members.getName(i).toString()) << ": ";
        writeValue(out, *members.getVarPointerAt(i), indent + 2, oneLine);
    }
    if (!members.isEmpty())
        newLine(out, indent, oneLine);
    out << "}";
}

void writeValue(juce::String& out, const juce::var& value, int indent, bool oneLine)
{
    if (value.isString())
        out << quoted(value.toString());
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

juce::String quoted(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8() + 2);
    out << '"';
    for (auto p = text.getCharPointer(); !p.isEmpty();)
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
                out << "\\u" << juce::String::toHexString((int)c).paddedLeft('0', 4);
            else
                out << juce::String::charToString(c);
        }
    }
    out << '"';
    return out;
}

juce::String oneLine(const juce::var& value)
{
    juce::String out;
    writeValue(out, value, 0, true);
    return out;
}

juce::String multiLine(const juce::var& value)
{
    juce::String out;
    writeValue(out, value, 0, false);
    return out;
}
} // namespace plx::json
