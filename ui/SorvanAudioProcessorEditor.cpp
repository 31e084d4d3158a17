#include "ui/SorvanAudioProcessorEditor.h"

#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/SectionTitle.h"

namespace
{
constexpr int headerHeight = 48;
} // namespace

SorvanAudioProcessorEditor::Knob::~Knob()
{
    slider.setLookAndFeel(nullptr);
}

SorvanAudioProcessorEditor::SorvanAudioProcessorEditor(SorvanAudioProcessor& p)
    : plx::ScalableEditor(p, p.parameters.state), processor(p), tooltipWindow(this, 600),
      header("SORVAN", "REVERB", p.presets, p.undo, p.softBypass, *this)
{
    setLookAndFeel(&lookAndFeel);
    content.addAndMakeVisible(header);
    setUpHeader();

    setUpTabs();
    for (auto* place :
         {&shapeGraph, &eqCurve, &pitchScope, &stereoScope, &duckHistoryGraph, &duckResponseGraph})
        content.addAndMakeVisible(place);
    pages[shape].push_back(&shapeGraph);
    pages[eq].push_back(&eqCurve);
    pages[motionStereo].insert(pages[motionStereo].end(), {&pitchScope, &stereoScope});
    pages[ducking].insert(pages[ducking].end(), {&duckHistoryGraph, &duckResponseGraph});

    baseScale = 1.25f;
    scalePercents = {60, 80, 100, 120, 140, 160};
    sendLookAndFeelChange();
    restoreSize();
    if (juce::OpenGLContext::getContextAttachedTo(*this) == nullptr)
        attachOpenGLContext();
    const auto* bypass = processor.softBypass.bypass;
    updateBypassCover(bypass != nullptr && bypass->get());
    updateTab();
    timerCallback();
    startTimerHz(30);
}

SorvanAudioProcessorEditor::~SorvanAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

void SorvanAudioProcessorEditor::setUpTabs()
{
    const int stored = static_cast<int>(processor.parameters.state.getProperty(studio::tabId, 0));
    tabBar.setSelected(juce::jlimit(0, tabBar.labels.size() - 1, stored));
    tabBar.onChange = [this](int index) {
        processor.parameters.state.setProperty(studio::tabId, index, nullptr);
        updateTab();
    };
    content.addAndMakeVisible(tabBar);
}

void SorvanAudioProcessorEditor::updateTab()
{
    const int open = tabBar.selected;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page)
        for (auto* c : pages[static_cast<size_t>(page)])
            c->setVisible(page == open);
    repaint();
}

void SorvanAudioProcessorEditor::setUpHeader()
{
    header.setLayoutStyle(1);
    header.setShowMakerMark(true);
    header.setDepthLook(true);
    header.setCompactMenu(true);
    header.onBypassChanged = [this](bool bypassed) { updateBypassCover(bypassed); };
}

void SorvanAudioProcessorEditor::updateBypassCover(bool bypassed)
{
    dimmer.setBounds(0, headerHeight, designWidth, designHeight - headerHeight);
    dimmer.setVisible(bypassed);
    dimmer.toFront(false);
    if (modal != nullptr)
        modal->toFront(false);
}

void SorvanAudioProcessorEditor::timerCallback()
{
    // A restored state may name another page.
    const int stored = static_cast<int>(processor.parameters.state.getProperty(studio::tabId, 0));
    const int wanted = juce::jlimit(0, tabBar.labels.size() - 1, stored);
    if (wanted != tabBar.selected)
    {
        tabBar.setSelected(wanted);
        updateTab();
    }
}

void SorvanAudioProcessorEditor::setupKnob(Knob& knob, const char* paramID, const juce::String& label,
                                           juce::Colour arc, const juce::String& tooltip)
{
    auto& s = knob.slider;
    s.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    s.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                          true);
    s.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
    s.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour());
    s.setLookAndFeel(&lookAndFeel);
    s.setVelocityBasedMode(false);
    s.setMouseDragSensitivity(150);
    s.getProperties().set("arcColour", studio::LookAndFeel::colourProperty(arc));
    if (tooltip.isNotEmpty())
        s.setTooltip(tooltip);
    content.addAndMakeVisible(s);

    auto& caption = knob.label;
    caption.setText(label, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    caption.setFont(plx::GunmetalLookAndFeel::spacedFont(9.5f, true, 1.5f));
    caption.setColour(juce::Label::textColourId, studio::knobLabel);
    caption.setBorderSize({0, 0, 0, 0});
    caption.setInterceptsMouseClicks(false, false);
    content.addAndMakeVisible(caption);

    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processor.parameters, paramID, s);
    auto* parameter = processor.parameters.getParameter(paramID);
    s.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()));
}

void SorvanAudioProcessorEditor::addToPage(Tab tab, std::initializer_list<Knob*> knobs)
{
    auto& list = pages[static_cast<size_t>(tab)];
    for (auto* knob : knobs)
    {
        list.push_back(&knob->slider);
        list.push_back(&knob->label);
    }
}

