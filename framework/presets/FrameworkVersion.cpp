/*
 * Gives callers the fixed string "plx" as the framework's name.
 */
#include <juce_core/juce_core.h>

namespace plx
{
juce::String frameworkName() { return "plx"; }
}
