/*
 * Builds and runs the plug-in's window. The constructor calls the setUp methods, which tie
 * controls to the parameter tree and fill the page lists, then restores the size and starts a 30
 * Hz timer. User moves reach the processor through attachments and callbacks; the timer reads
 * parameters and stored state back, so that automation, undo and loads show up on the controls.
 * Changing tabs shows a whole page first, after which updateDuckingControls and
 * updateDistancePanel hide what does not apply. layoutContent leaves rectangles behind for
 * paintBackdrop and raises the count that tells the cached backdrop to be drawn anew.
 */
#include "ui/SorvanAudioProcessorEditor.h"

#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "match/clips/AudioFiles.h"
#include "ui/look/Palette.h"
#include "ui/look/SectionTitle.h"

#include "engine/FarDistance.h"
#include "framework/presets/PresetJson.h"
#include "framework/ui/PixelAlignedCache.h"
#include "framework/ui/TextWidth.h"
#include "plugin/NoteValues.h"
#include "plugin/ParamIndex.h"
#include "ui/overlays/CalmHighsSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
// In design units. The top strip, the guide and the bypass cover all begin at this y, so the
// header stays in reach under both covers.
constexpr int headerHeight = 48;

/** Puts `control` (size × size) 5 units right of the label's centred text, centred on the label. */
void placeBesideLabel(const juce::Label& label, juce::Component& control, int size)
{
    const auto b = label.getBounds();
    const int t = static_cast<int>(std::ceil(plx::textWidth(label.getFont(), label.getText())));
    // The label's bounds, font and text must be set before this runs. With a label at x 22, 119
    // wide, and a text 60 wide, the control starts at 22 + 59 + 30 + 5 = 116. The last -1 lifts it
    // one unit above the exact centre.
    control.setBounds(b.getX() + b.getWidth() / 2 + t / 2 + 5, b.getY() + b.getHeight() / 2 - size / 2 - 1,
                      size, size);
}

/** Adds `id` to the locked IDs unless it is there, or removes every copy. */
void setLocked(juce::StringArray& locked, const juce::String& id, bool on)
{
    if (on)
    {
        if (!locked.contains(id))
            locked.add(id);
        return;
    }
    // Walks from the end, because a removal moves the later entries down by one: a forward walk
    // would step over the entry after each removed one.
    for (int i = locked.size(); --i >= 0;)
        if (locked[i] == id)
            locked.remove(i);
}

/** A whole number the state stores (a page, a view), 0 when it holds none. A restored state
    is text from elsewhere: it is read without the framework's integer reading, which negates
    the lowest int. */
int storedInt(const juce::ValueTree& state, const juce::Identifier& id)
{
    const double stored = plx::numberOf(state.getProperty(id, 0));
    // Casting a double that an int cannot hold is undefined in C++, so the value is limited first:
    // 1e12 becomes 1000000. NaN and the infinities are sorted out before that, since std::clamp
    // hands a NaN straight through. The cast drops the fraction, so 1.9 reads as 1.
    return std::isfinite(stored) ? static_cast<int>(std::clamp(stored, -1.0e6, 1.0e6)) : 0;
}

/** The shape graph's view that the state names: 1 is the map, anything else the lines. */
ShapeGraph::View storedGraphView(const juce::ValueTree& state)
{
    // onViewChange stores the enum as its integer, so this 1 has to stay the integer of View::map.
    // Otherwise the timer would take the user's choice of the map for the lines and turn the graph
    // back.
    return storedInt(state, studio::graphViewId) == 1 ? ShapeGraph::View::map : ShapeGraph::View::lines;
}
} // namespace

SorvanAudioProcessorEditor::Knob::~Knob()
{
    // setupKnob points the slider at the editor's own lookAndFeel. The destructor's body runs
    // before the slider member is destroyed, so the slider lets go here; JUCE asserts in debug
    // builds when a look and feel dies while something still uses it.
    slider.setLookAndFeel(nullptr);
}

// The switches and readouts take their parameters by reference, and getParameter returns null for
// an unknown ID. An ID named in this list must therefore exist in the processor's layout before a
// window can open.
SorvanAudioProcessorEditor::SorvanAudioProcessorEditor(SorvanAudioProcessor& p)
    : plx::ScalableEditor(p, p.parameters.state), processor(p), tooltipWindow(this, 600),
      header("SORVAN", "REVERB", p.presets, p.undo, p.softBypass, *this),
      lowCutSlopeSwitch(*p.parameters.getParameter("lowcutslope"), {"12", "24"}),
      highCutSlopeSwitch(*p.parameters.getParameter("highcutslope"), {"12", "24", "VIN"}),
      bandSwitches{BandSwitch(*p.parameters.getParameter("lowcuton"), 1, "LOW CUT"),
                   BandSwitch(*p.parameters.getParameter("eqlowon"), 2, "LOW"),
                   BandSwitch(*p.parameters.getParameter("eqmidon"), 3, "MID"),
                   BandSwitch(*p.parameters.getParameter("eqhighon"), 4, "HIGH"),
                   BandSwitch(*p.parameters.getParameter("highcuton"), 5, "HIGH CUT")},
      pitchScope(p), stereoScope(p),
      triggerSwitch(*p.parameters.getParameter("duckkey")),
      everyReadout(*p.parameters.getParameter("duckevery"), "EVERY"),
      duckBySwitch(*p.parameters.getParameter("duckfrom")),
      swellFromSwitch(*p.parameters.getParameter("duckfrom"))
{
    setLookAndFeel(&lookAndFeel);
    content.addAndMakeVisible(header);
    setUpHeader();
    openMatchOnDroppedAudio();

    setUpTopStrip();
    setUpTabs();
    setUpShapeTab();
    setUpEqTab();
    setUpMotionTab();
    setUpDuckingTab();
    setUpOverlays();

    baseScale = 1.25f;
    scalePercents = {60, 80, 100, 120, 140, 160};
    // Makes the components in the tree take up their look again, sliders rebuilding their text
    // boxes among them. It reaches just the children present now, so it comes after the setUp
    // methods have added theirs.
    sendLookAndFeelChange();
    restoreSize();
    if (juce::OpenGLContext::getContextAttachedTo(*this) == nullptr)
        attachOpenGLContext();
    // The header polled bypass in its constructor, before its hook existed: start the cover
    // from what it saw, so that its next change of state is the cover's next change too.
    updateBypassCover(header.lastBypassed);
    // The setUp methods made the controls of all pages visible at once; this leaves the open page
    // alone on show.
    updateTab();
    // One tick by hand fills the window before the first timer message, about 33 ms later. The
    // watched values have nothing to compare with yet, so this run counts as a change and gives
    // the shape graph its first inputs.
    timerCallback();
    startTimerHz(30);
}

SorvanAudioProcessorEditor::~SorvanAudioProcessorEditor()
{
    // Stopped before anything else goes, so no tick can reach members that are being taken down.
    stopTimer();
    // The window lets go of the look it owns before the members are destroyed; the knobs do the
    // same in their own destructor.
    setLookAndFeel(nullptr);
}

// None of these controls joins a page list, so updateTab never hides them and the strip stays the
// same on all pages.
void SorvanAudioProcessorEditor::setUpTopStrip()
{
    const auto accent = plx::Accents::sorvan.primary;
    setupKnob(predelay, "predelay", "PRE-DELAY", accent, "Time until the reverb is heard");
    setupKnob(predelaynote, "predelaynote", "PRE-DELAY", accent,
              "Pre-delay as a note value at the host's tempo");
    setupKnob(decay, "decay", "DECAY", accent, {});
    setupKnob(lows, "lows", "LOWS", sorvanui::lows, "How long the lows ring, as a share of Decay");
    setupKnob(highs, "highs", "HIGHS", sorvanui::highs, "How long the highs ring, as a share of Decay");
    setupKnob(mix, "mix", "MIX", sorvanui::coral, {});
    lows.slider.setColour(juce::Slider::textBoxTextColourId, sorvanui::lows);
    highs.slider.setColour(juce::Slider::textBoxTextColourId, sorvanui::highs);
    // Lows and Highs are shares of Decay, so 1.0 is the point where a band rings exactly as long
    // as Decay says.
    lows.slider.mark = 1.0;
    highs.slider.mark = 1.0;

    predelaySyncToggle.setTooltip("Sync the pre-delay to the host tempo, in note values");
    content.addAndMakeVisible(predelaySyncToggle);
    predelaySyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, "predelaysync", predelaySyncToggle);
    predelaySyncToggle.onClick = [this] {
        // The attachment also moves the toggle for automation, undo and loads, which bring
        // their own times: only the user's own flip carries the time over.
        if (predelaySyncToggle.userClicking)
            carryOver("predelay", "predelaysync", "predelaynote", NoteValues::noteValues.data(),
                      static_cast<int>(NoteValues::noteValues.size()), predelaySyncToggle.getToggleState());
    };

    freezeToggle.setTooltip("Freeze: hold the current tail forever");
    content.addAndMakeVisible(freezeToggle);
    freezeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, "freeze", freezeToggle);

    lockMixToggle.setTooltip("Lock Mix: presets load without changing it");
    lockMixToggle.setToggleState(processor.presets.lockedIds.contains("mix"), juce::dontSendNotification);
    // The lock is kept in two places: the processor's list of locked IDs, which the timer shows on
    // the toggle, and a property of the state. The property is set without an undo manager, so
    // locking is no undo step.
    lockMixToggle.onClick = [this] {
        const bool on = lockMixToggle.getToggleState();
        setLocked(processor.presets.lockedIds, "mix", on);
        processor.parameters.state.setProperty("mixLocked", on, nullptr);
    };
    content.addAndMakeVisible(lockMixToggle);

    // setupKnob gave Mix a text box like the other knobs. It goes again, because the wet switch
    // shows the value as its own text and layoutContent puts the switch where the box would be.
    mix.slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    wetSwitch.setTooltip("Flip between your mix and the reverb alone (100 %). Mix keeps its value");
    // The flag lives in the processor, not in the window, so a reopened window shows the switch as
    // it was left.
    wetSwitch.show(processor.wetOnly.load() ? 1 : 0);
    wetSwitch.onChange = [this](bool wetOnly) {
        processor.wetOnly.store(wetOnly);
        updateWetOnly();
    };
    // Taking hold of Mix leaves the reverb-alone mode, in which the knob's value is not the one in
    // use. Automation moves the slider without a drag start and so leaves the mode on.
    mix.slider.onDragStart = [this] {
        if (!processor.wetOnly.load())
            return;
        processor.wetOnly.store(false);
        updateWetOnly();
    };
    content.addAndMakeVisible(wetSwitch);
    updateWetOnly();
}

