#include "framework/presets/XmlReader.h"
#include "tests/support/BoundedChild.h"

#include <gtest/gtest.h>

#include <random>

namespace plx
{
namespace
{
// Characters that stress the framework's writer and the reader alike: every control
// character, what XML escapes, U+FFFE and U+FFFF (references XML 1.0 refuses), the reader's
// own marker and stand-ins, and text beyond the Basic Multilingual Plane.
std::vector<juce::juce_wchar> awkwardCharacters()
{
    std::vector<juce::juce_wchar> characters;
    for (juce::juce_wchar c = 1; c < 128; ++c)
        characters.push_back(c);
    for (juce::juce_wchar c : {0xE9, 0x20AC, 0x4E2D, 0xFFFD, 0xFFFE, 0xFFFF, 0x1F3B9, 0x10FFFD, 0x10FFFF})
        characters.push_back(c);
    for (juce::juce_wchar c = 0x10FF00; c < 0x10FF24; ++c)
        characters.push_back(c);
    return characters;
}

juce::String randomText(std::mt19937& random, int maxLength)
{
    static const auto characters = awkwardCharacters();
    juce::String text;
    const int length = std::uniform_int_distribution<int>(0, maxLength)(random);
    for (int i = 0; i < length; ++i)
        text += characters[std::uniform_int_distribution<size_t>(0, characters.size() - 1)(random)];
    return text;
}

std::unique_ptr<juce::XmlElement> randomElement(std::mt19937& random, int depth)
{
    static const char* const names[] = {"SorvanState", "PARAM", "a", "b_c", "x-y.z", "ns:v"};
    const auto pick = [&random] { return juce::String(names[random() % std::size(names)]); };
    auto element = std::make_unique<juce::XmlElement>(pick());
    for (int i = int(random() % 5); --i >= 0;)
        element->setAttribute(juce::Identifier(pick() + juce::String(i)), randomText(random, 12));
    if (depth > 0)
        for (int i = int(random() % 4); --i >= 0;)
        {
            if (random() % 3 == 0)
                element->addTextElement(randomText(random, 8));
            else
                element->addChildElement(randomElement(random, depth - 1).release());
        }
    return element;
}

juce::String nested(const char* open, const char* close, int levels)
{
    return juce::String::repeatedString(open, levels) + juce::String::repeatedString(close, levels);
}
} // namespace

TEST(XmlReader, ReadsWhatTheFrameworksWriterWritesAsItsReaderDid)
{
    const unsigned seed = 5771;
    std::mt19937 random(seed);
    // Not the single-line format: the framework's writer crashes on text before an element.
    auto wrapped = juce::XmlElement::TextFormat().withoutHeader();
    wrapped.lineWrapLength = 8;
    const juce::XmlElement::TextFormat formats[] = {
        {}, wrapped, juce::XmlElement::TextFormat().withoutHeader()};
    for (int i = 0; i < 300; ++i)
    {
        const auto element = randomElement(random, 4);
        const auto text = element->toString(formats[i % 3]);
        const auto expected = juce::parseXML(text);
        const auto read = readXml(text);
        ASSERT_NE(expected, nullptr) << "seed " << seed << " case " << i << "\n" << text;
        ASSERT_NE(read, nullptr) << "seed " << seed << " case " << i << "\n" << text;
        EXPECT_TRUE(read->isEquivalentTo(expected.get(), false)) << "seed " << seed << " case " << i << "\n"
                                                                 << text << "\nread back as\n"
                                                                 << read->toString();
        EXPECT_TRUE(readXmlTree(text).isEquivalentTo(juce::ValueTree::fromXml(*expected)))
            << "seed " << seed << " case " << i;
    }
}

TEST(XmlReader, ReadsTheFormsTheFrameworksReaderTook)
{
    struct Case
    {
        const char* text;
        const char* attribute; // the root's "v", as UTF-8
        const char* content;   // the root's text, as UTF-8
    };
    const Case cases[] = {
        {" \r\n\t<a v=\"1\"/>", "1", ""},
        // Read as UTF-8 whatever the declaration says.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a v=\"\xc3\xa9\"/>", "\xc3\xa9", ""},
        // Reading ends at the root's end tag.
        {"<a v=\"x\">t</a> <b/>junk &amp <<", "x", "t"},
        // References to control characters, as the writer writes them, in either spelling.
        {"<a v=\"&#1;&#x1f;&#x1F;&#31;\">&#8;&#65534;&#xFFFF;</a>", "\x01\x1f\x1f\x1f",
         "\x08\xef\xbf\xbe\xef\xbf\xbf"},
        {"<a v=\"[&#0;]\"/>", "[]", ""},
        // The reader's own marker and stand-ins are characters like any other.
        {"<a v=\"\xf4\x8f\xbf\xbd&#1114109;\xf4\x8f\xbc\x81&#x10FF01;\"/>",
         "\xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd\xf4\x8f\xbc\x81\xf4\x8f\xbc\x81", ""},
        {"<a v=\"&#x10FFFD;&#1;\xf4\x8f\xbf\xbd\xf4\x8f\xbc\x81\"/>",
         "\xf4\x8f\xbf\xbd\x01\xf4\x8f\xbf\xbd\xf4\x8f\xbc\x81", ""},
        // Comments join a text run, an instruction ends it, CDATA is its own.
        {"<a v=\"&lt;&amp;&gt;&quot;&apos;\">x<!-- c -->y<?p q?></a>", "<&>\"'", "xy"},
        {"<a><![CDATA[<&#1;>]]></a>", "", "<\x01>"},
        {"<a>&#11;</a>", "", ""}, // white space only
        // A surrogate or a code point past U+10FFFF, which the writer writes for such a
        // character in a name from outside: one U+FFFD each.
        {"<a v=\"[&#55296;&#xDC00;&#1114112;&#x110000;&#99999999999999;]\">&#56320;</a>",
         "[\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd]", "\xef\xbf\xbd"},
    };
    // Binary data as the framework's tree reads it from an element.
    const juce::String binary = "<a base64:b=\"aGk=\" base64:c=\"!\"/>";
    EXPECT_TRUE(readXmlTree(binary).isEquivalentTo(juce::ValueTree::fromXml(*juce::parseXML(binary))));

    for (const auto& c : cases)
    {
        const auto read = readXml(juce::String::fromUTF8(c.text));
        ASSERT_NE(read, nullptr) << c.text;
        EXPECT_EQ(read->getStringAttribute("v"), juce::String::fromUTF8(c.attribute)) << c.text;
        EXPECT_EQ(read->getAllSubText(), juce::String::fromUTF8(c.content)) << c.text;
    }
}

TEST(XmlReader, Base64ValuesAreBinaryOnlyWhenTheyHoldTheSizeTheyDeclare)
{
    // The framework's decoder allocates the size written before the dot before it reads on:
    // -1 threw out of the reader, 2000000000 took gigabytes.
    juce::MemoryBlock data("\x00\x01\xfe\xff\x7f", 5);
    const auto written = data.toBase64Encoding();
    const auto tree = readXmlTree("<a base64:b=\"" + written + "\"/>");
    ASSERT_TRUE(tree["b"].isBinaryData());
    EXPECT_EQ(*tree["b"].getBinaryData(), data);

    const juce::String text[] = {"-1.",
                                 "2000000000.abc",
                                 "2000000000." + written.fromFirstOccurrenceOf(".", false, false),
                                 "6." + written.fromFirstOccurrenceOf(".", false, false),
                                 "99999999999999999999999.AAAA",
                                 "+1.AAAA",
                                 " 1.AAAA",
                                 ".AAAA",
                                 "aGk="};
    for (const auto& value : text)
    {
        const auto read = readXmlTree("<SorvanState base64:x=\"" + value + "\"/>");
        ASSERT_TRUE(read.isValid()) << value;
        EXPECT_EQ(read.getNumProperties(), 1) << value;
        EXPECT_EQ(read["base64:x"], juce::var(value)) << value;
    }
}

TEST(XmlReader, RefusesWhatIsNotWellFormedAndEveryDocumentType)
{
    const juce::String deepStrayQuote =
        "<SorvanState><a x=y \"" + juce::String::repeatedString("<b>", 30000) + "\"/>";
    const char* const cases[] = {
        "",
        "   ",
        "text",
        "<a",
        "<a>",
        "<a x=\"1\"",
        "<a></b>",
        "<a x=1/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a>&</a>",
        "<a>& b;</a>",
        "<a>&AMP;</a>",
        "<a>&nbsp;</a>",
        "<a>&#X41;</a>",
        "<a&#xD800;/>",
        "<a x&#x110000;=\"\"/>",
        "<a>&#;</a>",
        "<a>&#x",
        "<a v=\"&#x",
        "<a \"/>",
        "<a <!-- \" --> b=\"1\"/>",
        "< a/>",
        "<!-- c --><?xml version=\"1.0\"?><a/>",
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>",
    };
    for (const auto* text : cases)
    {
        EXPECT_EQ(readXml(text), nullptr) << text;
        EXPECT_FALSE(readXmlTree(text).isValid()) << text;
    }
    EXPECT_EQ(readXml(deepStrayQuote), nullptr);
}

TEST(XmlReader, OneLongTokenCostsInProportionToItsLength)
{
    // Fed to expat in pieces, a token that a piece left unfinished was scanned again with
    // every piece after it: an attribute's value, an element's name or a comment of 64 MiB
    // took half a minute or more each. Now each is read in a small fraction of that.
    const auto token = juce::String::repeatedString("a", 64 << 20);
    const juce::String texts[] = {"<a v=\"" + token + "\"/>", "<" + token + "/>",
                                  "<a><!--" + token + "--></a>"};
    // About 2 s of processor time each here, most of it the kernel handing out fresh pages;
    // instrumented builds run slower.
#if defined(__SANITIZE_ADDRESS__)
    constexpr double secondsBound = 20.0;
#else
    constexpr double secondsBound = 10.0;
#endif
    for (const auto& text : texts)
    {
        const auto outcome = sorvan::test::runInChild([&] { return readXmlTree(text).isValid(); }, 40);
        EXPECT_TRUE(outcome.finished) << text.substring(0, 10);
        EXPECT_TRUE(outcome.ok) << text.substring(0, 10);
        EXPECT_LT(outcome.seconds, secondsBound) << text.substring(0, 10);
    }
}

TEST(XmlReader, StopsAtTheNestingAndValueLimitsBeforeBuildingMore)
{
    int values = 0;
    EXPECT_NE(readXml(nested("<a>", "</a>", maxJsonNesting), maxTextValues, &values), nullptr);
    EXPECT_EQ(values, maxJsonNesting);
    EXPECT_EQ(readXml(nested("<a>", "</a>", maxJsonNesting + 1), maxTextValues, &values), nullptr);
    // Far deeper nesting is refused where the limit is passed: nothing past it is read.
    EXPECT_EQ(readXml(nested("<a>", "</a>", 100000), maxTextValues, &values), nullptr);
    EXPECT_EQ(values, maxJsonNesting);
    EXPECT_FALSE(readXmlTree(nested("<a>", "</a>", 100000), maxTextValues, &values).isValid());
    EXPECT_EQ(values, maxJsonNesting);

    // Elements, attributes and text runs count, up to the first past the limit.
    const auto attributes = [](int n) {
        juce::String text = "<a";
        for (int i = 0; i < n; ++i)
            text << " v" << i << "=\"\"";
        return text + "/>";
    };
    EXPECT_NE(readXml(attributes(99), 100, &values), nullptr);
    EXPECT_EQ(values, 100);
    EXPECT_EQ(readXml(attributes(100), 100, &values), nullptr);
    EXPECT_EQ(values, 101);
    const auto textRuns = "<a>" + juce::String::repeatedString("t<?p?>", 100000) + "</a>";
    EXPECT_EQ(readXml(textRuns, 100, &values), nullptr);
    EXPECT_EQ(values, 101);
    EXPECT_FALSE(readXmlTree(textRuns, 100, &values).isValid()); // counted though a tree holds none
    EXPECT_EQ(values, 101);
    EXPECT_EQ(readXml("<a>" + juce::String::repeatedString("<b/>", 100000) + "</a>", maxTextValues, &values),
              nullptr);
    EXPECT_EQ(values, maxTextValues + 1);
}
} // namespace plx
