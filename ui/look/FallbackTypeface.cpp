/*
 * Puts one typeface in front of several by giving each character a one-byte route: the embedded
 * face, a mark that draws nothing, or a numbered system face. Measuring, outlines, edge tables and
 * family names all begin with that route and then ask either JUCE's embedded face or the glyph
 * cache. A character's first lookup runs under a lock and may read fontconfig's list, open a face
 * and cache the glyph; the route is stored after that. So a character must be routed before its
 * system glyph is requested.
 */
#include "ui/look/FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace studio
{
namespace
{
// Where a character is drawn from: the entries of the route table. System faces follow in
// the order they were first needed.
enum : std::uint8_t
{
    // Has to be zero: the route table starts zero-filled, and zero there means that nobody has
    // asked about the character yet.
    unknown = 0,
    ownFace = 1,
    hidden = 2,
    // A route r from here up stands for systemFaces[r - firstSystemFace], so route 5 is the face
    // at index 2.
    firstSystemFace = 3
};
// Routes are one byte wide. With 253 faces the last index, 252, becomes route 255, the largest
// value that fits.
constexpr std::size_t maxSystemFaces = 256 - firstSystemFace;

// Unicode's default-ignorable code points: format and direction controls, fillers, variation
// selectors and tags, which a renderer shows as nothing. A face may still map some of them to
// a box or a visible glyph, so none of them is ever asked of a face.
bool isHiddenMark(std::uint32_t c)
{
    struct Range
    {
        std::uint32_t first, last;
    };
    // Both ends of a range are included, so a single code point is written twice.
    static constexpr Range ignorable[]{
        {0x00AD, 0x00AD},   {0x034F, 0x034F},  {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x200B, 0x200F},  {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},  {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    // A plain scan is enough, because resolve() stores the answer and does not ask again for the
    // same character.
    for (const auto& range : ignorable)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

// Travels through FreeType's untyped user pointer to the four callbacks below. It only borrows the
// path, for the length of one decomposition.
struct OutlineSink
{
    juce::Path& path;
    float scale;
    float x(const FT_Vector* v) const { return scale * static_cast<float>(v->x); }
    // Font units count upwards from the baseline, so the sign flips: at scale 0.0004 a point 1000
    // units up lands at -0.4.
    float y(const FT_Vector* v) const { return -scale * static_cast<float>(v->y); }
};

int moveTo(const FT_Vector* to, void* user)
{
    auto& s = *static_cast<OutlineSink*>(user);
    // FreeType reports where a contour starts but not where it ends, so each new contour closes
    // the one before it. The last is closed by loadOutline().
    if (!s.path.isEmpty())
        s.path.closeSubPath();
    s.path.startNewSubPath(s.x(to), s.y(to));
    // Zero tells FreeType to carry on; any other value would stop the decomposition with an error.
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto& s = *static_cast<OutlineSink*>(user);
    s.path.lineTo(s.x(to), s.y(to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    auto& s = *static_cast<OutlineSink*>(user);
    s.path.quadraticTo(s.x(control), s.y(control), s.x(to), s.y(to));
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto& s = *static_cast<OutlineSink*>(user);
    s.path.cubicTo(s.x(c1), s.y(c1), s.x(c2), s.y(c2), s.x(to), s.y(to));
    return 0;
}

/** The glyph's outline and advance in font units times scale, y pointing down as JUCE's
    glyph paths do. False when the glyph is no outline (a bitmap, a colour layer). */
bool loadOutline(FT_Face face, FT_UInt glyphIndex, float scale, juce::Path& path, float& advance)
{
    // Loading without scaling needs no size set on the face and leaves the points in font units,
    // ready for the caller's scale.
    if (FT_Load_Glyph(face, glyphIndex,
                      FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) !=
            0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    // The two zeros are FreeType's shift and delta: coordinates reach the callbacks unchanged.
    static const FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    path.clear();
    OutlineSink sink{path, scale};
    // When this fails midway the path may hold part of the glyph, so its content means something
    // only if the function returns true.
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0)
        return false;
    // A blank glyph such as a space has no contours. It still succeeds, with an empty path and its
    // advance.
    if (!path.isEmpty())
        path.closeSubPath();
    advance = scale * static_cast<float>(face->glyph->metrics.horiAdvance);
    return true;
}
} // namespace

// Owns the FreeType library, the faces opened from it and the fontconfig objects, and keeps the
// routes and glyphs found so far. Public methods take the lock themselves; the private ones expect
// it to be held already, and the mutex is not recursive, so they must not call back into the
// public ones.
struct FallbackTypeface::Chain
{
    struct SystemFace
    {
        FT_Face face = nullptr;
        float scale = 0.0f; // font units to unit height
    };
    // Kept at unit height, with the face's scale already applied, so users of the cache need not
    // know which face it came from.
    struct Glyph
    {
        juce::Path path;
        float advance = 0.0f;
    };

    // Failure is not reported: own stays null, and decide() then sends everything but the hidden
    // marks to the embedded face.
    Chain(const void* data, size_t size, bool boldFace) : bold(boldFace)
    {
        if (FT_Init_FreeType(&library) != 0)
        {
            library = nullptr;
            return;
        }
        // FreeType reads the font from this buffer in place and makes no copy. The ascender test
        // keeps the height divided by below above zero.
        if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0,
                               &own) != 0 ||
            FT_Select_Charmap(own, FT_ENCODING_UNICODE) != 0 || own->ascender <= own->descender)
        {
            // A face that opened but failed a later test is released here. Null is what decide()
            // and the destructor check for.
            if (own != nullptr)
                FT_Done_Face(own);
            own = nullptr;
            return;
        }
        // JUCE's FreeType faces scale ascender to descender to one unit of height.
        ownScale = 1.0f / static_cast<float>(own->ascender - own->descender);
        // The em's size once the embedded face is scaled to unit height. With ascender 1950,
        // descender -550 and 2000 units per em, ownScale is 1/2500 = 0.0004 and this is 0.8.
        emAtUnitHeight = ownScale * static_cast<float>(own->units_per_EM);
        // Stays true only if all 95 characters from space to tilde have a glyph; ownDrawsAll() may
        // then skip routing for plain text.
        ownHasPrintableAscii = true;
        for (FT_ULong c = 0x20; c <= 0x7E; ++c)
            ownHasPrintableAscii = ownHasPrintableAscii && FT_Get_Char_Index(own, c) != 0;
    }

    ~Chain()
    {
        // Faces go before the library that made them, and the sorted set before the configuration
        // it came from. The candidates are not freed one by one, as they belong to the set.
        for (auto& f : systemFaces)
            FT_Done_Face(f.face);
        if (own != nullptr)
            FT_Done_Face(own);
        if (library != nullptr)
            FT_Done_FreeType(library);
        if (sorted != nullptr)
            FcFontSetDestroy(sorted);
        if (config != nullptr)
            FcConfigDestroy(config);
    }

    // True means that the whole text can be handed to the embedded face in one call. A single
    // hidden mark makes it false; a character that no face has does not, since its box comes from
    // the embedded face.
    bool ownDrawsAll(const juce::String& text)
    {
        // Printable ASCII, nearly all of the editor's text, is checked without decoding.
        if (ownHasPrintableAscii)
        {
            // Bytes of multi-byte UTF-8 characters are all 0x80 or higher, so the scan stops at
            // the first of them, at a control character or at the terminator. Only the terminator
            // proves the text plain; an empty string passes at once.
            auto* p = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
            while (*p >= 0x20 && *p <= 0x7E)
                ++p;
            if (*p == 0)
                return true;
        }
        // Starts over from the first character, whatever the scan above got through.
        for (auto t = text.getCharPointer(); !t.isEmpty();)
            if (route(t.getAndAdvance()) != ownFace)
                return false;
        return true;
    }

    // Never returns unknown. Characters up to U+FFFF that have been decided are answered without
    // the lock; the rest, and those above U+FFFF every time, wait for it.
    std::uint8_t route(juce::juce_wchar character)
    {
        const auto c = static_cast<std::uint32_t>(character);
        if (c < basic.size())
            if (const auto r = basic[c].load(std::memory_order_acquire); r != unknown)
                return r;
        const std::lock_guard<std::mutex> l(lock);
        return resolve(c);
    }

    /** The system face's glyph for a character routed to one. */
    bool systemGlyph(juce::juce_wchar c, juce::Path* path, float* advance)
    {
        // Finds only what decide() has stored, so route() must have run for the character first;
        // otherwise the answer is false. The path is copied out, so the caller can use it after
        // the lock is released. Either pointer may be null when that part isn't wanted.
        const std::lock_guard<std::mutex> l(lock);
        const auto found = glyphs.find(static_cast<std::uint32_t>(c));
        if (found == glyphs.end())
            return false;
        if (path != nullptr)
            *path = found->second.path;
        if (advance != nullptr)
            *advance = found->second.advance;
        return true;
    }

    // Only for routes from firstSystemFace up: the index is not checked, and a smaller route would
    // fall before the array.
    juce::String systemFamily(std::uint8_t r)
    {
        const std::lock_guard<std::mutex> l(lock);
        return juce::String::fromUTF8(systemFaces[r - firstSystemFace].face->family_name);
    }

    std::vector<juce::Path> missingGlyphOutlines()
    {
        // Needed for more than the list: loading a glyph overwrites the face's single glyph slot,
        // so two threads must not load from one face together.
        const std::lock_guard<std::mutex> l(lock);
        std::vector<juce::Path> outlines;
        float advance = 0.0f;
        if (own != nullptr)
            loadOutline(own, 0, ownScale, outlines.emplace_back(), advance);
        // The entry is added before the glyph is loaded, so a face without an outline for glyph 0
        // still takes up a place in the result.
        for (const auto& f : systemFaces)
            loadOutline(f.face, 0, f.scale, outlines.emplace_back(), advance);
        return outlines;
    }

private:
    // Under the lock.
    std::uint8_t resolve(std::uint32_t c)
    {
        if (c < basic.size())
        {
            // Another thread may have decided the character while this one waited for the lock.
            // Relaxed order is enough, since stores are made under the same lock.
            if (const auto r = basic[c].load(std::memory_order_relaxed); r != unknown)
                return r;
        }
        else if (const auto found = beyondBasic.find(c); found != beyondBasic.end())
            return found->second;

        // The outcome is kept even when no face has the character, so the candidates aren't
        // searched for it again.
        const auto r = decide(c);
        // Published last: by now decide() has put any system glyph in the cache, so a thread that
        // reads the route without the lock will find the glyph.
        if (c < basic.size())
            basic[c].store(r, std::memory_order_release);
        else
            beyondBasic.emplace(c, r);
        return r;
    }

    // The order of the tests matters: hidden marks come first, even if the embedded face maps
    // them, then the embedded face, and the system's list only when that has no glyph.
    std::uint8_t decide(std::uint32_t c)
    {
        if (isHiddenMark(c))
            return hidden;
        // Control characters (line breaks in laid-out text among them) are in no face's
        // character set as fontconfig reports it: they stay with the embedded face as they were.
        const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        // Without an embedded face there is no em size to match, so system faces are not tried
        // either. Values above U+10FFFF are outside Unicode.
        if (control || c > 0x10FFFF || own == nullptr || FT_Get_Char_Index(own, c) != 0)
            return ownFace;
        readSystemList();
        for (auto* candidate : candidates)
        {
            // The character set belongs to the pattern and is not freed here. Checking it first
            // avoids opening the files of faces that don't claim the character.
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, c))
                continue;
            // May append to systemFaces, which can move its elements; the reference below is
            // therefore taken after this call.
            const int index = faceFor(candidate);
            if (index < 0)
                continue;
            const auto& face = systemFaces[static_cast<std::size_t>(index)];
            const FT_UInt glyphIndex = FT_Get_Char_Index(face.face, c);
            Glyph glyph;
            // A face can list a character and still have no usable outline for it; the search then
            // moves on to the next candidate.
            if (glyphIndex == 0 || !loadOutline(face.face, glyphIndex, face.scale, glyph.path, glyph.advance))
                continue;
            glyphs.emplace(c, std::move(glyph));
            // The first face opened gives 0 + 3 = route 3. maxSystemFaces keeps the sum within a
            // byte.
            return static_cast<std::uint8_t>(firstSystemFace + index);
        }
        // No face has it: the embedded face's missing-glyph box.
        return ownFace;
    }

    // The system's outline faces in fontconfig's order of preference for a sans-serif of
    // this weight, read once, when the first character needs it.
    void readSystemList()
    {
        if (listRead)
            return;
        // Set before the work, so a failed read is not repeated: the candidates stay empty and
        // characters the embedded face lacks get its box.
        listRead = true;
        // Takes a reference to the current configuration, which the destructor gives back.
        config = FcConfigReference(nullptr);
        if (config == nullptr)
            return;
        FcPattern* wanted = FcPatternCreate();
        FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(wanted, FC_WEIGHT, bold ? FC_WEIGHT_DEMIBOLD : FC_WEIGHT_MEDIUM);
        FcPatternAddInteger(wanted, FC_SLANT, FC_SLANT_ROMAN);
        // Fontconfig expects both substitutions, in this order, before a pattern is sorted
        // against.
        FcConfigSubstitute(config, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        // FcFalse keeps faces that add no characters to those before them. They are needed,
        // because an earlier face may be turned down further on.
        sorted = FcFontSort(config, wanted, FcFalse, nullptr, &result);
        FcPatternDestroy(wanted);
        if (sorted == nullptr)
            return;
        for (int i = 0; i < sorted->nfont; ++i)
        {
            FcPattern* p = sorted->fonts[i];
            FcBool outline = FcFalse, scalable = FcFalse, colour = FcFalse;
            // A face that doesn't state these two properties is skipped, whereas one that says
            // nothing about colour below is kept.
            if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline ||
                FcPatternGetBool(p, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
                continue;
            if (FcPatternGetBool(p, FC_COLOR, 0, &colour) == FcResultMatch && colour)
                continue;
            candidates.push_back(p);
        }
    }

    // Index into systemFaces of the candidate's face, opened on first use; -1 when it can't
    // be used.
    int faceFor(FcPattern* candidate)
    {
        FcChar8* file = nullptr;
        int faceIndex = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
            return -1;
        // The result can be ignored: without the property the index stays 0, the file's first
        // face.
        FcPatternGetInteger(candidate, FC_INDEX, 0, &faceIndex);
        // The index is part of the key because one collection file can hold several faces.
        std::pair<std::string, int> key{reinterpret_cast<const char*>(file), faceIndex};
        // Also finds refusals, stored as -1, so a file that could not be used isn't opened again.
        if (const auto found = opened.find(key); found != opened.end())
            return found->second;
        // Comes after the lookup, so faces already open keep working once the limit is reached.
        if (systemFaces.size() >= maxSystemFaces)
            return -1;

        int index = -1;
        FT_Face face = nullptr;
        if (FT_New_Face(library, key.first.c_str(), faceIndex, &face) == 0)
        {
            // Characters are looked up by code point, which needs a Unicode charmap.
            if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 &&
                FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0)
            {
                index = static_cast<int>(systemFaces.size());
                // Gives the system face the same em size as the embedded one: with 0.8 from the
                // constructor and 1000 units per em the scale is 0.0008.
                systemFaces.push_back({face, emAtUnitHeight / static_cast<float>(face->units_per_EM)});
            }
            else
                FT_Done_Face(face);
        }
        opened.emplace(std::move(key), index);
        return index;
    }

    const bool bold;
    // Guards the lists, maps and faces below. The scales and ownHasPrintableAscii don't change
    // after construction, and basic is atomic, so they can be read without it.
    std::mutex lock;
    FT_Library library = nullptr;
    FT_Face own = nullptr;
    float ownScale = 0.0f, emAtUnitHeight = 0.0f;
    bool ownHasPrintableAscii = false;
    bool listRead = false;
    FcConfig* config = nullptr;
    FcFontSet* sorted = nullptr;
    std::vector<FcPattern*> candidates; // belong to sorted
    std::map<std::pair<std::string, int>, int> opened;
    // Only ever appended to: routes and the opened map store positions in it, so removing or
    // reordering faces would point them at the wrong one.
    std::vector<SystemFace> systemFaces;
    std::array<std::atomic<std::uint8_t>, 0x10000> basic{}; // routes of U+0000 to U+FFFF
    std::unordered_map<std::uint32_t, std::uint8_t> beyondBasic;
    std::unordered_map<std::uint32_t, Glyph> glyphs; // of characters routed to system faces
};

// The same font data is opened twice: by JUCE, for metrics and drawing, and by the chain, which
// needs FreeType directly to see what the face covers.
FallbackTypeface::FallbackTypeface(const void* fontData, size_t fontDataSize, bool bold)
    : juce::Typeface({}, {}), own(juce::Typeface::createSystemTypefaceFor(fontData, fontDataSize)),
      chain(std::make_unique<Chain>(fontData, fontDataSize, bold))
{
    name = own->getName();
    style = own->getStyle();
}

FallbackTypeface::~FallbackTypeface() = default;

// Ascent, descent and the points factor come from the embedded face alone, so a line keeps its
// height whichever system faces its characters use.
float FallbackTypeface::getAscent() const
{
    return own->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return own->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return own->getHeightToPointsFactor();
}

bool FallbackTypeface::isHinted() const
{
    return own->isHinted();
}

float FallbackTypeface::getStringWidth(const juce::String& text)
{
    if (chain->ownDrawsAll(text))
        return own->getStringWidth(text);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions(text, glyphs, offsets);
    // Never empty here, since the mixed path begins by adding an offset of 0.
    return offsets.getLast();
}

// Adds one glyph per character and one offset more than that, hidden marks included. If the
// embedded face advances two letters by 0.5 and 0.6 and a system character follows with 0.9, the
// offsets are 0, 0.5, 1.1 and 2.0.
void FallbackTypeface::getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs,
                                         juce::Array<float>& xOffsets)
{
    if (chain->ownDrawsAll(text))
    {
        own->getGlyphPositions(text, glyphs, xOffsets);
        return;
    }

    xOffsets.add(0.0f);
    float x = 0.0f;
    juce::String run;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;
    for (auto t = text.getCharPointer(); !t.isEmpty();)
    {
        // A run that the embedded face draws, with the marks among it left out of the text it
        // is given, so that the pair around a mark keeps its kerning.
        const auto start = t;
        run.clear();
        while (!t.isEmpty())
        {
            const auto r = chain->route(*t);
            if (r != ownFace && r != hidden)
                break;
            const auto c = t.getAndAdvance();
            if (r == ownFace)
                run += c;
        }
        // The loop above took at least one character. If it took none, t stands on a system
        // character, handled at the bottom.
        if (t != start)
        {
            runGlyphs.clearQuick();
            runOffsets.clearQuick();
            if (run.isNotEmpty())
                own->getGlyphPositions(run, runGlyphs, runOffsets);
            int k = 0;
            const float runStart = x;
            // Walks the same stretch again to put the marks back. For A, U+200B, V the embedded
            // face gets "AV"; if it answers 0, 0.6, 1.1, the offsets added are 0.6 for A, 0.6
            // again for the mark and 1.1 for V. k counts only the characters that were in the run.
            for (auto u = start; u != t;)
            {
                const auto c = u.getAndAdvance();
                if (chain->route(c) == ownFace)
                {
                    glyphs.add(runGlyphs[k]);
                    x = runStart + runOffsets[k + 1];
                    ++k;
                }
                else
                    glyphs.add(static_cast<int>(c));
                xOffsets.add(x);
            }
            continue;
        }

        const auto c = t.getAndAdvance();
        float advance = 0.0f;
        // Sure to find the glyph, because the run loop has just routed this character. Only its
        // plain advance is added, so there is no kerning next to a system glyph.
        chain->systemGlyph(c, nullptr, &advance);
        x += advance;
        glyphs.add(static_cast<int>(c));
        xOffsets.add(x);
    }
}

bool FallbackTypeface::getOutlineForGlyph(int glyphNumber, juce::Path& path)
{
    const auto c = static_cast<juce::juce_wchar>(glyphNumber);
    const auto r = chain->route(c);
    if (r == ownFace)
        return own->getOutlineForGlyph(glyphNumber, path);
    if (r == hidden)
    {
        // An empty path with a true result: the mark was handled and has nothing to show.
        path.clear();
        return true;
    }
    return chain->systemGlyph(c, &path, nullptr);
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph(int glyphNumber,
                                                        const juce::AffineTransform& transform,
                                                        float fontHeight)
{
    const auto c = static_cast<juce::juce_wchar>(glyphNumber);
    const auto r = chain->route(c);
    if (r == ownFace)
        return own->getEdgeTableForGlyph(glyphNumber, transform, fontHeight);
    juce::Path path;
    // Null stands for nothing to draw, which covers hidden marks and blank system glyphs such as
    // wide spaces.
    if (r == hidden || !chain->systemGlyph(c, &path, nullptr) || path.isEmpty())
        return nullptr;
    // As JUCE's own outline faces do: no vertical hinting.
    return new juce::EdgeTable(
        path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), path, transform);
}

// A character that no face has reports the embedded family, as that face draws its box.
juce::String FallbackTypeface::familyFor(juce::juce_wchar character)
{
    const auto r = chain->route(character);
    if (r == ownFace)
        return own->getName();
    if (r == hidden)
        return {};
    return chain->systemFamily(r);
}

std::vector<juce::Path> FallbackTypeface::missingGlyphOutlines()
{
    return chain->missingGlyphOutlines();
}
} // namespace studio
