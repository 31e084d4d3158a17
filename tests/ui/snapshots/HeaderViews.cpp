/*
 * Registers pictures of the plugin header in its three layouts and of the overlays that open over
 * the whole window. Each view pairs a name with a factory that builds a window of its own, brings
 * it into the wanted state through the processor, the header or the drop handling, and hands it
 * over. Where the processor is changed directly, the header is refreshed by hand afterwards, so
 * the picture doesn't depend on a timer running.
 */
#include "framework/ui/SettingsModal.h"
#include "framework/ui/VersionModal.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/ui/snapshots/Views.h"

namespace sorvan::snapshots
{
namespace
{
using uitest::HeaderLayout;

// A processor and its editor at 100 %, cut to the height asked for: the header alone, or the
// whole window for the overlays.
class HeaderWindow : public juce::Component
{
public:
    explicit HeaderWindow(HeaderLayout layout, bool wholeWindow = false, int headerWidth = 720)
        : editor(processor, layout, "SORVAN", headerWidth)
    {
        addAndMakeVisible(editor);
        // The header is 48 high before scaling, so the cut follows the editor's scale: 48 at 1.0,
        // 60 at 1.25.
        setSize(editor.getWidth(),
                wholeWindow ? editor.getHeight() : juce::roundToInt(48 * editor.getScale()));
    }

    // Must stay declared above the editor: the editor's constructor is given it, and members are
    // destroyed in reverse order, so the processor outlives the editor.
    SorvanAudioProcessor processor;
    uitest::HeaderEditor editor;
};

// A stand-in for the product's own section of the settings overlay.
class ExtraSection : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        plx::SettingsModal::drawSectionTitle(g, getLocalBounds(), "PRODUCT SECTION");
        g.setColour(plx::Colours::outline.withAlpha(static_cast<juce::uint8>(0x80)));
        // Starts 24 down to leave the title its room. The half-pixel inset keeps the 1-pixel line
        // whole inside the bounds instead of cutting off its outer half.
        g.drawRoundedRectangle(getLocalBounds().withTrimmedTop(24).toFloat().reduced(0.5f), 6.0f, 1.0f);
    }
};
} // namespace

// The factories capture nothing, and no window exists until one of them is called.
void addHeaderViews(std::vector<View>& views)
{
    views.push_back({"header-layout-a", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact);
                         // A changed preset, a favourite.
                         auto& presets = w->processor.presets;
                         // The preset goes in before the edit below; the edit after it is what
                         // makes it a changed preset.
                         presets.applyFactory(3);
                         // The value is normalised, 0 to 1: 0.7 is a place in the parameter's
                         // range, not a decay time.
                         w->processor.parameters.getParameter("decay")->setValueNotifyingHost(0.7f);
                         w->editor.header.refresh();
                         return w;
                     }});
    views.push_back({"header-layout-a-bypassed", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact);
                         w->processor.softBypass.bypass->setValueNotifyingHost(1.0f);
                         w->editor.header.refresh();
                         return w;
                     }});
    views.push_back({"header-layout-b", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::icons);
                         // The callback does nothing, as no click follows; the header only has to
                         // have a guide set.
                         w->editor.header.setGuide([] {}, "What every control does");
                         return w;
                     }});
    views.push_back({"header-layout-c", [] { return std::make_unique<HeaderWindow>(HeaderLayout::text); }});
    // Wide enough for the kind beside the name and the widest box.
    views.push_back({"header-layout-c-wide",
                     [] { return std::make_unique<HeaderWindow>(HeaderLayout::text, false, 900); }});
    views.push_back({"header-settings-overlay", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact, true);
                         // The section's factory and its height are set before the overlay opens,
                         // so that both are in place when it does.
                         w->editor.header.makeExtraSettings = [] { return std::make_unique<ExtraSection>(); };
                         w->editor.header.extraSettingsHeight = 106;
                         w->editor.header.showSettings();
                         return w;
                     }});
    views.push_back({"header-about-overlay", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact, true);
                         w->editor.header.showVersion();
                         return w;
                     }});
    views.push_back(
        {"header-drop-hint", [] {
             auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact, true);
             w->editor.dropOverlay.text =
                 "Drop to import 12 presets\nThey go into a folder of their own. Nothing of yours is "
                 "overwritten.";
             w->editor.dropOverlay.setBounds(0, 0, 720, 530);
             w->editor.dropOverlay.setVisible(true);
             // False brings the overlay to the front without taking the keyboard focus.
             w->editor.dropOverlay.toFront(false);
             return w;
         }});
    // A pack whose file name is not UTF-8: taken, to say why it can't be imported.
    views.push_back({"header-drop-refused", [] {
                         auto w = std::make_unique<HeaderWindow>(HeaderLayout::compact, true);
                         // Octal 377 is the byte 0xFF, which can't occur in UTF-8. An octal escape
                         // ends after three digits, so the space after it stays a character of its
                         // own.
                         const std::string path = "/a/Bad\377 name.sorvanpack";
                         juce::StringArray paths;
                         paths.add(juce::String::fromUTF8(path.data(), int(path.size())));
                         w->editor.fileDragEnter(paths, 0, 0);
                         return w;
                     }});
}
} // namespace sorvan::snapshots
