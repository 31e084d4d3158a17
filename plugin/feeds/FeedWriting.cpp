/*
 * Distributes one processed chunk of m samples to the editor's feeds: traces go to the spectrum,
 * input and stereo rings, the filtered key to the level history, and scaled lane delays to the
 * pitch frames. filteredKey and laneValues are filled here just before the ring that reads them,
 * so that order must hold.
 */
#include "plugin/feeds/ScopeCalibration.h"
#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>

using sorvan::ParamIndex;

void SorvanAudioProcessor::writeFeeds(int m, bool keyOn)
{
    wetSpectrumRing.write(traceA.data(), m);
    inputRing.write(inputMono.data(), m);

    const float* key = keyOn ? keyMono.data() : inputMono.data();
    keyFilter.process(key, filteredKey.data(), m, paramValues[ParamIndex::duckLowCut]->load(),
                      paramValues[ParamIndex::duckHighCut]->load());
    levelHistory.write(filteredKey.data(), inputPeak.data(), traceB.data(), duckGain.data(), m);

    // The scope shows each lane's delay motion scaled so that the drawn detune matches what
    // is heard; a frozen tail is measured as a 20 s decay.
    const bool frozen = paramValues[ParamIndex::freeze]->load() > 0.5f;
    const float decay = std::clamp(frozen ? 20.0f : paramValues[ParamIndex::decay]->load(), 0.6f, 20.0f);
    const float modRate = std::clamp(paramValues[ParamIndex::modRate]->load(), 0.05f, 3.0f);
    const float chorusRate = std::clamp(paramValues[ParamIndex::chorusRate]->load(), 0.05f, 3.0f);
    // The lookup takes several logarithms, so it runs only when a clamped value changes; freezing
    // at a 20 s decay, for example, keeps the cached gains.
    if (modRate != scopeGainKey[0] || chorusRate != scopeGainKey[1] || decay != scopeGainKey[2])
    {
        scopeGains[0] = ScopeCalibration::gain(ScopeCalibration::modGains, modRate, decay);
        scopeGains[1] = ScopeCalibration::gain(ScopeCalibration::chorusGains, chorusRate, decay);
        scopeGainKey[0] = modRate;
        scopeGainKey[1] = chorusRate;
        scopeGainKey[2] = decay;
    }
    const float modGain = scopeGains[0];
    const float chorusGain = scopeGains[1];
    // Base 100, delay 103, chorus gain 1.2 and modulation gain 1.5 give 120 + 4.5 = 124.5 samples.
    for (int k = 0; k < PitchFrameRing::lanes; ++k)
        laneValues[k] =
            reverb.laneBaseDelay[k] * chorusGain + (reverb.laneDelay[k] - reverb.laneBaseDelay[k]) * modGain;
    pitchFrameRing.write(laneValues, reverb.laneLoopLength, traceB.data(), m);

    stereoRing.write(traceA.data(), traceC.data(), m);
}
