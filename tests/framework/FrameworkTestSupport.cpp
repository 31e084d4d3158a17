/*
 * Gives the framework tests a processor with parameters, a message queue they can drain by hand
 * and throwaway settings folders. The home redirection is set up once for the whole run, while a
 * TemporarySettingsRoot swaps XDG_CONFIG_HOME for its own lifetime and then puts the earlier value
 * back. Both change the environment of the whole process, so roots must be destroyed in reverse
 * order of creation.
 */
#include "tests/framework/FrameworkTestSupport.h"

#include "framework/presets/PresetFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace plx::test
{
namespace
{
// The ranges have no skew, so plain values map linearly: lowcut at 0.5 is 510. The choice defaults
// to index 1, "B".
juce::AudioProcessorValueTreeState::ParameterLayout layout()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    l.add(std::make_unique<Float>(juce::ParameterID{"decay", 1}, "Decay",
                                  juce::NormalisableRange<float>(0.1f, 20.0f), 6.0f));
    l.add(std::make_unique<Float>(juce::ParameterID{"size", 1}, "Size",
                                  juce::NormalisableRange<float>(0.0f, 1.0f), 0.674f));
    l.add(std::make_unique<Float>(juce::ParameterID{"lowcut", 1}, "Low Cut",
                                  juce::NormalisableRange<float>(20.0f, 1000.0f), 150.0f));
    l.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"shape", 1}, "Shape",
                                                       juce::StringArray{"A", "B", "C"}, 1));
    l.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"freeze", 1}, "Freeze", false));
    l.add(std::make_unique<Float>(juce::ParameterID{"mix", 1}, "Mix",
                                  juce::NormalisableRange<float>(0.0f, 1.0f), 0.31f));
    return l;
}

// Every test runs with HOME and XDG_CONFIG_HOME inside a temporary folder, so nothing can
// reach the real per-user settings even when a test forgets its own root.
class RedirectedHome : public ::testing::Environment
{
public:
    // The process ID in the name keeps test programs running at the same time out of each other's
    // folder.
    RedirectedHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sorvan-framework-tests-" + juce::String(static_cast<int>(::getpid()))))
    {
        setenv("HOME", folder.getChildFile("home").getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { plx::deleteTree(folder); }

private:
    juce::File folder;
};

// Runs during static initialisation, so the variables are redirected before main starts.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] auto* const redirectedHome = ::testing::AddGlobalTestEnvironment(new RedirectedHome);
} // namespace

TestProcessor::TestProcessor() : tree(*this, nullptr, "SorvanState", layout())
{
    auto owned = std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"bypass", 1}, "Bypass", false);
    // Kept before release() hands ownership to the processor. The tree doesn't know this
    // parameter, so param("bypass") can't find it.
    bypass = owned.get();
    addParameter(owned.release());
}

juce::RangedAudioParameter& TestProcessor::param(const juce::String& id) const
{
    auto* p = tree.getParameter(id);
    jassert(p != nullptr);
    return *p;
}

float TestProcessor::plain(const juce::String& id) const
{
    auto& p = param(id);
    return p.convertFrom0to1(p.getValue());
}

void TestProcessor::setPlain(const juce::String& id, float value) const
{
    auto& p = param(id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

void ensureMessageThread()
{
    juce::MessageManager::getInstance();
}

void deliverPostedMessages()
{
    // Passing true makes the call return when the queue is empty instead of waiting. Messages
    // posted by a handler are delivered in the same loop.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

TemporarySettingsRoot::TemporarySettingsRoot() : folder(juce::File::createTempFile("settings-root"))
{
    folder.createDirectory();
    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
    {
        // Copied at once, because the setenv below may invalidate the pointer from getenv. The
        // flag tells an unset variable from an empty one.
        previous = old;
        hadPrevious = true;
    }
    setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
}

TemporarySettingsRoot::~TemporarySettingsRoot()
{
    if (hadPrevious)
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // By the names on disk: a test may leave names the framework's own listing can't take.
    plx::deleteTree(folder);
}

juce::File TemporarySettingsRoot::productFolder(const juce::String& name) const
{
    return folder.getChildFile("Quenlid").getChildFile(name);
}
} // namespace plx::test
