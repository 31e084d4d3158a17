/*
 * Registers the ducking and equaliser page views, with graphs that show sound already played. A
 * view sets its parameters, plays notes into a processor, then opens an editor on the wanted page
 * and plays a little more, so the graphs have fresh data. Their timer callbacks are called by
 * hand, so the picture doesn't depend on timers firing.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/ui/snapshots/Views.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "tests/ui/support/LivePlayer.h"
#include "ui/look/Palette.h"

#include <functional>
#include <utility>

namespace sorvan::snapshots
{
namespace
{
// The editor over a processor that has just played: the graphs have taken in the feeds.
class PlayedEditor : public juce::Component
{
public:
    using Settings = std::vector<std::pair<const char*, float>>;

    PlayedEditor(int page, const Settings& settings, double seconds)
    {
        for (const auto& [id, v] : settings)
            sorvan::test::setPlain(processor, id, v);
        processor.parameters.state.setProperty(studio::tabId, page, nullptr);
        player.notes(seconds);
        // createEditor hands over a raw pointer that the caller owns, and editor takes it. The
        // page property was set on the state before this, for the editor to find as it is built.
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        editor->setScale(editor->scaleForPercent(100));
        player.notes(0.6); // bins and blocks after the graphs were made
        EditorTestAccess::duckHistoryGraph(*editor).timerCallback();
        EditorTestAccess::duckResponseGraph(*editor).timerCallback();
        EditorTestAccess::eqCurve(*editor).timerCallback();
        addAndMakeVisible(*editor);
        setSize(editor->getWidth(), editor->getHeight());
    }
    // The editor goes first, because it refers to the processor.
    ~PlayedEditor() override { editor.reset(); }

private:
    SorvanAudioProcessor processor;
    uitest::LivePlayer player{processor};
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
};

void addPlayed(std::vector<View>& views, const juce::String& name, int page, PlayedEditor::Settings settings)
{
    // The settings are captured by copy because the lambda runs after this call has returned; the
    // ids inside are string literals, which stay valid.
    views.push_back({name, [page, settings] { return std::make_unique<PlayedEditor>(page, settings, 4.0); }});
}
} // namespace

void addDuckingEqViews(std::vector<View>& views)
{
    constexpr int ducking = SorvanAudioProcessorEditor::duckingTab, eq = SorvanAudioProcessorEditor::eqTab;
    addPlayed(views, "ducking-note-end-100", ducking, {{"duckon", 1.0f}, {"duckfrom", 0.0f}});
    addPlayed(views, "ducking-note-start-100", ducking,
              {{"duckon", 1.0f}, {"duckfrom", 1.0f}, {"duckhold", 120.0f}, {"duckcurve", -0.6f}});
    addPlayed(views, "ducking-tempo-100", ducking, {{"duckon", 1.0f}, {"duckkey", 2.0f}, {"ducking", 0.8f}});
    addPlayed(views, "ducking-level-100", ducking,
              {{"duckon", 1.0f}, {"duckfrom", 2.0f}, {"duckthresh", -30.0f}, {"duckratio", 6.0f}});
    addPlayed(views, "ducking-sidechain-silent-off-100", ducking,
              {{"duckon", 0.0f}, {"duckkey", 1.0f}, {"duckfrom", 2.0f}});
    // An empty list leaves the parameters at their defaults.
    addPlayed(views, "eq-live-spectrum-100", eq, {});
    addPlayed(views, "eq-bands-live-spectrum-100", eq,
              {{"eqmidgain", 12.0f},
               {"eqmidfreq", 1000.0f},
               {"eqlowgain", -6.0f},
               {"eqhighgain", 4.0f},
               {"eqtilt", 3.0f},
               {"highcutslope", 2.0f},
               {"eqhighon", 0.0f}});
}
} // namespace sorvan::snapshots
