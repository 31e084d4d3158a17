#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace plx
{
/** The processor's parameters that belong to the tree, in the processor's order. Parameters
    outside the tree (a host bypass) are left out. */
inline std::vector<juce::RangedAudioParameter*> treeParameters(juce::AudioProcessorValueTreeState& tree)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (tree.getParameter(ranged->paramID) == ranged)
                result.push_back(ranged);
    return result;
}
} // namespace plx
