#include "framework/presets/XmlReader.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace plx
{
namespace
{
// XML 1.0 has no place for most control characters, nor for U+FFFE and U+FFFF, so expat
// refuses a character reference to one. The framework's writer writes exactly such
// references for those characters, and its reader read them. It also writes one for a
// surrogate or a code point past U+10FFFF that a name from outside brought in, which no
// reader can give back: such a reference reads as U+FFFD, one per reference, as a name
// holding the malformed bytes reads when it is listed from disk. Before expat sees the text,
// each such reference is replaced by two characters that XML allows and that no name may
// hold: a marker (U+10FFFD) and a stand-in (U+10FF00 on). After expat has read an attribute
// value or a text run, each pair becomes the character it stands for. A marker that is in
// the text already, raw or as a reference, gets a pair of its own, so every marker expat
// reports begins a pair.
//
// This never changes how the rest of the text reads: a reference and its pair are each a
// run of ordinary characters wherever references are not read (comments, processing
// instructions, CDATA sections); neither holds anything that begins or ends markup, and
// neither can continue a name. Where expat reads references (attribute values, content),
// the reference was an error and the pair is two characters. Only inside a CDATA section,
// where such a reference is literal text, does it now read as its character; no writer
// writes CDATA.
constexpr juce::uint32 marker = 0x10FFFD;
constexpr int markerIndex = 34;      // the stand-in of the marker itself
constexpr int replacementIndex = 35; // of U+FFFD, for a character no text can hold
const unsigned char markerBytes[] = {0xF4, 0x8F, 0xBF, 0xBD};

/** The stand-in index of a code point that expat refuses as a reference, or -1. */
int standInIndex(juce::uint32 c)
{
    if (c < 32)
        return c == '\t' || c == '\n' || c == '\r' ? -1 : int(c);
    if (c == 0xFFFE)
        return 32;
    if (c == 0xFFFF)
        return 33;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return replacementIndex;
    return c == marker ? markerIndex : -1;
}

juce::uint32 characterOf(int index)
{
    switch (index)
    {
    case 32:
        return 0xFFFE;
    case 33:
        return 0xFFFF;
    case markerIndex:
        return marker;
    case replacementIndex:
        return 0xFFFD;
    default:
        return juce::uint32(index);
    }
}

/** Appends the UTF-8 of `c`; nothing for 0, which the framework's reader dropped too. */
void appendUtf8(std::string& out, juce::uint32 c)
{
    if (c == 0)
        return;
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
        out.append({char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))});
    else if (c < 0x10000)
        out.append({char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))});
    else
        out.append({char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F))});
}

void appendPair(std::string& out, int index)
{
    out.append(reinterpret_cast<const char*>(markerBytes), 4);
    out.append({char(0xF4), char(0x8F), char(0xBC), char(0x80 + index)}); // U+10FF00 + index
}

int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** The text with each reference that expat refuses but the framework read, and each marker,
    made a pair; false (and `out` untouched) when the text holds none. One pass. */
bool withStandIns(const char* text, size_t size, std::string& out)
{
    std::string result;
    size_t copied = 0;
    const auto replace = [&](size_t from, size_t to, int index) {
        if (result.empty())
            result.reserve(size + 64);
        result.append(text + copied, from - copied);
        appendPair(result, index);
        copied = to;
    };
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] == '&' && i + 1 < size && text[i + 1] == '#')
        {
            // "&#" digits ";" or "&#x" hex digits ";", as XML spells a character reference.
            size_t j = i + 2;
            const bool hex = j < size && text[j] == 'x';
            if (hex)
                ++j;
            const size_t digits = j;
            juce::uint32 value = 0;
            for (int d; j < size && (d = digitValue(text[j], hex)) >= 0; ++j)
                value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + juce::uint32(d);
            if (j == digits || j == size || text[j] != ';')
                continue; // not a reference: expat says what it is
            if (const int index = standInIndex(value); index >= 0)
                replace(i, j + 1, index);
            i = j;
        }
        else if (i + 4 <= size && std::memcmp(text + i, markerBytes, 4) == 0)
        {
            replace(i, i + 4, markerIndex);
            i += 3;
        }
    }
    if (copied == 0)
        return false;
    result.append(text + copied, size - copied);
    out = std::move(result);
    return true;
}

/** Turns every pair in the text back into the character it stands for. */
void restoreStandIns(std::string& text)
{
    std::string restored;
    size_t copied = 0;
    for (size_t i = 0; i + 8 <= text.size(); ++i)
    {
        if (std::memcmp(text.data() + i, markerBytes, 4) != 0)
            continue;
        const auto index = static_cast<unsigned char>(text[i + 7]) - 0x80;
        restored.append(text, copied, i - copied);
        appendUtf8(restored, characterOf(index));
        copied = i + 8;
        i += 7;
    }
    if (copied == 0)
        return;
    restored.append(text, copied, std::string::npos);
    text = std::move(restored);
}

