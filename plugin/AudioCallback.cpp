#include "engine/FarDistance.h"
#include "plugin/NoteValues.h"
#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>
#include <cmath>

using sorvan::ParamIndex;

namespace
{
constexpr int silenceCountCap = 1 << 30;
constexpr float sidechainSilenceThreshold = 0.0001f;

/** Two channels of at least `samples`; grows only, keeping the memory it has. */
void ensureStereo(juce::AudioBuffer<float>& buffer, int samples)
{
    if (buffer.getNumChannels() < 2 || buffer.getNumSamples() < samples)
        buffer.setSize(2, samples, false, false, true);
}

/** Settings the engine gets from a snapshot: no freeze under bypass, so the tail rings
    out instead of holding, and the far distances folded. */
sorvan::Params engineSettings(sorvan::Params p, bool bypassed)
{
    if (bypassed)
        p.freeze = false;
    foldFarDistance(p);
    return p;
}
} // namespace

void SorvanAudioProcessor::prepareToPlay(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    reverb.prepare(newSampleRate, maximumBlockSize);
    reverb.target = engineSettings(readParams(), softBypass.isBypassed());
    reverb.dirty = true;

    const int blockSize = std::max(1, maximumBlockSize);
    monoScratch.setSize(2, blockSize, false, false, true);
    keyBuffer.setSize(2, blockSize, false, false, true);
    for (auto* v : {&traceA, &inputMono, &keyMono, &filteredKey, &traceC, &inputPeak, &traceB})
        v->assign(static_cast<std::size_t>(blockSize), 0.0f);
    duckGain.assign(static_cast<std::size_t>(blockSize), 1.0f);
    keyFilter.prepare(newSampleRate);

    sidechainSilence.store(silenceCountCap);
    sidechainSilenceLimit.store(static_cast<int>(4.0 * newSampleRate));

    levelHistory.prepare(newSampleRate);
    pitchFrameRing.prepare(newSampleRate);
    stereoRing.sampleRate.store(newSampleRate);
    wetSpectrumRing.sampleRate.store(newSampleRate);
    inputRing.sampleRate.store(newSampleRate);

    softBypass.prepare(maximumBlockSize, newSampleRate);
    // Another instance's settings overlay may have changed the shared setting since.
    softBypass.cutsTailOnStop.store(stopCutsTailSetting());

    // An LV2 host shows values of its own until the plug-in reports them. The LV2 wrapper
    // prepares the processor once its own listener is in place, so a report from here
    // reaches the host (a report from the constructor could come before the listener).
    if (wrapperType == wrapperType_LV2)
        announcer.post();
}

void SorvanAudioProcessor::reset()
{
    reverb.reset();
    softBypass.reset();
}

double SorvanAudioProcessor::getTailLengthSeconds() const
{
    const double decay = paramValues[ParamIndex::decay]->load();
    const double lows = paramValues[ParamIndex::lows]->load();
    return decay * std::max(1.0, lows) + static_cast<double>(readParams().predelayMs) / 1000.0;
}

SorvanAudioProcessor::Transport SorvanAudioProcessor::readTransport()
{
    Transport transport;
    auto* head = getPlayHead();
    if (head == nullptr)
        return transport;
    const auto position = head->getPosition();
    if (!position.hasValue())
        return transport;

    transport.hasPosition = true;
    transport.playing = position->getIsPlaying();
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
        transport.ppq = *ppq;
    if (const auto tempo = position->getBpm(); tempo.hasValue() && *tempo > 0.0)
        bpm.store(*tempo);
    return transport;
}

void SorvanAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    softBypass.hostOff.store(false, std::memory_order_relaxed);
    render(buffer);
}

void SorvanAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    softBypass.hostOff.store(true, std::memory_order_relaxed);
    render(buffer);
}

