#pragma once

// The plug-in's window. One object holds every control, graph and overlay of the window as
// a value member, in a declaration order that construction and teardown rely on: the
// shared fonts first and the look next, so typefaces exist before any text is measured and
// the look outlives every component that uses it. The content is laid out and painted at
// the design size (720 × 530) and the scalable base stretches it over the window.
//
// Construction runs fixed steps: the look, the header and the drop chain, the top strip, the
// tab bar, the four pages and the guide, the product's size steps, one look refresh, the
// restored size, the OpenGL context, the bypass cover, the open page, one tick and the 30 Hz
// timer. The live graphs' places are held by empty wells of their sizes until the graphs
// exist. Teardown stops the timer, clears the look and lets the members go in reverse order;
// the base detaches the OpenGL context last. Message thread.

#include "framework/ui/HeaderBar.h"
#include "framework/ui/LayerCache.h"
#include "framework/ui/ScalableEditor.h"
#include "match/panel/MatchPanel.h"
#include "plugin/SorvanAudioProcessor.h"
#include "ui/controls/BandSwitch.h"
#include "ui/controls/DistanceButton.h"
#include "ui/controls/DuckBySwitch.h"
#include "ui/controls/IconToggle.h"
#include "ui/controls/MarkedSlider.h"
#include "ui/controls/NoteReadout.h"
#include "ui/controls/SlopeSwitch.h"
#include "ui/controls/SwellFromSwitch.h"
#include "ui/controls/TabBar.h"
#include "ui/controls/TriggerSwitch.h"
#include "ui/controls/WetSwitch.h"
#include "ui/graphs/DuckingGraph.h"
#include "ui/graphs/EqCurve.h"
#include "ui/graphs/PitchScope.h"
#include "ui/graphs/ShapeGraph.h"
#include "ui/graphs/StereoScope.h"
#include "ui/live/LiveSound.h"
#include "ui/look/Fonts.h"
#include "ui/look/LookAndFeel.h"
#include "ui/overlays/DistancePanel.h"
#include "ui/overlays/HelpOverlay.h"

