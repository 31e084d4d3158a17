/*
 * Runs the bar at the top of the editor: its buttons act on the presets, undo history, bypass
 * parameter and window size, and open overlays that the editor owns. Most state is not cached;
 * actions change the underlying object and then call refresh(), which reads everything back, and a
 * timer does the same to catch changes made elsewhere. One of three layouts places the children,
 * depending on the layout style and the compact flag. Visibility has to be settled before layout,
 * since two of the layouts reserve a slot for the guide button by asking whether it is visible.
 */
#include "framework/ui/HeaderBar.h"

#include "framework/audio/SoftBypass.h"
#include "framework/presets/JsonText.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/presets/UndoSupport.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/MenuLook.h"
#include "framework/ui/SettingsModal.h"
#include "framework/ui/TextWidth.h"

#include <cmath>

namespace plx
{
namespace
{
const juce::String legalNotice{juce::CharPointer_UTF8("\xc2\xa9 2026 Quenlid")};

int ceilWidth(const juce::Font& font, const juce::String& text)
{
    // Rounds up so that a fractional width does not clip the last character.
    return static_cast<int>(std::ceil(textWidth(font, text)));
}

// Cuts slots from the right end of a row: take gives the next slot of min(n, what is left).
struct RightCutter
{
    // x stays at the row's left edge while width shrinks with each cut. From {16, 268}, take(32)
    // returns a slot from 252 to 284 and leaves a width of 236.
    int x, width;