void SorvanAudioProcessor::render(juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int inCh = std::min(getMainBusNumInputChannels(), buffer.getNumChannels());
    const int outCh = std::min(getMainBusNumOutputChannels(), buffer.getNumChannels());
    if (getBusCount(false) == 0 || n <= 0 || outCh <= 0)
        return;

    const auto transport = readTransport();
    if (transport.hasPosition)
        softBypass.notePlaying(transport.playing);

    // The engine recomputes its coefficients (and restarts its EQ ramps) whenever it is
    // marked changed, which at small host blocks would cost more than the rendering; it only
    // needs to hear of settings that moved.
    if (const auto settings = engineSettings(readParams(), softBypass.isBypassed());
        !(settings == reverb.target))
    {
        reverb.target = settings;
        reverb.dirty = true;
    }
    reverb.calmHighs = calmHighs.load(std::memory_order_relaxed);

    const int keyMode = sorvan::choiceRow(paramValues[ParamIndex::duckKey]->load(), 3);
    const bool keyOn = keyMode > 0;

    // The sidechain follows the main input's channels. A mono input under a stereo output
    // shares its second output channel with the first sidechain channel, so the sidechain
    // is read here, before any output is written.
    const int sidechainFirst = inCh;
    const int sidechainChannels = getBusCount(true) >= 2
                                      ? std::clamp(getChannelCountOfBus(true, 1), 0,
                                                   std::max(0, buffer.getNumChannels() - sidechainFirst))
                                      : 0;

    if (keyOn)
    {
        ensureStereo(keyBuffer, n);
        keyBuffer.clear(0, n);
        if (keyMode == 2)
        {
            writeTempoPulses(n, transport);
        }
        else if (sidechainChannels > 0)
        {
            keyBuffer.copyFrom(0, 0, buffer, sidechainFirst, 0, n);
            keyBuffer.copyFrom(1, 0, buffer, sidechainFirst + std::min(sidechainChannels, 2) - 1, 0, n);
        }
    }
    if (keyMode != 2)
        lastGridStep.reset();

    countSidechainSilence(buffer, sidechainFirst, sidechainChannels, n);

    if (outCh >= 2 && inCh == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);

    const int processed = std::min(outCh, 2);
    const int chunkLength = std::max(1, softBypass.chunk);
    for (int pos = 0; pos < n; pos += chunkLength)
    {
        const int len = std::min(chunkLength, n - pos);
        juce::AudioBuffer<float> chunk(buffer.getArrayOfWritePointers(), processed, pos, len);
        softBypass.runChunk(
            chunk, [&](juce::AudioBuffer<float>& view) { processChunk(view, keyOn, pos); },
            [this] { reverb.reset(); });
        // A sleeping engine is reset before it runs again: clear its memories meanwhile, in
        // steps, so that the reset has nothing left to do.
        if (softBypass.asleep)
            reverb.clearAhead(len);
    }

    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, n);
}

void SorvanAudioProcessor::writeTempoPulses(int numSamples, const Transport& transport)
{
    const int every = sorvan::choiceRow(paramValues[ParamIndex::duckEvery]->load(),
                                        static_cast<int>(NoteValues::everyNoteValues.size()));
    const double beats = NoteValues::everyNoteValues[static_cast<std::size_t>(every)].beats;
    const double tempo = std::clamp(bpm.load(), NoteValues::minBpm, NoteValues::maxBpm);
    const double beatsPerSample = tempo / 60.0 / sampleRate;
    const int pulseLength = std::max(1, static_cast<int>(std::lround(0.01 * sampleRate)));

    double start = 0.0;
    if (!transport.hasPosition || !transport.ppq.has_value())
    {
        // No musical position: the grid runs free at the stored tempo.
        start = freeBeat;
        freeBeat += numSamples * beatsPerSample;
    }
    else if (!transport.playing)
    {
        lastGridStep.reset();
        pulseCountdown = 0;
        return;
    }
    else
    {
        start = *transport.ppq;
    }

    float* keyL = keyBuffer.getWritePointer(0);
    float* keyR = keyBuffer.getWritePointer(1);
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = start + i * beatsPerSample;
        const double step = std::floor(x / beats + 1e-9);
        if (i == 0)
        {
            // A grid that (re)starts in the middle of a step waits for the next grid line.
            if (!lastGridStep.has_value() || *lastGridStep != step)
            {
                if (lastGridStep.has_value() || x - step * beats < 1.5 * beatsPerSample)
                    pulseCountdown = pulseLength;
                lastGridStep = step;
            }
        }
        else if (step != *lastGridStep)
        {
            pulseCountdown = pulseLength;
            lastGridStep = step;
        }

        if (pulseCountdown > 0)
        {
            --pulseCountdown;
            keyL[i] = 1.0f;
            keyR[i] = 1.0f;
        }
    }
}

