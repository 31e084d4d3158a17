#pragma once

// The header menu's own look: a rounded dark panel with 28-unit rows, 14-unit outline
// icons, ticks, sub-menu arrows and right-hand notes. The header makes it when its menu
// first opens and owns it.

#include "framework/ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plx
{
class MenuLook : public juce::LookAndFeel_V4
{
public:
    /** Takes its accent from the look the header draws with (its primary accent when that
        is a GunmetalLookAndFeel, the main text colour otherwise). */
    explicit MenuLook(const juce::LookAndFeel& headerLook);

    /** The icon as a 14 × 14 outline drawable for a menu item; the caller owns it. */
    static std::unique_ptr<juce::Drawable> icon(Icon icon);

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;
    /** These two keep a menu drawn inside its parent component transparent outside its
        rounded panel, whatever the desktop. */
    void preparePopupMenuWindow(juce::Component& window) override;
    void drawResizableFrame(juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;

    const juce::Colour background{0xFF202327};
    const juce::Colour accent;
};
} // namespace plx
