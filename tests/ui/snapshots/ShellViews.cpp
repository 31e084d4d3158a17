/*
 * Builds a demo editor on the shell's scalable base and registers it at its usual size, at 60 %,
 * with a drop hint and with the dimmer on. The constructor fills the content with controls, then
 * sets the look and the scale steps before it restores the size. Painting and layout use the same
 * fixed coordinates and never ask for the scale, so a control moved in one may need the drawing
 * moved in the other.
 */
#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/IconButton.h"
#include "framework/ui/ScalableEditor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"

#include <array>

namespace sorvan::snapshots
{
namespace
{
// Constructed before the editor base, destroyed after it.
struct ProcessorHolder
{
    // Held in a base class because bases are built before members: as a plain member of the demo
    // it wouldn't exist yet when the editor base's constructor is given it.
    uitest::BareProcessor bareProcessor;
};

// The shell as a product would use it: the product's scale steps, the shell's look, a lit
// band, a well, a row of bodied and a row of bare icon buttons in their states, and the
// look's text buttons, combo box, knobs and bar slider.
class ShellDemo : private ProcessorHolder, public plx::ScalableEditor
{
public:
    ShellDemo() : ScalableEditor(bareProcessor, juce::ValueTree("SorvanState"))
    {
        for (int i = 0; i < iconCount; ++i)
        {
            // The index is the icon's enum value, which is also how the states below find their
            // buttons.
            const auto icon = static_cast<plx::Icon>(i);
            for (auto* row : {&bodied, &bare})
            {
                auto& b = (*row)[static_cast<size_t>(i)];
                b = std::make_unique<plx::IconButton>("icon " + juce::String(i), icon);
                // Comparing addresses tells which of the two rows is being filled.
                b->bare = row == &bare;
                b->fillWhenOn = icon == plx::Icon::favourite;
                content.addAndMakeVisible(*b);
            }
        }
        // States worth seeing: on (filled star, power), disabled.
        for (auto* row : {&bodied, &bare})
        {
            (*row)[static_cast<size_t>(plx::Icon::favourite)]->setToggleState(true,
                                                                              juce::dontSendNotification);
            (*row)[static_cast<size_t>(plx::Icon::power)]->setToggleState(true, juce::dontSendNotification);
            (*row)[static_cast<size_t>(plx::Icon::trash)]->setEnabled(false);
        }

        // The states and values here are set without notification, since they are only there to be
        // seen.
        save.setToggleState(true, juce::dontSendNotification);
        disabled.setEnabled(false);
        for (auto* b : {&save, &cancel, &disabled})
            content.addAndMakeVisible(*b);
        // Ids count up from 1, giving Hall 1, Plate 2 and Room 3. A combo box keeps 0 for nothing
        // selected.
        combo.addItemList({"Hall", "Plate", "Room"}, 1);
        combo.setSelectedId(1, juce::dontSendNotification);
        content.addAndMakeVisible(combo);
        for (auto* k : {&knob, &bipolarKnob})
        {
            k->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            k->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 20);
            k->setRange(0.0, 1.0, 0.01);
            content.addAndMakeVisible(*k);
        }
        knob.setValue(0.7, juce::dontSendNotification);
        // A property on the component, not a change of range: the slider still runs from 0 to 1,
        // so 0.3 lies 0.2 below its middle.
        bipolarKnob.getProperties().set("bipolar", true);
        bipolarKnob.setValue(0.3, juce::dontSendNotification);
        bar.setSliderStyle(juce::Slider::LinearBar);
        bar.setRange(0.0, 100.0, 1.0);
        bar.setValue(42.0, juce::dontSendNotification);
        content.addAndMakeVisible(bar);

        // Set last, so every child built above (the sliders' value boxes among them) takes it.
        setLookAndFeel(&look);
        // The base scale and the steps come before restoreSize, so that they hold when the size is
        // set.
        baseScale = 1.25f;
        scalePercents = {60, 80, 100, 120, 140, 160};
        restoreSize();
        attachOpenGLContext();
    }

    // The look is a member and is destroyed before the editor base, so the base must let go of it
    // first.
    ~ShellDemo() override { setLookAndFeel(nullptr); }

