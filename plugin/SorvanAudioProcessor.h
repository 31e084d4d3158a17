#pragma once

// The plug-in's audio object: one per instance, built by the host's wrapper. It owns the
// parameter tree (59 parameters addressed by string ID, plus the separate host "bypass"),
// the reverb engine and the per-instance switches, and turns the parameters into one
// engine settings snapshot (readParams) for every caller.
//
// Threads: construction, the editor and the state calls run on the host's main thread;
// processBlock on the render thread. What crosses threads is atomic: the parameters' raw
// values, bpm, the sidechain counters and the two switches calmHighs and wetOnly.

#include "engine/Reverb.h"
#include "plugin/ParamIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class SorvanAudioProcessor : public juce::AudioProcessor
{
public:
    /** Main thread. Builds the buses, the parameter tree and the host bypass parameter. */
    SorvanAudioProcessor();
    ~SorvanAudioProcessor() override;

    const juce::String getName() const override;
    /** Host's initialisation thread; allocates. */
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    /** Render thread; processes the block in place. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** Seconds the host should let ring after the input stops; any thread. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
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

    juce::AudioProcessorValueTreeState parameters;
    /** The host bypass switch, owned by the processor's parameter list. */
    juce::AudioParameterBool* bypass = nullptr;
    /** Per-instance Calm Highs switch; saved with the state. Relaxed loads and stores. */
    std::atomic<bool> calmHighs{true};
    /** The editor's wet-only switch; never saved. Relaxed loads and stores. */
    std::atomic<bool> wetOnly{false};

private:
    sorvan::Reverb reverb;

public:
    /** Host tempo in BPM as last reported above 0. */
    std::atomic<double> bpm{120.0};

private:
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> monoScratch;

public:
    /** Samples since the sidechain last rose above 0.0001, in whole blocks, up to 2^30. */
    std::atomic<int> sidechainSilence{1 << 30};
    /** The count from which the sidechain counts as silent: 4 s of samples. */
    std::atomic<int> sidechainSilenceLimit{192000};
    /** The parameters' raw plain values in ParamIndex order. */
    std::array<std::atomic<float>*, ParamIndex::count> paramValues{};

private:
    static BusesProperties buses();
    void runEngine(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvanAudioProcessor)
};
