#include "plugin/ParameterAnnouncer.h"

namespace sorvan
{
ParameterAnnouncer::ParameterAnnouncer(juce::AudioProcessor& p, plx::PresetManager& m)
    : processor(p), presets(m)
{
}

ParameterAnnouncer::~ParameterAnnouncer()
{
    cancelPendingUpdate();
}

void ParameterAnnouncer::post()
{
    triggerAsyncUpdate();
}

void ParameterAnnouncer::announce()
{
    // The preset manager's own loads set `applying` around their changes on this thread, so
    // nothing else holds it here; what it was is restored all the same.
    const bool wasApplying = presets.applying.exchange(true);
    for (auto* parameter : processor.getParameters())
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
    presets.applying.store(wasApplying);
}

void ParameterAnnouncer::handleAsyncUpdate()
{
    announce();
}
} // namespace sorvan
