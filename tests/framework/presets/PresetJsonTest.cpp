/*
 * Checks how presets travel between value trees and text, in both directions. The fixture tests
 * let a PresetManager turn a tree into JSON with presetToJson, and turn JSON or XML back into a
 * tree with parsePreset, which reports refused text by returning an invalid tree. The number and
 * tree tests call the free functions beneath that directly and need no fixture. Where reading
 * should agree with JUCE, the expected value is computed by JUCE during the test; elsewhere it is
 * spelled out, down to the exact bytes of the output.
 */
#include "framework/presets/PresetJson.h"
#include "framework/presets/PresetManager.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plx
{
namespace
{
class PresetJsonTest : public ::testing::Test
{
protected:
    // Runs once the members are built, so the names reach a manager that already exists. The call
    // is static and googletest builds a new fixture for each test, so the same three names are
    // registered again every time.
    PresetJsonTest()
    {
        for (auto* former : {"Vennix", "Orlimb", "Fenwart"})
            PresetManager::addFormerName("Sorvan", former);
    }

    // The body is pasted in unescaped after a comma, so it needs at least one complete "key":
    // value pair; an empty body would leave a dangling comma.
    juce::String json(const juce::String& plugin, const juce::String& body) const
    {
        return "{\"plugin\": \"" + plugin + "\", " + body + "}";
    }

    // Keeps child order and duplicates, so comparing two results also compares the order of the
    // parameters.
    juce::StringArray ids(const juce::ValueTree& preset) const
    {
        juce::StringArray result;
        for (const auto& child : preset)
            result.add(child["id"].toString());
        return result;
    }

    // Members are built in this order and destroyed in reverse: the settings root is there before
    // the processor and the manager and outlives both, and the manager needs processor.tree to
    // exist already.
    test::TemporarySettingsRoot root;
    test::TestProcessor processor;
    PresetManager presets{processor.tree, "Sorvan", {}, {"freeze"}, nullptr};
};
} // namespace

TEST_F(PresetJsonTest, DefaultSettingsGiveTheseExactBytes)
{
    // Key order, two-space indents and the final newline all count. The empty name passed below
    // leaves out the "name" key altogether instead of writing an empty string.
    const juce::String expected = "{\n"
                                  "  \"plugin\": \"Sorvan\",\n"
                                  "  \"version\": 2,\n"
                                  "  \"parameters\": {\n"
                                  "    \"decay\": 6,\n"
                                  "    \"size\": 0.674,\n"
                                  "    \"lowcut\": 150,\n"
                                  "    \"shape\": 1,\n"
                                  "    \"mix\": 0.31\n"
                                  "  }\n"
                                  "}\n";
    EXPECT_EQ(presets.presetToJson(presets.currentPreset(), {}), expected);
}

TEST_F(PresetJsonTest, NamesAreWrittenAsRawUtf8WithTheShortEscapes)
{
    const auto name = juce::String::fromUTF8("Caf\xc3\xa9 \x07 \"q\" \\ \t\n\r\b\f \x1f \xf0\x9f\x8e\xb9");
    const auto text = presets.presetToJson(juce::ValueTree("SorvanState"), name);
    const juce::String expected = juce::String::fromUTF8("{\n  \"plugin\": \"Sorvan\",\n"
                                                         "  \"name\": \"Caf\xc3\xa9 \\u0007 \\\"q\\\" \\\\ "
                                                         "\\t\\n\\r\\b\\f \\u001f \xf0\x9f\x8e\xb9\",\n"
                                                         "  \"version\": 2,\n  \"parameters\": {}\n}\n");
    EXPECT_EQ(text, expected);
}

TEST(NumberText, SixSignificantDigitsAtMostNineDecimals)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // 99999.99 rounds up to 100000 at six digits, and 1234567 has seven integer digits, so it
    // switches to an exponent. 1e-9 just fits nine decimals while 1e-10 becomes 0. Negative zero
    // loses its sign, and NaN and the infinities become 0 because JSON has no way to write them.
    const Case cases[] = {
        {2.5f, "2.5"},
        {0.32f, "0.32"},
        {12000.0f, "12000"},
        {1.0f / 3.0f, "0.333333"},
        {99999.99f, "100000"},
        {0.00000123f, "0.00000123"},
        {1e-10f, "0"},
        {-3.0f, "-3"},
        {-0.0f, "0"},
        {123456.0f, "123456"},
        {1234567.0f, "1.23457e+06"},
        {1.5e10f, "1.5e+10"},
        {-2e20f, "-2e+20"},
        {-0.0000001f, "-0.0000001"},
        {0.674f, "0.674"},
        {20000.0f, "20000"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
        {-std::numeric_limits<float>::infinity(), "0"},
        {1e-9f, "0.000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST_F(PresetJsonTest, ExtraStateIsWrittenOnOneLineAndReadBack)
{
    // A child that is not a parameter has to survive the trip too. It covers an integer, a string
    // needing an escape, a fraction and a nested child.
    auto preset = presets.currentPreset();
    juce::ValueTree extra("Extra");
    extra.setProperty("a", 1, nullptr);
    extra.setProperty("b", "x\"y", nullptr);
    extra.setProperty("c", 0.25, nullptr);
    extra.appendChild(juce::ValueTree("Inner"), nullptr);
    preset.appendChild(extra, nullptr);

    const auto text = presets.presetToJson(preset, {});
    // Parameters get a line each, but the whole "state" array stays on one line after them. Inner
    // has neither properties nor children, so both keys are left out for it.
    EXPECT_TRUE(text.endsWith(
        "  },\n  \"state\": [{\"type\": \"Extra\", \"properties\": {\"a\": 1, \"b\": \"x\\\"y\", "
        "\"c\": 0.25}, \"children\": [{\"type\": \"Inner\"}]}]\n}\n"))
        << text;

    const auto back = presets.parsePreset(text);
    const auto read = back.getChildWithName("Extra");
    ASSERT_TRUE(read.isValid());
    EXPECT_TRUE(read.isEquivalentTo(extra));
}

TEST_F(PresetJsonTest, WritingAndReadingBackKeepsIdsOrderAndSixDigits)
{
    // Neither value fits in six digits: a third is written as 0.333333, so the comparison below
    // needs a tolerance.
    processor.setPlain("decay", 1.0f / 3.0f);
    processor.setPlain("lowcut", 123.456789f);
    const auto before = presets.currentPreset();
    const auto after = presets.parsePreset(presets.presetToJson(before, "Name"));
    ASSERT_TRUE(after.isValid());
    EXPECT_EQ(ids(after), ids(before));
    for (int i = 0; i < before.getNumChildren(); ++i)
    {
        // Rounding to six significant digits moves a value by at most half a unit in the sixth
        // digit, a relative error of up to 5e-6, so 1e-5 leaves room. For a value of 0 the
        // tolerance is 0 and the match must be exact.
        const double a = before.getChild(i)["value"], b = after.getChild(i)["value"];
        EXPECT_NEAR(a, b, std::abs(a) * 1e-5) << i;
    }
}

TEST_F(PresetJsonTest, JsonPresetsOfThisProductAndItsFormerNamesAreRead)
{
    // Leading whitespace and text after the closing brace are both tolerated. "decay" appears
    // twice: it keeps its first position but takes the last value, 4. The string for "mix" and the
    // null for "size" are dropped, while true for "freeze" becomes 1.
    const auto preset = presets.parsePreset("  \n\t" +
                                            json("Vennix", "\"version\": 3, \"parameters\": "
                                                           "{\"decay\": 2.5, \"mix\": \"0.5\", \"freeze\": "
                                                           "true, \"size\": null, \"decay\": 4}") +
                                            " trailing text {");
    ASSERT_TRUE(preset.isValid());
    // The text names a former product; the tree carries the current name instead.
    EXPECT_EQ(preset["pluginName"].toString(), "Sorvan");
    EXPECT_EQ((int)preset["version"], 3);
    EXPECT_EQ(ids(preset), juce::StringArray({"decay", "freeze"}));
    EXPECT_DOUBLE_EQ((double)preset.getChild(0)["value"], 4.0);
    EXPECT_DOUBLE_EQ((double)preset.getChild(1)["value"], 1.0);

    // With no "version" key the reader assumes 2, and an empty "parameters" object is still a
    // valid preset.
    const auto versionless = presets.parsePreset(json("Sorvan", "\"parameters\": {}"));
    EXPECT_EQ((int)versionless["version"], 2);
    EXPECT_EQ(versionless.getNumChildren(), 0);
}

TEST_F(PresetJsonTest, NumbersAreReadAsDoublesWhateverTheirLength)
{
    // The first two lie just outside the unsigned and signed 64-bit ranges, so they cannot pass
    // through an integer. An exponent far below a double's range gives zero instead of a refusal.
    const std::pair<const char*, double> cases[] = {
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"123456789012.5e-2", 1234567890.125},
        {"99999999999999999999e-10", 1.0e10},
        {"-1e-999999999999", 0.0},
        {"2147483648", 2147483648.0},
        {"123", 123.0},
        {"2.5E3", 2500.0},
    };
    for (const auto& [number, expected] : cases)
    {
        // The long digit string in "note" comes before the number under test, so the reader has to
        // pass over it without disturbing what follows.
        const auto preset = presets.parsePreset(
            json("Sorvan",
                 "\"note\": \"12345678901\", \"parameters\": {\"decay\": " + juce::String(number) + "}"));
        ASSERT_EQ(preset.getNumChildren(), 1) << number;
        EXPECT_DOUBLE_EQ((double)preset.getChild(0)["value"], expected) << number;
    }
    // Digits inside strings and words are left as they are.
    const auto named = presets.parsePreset(json("Sorvan", "\"parameters\": {\"x12345678901\": 1}"));
    EXPECT_EQ(named.getChild(0)["id"].toString(), "x12345678901");
    // Integers keep the framework's types: 31 bits an int, 63 an int64, more a double.
    const auto extra = presets.parsePreset(
        json("Sorvan", "\"version\": -2147483648, \"parameters\": {}, \"state\": [{\"type\": \"T\", "
                       "\"properties\": {\"i\": 2147483647, \"l\": -9223372036854775807, "
                       "\"d\": 9223372036854775808}}]"));
    const auto properties = extra.getChildWithName("T");
    // The sign is not counted: 2147483648 needs 32 bits, so even the lowest int is kept as an
    // int64. In the same way 9223372036854775808 needs 64 bits and becomes a double.
    EXPECT_TRUE(extra["version"].isInt64());
    EXPECT_TRUE(properties["i"].isInt());
    EXPECT_EQ((juce::int64)properties["l"], -9223372036854775807LL);
    EXPECT_TRUE(properties["d"].isDouble());
    // A number past a double's range makes the text no JSON the reader takes.
    for (auto* number : {"1e999999999999", "1e309", "-2e400"})
        EXPECT_FALSE(
            presets.parsePreset(json("Sorvan", "\"parameters\": {\"decay\": " + juce::String(number) + "}"))
                .isValid())
            << number;
}

TEST_F(PresetJsonTest, XmlPresetsAreReadAsTheyAre)
{
    const auto preset =
        presets.parsePreset("<?xml version=\"1.0\"?>\n<SorvanState presetName=\"Old\">"
                            "<PARAM id=\"decay\" value=\"2.5\"/><Other x=\"1\"/></SorvanState>");
    ASSERT_TRUE(preset.isValid());
    // Unlike JSON, XML needs no plugin name. Its attributes and unknown children such as Other are
    // kept, hence two children.
    EXPECT_EQ(preset["presetName"].toString(), "Old");
    EXPECT_EQ(preset.getNumChildren(), 2);
    EXPECT_TRUE(presets.parsePreset("<SorvanState pluginName=\"Orlimb\"/>").isValid());
}

TEST(NumberText, NumbersAreReadAsTheFrameworkReadsThemWithTheirExponentsBounded)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Texts the framework reads safely must read the same here.
    for (auto* text : {"2.5", " -3e2x", ".5", "+.5e1", "1.5.3", "12345678901234567890123", "1e", "1e+",
                       "2E-3", "-0", "abc", "", "nan", "-inf", "0e99", "1e308", "1e-300", "--1", "7 8"})
    {
        const double expected = juce::String(text).getDoubleValue();
        const double read = readNumber(text);
        // NaN never equals itself, so two NaN results need their own check.
        EXPECT_TRUE(read == expected || (std::isnan(read) && std::isnan(expected))) << text;
    }
    // Exponents the framework gathers into an int, which they overflow.
    const std::pair<const char*, double> longExponents[] = {
        {"1e4009999999", inf},
        {"-2.5e4009999999", -inf},
        {"1e-4009999999", 0.0},
        {"3e00000000000000000001", 30.0},
        {"1e99999999999999999999999", inf},
        {".5e-99999999999", 0.0},
    };
    for (const auto& [text, expected] : longExponents)
        EXPECT_EQ(readNumber(text), expected) << text;

    EXPECT_EQ(numberOf(juce::var("1e4009999999")), inf);
    EXPECT_EQ(numberOf(juce::var(2)), 2.0);
    EXPECT_EQ(numberOf(juce::var(true)), 1.0);
}

// A switch is on for a non-zero integer, or for "true" or "yes" in any case. "0.9" is off because
// its integer part is 0. 4294967296 does not fit an int, so the expected result is whatever JUCE's
// own integer reading yields.
TEST(NumberText, SwitchesAreReadAsTheFrameworkReadsThemWithoutItsIntegerReading)
{
    // Texts the framework reads safely must read the same here.
    for (auto* text : {"1", "0", " 7x", "-0", "-3", "true", "YES", "no", "", "abc", "0.9", "4294967296"})
        EXPECT_EQ(switchOf(juce::var(text)), juce::String(text).getIntValue() != 0 ||
                                                 juce::String(text).trim().equalsIgnoreCase("true") ||
                                                 juce::String(text).trim().equalsIgnoreCase("yes"))
            << text;
    // The framework negates the lowest int reading this one.
    EXPECT_TRUE(switchOf(juce::var("-2147483648")));
    EXPECT_TRUE(switchOf(juce::var(true)));
    EXPECT_FALSE(switchOf(juce::var(0)));
}

TEST_F(PresetJsonTest, XmlPresetValuesAreReadOnceAsNumbers)
{
    // The framework would read text values again wherever they are used.
    const auto preset = presets.parsePreset("<SorvanState><PARAM id=\"decay\" value=\"1e4009999999\"/>"
                                            "<PARAM id=\"mix\" value=\" 0.25 \"/><PARAM id=\"size\"/>"
                                            "</SorvanState>");
    ASSERT_EQ(preset.getNumChildren(), 3);
    // The text has already become a double, so later casts no longer parse it. Infinity is kept
    // here, whereas an overflowing number in JSON refuses the whole preset.
    EXPECT_TRUE(preset.getChild(0)["value"].isDouble());
    EXPECT_EQ((double)preset.getChild(0)["value"], std::numeric_limits<double>::infinity());
    EXPECT_TRUE(preset.getChild(1)["value"].isDouble());
    EXPECT_EQ((double)preset.getChild(1)["value"], 0.25);
    // A missing value stays missing instead of turning into 0.
    EXPECT_FALSE(preset.getChild(2).hasProperty("value"));
}

TEST_F(PresetJsonTest, ForeignAndMalformedTextIsRefused)
{
    // Nesting this deep would exhaust the stack of a reader that recurses once per level, so the
    // test also shows that parsePreset returns at all. The object variant starts with a valid
    // plugin and parameters, so neither of those can be the cause of its refusal.
    const juce::String deep = juce::String::repeatedString("[", 1048576);
    const juce::String deepXml = juce::String::repeatedString("<a>", 300000);
    const juce::String deepInObject =
        json("Sorvan", "\"parameters\": {}, \"state\": " + juce::String::repeatedString("[", 100000));
    // Names match by case, so "vennix" and "sorvanstate" fail where "Vennix" and "SorvanState"
    // pass. "parameters" must be present and be an object.
    const juce::String cases[] = {
        "",
        "   ",
        "{",
        "[1, 2]",
        "123",
        "\"Sorvan\"",
        "{\"parameters\": {}}",
        json("", "\"parameters\": {}"),
        json("vennix", "\"parameters\": {}"),
        json("Other Verb", "\"parameters\": {}"),
        json("Sorvan", "\"parameters\": []"),
        json("Sorvan", "\"parameters\": 1"),
        json("Sorvan", "\"version\": 2"),
        "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 1,}",
        "< >",
        "<sorvanstate/>",
        "<SorvanState pluginName=\"Other\"/>",
        "<Other><PARAM id=\"decay\" value=\"1\"/></Other>",
        deep,
        deepXml,
        deepInObject,
        // The framework's reader expands entities without bound; the product never writes them.
        "<!DOCTYPE SorvanState [<!ENTITY a \"&xa;\">]><SorvanState><PARAM id=\"decay\" value=\"&a;\"/>"
        "</SorvanState>",
        "<?xml version=\"1.0\"?><!doctype SorvanState><SorvanState/>",
        "<SorvanState><!ENTITY x \"y\"></SorvanState>",
    };
    // Some of these texts run to a million characters, so a failure prints only the first 60.
    for (const auto& text : cases)
        EXPECT_FALSE(presets.parsePreset(text).isValid()) << text.substring(0, 60);
}

TEST_F(PresetJsonTest, OnlyValuesCountTowardsTheLimitNotTheTextInsideStrings)
{
    // Gives 100,000 characters that would look like separators and openings of both formats if the
    // limit counted them inside strings.
    const auto punctuation = juce::String::repeatedString(",[{=<", 20000);
    // This local hides the fixture's json() helper, so the object is written out in full.
    const auto json = presets.parsePreset(
        "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 2}, \"state\": [{\"type\": \"Note\", "
        "\"properties\": {\"text\": \"" +
        punctuation + "\", \"other\": \"" + punctuation + "\"}}]}");
    ASSERT_TRUE(json.isValid());
    EXPECT_EQ(json.getChildWithName("Note")["text"].toString(), punctuation);

    // A raw "<" is not allowed in an XML attribute value, so it is removed first; 80,000
    // characters remain.
    const auto xml = presets.parsePreset("<SorvanState note=\"" + punctuation.replace("<", "") +
                                         "\"><PARAM id=\"decay\" value=\"2\"/></SorvanState>");
    ASSERT_TRUE(xml.isValid());
    EXPECT_EQ(xml.getNumChildren(), 1);
}

TEST(PresetTrees, StateObjectsNeedValidElementNames)
{
    const auto tree = [](const char* type) {
        // The var made from this pointer takes shared ownership through JUCE's reference count, so
        // nothing deletes it by hand.
        auto* object = new juce::DynamicObject();
        object->setProperty("type", juce::String::fromUTF8(type));
        return varToTree(juce::var(object));
    };
    // A name may start with a letter, an underscore, a colon or a non-ASCII letter; digits,
    // hyphens and dots are accepted only after that.
    for (auto* valid : {"a", "_x", ":y", "A-1.b", "\xc3\xa9t\xc3\xa9"})
        EXPECT_TRUE(tree(valid).isValid()) << valid;
    for (auto* invalid : {"", "1a", "-a", "a b", "a/b", "a\"b"})
        EXPECT_FALSE(tree(invalid).isValid()) << invalid;
    // A var that is not an object gives an invalid tree.
    EXPECT_FALSE(varToTree(juce::var(5)).isValid());
}
} // namespace plx
