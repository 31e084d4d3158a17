/*
 * Checks vector icons, the buttons that draw them and the popup menu look, by geometry where a
 * path is at hand and by reading back pixels where it is not. The icon tests call makeIcon
 * directly and compare its path with figures in a 16-unit design box. The button tests paint
 * through a probe into a transparent software image at 8 or 4 pixels per unit, then turn design
 * coordinates into pixel positions or add up coverage along a row. The menu tests ask the look for
 * its measures and find where a drawn item leaves ink.
 */
#include "framework/ui/IconButton.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/MenuLook.h"
#include "framework/ui/TextWidth.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using plx::Icon;
using plx::IconButton;

// The tests take the icon values to run from 0 to 16 without a gap. With a further icon, this
// count and the 17 in the unknown-value test have to move together, or the new icon goes unchecked
// here and fails there.
constexpr int iconCount = 17;

Icon iconAt(int i)
{
    return static_cast<Icon>(i);
}

// Strokes included (round caps at the thickest stroke a button uses), every icon stays
// inside the largest square centred in the area it was made for; the gear's tooth corners
// touch its edge (within 0.02 of the 16-unit box).
TEST(Icons, EveryIconDrawsInsideItsBox)
{
    // A wide, a square and a tall area, two of them away from the origin, so that centring along
    // either axis and the area's own offset both count.
    for (const auto area : {juce::Rectangle<float>(3, 5, 40, 24), juce::Rectangle<float>(0, 0, 16, 16),
                            juce::Rectangle<float>(10, 2, 14, 50)})
    {
        const float m = std::min(area.getWidth(), area.getHeight());
        // For the 40 × 24 area at (3, 5), m is 24 and the centre (23, 17): the square spans x 11
        // to 35 and y 5 to 29, widened by 0.03 on each side.
        const auto square =
            juce::Rectangle<float>(m, m).withCentre(area.getCentre()).expanded(0.02f * m / 16.0f);
        for (int i = 0; i < iconCount; ++i)
        {
            const auto path = IconButton::makeIcon(iconAt(i), area);
            ASSERT_FALSE(path.isEmpty()) << i;
            juce::Path stroked;
            // The stroke scales with the icon: 1.8 in a 16-unit box becomes 2.7 where m is 24.
            juce::PathStrokeType(m / 16.0f * 1.8f, juce::PathStrokeType::curved,
                                 juce::PathStrokeType::rounded)
                .createStrokedPath(stroked, path);
            EXPECT_TRUE(square.contains(stroked.getBounds()))
                << "icon " << i << " in " << area.toString() << ": " << stroked.getBounds().toString();
        }
    }
}

TEST(Icons, UnknownValueGivesAnEmptyPath)
{
    // 17 is the first value past the last icon and -1 the one before the first, so both ends of
    // the range are tried.
    EXPECT_TRUE(IconButton::makeIcon(iconAt(17), {0, 0, 16, 16}).isEmpty());
    EXPECT_TRUE(IconButton::makeIcon(iconAt(-1), {0, 0, 16, 16}).isEmpty());
}

TEST(Icons, WideAreaCentresTheDesignBox)
{
    // In a 32 × 16 area the 16-unit box starts at x = 8. The cross spans 3.5 to 12.5 of that box
    // on both axes, hence x = 8 + 3.5 = 11.5 but y = 3.5.
    const auto cross = IconButton::makeIcon(Icon::close, {0, 0, 32, 16}).getBounds();
    EXPECT_FLOAT_EQ(cross.getX(), 11.5f);
    EXPECT_FLOAT_EQ(cross.getY(), 3.5f);
    EXPECT_FLOAT_EQ(cross.getWidth(), 9.0f);
    EXPECT_FLOAT_EQ(cross.getHeight(), 9.0f);
}

TEST(Icons, StarHasItsTenCorners)
{
    // The corners run from the top tip, outer and inner in turn, around the centre (8, 8.4). Outer
    // ones lie 7.2 from it (8.4 - 1.2) and inner ones 3 (11.4 - 8.4).
    const juce::Point<float> expected[] = {
        {8, 1.2f},  {9.763f, 5.973f},  {14.848f, 6.175f}, {10.853f, 9.327f}, {12.232f, 14.225f},
        {8, 11.4f}, {3.768f, 14.225f}, {5.147f, 9.327f},  {1.152f, 6.175f},  {6.237f, 5.973f}};
    const auto star = IconButton::makeIcon(Icon::favourite, {0, 0, 16, 16});
    juce::Path::Iterator it(star);
    int n = 0;
    // The start point and the line ends both carry their position in x1 and y1, so one loop reads
    // them alike. The closing element has no corner of its own and ends the walk.
    while (it.next() && it.elementType != juce::Path::Iterator::closePath)
    {
        // Stops the test before a path with extra corners reads past the end of the expected ones.
        ASSERT_LT(n, 10);
        EXPECT_NEAR(it.x1, expected[n].x, 0.001f) << "corner " << n;
        EXPECT_NEAR(it.y1, expected[n].y, 0.001f) << "corner " << n;
        ++n;
    }
    EXPECT_EQ(n, 10);
}

