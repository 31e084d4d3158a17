#include "framework/presets/JsonReader.h"

#include "framework/presets/PresetJson.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace plx
{
namespace
{
/** The double that a number JSON spells stands for, correctly rounded whatever the length of
    its digits or its exponent: infinite beyond a double's range, 0 (or the nearest
    subnormal) below it. Read in the C locale, whose decimal point JSON uses. */
double doubleOf(const char* text, size_t length)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string copy(text, length);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

/** A number as the framework's reader typed it, without its wrapping round. */
juce::var numberFromText(const char* text, size_t length)
{
    const bool integer =
        std::none_of(text, text + length, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
    const bool negative = length > 0 && text[0] == '-';
    const size_t digits = length - (negative ? 1 : 0);
    if (integer && digits <= 19)
    {
        juce::uint64 magnitude = 0;
        for (size_t i = length - digits; i < length; ++i)
            magnitude = magnitude * 10 + juce::uint64(text[i] - '0');
        // Signed only once it fits: negating a magnitude of 2^63 would overflow.
        if (magnitude < (juce::uint64(1) << 63))
        {
            const auto value = negative ? -juce::int64(magnitude) : juce::int64(magnitude);
            if (magnitude < (juce::uint64(1) << 31))
                return int(value);
            return value;
        }
    }
    // As the framework read it, but where its reading overflows on the exponent alone
    // ("0e400", "0.0001e310").
    const double framework = readNumber(juce::String::fromUTF8(text, int(length)));
    return std::isfinite(framework) ? framework : doubleOf(text, length);
}

/** Builds the framework's value from the parser's reports, with a stack of open arrays and
    objects of its own. Returning false stops the parser. */
class Builder
{
public:
    explicit Builder(int valueLimit) : valueLimit(valueLimit) {}

    bool Null() { return add({}); }
    bool Bool(bool b) { return add(b); }
    // Numbers come as their text (RawNumber); these are never called.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        auto number = numberFromText(text, length);
        // Beyond a double's range: JSON has no infinity.
        if (number.isDouble() && !std::isfinite(static_cast<double>(number)))
            return false;
        return add(std::move(number));
    }

    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        // The framework's strings end at a NUL; its reader refused one.
        if (std::memchr(text, 0, length) != nullptr)
            return false;
        return add(juce::String::fromUTF8(text, int(length)));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (length == 0 || std::memchr(text, 0, length) != nullptr)
            return false; // no name for a member of the framework's objects
        open.back().key = juce::Identifier(juce::String::fromUTF8(text, int(length)));
        return true;
    }

    bool StartObject() { return begin(juce::var(new juce::DynamicObject())); }
    bool StartArray() { return begin(juce::Array<juce::var>()); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }

    juce::var result;
    int values = 0;

private:
    struct Open
    {
        juce::var container;
        juce::Identifier key;
    };

    /** Counts a value placed in an array or object, refusing the text past the limit. */
    bool counted() { return open.empty() || ++values <= valueLimit; }

    bool add(juce::var value)
    {
        if (!counted())
            return false;
        place(std::move(value));
        return true;
    }

    void place(juce::var value)
    {
        if (open.empty())
            result = std::move(value);
        else if (auto* array = open.back().container.getArray())
            array->add(std::move(value));
        else
            open.back().container.getDynamicObject()->setProperty(open.back().key, std::move(value));
    }

    bool begin(juce::var container)
    {
        if (!counted() || int(open.size()) >= maxJsonNesting)
            return false;
        open.push_back({std::move(container), {}});
        return true;
    }

    bool end()
    {
        auto closed = std::move(open.back().container);
        open.pop_back();
        place(std::move(closed));
        return true;
    }

    const int valueLimit;
    std::vector<Open> open;
};

bool isDecimalDigit(char c)
{
    return juce::CharacterFunctions::isDigit(c);
}

/** The UTF-16 unit of the four hexadecimal digits at `p`, or -1; a NUL ends them safely. */
int escapedUnit(const char* p)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue(static_cast<unsigned char>(p[i]));
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

/** How far the number at `p` runs as JSON spells one, whether it is spelled so (`valid`),
    and whether its integer digits or its positive exponent are so long that RapidJSON may
    refuse it whatever its value. */
struct NumberRun
{
    const char* end;
    bool valid = false;
    bool longDigits = false;
};

NumberRun numberAt(const char* p)
{
    if (*p == '-')
        ++p;
    const char* integer = p;
    while (isDecimalDigit(*p))
        ++p;
    if (p == integer || (*integer == '0' && p - integer > 1))
        return {p};
    const bool longInteger = p - integer >= 300;
    if (*p == '.')
    {
        const char* fraction = ++p;
        while (isDecimalDigit(*p))
            ++p;
        if (p == fraction)
            return {p};
    }
    if (*p != 'e' && *p != 'E')
        return {p, true, longInteger};
    const bool positive = *++p != '-';
    if (*p == '+' || *p == '-')
        ++p;
    const char* exponent = p;
    while (*p == '0')
        ++p;
    const char* significant = p;
    while (isDecimalDigit(*p))
        ++p;
    const auto digits = p - significant;
    const bool longExponent = positive && (digits > 3 || (digits == 3 && *significant >= '3'));
    return {p, p > exponent, longInteger || longExponent};
}

/** The text with what RapidJSON reads otherwise than JSON means it spelled as RapidJSON reads
    it, in one pass; false (and `out` untouched) when there is nothing to spell otherwise:
    - "\a", which the framework's writer wrote for a BEL in the installed packs' "pack.json"
      files of earlier versions, and which JSON lacks: spelled "\u0007";
    - an escaped surrogate without its other half, high or low: spelled "\ufffd", as a name
      from outside holding such a half is mended (RapidJSON refuses a lone high half and
      passes a lone low one on as bytes that no UTF-8 may hold);
    - a number within a double's range whose digits or exponent are long enough for
      RapidJSON to refuse it ("0e400"): spelled as the shortest exponent form of its value,
      which reads as the same double. One beyond the range is left to be refused.
    Strings are told apart as JSON tells them, which is exact up to the text's first fault,
    where reading stops anyway; a backslash outside a string is such a fault. */
bool spelledForRapidJson(const char* text, std::string& out)
{
    std::string result;
    const char* copied = text;
    const auto replace = [&](const char* from, const char* to, std::string_view with) {
        result.append(copied, from);
        result.append(with);
        copied = to;
    };
    bool inString = false;
    for (const char* p = text; *p != 0;)
    {
        if (!inString)
        {
            if (*p != '-' && !isDecimalDigit(*p))
            {
                inString = *p++ == '"';
                continue;
            }
            // A run that is no number is a fault: reading stops there, whatever follows.
            const auto run = numberAt(p);
            if (run.valid && run.longDigits)
                if (const double value = doubleOf(p, size_t(run.end - p)); std::isfinite(value))
                {
                    char spelled[32];
                    const auto written = std::to_chars(spelled, spelled + sizeof(spelled), value,
                                                       std::chars_format::scientific);
                    replace(p, run.end, std::string_view(spelled, size_t(written.ptr - spelled)));
                }
            p = std::max(run.end, p + 1);
            continue;
        }
        if (*p == '"' || *p != '\\' || p[1] == 0)
        {
            inString = *p++ != '"';
            continue;
        }
        const char* escape = p;
        p += 2;
        if (escape[1] == 'a')
            replace(escape, p, "\\u0007");
        if (escape[1] != 'u')
            continue;
        const int unit = escapedUnit(p);
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        p += 4;
        if (unit < 0xDC00 && p[0] == '\\' && p[1] == 'u')
            if (const int low = escapedUnit(p + 2); low >= 0xDC00 && low <= 0xDFFF)
            {
                p += 6;
                continue;
            }
        replace(escape, p, "\\ufffd");
    }
    if (copied == text)
        return false;
    result.append(copied);
    out = std::move(result);
    return true;
}
} // namespace

bool readJson(const juce::String& text, juce::var& result, int valueLimit, int* valueCount)
{
    const char* start = text.getCharPointer().findEndOfWhitespace().getAddress();
    std::string spelled;
    if (spelledForRapidJson(start, spelled))
        start = spelled.c_str();
    rapidjson::StringStream in(start);
    Builder builder(valueLimit);
    rapidjson::Reader reader;
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                               rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;
    const bool parsed = !reader.Parse<flags>(in, builder).IsError();
    if (valueCount != nullptr)
        *valueCount = builder.values;
    if (parsed)
        result = std::move(builder.result);
    return parsed;
}
} // namespace plx
