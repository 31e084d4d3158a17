/*
 * Calls one framework function and one JUCE function, so a broken link setup fails here.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace plx
{
juce::String frameworkName();

TEST(Framework, LinksAgainstJuce)
{
    EXPECT_EQ(frameworkName(), juce::String("plx"));
    EXPECT_TRUE(juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName().isNotEmpty());
}
} // namespace plx
