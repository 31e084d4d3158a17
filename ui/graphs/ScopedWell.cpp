#include "ui/graphs/ScopedWell.h"

#include "framework/ui/Depth.h"
#include "ui/look/Palette.h"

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

void paintInWell(juce::Graphics& g, juce::Component& graph, plx::ComposedPaint& composed, juce::uint64 stillKey,
                 const std::function<void(juce::Graphics&)>& still,
                 const std::function<void(juce::Graphics&, const plx::ComposedPaint::Frame*)>& live)
{
    const juce::Rectangle<float> area{0.0f, 0.0f, static_cast<float>(graph.getWidth()),
                                      static_cast<float>(std::max(graph.getHeight() - 1, 0))};
    constexpr float radius = 6.0f;
    if (!graph.isOpaque())
    {
        const ScopedWell floorAndEdge(g, area, radius);
        still(g);
        live(g, nullptr);
        return;
    }
    composed.paint(
        g, graph, graph.getLocalBounds().toFloat(), stillKey,
        [&graph](juce::Graphics& beneath) { plx::ComposedPaint::paintParent(beneath, graph); },
        [&](juce::Graphics& kept) {
            plx::depth::fillRecess(kept, area, radius, well);
            still(kept);
        },
        [&](juce::Graphics& layer, const plx::ComposedPaint::Frame* frame) {
            live(layer, frame);
            plx::depth::recessEdge(layer, area, radius);
        });
}
} // namespace studio