    void paintContent(juce::Graphics& g) override
    {
        g.fillAll(plx::Colours::background);
        plx::depth::fillLitBand(g, {0, 0, 720, 48}, plx::Colours::header);
        g.setColour(plx::Colours::text);
        g.setFont(plx::GunmetalLookAndFeel::spacedFont(15.0f, true, 3.0f));
        g.drawText("SORVAN", 20, 0, 200, 48, juce::Justification::centredLeft);
        g.setColour(plx::Colours::textDim);
        g.setFont(plx::GunmetalLookAndFeel::spacedFont(11.0f, true, 1.2f));
        g.drawText("ICON BUTTONS", 20, 60, 200, 16, juce::Justification::centredLeft);

        // Must match nothing in the layout but has to stay clear of it: the buttons and combo box
        // to its left end at x = 340.
        const juce::Rectangle<float> well(380, 200, 320, 150);
        plx::depth::fillRecess(g, well, 6.0f, plx::Colours::display);
        g.setColour(plx::Accents::sorvan.primary);
        juce::Path wave;
        wave.startNewSubPath(well.getX() + 10, well.getBottom() - 20);
        // Thirty steps of 10 run from x = 390 to 690, leaving 10 free on each side of the well.
        // The line starts at y = 330, jumps to about 249 at the first step and decays back to
        // about 326.
        for (int i = 1; i <= 30; ++i)
            wave.lineTo(well.getX() + 10 + static_cast<float>(i) * 10,
                        well.getBottom() - 20 - 90.0f * std::exp(-static_cast<float>(i) / 10.0f));
        g.strokePath(wave, juce::PathStrokeType(2.0f));
        // Drawn after the curve, so that the well's edge lies over it.
        plx::depth::recessEdge(g, well, 6.0f);
        // Uses the same rectangle as the band filled above; the two have to change together.
        plx::depth::shadowBelow(g, {0, 0, 720, 48}, 6.0f, 0.4f);
    }

    void layoutContent() override
    {
        for (int i = 0; i < iconCount; ++i)
        {
            // With a step of 36 the seventeenth button starts at x = 596 and ends at 626, inside
            // the 720 wide band. The bare row sits 40 lower, which leaves 12 between the rows.
            bodied[static_cast<size_t>(i)]->setBounds(20 + i * 36, 82, 30, 28);
            bare[static_cast<size_t>(i)]->setBounds(20 + i * 36, 122, 30, 28);
        }
        save.setBounds(20, 200, 100, 28);
        cancel.setBounds(130, 200, 100, 28);
        disabled.setBounds(240, 200, 100, 26);
        combo.setBounds(20, 246, 200, 28);
        bar.setBounds(20, 290, 200, 22);
        // The value box takes 20 of the height, which leaves 130 for this knob and 100 for the
        // bipolar one.
        knob.setBounds(20, 340, 120, 150);
        bipolarKnob.setBounds(160, 340, 90, 120);
    }

private:
    // Sizes both rows and bounds the casts to plx::Icon, so the icons used as an index (favourite,
    // power, trash) must have values below it.
    static constexpr int iconCount = 17;
    // Declared before the controls, so that it is destroyed after them.
    plx::GunmetalLookAndFeel look;
    std::array<std::unique_ptr<plx::IconButton>, iconCount> bodied, bare;
    juce::TextButton save{"SAVE"}, cancel{"CANCEL"}, disabled{"DISABLED"};
    juce::ComboBox combo;
    juce::Slider knob, bipolarKnob, bar;
};
} // namespace

void addShellViews(std::vector<View>& views)
{
    views.push_back({"shell-100", [] { return std::make_unique<ShellDemo>(); }});
    // The same window as "shell-100"; only the two trailing fields differ, which the other views
    // here leave at their defaults.
    views.push_back({"shell-100-opengl", [] { return std::make_unique<ShellDemo>(); }, 1.0f, true});
    views.push_back({"shell-60", [] {
                         auto shell = std::make_unique<ShellDemo>();
                         shell->setScale(shell->scaleForPercent(60));
                         return shell;
                     }});
    views.push_back({"shell-drop-hint", [] {
                         auto shell = std::make_unique<ShellDemo>();
                         // The first function returns the same hint whatever files it is given.
                         // The second is left empty, as the drag below never ends in a drop.
                         shell->setFileDrop({[](const juce::StringArray&) {
                                                 return juce::String("Import 2 presets\nThey go into the "
                                                                     "selected folder; packs get a folder of "
                                                                     "their own");
                                             },
                                             {}});
                         // Comes after setFileDrop, whose function supplies the hint's text.
                         shell->fileDragEnter({"/a/Hall.sorvan", "/a/Room.sorvan"}, 0, 0);
                         return shell;
                     }});
    views.push_back({"shell-dimmed", [] {
                         auto shell = std::make_unique<ShellDemo>();
                         // Starts below the 48 high band, so the header stays undimmed while
                         // everything under it is covered.
                         shell->dimmer.setBounds(0, 48, shell->designWidth, shell->designHeight - 48);
                         shell->dimmer.setVisible(true);
                         return shell;
                     }});
}
} // namespace sorvan::snapshots
