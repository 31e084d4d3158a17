#pragma once

// One embedded face completed by the system's fonts. A character the embedded face has is
// drawn by it exactly as before; one it lacks is drawn with the first outline face that
// fontconfig prefers among those that have it; the code points Unicode calls default-ignorable
// (format and direction marks, fillers, variation selectors, tags) draw nothing and take no
// room. JUCE's FreeType faces answer a character they lack with their own missing-glyph box,
// so the framework's single fallback typeface is never asked: the choice has to be made here,
// per character.
//
// Glyph numbers are the characters themselves, as with JUCE's FreeType faces. Each character
// is looked up once (a table lookup from then on); the system's font list is read only when a
// character first needs it, so text the embedded face covers never reaches fontconfig.
// Colour and bitmap-only faces are passed over (JUCE draws outlines only). Where no face has a
// character, the embedded face's missing-glyph box stands for it. Glyph coverage only: text
// is laid out left to right in stored order, unshaped.
//
// Any thread that may use fonts; the lookups and the glyph cache are guarded by one lock.

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace studio
{
class FallbackTypeface : public juce::Typeface
{
public:
    /** Wraps the face in fontData, which must outlive this typeface (embedded data). A bold
        face takes its fallback faces from the bold end of the system's families. */
    FallbackTypeface(const void* fontData, size_t fontDataSize, bool bold);
    ~FallbackTypeface() override;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    /** Unit-height width of the line; the last offset getGlyphPositions gives for it. */
    float getStringWidth(const juce::String& text) override;
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                           juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;
    bool isHinted() const override;

    /** The family of the face that draws the character: the embedded face's own family, a
        system family, or an empty string for a mark that draws nothing. */
    juce::String familyFor(juce::juce_wchar character);

    /** The missing-glyph outline (glyph 0) of every face this typeface draws from so far,
        the embedded face's first, at unit height as glyph outlines are. */
    std::vector<juce::Path> missingGlyphOutlines();

private:
    struct Chain;
    juce::Typeface::Ptr own;
    std::unique_ptr<Chain> chain;
};
} // namespace studio