bool isWhitespace(juce::juce_wchar c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

/** Whether a value in the framework's base64 form ("size.encoded") declares no more bytes
    than its encoded characters can hold, six bits each. The framework's decoder allocates
    the declared size before it reads anything: a size of -1 throws, a huge one takes
    gigabytes. The size must be plain decimal digits, as the framework's writer writes it. */
bool holdsItsDeclaredSize(const juce::String& value)
{
    const int dot = value.indexOfChar('.');
    if (dot <= 0)
        return false;
    const auto encodedBits = juce::uint64(value.length() - dot - 1) * 6;
    juce::uint64 size = 0;
    for (auto p = value.getCharPointer(); *p != '.'; ++p)
    {
        if (!p.isDigit())
            return false;
        size = size * 10 + juce::uint64(*p - '0');
        if (size * 8 > encodedBits)
            return false;
    }
    return true;
}

/** An element's attribute as the framework's tree takes it (ValueTree::fromXml): a name
    beginning "base64:" with a value in that encoding gives binary data under the rest of
    the name. A value that is not in that encoding, or declares more bytes than it holds,
    is text under the whole name. */
void setProperty(juce::ValueTree& tree, const juce::String& name, const juce::String& value)
{
    if (name.startsWith("base64:") && holdsItsDeclaredSize(value))
        if (juce::MemoryBlock data; data.fromBase64Encoding(value))
        {
            tree.setProperty(name.substring(7), juce::var(data), nullptr);
            return;
        }
    tree.setProperty(name, value, nullptr);
}

/** Builds the framework's element, or its tree, from expat's reports, with a stack of open
    elements of its own. An element's children are gathered and linked when it ends: the
    element only appends by walking its list. The tree is built directly rather than from an
    element: an element's attributes, set one by one, each walk the list of those before, a
    tree's properties an array. */
template <typename Node> class Builder
{
    static constexpr bool buildsTree = std::is_same_v<Node, juce::ValueTree>;

public:
    Builder(int valueLimit, bool hasStandIns) : valueLimit(valueLimit), hasStandIns(hasStandIns)
    {
        // The encoding given here overrides the document's own declaration.
        parser = XML_ParserCreate("UTF-8");
        if (parser == nullptr)
            return;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Builder::onStart, &Builder::onEnd);
        XML_SetCharacterDataHandler(parser, &Builder::onText);
        XML_SetProcessingInstructionHandler(parser, &Builder::onInstruction);
        XML_SetCdataSectionHandler(parser, &Builder::onCdataStart, &Builder::onCdataEnd);
        // A document type is refused as it begins, before any declaration in it is read.
        XML_SetStartDoctypeDeclHandler(parser, &Builder::onDocumentType);
        XML_SetEntityDeclHandler(parser, &Builder::onEntity);
    }

    ~Builder()
    {
        if (parser != nullptr)
            XML_ParserFree(parser);
    }

    Node read(const char* bytes, size_t size)
    {
        if (parser == nullptr || size > size_t(std::numeric_limits<int>::max()))
            return {};
        // In one call: expat scans a token that a piece leaves unfinished again with each
        // piece that follows, so one long token fed in pieces costs the square of its length.
        // Stopped at the root's end tag, expat reports an abort: the tree is whole then.
        XML_Parse(parser, bytes, int(size), XML_TRUE);
        return finished ? std::move(root) : Node();
    }

    int values = 0;

private:
    struct Open
    {
        Node node;
        std::vector<std::unique_ptr<juce::XmlElement>> children; // of an element
    };

    /** Runs a report on the builder. Expat is C: nothing may unwind through it, so running
        out of memory while building refuses the text instead. */
    template <typename Report> static void guarded(void* data, Report&& report) noexcept
    {
        auto& builder = *static_cast<Builder*>(data);
        try
        {
            if (!builder.stopped)
                report(builder);
        }
        catch (...)
        {
            builder.stop(false);
        }
    }
    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        guarded(data, [&](Builder& b) { b.start(name, attributes); });
    }
    static void XMLCALL onEnd(void* data, const XML_Char*)
    {
        guarded(data, [](Builder& b) { b.end(); });
    }
    static void XMLCALL onText(void* data, const XML_Char* s, int length)
    {
        guarded(data, [&](Builder& b) { b.text.append(s, size_t(length)); });
    }
    static void XMLCALL onInstruction(void* data, const XML_Char*, const XML_Char*)
    {
        // The framework's reader ended a text run at an instruction, and skipped it.
        guarded(data, [](Builder& b) { b.endText(false); });
    }
    static void XMLCALL onCdataStart(void* data)
    {
        guarded(data, [](Builder& b) { b.endText(false); });
    }
    static void XMLCALL onCdataEnd(void* data)
    {
        guarded(data, [](Builder& b) { b.endText(true); });
    }
    static void XMLCALL onDocumentType(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<Builder*>(data)->stop(false);
    }
    static void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<Builder*>(data)->stop(false);
    }

    /** Ends reading: with the whole tree, or refusing the text. Expat may still report what
        it has in hand; nothing is taken after this. */
    void stop(bool whole)
    {
        if (stopped)
            return;
        stopped = true;
        finished = whole;
        XML_StopParser(parser, XML_FALSE);
    }

    /** Counts values, and refuses the text when they pass the limit. */
    bool take(int count)
    {
        values += count;
        if (values <= valueLimit)
            return true;
        stop(false);
        return false;
    }

    juce::String decoded(std::string&& utf8) const
    {
        if (hasStandIns)
            restoreStandIns(utf8);
        return juce::String::fromUTF8(utf8.data(), int(utf8.size()));
    }

    void start(const XML_Char* name, const XML_Char** attributes)
    {
        if (stopped)
            return;
        endText(false);
        int count = 0;
        while (attributes[2 * count] != nullptr)
            ++count;
        if (int(open.size()) >= maxJsonNesting)
        {
            stop(false);
            return;
        }
        if (!take(1 + count))
            return;

        const auto tag = juce::String::fromUTF8(name);
        if constexpr (buildsTree)
        {
            juce::ValueTree tree{juce::Identifier(tag)};
            for (int i = 0; i < count; ++i)
                setProperty(tree, juce::String::fromUTF8(attributes[2 * i]), decoded(attributes[2 * i + 1]));
            open.push_back({std::move(tree), {}});
        }
        else
        {
            auto element = std::make_unique<juce::XmlElement>(tag);
            for (int i = 0; i < count; ++i)
                element->setAttribute(juce::Identifier(juce::String::fromUTF8(attributes[2 * i])),
                                      decoded(attributes[2 * i + 1]));
            open.push_back({std::move(element), {}});
        }
    }

    void end()
    {
        if (stopped || open.empty())
            return;
        endText(false);
        auto closed = std::move(open.back());
        open.pop_back();
        if constexpr (buildsTree)
        {
            if (!open.empty())
            {
                open.back().node.appendChild(closed.node, nullptr);
                return;
            }
        }
        else
        {
            for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
                closed.node->prependChildElement(child->release());
            if (!open.empty())
            {
                open.back().children.push_back(std::move(closed.node));
                return;
            }
        }
        root = std::move(closed.node);
        stop(true);
    }

    /** Ends the text run gathered so far: it becomes a text element of the open element
        unless it is only white space (a CDATA section's always does). A tree holds no text,
        but it counts as it would in an element. */
    void endText(bool always)
    {
        if (stopped || open.empty())
        {
            text.clear();
            return;
        }
        if (text.empty() && !always)
            return;
        auto content = decoded(std::move(text));
        text.clear();
        bool blank = !always;
        for (auto p = content.getCharPointer(); blank && !p.isEmpty();)
            blank = isWhitespace(p.getAndAdvance());
        if (blank || !take(1))
            return;
        if constexpr (!buildsTree)
            open.back().children.emplace_back(juce::XmlElement::createTextElement(content));
    }

    XML_Parser parser = nullptr;
    const int valueLimit;
    const bool hasStandIns;
    std::vector<Open> open;
    Node root;
    std::string text;
    bool stopped = false;
    bool finished = false;
};

