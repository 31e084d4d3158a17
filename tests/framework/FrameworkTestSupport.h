#pragma once

// Small fixtures for the framework's tests: a processor with a parameter tree shaped like
// the product's (a few parameters, one excluded switch, one host bypass outside the tree),
// a message thread on the test's own thread, and a settings root in a temporary folder.

#include "tests/support/StubProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

namespace juce
{
/** Lets test failures show string lists as text. */
inline void PrintTo(const StringArray& strings, std::ostream* os)
{
    *os << "[" << strings.joinIntoString(" | ") << "]";
}
} // namespace juce

namespace plx::test
{
class TestProcessor : public sorvan::test::StubProcessor
{
public:
    TestProcessor();

    const juce::String getName() const override { return "Test"; }

    /** The tree's parameter with this ID. */
    juce::RangedAudioParameter& param(const juce::String& id) const;
    float plain(const juce::String& id) const;
    void setPlain(const juce::String& id, float value) const;

    juce::AudioProcessorValueTreeState tree;
    juce::AudioParameterBool* bypass = nullptr;
};

/** Makes the calling thread the message thread (once per process). */
void ensureMessageThread();
/** Delivers every message posted so far. Message thread. */
void deliverPostedMessages();

/** Points the per-user settings root at a fresh temporary folder for the fixture's lifetime. */
class TemporarySettingsRoot
{
public:
    TemporarySettingsRoot();
    ~TemporarySettingsRoot();

    juce::File root() const { return folder; }
    /** The product's settings folder under this root. */
    juce::File productFolder(const juce::String& name = "Sorvan") const;
    juce::File presets() const { return productFolder().getChildFile("Presets"); }

private:
    juce::File folder;
    juce::String previous;
    bool hadPrevious = false;
};
} // namespace plx::test
