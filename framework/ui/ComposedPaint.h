#pragma once

// Painting for a component that redraws often over a picture that stands still: made opaque
// by the window that shows it, the component paints what lies beneath it too, and through the
// software renderer it keeps that and its own still part as one picture in device pixels,
// copies it onto a canvas in the window's device pixels, lets the live part draw there and
// copies the result onto the screen at once. A repaint then costs the live part and two plain copies, not the
// layers of blending beneath it. Other renderers are given every drawing call as before.
// Painting thread under the message thread's lock.

#include "framework/ui/PixelGrid.h"

#include <functional>

namespace plx
{
class ComposedPaint : private juce::ComponentListener
{
public:
    /** What the live part may reach while it draws through the software renderer: the frame,
        the device pixel its pixel (0, 0) lies on, and the grid. */
    struct Frame
    {
        juce::Image& image;
        juce::Point<int> origin;
        PixelGrid grid;
        /** Work picture in device pixels for blendScaled, kept between paints. */
        juce::Image& scratch;
        /** Changes whenever the still picture beneath the live part is made anew, so that the
            live part may keep pictures of its own composed over it. */
        juce::uint32 stillVersion = 0;
        /** Set when the frame holds an `over` layer that the live part draws under. */
        ComposedPaint* owner = nullptr;

        /** With an `over` layer: the live part is about to draw within the device pixels
            `pixels`; where the layer reaches them they are made ready for drawing under it. */
        void drawingWithin(juce::Rectangle<int> pixels) const;
        /** The same for an area in component units. */
        void drawingWithin(juce::Rectangle<float> area) const;

        /** Blends the device pixels `pixels` of an ARGB picture whose pixel (0, 0) lies on
            device pixel `at` into the frame, as the renderer blends them when nothing clips
            them softly there. */
        void blend(const juce::Image& picture, juce::Point<int> at, juce::Rectangle<int> pixels) const;
        /** Blends `source` stretched over `placement` (component units) into the frame as the
            renderer draws it (renderScaled, smooth or nearest, at opacity `alpha`) where
            nothing clips it softly. */
        void blendScaled(const juce::Image& source, juce::Rectangle<float> placement, bool smooth = true,
                         int alpha = 255) const;
    };

    ComposedPaint();
    ~ComposedPaint() override;

    /** Paints `area` of `component` (g's origin is the component's): `beneath` (what its
        parent and the components under it paint there), `still`, then `live`, which is told
        the frame when there is one. The still picture is kept until `stillKey`, the grid or
        the area changes, or the component is hidden, moved or resized. */
    void paint(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
               juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& beneath,
               const std::function<void(juce::Graphics&)>& still,
               const std::function<void(juce::Graphics&, const Frame*)>& live);
    /** As paint, with `over` drawn over the live part (a frame's edge, say), which reaches no
        pixel outside `overArea` (component units). Through the software renderer `over` is
        kept in the still picture, and drawn again only on frames where the live part says it
        draws (Frame::drawingWithin) within `overArea`: the live part has to say so for
        everything it draws there. */
    void paint(juce::Graphics& g, juce::Component& component, juce::Rectangle<float> area,
               juce::uint64 stillKey, const std::function<void(juce::Graphics&)>& beneath,
               const std::function<void(juce::Graphics&)>& still,
               const std::function<void(juce::Graphics&, const Frame*)>& live,
               const std::function<void(juce::Graphics&)>& over, const juce::RectangleList<float>& overArea);
    /** Forgets the still picture. */
    void reset();

    /** What the parent of `component` paints beneath it, in the component's coordinates. */
    static void paintParent(juce::Graphics& g, juce::Component& component);

private:
    void componentMovedOrResized(juce::Component&, bool, bool) override;
    void componentVisibilityChanged(juce::Component&) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void componentBeingDeleted(juce::Component&) override;

    struct Canvas;
    juce::SharedResourcePointer<Canvas> shared;
    juce::Component* watched = nullptr;
    juce::Image picture, scratch;
    PixelGrid madeFor;
    juce::Rectangle<int> pixels;
    juce::uint64 madeKey = 0;
    juce::uint32 stillVersion = 0;
    // With an `over` layer: the still picture without it, the device pixels it reaches, and
    // those of this frame that were made ready for drawing under it (on `canvasNow`, whose
    // pixel (0, 0) lies on device pixel `canvasOrigin`).
    juce::Image bare;
    juce::RectangleList<int> overPixels, reopened;
    bool madeWithOver = false;
    juce::Image* canvasNow = nullptr;
    juce::Point<int> canvasOrigin;
    void reopen(juce::Rectangle<int> pixels);
};
} // namespace plx