// Brings the switch and the Mix knob in line with the processor's flag. Both the handlers and the
// timer call it, so the picture also follows when something else changes the flag.
void SorvanAudioProcessorEditor::updateWetOnly()
{
    const bool wetOnly = processor.wetOnly.load();
    wetSwitch.show(wetOnly ? 1 : 0);
    // Runs on every tick: the text is made only when the value moved.
    const double value = mix.slider.getValue();
    // Written as a negated equality so that a NaN on either side counts as a move; with a plain
    // "less or greater" test it would pass for unchanged.
    if (!(value == wetSwitchMixValue))
    {
        wetSwitchMixValue = value;
        const auto text = mix.slider.juce::Slider::getTextFromValue(value);
        // A move too small for the text's decimals ends here without a repaint. The text itself
        // comes from JUCE's own version of getTextFromValue, named outright, so no override in the
        // knob's slider class can change it.
        if (text != wetSwitch.mixText)
        {
            wetSwitch.mixText = text;
            wetSwitch.repaint();
        }
    }
    // In the reverb-alone mode the knob marks its maximum as the value in effect while its own
    // stays where it is; an empty optional takes the mark away.
    mix.slider.showReach(wetOnly ? std::optional<double>(mix.slider.getMaximum()) : std::nullopt,
                         sorvanui::coral);
}

void SorvanAudioProcessorEditor::setUpTabs()
{
    const int stored = storedInt(processor.parameters.state, studio::tabId);
    // Limited to the tabs there are: a stored -3 opens the first, a stored 99 the last. onChange
    // is not set yet, so opening the window cannot overwrite the stored page.
    tabBar.setSelected(juce::jlimit(0, tabBar.labels.size() - 1, stored));
    tabBar.onChange = [this](int index) {
        // The timer compares the open tab with the stored one at each tick. Without this write it
        // would pull the user back to the old page.
        processor.parameters.state.setProperty(studio::tabId, index, nullptr);
        updateTab();
    };
    content.addAndMakeVisible(tabBar);
}

// Applies the selected tab: everything on that page is shown, all other pages are hidden, and then
// the two methods below take away what the open page should not show just now.
void SorvanAudioProcessorEditor::updateTab()
{
    const int open = tabBar.selected;
    for (int page = 0; page < static_cast<int>(pages.size()); ++page)
        for (auto* c : pages[static_cast<size_t>(page)])
            c->setVisible(page == open);
    // Has to follow the loop, which has just shown both knobs of each free and synced pair and the
    // controls of all three ducking arrangements.
    updateDuckingControls();
    // The distance panel and its knobs are in no page list, so the loop leaves them alone; this
    // call hides them when the user goes to another page.
    updateDistancePanel();
    // The backdrop's panel and section titles belong to the page, and the selected tab is part of
    // the key that paintContent hands to the cache.
    repaint();
}

// Gathers one free and synced pair and lets the processor carry the time from one to the other.
// `synced` is the switch's new state. `rows` must be the length of `notes`, and the table must be
// the one that the note parameter is read with: swellNoteValues for Swell, noteValues for Hold and
// the pre-delay.
void SorvanAudioProcessorEditor::carryOver(const char* freeId, const char* syncId, const char* noteId,
                                           const NoteValue* notes, int rows, bool synced)
{
    SorvanAudioProcessor::Synced pair;
    pair.freeId = freeId;
    pair.noteId = noteId;
    pair.freeValue = processor.parameters.getRawParameterValue(freeId);
    pair.syncValue = processor.parameters.getRawParameterValue(syncId);
    pair.noteValue = processor.parameters.getRawParameterValue(noteId);
    pair.notes = notes;
    pair.rows = rows;
    processor.carryOver(pair, synced);
}

void SorvanAudioProcessorEditor::setUpDuckingTab()
{
    const auto coral = sorvanui::coral;
    setupKnob(ducking, "ducking", "AMOUNT", coral, "How far the reverb dips while you play");
    duckOnToggle.setTooltip(
        "Ducking on or off. Off keeps every setting, so you can compare with and without the pump");
    content.addAndMakeVisible(duckOnToggle);
    duckOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, "duckon", duckOnToggle);
    // Dims or lights the page at once instead of at the next tick.
    duckOnToggle.onClick = [this] { updateDuckingControls(); };

    lockDuckingToggle.setTooltip("Lock Ducking: presets load without changing any Ducking setting");
    lockDuckingToggle.setToggleState(processor.presets.lockedIds.contains("ducking"),
                                     juce::dontSendNotification);
    // The whole group is locked or freed together, yet the toggle is shown from the single ID
    // "ducking", here and in the timer. Code that changes the locks has to treat the group as one,
    // or the toggle no longer speaks for all of it.
    lockDuckingToggle.onClick = [this] {
        const bool on = lockDuckingToggle.getToggleState();
        for (const auto* id : duckingParamIDs)
            setLocked(processor.presets.lockedIds, id, on);
        processor.parameters.state.setProperty("duckingLocked", on, nullptr);
    };
    content.addAndMakeVisible(lockDuckingToggle);

    setupKnob(
        duckhold, "duckhold", "HOLD", coral,
        "How long the reverb stays down before it swells back: after the note ends, or after it starts with "
        "START beside it");
    setupKnob(duckholdnote, "duckholdnote", "HOLD", coral, "Hold as a note value at the host's tempo");
    setupKnob(duckswell, "duckswell", "SWELL", coral, "How long the reverb takes to swell back up");
    setupKnob(duckswellnote, "duckswellnote", "SWELL", coral, "Swell as a note value at the host's tempo");

    holdSyncToggle.setTooltip("Sync Hold to the host tempo, in note values");
    swellSyncToggle.setTooltip("Sync Swell to the host tempo, in note values");
    content.addAndMakeVisible(holdSyncToggle);
    content.addAndMakeVisible(swellSyncToggle);
    holdSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, "duckholdsync", holdSyncToggle);
    swellSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        processor.parameters, "duckswellsync", swellSyncToggle);
    // As for the pre-delay: only the user's own flip carries the time over.
    holdSyncToggle.onClick = [this] {
        if (holdSyncToggle.userClicking)
            carryOver("duckhold", "duckholdsync", "duckholdnote", NoteValues::noteValues.data(),
                      static_cast<int>(NoteValues::noteValues.size()), holdSyncToggle.getToggleState());
        // Stands outside the test on purpose: the free and the synced knob share one place, so
        // they must swap whoever moved the switch.
        updateDuckingControls();
    };
    swellSyncToggle.onClick = [this] {
        // Swell has its own note table. With the table of the other two, the time would be carried
        // to a row that means another length.
        if (swellSyncToggle.userClicking)
            carryOver("duckswell", "duckswellsync", "duckswellnote", NoteValues::swellNoteValues.data(),
                      static_cast<int>(NoteValues::swellNoteValues.size()), swellSyncToggle.getToggleState());
        updateDuckingControls();
    };

    triggerSwitch.setTooltip(
        "What makes the reverb duck: your input, the sidechain input (route a kick to it in "
        "your DAW), or the tempo");
    content.addAndMakeVisible(triggerSwitch);
    everyReadout.setTooltip("How often the tempo ducks the reverb: drag up or down");
    content.addAndMakeVisible(everyReadout);
    // This switch and duckBySwitch both edit "duckfrom". updateDuckingControls reads 2 as LEVEL
    // and anything else as one of the note modes, so choosing LEVEL on the other switch also hides
    // this one.
    swellFromSwitch.setTooltip(
        "When the reverb starts to come back. Every note ducks it as it comes in. START: Hold "
        "and Swell count from the note's start, so it swells back while the note is still "
        "held. END: it stays down while you play and swells back after the note ends");
    content.addAndMakeVisible(swellFromSwitch);
    duckBySwitch.setTooltip(
        "NOTES: each note dips the reverb, and Amount, Hold, Swell and Curve shape how it comes "
        "back. LEVEL: a compressor on the reverb, keyed by the input: Threshold, Ratio, Attack, "
        "Release and Range");
    content.addAndMakeVisible(duckBySwitch);

    setupKnob(
        duckthresh, "duckthresh", "THRESHOLD", coral,
        "On LEVEL: how loud the input must be before the reverb ducks. You can also drag the dashed line on "
        "the scope");
    setupKnob(duckrange, "duckrange", "RANGE", coral, "The most the reverb is turned down, in dB");
    setupKnob(duckratio, "duckratio", "RATIO", coral,
              "How hard it ducks over Threshold: at 4 : 1, every 4 dB the input goes over turns the reverb "
              "down 3 dB");
    setupKnob(duckattack, "duckattack", "ATTACK", coral,
              "How fast the reverb goes down when the input gets loud");
    setupKnob(
        ducklowcut, "ducklowcut", "LOW CUT", coral,
        "Cuts the lows out of what Ducking listens to, so a bass or kick doesn't push the reverb down. The "
        "reverb itself is not filtered");
    setupKnob(
        duckhighcut, "duckhighcut", "HIGH CUT", coral,
        "Cuts the highs out of what Ducking listens to, so hats or cymbals don't push the reverb down. The "
        "reverb itself is not filtered");
    setupKnob(duckrelease, "duckrelease", "RELEASE", coral,
              "How fast the reverb comes back up when the input gets quieter");
    setupKnob(
        duckcurve, "duckcurve", "CURVE", coral,
        "Early: the reverb comes back quickly, then eases in. Late: it starts slowly, then rises at the end");
    content.addAndMakeVisible(duckHistoryGraph);
    content.addAndMakeVisible(duckResponseGraph);
    // Repainted at the timer's rate while sound plays: it shows the backdrop beneath it itself
    // and keeps its still well in device pixels.
    duckHistoryGraph.setOpaque(true);

    // All arrangements join the list, also knobs that never show together. updateTab shows the
    // lot, and updateDuckingControls then picks from it.
    addToPage(duckingTab,
              {&ducking, &duckthresh, &duckhold, &duckholdnote, &duckswell, &duckswellnote, &duckcurve,
               &duckrange, &duckratio, &duckattack, &duckrelease, &ducklowcut, &duckhighcut});
    // The two graphs, the trigger switch, the on toggle and the lock depend on this list alone to
    // disappear with the page; updateDuckingControls does not set their visibility.
    pages[duckingTab].insert(pages[duckingTab].end(),
                             {&duckOnToggle, &lockDuckingToggle, &holdSyncToggle, &swellSyncToggle,
                              &triggerSwitch, &everyReadout, &duckBySwitch, &swellFromSwitch,
                              &duckHistoryGraph, &duckResponseGraph});
}

