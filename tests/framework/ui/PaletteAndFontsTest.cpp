#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"

#include <gtest/gtest.h>

namespace
{
TEST(Palette, ProductAccentCarriesTheWarningRed)
{
    EXPECT_EQ(plx::Accents::sorvan.primary, juce::Colour(0xFF4CC3F0));
    EXPECT_EQ(plx::Accents::sorvan.secondary, juce::Colour(0xFF7F9CF5));
    EXPECT_EQ(plx::Accents::sorvan.warning, juce::Colour(0xFFEF3B36));
    EXPECT_EQ(plx::Accents::sorvan.warning, plx::Accents::warningRed);
}

// The look takes every accent-derived colour from the record it is built with, so another
// product's accent reaches the framework's own widgets too.
TEST(Palette, LookDerivesWidgetColoursFromItsAccent)
{
    const plx::Accent green{juce::Colour(0xFF00FF00), juce::Colour(0xFF0000FF), plx::Accents::warningRed};
    plx::GunmetalLookAndFeel look(green);
    EXPECT_EQ(look.accent.primary, green.primary);

    struct Case
    {
        int id;
        juce::Colour expected;
    };
    const Case cases[] = {
        {juce::ComboBox::arrowColourId, green.primary},
        {juce::CaretComponent::caretColourId, green.primary},
        {juce::TextEditor::highlightColourId, green.primary.withAlpha(static_cast<juce::uint8>(0x66))},
        {juce::PopupMenu::highlightedBackgroundColourId,
         green.primary.withAlpha(static_cast<juce::uint8>(0x59))},
        {juce::TextButton::buttonOnColourId, green.primary},
        {juce::ResizableWindow::backgroundColourId, plx::Colours::background},
        {juce::ListBox::backgroundColourId, plx::Colours::display},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look.findColour(c.id), c.expected) << "colour id 0x" << juce::String::toHexString(c.id);
}

// Tracking is extra space per character in design units whatever the size: the gap added
// to a text is the same at 10 and at 20 units.
TEST(Fonts, SpacedFontAddsTheSameGapAtEverySize)
{
    const juce::String text = "REVERB";
    for (const float size : {10.0f, 20.0f})
    {
        const auto plain = plx::GunmetalLookAndFeel::font(size, true);
        const auto spaced = plx::GunmetalLookAndFeel::spacedFont(size, true, 1.5f);
        EXPECT_NEAR(plx::textWidth(spaced, text) - plx::textWidth(plain, text), 1.5f * text.length(), 0.01f)
            << "size " << size;
        EXPECT_FLOAT_EQ(spaced.getHeight(), size);
        EXPECT_TRUE(spaced.isBold());
    }
    EXPECT_FLOAT_EQ(plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.5f).getExtraKerningFactor(), 0.15f);
}

// The default look of the test program resolves fonts that name no typeface to the
// embedded faces, as the product's does: plain and bold measure differently and neither is
// the framework's fallback.
TEST(Fonts, FacadeFontsResolveToTheEmbeddedFaces)
{
    const auto plain = plx::GunmetalLookAndFeel::font(14.0f, false);
    const auto bold = plx::GunmetalLookAndFeel::font(14.0f, true);
    EXPECT_EQ(plain.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ(bold.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ(plain.getTypefacePtr()->getStyle(), "Medium");
    EXPECT_EQ(bold.getTypefacePtr()->getStyle(), "Semi Bold");
    EXPECT_GT(plx::textWidth(bold, "Hall"), plx::textWidth(plain, "Hall"));
    EXPECT_FLOAT_EQ(plx::textWidth(plain, ""), 0.0f);
}
} // namespace
