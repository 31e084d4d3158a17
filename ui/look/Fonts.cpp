/*
 * Makes the two embedded faces and answers requests for the default sans-serif family with one of
 * them, chosen by style name; other families go to JUCE's own lookup.
 */
#include "ui/look/Fonts.h"

#include "ui/look/FallbackTypeface.h"

#include <BinaryData.h>

namespace studio
{
namespace
{
// Compares whole words without regard to case: "Bold Italic" counts as bold, "SemiBold" does not.
bool namesBold(const juce::String& style)
{
    juce::StringArray words;
    words.addTokens(style, " ", {});
    return words.contains("bold", true);
}
} // namespace

Fonts::Shared::Shared()
    : medium(new FallbackTypeface(BinaryData::InterMedium_otf,
                                  static_cast<size_t>(BinaryData::InterMedium_otfSize), false)),
      semiBold(new FallbackTypeface(BinaryData::InterSemiBold_otf,
                                    static_cast<size_t>(BinaryData::InterSemiBold_otfSize), true))
{
    // Runs once both faces exist, so the first font request already finds them.
    juce::Desktop::getInstance().setDefaultLookAndFeel(this);
}

Fonts::Shared::~Shared()
{
    if (&juce::Desktop::getInstance().getDefaultLookAndFeel() == this)
        juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
    semiBold = nullptr;
    medium = nullptr;
}

juce::Typeface::Ptr Fonts::Shared::getTypefaceForFont(const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName() && medium != nullptr &&
        semiBold != nullptr)
        return namesBold(font.getTypefaceStyle()) ? semiBold : medium;
    return juce::LookAndFeel::getTypefaceForFont(font);
}
} // namespace studio
