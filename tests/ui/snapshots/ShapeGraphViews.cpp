/*
 * Registers pictures of the SHAPE page, one for each pairing of a settings list with a graph view:
 * three lists and two views give six names, from "shape-lines-default" to "shape-map-freeze". The
 * processor's parameters and the stored tab and graph view are set before the editor is created,
 * so that it opens on them.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/ui/snapshots/Views.h"
#include "ui/look/Palette.h"

#include <utility>

namespace sorvan::snapshots
{
namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// The product's window at 100 % on the SHAPE page, with settings and the graph's view.
class ShapePage : public juce::Component
{
public:
    ShapePage(const Settings& settings, int view)
    {
        // An empty list changes nothing, which is how the "default" pictures get the processor's
        // own starting values.
        for (const auto& [id, value] : settings)
            sorvan::test::setPlain(processor, id, value);
        processor.parameters.state.setProperty(studio::tabId, 0, nullptr);
        processor.parameters.state.setProperty(studio::graphViewId, view, nullptr);
        editor.reset(processor.createEditor());
        addAndMakeVisible(*editor);
        setSize(editor->getWidth(), editor->getHeight());
    }
    // The editor must be gone before the processor that created it.
    ~ShapePage() override { editor.reset(); }

private:
    SorvanAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

void addShapeGraphViews(std::vector<View>& views)
{
    const std::pair<const char*, Settings> settings[] = {
        {"default", {}},
        {"dark-long",
         {{"decay", 14.0f},
          {"lows", 1.6f},
          {"highs", 0.15f},
          {"highxover", 2000.0f},
          {"size", 0.9f},
          {"density", 0.45f}}},
        {"freeze", {{"freeze", 1.0f}}},
    };
    // The factory below copies the list and the view, because this array is gone by the time it
    // runs.
    for (const auto& [name, values] : settings)
        for (const auto& [viewName, view] : {std::pair{"lines", 0}, std::pair{"map", 1}})
            views.push_back({juce::String("shape-") + viewName + "-" + name, [values = values, view = view] {
                                 return std::make_unique<ShapePage>(values, view);
                             }});
}
} // namespace sorvan::snapshots