// Makes paintButton callable from the tests, which can then hand in the hover and pressed flags
// without a mouse or a window.
struct Probe : IconButton
{
    using IconButton::IconButton;
    using IconButton::paintButton;
};

// Paints the button alone, with its units enlarged by `scale`. The image starts fully transparent,
// so alpha read from it comes from the button's own drawing.
juce::Image paintProbe(Probe& b, bool highlighted, bool down, float scale = 1.0f)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(b.getWidth()) * scale),
                      juce::roundToInt(static_cast<float>(b.getHeight()) * scale), true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    b.paintButton(g, highlighted, down);
    return image;
}

// The menu icon's lines are 12/16 of the icon wide plus one stroke thickness (round caps):
// its drawn width measures icon size and stroke. No body is drawn under a foreign look.
TEST(IconButtons, IconSizeAndStrokeFollowHeightAndStyle)
{
    struct Case
    {
        int height;
        bool bare;
        float iconSize, stroke;
    };
    juce::LookAndFeel_V4 foreign;
    // The stroke is 1.8/16 of the icon with a body and 1.5/16 when bare: 9 × 1.8 / 16 = 1.0125 and
    // 15 × 1.5 / 16 = 1.40625. The expected line widths are therefore 13.8, 7.7625 and 12.65625
    // units.
    for (const auto c :
         {Case{28, false, 16, 1.8f}, Case{20, false, 9, 1.0125f}, Case{28, true, 15, 1.40625f}})
    {
        Probe button("menu", Icon::menu);
        button.setLookAndFeel(&foreign);
        button.bare = c.bare;
        button.setSize(60, c.height);
        constexpr float scale = 8.0f;
        const auto image = paintProbe(button, false, false, scale);
        button.setLookAndFeel(nullptr);

        // The middle line lies at y = 8/16 of the icon box, the box centred in the body.
        const int row = juce::roundToInt((static_cast<float>(c.height - 1) / 2.0f) * scale);
        // Summing alpha counts partly covered edge pixels by their share, so the sum divided by
        // the scale is the line's length in units. The row runs through the line's middle, where
        // the round caps reach out furthest.
        float coverage = 0.0f;
        for (int x = 0; x < image.getWidth(); ++x)
            coverage += image.getPixelAt(x, row).getFloatAlpha();
        EXPECT_NEAR(coverage / scale, c.iconSize * 12.0f / 16.0f + c.stroke, 0.15f)
            << c.height << (c.bare ? " bare" : "");
    }
}

// One state of the star and what its pixels have to show. The hover flag goes straight to the
// paint call; the other states are set on the button first.
struct IconStyle
{
    const char* name;
    bool bare, on, fillWhenOn, enabled, highlighted;
    juce::Colour stroke; // colour on the star's outline
    bool centreFilled;   // the star's middle carries the icon colour
    bool plate;          // a faint plate outside the icon
};

