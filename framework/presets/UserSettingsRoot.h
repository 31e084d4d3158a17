#pragma once

#include <juce_core/juce_core.h>

namespace plx
{
/** The per-user folder under which every maker keeps its products' settings folders:
    $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Read on every call, so a
    changed environment takes effect at once. Any thread. */
juce::File userSettingsRoot();
} // namespace plx
