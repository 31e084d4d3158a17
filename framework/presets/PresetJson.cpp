/*
 * Turns preset text, either XML or JSON, into a value tree shaped like the plugin's state, and
 * turns such a tree back into JSON. Parsing picks the reader by the first character, checks which
 * plugin the text belongs to, and leaves parameter values as numbers, so later code doesn't have
 * to read text again. Writing splits the tree in two: PARAM children become members of
 * "parameters", and other children go through treeToVar into the "state" array, which varToTree
 * rebuilds on the way in. Number reading and number formatting are separate helpers that limit
 * exponents and digits.
 */
#include "framework/presets/PresetJson.h"

#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonText.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/XmlReader.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace plx
{
namespace
{
// Code points that may open an XML name. Digits, '-' and '.' are missing here because isNameChar
// accepts them from the second character on.
bool isNameStart(juce::juce_wchar c)
{
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(juce::juce_wchar c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Reads whole code points, so a character of several bytes is tested once. "A1" passes; "1A" and
// an empty name fail.
bool isXmlName(const juce::String& name)
{
    auto p = name.getCharPointer();
    if (p.isEmpty() || !isNameStart(p.getAndAdvance()))
        return false;
    while (!p.isEmpty())
        if (!isNameChar(p.getAndAdvance()))
            return false;
    return true;
}

const juce::Identifier paramType("PARAM");
const juce::Identifier valueKey("value");

// Far beyond any double's exponent, far within an int's.
constexpr long long maxExponent = 100000;
} // namespace

// Gives about six significant digits without trailing zeros, and "0" for a value that isn't finite
// or is smaller than 1e-9, which also keeps zero itself away from the logarithm below.
juce::String numberText(float x)
{
    if (!std::isfinite(x) || std::abs(x) < 1.0e-9f)
        return "0";

    const double value = x;
    // The power of ten of the leading digit sets the decimals: 440 gives 2, so three decimals,
    // "440.000", trimmed to "440"; 0.5 gives -1, so six, trimmed to "0.5". From 100000 up the
    // general format takes over, and 1234567 becomes "1.23457e+06".
    const int e = (int)std::floor(std::log10(std::abs(value)));
    char buffer[64];
    std::to_chars_result written;
    if (e < 5)
        written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed,
                                std::min(5 - e, 9));
    else
        written = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 6);
    juce::String text(buffer, (size_t)(written.ptr - buffer));

    // Trailing zeros of an exponent ("1e+10") are digits of the exponent, not decimals.
    if (text.containsChar('.') && !text.containsChar('e'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text == "-0" ? juce::String("0") : text;
}

juce::var treeToVar(const juce::ValueTree& tree)
{
    // The var takes a counted reference at once, so the object is released with the last var that
    // holds it.
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    object->setProperty("type", tree.getType().toString());

    // Empty lists are left out; varToTree reads a missing "properties" or "children" as none.
    if (tree.getNumProperties() > 0)
    {
        auto* properties = new juce::DynamicObject();
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName(i);
            properties->setProperty(name, tree[name]);
        }
        object->setProperty("properties", juce::var(properties));
    }

    if (tree.getNumChildren() > 0)
    {
        juce::Array<juce::var> children;
        for (const auto& child : tree)
            children.add(treeToVar(child));
        object->setProperty("children", children);
    }
    return result;
}

// The inverse of treeToVar. A value that isn't an object, or whose "type" can't be an XML name,
// gives an invalid tree. A child that fails this way is dropped with everything below it, while
// its siblings stay.
juce::ValueTree varToTree(const juce::var& value)
{
    const auto type = value["type"].toString();
    if (!isXmlName(type))
        return {};

    juce::ValueTree tree{juce::Identifier(type)};
    if (auto* properties = value["properties"].getDynamicObject())
        for (const auto& member : properties->getProperties())
            tree.setProperty(member.name, member.value, nullptr);

    if (auto* children = value["children"].getArray())
        for (const auto& element : *children)
            if (auto child = varToTree(element); child.isValid())
                tree.appendChild(child, nullptr);
    return tree;
}

// Counts one for each node plus one for each property, at every depth: a root with one property
// and two children of two properties each counts 2 + 3 + 3 = 8.
int xmlValueCount(const juce::ValueTree& tree)
{
    int count = 1 + tree.getNumProperties();
    for (const auto& child : tree)
        count += xmlValueCount(child);
    return count;
}

namespace
{
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The exponent at `p` ("e" or "E", an optional sign, then at least one digit), its size
// bounded far beyond any double's range, added to `exponent`; the end of it, or `p` itself
// when no exponent stands there. The framework's readers gather an exponent in an int.
const char* readExponent(const char* p, long long& exponent)
{
    // The tests run left to right, so the terminating zero stops them before a later character is
    // read. A bare "e" or "e+" is no exponent and leaves `p` where it was.
    if ((*p != 'e' && *p != 'E') || !(isDigit(p[1]) || ((p[1] == '-' || p[1] == '+') && isDigit(p[2]))))
        return p;
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long e = 0;
    // Capping at every digit keeps the product small however long the digits run, so it can't
    // overflow.
    for (; isDigit(*p); ++p)
        e = std::min(e * 10 + (*p - '0'), maxExponent);
    exponent += negative ? -e : e;
    return p;
}

void appendExponent(std::string& out, long long exponent)
{
    out += 'e';
    out += std::to_string(std::clamp(exponent, -maxExponent, maxExponent));
}
} // namespace

double readNumber(const juce::String& text)
{
    // Only the number's own characters are copied, with the exponent rewritten: what follows
    // is never read, by the framework either.
    auto start = text.getCharPointer().findEndOfWhitespace();
    const char* p = start.getAddress();
    std::string copy;
    if (*p == '-' || *p == '+')
        copy += *p++;
    bool digits = false, point = false;
    for (;; ++p)
    {
        if (isDigit(*p))
            digits = true;
        else if (*p == '.' && !point)
            point = true;
        else
            break;
        copy += *p;
    }
    // "nan", "inf", or no number: the framework reads no exponent then.
    if (!digits)
        return juce::CharacterFunctions::readDoubleValue(start);
    long long exponent = 0;
    if (readExponent(p, exponent) != p)
        appendExponent(copy, exponent);
    // Points into `copy`, which must outlive the read. The copy holds only ASCII characters.
    auto safe = juce::CharPointer_ASCII(copy.c_str());
    return juce::CharacterFunctions::readDoubleValue(safe);
}

double numberOf(const juce::var& value)
{
    return value.isString() ? readNumber(value.toString()) : static_cast<double>(value);
}

// For text, "true" and "yes" count as on in either case; otherwise the leading whole number
// decides. "-3" is on, while "0.7" is off because reading stops at the point, and so is "on",
// which has no digits.
bool switchOf(const juce::var& value)
{
    if (!value.isString())
        return static_cast<bool>(value);
    const auto text = value.toString().trim();
    if (text.equalsIgnoreCase("true") || text.equalsIgnoreCase("yes"))
        return true;
    auto p = text.getCharPointer();
    if (*p == '-')
        ++p;
    juce::uint32 n = 0; // wrapping as the framework's does: only whether it ends at 0 counts
    for (; p.isDigit(); ++p)
        n = n * 10 + static_cast<juce::uint32>(*p - '0');
    return n != 0;
}

bool PresetManager::isOurPlugin(const juce::String& name) const
{
    return name == pluginName || getFormerNames(pluginName).contains(name);
}

// The root's own properties aren't written: the plugin name and version 2 are put in fresh, and an
// empty `name` leaves its line out.
juce::String PresetManager::presetToJson(const juce::ValueTree& preset, const juce::String& name) const
{
    juce::MemoryOutputStream out;
    out << "{\n  \"plugin\": ";
    json::appendQuoted(out, pluginName);
    out << ",\n";
    if (name.isNotEmpty())
    {
        out << "  \"name\": ";
        json::appendQuoted(out, name);
        out << ",\n";
    }
    out << "  \"version\": 2,\n  \"parameters\": {";

    // The comma goes before each line except the first, so a parameter that is skipped leaves no
    // stray comma behind.
    bool anyLine = false;
    // Gathered during the loop and written after it, since the "parameters" object has to be
    // closed first.
    juce::Array<juce::var> state;
    for (const auto& child : preset)
    {
        if (child.hasType(paramType))
        {
            // A stored "nan" or "inf" counts as absent, as when applying; "0" would set the
            // minimum. A finite value beyond a float's range clamps, as when applying.
            const auto plain = numberOf(child[valueKey]);
            if (!std::isfinite(plain))
                continue;
            // Clamped as a double before the cast, because converting a double outside a float's
            // range is undefined. 1e300 is written as "3.40282e+38".
            const auto value = (float)std::clamp(plain, (double)-FLT_MAX, (double)FLT_MAX);
            out << (anyLine ? ",\n    " : "\n    ");
            json::appendQuoted(out, child["id"].toString());
            out << ": " << numberText(value);
            anyLine = true;
        }
        else
            state.add(treeToVar(child));
    }

    if (anyLine)
        out << "\n  ";
    out << "}";
    if (!state.isEmpty())
    {
        out << ",\n  \"state\": ";
        json::appendOneLine(out, state);
    }
    out << "\n}\n";
    return out.toUTF8();
}

juce::ValueTree PresetManager::parsePreset(const juce::String& text) const
{
    return parsePreset(text, maxTextValues, nullptr);
}

// Returns an invalid tree for text it refuses. Both readers get `valueLimit` and report through
// `valueCount`, which may be null when the caller needs no count.
juce::ValueTree PresetManager::parsePreset(const juce::String& text, int valueLimit, int* valueCount) const
{
    const auto trimmed = text.trimStart();
    if (trimmed.startsWithChar('<'))
    {
        auto preset = readXmlTree(trimmed, valueLimit, valueCount);
        if (preset.getType() != tree.state.getType())
            return {};
        // XML without the property is accepted, whereas JSON without "plugin" is tested below as
        // an empty name.
        if (preset.hasProperty("pluginName") && !isOurPlugin(preset["pluginName"].toString()))
            return {};
        // Values stay text in the tree, and the framework would read that text again
        // wherever the value is used; they are read once here, safely.
        for (auto child : preset)
            if (const auto* value = child.getPropertyPointer(valueKey); value != nullptr && value->isString())
                child.setProperty(valueKey, readNumber(value->toString()), nullptr);
        return preset;
    }

    juce::var parsed;
    if (!readJson(trimmed, parsed, valueLimit, valueCount) || parsed.getDynamicObject() == nullptr)
        return {};
    if (!isOurPlugin(parsed["plugin"].toString()))
        return {};
    auto* parameters = parsed["parameters"].getDynamicObject();
    if (parameters == nullptr)
        return {};

    juce::ValueTree preset(tree.state.getType());
    preset.setProperty("pluginName", pluginName, nullptr);
    auto* object = parsed.getDynamicObject();
    // The file's own version is kept when it has one, and a missing one counts as 2.
    preset.setProperty(
        "version", object->hasProperty("version") ? object->getProperty("version") : juce::var(2), nullptr);

    for (const auto& member : parameters->getProperties())
    {
        const auto& v = member.value;
        // Text, null and nested values are passed over without refusing the preset. A boolean is
        // stored as 1 or 0.
        if (!(v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
            continue;
        juce::ValueTree child(paramType);
        child.setProperty("id", member.name.toString(), nullptr);
        child.setProperty("value", static_cast<double>(v), nullptr);
        preset.appendChild(child, nullptr);
    }

    if (auto* state = parsed["state"].getArray())
        for (const auto& element : *state)
            if (auto child = varToTree(element); child.isValid() && !child.hasType(paramType))
                preset.appendChild(child, nullptr);
    return preset;
}
} // namespace plx