// Chooses what the ducking page shows from the trigger, the mode and the two sync switches, dims
// it while ducking is off, and asks for a new layout when the arrangement changes. It runs at each
// tick on any page, which is cheap because JUCE's setVisible and setAlpha do nothing when the
// value stays the same.
void SorvanAudioProcessorEditor::updateDuckingControls()
{
    const auto value = [this](const char* id) {
        return processor.parameters.getRawParameterValue(id)->load();
    };
    // Part of every visibility test below: this also runs while another page is open, and would
    // otherwise bring ducking controls up there.
    const bool onPage = tabBar.selected == duckingTab;
    const int trigger = juce::jlimit(0, 2, static_cast<int>(value("duckkey")));
    // Trigger 2 is the tempo, and then there is no input level to follow, so a stored LEVEL is
    // passed over but not changed. With "duckkey" at 2 and "duckfrom" at 2 the note knobs show;
    // back on an input trigger, LEVEL returns.
    const bool level = trigger != 2 && juce::roundToInt(value("duckfrom")) == 2;
    const bool holdSync = value("duckholdsync") > 0.5f;
    const bool swellSync = value("duckswellsync") > 0.5f;
    const bool on = value("duckon") > 0.5f;

    const auto show = [](std::initializer_list<juce::Component*> parts, bool visible) {
        for (auto* c : parts)
            c->setVisible(visible);
    };
    const auto showKnobs = [](std::initializer_list<Knob*> knobs, bool visible) {
        for (auto* k : knobs)
        {
            k->slider.setVisible(visible);
            k->label.setVisible(visible);
        }
    };
    // Hold and its note version lie on the same spot, as do the two Swell knobs. The sync switch
    // enters the paired tests with opposite signs, so they cannot both show.
    showKnobs({&duckhold}, onPage && !level && !holdSync);
    showKnobs({&duckholdnote}, onPage && !level && holdSync);
    showKnobs({&duckswell}, onPage && !level && !swellSync);
    showKnobs({&duckswellnote}, onPage && !level && swellSync);
    showKnobs({&ducking, &duckcurve}, onPage && !level);
    show({&holdSyncToggle, &swellSyncToggle}, onPage && !level);
    showKnobs({&duckthresh, &duckrange, &duckratio, &duckattack, &duckrelease}, onPage && level);
    // The EVERY readout and the NOTES or LEVEL switch overlap in the layout, which works because
    // their two tests exclude each other.
    show({&everyReadout}, onPage && trigger == 2);
    show({&duckBySwitch}, onPage && trigger != 2);
    show({&swellFromSwitch}, onPage && !level && trigger != 2);
    showKnobs({&ducklowcut, &duckhighcut}, onPage && trigger != 2);

    // Dimming is for the eye only. The controls still answer, so settings can be made while
    // ducking is off.
    const float alpha = on ? 1.0f : 0.4f;
    for (auto* k : {&ducking, &duckhold, &duckholdnote, &duckswell, &duckswellnote, &duckcurve, &duckthresh,
                    &duckrange, &duckratio, &duckattack, &duckrelease, &ducklowcut, &duckhighcut})
    {
        k->slider.setAlpha(alpha);
        k->label.setAlpha(alpha);
    }
    // The on toggle, the lock and the history graph are in neither list and keep their full
    // strength.
    for (auto* c : std::initializer_list<juce::Component*>{&holdSyncToggle, &swellSyncToggle, &triggerSwitch,
                                                           &everyReadout, &duckBySwitch, &swellFromSwitch,
                                                           &duckResponseGraph})
        c->setAlpha(alpha);

    // Numbered as in layoutContent: 0 for notes, 1 for the tempo, 2 for LEVEL. layoutContent works
    // the number out from the same parameters and stores it, so the next call finds the two equal.
    // If the two rules drifted apart, the whole window would be laid out and its backdrop redrawn
    // at each tick.
    const int arrangement = level ? 2 : trigger == 2 ? 1 : 0;
    if (arrangement != duckLayoutMode)
        layoutContent();
}

void SorvanAudioProcessorEditor::setUpHeader()
{
    header.setLayoutStyle(1);
    header.setShowMakerMark(true);
    header.setDepthLook(true);
    header.setCompactMenu(true);
    header.setGuide(
        [this] {
            // The guide button works as a switch: a press while the guide is open closes it. Its
            // lit state is set by hand here and in the overlay's onClose, so button and guide
            // agree whichever of them closes it.
            if (helpOverlay.isVisible())
            {
                helpOverlay.setVisible(false);
                header.guideButton.setToggleState(false, juce::dontSendNotification);
                return;
            }
            // The guide always opens at its top.
            helpOverlay.scrollOffset = 0.0f;
            helpOverlay.repaint();
            helpOverlay.setVisible(true);
            header.guideButton.setToggleState(true, juce::dontSendNotification);
            // updateDistancePanel lifts its parts to the front when it shows them, so the order in
            // which components were added is no longer enough to keep the guide on top. It is
            // raised at each opening, without taking the keyboard focus.
            helpOverlay.toFront(false);
        },
        "What every control does");
    header.onBypassChanged = [this](bool bypassed) { updateBypassCover(bypassed); };
    // Makes a new component at each call and hands its ownership to the caller; the editor keeps
    // no pointer to it.
    header.makeExtraSettings = [this]() -> std::unique_ptr<juce::Component> {
        return std::make_unique<CalmHighsSettings>(processor);
    };
    header.extraSettingsHeight = 106;
    // The last character is given as UTF-8 bytes, which CharPointer_UTF8 declares as such;
    // juce::String takes a bare char literal to be plain ASCII.
    header.browserAction.label = juce::String(juce::CharPointer_UTF8("MATCH A REVERB\xe2\x80\xa6"));
    header.browserAction.tooltip =
        "Make Sorvan sound like another reverb, from a dry bounce and one through that reverb";
    // The browser posts its action to run after it has closed: the window may be gone by then.
    header.browserAction.run = [editor = juce::Component::SafePointer<SorvanAudioProcessorEditor>(this)] {
        if (editor != nullptr)
            editor->openMatch();
    };
}

// Puts a new pair of drop functions around the present one. It has to run after the header has set
// its own pair, or the copy taken here would lack it and dropped presets would go nowhere.
void SorvanAudioProcessorEditor::openMatchOnDroppedAudio()
{
    // The header's pair (hints for and import of presets and packs) lives on only as this
    // copy; drops holding audio go to matching whole, all others on to it.
    const auto previous = fileDrop;
    // Counts the paths that matching can use, clip archives and audio files alike. The || binds
    // tighter than the ?:, so a path adds one at most, even if both tests accept it.
    const auto audioCount = [](const juce::StringArray& paths) {
        int n = 0;
        for (const auto& path : paths)
            n += sorvan::match::isClipArchive(path) || sorvan::match::isMatchAudioFile(path) ? 1 : 0;
        return n;
    };
    setFileDrop({[previous, audioCount](const juce::StringArray& paths) {
                     const int n = audioCount(paths);
                     // With nothing to match, the earlier hint is given, or an empty text when
                     // there was no function to give one; calling an empty std::function would
                     // throw.
                     if (n == 0)
                         return previous.describe ? previous.describe(paths) : juce::String();
                     return juce::String(n == 1 ? "Drop to match a reverb with this file"
                                                : "Drop to match a reverb with these two");
                 },
                 [this, previous, audioCount](const juce::StringArray& paths) {
                     if (audioCount(paths) == 0)
                     {
                         if (previous.handle)
                             previous.handle(paths);
                         return;
                     }
                     // A panel that is already open is kept and gets the new files added, so a dry
                     // bounce and its reverb can be dropped one after the other. The cast also
                     // gives null when there is no modal at all.
                     if (dynamic_cast<MatchPanel*>(modal.get()) == nullptr)
                         openMatch();
                     if (auto* panel = dynamic_cast<MatchPanel*>(modal.get()))
                         panel->addFiles(paths);
                 }});
}

void SorvanAudioProcessorEditor::openMatch()
{
    auto panel = std::make_unique<MatchPanel>(processor);
    // closeModal comes first, because followMatchPanel looks at what `modal` holds: called the
    // other way round it would still find the panel and leave the graphs paused until the next
    // tick.
    panel->onClose = [this] {
        closeModal();
        followMatchPanel();
    };
    // Posted by the panel to run after it has closed; the window may be gone by then.
    panel->onSaveAsNew = [editor = juce::Component::SafePointer<SorvanAudioProcessorEditor>(this)] {
        if (editor != nullptr)
            editor->header.showPresetBrowser(true);
    };
    // Ownership moves away here, so the callbacks have to be set above; `panel` is empty from this
    // line on.
    showModal(std::move(panel));
    // Pauses the graphs now rather than at the next tick.
    followMatchPanel();
}

