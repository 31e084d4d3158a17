#include "framework/presets/JsonReader.h"

#include "framework/presets/PresetJson.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace plx
{
namespace
{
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
    return readNumber(juce::String::fromUTF8(text, int(length)));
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
        return add(numberFromText(text, length));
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

/** The text with each "\a" escape spelled "\u0007". The framework's writer, which wrote the
    installed packs' "pack.json" files in earlier versions, wrote a BEL so, and JSON has no
    such escape. Outside strings a backslash is an error whatever follows it, and inside one
    each backslash begins a pair, so pairing the backslashes from the left finds exactly the
    escapes; nothing else in the text changes. */
std::string withBelSpelledOut(const char* text)
{
    std::string out;
    for (const char* p = text; *p != 0; ++p)
    {
        out += *p;
        if (*p != '\\' || p[1] == 0)
            continue;
        if (*++p == 'a')
            out += "u0007";
        else
            out += *p;
    }
    return out;
}
} // namespace

bool readJson(const juce::String& text, juce::var& result, int valueLimit, int* valueCount)
{
    const char* start = text.getCharPointer().findEndOfWhitespace().getAddress();
    std::string spelled;
    if (std::strstr(start, "\\a") != nullptr)
        start = (spelled = withBelSpelledOut(start)).c_str();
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
