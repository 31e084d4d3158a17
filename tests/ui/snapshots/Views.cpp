#include "tests/ui/snapshots/Views.h"

#include "framework/ui/ScalableEditor.h"
#include "tests/support/ui/UiTestSupport.h"

namespace sorvan::snapshots
{
namespace
{
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Something drawn: not one colour all over, as a window is before its first frame.
bool drawn(const juce::Image& image)
{
    if (!image.isValid())
        return false;
    const auto first = image.getPixelAt(0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y) != first)
                return true;
    return false;
}
} // namespace

std::vector<View> allViews()
{
    std::vector<View> views;
    addScopeViews(views);
    addShellViews(views);
    addHeaderViews(views);
    addEditorViews(views);
    addBrowserViews(views);
    addOverlayViews(views);
    addShapeGraphViews(views);
    addDuckingEqViews(views);
    addMatchViews(views);
    addLiveShapeViews(views);
    return views;
}

juce::Image render(const View& view)
{
    const bool wasEnabled = plx::ScalableEditor::isOpenGLEnabled();
    plx::ScalableEditor::setOpenGLEnabled(view.openGL);
    auto component = view.make();
    plx::ScalableEditor::setOpenGLEnabled(wasEnabled);
    if (!view.openGL)
        return uitest::paintToImage(*component, view.scale);

    uitest::OnDesktop window(*component);
    // The context starts once the window shows and renders on its own thread, which takes
    // the message thread's lock for each frame: keep the loop running meanwhile, until the
    // display shows a drawn frame that a look a moment later finds unchanged, however long a
    // busy machine takes to get there (within five minutes).
    uitest::pumpMessages(1500);
    auto shown = uitest::grabFromScreen(*component);
    uitest::pumpUntil(
        [&] {
            uitest::pumpMessages(100);
            auto again = uitest::grabFromScreen(*component);
            const bool settled = drawn(again) && samePixels(again, shown);
            shown = again;
            return settled;
        },
        300.0);
    return shown;
}
} // namespace sorvan::snapshots