// The favourite star in every style a header or row shows it.
TEST(IconButtons, StarColoursAndFills)
{
    const auto accent = plx::Accents::sorvan.primary;
    const auto dimBright = plx::Colours::textDim.brighter(0.25f);
    // With a body, the on state takes textOnAccent; bare, it takes the accent itself. Hovering
    // brightens a bare star only while it is off, and a disabled one gets no plate even when
    // hovered.
    const IconStyle cases[] = {
        {"bodied off", false, false, true, true, false, plx::Colours::text, false, false},
        {"bodied on, filled", false, true, true, true, false, plx::Colours::textOnAccent, true, false},
        {"bodied on, outline only", false, true, false, true, false, plx::Colours::textOnAccent, false,
         false},
        {"bare off", true, false, true, true, false, dimBright, false, false},
        {"bare off hovered", true, false, true, true, true, plx::Colours::text, false, true},
        {"bare on", true, true, true, true, false, accent, true, false},
        {"bare on hovered stays accent", true, true, true, true, true, accent, true, true},
        {"bare disabled hovered", true, false, true, false, true,
         plx::Colours::textDim.withAlpha((juce::uint8)0x59), false, false},
    };
    plx::GunmetalLookAndFeel look;
    for (const auto& c : cases)
    {
        Probe star("favourite", Icon::favourite);
        star.setLookAndFeel(&look);
        star.bare = c.bare;
        star.fillWhenOn = c.fillWhenOn;
        star.setToggleState(c.on, juce::dontSendNotification);
        star.setEnabled(c.enabled);
        star.setSize(28, 28);
        constexpr float scale = 4.0f;
        const auto image = paintProbe(star, c.highlighted, false, scale);
        star.setLookAndFeel(nullptr);

        // Icon box: bodied 16 at (6, 5.5), bare 15 at (6.5, 6); the star's top tip at
        // (8, 1.2) of 16, its middle at (8, 8.4).
        const float s = c.bare ? 15.0f : 16.0f;
        const float bx = 0.5f + (27.0f - s) / 2.0f, by = (27.0f - s) / 2.0f;
        // Turns a point of the 16-unit design box into a pixel. For the bodied star's tip, (8,
        // 1.9) gives x = (6 + 8) × 4 = 56 and y = (5.5 + 1.9) × 4 = 29.6, read at 30.
        const auto at = [&](float u, float v) {
            return image.getPixelAt(juce::roundToInt((bx + u * s / 16.0f) * scale),
                                    juce::roundToInt((by + v * s / 16.0f) * scale));
        };
        // Probed 0.7 below the tip's corner, where the strokes of both edges meet and cover the
        // whole pixel. On the corner itself, antialiasing would thin the colour.
        const auto tip = at(8.0f, 1.9f);
        EXPECT_NEAR(tip.getRed(), c.stroke.getRed(), 3) << c.name;
        EXPECT_NEAR(tip.getGreen(), c.stroke.getGreen(), 3) << c.name;
        EXPECT_NEAR(tip.getBlue(), c.stroke.getBlue(), 3) << c.name;
        EXPECT_NEAR(tip.getAlpha(), c.stroke.getAlpha(), 3) << c.name;

        const auto middle = at(8.0f, 8.4f);
        // An unfilled middle has to fail this match, so the whole condition is compared with the
        // flag. The alpha test keeps a transparent pixel, whose red reads 0, from passing as a
        // fill in a colour with little red.
        EXPECT_EQ(std::abs(middle.getRed() - c.stroke.getRed()) <= 3 && middle.getAlpha() > 0, c.centreFilled)
            << c.name;
        if (c.bare)
            EXPECT_EQ(image.getPixelAt(2 * (int)scale, 14 * (int)scale).getAlpha() > 0, c.plate) << c.name;
    }
}

TEST(MenuLook, ItemSizesAndAccent)
{
    plx::GunmetalLookAndFeel gunmetal;
    juce::LookAndFeel_V4 foreign;
    // The accent is taken from a Gunmetal look; under another look the plain text colour stands in
    // for it.
    plx::MenuLook menu(gunmetal), plain(foreign);
    EXPECT_EQ(menu.accent, plx::Accents::sorvan.primary);
    EXPECT_EQ(plain.accent, plx::Colours::text);
    // The alpha is one step short of opaque on purpose of the check: JUCE makes a menu's window
    // opaque when this colour is.
    EXPECT_EQ(menu.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xFE202327));

    int w = 0, h = 0;
    // A separator's size does not depend on its text: 50 × 9 whatever is passed. The item below
    // likewise ignores the suggested height of 20 and stays at 28.
    menu.getIdealPopupMenuItemSize("whatever text", true, 20, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 9);
    menu.getIdealPopupMenuItemSize("Window size", false, 20, w, h);
    EXPECT_EQ(h, 28);
    EXPECT_EQ(w, static_cast<int>(
                     std::ceil(plx::textWidth(plx::GunmetalLookAndFeel::font(13, false), "Window size"))) +
                     68);
    EXPECT_EQ(menu.getPopupMenuBorderSize(), 5);
}

// With a sub-menu, the arrow takes the last 10 units, then up to 6 units of gap, and the
// right-hand note ends where the gap begins.
TEST(MenuLook, RightHandNoteEndsBeforeTheSubMenuArrow)
{
    plx::GunmetalLookAndFeel gunmetal;
    plx::MenuLook menu(gunmetal);
    const juce::Rectangle<int> area(0, 0, 200, 28);
    juce::Image image(juce::Image::ARGB, 200, 28, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        // The item's own text is empty and it is neither highlighted nor ticked, so the only ink
        // is the note and the arrow.
        menu.drawPopupMenuItem(g, area, false, true, false, false, true, "", "125 %", nullptr, nullptr);
    }
    // Text area 34 … 190; the arrow's 10 units are 180 … 190; the note ends at 174.
    int lastNote = -1, firstArrow = 1000;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 28; ++y)
            if (image.getPixelAt(x, y).getAlpha() > 40)
            {
                // 178 lies in the empty gap between the note's end at 174 and the arrow's area
                // from 180, so it parts the two. If either draws nothing, its starting value of -1
                // or 1000 fails the bounds below.
                if (x < 178)
                    lastNote = std::max(lastNote, x);
                else
                    firstArrow = std::min(firstArrow, x);
            }
    EXPECT_LE(lastNote, 174);
    EXPECT_GE(lastNote, 168);
    EXPECT_GE(firstArrow, 181);
    EXPECT_LE(firstArrow, 184);
}
} // namespace