void SorvanAudioProcessorEditor::layoutContent()
{
    const int w = designWidth;
    header.setBounds(0, 0, w, std::min(headerHeight, designHeight));
    stripBand = {0, headerHeight, w, std::min(124, std::max(designHeight - headerHeight, 0))};
    stripDividers = {160, 560};
    tabRow = {0, stripBand.getBottom(), w, 40};
    tabBar.setBounds(6, tabRow.getY(), std::max(tabBar.tabArea(tabBar.labels.size() - 1).getRight(), 0),
                     tabRow.getHeight() - 1);

    // The graphs' places, each at its own size, on its own page.
    const int top = tabRow.getBottom() + 14;
    shapeGraph.setBounds(22, top, 676, 164);
    eqCurve.setBounds(22, top, 676, 172);
    const int pitchWidth = juce::roundToInt(676.0 * 0.58);
    pitchScope.setBounds(22, top, pitchWidth, 142);
    stereoScope.setBounds(22 + pitchWidth + 28, top, 676 - pitchWidth - 28, 142);
    duckResponseGraph.setBounds(698 - 236, top, 236, 142);
    duckHistoryGraph.setBounds(22, top, 676 - 236 - 12, 142);

    eqDividerTop = 414;
    eqDividers = {113, 257, 466, 610};
    for (auto& titles : sectionTitles)
        titles.clear();
    const auto panelFrom = [this](int sectionTop) {
        return juce::Rectangle<int>(9, sectionTop - 8, 702, std::max(designHeight - 8 - (sectionTop - 8), 0));
    };
    pagePanels = {panelFrom(406), panelFrom(414), panelFrom(384), panelFrom(384)};
}

void SorvanAudioProcessorEditor::paintContent(juce::Graphics& g)
{
    const float w = static_cast<float>(designWidth), h = static_cast<float>(designHeight);
    juce::ColourGradient backdrop(studio::background.interpolatedWith(juce::Colours::white, 0.03f), w / 2.0f,
                                  0.33f * h, studio::background.interpolatedWith(juce::Colours::black, 0.14f),
                                  0.0f, h, true);
    backdrop.addColour(0.45, studio::background);
    g.setGradientFill(backdrop);
    g.fillRect(0.0f, 0.0f, w, h);

    const auto band = stripBand.toFloat();
    plx::depth::fillLitBand(g, band, studio::panel);
    plx::depth::shadowBelow(g, band, 7.0f, 0.4f);
    plx::depth::shadowBelow(g, {0.0f, 0.0f, w, static_cast<float>(std::max(stripBand.getY(), 0))}, 6.0f,
                            0.45f);
    for (const int x : stripDividers)
        studio::etchedLine(
            g, juce::Rectangle<int>(x, stripBand.getY() + 22, 1, stripBand.getHeight() - 44).toFloat());
    studio::etchedLine(
        g, juce::Rectangle<int>(tabRow.getX(), tabRow.getBottom() - 1, tabRow.getWidth(), 1).toFloat());

    const int open = tabBar.selected;
    const auto panel = pagePanels[static_cast<size_t>(open)].toFloat();
    for (int i = 6; i >= 1; --i)
    {
        const float grow = 1.6f * static_cast<float>(i);
        const auto layer = juce::Rectangle<float>(panel.getX() - grow, panel.getY() - grow,
                                                  std::max(panel.getWidth() + 2.0f * grow, 0.0f),
                                                  std::max(panel.getHeight() + 2.0f * grow, 0.0f))
                               .translated(0.0f, 1.0f + 0.6f * static_cast<float>(i));
        g.setColour(juce::Colour(0x12000000));
        g.fillRoundedRectangle(layer, 10.0f + grow);
    }
    g.setGradientFill(juce::ColourGradient(
        studio::panel.interpolatedWith(juce::Colours::white, 0.05f), 0.0f, panel.getY(),
        studio::panel.interpolatedWith(juce::Colours::black, 0.10f), 0.0f, panel.getBottom(), false));
    g.fillRoundedRectangle(panel, 10.0f);
    {
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(panel, 10.0f);
        g.reduceClipRegion(clip);
        g.setColour(juce::Colour(0x14FFFFFF));
        g.fillRect(panel.getX(), panel.getY(), panel.getWidth(), 1.0f);
    }
    g.setColour(juce::Colour(0x99000000));
    g.drawRoundedRectangle(panel.expanded(0.5f), 10.5f, 1.0f);

    for (const auto& [area, title] : sectionTitles[static_cast<size_t>(open)])
        studio::drawSection(g, area, title);
    if (open == eq)
        for (const int x : eqDividers)
            studio::etchedLine(g, juce::Rectangle<int>(x, eqDividerTop + 2, 1, 96).toFloat());
}
