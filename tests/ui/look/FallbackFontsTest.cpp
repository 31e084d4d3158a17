#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/FallbackTypeface.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

// Text set in the product's faces: characters Inter lacks come from system faces instead of
// Inter's missing-glyph box, the invisible format marks take no room, and Latin text is set
// exactly as Inter alone sets it. Runs with the product's font holder as the default look
// (support/UiTestMain.cpp); the Debian fonts that scripts/install-deps.sh installs cover the
// names here.

namespace
{
// Japanese, then Hebrew followed by a right-to-left mark, then Latin and an emoji beyond the
// basic plane.
const juce::String worldName = juce::String::fromUTF8("\xe5\xa4\xa7\xe8\x81\x96\xe5\xa0\x82\xe3\x83\x9b"
                                                      "\xe3\x83\xbc\xe3\x83\xab "
                                                      "\xd7\x90\xd7\x95\xd7\x9c\xd7\x9d\xe2\x80\x8f"
                                                      " Hall \xf0\x9f\x98\x80");

// Unicode's Default_Ignorable_Code_Point set, as first and last code point of each range.
const std::pair<juce::juce_wchar, juce::juce_wchar> ignorableRanges[]{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},  {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},  {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},  {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};

bool isFormatMark(juce::juce_wchar c)
{
    for (const auto& [first, last] : ignorableRanges)
        if (c >= first && c <= last)
            return true;
    return false;
}

std::vector<juce::juce_wchar> formatMarks()
{
    std::vector<juce::juce_wchar> marks;
    for (const auto& [first, last] : ignorableRanges)
        for (auto c = first; c <= last; ++c)
            marks.push_back(c);
    return marks;
}

juce::Font productFont(bool bold)
{
    return plx::GunmetalLookAndFeel::font(15.0f, bold);
}

// Inter as the framework makes it from the embedded data, alone.
juce::Typeface::Ptr plainInter(bool bold)
{
    return bold ? juce::Typeface::createSystemTypefaceFor(
                      BinaryData::InterSemiBold_otf, static_cast<size_t>(BinaryData::InterSemiBold_otfSize))
                : juce::Typeface::createSystemTypefaceFor(
                      BinaryData::InterMedium_otf, static_cast<size_t>(BinaryData::InterMedium_otfSize));
}

// The same shape: bounds within 1 % of the height, and the same inside and outside at nearly
// every point of a grid over them (the two may be flattened from differently split curves).
bool sameShape(const juce::Path& a, const juce::Path& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    const auto ra = a.getBounds(), rb = b.getBounds();
    const float tolerance = 0.01f;
    if (std::abs(ra.getX() - rb.getX()) > tolerance || std::abs(ra.getY() - rb.getY()) > tolerance ||
        std::abs(ra.getRight() - rb.getRight()) > tolerance ||
        std::abs(ra.getBottom() - rb.getBottom()) > tolerance)
        return false;
    const int n = 32;
    int agree = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const float x = ra.getX() + ra.getWidth() * (static_cast<float>(i) + 0.5f) / n;
            const float y = ra.getY() + ra.getHeight() * (static_cast<float>(j) + 0.5f) / n;
            agree += a.contains(x, y) == b.contains(x, y) ? 1 : 0;
        }
    return agree >= n * n * 97 / 100;
}

juce::String hex(juce::juce_wchar c)
{
    return "U+" + juce::String::toHexString(static_cast<int>(c)).toUpperCase();
}

juce::Image drawn(const juce::Font& font, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 400, 40, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawSingleLineText(text, 4, 28);
    return image;
}

bool inkWithin(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return true;
    return false;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

TEST(FallbackFonts, NamesInOtherScriptsDrawNoMissingGlyphBox)
{
    for (const bool bold : {false, true})
    {
        SCOPED_TRACE(bold ? "bold" : "plain");
        const auto font = productFont(bold);
        const auto typeface = font.getTypefacePtr();
        auto* chain = dynamic_cast<studio::FallbackTypeface*>(typeface.get());
        EXPECT_NE(chain, nullptr) << "the holder's faces look for other faces";

        // Every face's box: Inter's as the framework draws it for a character Inter lacks
        // (U+0378 is unassigned), and glyph 0 of each face that drew a glyph below.
        std::vector<juce::Path> boxes(1);
        ASSERT_TRUE(plainInter(bold)->getOutlineForGlyph(0x0378, boxes.front()));
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, worldName, 4.0f, 28.0f);
        ASSERT_EQ(glyphs.getNumGlyphs(), worldName.length());
        if (chain != nullptr)
        {
            for (const auto& box : chain->missingGlyphOutlines())
                boxes.push_back(box);
            EXPECT_GE(boxes.size(), 4u) << "Inter twice, then the faces that drew CJK and Hebrew";
            EXPECT_TRUE(sameShape(boxes[0], boxes[1])) << "Inter's box, read two ways, is one shape";
        }

        const auto image = drawn(font, worldName);
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph(i);
            const auto c = glyph.getCharacter();
            const juce::String from = chain != nullptr ? chain->familyFor(c) : typeface->getName();
            SCOPED_TRACE(hex(c) + " from " + from);
            // The outline as drawn, back at unit height with its origin on the baseline.
            juce::Path outline;
            glyph.createPath(outline);
            outline.applyTransform(juce::AffineTransform::translation(-glyph.getLeft(), -glyph.getBaselineY())
                                       .scaled(1.0f / font.getHeight()));
            if (isFormatMark(c))
            {
                EXPECT_TRUE(outline.isEmpty());
                EXPECT_EQ(glyph.getRight(), glyph.getLeft());
                continue;
            }
            if (c == ' ')
                continue;
            ASSERT_FALSE(outline.isEmpty());
            for (const auto& box : boxes)
                EXPECT_FALSE(sameShape(outline, box));
            EXPECT_TRUE(inkWithin(image, glyph.getBounds().getSmallestIntegerContainer()));
        }
    }
}

