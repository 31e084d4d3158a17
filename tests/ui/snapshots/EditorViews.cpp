/*
 * Registers views of the editor at several sizes, on its pages and with a panel or menu open, and
 * of single controls. Editor views go through editorAt, switches and toggles through addSwitch;
 * both put a fresh processor and the component shown with it in a Holder, which keeps them alive
 * together. KnobRow needs no processor and stands alone. In both helpers parameters are set before
 * the component is made, so it starts out with the values pictured, and it has its final size
 * before Holder::show measures it.
 */
#include "plugin/SorvanAudioProcessor.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/ui/snapshots/Views.h"
#include "tests/ui/support/EditorTestAccess.h"
#include "ui/SorvanAudioProcessorEditor.h"
#include "ui/controls/BandSwitch.h"
#include "ui/controls/DuckBySwitch.h"
#include "ui/controls/IconToggle.h"
#include "ui/controls/MarkedSlider.h"
#include "ui/controls/SlopeSwitch.h"
#include "ui/controls/SwellFromSwitch.h"
#include "ui/controls/TriggerSwitch.h"
#include "ui/controls/WetSwitch.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <functional>

namespace sorvan::snapshots
{
namespace
{
// Owns a processor and what is shown of it, on the product's panel colour with a margin.
class Holder : public juce::Component
{
public:
    explicit Holder(int margin = 0) : margin(margin) {}
    ~Holder() override
    {
        shown.reset();
        attachment.reset();
    }

    // Takes ownership, then sizes the holder from the component, which must have its final size by
    // now. A switch of 26 by 35 with a margin of 6 gives a holder of 38 by 47, with the switch at
    // 6, 6.
    void show(std::unique_ptr<juce::Component> c)
    {
        shown = std::move(c);
        addAndMakeVisible(*shown);
        setSize(shown->getWidth() + 2 * margin, shown->getHeight() + 2 * margin);
        shown->setTopLeftPosition(margin, margin);
    }
    void paint(juce::Graphics& g) override { g.fillAll(studio::panel); }
    void setPlain(const char* id, float v) { sorvan::test::setPlain(processor, id, v); }

    SorvanAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
    std::unique_ptr<juce::Component> shown;
    const int margin;
};

// Builds the editor in a fixed order. settings, when given, changes parameters first; an empty
// function is skipped. The page goes into the state before createEditor. The scale is set before
// show, because show copies the editor's size into the holder and a later change wouldn't reach
// it.
std::unique_ptr<juce::Component> editorAt(int percent, int page = 0, bool distancePanel = false,
                                          std::function<void(Holder&)> settings = {})
{
    auto holder = std::make_unique<Holder>();
    if (settings)
        settings(*holder);
    holder->processor.parameters.state.setProperty(studio::tabId, page, nullptr);
    auto* made = static_cast<SorvanAudioProcessorEditor*>(holder->processor.createEditor());
    if (distancePanel)
        EditorTestAccess::distanceButton(*made).onClick();
    made->setScale(made->scaleForPercent(percent));
    holder->show(std::unique_ptr<juce::Component>(made));
    return holder;
}

using MakeSwitch = std::function<std::unique_ptr<juce::Component>(SorvanAudioProcessor&)>;

// Adds a view of one control. A null id means that no parameter is set and value is ignored; make
// then gives the control its state itself. What the lambda needs is captured by copy, as it runs
// after this call, but id is copied as a bare pointer, so it must be a string literal or live as
// long.
void addSwitch(std::vector<View>& views, const juce::String& name, int w, int h, const char* id, float value,
               MakeSwitch make)
{
    views.push_back({name,
                     [w, h, id, value, make] {
                         auto holder = std::make_unique<Holder>(6);
                         if (id != nullptr)
                             holder->setPlain(id, value);
                         auto control = make(holder->processor);
                         control->setSize(w, h);
                         holder->show(std::move(control));
                         return std::unique_ptr<juce::Component>(std::move(holder));
                     },
                     3.0f});
}

// Knobs as the window sets them up, side by side: plain, bipolar, a reach beyond the value,
// a reach short of it, with a mark, and disabled.
class KnobRow : public juce::Component
{
public:
    KnobRow()
    {
        setLookAndFeel(&look);
        struct Setting
        {
            double value;
            bool bipolar;
            // A negative reach means none: showReach is then not called.
            double reach;
            juce::Colour arc;
            bool enabled;
            bool mark;
        };
        const Setting settings[]{{0.35, false, -1.0, plx::Accents::sorvan.primary, true, false},
                                 {0.7, true, -1.0, sorvanui::coral, true, false},
                                 {0.3, false, 0.8, plx::Accents::sorvan.primary, true, false},
                                 {0.75, false, 0.4, sorvanui::lows, true, true},
                                 {0.5, false, -1.0, sorvanui::highs, false, false}};
        int x = 0;
        for (const auto& s : settings)
        {
            auto& k = *knobs.add(new MarkedSlider());
            k.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            // The sweep runs from 1.25 pi to 2.75 pi, three quarters of a turn, and stops at its
            // ends.
            k.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f,
                                  juce::MathConstants<float>::pi * 2.75f, true);
            k.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
            k.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour());
            k.setRange(0.0, 1.0);
            // In place before setValue, so the text box is filled in this form: 0.35 reads 35 %.
            k.textFromValueFunction = [](double v) {
                return juce::String(juce::roundToInt(v * 100.0)) + " %";
            };
            k.setValue(s.value, juce::dontSendNotification);
            k.getProperties().set("arcColour", studio::LookAndFeel::colourProperty(s.arc));
            k.getProperties().set("bipolar", s.bipolar);
            if (s.mark)
                k.mark = 0.5;
            k.setEnabled(s.enabled);
            addAndMakeVisible(k);
            // A knob has a cell 124 wide, with 14 free on either side of its 96. Five cells end at
            // x 620, which becomes the row's width.
            k.setBounds(x + 14, 10, 96, 74);
            if (s.reach >= 0.0)
                k.showReach(s.reach, s.arc.brighter(0.3f));
            x += 124;
        }
        setSize(x, 94);
    }
    ~KnobRow() override
    {
        // The knobs use look and go first. look is a member and dies before the component base, so
        // the row lets go of it here.
        knobs.clear();
        setLookAndFeel(nullptr);
    }
    void paint(juce::Graphics& g) override { g.fillAll(studio::panel); }

private:
    studio::LookAndFeel look;
    juce::OwnedArray<MarkedSlider> knobs;
};

