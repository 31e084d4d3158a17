/*
 * Passes the question of how much room the screen offers to a replaceable provider, or to the
 * desktop's displays while none is set; both static methods share one function-local provider.
 */
#include "framework/ui/ScreenArea.h"

namespace plx
{
namespace
{
ScreenArea::Provider& providerReplacement()
{
    static ScreenArea::Provider provider;
    return provider;
}

juce::Rectangle<int> fromDesktop(std::optional<juce::Rectangle<int>> windowOnScreen)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display =
        windowOnScreen ? displays.getDisplayForRect(*windowOnScreen) : displays.getPrimaryDisplay();
    // Without a display the rectangle is empty, which fitsScreenAt takes as room for any scale.
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}
} // namespace

juce::Rectangle<int> ScreenArea::userAreaFor(std::optional<juce::Rectangle<int>> windowOnScreen)
{
    const auto& provider = providerReplacement();
    return provider ? provider(windowOnScreen) : fromDesktop(windowOnScreen);
}

void ScreenArea::setProvider(Provider provider)
{
    providerReplacement() = std::move(provider);
}
} // namespace plx