TEST(FallbackFonts, FormatMarksDrawNothingAndTakeNoRoom)
{
    // A mark between the two characters of each pair: the pair's kerning stays as it is. The
    // soft hyphen, the fillers and the direction isolates are among them: faces that have a
    // glyph for them draw a box or a dash.
    const juce::String pairs[]{"AV", juce::String::fromUTF8("\xe5\xa4\xa7\xe5\xa0\x82")};
    const auto marks = formatMarks();
    ASSERT_EQ(marks.size(), 4174u);
    for (const bool bold : {false, true})
        for (const auto& pair : pairs)
        {
            SCOPED_TRACE(pair + (bold ? " bold" : " plain"));
            const auto font = productFont(bold);
            const auto around = [&pair](const juce::String& marked) {
                return pair.substring(0, 1) + marked + pair.substring(1);
            };
            juce::String all;
            for (const auto mark : marks)
            {
                const auto one = juce::String::charToString(mark);
                EXPECT_EQ(plx::textWidth(font, around(one)), plx::textWidth(font, pair)) << hex(mark);
                all += one;
            }
            // Drawn all at once: not a pixel differs from the pair alone.
            EXPECT_EQ(plx::textWidth(font, around(all)), plx::textWidth(font, pair));
            EXPECT_TRUE(samePixels(drawn(font, around(all)), drawn(font, pair)));
        }
}

TEST(FallbackFonts, MeasuredWidthsCountTheGlyphsAsDrawn)
{
    for (const bool bold : {false, true})
    {
        SCOPED_TRACE(bold ? "bold" : "plain");
        const auto font = productFont(bold);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(font, worldName, 0.0f, 0.0f);
        const auto& last = glyphs.getGlyph(glyphs.getNumGlyphs() - 1);
        EXPECT_NEAR(plx::textWidth(font, worldName), last.getRight(), 1e-3f);
        // An ideograph takes a whole em (the font's height is 1.21 of Inter's em).
        const auto& first = glyphs.getGlyph(0);
        EXPECT_GT(first.getRight() - first.getLeft(), 0.75f * font.getHeight());
        EXPECT_NEAR(plx::textWidth(font, "Hall " + worldName.substring(0, 6)),
                    plx::textWidth(font, "Hall ") + plx::textWidth(font, worldName.substring(0, 6)), 1e-3f);
    }
}

TEST(FallbackFonts, LatinTextIsSetExactlyAsInterSetsIt)
{
    const juce::String texts[]{"AVATAR Hall 1.25 kHz",
                               juce::String::fromUTF8("D\xc3\xa9"
                                                      "cor \xe2\x80\x9c"
                                                      "Caf\xc3\xa9\xe2\x80\x9d \xe2\x80\xa6"),
                               juce::String::fromUTF8("\xe2\x88\x92"
                                                      "12.0 dB \xc3\x97 2")};
    for (const bool bold : {false, true})
    {
        const auto product = productFont(bold).getTypefacePtr();
        const auto inter = plainInter(bold);
        for (const auto& text : texts)
        {
            SCOPED_TRACE(text + (bold ? " bold" : " plain"));
            juce::Array<int> g1, g2;
            juce::Array<float> x1, x2;
            product->getGlyphPositions(text, g1, x1);
            inter->getGlyphPositions(text, g2, x2);
            EXPECT_EQ(g1, g2);
            EXPECT_EQ(x1, x2);
            EXPECT_EQ(product->getStringWidth(text), inter->getStringWidth(text));
            for (const auto glyph : g1)
            {
                juce::Path p1, p2;
                product->getOutlineForGlyph(glyph, p1);
                inter->getOutlineForGlyph(glyph, p2);
                EXPECT_EQ(p1.getBounds(), p2.getBounds()) << hex(glyph);
            }
        }
    }
}
} // namespace
