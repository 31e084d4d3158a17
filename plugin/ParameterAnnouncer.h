#pragma once

// Tells the host every parameter's current value, once, on the message thread.
//
// An LV2 host learns a plug-in's values only from the changes the plug-in reports (the
// framework's LV2 wrapper sends one for every value its listener hears of, on the next run,
// and answers no request for them); until then it shows values of its own, also after it has
// restored a saved state. So the LV2 build announces every value after it is set up and after
// each restored state. The announcement reaches every listener of the parameters, the preset
// manager's among them: it is made as part of a load, so that it leaves the preset's changed
// flag as it was, and it opens no gesture, so that undo records nothing.

#include "framework/presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace sorvan
{
class ParameterAnnouncer : private juce::AsyncUpdater
{
public:
    /** The processor's parameters are announced; `presets` hears them as part of a load. */
    ParameterAnnouncer(juce::AudioProcessor& processor, plx::PresetManager& presets);
    ~ParameterAnnouncer() override;

    /** Any thread: the values are announced once, soon, on the message thread; several
        requests before then make one announcement. */
    void post();
    /** Message thread: every parameter's listeners hear its current value now. */
    void announce();

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessor& processor;
    plx::PresetManager& presets;

    JUCE_DECLARE_NON_COPYABLE(ParameterAnnouncer)
};
} // namespace sorvan
