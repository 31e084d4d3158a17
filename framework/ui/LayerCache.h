#pragma once

// A part of a component's picture that stands still: painted once into device pixels and
// then copied onto the screen one to one, until the pixel grid, the area or the owner's key
// changes. A copy is all a repaint of a steady area costs, however much the part draws.
// Painting thread under the message thread's lock.

#include "framework/ui/PixelGrid.h"

#include <functional>

namespace plx
{
class LayerCache
{
public:
    /** Copies the layer over `area` (component units; g's origin is the component's) into g,
        painting it first with `paint` (given a context in component units) when it was made
        for another grid, area or key. Other renderers than the software one are handed the
        painting itself, so that what they show stays their own. */
    void draw(juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> area,
              juce::uint64 key, const std::function<void(juce::Graphics&)>& paint);
    /** Forgets the picture: the next draw paints it again. */
    void reset();

    /** The picture and the device pixels it covers (from the grid's origin pixel). */
    juce::Image image;
    juce::Rectangle<int> pixels;

private:
    PixelGrid madeFor;
    juce::Rectangle<float> madeArea;
    juce::uint64 madeKey = 0;
};
} // namespace plx
