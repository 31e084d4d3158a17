/*
 * Paints a live graph inside a recessed well and filters out repaint requests that could not be
 * seen. A graph that is not opaque is drawn directly, with a ScopedWell putting the floor under
 * its content and the edge over it. An opaque one hands the same layers to its ComposedPaint as
 * callbacks, so that the backdrop, floor and still part can be kept under one key.
 */
#include "ui/graphs/ScopedWell.h"

#include "framework/ui/Depth.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace studio
{
ScopedWell::ScopedWell(juce::Graphics& graphics, juce::Rectangle<float> r, float radius)
    : g(graphics), area(r), cornerRadius(radius)
{
    plx::depth::fillRecess(g, area, cornerRadius, well);
}

ScopedWell::~ScopedWell()
{
    plx::depth::recessEdge(g, area, cornerRadius);
}

void repaintIfShowing(juce::Component& graph)
{
    const juce::Component* top = &graph;
    // Climbs to the outermost ancestor, whose peer stands for the window; one hidden level is
    // enough to drop the repaint.
    for (const auto* c = &graph; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return;
        top = c;
    }
    const auto* peer = top->getPeer();
    if (peer == nullptr)
        return;
    // Asking whether the window is minimised is a round trip to the window system.
    struct Asked
    {
        const juce::ComponentPeer* peer = nullptr;
        double atMs = 0.0;
        bool minimised = false;
    };
    static Asked asked;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The answer's age counts from the asking, not from its last use: after asking at 0 ms, a
    // graph at 6 ms shares it and one at 12 ms asks again. The stored peer is only compared, never
    // dereferenced.
    if (asked.peer != peer || !(std::abs(now - asked.atMs) < 10.0))
        asked = {peer, now, peer->isMinimised()};
    if (!asked.minimised)
        graph.repaint();
}

void paintInWell(juce::Graphics& g, juce::Component& graph, plx::ComposedPaint& composed,
                 juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& still,
                 const std::function<void(juce::Graphics&, const plx::ComposedPaint::Frame*)>& live,
                 bool liveSaysWhereItDraws)
{
    const juce::Rectangle<float> area{0.0f, 0.0f, static_cast<float>(graph.getWidth()),
                                      static_cast<float>(std::max(graph.getHeight() - 1, 0))};
    constexpr float radius = 6.0f;
    if (!graph.isOpaque())
    {
        // Must be a named local: its destructor draws the edge on leaving this block, after both
        // parts.
        const ScopedWell floorAndEdge(g, area, radius);
        still(g);
        live(g, nullptr);
        return;
    }
    const auto beneath = [&graph](juce::Graphics& under) { plx::ComposedPaint::paintParent(under, graph); };
    const auto floorAndStill = [&](juce::Graphics& kept) {
        plx::depth::fillRecess(kept, area, radius, well);
        still(kept);
    };
    if (liveSaysWhereItDraws)
    {
        // The edge's shading reaches 10 units down from the top and 5 in from the sides; its
        // corners lie within the corner radius of the sides, its outline on the border and its
        // lip just under the bottom.
        const float w = area.getWidth(), h = area.getHeight();
        juce::RectangleList<float> edgeArea;
        edgeArea.add({0.0f, 0.0f, w, 11.0f});
        edgeArea.add({0.0f, 0.0f, radius + 1.0f, h + 1.0f});
        edgeArea.add({w - radius - 1.0f, 0.0f, radius + 1.0f, h + 1.0f});
        // For a graph 100 high, h is 99 and this strip runs from 97 to 100.5, taking in the row
        // left below the floor.
        edgeArea.add({0.0f, h - 2.0f, w, 3.5f});
        composed.paint(
            g, graph, graph.getLocalBounds().toFloat(), stillKey, beneath, floorAndStill, live,
            [&](juce::Graphics& over) { plx::depth::recessEdge(over, area, radius); }, edgeArea);
        return;
    }
    // With no word on where the live part draws, the edge is redrawn after it in the same layer.
    composed.paint(g, graph, graph.getLocalBounds().toFloat(), stillKey, beneath, floorAndStill,
                   [&](juce::Graphics& layer, const plx::ComposedPaint::Frame* frame) {
                       live(layer, frame);
                       plx::depth::recessEdge(layer, area, radius);
                   });
}
} // namespace studio