void SorvanAudioProcessor::countSidechainSilence(const juce::AudioBuffer<float>& buffer, int firstChannel,
                                                 int numChannels, int numSamples)
{
    auto count = std::min<std::int64_t>(std::int64_t{sidechainSilence.load()} + numSamples, silenceCountCap);
    float peak = 0.0f;
    for (int ch = firstChannel; ch < firstChannel + numChannels; ++ch)
        peak = std::max(peak, buffer.getMagnitude(ch, 0, numSamples));
    if (peak > sidechainSilenceThreshold)
        count = 0;
    sidechainSilence.store(static_cast<int>(count));
}

void SorvanAudioProcessor::processChunk(juce::AudioBuffer<float>& chunk, bool keyOn, int offset)
{
    const int m = chunk.getNumSamples();
    const float* keyL = keyOn ? keyBuffer.getReadPointer(0) + offset : nullptr;
    const float* keyR = keyOn ? keyBuffer.getReadPointer(1) + offset : nullptr;
    const bool withTraces = static_cast<int>(traceA.size()) >= m;

    if (withTraces && m > 0)
    {
        const float* x0 = chunk.getReadPointer(0);
        const float* x1 = chunk.getNumChannels() > 1 ? chunk.getReadPointer(1) : x0;
        for (int i = 0; i < m; ++i)
        {
            inputMono[static_cast<std::size_t>(i)] = (x0[i] + x1[i]) * 0.5f;
            inputPeak[static_cast<std::size_t>(i)] = std::max(std::abs(x0[i]), std::abs(x1[i]));
        }
        if (keyOn)
            for (int i = 0; i < m; ++i)
                keyMono[static_cast<std::size_t>(i)] = (keyL[i] + keyR[i]) * 0.5f;
    }

    runEngine(chunk, m, keyL, keyR, withTraces);

    if (withTraces && m > 0)
        writeFeeds(m, keyOn);
}

void SorvanAudioProcessor::runEngine(juce::AudioBuffer<float>& chunk, int m, const float* keyL,
                                     const float* keyR, bool withTraces)
{
    float* tA = withTraces ? traceA.data() : nullptr;
    float* gain = withTraces ? duckGain.data() : nullptr;
    float* tB = withTraces ? traceB.data() : nullptr;
    float* tC = withTraces ? traceC.data() : nullptr;

    if (chunk.getNumChannels() >= 2)
    {
        reverb.process(chunk.getWritePointer(0), chunk.getWritePointer(1), m, tA, gain, keyL, keyR, tB, tC);
        return;
    }

    // A mono output feeds the engine the same signal on both sides and takes the average.
    ensureStereo(monoScratch, m);
    float* mono = chunk.getWritePointer(0);
    float* left = monoScratch.getWritePointer(0);
    float* right = monoScratch.getWritePointer(1);
    std::copy_n(mono, m, left);
    std::copy_n(mono, m, right);
    reverb.process(left, right, m, tA, gain, keyL, keyR, tB, tC);
    for (int i = 0; i < m; ++i)
        mono[i] = 0.5f * (left[i] + right[i]);
}
