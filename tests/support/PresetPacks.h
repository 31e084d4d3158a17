#pragma once

// Packs at the edges of what an import takes, for the tests that bound the import and the
// bench that measures it: the costliest pack within the budget, and a pack of presets as
// the product saves them.

#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace sorvan::test
{
/** Entries (name, text) of as many presets as a pack may take, sharing out the values it
    may take: each file written costs more than many values read, so more and smaller
    presets cost more. Short keys give the most values per byte. */
inline std::vector<std::pair<juce::String, juce::String>> costliestPack()
{
    const plx::PackBudget budget;
    const int keys = budget.values / budget.presets - 2; // the braces and "plugin" count too
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (int n = 0; n < budget.presets; ++n)
    {
        juce::MemoryOutputStream out;
        out << "{\"plugin\": \"Sorvan\", \"parameters\": {";
        for (int i = 0; i < keys; ++i)
            out << (i > 0 ? ",\n\"k" : "\"k") << i << "\": 1";
        out << "}}";
        entries.emplace_back("W" + juce::String(n) + ".sorvan", out.toString());
    }
    return entries;
}

/** Entries (name, text) of `count` presets as the product saves them: the manager's factory
    presets in turn, each applied and written as a preset file holds it. */
inline std::vector<std::pair<juce::String, juce::String>> savedPack(plx::PresetManager& presets, int count)
{
    std::vector<std::pair<juce::String, juce::String>> entries;
    for (int n = 0; n < count; ++n)
    {
        presets.applyFactory(n % (int)presets.factories.size());
        entries.emplace_back("S" + juce::String(n) + ".sorvan",
                             presets.presetToJson(presets.currentPreset(), {}));
    }
    return entries;
}
} // namespace sorvan::test
