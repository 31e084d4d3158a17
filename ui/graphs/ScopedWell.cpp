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
} // namespace studio
