#pragma once

// The plug-in's audio object: one per instance, built by the host's wrapper. It owns the
// parameter tree (59 parameters addressed by string ID, plus the separate host "bypass"
// held by the soft bypass), the reverb engine, the feeds that the editor's graphs read and
// the per-instance switches, and turns the parameters into one engine settings snapshot
// (readParams) for every caller. Its undo support and preset manager make every gesture
// and preset load undoable; presets from files, pasted text and match results pass
// through the same migration as older saved states.
//
// The audio road: processBlock stores the host tempo, turns a transport stop into a tail
// cut request, hands the engine a fresh snapshot, builds the ducking key (the input itself,
// the sidechain, or 10 ms pulses on a tempo grid), counts sidechain silence and walks the
// block in chunks through the soft bypass; each chunk the engine runs is processChunk, which
// also writes the feeds.
//
// Threads: construction and the editor run on the host's main thread, the message thread;
// the state calls there or on another thread of the host's, where they hold the message
// manager's lock while they touch what the message thread owns (ProcessorState.h);
// prepareToPlay and reset on the host's preparation thread; processBlock on the render
// thread, where it takes no lock and, while the host keeps to the prepared block size,
// allocates nothing. What crosses threads is atomic: the parameters' raw values, bpm, the
// sidechain counters, the two switches calmHighs and wetOnly, the tail-cut flag and the
// feeds' counters (single-writer rings, see FeedSlot.h).

#include "engine/Reverb.h"
#include "framework/audio/SoftBypass.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "plugin/NoteValues.h"
#include "plugin/ParamIndex.h"
#include "plugin/ParameterAnnouncer.h"
#include "plugin/StoppedThreads.h"
#include "plugin/TeardownLock.h"
#include "plugin/feeds/InputRing.h"
#include "plugin/feeds/KeyFilter.h"
#include "plugin/feeds/LevelHistory.h"
#include "plugin/feeds/PitchFrameRing.h"
#include "plugin/feeds/StereoRing.h"
#include "plugin/feeds/WetSpectrumRing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

class SorvanAudioProcessor : public juce::AudioProcessor
{
public:
    /** Main thread. Builds the buses, the parameter tree, the undo support and the preset
        manager (reading the shared settings), and the host bypass parameter. */
    SorvanAudioProcessor();
    ~SorvanAudioProcessor() override;

