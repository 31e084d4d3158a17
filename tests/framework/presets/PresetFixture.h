#pragma once

// A preset manager over the test processor, with a temporary settings root, the product's
// former names and a short factory list, plus helpers that write presets and packs to disk.

#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace plx::test
{
class PresetFixture : public ::testing::Test
{
protected:
    PresetFixture();

    /** Preset JSON that sets "decay" (and nothing else). */
    juce::String presetText(float decay) const;
    /** Writes a file under "Presets" (parents created), the text as it is. */
    juce::File write(const juce::String& relativePath, const juce::String& text) const;
    /** Writes a zip archive with these entries, in order. */
    static juce::File writeZip(const juce::File& file,
                               const std::vector<std::pair<juce::String, juce::String>>& entries);
    /** A file of these bytes in a folder outside the settings folder, as a download would be. */
    juce::File incoming(const juce::String& name, const juce::MemoryBlock& bytes) const;
    /** Every file and folder under the settings root, as paths relative to it. */
    juce::StringArray everythingUnderRoot() const;

    TemporarySettingsRoot root;
    TestProcessor processor;
    UndoSupport undo{processor.tree};
    PresetManager presets;
};
} // namespace plx::test