#include <array>
#include <atomic>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class SorvanAudioProcessorEditor : public plx::ScalableEditor, public juce::Timer
{
public:
    /** One knob: a rotary slider with its value box, a caption beside it in the content,
        and the binding to its parameter. Configured once by setupKnob. */
    struct Knob
    {
        Knob() = default;
        ~Knob();
        MarkedSlider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

        JUCE_DECLARE_NON_COPYABLE(Knob)
    };

    /** The pages, indexing `pages` and stored as "tab". */
    enum Tab
    {
        shapeTab = 0,
        eqTab = 1,
        motionTab = 2,
        duckingTab = 3
    };

    explicit SorvanAudioProcessorEditor(SorvanAudioProcessor& processor);
    ~SorvanAudioProcessorEditor() override;

    void paintContent(juce::Graphics&) override;
    void layoutContent() override;

    /** Puts a new match panel into the overlay slot, replacing whatever was open there. */
    void openMatch();

private:
    friend struct EditorTestAccess;

    void timerCallback() override;

    /** Makes the header the product's: the compact icon layout with the maker mark and the
        lit band, and its hooks (guide, bypass cover, calm-highs settings, browser action). */
    void setUpHeader();
    /** Puts a drop pair in front of the header's: drops holding audio files or clip
        archives go to the match panel whole, all others on to the header's. */
    void openMatchOnDroppedAudio();
    /** Adds the guide over the pages, hidden, with its close hook. */
    void setUpOverlays();
    /** Stops the live graphs' own timers (and the shape graph's live layer) while the match
        panel shows in the overlay slot, and starts them again at their rates, at once, when
        it no longer does: every repaint behind the panel costs the window a frame. */
    void followMatchPanel();
    /** Whether the live graphs stand still behind the match panel. */
    bool liveGraphsPaused() const { return !pausedGraphs.empty(); }
    /** Reads the values the timer watches into watchedNow; true, with them moved into
        watchedLast, when they differ from the last computation's. */
    bool watchedValuesChanged();
    /** The shape graph's record for folded settings, from the engine's estimators; rebuilds
        the early envelope when its geometry changed. */
    ShapeGraph::Inputs shapeInputsFor(const sorvan::Params& folded);
    /** The decay knob's band reach and "Frozen" text, and the distance knobs' reaches where
        the far-distance fold moves their values. */
    void showReaches(const ShapeGraph::Inputs& inputs, const sorvan::Params& folded);
    void setUpTopStrip();
    /** Brings the wet switch and the Mix knob in line with the processor's wet-only flag. */
    void updateWetOnly();
    void setUpTabs();
    void setUpShapeTab();
    void setUpEqTab();
    void setUpMotionTab();
    void setUpDuckingTab();
    /** Shows the DUCKING controls that the trigger, mode and sync settings use, dims the page
        while ducking is off and lays the page out again when its arrangement changes. */
    void updateDuckingControls();
    /** Carries the time over a sync switch the user flipped (one gesture). */
    void carryOver(const char* freeId, const char* syncId, const char* noteId, const NoteValue* notes,
                   int rows, bool synced);
    /** Shows the distance panel and its knobs while it is open and SHAPE is the open page. */
    void updateDistancePanel();
    /** Dims the controls of each switched-off EQ band to 0.4 opacity (they stay usable). */
    void updateEqBands();
    /** The content's background for the open page: lit strip, panel, section titles. */
    void paintBackdrop(juce::Graphics&);
    /** Sets a parameter to a plain value as one complete gesture of its own. */
    void setAsGesture(const char* paramID, float plainValue);
    /** Shows the components of the open page and hides the others' (repaints the content). */
    void updateTab();
    /** Covers everything below the header while bypassed, keeping an open overlay above. */
    void updateBypassCover(bool bypassed);
    /** Configures one knob for parameter `paramID`: style, drag rate, value box, look,
        arc colour, tooltip (when not empty), caption and attachment. Once per knob. */
    void setupKnob(Knob& knob, const char* paramID, const juce::String& label, juce::Colour arc,
                   const juce::String& tooltip);
    /** Files the knobs' sliders and captions into `tab`'s page list, in order. */
    void addToPage(Tab tab, std::initializer_list<Knob*> knobs);

    SorvanAudioProcessor& processor;
    studio::Fonts fonts;
    studio::LookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    plx::HeaderBar header;
    Knob predelay, predelaynote, decay, lows, highs, mix;
    IconToggle lockMixToggle{IconToggle::Kind::lock};
    WetSwitch wetSwitch;
    /** The Mix value whose text the wet switch shows; NaN before the first. */
    double wetSwitchMixValue = std::numeric_limits<double>::quiet_NaN();
    IconToggle predelaySyncToggle{IconToggle::Kind::sync};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> predelaySyncAttachment;
    IconToggle freezeToggle{IconToggle::Kind::freeze};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> freezeAttachment;
    studio::TabBar tabBar{{"SHAPE", "EQ", "MOTION & STEREO", "DUCKING"}};
    ShapeGraph shapeGraph;
    /** What the input plays, for the graph's live layer: analysed while the graph shows. */
    LiveSound liveSound{processor};
    Knob size, density, lowxover, highxover, distance, cattack, cearlydb, softstart;
    DistanceButton distanceButton;
    DistancePanel distancePanel;
    bool distancePanelOpen = false;
    // The timer's caches: the early envelope (one value per ms) and the settings it was built
    // for (−1 matches none), and the watched values (parameters, three synced times in ms,
    // the sample rate) of this tick and of the last computation.
    float earlyKeySize = -1.0f;
    float earlyKeySoftStart = -1.0f;
    float earlyKeyDistance = -1.0f;
    std::vector<float> earlyCurve;
    std::vector<std::atomic<float>*> watchedParams;
    std::vector<float> watchedNow;
    std::vector<float> watchedLast;
    EqCurve eqCurve{processor};
    Knob eqtilt, tame, lowcut, eqlowfreq, eqlowgain, eqmidfreq, eqmidgain, eqmidq, eqhighfreq, eqhighgain,
        highcut;
    SlopeSwitch lowCutSlopeSwitch;
    SlopeSwitch highCutSlopeSwitch;
    std::array<BandSwitch, 5> bandSwitches;
    int eqDividerTop = 0;
    Knob mod, modrate, chorus, chorusrate, width, bassmono;
    PitchScope pitchScope;
    StereoScope stereoScope;
    DuckingGraph duckHistoryGraph{processor, DuckingGraph::View::history};
    DuckingGraph duckResponseGraph{processor, DuckingGraph::View::response};
    IconToggle duckOnToggle{IconToggle::Kind::onOff};
    IconToggle lockDuckingToggle{IconToggle::Kind::lock};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> duckOnAttachment;
    Knob ducking, duckhold, duckholdnote, duckswell, duckswellnote, duckcurve, duckthresh, duckrange,
        duckratio, duckattack, duckrelease, ducklowcut, duckhighcut;
    int duckLayoutMode = 0;
    IconToggle holdSyncToggle{IconToggle::Kind::sync};
    IconToggle swellSyncToggle{IconToggle::Kind::sync};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> holdSyncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> swellSyncAttachment;
    TriggerSwitch triggerSwitch;
    NoteReadout everyReadout;
    DuckBySwitch duckBySwitch;
    SwellFromSwitch swellFromSwitch;
    std::array<std::vector<juce::Component*>, 4> pages;
    std::array<std::vector<std::pair<juce::Rectangle<int>, juce::String>>, 4> sectionTitles;
    std::vector<int> stripDividers;
    std::vector<int> eqDividers;
    std::array<juce::Rectangle<int>, 4> pagePanels;
    juce::Rectangle<int> stripBand;
    juce::Rectangle<int> tabRow;
    /** The backdrop in device pixels, for the open page and the layout it was painted for. */
    plx::LayerCache backdrop;
    juce::uint32 layoutCount = 0;
    /** The live graphs' timers that followMatchPanel stopped, with their intervals (ms). */
    std::vector<std::pair<juce::Timer*, int>> pausedGraphs;
    HelpOverlay helpOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvanAudioProcessorEditor)
};
