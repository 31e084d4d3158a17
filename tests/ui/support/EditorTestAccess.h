/*
 * Opens the product window's members to tests through static functions that keep no state of their
 * own. Most hand back a reference to the live member, so a change made through it acts on the
 * window itself, and the reference is valid only while that editor exists. Two functions choose
 * among members: knob() by parameter ID and graph() by page number. Others run the editor's own
 * code directly, so a test can step the window without waiting for its timer. Separately, a scope
 * guard protects the desktop-wide default look, which outlasts any one window.
 */
#pragma once

// What the interface tests reach inside the product's window: its private set-up of a knob,
// its controls, the header, the guide, the timer's steps and the shared fonts.

#include "ui/SorvanAudioProcessorEditor.h"

// A member that is not public compiles here only through a friend declaration in the class that
// owns it. Such a declaration names this struct at global scope, so renaming it or moving it into
// a namespace has to be matched there.
struct EditorTestAccess
{
    using Editor = SorvanAudioProcessorEditor;

    static void setupKnob(Editor& editor, Editor::Knob& knob, const char* paramID,
                          const juce::String& tooltip = "A tip")
    {
        // Caption and colour are the same on every call, so a test can vary only the knob, the
        // parameter and the tooltip.
        editor.setupKnob(knob, paramID, "CAPTION", juce::Colour(0xFF4CC3F0), tooltip);
    }
    static studio::TabBar& tabBar(Editor& editor) { return editor.tabBar; }
    static studio::Fonts& fonts(Editor& editor) { return editor.fonts; }
    static studio::LookAndFeel& look(Editor& editor) { return editor.lookAndFeel; }
    static juce::Component& content(Editor& editor) { return editor.content; }
    static IconToggle& predelaySyncToggle(Editor& editor) { return editor.predelaySyncToggle; }
    static IconToggle& lockMixToggle(Editor& editor) { return editor.lockMixToggle; }
    static WetSwitch& wetSwitch(Editor& editor) { return editor.wetSwitch; }
    // The slider inside the mix knob, the same object as the one reached through knob(editor,
    // "mix").
    static MarkedSlider& mixSlider(Editor& editor) { return editor.mix.slider; }
    // Runs one timer step at once on the calling thread. The step is finished on return, so a test
    // can check its effects straight away without pumping messages.
    static void tick(Editor& editor) { editor.timerCallback(); }
    static bool watchedValuesChanged(Editor& editor) { return editor.watchedValuesChanged(); }
    static plx::HeaderBar& header(Editor& editor) { return editor.header; }
    static HelpOverlay& helpOverlay(Editor& editor) { return editor.helpOverlay; }
    static ShapeGraph& shapeGraph(Editor& editor) { return editor.shapeGraph; }
    static LiveSound& liveSound(Editor& editor) { return editor.liveSound; }
    /** The knob of a parameter, by its ID, for the knobs the window has so far. */
    static Editor::Knob* knob(Editor& e, const juce::String& id)
    {
        // Built afresh on each call because the pointers are members of the editor passed in; a
        // static table would keep pointing into the first window it saw. A knob added to the
        // editor needs an entry here, or looking it up gives null.
        const std::pair<const char*, Editor::Knob*> knobs[]{{"predelay", &e.predelay},
                                                            {"predelaynote", &e.predelaynote},
                                                            {"decay", &e.decay},
                                                            {"lows", &e.lows},
                                                            {"highs", &e.highs},
                                                            {"mix", &e.mix},
                                                            {"size", &e.size},
                                                            {"density", &e.density},
                                                            {"lowxover", &e.lowxover},
                                                            {"highxover", &e.highxover},
                                                            {"distance", &e.distance},
                                                            {"cattack", &e.cattack},
                                                            {"cearlydb", &e.cearlydb},
                                                            {"softstart", &e.softstart},
                                                            {"eqtilt", &e.eqtilt},
                                                            {"tame", &e.tame},
                                                            {"lowcut", &e.lowcut},
                                                            {"eqlowfreq", &e.eqlowfreq},
                                                            {"eqlowgain", &e.eqlowgain},
                                                            {"eqmidfreq", &e.eqmidfreq},
                                                            {"eqmidgain", &e.eqmidgain},
                                                            {"eqmidq", &e.eqmidq},
                                                            {"eqhighfreq", &e.eqhighfreq},
                                                            {"eqhighgain", &e.eqhighgain},
                                                            {"highcut", &e.highcut},
                                                            {"mod", &e.mod},
                                                            {"modrate", &e.modrate},
                                                            {"chorus", &e.chorus},
                                                            {"chorusrate", &e.chorusrate},
                                                            {"width", &e.width},
                                                            {"bassmono", &e.bassmono},
                                                            {"ducking", &e.ducking},
                                                            {"duckhold", &e.duckhold},
                                                            {"duckholdnote", &e.duckholdnote},
                                                            {"duckswell", &e.duckswell},
                                                            {"duckswellnote", &e.duckswellnote},
                                                            {"duckcurve", &e.duckcurve},
                                                            {"duckthresh", &e.duckthresh},
                                                            {"duckrange", &e.duckrange},
                                                            {"duckratio", &e.duckratio},
                                                            {"duckattack", &e.duckattack},
                                                            {"duckrelease", &e.duckrelease},
                                                            {"ducklowcut", &e.ducklowcut},
                                                            {"duckhighcut", &e.duckhighcut}};
        // Compares the whole text, not the pointers, and is case-sensitive: "duckhold" finds its
        // own entry and never "duckholdnote".
        for (const auto& [name, k] : knobs)
            if (id == name)
                return k;
        // An ID without an entry gives null instead of failing the test, so the caller has to
        // check before using the result.
        return nullptr;
    }
    // The array size is part of the return type, so changing the number of switches in the editor
    // stops this from compiling until it is changed here too.
    static std::array<BandSwitch, 5>& bandSwitches(Editor& e) { return e.bandSwitches; }
    static SlopeSwitch& lowCutSlope(Editor& e) { return e.lowCutSlopeSwitch; }
    static SlopeSwitch& highCutSlope(Editor& e) { return e.highCutSlopeSwitch; }
    static DistanceButton& distanceButton(Editor& e) { return e.distanceButton; }
    static DistancePanel& distancePanel(Editor& e) { return e.distancePanel; }
    static IconToggle& freezeToggle(Editor& e) { return e.freezeToggle; }
    static IconToggle& duckOnToggle(Editor& e) { return e.duckOnToggle; }
    static IconToggle& lockDuckingToggle(Editor& e) { return e.lockDuckingToggle; }
    static IconToggle& holdSyncToggle(Editor& e) { return e.holdSyncToggle; }
    static NoteReadout& everyReadout(Editor& e) { return e.everyReadout; }
    static DuckBySwitch& duckBySwitch(Editor& e) { return e.duckBySwitch; }
    static SwellFromSwitch& swellFromSwitch(Editor& e) { return e.swellFromSwitch; }
    // A copy of the value at this moment, unlike the references around it: read it again after
    // anything that may lay the page out anew.
    static int duckLayoutMode(Editor& e) { return e.duckLayoutMode; }
    // The main graph of a page as a plain component, for tests that treat the pages alike: 0 is
    // the shape graph, 1 the EQ curve, 2 the pitch scope and 3 the ducking history. The stereo
    // scope and the ducking response graph have no index and are reached by their own functions.
    static juce::Component& graph(Editor& e, int page)
    {
        juce::Component* graphs[]{&e.shapeGraph, &e.eqCurve, &e.pitchScope, &e.duckHistoryGraph};
        // The index is not checked: page must be 0 to 3, and any other value reads outside the
        // array.
        return *graphs[page];
    }
    static EqCurve& eqCurve(Editor& e) { return e.eqCurve; }
    static DuckingGraph& duckHistoryGraph(Editor& e) { return e.duckHistoryGraph; }
    static DuckingGraph& duckResponseGraph(Editor& e) { return e.duckResponseGraph; }
    static PitchScope& pitchScope(Editor& e) { return e.pitchScope; }
    static StereoScope& stereoScope(Editor& e) { return e.stereoScope; }
    // The return type is deduced, so this and the three functions below follow the editor's
    // container types without naming them, and give read-only access.
    static const auto& sectionTitles(Editor& e) { return e.sectionTitles; }
    static const auto& pagePanels(Editor& e) { return e.pagePanels; }
    static const auto& eqDividers(Editor& e) { return e.eqDividers; }
    static const auto& stripDividers(Editor& e) { return e.stripDividers; }
};

namespace sorvan::uitest
{
/** Puts the desktop's default look back as it was when the scope began: editors install the
    product's fonts there and remove them when the last one closes. */
class KeepDefaultLook
{
public:
    // Declare the guard before the editors in a test. Locals are destroyed in reverse order, so
    // the editors then close first and the look is put back after they have made their own changes
    // to it.
    KeepDefaultLook() : previous(&juce::Desktop::getInstance().getDefaultLookAndFeel()) {}
    ~KeepDefaultLook() { juce::Desktop::getInstance().setDefaultLookAndFeel(previous); }

private:
    // Not owned: the look that was current at the start must still exist when the scope ends.
    juce::LookAndFeel* previous;
};
} // namespace sorvan::uitest