// getParameter returns null for an unknown id, which must not be dereferenced, so id has to be one
// the processor has.
juce::RangedAudioParameter& param(SorvanAudioProcessor& p, const char* id)
{
    return *p.parameters.getParameter(id);
}
} // namespace

void addEditorViews(std::vector<View>& views)
{
    for (const int percent : {60, 100, 160})
        views.push_back({"editor-" + juce::String(percent), [percent] { return editorAt(percent); }});
    views.push_back({"editor-100-opengl", [] { return editorAt(100); }, 1.0f, true});
    const char* pages[]{"shape", "eq", "motion-stereo", "ducking"};
    for (int page = 0; page < 4; ++page)
        views.push_back({juce::String("editor-page-") + pages[page], [page] { return editorAt(100, page); }});
    views.push_back({"editor-distance-panel", [] { return editorAt(100, 0, true); }});
    // The header's menu with its size submenu, drawn inside the window as in use.
    views.push_back({"menu-open", [] {
                         auto holder = editorAt(100);
                         // editorAt hands back a plain Component pointer, but what it made is a
                         // Holder, so the static cast holds; if editorAt changes its wrapper, this
                         // must follow. The menu is opened before its submenu is asked for.
                         auto& editor = dynamic_cast<SorvanAudioProcessorEditor&>(
                             *static_cast<Holder&>(*holder).shown);
                         auto& header = EditorTestAccess::header(editor);
                         header.showMenu();
                         uitest::openSizeSubmenu(header);
                         return holder;
                     }});
    struct Arrangement
    {
        const char* name;
        float key, from;
    };
    // key and from go to duckkey and duckfrom. By the labels of the switch views below, notes is
    // sidechain with start, tempo is tempo with end, and compressor is input with level. Page 3 is
    // ducking in the pages list. a is copied into both lambdas, as the list it comes from is gone
    // when they run.
    for (const auto& a : {Arrangement{"notes", 1.0f, 1.0f}, Arrangement{"tempo", 2.0f, 0.0f},
                          Arrangement{"compressor", 0.0f, 2.0f}})
        views.push_back({juce::String("editor-ducking-") + a.name, [a] {
                             return editorAt(100, 3, false, [a](Holder& h) {
                                 h.setPlain("duckon", 1.0f);
                                 h.setPlain("duckkey", a.key);
                                 h.setPlain("duckfrom", a.from);
                                 h.setPlain("duckswellsync", 1.0f);
                             });
                         }});
    views.push_back({"knobs", [] { return std::make_unique<KnobRow>(); }, 2.0f});

    for (const auto& [label, v] : {std::pair{"12", 0.0f}, std::pair{"24", 1.0f}})
        addSwitch(
            views, juce::String("switch-low-slope-") + label, 26, 35, "lowcutslope", v,
            [](SorvanAudioProcessor& p) {
                return std::make_unique<SlopeSwitch>(param(p, "lowcutslope"), juce::StringArray{"12", "24"});
            });
    // A third name makes the switch 17 taller than the one with two names, 52 against 35.
    for (const auto& [label, v] : {std::pair{"12", 0.0f}, std::pair{"24", 1.0f}, std::pair{"vin", 2.0f}})
        addSwitch(views, juce::String("switch-high-slope-") + label, 26, 52, "highcutslope", v,
                  [](SorvanAudioProcessor& p) {
                      return std::make_unique<SlopeSwitch>(param(p, "highcutslope"),
                                                           juce::StringArray{"12", "24", "VIN"});
                  });
    for (const auto& [label, v] :
         {std::pair{"input", 0.0f}, std::pair{"sidechain", 1.0f}, std::pair{"tempo", 2.0f}})
        addSwitch(
            views, juce::String("switch-trigger-") + label, 240, 26, "duckkey", v,
            [](SorvanAudioProcessor& p) { return std::make_unique<TriggerSwitch>(param(p, "duckkey")); });
    // Value 1 is left out here; the swell-from views below picture the same parameter at 0, 1 and
    // 2.
    for (const auto& [label, v] : {std::pair{"notes", 0.0f}, std::pair{"level", 2.0f}})
        addSwitch(
            views, juce::String("switch-duck-by-") + label, 150, 40, "duckfrom", v,
            [](SorvanAudioProcessor& p) { return std::make_unique<DuckBySwitch>(param(p, "duckfrom")); });
    for (const auto& [label, v] :
         {std::pair{"start", 1.0f}, std::pair{"end", 0.0f}, std::pair{"level", 2.0f}})
        addSwitch(
            views, juce::String("switch-swell-from-") + label, 40, 41, "duckfrom", v,
            [](SorvanAudioProcessor& p) { return std::make_unique<SwellFromSwitch>(param(p, "duckfrom")); });
    for (const int shown : {0, 1})
        addSwitch(views, juce::String("switch-wet-") + (shown == 0 ? "mix" : "alone"), 92, 18, nullptr, 0.0f,
                  [shown](SorvanAudioProcessor& p) {
                      auto wet = std::make_unique<WetSwitch>();
                      wet->shown = shown;
                      // No id is passed, so mix has its starting value and the text comes from
                      // that. shown is set on the control itself.
                      auto* mix = p.parameters.getParameter("mix");
                      wet->mixText = mix->getCurrentValueAsText();
                      return wet;
                  });
    for (const auto& [label, v] : {std::pair{"on", 1.0f}, std::pair{"off", 0.0f}})
        addSwitch(views, juce::String("switch-band-") + label, 90, 20, "eqmidon", v,
                  [](SorvanAudioProcessor& p) {
                      return std::make_unique<BandSwitch>(param(p, "eqmidon"), 3, "MID");
                  });

    struct Toggle
    {
        const char* name;
        IconToggle::Kind kind;
        int w, h;
    };
    // Four kinds in two states give eight views. The state is set on the toggle without
    // notification; no parameter is involved.
    for (const auto& t :
         {Toggle{"lock", IconToggle::Kind::lock, 18, 18}, Toggle{"sync", IconToggle::Kind::sync, 18, 18},
          Toggle{"on-off", IconToggle::Kind::onOff, 30, 16},
          Toggle{"freeze", IconToggle::Kind::freeze, 18, 18}})
        for (const bool on : {false, true})
            addSwitch(views, juce::String("toggle-") + t.name + (on ? "-on" : "-off"), t.w, t.h, nullptr,
                      0.0f, [t, on](SorvanAudioProcessor&) {
                          auto toggle = std::make_unique<IconToggle>(t.kind);
                          toggle->setToggleState(on, juce::dontSendNotification);
                          return toggle;
                      });
}
} // namespace sorvan::snapshots
