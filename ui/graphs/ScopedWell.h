#pragma once

// The recessed well behind a live graph: the floor is filled when the object is made, the
// inner edge shading when it goes, so that what the graph draws meanwhile lies under the
// edge. A local object of a paint routine only.

#include <juce_graphics/juce_graphics.h>

namespace studio
{
class ScopedWell
{
public:
    ScopedWell(juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius);
    ~ScopedWell();

    ScopedWell(const ScopedWell&) = delete;
    ScopedWell& operator=(const ScopedWell&) = delete;

private:
    juce::Graphics& g;
    const juce::Rectangle<float> area;
    const float cornerRadius;
};
} // namespace studio
