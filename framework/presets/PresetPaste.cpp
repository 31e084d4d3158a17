#include "framework/presets/JsonReader.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/presets/PresetManager.h"

#include <map>

namespace plx
{
namespace
{
// Reads "[id = value]" pairs (the copied settings listing) and plain "id = value" lines.
// A parameter named on several lines gets one child, with the last line's value, which is
// the one applying would take: a text of many lines then costs no more to apply than the
// listing itself.
juce::ValueTree settingsLines(const juce::String& text, juce::AudioProcessorValueTreeState& tree)
{
    juce::ValueTree preset(tree.state.getType());
    std::map<juce::String, juce::ValueTree> children;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        const auto pair =
            line.fromLastOccurrenceOf("[", false, false).upToFirstOccurrenceOf("]", false, false);
        const auto id = pair.upToFirstOccurrenceOf(" = ", false, false).trim();
        const auto value =
            pair.contains(" = ") ? pair.fromFirstOccurrenceOf(" = ", false, false).trim() : juce::String();
        if (id.isEmpty() || value.isEmpty() || !value.containsOnly("0123456789.-+eE") ||
            tree.getParameter(id) == nullptr)
            continue;

        auto& child = children[id];
        if (!child.isValid())
        {
            child = juce::ValueTree("PARAM");
            child.setProperty("id", id, nullptr);
            preset.appendChild(child, nullptr);
        }
        child.setProperty("value", readNumber(value), nullptr);
    }
    return preset;
}
} // namespace

juce::String PresetManager::pastePreset(const juce::String& pasted)
{
    // The clipboard's text is built from whatever bytes another program put there.
    const auto text = wellFormedText(pasted);
    juce::ValueTree preset;
    const int first = text.indexOfChar('{');
    const int last = text.lastIndexOfChar('}');
    if (first >= 0 && last > first)
    {
        const auto candidate = text.substring(first, last + 1);
        juce::var parsed;
        if (readJson(candidate, parsed) && parsed.getDynamicObject() != nullptr)
        {
            const auto plugin = parsed["plugin"].toString();
            if (plugin.isNotEmpty() && !isOurPlugin(plugin))
                return "That's a preset for " + plugin;
            preset = parsePreset(candidate);
        }
    }

    if (!preset.isValid())
    {
        preset = settingsLines(text, tree);
        if (preset.getNumChildren() == 0)
            return "The clipboard doesn't hold a " + pluginName + " preset";
    }

    const auto name = getName();
    applyPreset(preset);
    tree.state.setProperty(presetNameId, name, nullptr);
    dirty = true;
    if (afterLoad)
        afterLoad();
    return {};
}
} // namespace plx
