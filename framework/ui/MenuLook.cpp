#include "framework/ui/MenuLook.h"

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"

#include <algorithm>
#include <cmath>

namespace plx
{
namespace
{
juce::Colour accentOf(const juce::LookAndFeel& look)
{
    const auto* gunmetal = dynamic_cast<const GunmetalLookAndFeel*>(&look);
    return gunmetal != nullptr ? gunmetal->accent.primary : Colours::text;
}

void strokeChain(juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness)
{
    juce::Path p;
    auto it = points.begin();
    p.startNewSubPath(*it);
    for (++it; it != points.end(); ++it)
        p.lineTo(*it);
    g.strokePath(
        p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

const juce::Colour& dimIcon()
{
    static const auto colour = Colours::textDim.brighter(0.25f);
    return colour;
}
} // namespace

MenuLook::MenuLook(const juce::LookAndFeel& headerLook) : accent(accentOf(headerLook))
{
    // Alpha just below opaque: the menu window then counts as transparent, so the corners
    // outside the rounded panel stay clear.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFE202327));
    setColour(juce::PopupMenu::textColourId, Colours::text);
}

std::unique_ptr<juce::Drawable> MenuLook::icon(Icon i)
{
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath(IconButton::makeIcon(i, {0.0f, 0.0f, 14.0f, 14.0f}));
    d->setFill(juce::Colours::transparentBlack);
    d->setStrokeFill(dimIcon());
    d->setStrokeType(juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return d;
}

void MenuLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const juce::Rectangle<float> rr(0.5f, 0.5f, static_cast<float>(std::max(width - 1, 0)),
                                    static_cast<float>(std::max(height - 1, 0)));
    g.setColour(background);
    g.fillRoundedRectangle(rr, 8.0f);
    g.setColour(juce::Colour(0x17FFFFFF));
    g.drawRoundedRectangle(rr, 8.0f, 1.0f);
}

void MenuLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                 bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                 const juce::String& text, const juce::String& shortcutKeyText,
                                 const juce::Drawable* iconDrawable, const juce::Colour*)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        g.setColour(juce::Colour(0x12FFFFFF));
        g.fillRect(x + 6, y + (h - 1) / 2, w - 12, 1);
        return;
    }

    if (isActive && isHighlighted)
    {
        g.setColour(juce::Colour(0x12FFFFFF));
        g.fillRoundedRectangle(static_cast<float>(x + 1), static_cast<float>(y + 1),
                               static_cast<float>(std::max(w - 2, 0)), static_cast<float>(std::max(h - 2, 0)),
                               5.0f);
    }

    const float bx = static_cast<float>(x + 12);
    const float by = static_cast<float>(y + (h - 14) / 2);
    if (isTicked)
    {
        g.setColour(accent);
        strokeChain(g, {{bx + 1.5f, by + 7.0f}, {bx + 5.0f, by + 10.5f}, {bx + 12.5f, by + 3.0f}}, 1.6f);
    }
    else if (iconDrawable != nullptr)
    {
        iconDrawable->drawWithin(g, {bx, by, 14.0f, 14.0f}, juce::RectanglePlacement::centred,
                                 isActive ? 1.0f : 0.4f);
    }

    const int tx = x + 34;
    int aw = std::max(std::max(x + w - tx, 0) - 10, 0);
    if (hasSubMenu)
    {
        const int wa = std::min(aw, 10);
        const float c = static_cast<float>(tx + aw - wa) + static_cast<float>(wa) / 2.0f;
        const float mid = static_cast<float>(y) + static_cast<float>(h) / 2.0f;
        g.setColour(dimIcon());
        strokeChain(g, {{c - 2.0f, mid - 4.0f}, {c + 2.0f, mid}, {c - 2.0f, mid + 4.0f}}, 1.4f);
        aw = (aw - wa) - std::min(aw - wa, 6);
    }

    g.setFont(GunmetalLookAndFeel::font(13.0f, false));
    const juce::Rectangle<int> textArea(tx, y, aw, h);
    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour(Colours::textDim.withAlpha(static_cast<juce::uint8>(isActive ? 0xD9 : 0x66)));
        g.drawText(shortcutKeyText, textArea, juce::Justification::centredRight, false);
    }
    auto colour = isTicked ? accent : Colours::text;
    if (!isActive)
        colour = colour.withAlpha(static_cast<juce::uint8>(0x66));
    g.setColour(colour);
    g.drawText(text, textArea, juce::Justification::centredLeft, true);
}

juce::Font MenuLook::getPopupMenuFont()
{
    return GunmetalLookAndFeel::font(13.0f, false);
}

void MenuLook::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                         int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }
    idealHeight = 28;
    idealWidth = static_cast<int>(std::ceil(textWidth(GunmetalLookAndFeel::font(13.0f, false), text))) + 68;
}

int MenuLook::getPopupMenuBorderSize()
{
    return 5;
}

void MenuLook::drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
    // The framework frames a menu shown inside a parent with a dark square, which would mark
    // the corners outside the rounded panel; the panel draws its own outline.
}

void MenuLook::preparePopupMenuWindow(juce::Component& window)
{
    // The framework takes every menu for opaque when the desktop can't show semi-transparent
    // windows (X11 without a compositor) and fills it white before the panel is drawn. This
    // menu is drawn inside the editor, not as a window of its own, so its corners can stay
    // clear whatever the desktop; a menu on the desktop keeps the framework's choice.
    if (!window.isOnDesktop())
        window.setOpaque(false);
}
} // namespace plx
