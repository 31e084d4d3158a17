#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace sorvan::test
{
/** Points HOME and XDG_CONFIG_HOME into a temporary folder for the whole test program, so
    the shared settings and user presets of every instance a test builds stay out of the
    user's own. Register it once per test program with AddGlobalTestEnvironment. */
class TemporaryHome : public ::testing::Environment
{
public:
    TemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("sorvan-plugin-tests-" + juce::String(static_cast<int>(::getpid()))))
    {
        setenv("HOME", folder.getChildFile("home").getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** The settings folder every instance of the product shares. */
    static juce::File productFolder()
    {
        return juce::File(juce::String::fromUTF8(std::getenv("XDG_CONFIG_HOME")))
            .getChildFile("Quenlid")
            .getChildFile("Sorvan");
    }

private:
    juce::File folder;
};
} // namespace sorvan::test
