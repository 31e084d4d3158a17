/*
 * Registers pictures of the whole editor with its guide, settings or distance panel open, and in
 * its bypassed and frozen states. A view is described by two optional steps, one for the processor
 * before the editor exists and one for the open editor. The window's constructor runs them in a
 * fixed order: processor, editor, scale, action, one tick, and the size at the end, so the picture
 * shows the result of all of them.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/ui/snapshots/Views.h"
#include "tests/ui/support/EditorTestAccess.h"

#include <functional>

namespace sorvan::snapshots
{
namespace
{
// A processor and its window at 100 %: `before` sets the processor up before the window
// opens, `after` acts on the open window (one tick follows it, as the timer would).
class OpenWindow : public juce::Component
{
public:
    OpenWindow(const std::function<void(SorvanAudioProcessor&)>& before,
               const std::function<void(SorvanAudioProcessorEditor&)>& after)
    {
        // Either step may be passed as {}, which makes an empty std::function. That tests false
        // here, and calling it would throw.
        if (before)
            before(processor);
        window.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        window->setScale(window->scaleForPercent(100));
        if (after)
            after(*window);
        EditorTestAccess::tick(*window);
        addAndMakeVisible(*window);
        setSize(window->getWidth(), window->getHeight());
    }
    // The editor has to go while the processor that created it is still alive.
    ~OpenWindow() override { window.reset(); }

private:
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> window;
};

// Takes the value in the parameter's own units and converts it, as the host call expects 0 to 1: a
// "cattack" of 200 is passed as 200. The id must name an existing parameter.
void set(SorvanAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

void addWindow(std::vector<View>& views, const juce::String& name,
               std::function<void(SorvanAudioProcessor&)> before,
               std::function<void(SorvanAudioProcessorEditor&)> after)
{
    // Both steps are captured by copy, because the view is run after this call has returned.
    views.push_back({name, [before, after] { return std::make_unique<OpenWindow>(before, after); }});
}

void openGuide(SorvanAudioProcessorEditor& e)
{
    EditorTestAccess::header(e).onGuide();
}
} // namespace

void addOverlayViews(std::vector<View>& views)
{
    addWindow(views, "editor-guide", {}, openGuide);
    addWindow(views, "editor-guide-scrolled", {}, [](SorvanAudioProcessorEditor& e) {
        openGuide(e);
        auto& guide = EditorTestAccess::helpOverlay(e);
        // The guide is opened first, since the offset is worked out from its own maximum: a
        // maximum of 300 would give 150, halfway down.
        guide.scrollOffset = 0.5f * guide.maximumScroll();
    });
    addWindow(views, "editor-guide-end", {}, [](SorvanAudioProcessorEditor& e) {
        openGuide(e);
        auto& guide = EditorTestAccess::helpOverlay(e);
        guide.scrollOffset = guide.maximumScroll();
    });
    addWindow(views, "editor-bypassed",
              [](SorvanAudioProcessor& p) { p.softBypass.bypass->setValueNotifyingHost(1.0f); }, {});
    for (const bool calm : {true, false})
        addWindow(
            views, juce::String("editor-settings-calm-highs-") + (calm ? "on" : "off"),
            [calm](SorvanAudioProcessor& p) { p.setCalmHighs(calm); },
            [](SorvanAudioProcessorEditor& e) { EditorTestAccess::header(e).showSettings(); });
    // The reach arcs: the lows ringing past the decay, and the distance knobs moved by a far
    // distance, with the distance panel open.
    addWindow(
        views, "editor-reaches",
        [](SorvanAudioProcessor& p) {
            for (const auto& [id, v] : {std::pair{"decay", 2.0f}, std::pair{"lows", 3.0f},
                                        std::pair{"distance", 0.9f}, std::pair{"cattack", 200.0f}})
                set(p, id, v);
        },
        [](SorvanAudioProcessorEditor& e) { EditorTestAccess::distanceButton(e).onClick(); });
    addWindow(views, "editor-frozen", [](SorvanAudioProcessor& p) { set(p, "freeze", 1.0f); }, {});
}
} // namespace sorvan::snapshots
