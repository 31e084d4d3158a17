#include "tests/ui/snapshots/Views.h"

#include "framework/ui/ScalableEditor.h"
#include "tests/support/ui/UiTestSupport.h"

namespace sorvan::snapshots
{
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
    // the message thread's lock for each frame: keep the loop running meanwhile.
    uitest::pumpMessages(1500);
    return uitest::grabFromScreen(*component);
}
} // namespace sorvan::snapshots