// Stops the live graphs' own timers while the match panel covers them and starts them again
// afterwards. It acts only when the cover and the pause disagree, so it can be called at any time
// and as often as wanted. Other modals do not count as a cover.
void SorvanAudioProcessorEditor::followMatchPanel()
{
    const bool covered = dynamic_cast<MatchPanel*>(modal.get()) != nullptr && modal->isVisible();
    if (covered == liveGraphsPaused())
        return;
    if (!covered)
    {
        // Each graph gets back the interval it was stopped with, so their different rates outlast
        // the pause.
        for (const auto& [timer, intervalMs] : pausedGraphs)
            timer->startTimer(intervalMs);
        pausedGraphs.clear();
        return;
    }
    // The shape graph is missing here because it has no timer in this scheme: timerCallback drives
    // its motion and asks liveGraphsPaused itself. Graphs that are not running are passed over, so
    // the end of the pause does not start one that stood still before.
    for (juce::Timer* timer : std::initializer_list<juce::Timer*>{&eqCurve, &pitchScope, &stereoScope,
                                                                  &duckHistoryGraph, &duckResponseGraph})
        if (timer->isTimerRunning())
        {
            // Read before the stop, since a stopped JUCE timer reports an interval of 0.
            pausedGraphs.emplace_back(timer, timer->getTimerInterval());
            timer->stopTimer();
        }
}

void SorvanAudioProcessorEditor::setUpOverlays()
{
    helpOverlay.onClose = [this] {
        helpOverlay.setVisible(false);
        header.guideButton.setToggleState(false, juce::dontSendNotification);
    };
    // Added after every page component, so it lies above them all.
    content.addAndMakeVisible(helpOverlay);
    // addAndMakeVisible has just shown it; the guide stays hidden until its button is pressed.
    helpOverlay.setVisible(false);
}

// Shows or hides the cover that dims the window while the plug-in is bypassed. The header calls it
// on a change, and the constructor calls it once with the state the header had already seen.
void SorvanAudioProcessorEditor::updateBypassCover(bool bypassed)
{
    dimmer.setBounds(0, headerHeight, designWidth, designHeight - headerHeight);
    // The bounds above are set in any case, but with nothing changed the cover is not raised
    // again.
    if (dimmer.isVisible() == bypassed)
        return;
    dimmer.setVisible(bypassed);
    dimmer.toFront(false);
    // An open overlay stays above the cover and keeps the keys.
    if (modal != nullptr)
        modal->toFront(true);
}

// Takes a snapshot of all that the shape graph's estimates depend on and compares it with the last
// one, so the costly work in timerCallback is done just on a difference. The first call finds an
// empty snapshot, which differs in length, and returns true.
bool SorvanAudioProcessorEditor::watchedValuesChanged()
{
    // The pointers are collected once, at the first call. They belong to the parameter tree, so
    // later ticks need no search by ID.
    if (watchedParams.empty())
    {
        // Every layout parameter; the host's bypass is not in the tree and stays out.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                if (auto* value = processor.parameters.getRawParameterValue(ranged->getParameterID()))
                    watchedParams.push_back(value);
        // The 4 are the three synced times and the sample rate added below. With room made in both
        // vectors now, ticks go by without allocating.
        watchedNow.reserve(watchedParams.size() + 4);
        watchedLast.reserve(watchedParams.size() + 4);
    }

    watchedNow.clear();
    for (const auto* value : watchedParams)
        watchedNow.push_back(value->load());
    // The synced times as the engine gets them: the tempo matters only through these.
    const auto& v = processor.paramValues;
    // Loaded once, so all three times below are worked out at the same tempo even if the host
    // changes it in between.
    const double bpm = processor.bpm.load();
    // The three ints are positions in paramValues, given in the order sync switch, note, free
    // time. The table has to be the one the note parameter belongs to, as in carryOver.
    const auto effective = [&v, bpm](int sync, int note, int free, const auto& table) {
        return NoteValues::freeOrSyncedMs(v[static_cast<size_t>(sync)]->load(),
                                          v[static_cast<size_t>(note)]->load(),
                                          v[static_cast<size_t>(free)]->load(), table, bpm);
    };
    using P = sorvan::ParamIndex;
    watchedNow.push_back(effective(P::predelaySync, P::predelayNote, P::predelay, NoteValues::noteValues));
    watchedNow.push_back(effective(P::duckHoldSync, P::duckHoldNote, P::duckHold, NoteValues::noteValues));
    watchedNow.push_back(
        effective(P::duckSwellSync, P::duckSwellNote, P::duckSwell, NoteValues::swellNoteValues));
    watchedNow.push_back(static_cast<float>(processor.getSampleRate()));

    // Element by element as floats: a NaN never equals itself, so it counts as a change.
    if (watchedNow == watchedLast)
        return false;
    // The new snapshot becomes the last one, and the old vector is cleared and filled again at the
    // next tick; swapping spares a copy and keeps both buffers.
    std::swap(watchedNow, watchedLast);
    return true;
}

// Turns engine settings into what the shape graph draws. `f` should already have been through
// foldFarDistance, as timerCallback does it, so that the picture is of the sound that is heard and
// not of the bare knob values.
ShapeGraph::Inputs SorvanAudioProcessorEditor::shapeInputsFor(const sorvan::Params& f)
{
    using sorvan::Reverb;
    ShapeGraph::Inputs in;
    in.decaySeconds = f.decay;
    in.highDecaySeconds = Reverb::estimateHighDecaySeconds(f);
    in.lowDecaySeconds = Reverb::estimateLowDecaySeconds(f);
    in.predelayMs = f.predelayMs;
    // The onset of the tail itself; the swell is carried apart.
    auto withoutSwell = f;
    // With the attack left in, the swell would count twice: once within the onset estimate and
    // once through attackSeconds.
    withoutSwell.attackSeconds = 0.0f;
    in.onsetSeconds = Reverb::estimateAttackSeconds(withoutSwell);
    in.attackSeconds = f.attackSeconds;
    in.lowCrossoverHz = Reverb::lowCrossoverHz(f);
    in.highCrossoverHz = Reverb::highCrossoverHz(f);
    in.earlyDb = Reverb::estimateEarlyDb(f);

    // The envelope is the costly estimate: keep it while its geometry holds, also across
    // settings that turn the early level off.
    if (in.earlyDb > -60.0f)
    {
        // These three fields are the key of the kept curve. If the envelope comes to depend on
        // another field of `f`, that field needs a key here too, or the graph goes on drawing the
        // old curve.
        if (f.size != earlyKeySize || f.softStart != earlyKeySoftStart || f.distance != earlyKeyDistance)
        {
            earlyKeySize = f.size;
            earlyKeySoftStart = f.softStart;
            earlyKeyDistance = f.distance;
            const float end = Reverb::earlyEndMs(f.size, f.distance);
            const float start = Reverb::earlyStartMs(f.size, f.distance);
            // Reaches 45 % of the early part's span past its end, plus 16 points. A start of 10 ms
            // and an end of 60 ms give 60 + 22.5, cut to 82, and so 98 points. The 16 also keep
            // the curve from being empty when both times are 0.
            const int n = static_cast<int>(end + 0.45f * (end - start)) + 16;
            earlyCurve.resize(static_cast<size_t>(n));
            Reverb::earlyEnvelopeCurve(f, earlyCurve.data(), n);
        }
        in.earlyEnvelope = earlyCurve;
    }

    in.smoothness = Reverb::estimateSmoothness(f);
    in.density = f.density;
    // 31 frequencies, evenly spaced on a log scale from 20 Hz to 20 kHz.
    in.decayByFrequency.resize(31, f.decay);
    // While frozen, all 31 entries keep the plain decay they were filled with. Otherwise entry 0
    // is for 20 Hz, entry 10 for 20 × 1000^(1/3) = 200 Hz, entry 15 for about 632 Hz and entry 30
    // for 20 kHz.
    if (!f.freeze)
        for (int i = 0; i < 31; ++i)
            in.decayByFrequency[static_cast<size_t>(i)] =
                Reverb::decayAt(f, 20.0f * std::pow(1000.0f, static_cast<float>(i) / 30.0f));
    in.freeze = f.freeze;
    return in;
}

