#pragma once

// The recessed well behind a live graph: the floor is filled when the object is made, the
// inner edge shading when it goes, so that what the graph draws meanwhile lies under the
// edge. A local object of a paint routine only.

#include "framework/ui/ComposedPaint.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

/** Repaints a graph when it shows: visible up to its window, and the window not minimised.
    The window system is asked about the window at most once per turn of the timers, which
    share the answer. Message thread. */
void repaintIfShowing(juce::Component& graph);

/** Paints a live graph in its well, whose floor fills the graph's area less its bottom row:
    the floor, `still`, `live`, then the well's edge over them. Opaque in the editor, the
    graph is composed through `composed`: the backdrop beneath it, the floor and `still` are
    kept until `stillKey` changes, and `live` is told the frame when there is one. A graph
    whose live part tells the frame where it draws (Frame::drawingWithin) passes
    `liveSaysWhereItDraws`: the edge is then kept with the still picture too, and drawn again
    only where the live part draws near it. */
void paintInWell(juce::Graphics& g, juce::Component& graph, plx::ComposedPaint& composed,
                 juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& still,
                 const std::function<void(juce::Graphics&, const plx::ComposedPaint::Frame*)>& live,
                 bool liveSaysWhereItDraws = false);
} // namespace studio
