#include "framework/presets/UserSettingsRoot.h"

#include <cstdlib>

namespace plx
{
juce::File userSettingsRoot()
{
    // A relative value is invalid by the base-directory rules and must be ignored.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"))
        if (const auto path = juce::String::fromUTF8(configHome); juce::File::isAbsolutePath(path))
            return juce::File(path);

    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
}
} // namespace plx
