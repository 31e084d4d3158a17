#pragma once

// The recessed well behind a live graph: the floor is filled when the object is made, the
// inner edge shading when it goes, so that what the graph draws meanwhile lies under the
// edge. A local object of a paint routine only.

#include "framework/ui/ComposedPaint.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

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

/** Paints a live graph in its well, whose floor fills the graph's area less its bottom row:
    the floor, `still`, `live`, then the well's edge over them. Opaque in the editor, the
    graph is composed through `composed`: the backdrop beneath it, the floor and `still` are
    kept until `stillKey` changes, and `live` is told the frame when there is one. */
void paintInWell(juce::Graphics& g, juce::Component& graph, plx::ComposedPaint& composed, juce::uint64 stillKey,
                 const std::function<void(juce::Graphics&)>& still,
                 const std::function<void(juce::Graphics&, const plx::ComposedPaint::Frame*)>& live);
} // namespace studio
