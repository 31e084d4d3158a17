#pragma once

// The product's section of the settings overlay: the per-instance calm-highs switch as two
// exclusive buttons. Built anew each time the overlay opens, it reads the switch once and
// writes it through the processor when the user picks ON or OFF. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class SorvanAudioProcessor;

class CalmHighsSettings : public juce::Component
{
public:
    explicit CalmHighsSettings(SorvanAudioProcessor& processor);
    ~CalmHighsSettings() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    SorvanAudioProcessor& processor;
    juce::TextButton onButton{"ON"};
    juce::TextButton offButton{"OFF"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalmHighsSettings)
};