// Marks on the knobs where the sound really ends up when that is not where the knob stands. `in`
// and `f` must come from the same folded settings; the user's own values are read afresh further
// down for comparison.
void SorvanAudioProcessorEditor::showReaches(const ShapeGraph::Inputs& in, const sorvan::Params& f)
{
    // Texts decide: a difference the knob's value text cannot show is no reach.
    const auto differs = [](Knob& knob, double a, double b) {
        // JUCE's own version is named outright. A fixed text such as the one set on Decay below
        // then has no part in the comparison, which is between the two numbers as the knob would
        // write them.
        return knob.slider.juce::Slider::getTextFromValue(a) != knob.slider.juce::Slider::getTextFromValue(b);
    };

    // The longer band decay, green for the lows (which win a tie), amber for the highs.
    const bool lowsLonger = in.lowDecaySeconds >= in.highDecaySeconds;
    const float longest = lowsLonger ? in.lowDecaySeconds : in.highDecaySeconds;
    const auto bandColour = lowsLonger ? sorvanui::lows : sorvanui::highs;
    // Only a band that outlasts Decay gets a mark. With Decay at 2 s, lows of 3 s and highs of 1
    // s, the mark reaches to 3 s in the lows' colour; with both bands shorter than 2 s there is
    // none.
    const bool bandReach = longest > f.decay && differs(decay, longest, f.decay);
    decay.slider.showReach(bandReach ? std::optional<double>(longest) : std::nullopt, bandColour);
    // An empty text gives the knob its value text back once the tail is no longer frozen.
    decay.slider.setFixedText(f.freeze ? "Frozen" : "", plx::Accents::sorvan.primary);

    // Where the far-distance fold moves the distance knobs' values, in the icon grey.
    const auto raw = processor.readParams();
    // `folded` is the value after the fold and `own` the user's. When both read the same, an empty
    // optional clears a mark left from before.
    const auto show = [&differs](Knob& knob, double folded, double own) {
        knob.slider.showReach(differs(knob, folded, own) ? std::optional<double>(folded) : std::nullopt,
                              studio::icon);
    };
    // The engine holds the attack in seconds and the knob shows milliseconds: 0.25 s is compared
    // as 250.
    show(cattack, f.attackSeconds * 1000.0, raw.attackSeconds * 1000.0);
    show(softstart, f.softStart, raw.softStart);
    // Turns the engine's linear early level back into the knob's dB. A level of 0.5 gives 0 dB,
    // and 2.0 gives 12.04, limited to 12. Zero has no logarithm and goes straight to the bottom of
    // the scale, -24.
    const double earlyDb =
        f.early > 0.0f ? juce::jlimit(-24.0, 12.0, 20.0 * std::log10(2.0 * static_cast<double>(f.early)))
                       : -24.0;
    // The user's own value comes from the parameter, which is in dB already and needs no turning
    // back.
    show(cearlydb, earlyDb, processor.paramValues[sorvan::ParamIndex::cEarlyDb]->load());
}

// Brings the window in line with the processor and the stored state, 30 times a second and once
// from the constructor. Most ticks find nothing new, so the steps either test for a change first
// or do nothing when the value is the same.
void SorvanAudioProcessorEditor::timerCallback()
{
    updateWetOnly();

    if (watchedValuesChanged())
    {
        // foldFarDistance changes its argument in place, so it works on a fresh copy of the
        // settings; showReaches reads the unfolded ones for itself.
        auto folded = processor.readParams();
        foldFarDistance(folded);
        const auto inputs = shapeInputsFor(folded);
        showReaches(inputs, folded);
        shapeGraph.setInputs(inputs);
    }

    // The live layer follows the input only while the graph shows; hidden, the analysis keeps
    // to the present so that nothing played meanwhile is replayed when it returns. Behind the
    // match panel the layer keeps its last picture.
    followMatchPanel();
    // In seconds, from JUCE's millisecond counter. The live analysis and the graph's motion get
    // the same moment, so they stay in step.
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    if (shapeGraph.isVisible() && !liveGraphsPaused())
        liveSound.update(now);
    else
        liveSound.resync();
    if (!liveGraphsPaused())
        shapeGraph.tickMotion(liveSound, now);

    // A restored state, undo or another window may have changed the graph's view.
    if (const auto stored = storedGraphView(processor.parameters.state); stored != shapeGraph.view)
    {
        // Set directly and not through onViewChange, as the value has just come out of the state
        // and need not be written back.
        shapeGraph.view = stored;
        shapeGraph.repaint();
    }

    // A restored state may name another page. A stored page outside the tabs opens the
    // nearest one and stays stored as it is, so the test is on the limited value.
    const int stored = storedInt(processor.parameters.state, studio::tabId);
    const int wanted = juce::jlimit(0, tabBar.labels.size() - 1, stored);
    if (wanted != tabBar.selected)
    {
        tabBar.setSelected(wanted);
        updateTab();
    }

    // Both pre-delay knobs share one place: the sync switch decides which shows.
    const bool synced = processor.paramValues[sorvan::ParamIndex::predelaySync]->load() > 0.5f;
    // The casts give both entries one type; a braced list of a slider pointer and a label pointer
    // has no common type that `auto` could take.
    for (auto* c : {static_cast<juce::Component*>(&predelaynote.slider),
                    static_cast<juce::Component*>(&predelaynote.label)})
        c->setVisible(synced);
    for (auto* c :
         {static_cast<juce::Component*>(&predelay.slider), static_cast<juce::Component*>(&predelay.label)})
        c->setVisible(!synced);

    updateDuckingControls();

    // A loaded state or preset may lock or unlock the mix and the ducking.
    lockMixToggle.setToggleState(processor.presets.lockedIds.contains("mix"), juce::dontSendNotification);
    // Neither toggle may send a notification here: that would run its onClick, which writes the
    // lock list and the state, although the timer only means to show them.
    lockDuckingToggle.setToggleState(processor.presets.lockedIds.contains("ducking"),
                                     juce::dontSendNotification);
}

// Sets a parameter the way a user's move would. Hosts record a change as one edit when it lies
// between the begin and the end of a gesture. `plainValue` is in the parameter's own unit; JUCE
// limits it to the parameter's range before scaling it to 0 to 1. The ID must exist.
void SorvanAudioProcessorEditor::setAsGesture(const char* paramID, float plainValue)
{
    auto* parameter = processor.parameters.getParameter(paramID);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    parameter->endChangeGesture();
}

void SorvanAudioProcessorEditor::setUpShapeTab()
{
    content.addAndMakeVisible(shapeGraph);
    // The graph is costly to draw: keep its picture and repaint only what it invalidates. Its
    // live layer, repainted at the timer's rate, shows the graph and the backdrop beneath it
    // itself, so a repaint of it is one copy of the composed pixels.
    shapeGraph.setCachedComponentImage(new plx::PixelAlignedCache(shapeGraph));
    shapeGraph.motion.setOpaque(true);
    shapeGraph.view = storedGraphView(processor.parameters.state);
    // The view is stored without an undo step. It has to be stored, because the timer takes the
    // state's word for the view and would turn the graph back at the next tick.
    shapeGraph.onViewChange = [this](ShapeGraph::View v) {
        processor.parameters.state.setProperty(studio::graphViewId, static_cast<int>(v), nullptr);
    };
    const auto coral = sorvanui::coral;
    setupKnob(size, "size", "SIZE", coral, {});
    setupKnob(density, "density", "DENSITY", coral, {});
    setupKnob(lowxover, "lowxover", "LOWS FREQ", sorvanui::lows,
              "Below this frequency the lows fade with the Lows time");
    setupKnob(highxover, "highxover", "HIGHS FREQ", sorvanui::highs,
              "Above this frequency the highs fade with the Highs time");
    // The user's moves keep the high crossover at least twice the low one; automation and
    // presets are left as they come.
    lowxover.slider.onNewValue = [this](double v) {
        // With the highs at 1200 Hz, moving the lows to 800 Hz asks for at least 1600, so the
        // highs are pushed up to 1600.
        if (2.0 * v > static_cast<double>(processor.parameters.getRawParameterValue("highxover")->load()))
            setAsGesture("highxover", static_cast<float>(2.0 * v));
    };
    highxover.slider.onNewValue = [this](double v) {
        // The same rule from the other side: with the lows at 800 Hz, moving the highs to 1000 Hz
        // pulls the lows down to 500. A pair that stands at exactly twice passes both tests, so
        // one push does not call for another.
        if (static_cast<double>(processor.parameters.getRawParameterValue("lowxover")->load()) > v * 0.5)
            setAsGesture("lowxover", static_cast<float>(v * 0.5));
    };
    setupKnob(
        distance, "distance", "DISTANCE", coral,
        "How far away the sound is played: close and bright (0 %), a hall (50 %), far away with a slow, "
        "soft swell (100 %). Only the start changes");
    setupKnob(cattack, "cattack", "ATTACK", coral,
              "How slowly the reverb of each sound builds up: instant to 1.5 s");
    setupKnob(cearlydb, "cearlydb", "EARLY", coral, "Level of the first reflections");
    setupKnob(softstart, "softstart", "SOFT START", coral,
              "Melts the first reflections into one soft swell instead of a click");
    content.addAndMakeVisible(distancePanel);
    content.addAndMakeVisible(distanceButton);
    distanceButton.setTooltip("Distance settings: how slowly the reverb builds up (Attack), the level of the "
                              "first reflections (Early) and how soft the start is (Soft Start)");
    // The button flips a flag of its own, apart from whether the panel can be seen, so the choice
    // outlasts a visit to another page.
    distanceButton.onClick = [this] {
        distancePanelOpen = !distancePanelOpen;
        updateDistancePanel();
    };
    // Zero is in each knob's own unit; for Early it means 0 dB, the unchanged level, and not
    // silence. The three resets are three separate gestures.
    distancePanel.onReset = [this] {
        for (const auto* id : {"cattack", "cearlydb", "softstart"})
            setAsGesture(id, 0.0f);
    };
    // Attack, Early and Soft Start are left out, as is the panel that holds them: they also depend
    // on the panel being open, and updateDistancePanel decides that.
    addToPage(shapeTab, {&size, &density, &distance, &lowxover, &highxover});
    pages[shapeTab].push_back(&shapeGraph);
    pages[shapeTab].push_back(&distanceButton);
}

// Shows the panel and its three knobs when the button has opened it and the shape page is up. The
// button itself follows the flag alone.
void SorvanAudioProcessorEditor::updateDistancePanel()
{
    const bool shown = distancePanelOpen && tabBar.selected == shapeTab;
    distanceButton.open = distancePanelOpen;
    distanceButton.repaint();
    const std::array<juce::Component*, 7> parts{&distancePanel,   &cattack.slider, &cattack.label,
                                                &cearlydb.slider, &cearlydb.label, &softstart.slider,
                                                &softstart.label};
    for (auto* c : parts)
        c->setVisible(shown);
    // The panel lies over the graph, so all its parts are raised. They go up in list order, the
    // panel first, which leaves the knobs and labels on top of it; with the panel last it would
    // cover them.
    if (shown)
        for (auto* c : parts)
            c->toFront(false);
}