    const juce::String getName() const override;
    /** Host's preparation thread; allocates. Prepares the engine, the work buffers, the feeds
        and the soft bypass for the rate (Hz) and the largest block. */
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    /** Render thread; processes the block in place. A block longer than prepared works in
        prepared-size chunks (the key buffers then grow once). */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** Render thread, while the host holds the plug-in off by a switch of its own (an LV2
        host's enable port): the same processing, bypassed through the soft bypass, so the
        reverb fades out, its tail rings out, and it fades back in when the host lets go. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    /** Seconds the host should let ring after the input stops; any thread. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    /** Host's preparation thread: clears the engine's memory and the soft bypass; the feeds
        and the tempo grid run on. */
    void reset() override;
    /** The host "bypass" parameter, except as an LV2 plug-in: the LV2 wrapper writes its host's
        enable port into the parameter named here on every block, over the user's own switch,
        and reports the port through processBlockBypassed when none is named. */
    juce::AudioProcessorParameter* getBypassParameter() const override;
    /** Host's main thread: a new product window. Defined beside the window, so that this
        side includes nothing of the interface. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    /** Any thread but the render thread (ProcessorState::save). */
    void getStateInformation(juce::MemoryBlock& destData) override;
    /** Any thread but the render thread (ProcessorState::load). */
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** The 59 parameters in host order. Called once by the constructor. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    /** The labels of NoteValues::noteValues in row order. */
    static juce::StringArray noteNames();

    /** All parameters as one engine settings value: synced times at the current tempo,
        switched-off EQ bands at 0 dB, the mix at 1 while wetOnly is on; distance is not
        folded. Any thread; no lock, no allocation. */
    sorvan::Params readParams() const;
    /** Message thread. Stores the calm-highs switch and records it in the state tree. */
    void setCalmHighs(bool on);

    /** The 64 factory presets in list order. Called once by the constructor. */
    static std::vector<plx::PresetManager::Factory> factoryPresets();
    /** Brings an older state or preset tree up to the current parameters, in place; a current
        tree passes unchanged. Message thread. */
    static void migrateState(juce::ValueTree& tree);

    /** One free/synced time pair, as the editor's sync switches see it. */
    struct Synced
    {
        juce::String freeId;
        juce::String noteId;
        /** Raw values: the free time (ms), the sync switch, the note (row index). */
        std::atomic<float>* freeValue = nullptr;
        std::atomic<float>* syncValue = nullptr;
        std::atomic<float>* noteValue = nullptr;
        const NoteValue* notes = nullptr;
        int rows = 0;
    };
    /** Message thread, right after the pair's sync switch flipped to `toSync`: sets the note
        nearest the free time at the host tempo, or the free time of the note, as one gesture. */
    void carryOver(const Synced& pair, bool toSync);

private:
    /** Declared first so that it goes last: from the destructor's first line until every
        other member is gone, nothing of this instance runs on the message thread. */
    sorvan::TeardownLock teardownLock;

public:
    juce::AudioProcessorValueTreeState parameters;
    /** One undoable step per parameter gesture or preset load; a state load clears it. */
    plx::UndoSupport undo;
    /** Factory and user presets, the locks, the dirty flag and the shared settings. */
    plx::PresetManager presets;
    /** The host "bypass" parameter's crossfade, sleep and the tail cut on transport stops. */
    plx::SoftBypass softBypass;
    /** Per-instance Calm Highs switch; saved with the state. Relaxed loads and stores. */
    std::atomic<bool> calmHighs{true};
    /** The editor's wet-only switch; never saved. Relaxed loads and stores. */
    std::atomic<bool> wetOnly{false};
    /** Match searches that were stopped while their thread still ran: a closed window or a
        cancel hands them over, and they are deleted once they end (message thread). */
    sorvan::StoppedThreads stoppedJobs;
    /** Tells an LV2 host every value after the processor is prepared and after each restored
        state; other hosts read the values themselves. */
    sorvan::ParameterAnnouncer announcer{*this, presets};

    /** Feeds for the editor: written by the render thread after each engine chunk, read on
        the message thread with acquire loads of their counters. */
    WetSpectrumRing wetSpectrumRing;
    InputRing inputRing;
    LevelHistory levelHistory;
    PitchFrameRing pitchFrameRing;
    StereoRing stereoRing;

private:
    sorvan::Reverb reverb;

public:
    /** Host tempo in BPM as last reported above 0; sequentially consistent loads and stores. */
    std::atomic<double> bpm{120.0};

private:
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> monoScratch;
    std::vector<float> traceA;
    std::vector<float> inputMono;
    std::vector<float> keyMono;
    std::vector<float> filteredKey;
    sorvan::KeyFilter keyFilter;
    std::vector<float> duckGain;
    std::vector<float> traceC;
    std::vector<float> inputPeak;
    std::vector<float> traceB;
    float laneValues[PitchFrameRing::lanes] = {};
    /** The pitch scope's modulation and chorus gains, and the rates and decay they were
        worked out for (render thread): the gains cost a dozen logarithms, the settings
        rarely move. */
    float scopeGains[2] = {};
    float scopeGainKey[3] = {-1.0f, -1.0f, -1.0f};
    juce::AudioBuffer<float> keyBuffer;

public:
    /** Samples since the sidechain last rose above 0.0001, in whole blocks, up to 2^30;
        written once per block by the render thread, read anywhere with atomic loads. */
    std::atomic<int> sidechainSilence{1 << 30};
    /** The count from which the sidechain counts as silent: 4 s of samples. */
    std::atomic<int> sidechainSilenceLimit{192000};

private:
    /** Grid step of the last processed sample; empty when the grid has just (re)started. */
    std::optional<double> lastGridStep;
    /** Beats of a free-running grid while the host reports no position; only advances. */
    double freeBeat = 0.0;
    /** Samples left of the current key pulse. */
    int pulseCountdown = 0;

public:
    /** The parameters' raw plain values in ParamIndex order. */
    std::array<std::atomic<float>*, sorvan::ParamIndex::count> paramValues{};

private:
    /** What the host's play head said about this block. */
    struct Transport
    {
        bool hasPosition = false;
        std::optional<double> ppq; // quarter notes
        bool playing = false;
    };

    static BusesProperties buses();
    /** The shared "stopCutsTail" setting, off when missing. Main or preparation thread. */
    bool stopCutsTailSetting() const;
    /** Render thread: the audio callback, bypassed while the soft bypass says so. */
    void render(juce::AudioBuffer<float>& buffer);
    Transport readTransport();
    void writeTempoPulses(int numSamples, const Transport& transport);
    void countSidechainSilence(const juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels,
                               int numSamples);
    /** Render thread: runs the engine over one chunk (at most the prepared block) in place,
        keyed from keyBuffer at `offset` when keyOn, then writes the feeds. */
    void processChunk(juce::AudioBuffer<float>& chunk, bool keyOn, int offset);
    void runEngine(juce::AudioBuffer<float>& chunk, int numSamples, const float* keyL, const float* keyR,
                   bool withTraces);
    /** Render thread: the feeds from one chunk's traces and inputs. */
    void writeFeeds(int numSamples, bool keyOn);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvanAudioProcessor)
};
