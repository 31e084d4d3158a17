#pragma once

// The maker's top bar of the plug-in window, product-neutral: it knows the product only by
// its name and kind texts and the framework objects it is handed. It shows the name (which
// opens the about overlay), the preset box with stepping and the favourite star, undo and
// redo, saving, settings, guide, the window size and bypass, in three layouts:
//   A (style 1, compact menu): one menu button gathers save, guide, settings and size;
//   B (style 1): icon buttons and a size box;
//   C (style 0): the text layout with the kind beside the name and a SAVE button.
// It polls the preset manager, the undo history and the bypass parameter at 15 Hz and
// repaints only what changed; it is the window's first drop target for presets and packs.
// Message thread only; painting runs under the message thread's lock.

#include "framework/presets/PresetManager.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/PresetBrowser.h"
#include "framework/ui/ScalableEditor.h"
#include "framework/ui/VersionModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plx
{
class UndoSupport;
class SoftBypass;
class MenuLook;

class HeaderBar : public juce::Component, public juce::Timer, public juce::ComponentListener
{
public:
    /** The product name, drawn in the accent (dim while bypassed), with the maker's mark
        and wordmark in the icon layout when asked. */
    class NameButton : public juce::Button
    {
    public:
        explicit NameButton(HeaderBar& owner);
        HeaderBar& owner;

    protected:
        void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    };

    /** The current preset's name in a well; its button text is the name shown. */
    class PresetBox : public juce::Button
    {
    public:
        PresetBox();
        /** The icon layout: the stepping arrows sit inside the box, no chevron. */
        bool inlineArrows = false;
        /** A recessed well instead of a flat outlined box. */
        bool recessed = false;
        /** Space kept free left and right of the centred text, in design units. */
        int textInset = 34;

    protected:
        void paintButton(juce::Graphics&, bool highlighted, bool down) override;
    };

    /** Builds the children, installs the settings provider and the file-drop pair on the
        editor, listens to the editor's size and starts the 15 Hz poll. Sets no bounds. */
    HeaderBar(const juce::String& name, const juce::String& kind, PresetManager& presets, UndoSupport& undo,
              SoftBypass& bypass, ScalableEditor& editor);
    ~HeaderBar() override;

    /** 0: the text layout (C); 1: the icon layout (A with the compact menu, else B). */
    void setLayoutStyle(int style);
    void setShowMakerMark(bool show);
    /** In the icon layout: a lit band and a recessed preset box. */
    void setDepthLook(bool on);
    /** In the icon layout: one menu button instead of save, guide, settings and size. */
    void setCompactMenu(bool on);
    /** The product's guide toggle; the header then offers Guide with this tooltip. */
    void setGuide(std::function<void()> guide, const juce::String& tooltip);

    /** Shows and hides the children for the layout, the compact menu and the guide. */
    void updateVisibility();
    /** Brings the preset name, favourite, undo, redo, bypass and size box up to date,
        touching only what changed; calls onBypassChanged once per change of bypass. */
    void refresh();
    /** Opens the preset browser in the editor's modal slot, in save mode when asked. */
    void showPresetBrowser(bool save);
    /** Opens the settings overlay in the modal slot. */
    void showSettings();
    /** Opens the about overlay in the modal slot. */
    void showVersion();
    /** Opens the main menu (compact layout); a click within 200 ms of its closing does not. */
    void showMenu();
    /** The main menu as it would open now: save, guide, settings, the size submenu with its
        ticks, "too big" and "default" notes, and about. */
    juce::PopupMenu makeMenu();
    /** The menu's result: an id of the main menu or of the size submenu, 0 when dismissed. */
    void menuChosen(int id);
    /** Rebuilds the size box when the size steps changed and selects the current size, or
        shows an in-between size as text. */
    void updateScaleBox();
    /** The width the name button needs, in design units, from the embedded fonts. */
    int nameWidth() const;

    /** What the about overlay shows; the format is the hosting wrapper of the editor's processor. */
    VersionInfo getVersionInfo() const;
    /** Every setting as plain text ("COPY SETTINGS"): the preset, one line per parameter
        ending in "[id = value]", extra state, and the settings shared by all instances. */
    juce::String copySettingsText() const;

    /** The category dropped presets go into: the user folder in view in an open browser,
        else the last one a browser showed, else the current preset's, else "User". */
    juce::String importCategory() const;
    /** The drop hint for dragged paths; empty when nothing in them is importable. */
    juce::String describeDrop(const juce::StringArray& paths) const;
    /** Imports the dropped paths, loads a single dropped preset and shows the result in the
        preset browser. */
    void handleDrop(const juce::StringArray& paths);

    void paint(juce::Graphics&) override;
    void resized() override;

    /** Called with the new state when refresh sees bypass change. */
    std::function<void(bool)> onBypassChanged;
    const juce::String name;
    const juce::String kind;
    /** Shown by the about overlay instead of name when not empty. */
    juce::String nameOverride;
    /** Appended to the version, after a blank, when not empty. */
    juce::String versionNote;
    PresetManager& presetManager;
    UndoSupport& undoSupport;
    SoftBypass& softBypass;
    ScalableEditor& editor;

    NameButton nameButton{*this};
    IconButton previousButton{"Previous preset", Icon::previous};
    IconButton nextButton{"Next preset", Icon::next};
    IconButton favouriteButton{"Favourite", Icon::favourite};
    PresetBox presetBox;
    juce::TextButton saveButton{"SAVE"};
    IconButton undoButton{"Undo", Icon::undo};
    IconButton redoButton{"Redo", Icon::redo};
    IconButton settingsButton{"Settings", Icon::settings};
    juce::ComboBox sizeBox;
    IconButton savePresetButton{"Save preset", Icon::save};
    IconButton guideButton{"Guide", Icon::guide};
    IconButton menuButton{"Menu", Icon::menu};
    IconButton bypassButton{"Bypass", Icon::power};
    std::unique_ptr<MenuLook> menuLook;
    /** Lies over the header's parent, under the open menu, and takes the click that closes
        the menu, which the framework would otherwise pass on to whatever lies beneath. */
    juce::Component menuClickCatcher;
    std::function<void()> onGuide;
    int layoutStyle = 0;
    /** In the icon layout, when positive: the first nameSplit characters in the text colour. */
    int nameSplit = -1;
    bool showMakerMark = false;
    bool depthLook = false;
    bool compactMenu = false;
    /** Undo and redo's 64 × 28 area in the compact layout. */
    juce::Rectangle<int> undoGroup;
    /** Millisecond counter when the main menu last closed. */
    juce::uint32 menuClosedAt = 0;
    /** The product's section at the top of the settings overlay. */
    std::function<std::unique_ptr<juce::Component>()> makeExtraSettings;
    /** An extra footer action offered by every preset browser the header opens. */
    PresetBrowser::Action browserAction;
    /** Height of the extra settings section, in design units. */
    int extraSettingsHeight = 0;
    /** The bypassed state the last refresh saw. */
    bool lastBypassed = false;
    /** The size the poll last put into the box: a different selection is the user's choice,
        whose change message is still on its way. */
    int shownSizeId = 0;

    /** refresh, 15 times a second. */
    void timerCallback() override;
    /** Follows the window's size in the size box; moves alone do nothing. */
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

private:
    /** The bypass parameter is present and on. */
    bool isBypassed() const;
    void toggleBypass();
    void layoutCompact(int y);
    void layoutIcons(int y);
    void layoutText(int y);
    /** Current and default size in percent of the base scale. */
    int currentPercent() const;
    int defaultPercent() const;
    /** The preset browser open in the modal slot and visible, or null. */
    PresetBrowser* openBrowser() const;
    /** The open browser, opened first when there is none: the header has no notice line of
        its own, so what it reports shows there. */
    PresetBrowser& browserForNotice();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeaderBar)
};
} // namespace plx