void SorvanAudioProcessorEditor::setUpEqTab()
{
    content.addAndMakeVisible(eqCurve);
    // Repainted at the timer's rate while the spectrum moves: it shows the backdrop beneath it
    // itself and keeps what stands still in device pixels.
    eqCurve.setOpaque(true);
    const auto coral = sorvanui::coral;
    setupKnob(lowcut, "lowcut", "FREQ", coral, "Cuts the reverb's lows below this frequency");
    setupKnob(eqlowfreq, "eqlowfreq", "FREQ", coral, "Where the low shelf starts");
    setupKnob(eqlowgain, "eqlowgain", "GAIN", coral, "Boost or cut the reverb's lows");
    setupKnob(eqmidfreq, "eqmidfreq", "FREQ", coral, "Centre of the mid band");
    setupKnob(eqmidgain, "eqmidgain", "GAIN", coral, "Boost or cut around the mid frequency");
    setupKnob(eqmidq, "eqmidq", "Q", coral, "How narrow the mid band is. Higher is narrower");
    setupKnob(eqhighfreq, "eqhighfreq", "FREQ", coral, "Where the high shelf starts");
    setupKnob(eqhighgain, "eqhighgain", "GAIN", coral, "Boost or cut the reverb's highs");
    setupKnob(highcut, "highcut", "FREQ", coral, "Cuts the reverb's highs above this frequency");
    for (auto* knob : {&eqlowgain, &eqmidgain, &eqhighgain})
        knob->slider.getProperties().set("bipolar", true);
    // The number is the drag in pixels that takes a knob from one end to the other. It doubles the
    // 150 given by setupKnob, so frequencies can be set twice as finely, and it has to come after
    // setupKnob, which would put 150 back.
    for (auto* knob : {&lowcut, &eqlowfreq, &eqmidfreq, &eqhighfreq, &highcut})
        knob->slider.setMouseDragSensitivity(300);
    // The cuts may meet but never pass each other from their knobs.
    lowcut.slider.limitValue = [this](double v) { return std::min(v, highcut.slider.getValue()); };
    // The other slider is read at the moment of the move, so the limit moves along with it. With
    // Low Cut at 300 Hz, a High Cut dragged towards 200 stops at 300.
    highcut.slider.limitValue = [this](double v) { return std::max(v, lowcut.slider.getValue()); };

    lowCutSlopeSwitch.setTooltip("Low Cut slope: 12 or 24 dB per octave");
    content.addAndMakeVisible(lowCutSlopeSwitch);
    highCutSlopeSwitch.setTooltip(
        "High Cut slope: 12 or 24 dB per octave, or VIN (Vintage): 24 dB per octave and "
        "nothing above 11 kHz, like the limited bandwidth of a 1970s digital reverb. "
        "Rounder and softer on top.");
    content.addAndMakeVisible(highCutSlopeSwitch);

    setupKnob(eqtilt, "eqtilt", "TILT", coral, "Tilts the whole EQ: left darker, right brighter");
    setupKnob(
        tame, "tame", "DE-ESS", coral,
        "Turns down harsh highs, like an \"sss\", clicks and hats, on their way into the reverb, only while "
        "they stick out");
    for (auto* knob : {&eqtilt, &tame})
    {
        knob->slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, 18);
        knob->label.setJustificationType(juce::Justification::centredRight);
        // The two knobs stand over the curve: a press on a handle under their value text is
        // the handle's; the dial, which hides what it covers, and the rest stay the knob's.
        knob->slider.passesThrough = [this, slider = &knob->slider](juce::Point<int> p) {
            // The point arrives in the slider's own coordinates and is moved into the curve's
            // before asking. handleAt answers with an index, and a negative one means that no
            // handle is there.
            return eqCurve.handleAt(eqCurve.getLocalPoint(slider, p.toFloat())) >= 0;
        };
    }
    for (auto& band : bandSwitches)
    {
        content.addAndMakeVisible(band);
        band.onChange = [this] { updateEqBands(); };
    }
    // Sets the dimming for the bands as they are now; the callbacks above answer later changes
    // only.
    updateEqBands();

    addToPage(eqTab, {&lowcut, &eqlowfreq, &eqlowgain, &eqmidfreq, &eqmidgain, &eqmidq, &eqhighfreq,
                      &eqhighgain, &highcut, &eqtilt, &tame});
    auto& list = pages[eqTab];
    list.insert(list.end(), {&eqCurve, &lowCutSlopeSwitch, &highCutSlopeSwitch});
    for (auto& band : bandSwitches)
        list.push_back(&band);
}

// Dims the controls of bands that are switched off, slope switches included. They stay usable, so
// a band can be set up before it is switched on.
void SorvanAudioProcessorEditor::updateEqBands()
{
    // Must keep the order of bandSwitches, from low cut to high cut, because the loop below pairs
    // the two by index.
    const std::array<std::vector<juce::Component*>, 5> members{{
        {&lowcut.slider, &lowcut.label, &lowCutSlopeSwitch},
        {&eqlowfreq.slider, &eqlowfreq.label, &eqlowgain.slider, &eqlowgain.label},
        {&eqmidfreq.slider, &eqmidfreq.label, &eqmidgain.slider, &eqmidgain.label, &eqmidq.slider,
         &eqmidq.label},
        {&eqhighfreq.slider, &eqhighfreq.label, &eqhighgain.slider, &eqhighgain.label},
        {&highcut.slider, &highcut.label, &highCutSlopeSwitch},
    }};
    for (size_t band = 0; band < members.size(); ++band)
        for (auto* c : members[band])
            c->setAlpha(bandSwitches[band].on ? 1.0f : 0.4f);
    eqCurve.repaint();
}

// Nothing on this page depends on another setting, so the page list alone decides when its
// controls show.
void SorvanAudioProcessorEditor::setUpMotionTab()
{
    const auto coral = sorvanui::coral;
    setupKnob(mod, "mod", "MOD", coral, "Smears the tail into a smooth wash");
    setupKnob(modrate, "modrate", "MOD RATE", coral, "How fast Mod moves (not how far)");
    setupKnob(chorus, "chorus", "CHORUS", coral, "How far the whole tail drifts in pitch");
    setupKnob(chorusrate, "chorusrate", "CHORUS RATE", coral, "How fast Chorus moves (not how far)");
    setupKnob(width, "width", "WIDTH", coral, "Stereo width of the tail");
    setupKnob(bassmono, "bassmono", "BASS MONO", coral, "The tail is mono below this frequency");
    content.addAndMakeVisible(pitchScope);
    content.addAndMakeVisible(stereoScope);
    // Repainted at the timer's rate: each shows the backdrop beneath it itself and keeps what
    // stands still in device pixels.
    pitchScope.setOpaque(true);
    stereoScope.setOpaque(true);
    addToPage(motionTab, {&mod, &modrate, &chorus, &chorusrate, &width, &bassmono});
    pages[motionTab].insert(pages[motionTab].end(), {&pitchScope, &stereoScope});
}

// Gives a knob its shared style, caption, tooltip and parameter, and adds it to the window. It
// sets the drag length and the text box for all alike, so callers that want something else must
// change it after this call. The ID must exist, since the parameter is used at once.
void SorvanAudioProcessorEditor::setupKnob(Knob& knob, const char* paramID, const juce::String& label,
                                           juce::Colour arc, const juce::String& tooltip)
{
    auto& s = knob.slider;
    s.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // JUCE measures these angles clockwise from the top. 1.25 π is 225°, the lower left, and 2.75
    // π is 495°, the lower right after passing the top: a sweep of 270° with its middle at 12
    // o'clock. The last argument makes the knob stop at its ends.
    s.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                          true);
    s.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 84, 18);
    s.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour());
    // Given to the slider itself, not just inherited from the window; the Knob destructor is the
    // place that takes it back.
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
    // A caption lets the mouse through to whatever lies beneath it.
    caption.setInterceptsMouseClicks(false, false);
    content.addAndMakeVisible(caption);

    // The attachment gives the slider the parameter's range, text conversion and present value, so
    // a range set on the slider before this point would not last.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processor.parameters, paramID, s);
    auto* parameter = processor.parameters.getParameter(paramID);
    // A double click goes back to the default. The parameter keeps its default on the 0 to 1
    // scale, while the slider works in plain units, hence the conversion.
    s.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()));
}

// Enters a knob as its slider and its label, the two components that updateTab can show and hide.
// The lists hold plain pointers and own nothing.
void SorvanAudioProcessorEditor::addToPage(Tab tab, std::initializer_list<Knob*> knobs)
{
    auto& list = pages[static_cast<size_t>(tab)];
    for (auto* knob : knobs)
    {
        list.push_back(&knob->slider);
        list.push_back(&knob->label);
    }
}