    juce::Rectangle<int> take(int n, int y, int h)
    {
        // Once the row is used up, further slots come back with zero width rather than a negative
        // one, so buttons vanish instead of overlapping.
        const int w = std::min(n, width);
        width -= w;
        return {x + width, y, w, h};
    }
    void gap(int n) { width -= std::min(n, width); }
    int right() const { return x + width; }
};
} // namespace

HeaderBar::HeaderBar(const juce::String& n, const juce::String& k, PresetManager& presets, UndoSupport& undo,
                     SoftBypass& bypass, ScalableEditor& e)
    : name(n), kind(k), presetManager(presets), undoSupport(undo), softBypass(bypass), editor(e)
{
    // Captures a copy of the plugin name instead of this, so the provider does not depend on the
    // bar's lifetime.
    editor.settingsProvider = [pluginName = presets.pluginName]() -> juce::PropertiesFile& {
        return PresetManager::settingsFor(pluginName);
    };

    nameButton.setTooltip("Version");
    previousButton.setTooltip("Previous preset");
    nextButton.setTooltip("Next preset");
    favouriteButton.setTooltip("Mark this preset as a favourite");
    presetBox.setTooltip("Browse, rename and delete presets");
    saveButton.setTooltip("Save the current settings as a preset of your own");
    undoButton.setTooltip("Undo");
    redoButton.setTooltip("Redo");
    settingsButton.setTooltip("Settings");
    sizeBox.setTooltip("Window size. You can also drag the corner");
    savePresetButton.setTooltip("Save the current settings as a preset of your own");
    menuButton.setTooltip("Save, guide, settings and size");
    bypassButton.setTooltip("Bypass. Turn off to hear the track without the plugin");
    nameButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    favouriteButton.fillWhenOn = true;

    nameButton.onClick = [this] { showVersion(); };
    // Refreshes at once so that the new name appears without waiting for the next timer tick.
    previousButton.onClick = [this] {
        presetManager.step(-1);
        refresh();
    };
    nextButton.onClick = [this] {
        presetManager.step(1);
        refresh();
    };
    presetBox.onClick = [this] { showPresetBrowser(false); };
    favouriteButton.onClick = [this] {
        // The name is read once, so the check, the change and any failure notice all concern the
        // same preset. The refresh afterwards shows the stored state, whether or not the change
        // succeeded.
        const auto current = presetManager.getName();
        const bool on = !presetManager.isFavourite(current);
        if (const auto changed = presetManager.setFavourite(current, on); changed.failed())
            browserForNotice().showNotice(favouriteFailure(current, on, changed));
        refresh();
    };
    saveButton.onClick = [this] { showPresetBrowser(true); };
    undoButton.onClick = [this] {
        undoSupport.undo();
        refresh();
    };
    redoButton.onClick = [this] {
        undoSupport.redo();
        refresh();
    };
    settingsButton.onClick = [this] { showSettings(); };
    updateScaleBox();
    sizeBox.onChange = [this] {
        // Item ids are the percentages themselves. JUCE reports 0 when nothing is selected, and
        // that leaves the scale alone.
        const int id = sizeBox.getSelectedId();
        shownSizeId = id;
        if (id >= 1)
            editor.setScale(editor.scaleForPercent(id));
    };

    editor.setFileDrop({[this](const juce::StringArray& paths) { return describeDrop(paths); },
                        [this](const juce::StringArray& paths) { handleDrop(paths); }});

    savePresetButton.onClick = [this] { showPresetBrowser(true); };
    guideButton.onClick = [this] {
        if (onGuide)
            onGuide();
    };
    // The button is lit while the plugin is active, so its toggle state is the reverse of the
    // bypass state. Setting it silently avoids triggering a click that would flip the parameter.
    bypassButton.setToggleState(!isBypassed(), juce::dontSendNotification);
    bypassButton.onClick = [this] { toggleBypass(); };
    menuButton.bare = true;
    menuButton.onClick = [this] { showMenu(); };

    for (auto* child : std::initializer_list<juce::Component*>{
             &bypassButton, &nameButton, &presetBox, &previousButton, &nextButton, &favouriteButton,
             &saveButton, &undoButton, &redoButton, &settingsButton, &sizeBox})
        addAndMakeVisible(child);
    // These are added hidden; updateVisibility() shows them when the layout calls for them.
    for (auto* child : std::initializer_list<juce::Component*>{&savePresetButton, &guideButton, &menuButton})
        addChildComponent(child);

    editor.addComponentListener(this);
    refresh();
    startTimerHz(15);
}

HeaderBar::~HeaderBar()
{
    // Both kinds of callback are stopped before the members are destroyed, so neither can reach a
    // half-destroyed bar. The editor has to outlive the bar for this.
    stopTimer();
    editor.removeComponentListener(this);
}

void HeaderBar::setLayoutStyle(int style)
{
    layoutStyle = style;
    if (style == 1)
    {
        presetBox.inlineArrows = true;
        presetBox.repaint();
        for (auto* b : {&previousButton, &nextButton, &favouriteButton, &undoButton, &redoButton,
                        &settingsButton, &savePresetButton, &guideButton, &menuButton, &bypassButton})
        {
            b->bare = true;
            b->repaint();
        }
    }
    // The order matters: the layouts look at the guide button's visibility. JUCE calls resized()
    // by itself when the bounds change, which a new style does not cause, so it is called here.
    updateVisibility();
    resized();
    repaint();
}

void HeaderBar::setShowMakerMark(bool show)
{
    showMakerMark = show;
    // The mark can widen the name area, which moves whatever is placed after it.
    resized();
    repaint();
}

void HeaderBar::setDepthLook(bool on)
{
    // Affects painting alone, so no new layout is needed.
    depthLook = on;
    presetBox.recessed = on;
    presetBox.repaint();
    repaint();
}

void HeaderBar::setCompactMenu(bool on)
{
    compactMenu = on;
    updateVisibility();
    resized();
    repaint();
}

void HeaderBar::setGuide(std::function<void()> guide, const juce::String& tooltip)
{
    // An empty function is allowed and hides the guide button; the new layout then gives its slot
    // back to the row.
    onGuide = std::move(guide);
    guideButton.setTooltip(tooltip);
    updateVisibility();
    resized();
}

void HeaderBar::updateVisibility()
{
    // The compact flag has no effect outside style 1. When it applies, the menu button stands in
    // for the save, guide, settings and size controls.
    const bool compact = layoutStyle == 1 && compactMenu;
    saveButton.setVisible(layoutStyle != 1);
    savePresetButton.setVisible(layoutStyle == 1 && !compact);
    guideButton.setVisible(onGuide != nullptr && !compact);
    settingsButton.setVisible(!compact);
    sizeBox.setVisible(!compact);
    menuButton.setVisible(compact);
}

bool HeaderBar::isBypassed() const
{
    // Without a bypass parameter the plugin counts as active. getValue() is the normalised 0 to 1
    // value, so 0.5 is the dividing line.
    return softBypass.bypass != nullptr &&
           static_cast<juce::AudioProcessorParameter*>(softBypass.bypass)->getValue() >= 0.5f;
}

void HeaderBar::toggleBypass()
{
    if (juce::AudioProcessorParameter* parameter = softBypass.bypass)
    {
        // The gesture calls tell the host where the edit begins and ends, so that it can record
        // the toggle as one automation move.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }
    refresh();
}

void HeaderBar::refresh()
{
    const auto current = presetManager.getName();
    // An asterisk marks unsaved changes. The comparison below skips the button update on ticks
    // where the text is the same.
    const auto text = presetManager.dirty.load() ? current + " *" : current;
    if (presetBox.getButtonText() != text)
        presetBox.setButtonText(text);
    favouriteButton.setToggleState(presetManager.isFavourite(current), juce::dontSendNotification);
    undoButton.setEnabled(undoSupport.manager.canUndo());
    redoButton.setEnabled(undoSupport.manager.canRedo());

    const bool bypassed = isBypassed();
    bypassButton.setToggleState(!bypassed, juce::dontSendNotification);
    if (bypassed != lastBypassed)
    {
        // Stored before the callback runs, so a callback that leads back into refresh() does not
        // announce the same change twice.
        lastBypassed = bypassed;
        repaint();
        if (onBypassChanged)
            onBypassChanged(bypassed);
    }
    updateScaleBox();
}

void HeaderBar::timerCallback()
{
    refresh();
}

int HeaderBar::nameWidth() const
{
    const auto font = layoutStyle == 1 ? GunmetalLookAndFeel::spacedFont(16.0f, true, 5.0f)
                                       : GunmetalLookAndFeel::spacedFont(22.0f, true, 3.5f);
    const int t = ceilWidth(font, name);
    // The mark shares the name's column, so the wider of the two texts decides. With a name 80
    // wide and a mark 60 wide the result is 129; without the mark it is 92.
    if (showMakerMark && layoutStyle == 1)
        return std::max(t, ceilWidth(GunmetalLookAndFeel::spacedFont(8.5f, true, 4.0f), "QUENLID")) + 49;
    return t + 12;
}

void HeaderBar::resized()
{
    const int h = getHeight();
    // Centres a row 28 units high: a bar 48 high gives y = 10.
    const int y = (h - 28) / 2;
    // Placed first, because the compact and icon layouts start from its right edge.
    nameButton.setBounds(14, 0, nameWidth(), h);
    if (layoutStyle == 1 && compactMenu)
        layoutCompact(y);
    else if (layoutStyle == 1)
        layoutIcons(y);
    else
        layoutText(y);
}

void HeaderBar::layoutCompact(int y)
{
    RightCutter row{16, getWidth() - 32};
    menuButton.setBounds(row.take(32, y, 28));
    row.gap(2);
    bypassButton.setBounds(row.take(32, y, 28));

    const int left = nameButton.getRight() + 14;
    // The 84 units hold the undo group, which starts 8 after the preset box and is 64 wide, plus
    // 12 of space before the bypass button.
    const int right = bypassButton.getX() - 84;
    const int centre = getWidth() / 2;
    // The first term is the widest box, up to 300, that stays centred between left and right; the
    // second keeps it from shrinking below 150 while there is room, even if it then sits off
    // centre. With the bar 420 wide, left 120 and right 254, the centred width would be 88, so bw
    // becomes 134.
    const int bw =
        std::max(std::min({2 * (centre - left), 2 * (right - centre), 300}), std::min(right - left, 150));
    int x = std::max(centre - bw / 2, left);
    // An off-centre box is moved left until it fits. In the same case x starts at 143, the box
    // would end at 277, and x becomes 120.
    if (x + bw > right)
        x = right - bw;
    presetBox.setBounds(x, y, bw, 28);
    presetBox.textInset = 64;

    // The previous arrow takes the box's left end, the next arrow its right end, and the star sits
    // just inside the latter. A narrow box runs out in that order, so the star shrinks first.
    const int a = std::min(bw, 30);
    const int b = std::min(bw - a, 30);
    const int c = std::min(bw - a - b, 30);
    previousButton.setBounds(x + 2, y + 2, std::max(a - 4, 0), 24);
    nextButton.setBounds(x + bw - b + 2, y + 2, std::max(b - 4, 0), 24);
    favouriteButton.setBounds(x + bw - b - c, y, std::max(c, 0), 28);

    // The group's 64 units split into 2, 28, 4, 28 and 2.
    undoGroup = {x + bw + 8, y, 64, 28};
    undoButton.setBounds(undoGroup.getX() + 2, y, 28, 28);
    redoButton.setBounds(undoGroup.getX() + 34, y, 28, 28);
}

void HeaderBar::layoutIcons(int y)
{
    presetBox.textInset = 34;
    RightCutter row{16, getWidth() - 32};
    sizeBox.setBounds(row.take(66, y + 2, 24));
    row.gap(8);
    bypassButton.setBounds(row.take(30, y, 28));
    row.gap(2);
    settingsButton.setBounds(row.take(30, y, 28));
    if (guideButton.isVisible())
    {
        row.gap(2);
        guideButton.setBounds(row.take(30, y, 28));
    }

    const int left = nameButton.getRight() + 14;
    const int avail = std::max(row.right() - left, 0);
    // The box takes everything below 150, holds at 150 up to 300, then grows with the space to
    // 250. From 300 upwards at least 150 remains, enough for the 140 that the slots below need. An
    // avail of 360 gives a box of 210.
    const int bw = avail < 150 ? avail : avail < 300 ? 150 : avail <= 400 ? avail - 150 : 250;
    presetBox.setBounds(left, y, bw, 28);
    // Raising the width to at least 4 before taking off the 2-unit margins keeps it from going
    // negative.
    previousButton.setBounds(left + 2, y + 2, std::max(std::min(bw, 30), 4) - 4, 24);
    const int n = std::min(bw - std::min(bw, 30), 30);
    nextButton.setBounds(left + bw - n + 2, y + 2, std::max(n, 4) - 4, 24);

    // The rest of avail, cut from the left.
    int x = left + bw, remaining = avail - bw;
    // The mirror image of RightCutter, with the same clamping. With avail at 200, 50 remains after
    // the box: a gap of 10, the star's 30, 10 for the save button and nothing for undo and redo.
    const auto take = [&](int w) {
        const int slot = std::min(w, remaining);
        remaining -= slot;
        x += slot;
        return juce::Rectangle<int>(x - slot, y, slot, 28);
    };
    // A slot whose result is dropped serves as a gap.
    take(10);
    favouriteButton.setBounds(take(30));
    savePresetButton.setBounds(take(30));
    take(10);
    undoButton.setBounds(take(30));
    redoButton.setBounds(take(30));
    updateScaleBox();
}

void HeaderBar::layoutText(int y)
{
    presetBox.textInset = 34;
    RightCutter row{16, getWidth() - 32};
    sizeBox.setBounds(row.take(74, y, 28));
    row.gap(10);
    bypassButton.setBounds(row.take(32, y, 28));
    row.gap(4);
    settingsButton.setBounds(row.take(32, y, 28));
    if (guideButton.isVisible())
    {
        // No place of its own in this layout: it goes beside settings.
        row.gap(4);
        guideButton.setBounds(row.take(32, y, 28));
    }
    row.gap(12);
    redoButton.setBounds(row.take(32, y, 28));
    row.gap(4);
    undoButton.setBounds(row.take(32, y, 28));
    row.gap(12);
    // The measuring font has to match what getTextButtonFont() returns for a height of 28, or the
    // label may no longer fit. The extra 24 gives 12 on each side.
    saveButton.setBounds(
        row.take(ceilWidth(GunmetalLookAndFeel::spacedFont(12.0f, true, 1.0f), "SAVE") + 24, y, 28));
    row.gap(4);
    favouriteButton.setBounds(row.take(32, y, 28));
    row.gap(4);
    nextButton.setBounds(row.take(32, y, 28));
    row.gap(4);

    // Width to leave at the left for the plugin's name and kind; the box gets what remains after
    // it.
    const int k = nameWidth() + 26 + ceilWidth(GunmetalLookAndFeel::spacedFont(11.0f, false, 1.2f), kind);
    const int space = row.width - k;
    // The 36 pays for the previous button and the gap beside it. A space of 200 gives a box of
    // 164, and 246 or more gives 210. Below 176 the box stays at 140, which joins up without a
    // jump, and it then eats into the room kept for the name and kind.
    const int bw = std::min(row.width, space < 176 ? 140 : std::min(space, 246) - 36);
    presetBox.setBounds(row.take(bw, y, 28));
    row.gap(4);
    previousButton.setBounds(row.take(32, y, 28));
    updateScaleBox();
}

void HeaderBar::showPresetBrowser(bool save)
{
    auto browser = std::make_unique<PresetBrowser>(presetManager, getBottom());
    // The callback holds a safe pointer, so calling it after the editor has gone does nothing.
    browser->onClose = [e = juce::Component::SafePointer<ScalableEditor>(&editor)] {
        if (e != nullptr)
            e->closeModal();
    };
    if (browserAction.run)
        browser->setAction(browserAction);
    // Set up before the hand-over, because the move below gives the browser to the editor and
    // leaves this pointer empty.
    if (save)
        browser->startSave();
    editor.showModal(std::move(browser));
}

void HeaderBar::showSettings()
{
    // Both the factory and its result may be empty; the overlay then gets no extra section and a
    // height of 0.
    auto extra = makeExtraSettings ? makeExtraSettings() : nullptr;
    // Worked out before extra is moved into the overlay, after which it would test as null.
    const int height = extra != nullptr ? extraSettingsHeight : 0;
    auto overlay = std::make_unique<SettingsModal>(presetManager, softBypass, std::move(extra), height);
    overlay->onClose = [e = juce::Component::SafePointer<ScalableEditor>(&editor)] {
        if (e != nullptr)
            e->closeModal();
    };
    editor.showModal(std::move(overlay));
}

void HeaderBar::showVersion()
{
    auto overlay = std::make_unique<VersionModal>(getVersionInfo());
    overlay->onClose = [e = juce::Component::SafePointer<ScalableEditor>(&editor)] {
        if (e != nullptr)
            e->closeModal();
    };
    // Runs later, when the overlay asks for the text, so it checks that the bar still exists and
    // returns an empty string if not.
    overlay->settingsText = [header = juce::Component::SafePointer<HeaderBar>(this)] {
        return header != nullptr ? header->copySettingsText() : juce::String();
    };
    // Has to follow the assignment above, since it tests whether a text source is present.
    overlay->copyButton.setVisible(overlay->settingsText != nullptr);
    editor.showModal(std::move(overlay));
}

VersionInfo HeaderBar::getVersionInfo() const
{
    VersionInfo info;
    info.name = nameOverride.isNotEmpty() ? nameOverride : name;
    info.kind = kind;
    info.version = buildVersion();
    if (versionNote.isNotEmpty())
        info.version << " " << versionNote;
    // Pointer size in bits tells which build is running: 8 bytes gives "64-bit".
    info.build = formatName(editor.processor.wrapperType) + dot +
                 juce::String(static_cast<int>(sizeof(void*) * 8)) + "-bit";
    info.commit = buildCommit();
    info.legal = legalNotice;
    return info;
}

juce::String HeaderBar::copySettingsText() const
{
    juce::String text;
    text << "Preset: " << presetManager.getName() << (presetManager.dirty.load() ? " (changed)" : "") << "\n";

    for (auto* parameter : presetManager.params)
    {
        auto value = parameter->getCurrentValueAsText().trim();
        const auto label = parameter->getLabel().trim();
        // Some parameters already put the unit in their text. "3.0" with the label "dB" becomes
        // "3.0 dB", while "3.0 dB" is left alone.
        if (label.isNotEmpty() && !value.endsWith(label))
            value << " " << label;
        const auto& id = parameter->paramID;
        // The bracket holds the id and the number in the parameter's own range instead of the
        // normalised one, so the exact setting is there even when the display text is rounded.
        text << parameter->getName(100) << ": " << value << "  [" << id << " = "
             << numberText(parameter->convertFrom0to1(parameter->getValue())) << "]";
        if (presetManager.excludedIds.contains(id))
            text << " (not in presets)";
        if (presetManager.lockedIds.contains(id))
            text << " (locked)";
        text << "\n";
    }

    for (const auto& type : presetManager.extraStateTypes)
    {
        // State types that have no child in the tree are skipped.
        const auto child = presetManager.tree.state.getChildWithName(type);
        if (child.isValid())
            text << type << ": " << json::oneLine(treeToVar(child)) << "\n";
    }

    const auto& shared = PresetManager::settingsFor(presetManager.pluginName).getAllProperties();
    juce::StringArray pairs;
    for (int i = 0; i < shared.size(); ++i)
    {
        const auto key = shared.getAllKeys()[i];
        // These two keys are left out of the copied text. A newly added setting will appear in it
        // unless it is excluded here as well.
        if (key != "favourites" && key != "shareFolder")
            pairs.add(key + " = " + shared.getAllValues()[i]);
    }
    if (!pairs.isEmpty())
        text << "Settings for every instance: " << pairs.joinIntoString(", ") << "\n";
    // Other programs take the clipboard's text as UTF-8: only well-formed text goes there.
    return wellFormedText(text);
}

PresetBrowser* HeaderBar::openBrowser() const
{
    // The open overlay may be the settings or version one, for which the cast gives null; a hidden
    // browser also counts as not open.
    auto* browser = dynamic_cast<PresetBrowser*>(editor.modal.get());
    return browser != nullptr && browser->isVisible() ? browser : nullptr;
}

PresetBrowser& HeaderBar::browserForNotice()
{
    if (auto* browser = openBrowser())
        return *browser;
    showPresetBrowser(false);
    // The unchecked cast relies on showModal() having placed the new browser in editor.modal by
    // the time it returns. The editor owns the browser, so the reference should be used at once
    // and not kept.
    return *static_cast<PresetBrowser*>(editor.modal.get());
}

} // namespace plx
