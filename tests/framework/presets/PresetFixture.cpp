/*
 * Builds the preset manager that the preset tests share and writes their input files. The text
 * from presetText goes to disk through write, writeZip or incoming, and everythingUnderRoot then
 * shows what a test left behind.
 */
#include "tests/framework/presets/PresetFixture.h"

namespace plx::test
{
namespace
{
std::vector<PresetManager::Factory> factoryList()
{
    return {{"Halls", "Init", {}},
            {"Halls", "Big Hall", [](PresetManager::Setter& s) { s.set("decay", 9.0f); }},
            {"Rooms", "Small Room", [](PresetManager::Setter& s) { s.set("decay", 0.8f); }}};
}
} // namespace

// presets takes the processor's tree and a pointer to undo, so it is declared after both: it is
// built last and destroyed first.
PresetFixture::PresetFixture() : presets(processor.tree, "Sorvan", factoryList(), {"freeze"}, &undo)
{
    for (auto* former : {"Vennix", "Orlimb", "Fenwart"})
        PresetManager::addFormerName("Sorvan", former);
    ensureMessageThread();
}

juce::String PresetFixture::presetText(float decay) const
{
    juce::ValueTree preset("SorvanState");
    juce::ValueTree child("PARAM");
    child.setProperty("id", "decay", nullptr);
    child.setProperty("value", decay, nullptr);
    preset.appendChild(child, nullptr);
    return presets.presetToJson(preset, {});
}

juce::File PresetFixture::write(const juce::String& relativePath, const juce::String& text) const
{
    const auto file = root.presets().getChildFile(relativePath);
    file.getParentDirectory().createDirectory();
    // The null line ending keeps the text's own line breaks, so a test can rely on an exact file
    // size.
    EXPECT_TRUE(file.replaceWithText(text, false, false, nullptr));
    return file;
}

juce::File PresetFixture::writeZip(const juce::File& file,
                                   const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    // The builder owns each stream and reads it only in writeToStream; the stream holds its own
    // copy of the text.
    for (const auto& [name, text] : entries)
        builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                         name, juce::Time::getCurrentTime());
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file starts at its end, so an old archive would stay in
    // front of the new one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(builder.writeToStream(out, nullptr));
    return file;
}

juce::File PresetFixture::incoming(const juce::String& name, const juce::MemoryBlock& bytes) const
{
    const auto file = root.root().getChildFile("incoming").getChildFile(name);
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    return file;
}

juce::StringArray PresetFixture::everythingUnderRoot() const
{
    juce::StringArray paths;
    for (const auto& f : root.root().findChildFiles(juce::File::findFilesAndDirectories, true))
        paths.add(f.getRelativePathFrom(root.root()));
    paths.sort(false);
    return paths;
}
} // namespace plx::test
