/*
 * Fills its bounds, less the bottom pixel row, with an empty well and lets clicks through.
 */
#include "ui/GraphPlace.h"

#include "ui/ScopedWell.h"

GraphPlace::GraphPlace()
{
    setInterceptsMouseClicks(false, false);
}

void GraphPlace::paint(juce::Graphics& g)
{
    // Clamped so that a height of 0 gives 0, not -1.
    const studio::ScopedWell well(
        g, {0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(std::max(getHeight() - 1, 0))},
        6.0f);
}
