#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "tests/ui/support/LivePlay.h"
#include "ui/look/Palette.h"

namespace sorvan::snapshots
{
namespace
{
// The product's window at 100 % on the SHAPE page while the test phrase has played for a
// while: the live layer as the editor's timer leaves it, on a clock that follows the audio.
class PlayingShapePage : public juce::Component
{
public:
    explicit PlayingShapePage(int view)
    {
        processor.parameters.state.setProperty(studio::tabId, 0, nullptr);
        processor.parameters.state.setProperty(studio::graphViewId, view, nullptr);
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        addAndMakeVisible(*editor);
        setSize(editor->getWidth(), editor->getHeight());
        // The graph learns its plot at its first paint.
        uitest::paintToImage(*editor);

        auto& graph = EditorTestAccess::shapeGraph(*editor);
        auto& sound = EditorTestAccess::liveSound(*editor);
        uitest::LivePlay play(processor);
        play.play(
            2.3, [](std::int64_t s) { return uitest::phrase(s, 48000.0); },
            [&](double now) {
                sound.update(now);
                graph.tickMotion(sound, now);
            });
    }
    ~PlayingShapePage() override { editor.reset(); }

private:
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
};
} // namespace

void addLiveShapeViews(std::vector<View>& views)
{
    for (const auto& [name, view] : {std::pair{"lines", 0}, std::pair{"map", 1}})
        views.push_back({juce::String("shape-") + name + "-playing",
                         [view = view] { return std::make_unique<PlayingShapePage>(view); }});
}
} // namespace sorvan::snapshots
