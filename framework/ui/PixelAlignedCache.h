#pragma once

// A component image cache that stays sharp: it renders its owner at the exact physical
// pixel scale with the owner's sub-pixel position baked in, so the cached pixels land on
// screen pixels one to one and are copied without resampling, at any editor scale and any
// fractional position. Like the framework's cache it repaints only what was invalidated.
// Install with owner.setCachedComponentImage(new PixelAlignedCache(owner)); the owner
// deletes it. Painting thread under the message thread's lock.

#include <juce_gui_basics/juce_gui_basics.h>

namespace plx
{
class PixelAlignedCache : public juce::CachedComponentImage
{
public:
    explicit PixelAlignedCache(juce::Component& owner);

    void paint(juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    juce::Component& owner;
    /** The cached picture, in device pixels; null until the first paint. */
    juce::Image image;
    /** The parts of the owner, in its coordinates, whose pixels in image are current. */
    juce::RectangleList<int> validArea;
    /** Device pixels per owner unit that image was made for. */
    float lastScale = 1.0f;
    /** The owner origin's fractional device-pixel position that image was made for. */
    float lastOffsetX = 0.0f, lastOffsetY = 0.0f;
    /** Counts the changes of the picture (invalidations, releases, new images), so that a copy
        of it kept elsewhere can tell when it is stale. */
    juce::uint32 version = 0;
};
} // namespace plx
