/*
 * Checks readJson from two sides: against the framework's own parser on random trees, and against
 * fixed texts whose result is known. The random helpers build a value, one of three writers turns
 * it into text, and both readers then read that text. The fixed tests cover number types and
 * ranges, surrogate escapes, refused syntax, and the nesting and value limits. Two rules recur: a
 * refused text leaves the caller's value as it was, and the value count is reported on failure
 * too.
 */
#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonText.h"
#include "tests/support/SameValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace plx
{
namespace
{
// The framework's reader read a character beyond 16 bits, which its writer writes as two
// escapes, as those two halves: texts for a comparison with it hold none.
juce::String randomText(std::mt19937& random, bool within16Bits)
{
    // Order matters: the two characters beyond 16 bits must stay last, because the 16-bit variant
    // leaves them out by shortening the range it picks from.
    static const juce::juce_wchar extra[] = {0xE9, 0x20AC, 0xFFFD, 0xFFFE, 0xFFFF, 0x1F3B9, 0x10FFFD};
    const auto extras = std::size(extra) - (within16Bits ? 2 : 0);
    juce::String text;
    for (int i = int(random() % 10); --i >= 0;)
    {
        // Picks 0 to 127 are ASCII, control characters included, with 0 turned into 1 because a
        // NUL would end the string. The twelve picks from 128 to 139 index the extras by
        // remainder: 128 gives index 2 of seven, or index 3 of five, and twelve in a row reach
        // every entry.
        const auto pick = random() % 140;
        text += pick < 128 ? juce::juce_wchar(pick == 0 ? 1 : pick) : extra[pick % extras];
    }
    return text;
}

juce::var randomValue(std::mt19937& random, int depth, bool within16Bits = false)
{
    // At depth 0 only the eight scalar cases can be drawn. Each container passes on depth - 1, so
    // the recursion ends.
    switch (random() % (depth > 0 ? 10 : 8))
    {
    case 0:
        return {};
    case 1:
        return random() % 2 == 0;
    case 2:
        return static_cast<int>(random()); // the whole range of an int
    case 3:
        // A 32-bit draw shifted by 31 stays below 2^63, so this value is never negative and the
        // shift can't overflow.
        return juce::int64(random()) << 31 | juce::int64(random());
    case 4:
        // The fraction is below 1 and the exponent at most 999, so the number stays finite; the
        // lowest exponent, -1000, gives very small ones.
        return std::ldexp(double(random()) / 4294967296.0, int(random() % 2000) - 1000);
    case 5:
        return -std::ldexp(double(random()) / 4294967296.0, int(random() % 100) - 50);
    case 6:
    case 7:
        return randomText(random, within16Bits);
    case 8:
    {
        juce::Array<juce::var> array;
        for (int i = int(random() % 5); --i >= 0;)
            array.add(randomValue(random, depth - 1, within16Bits));
        return array;
    }
    default:
    {
        // The var returned below takes a reference to the object and so owns it. The "k" before
        // each name keeps it from being empty, which the reader refuses. A name drawn twice
        // replaces the earlier member.
        auto* object = new juce::DynamicObject();
        for (int i = int(random() % 5); --i >= 0;)
            object->setProperty("k" + randomText(random, within16Bits),
                                randomValue(random, depth - 1, within16Bits));
        return juce::var(object);
    }
    }
}
} // namespace

TEST(JsonReader, ReadsWhatTheProductsWriterWritesAsTheFrameworksReaderDid)
{
    // The seed is fixed so that a failure repeats; the messages give it with the case number and
    // the text.
    const unsigned seed = 6202;
    std::mt19937 random(seed);
    for (int i = 0; i < 500; ++i)
    {
        // The framework's own writer wrote the installed packs' descriptions in earlier versions.
        const bool frameworksWriter = i % 3 == 2;
        // The random value is wrapped in an object, so the root is an object even when a scalar is
        // drawn.
        auto* root = new juce::DynamicObject();
        root->setProperty("v", randomValue(random, 4, frameworksWriter));
        const juce::var value(root);
        // Cases rotate by remainder: 0 writes several lines, 1 writes one line, 2 uses the
        // framework's writer. Only the last needs text within 16 bits.
        const auto text = frameworksWriter ? juce::JSON::toString(value)
                          : i % 3 == 0     ? json::multiLine(value)
                                           : json::oneLine(value);
        const auto expected = juce::JSON::parse(text);
        juce::var read;
        ASSERT_TRUE(readJson(text, read)) << "seed " << seed << " case " << i << "\n" << text;
        EXPECT_TRUE(sorvan::test::sameValue(read, expected)) << "seed " << seed << " case " << i << "\n"
                                                             << text << "\nread back as\n"
                                                             << json::oneLine(read);
    }
}

TEST(JsonReader, ReadsOneValueWithTheFrameworksNumberTypesAndIgnoresWhatFollows)
{
    juce::var read;
    ASSERT_TRUE(
        readJson(" \v\n{\"a\": [1, -2147483648, 2147483648, 9223372036854775807, 9223372036854775808, "
                 "-0, 2.5, 1e3, -1e-999999999, 18446744073709551616, true, null, \"\\u00e9\\ud83c\\udfb9\", "
                 "-9223372036854775808]}"
                 " trailing text {",
                 read));
    const auto& a = *read["a"].getArray();
    EXPECT_TRUE(a[0].isInt());
    // The value would fit an int, but its magnitude, 2147483648, is one past the largest int, so
    // it is expected as 64 bits.
    EXPECT_TRUE(a[1].isInt64());
    EXPECT_EQ((juce::int64)a[1], -2147483648LL);
    EXPECT_TRUE(a[2].isInt64());
    EXPECT_EQ((juce::int64)a[3], std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE(a[4].isDouble()); // beyond 63 bits: no wrapping round
    EXPECT_EQ((double)a[4], 9223372036854775808.0);
    // Minus zero written without a fraction is an int, so its sign is not kept.
    EXPECT_TRUE(a[5].isInt());
    EXPECT_TRUE(a[6].isDouble());
    EXPECT_EQ((double)a[7], 1000.0);
    // An exponent far below a double's range gives zero and is not refused, unlike one far above
    // it.
    EXPECT_EQ((double)a[8], 0.0);
    EXPECT_EQ((double)a[9], 18446744073709551616.0);
    EXPECT_TRUE(a[10].isBool());
    EXPECT_TRUE(a[11].isVoid());
    EXPECT_EQ(a[12].toString(), juce::String::fromUTF8("\xc3\xa9\xf0\x9f\x8e\xb9"));
    // A magnitude of 2^63 is read as the framework's reader read it, and is never negated as
    // a 64-bit integer.
    EXPECT_TRUE(a[13].isDouble());
    EXPECT_EQ((double)a[13], -9223372036854775808.0);
}

TEST(JsonReader, ALoneSurrogateEscapeReadsAsOneReplacementCharacter)
{
    // A pair reads as its character; a half without its other half, high or low, as U+FFFD,
    // as a name from outside holding such a half is mended.
    const juce::String r = juce::String::charToString(0xFFFD);
    const std::pair<const char*, juce::String> cases[] = {
        {"\\ud800", r},
        {"\\udc00", r},
        {"\\uDBFFx", r + "x"},
        {"\\ud800\\u0041", r + "A"},
        {"\\udc00\\ud800", r + r},
        {"\\ud800\\ud800\\udc00", r + juce::String::charToString(0x10000)},
        {"\\ud83c\\udfb9\\udfb9", juce::String::charToString(0x1F3B9) + r},
        {"\\\\ud800", "\\ud800"}, // an escaped backslash, then text
        {"\\a\\ud800", "\a" + r},
    };
    for (const auto& [escaped, expected] : cases)
    {
        juce::var read;
        // The same escape serves as member name and as value, so both paths through the reader
        // must mend it alike.
        const auto text = juce::String("{\"") + escaped + "\": \"" + escaped + "\"}";
        ASSERT_TRUE(readJson(text, read)) << text;
        const auto& members = read.getDynamicObject()->getProperties();
        ASSERT_EQ(members.size(), 1) << text;
        EXPECT_EQ(members.getName(0).toString(), expected) << text;
        EXPECT_EQ(members.getValueAt(0).toString(), expected) << text;
    }
}

TEST(JsonReader, NumbersReadWithinADoublesRangeOnly)
{
    // Only the resulting value counts, not the size of the exponent: zero with exponent 400 is
    // still zero, and 0.00001e310 is 1e305.
    const std::pair<const char*, double> read[] = {
        {"0e400", 0.0},
        {"-0.0e999", 0.0},
        {"1e-400", 0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"-1.7976931348623157e308", -1.7976931348623157e308},
        {"0.00001e310", 1e305},
    };
    for (const auto& [number, expected] : read)
    {
        juce::var value;
        ASSERT_TRUE(readJson(juce::String("[") + number + "]", value)) << number;
        EXPECT_EQ(double(value[0]), expected) << number;
    }
    // The second number lies just past the largest double, far enough to round beyond it. The last
    // has no exponent at all: 2 followed by 308 zeros.
    const juce::String beyond[] = {"1.8e308",  "1.797693134862316e308",
                                   "-1.8e308", "10e308",
                                   "1e309",    "2" + juce::String::repeatedString("0", 308)};
    for (const auto& number : beyond)
    {
        juce::var value = "untouched";
        EXPECT_FALSE(readJson("[" + number + "]", value)) << number;
        EXPECT_EQ(value, juce::var("untouched")) << number;
    }
}

TEST(JsonReader, RefusesWhatIsNotStrictJsonOrHasNoPlaceInTheFrameworksValues)
{
    const char* const cases[] = {
        "",
        "  ",
        "{",
        "{\"a\": 1,}",
        "[1, ]",
        "{'a': 1}",
        "{\"a\": 'b'}",
        "{a: 1}",
        "{\"a\": \"\\'\"}",
        "{\"a\": \"x\ty\"}",
        "{\"a\": 01}",
        "{\"a\": 1.}",
        "{\"a\": - 5}",
        "{\"a\": +1}",
        "{\"a\": 1e309}",
        "{\"a\": NaN}",
        "{\"a\": Infinity}",
        "/* c */ {}",
        "{\"a\": 1 // c\n}",
        "{\"\": 1}",
        "{\"a\": \"\\u0000\"}",
        "{\"a\\u0000\": 1}",
        "{\"a\": \"\\ud80\"}",
        "\\ud800{}",
        "[-\",[[[[",
        "{\"a\":[-\",[[[",
    };
    for (const auto* text : cases)
    {
        // The value starts out as a marker, so a reader that stored a partial result before
        // failing would be caught.
        juce::var read = "untouched";
        EXPECT_FALSE(readJson(text, read)) << text;
        EXPECT_EQ(read, juce::var("untouched")) << text;
    }
}

TEST(JsonReader, StopsAtTheNestingAndValueLimitsBeforeBuildingMore)
{
    // For example, 3 levels give "[[[]]]".
    const auto nested = [](int levels) {
        return juce::String::repeatedString("[", levels) + juce::String::repeatedString("]", levels);
    };
    juce::var read;
    int values = 0;
    EXPECT_TRUE(readJson(nested(maxJsonNesting), read, maxTextValues, &values));
    EXPECT_EQ(values, maxJsonNesting - 1); // the root is no member or element
    EXPECT_FALSE(readJson(nested(maxJsonNesting + 1), read));
    // Far deeper nesting is refused where the limit is passed: nothing past it is read.
    EXPECT_FALSE(readJson(nested(100000), read, maxTextValues, &values));
    // The array that passes the limit is counted before the refusal: maxJsonNesting + 1 arrays,
    // less the root. The count starts afresh with each call.
    EXPECT_EQ(values, maxJsonNesting);
    EXPECT_FALSE(readJson("[-\"," + juce::String::repeatedString("[", 20000), read));

    // Members and elements count, up to the first past the limit.
    const auto elements = [](int n) { return "[" + juce::String::repeatedString("0,", n - 1) + "0]"; };
    EXPECT_TRUE(readJson(elements(100), read, 100, &values));
    EXPECT_EQ(values, 100);
    EXPECT_FALSE(readJson(elements(100000), read, 100, &values));
    // The element that passes the limit is counted, and reading stops there, so the count is 101
    // and not 100000.
    EXPECT_EQ(values, 101);
    // Counting runs across all levels: "a" is 1, its two elements make 3, "b" makes 4, and 98 more
    // would make 102, so reading stops at 101.
    EXPECT_FALSE(readJson("{\"a\": [{}, {\"b\": " + elements(98) + "}]}", read, 100, &values));
    EXPECT_EQ(values, 101);
}
} // namespace plx
