#pragma once

// The named views of the user interface that the snapshot tool renders and the interface
// tests can render too. A view name is lower-case words joined by hyphens saying what is
// shown ("shell-100"). Each part of the interface adds its views in a function of its own,
// called from allViews().

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace sorvan::snapshots
{
struct View
{
    juce::String name;
    /** Builds the component in the state to show, at its size. */
    std::function<std::unique_ptr<juce::Component>()> make;
    /** Device pixels per component unit when painted into an image. */
    float scale = 1.0f;
    /** Shown in a window with editors' OpenGL contexts attached and read back from the
        display, instead of painted into an image. */
    bool openGL = false;
};

std::vector<View> allViews();

/** The view as a picture; a null image when it could not be rendered. Message thread. */
juce::Image render(const View& view);

/** The MOTION & STEREO page with both scopes running on a played phrase. */
void addScopeViews(std::vector<View>& views);
void addShellViews(std::vector<View>& views);
void addHeaderViews(std::vector<View>& views);
/** The product's window at three sizes, and each switch and toggle in each state. */
void addEditorViews(std::vector<View>& views);
void addBrowserViews(std::vector<View>& views);
/** The window with the guide (top, scrolled, at its end), the bypass cover, the settings
    overlay with the calm-highs section, and the reach arcs. */
void addOverlayViews(std::vector<View>& views);
/** The SHAPE page in the lines and the map view for a few settings. */
void addShapeGraphViews(std::vector<View>& views);
/** The DUCKING page in each trigger mode over a running history, and the EQ page over a
    live spectrum. */
void addDuckingEqViews(std::vector<View>& views);
/** The match panel over the window: empty, with two clips, searching and finished. */
void addMatchViews(std::vector<View>& views);
/** The SHAPE page in both views while a test phrase plays. */
void addLiveShapeViews(std::vector<View>& views);
} // namespace sorvan::snapshots
