#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Parameter trees, timers and hosted plug-ins need JUCE's message manager to exist.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
