#pragma once

// The decay-shape graph on the SHAPE page: how the reverb's energy builds up after a note and
// dies away, as curves per band (lines view) or as a time x frequency heat image (map view).
// The editor's timer writes the estimator results into `inputs`; the graph derives everything
// it draws from them and never reads the processor. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ShapeGraph : public juce::Component
{
public:
    // Estimator results the editor writes whole, 30 times a second, and only when they differ.
    struct Inputs
    {
        float decaySeconds = 6.0f;        // decay time of the settings (s)
        float highDecaySeconds = 2.0f;    // engine estimate of the highs' decay (s)
        float lowDecaySeconds = 6.0f;     // engine estimate of the lows' decay (s)
        float predelayMs = 30.0f;         // pre-delay (ms)
        float onsetSeconds = 0.05f;       // attack estimate with the attack at 0 (s): how fast curves build
        float attackSeconds = 0.0f;       // attack swell time of the settings (s)
        float lowCrossoverHz = 250.0f;    // effective lows crossover (Hz)
        float highCrossoverHz = 3000.0f;  // effective highs crossover (Hz)
        float earlyDb = -100.0f;          // early-reflection level estimate (dB)
        std::vector<float> earlyEnvelope; // one value per ms from 0 ms; empty at -60 dB or lower
        float smoothness = 1.0f;          // engine smoothness figure, 0..1
        float density = 0.9f;             // density setting, 0..1 (read by the live layer)
        std::vector<float> decayByFrequency; // 31 decay times (s), entry k at 20 * 1000^(k/30) Hz
        bool freeze = false;

        // Field by field with exact float equality: any change at all rebuilds the drawing.
        bool operator==(const Inputs&) const = default;
    };

    enum class View
    {
        lines = 0,
        map = 1
    };

    Inputs inputs;
    View view = View::lines;
};