/** Reads the text from its first character that is not white space (the XML declaration must
    open the text for expat; the framework's reader skipped what stood before), with stand-ins
    where it needs them. */
template <typename Node> Node read(const juce::String& text, int valueLimit, int* valueCount)
{
    const char* bytes = text.toRawUTF8();
    size_t size = text.getNumBytesAsUTF8();
    while (size > 0 && isWhitespace(juce::juce_wchar(static_cast<unsigned char>(*bytes))))
    {
        ++bytes;
        --size;
    }
    std::string replaced;
    const bool hasStandIns = withStandIns(bytes, size, replaced);
    Builder<Node> builder(valueLimit, hasStandIns);
    auto node = hasStandIns ? builder.read(replaced.data(), replaced.size()) : builder.read(bytes, size);
    if (valueCount != nullptr)
        *valueCount = builder.values;
    return node;
}
} // namespace

std::unique_ptr<juce::XmlElement> readXml(const juce::String& text, int valueLimit, int* valueCount)
{
    return read<std::unique_ptr<juce::XmlElement>>(text, valueLimit, valueCount);
}

juce::ValueTree readXmlTree(const juce::String& text, int valueLimit, int* valueCount)
{
    return read<juce::ValueTree>(text, valueLimit, valueCount);
}
} // namespace plx
