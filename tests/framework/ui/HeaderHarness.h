#pragma once

// A product-like window around the header bar: a real processor (its preset manager, undo
// support and soft bypass), the shell's look, the product's scale steps, and the header at
// the top of the content in the layout asked for. Serves the header tests and the snapshot
// views.

#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/HeaderBar.h"
#include "framework/ui/MenuLook.h"
#include "framework/ui/ScalableEditor.h"
#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>
#include <vector>

namespace sorvan::uitest
{
enum class HeaderLayout
{
    compact, // A: the icon layout with one menu button (the product's own)
    icons,   // B: the icon layout with buttons and a size box
    text     // C: the text layout
};

class HeaderEditor : public plx::ScalableEditor
{
public:
    explicit HeaderEditor(SorvanAudioProcessor& p, HeaderLayout layout = HeaderLayout::compact,
                          const juce::String& name = "SORVAN", int headerWidth = 720)
        : ScalableEditor(p, p.parameters.state),
          header(name, "REVERB", p.presets, p.undo, p.softBypass, *this)
    {
        setLookAndFeel(&look);
        // A header wider than the product's window gets a window as wide.
        designWidth = std::max(designWidth, headerWidth);
        content.addAndMakeVisible(header);
        header.setBounds(0, 0, headerWidth, 48);
        if (layout != HeaderLayout::text)
        {
            header.setLayoutStyle(1);
            header.setShowMakerMark(true);
            header.setDepthLook(true);
            header.setCompactMenu(layout == HeaderLayout::compact);
        }
        baseScale = 1.25f;
        scalePercents = {60, 80, 100, 120, 140, 160};
        restoreSize();
    }

    ~HeaderEditor() override { setLookAndFeel(nullptr); }

    void paintContent(juce::Graphics& g) override { g.fillAll(plx::Colours::background); }

    plx::GunmetalLookAndFeel look;
    plx::HeaderBar header;
};

/** The windows of the header's menu open inside the header's parent, in the order they
    opened: the main menu, then its size submenu. */
inline std::vector<juce::Component*> openMenus(plx::HeaderBar& header)
{
    std::vector<juce::Component*> menus;
    for (auto* c : header.getParentComponent()->getChildren())
        if (c->isVisible() && dynamic_cast<plx::MenuLook*>(&c->getLookAndFeel()) != nullptr)
            menus.push_back(c);
    return menus;
}

/** With the main menu open, opens its size submenu from the keyboard: down through save,
    the guide when there is one and settings to "UI size", then right. */
inline void openSizeSubmenu(plx::HeaderBar& header)
{
    auto menus = openMenus(header);
    if (menus.empty())
        return;
    for (int i = 0; i < (header.onGuide ? 4 : 3); ++i)
        menus.front()->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
    menus.front()->keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
}
} // namespace sorvan::uitest
