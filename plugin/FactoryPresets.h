#pragma once

// The 64 factory presets in their twelve categories. They are not files: each is a list of
// parameter values that its setter sets in order on top of the layout defaults. The old
// voicings of the first presets are turned into current settings here with the engine's
// legacy mapping, so factory presets never pass through the state migration.

#include "framework/presets/PresetManager.h"

#include <utility>
#include <vector>

namespace sorvan
{
/** One factory preset as data: the plain values it sets (choices as item indices,
    switches 0 or 1), in the order its setter sets them. */
struct FactoryRecipe
{
    juce::String category;
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

/** The 64 presets in list order. Pure; any thread. */
std::vector<FactoryRecipe> factoryRecipes();

/** The recipes as the preset manager's records; each setter sets its values in order
    through the setter, which leaves locked parameters alone. Message thread. */
std::vector<plx::PresetManager::Factory> factoryPresets();
} // namespace sorvan