// Places everything in design units, on hidden pages too, so changing tabs needs no new layout. It
// also leaves behind the band, dividers, titles and panels that paintBackdrop draws. It can run
// many times, hence the clearing of lists before they are filled.
void SorvanAudioProcessorEditor::layoutContent()
{
    // Part of the backdrop's key. The rectangles that paintBackdrop uses must change only along
    // with this count, or the cache would go on showing the old picture.
    ++layoutCount;
    const int w = designWidth;
    header.setBounds(0, 0, w, std::min(headerHeight, designHeight));
    helpOverlay.setBounds(0, headerHeight, w, std::max(designHeight - headerHeight, 0));
    // The limits keep the height from going below 0 when the design is no taller than the header.
    stripBand = {0, headerHeight, w, std::min(124, std::max(designHeight - headerHeight, 0))};
    stripDividers.clear();

    // The top strip: pre-delay, a gap, decay, lows and highs, a gap, mix.
    const int inner = w - 2 * 22;
    // The 56 are the two gaps of 28 around decay, lows and highs. At a width of 720, `inner` is
    // 676 and a column (676 - 56) / 5 = 124. The columns then start at 22, 174, 298, 422 and 574,
    // and the last ends at 698, which is 22 short of the edge.
    const int column = (inner - 56) / 5;
    const int labelY = stripBand.getY() + 16;
    const int knobY = labelY + 14 + 6;
    const int knobWidth = std::min(column, 96);
    int x = 22;
    // `x` is captured by reference, so each call uses the place that the steps between the calls
    // have moved it to.
    const auto placeColumn = [&](Knob& knob) {
        knob.label.setBounds(x, labelY, column, 14);
        knob.slider.setBounds(x + (column - knobWidth) / 2, knobY, knobWidth, 74);
    };
    placeColumn(predelay);
    // The same column as the free pre-delay on purpose: the timer shows one of the two.
    placeColumn(predelaynote);
    stripDividers.push_back(x + column + 14);
    x += column + 28;
    for (auto* knob : {&decay, &lows, &highs})
    {
        placeColumn(*knob);
        x += column;
    }
    stripDividers.push_back(x + 14);
    x += 28;
    placeColumn(mix);
    // These three need the labels' final bounds and so come after the columns are placed.
    placeBesideLabel(predelay.label, predelaySyncToggle, 15);
    placeBesideLabel(decay.label, freezeToggle, 18);
    placeBesideLabel(mix.label, lockMixToggle, 15);
    const auto mixKnob = mix.slider.getBounds();
    // The other knobs give 18 units of their height to the text box. Mix has none, so the same 18
    // are taken off: the dial keeps the size of its neighbours and the wet switch fits below.
    mix.slider.setBounds(mixKnob.withHeight(mixKnob.getHeight() - 18));
    wetSwitch.setBounds(mixKnob.getCentreX() - 46, mixKnob.getBottom() - 17, 92, 18);
    tabRow = {0, stripBand.getBottom(), w, 40};
    // One unit less than the row is high, which leaves free the line that paintBackdrop etches
    // along the row's lower edge.
    tabBar.setBounds(6, tabRow.getY(), std::max(tabBar.tabArea(tabBar.labels.size() - 1).getRight(), 0),
                     tabRow.getHeight() - 1);

    // The EQ page's list stays empty, since its bands carry their names on their switches.
    for (auto& titles : sectionTitles)
        titles.clear();
    eqDividers.clear();
    const int top = tabRow.getBottom() + 14;
    const int right = w - 22;
    const int pageWidth = right - 22;

    // SHAPE: the graph, then ROOM (size, density, distance) and CROSSOVERS.
    shapeGraph.setBounds(22, top, pageWidth, 164);
    {
        const int titleY = shapeGraph.getBottom() + 16;
        // Five columns and one gap of 28 between the groups. At a page width of 676 a column is
        // 648 / 5, cut to 129, so ROOM takes 387 and CROSSOVERS starts at 22 + 387 + 28 = 437.
        const int unit = (pageWidth - 28) / 5;
        sectionTitles[shapeTab] = {
            {{22, titleY, 3 * unit, 14}, "ROOM"},
            {{22 + 3 * unit + 28, titleY, right - (22 + 3 * unit + 28), 14}, "CROSSOVERS"}};
        const int labelY = titleY + 14 + 10;
        int x = 22;
        for (auto* knob : {&size, &density, &distance, &lowxover, &highxover})
        {
            knob->label.setBounds(x, labelY, unit, 14);
            knob->slider.setBounds(x + (unit - std::min(unit, 96)) / 2, labelY + 20, std::min(unit, 96), 64);
            x += unit + (knob == &distance ? 28 : 0);
        }

        const auto& label = distance.label;
        const int t = static_cast<int>(std::ceil(plx::textWidth(label.getFont(), label.getText())));
        // The same idea as placeBesideLabel, worked out here because the button is not square.
        distanceButton.setBounds(label.getX() + label.getWidth() / 2 + t / 2 + 6,
                                 label.getY() + label.getHeight() / 2 - 8, 22, 15);
        const int pointer = distanceButton.getX() + 11;
        // The 330 wide panel is centred on the button, then kept within the page's margins. With
        // `right` at 698, a pointer at 391 puts the panel at 226; a pointer at 560 would ask for
        // 395 and gets 368.
        const int panelX = std::max(std::min(pointer - 165, right - 330), 22);
        distancePanel.setBounds(panelX, distanceButton.getY() - 149, 330, 143);
        // Relative to the panel, so the arrow still points at the button when a margin has pushed
        // the panel aside: 165 in the first case above, 560 - 368 = 192 in the second.
        distancePanel.arrowX = pointer - panelX;
        distancePanel.repaint();
        const int column = (330 - 20) / 3;
        int cx = panelX + 10;
        for (auto* knob : {&cattack, &cearlydb, &softstart})
        {
            // 310 does not divide by three, so the last column takes the rest: 103, 103 and 104.
            const int cw = knob == &softstart ? 330 - 20 - 2 * column : column;
            knob->label.setBounds(cx, distancePanel.getY() + 30, cw, 14);
            knob->slider.setBounds(cx + (cw - std::min(cw, 96)) / 2, distancePanel.getY() + 50,
                                   std::min(cw, 96), 64);
            cx += cw;
        }
    }

    // EQ: the curve with tilt and de-ess over its top right corner, then the five bands.
    eqCurve.setBounds(22, top, pageWidth, 172);
    {
        const int r = eqCurve.getRight(), y = eqCurve.getY() + 6;
        eqtilt.slider.setBounds(r - 104, y, 96, 34);
        eqtilt.label.setBounds(r - 138, y, 34, 34);
        tame.slider.setBounds(r - 256, y, 96, 34);
        tame.label.setBounds(r - 312, y, 56, 34);

        eqDividerTop = eqCurve.getBottom() + 16;
        // The 56 are four gaps of 14. The 9.6 is the sum of the bands' widths in knobs: 1.3 + 2 +
        // 3 + 2 + 1.3, the cuts getting 0.3 more for their slope switches. Another knob in a band
        // means another sum here.
        const int k = juce::roundToInt((pageWidth - 56) / 9.6);
        const std::array<std::vector<Knob*>, 5> bands{{{&lowcut},
                                                       {&eqlowfreq, &eqlowgain},
                                                       {&eqmidfreq, &eqmidgain, &eqmidq},
                                                       {&eqhighfreq, &eqhighgain},
                                                       {&highcut}}};
        const auto nameFont = plx::GunmetalLookAndFeel::spacedFont(10.0f, true, 1.4f);
        int x = 22;
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const int n = static_cast<int>(bands[b].size());
            // The last band takes what is left up to the margin, so the rounding of `k` gathers
            // there and the row still ends flush.
            const int wanted = b == bands.size() - 1 ? right - x : n == 1 ? juce::roundToInt(k * 1.3) : n * k;
            const int bw = std::max(std::min(wanted, right - x), 0);
            auto& band = bandSwitches[b];
            // Measured in a font made here, so the switch is as wide as its name needs, with 28
            // units to spare.
            const int sw = static_cast<int>(std::ceil(plx::textWidth(nameFont, band.name) + 20.0f)) + 8;
            band.setBounds(x + (bw - sw) / 2, eqDividerTop - (20 - 16) / 2, sw, 20);
            // The knobs are centred in their band; a band with a single knob moves it 15 to the
            // left, to make room for the slope switch on its right.
            int kx = x + (bw - n * k) / 2 - (n == 1 ? 15 : 0);
            for (auto* knob : bands[b])
            {
                knob->label.setBounds(kx, eqDividerTop + 24, k, 14);
                knob->slider.setBounds(kx, eqDividerTop + 44, std::min(k, 96), 60);
                kx += k;
            }
            if (n == 1)
            {
                auto& slope = bands[b].front() == &lowcut ? lowCutSlopeSwitch : highCutSlopeSwitch;
                const int options = slope.labels.size();
                // 17 units per choice: 34 for two and 51 for three. Half the height is taken off
                // the top, so both switches have their middle about 65 below the dividers' top.
                slope.setBounds(bands[b].front()->label.getX() + k / 2 + 25,
                                eqDividerTop + 44 - (17 * options) / 2 + 21, 26, 17 * options);
            }
            // In the middle of the gap of 14, and none after the last band.
            if (b < bands.size() - 1)
                eqDividers.push_back(x + bw + 7);
            x += bw + 14;
        }
    }

    // MOTION & STEREO: the two scopes with MOTION and STEREO under them.
    {
        const int pitchWidth = juce::roundToInt(pageWidth * 0.58);
        pitchScope.setBounds(22, top, pitchWidth, 142);
        // Takes what the pitch scope and the gap leave. At a page width of 676 that is 676 - 392 -
        // 28 = 256, from x 442 to the margin at 698.
        stereoScope.setBounds(22 + pitchWidth + 28, top, pageWidth - pitchWidth - 28, 142);
        const int titleY = pitchScope.getBottom() + 16;
        sectionTitles[motionTab] = {{{22, titleY, pitchWidth, 14}, "MOTION"},
                                    {{stereoScope.getX(), titleY, stereoScope.getWidth(), 14}, "STEREO"}};
        const auto placeRow = [titleY](std::initializer_list<Knob*> knobs, int x, int unit) {
            for (auto* knob : knobs)
            {
                knob->label.setBounds(x, titleY + 28, unit, 14);
                knob->slider.setBounds(x + (unit - std::min(unit, 96)) / 2, titleY + 48, std::min(unit, 96),
                                       68);
                x += unit;
            }
        };
        placeRow({&mod, &modrate, &chorus, &chorusrate}, 22, pitchWidth / 4);
        placeRow({&width, &bassmono}, stereoScope.getX(), stereoScope.getWidth() / 2);
    }

    // DUCKING: the two graphs, the trigger column and the response knobs of the arrangement
    // that the trigger and the mode call for.
    duckResponseGraph.setBounds(right - 236, top, 236, 142);
    duckHistoryGraph.setBounds(22, top, pageWidth - 236 - 12, 142);
    {
        const auto value = [this](const char* id) {
            return processor.parameters.getRawParameterValue(id)->load();
        };
        const int trigger = juce::jlimit(0, 2, static_cast<int>(value("duckkey")));
        // The same rule as in updateDuckingControls, stored for it to compare with. The tempo is
        // tested first, so a stored LEVEL has no effect on it.
        duckLayoutMode = trigger == 2 ? 1 : juce::roundToInt(value("duckfrom")) == 2 ? 2 : 0;
        const int titleY = duckHistoryGraph.getBottom() + 16;
        const int secondX = 22 + 320 + 24;
        duckOnToggle.setBounds(right - 36, titleY - 3, 36, 20);
        lockDuckingToggle.setBounds(duckOnToggle.getX() - 8 - 15, titleY, 15, 15);
        sectionTitles[duckingTab] = {{{22, titleY, 320, 14}, "TRIGGER"},
                                     {{secondX, titleY, lockDuckingToggle.getX() - 8 - secondX, 14},
                                      duckLayoutMode == 2 ? "COMPRESSOR" : "RESPONSE"}};
        const int labelY = titleY + 28;
        triggerSwitch.setBounds(22, titleY + 30, 196, 28);
        duckBySwitch.setBounds(55, titleY + 68, 130, 41);
        // Lies over duckBySwitch; updateDuckingControls shows one or the other.
        everyReadout.setBounds(22, titleY + 68, 196, 41);
        const auto place = [labelY](Knob& k, int x, int width, int height) {
            k.label.setBounds(x, labelY, width, 14);
            k.slider.setBounds(x, labelY + 20, width, height);
        };
        place(ducklowcut, 230, 56, 58);
        place(duckhighcut, 286, 56, 58);
        struct Slot
        {
            std::vector<Knob*> knobs;
            int x, width;
        };
        std::vector<Slot> slots;
        if (duckLayoutMode == 0)
        {
            // Between Hold, which ends at 510, and Swell, which starts at 554, a gap is left for
            // the START and END switch. These fixed positions end at 626 + 72 = 698, the margin
            // for a design width of 720, and would have to change with that width.
            slots = {{{&ducking}, secondX, 72},
                     {{&duckhold, &duckholdnote}, 438, 72},
                     {{&duckswell, &duckswellnote}, 554, 72},
                     {{&duckcurve}, 626, 72}};
            swellFromSwitch.setBounds(512, titleY + 58, 40, 38);
        }
        else if (duckLayoutMode == 1)
        {
            // On the tempo the START and END switch is hidden, so the four slots close up: 366,
            // 449, 532 and 615, each 83 wide and again ending at 698. The switch still gets
            // bounds, which do not matter until it returns and the page is laid out anew.
            slots = {{{&ducking}, secondX, 83},
                     {{&duckhold, &duckholdnote}, 449, 83},
                     {{&duckswell, &duckswellnote}, 532, 83},
                     {{&duckcurve}, 615, 83}};
            swellFromSwitch.setBounds(534, titleY + 58, 40, 38);
        }
        else
        {
            slots = {{{&duckrange}, secondX, 66},
                     {{&duckthresh}, 432, 66},
                     {{&duckratio}, 498, 66},
                     {{&duckattack}, 564, 66},
                     {{&duckrelease}, 630, 68}};
        }
        // Both knobs of a slot get the same bounds; the sync switches decide which one is seen.
        for (const auto& slot : slots)
            for (auto* k : slot.knobs)
                place(*k, slot.x, slot.width, 68);
        // Placed by the free knob's caption, which reads the same and lies in the same spot as the
        // synced one's. On LEVEL these captions are not placed in this run, but then both toggles
        // are hidden, and leaving LEVEL brings a new layout.
        placeBesideLabel(duckhold.label, holdSyncToggle, 15);
        placeBesideLabel(duckswell.label, swellSyncToggle, 15);
    }

    // Each page's panel reaches from 8 above its lower section to 8 above the bottom.
    const auto panelFrom = [this](int sectionTop) {
        // `sectionTop` is where the page's titles start. At a design height of 500, a section from
        // 300 gets a panel from 292 to 492, 200 high.
        return juce::Rectangle<int>(9, sectionTop - 8, 702, std::max(designHeight - 8 - (sectionTop - 8), 0));
    };
    // In the order of the tabs, since paintBackdrop takes the panel by the selected tab's index.
    pagePanels = {panelFrom(shapeGraph.getBottom() + 16), panelFrom(eqDividerTop),
                  panelFrom(pitchScope.getBottom() + 16), panelFrom(duckHistoryGraph.getBottom() + 16)};
}

