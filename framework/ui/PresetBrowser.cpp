#include "framework/ui/PresetBrowser.h"

#include "framework/ui/Palette.h"

namespace plx
{
PresetBrowser::PresetBrowser(PresetManager& p, int t) : presets(p), top(t)
{
    setWantsKeyboardFocus(true);
    actionButton.setWantsKeyboardFocus(false);
    addChildComponent(actionButton);
    const auto current = presets.getName();
    const int factory = presets.findFactory(current);
    category = factory >= 0 ? presets.factories[static_cast<size_t>(factory)].category : juce::String("User");
    rebuild({}, Row::showing);
}

void PresetBrowser::setAction(Action a)
{
    action = std::move(a);
    actionButton.setButtonText(action.label);
    actionButton.setTooltip(action.tooltip);
    actionButton.setVisible(action.run != nullptr);
    actionButton.onClick = [this] {
        auto run = action.run;
        if (onClose)
            onClose();
        // Posted, so the action runs after the browser has closed and may already be gone.
        if (run)
            juce::MessageManager::callAsync(std::move(run));
    };
    resized();
}

void PresetBrowser::startSave()
{
    search.clear();
    rebuild({}, Row::namingNew);
}

void PresetBrowser::showImport(const PresetManager::ImportResult& result)
{
    if (result.names.isEmpty())
    {
        rebuild(search, Row::showing);
        notice = result.messages.isEmpty() ? juce::String("Nothing to import") : result.messages[0];
    }
    else
    {
        category = result.category;
        rebuild({}, Row::showing);
        notice = "Imported " + juce::String(result.names.size()) + " preset" +
                 (result.names.size() == 1 ? "" : "s");
    }
    repaint();
}

void PresetBrowser::rebuild(const juce::String& s, Row::Mode)
{
    search = s;
    folders = presets.getFolders();
    presets.lastCategory = category;
}

juce::Rectangle<int> PresetBrowser::panel() const
{
    return getLocalBounds().withTrimmedTop(top).reduced(16, 0).withTrimmedBottom(16);
}

void PresetBrowser::paint(juce::Graphics& g)
{
    g.setColour(Colours::background.withAlpha(static_cast<juce::uint8>(0xE6)));
    g.fillRect(getLocalBounds().withTrimmedTop(top));
    g.setColour(Colours::panelBottom);
    g.fillRoundedRectangle(panel().toFloat(), 8.0f);
    g.setColour(Colours::outline);
    g.drawRoundedRectangle(panel().toFloat().reduced(0.5f), 8.0f, 1.0f);
}

void PresetBrowser::resized()
{
    const auto p = panel();
    actionButton.setBounds(p.getRight() - 196, p.getBottom() - 40, 180, 28);
}

bool PresetBrowser::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

void PresetBrowser::mouseDown(const juce::MouseEvent& e)
{
    if (!panel().contains(e.getPosition()) && onClose)
        onClose();
}
} // namespace plx