void SorvanAudioProcessorEditor::paintContent(juce::Graphics& g)
{
    // The backdrop stands still while a page is open: the live graphs' repaints copy it.
    const auto key =
        (static_cast<juce::uint64>(layoutCount) << 8) | static_cast<juce::uint64>(tabBar.selected & 0xFF);
    // The key holds the tab in its low 8 bits and the layout count above them: layout 3 with tab 1
    // gives 3 × 256 + 1 = 769. A new tab or layout thus means a new picture. Anything that depends
    // on a parameter's value must stay out of paintBackdrop, as a change of it would not alter the
    // key.
    backdrop.draw(g, content, content.getLocalBounds().toFloat(), key,
                  [this](juce::Graphics& layer) { paintBackdrop(layer); });
}

// Draws the parts that stand still: background, strip, lines, the open page's panel and its
// titles. It reads what layoutContent left behind, so a layout must have run before.
void SorvanAudioProcessorEditor::paintBackdrop(juce::Graphics& g)
{
    const float w = static_cast<float>(designWidth), h = static_cast<float>(designHeight);
    // A round gradient: lightest a third of the way down at the centre, darkest at the distance of
    // the lower corners.
    juce::ColourGradient backdrop(studio::background.interpolatedWith(juce::Colours::white, 0.03f), w / 2.0f,
                                  0.33f * h, studio::background.interpolatedWith(juce::Colours::black, 0.14f),
                                  0.0f, h, true);
    backdrop.addColour(0.45, studio::background);
    g.setGradientFill(backdrop);
    g.fillRect(0.0f, 0.0f, w, h);

    const auto band = stripBand.toFloat();
    plx::depth::fillLitBand(g, band, studio::panel);
    plx::depth::shadowBelow(g, band, 7.0f, 0.4f);
    // The shadow that the header throws on the strip. It comes after the strip's fill, which would
    // otherwise paint over it.
    plx::depth::shadowBelow(g, {0.0f, 0.0f, w, static_cast<float>(std::max(stripBand.getY(), 0))}, 6.0f,
                            0.45f);
    for (const int x : stripDividers)
        studio::etchedLine(
            g, juce::Rectangle<int>(x, stripBand.getY() + 22, 1, stripBand.getHeight() - 44).toFloat());
    studio::etchedLine(
        g, juce::Rectangle<int>(tabRow.getX(), tabRow.getBottom() - 1, tabRow.getWidth(), 1).toFloat());

    const int open = tabBar.selected;
    const auto panel = pagePanels[static_cast<size_t>(open)].toFloat();
    // A soft shadow from six faint layers, the widest first. Layer 6 stands out 9.6 and lies 4.6
    // lower, layer 1 stands out 1.6 and lies 1.6 lower. Close to the panel they all overlap and
    // add up, further out fewer do, so the shadow fades. The panel's own fill then covers the
    // middle.
    for (int i = 6; i >= 1; --i)
    {
        const float grow = 1.6f * static_cast<float>(i);
        const auto layer = juce::Rectangle<float>(panel.getX() - grow, panel.getY() - grow,
                                                  std::max(panel.getWidth() + 2.0f * grow, 0.0f),
                                                  std::max(panel.getHeight() + 2.0f * grow, 0.0f))
                               .translated(0.0f, 1.0f + 0.6f * static_cast<float>(i));
        g.setColour(juce::Colour(0x12000000));
        // The corner radius grows along with the layer, so the corners stay round about the same
        // centres.
        g.fillRoundedRectangle(layer, 10.0f + grow);
    }
    g.setGradientFill(juce::ColourGradient(
        studio::panel.interpolatedWith(juce::Colours::white, 0.05f), 0.0f, panel.getY(),
        studio::panel.interpolatedWith(juce::Colours::black, 0.10f), 0.0f, panel.getBottom(), false));
    g.fillRoundedRectangle(panel, 10.0f);
    {
        // The light line along the top is one unit high and would stick out beyond the rounded
        // corners without the clip. The saved state ends with the block, so the outline and titles
        // below are not clipped as well.
        juce::Graphics::ScopedSaveState saved(g);
        juce::Path clip;
        clip.addRoundedRectangle(panel, 10.0f);
        g.reduceClipRegion(clip);
        g.setColour(juce::Colour(0x14FFFFFF));
        g.fillRect(panel.getX(), panel.getY(), panel.getWidth(), 1.0f);
    }
    g.setColour(juce::Colour(0x99000000));
    // The stroke is one unit thick and its centre lies half a unit outside, so it falls wholly
    // outside the panel and covers none of the fill.
    g.drawRoundedRectangle(panel.expanded(0.5f), 10.5f, 1.0f);

    for (const auto& [area, title] : sectionTitles[static_cast<size_t>(open)])
        studio::drawSection(g, area, title);
    if (open == eqTab)
        for (const int x : eqDividers)
            studio::etchedLine(g, juce::Rectangle<int>(x, eqDividerTop + 2, 1, 96).toFloat());
}

// Defined beside the window it builds, so that the processor's own files never include the
// interface.
juce::AudioProcessorEditor* SorvanAudioProcessor::createEditor()
{
    // The caller takes ownership, as JUCE asks of createEditor. The editor keeps a reference to
    // the processor, which must therefore outlive it.
    return new SorvanAudioProcessorEditor(*this);
}
