/*
 * Checks the rules by which file names are taken for match audio or clip archives, and the choice
 * of audio entries from a zip's listing. The first two tests work on strings alone. The third
 * writes a real archive to a temporary file, opens it with plx::openZipArchive and hands the names
 * to audioEntriesOf, then overwrites the same file to try the failing path.
 */
#include "match/clips/AudioFiles.h"

#include "framework/presets/PresetFiles.h"

#include <gtest/gtest.h>

namespace sorvan::match
{
namespace
{
TEST(MatchAudioFiles, ExtensionsAreMatchedIgnoringCase)
{
    const struct
    {
        const char* path;
        bool audio;
        bool archive;
    } cases[] = {
        {"TAKE.WAV", true, false},      {"take.Wave", true, false},     {"room.aiff", true, false},
        {"room.AIF", true, false},      {"/a/b/mix.flac", true, false}, {"x.ogg", true, false},
        {"x.mp3", true, false},         {"x.m4a", true, false},         {"x.caf", true, false},
        {"take.wav.txt", false, false}, {"take.opus", true, false},     {"take.bwclip", false, true},
        {"TAKE.BWCLIP", false, true},   {"wav", false, false},          {"take.bwclip.zip", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(isMatchAudioFile(c.path), c.audio) << c.path;
        EXPECT_EQ(isClipArchive(c.path), c.archive) << c.path;
        // The name notes.txt matches neither rule, so the result hangs on the second name: one
        // match in a list is enough.
        EXPECT_EQ(holdsMatchFiles(juce::StringArray{"notes.txt", c.path}), c.audio || c.archive) << c.path;
    }
    EXPECT_FALSE(holdsMatchFiles({}));
}

TEST(MatchAudioFiles, ListAndChooserPatternsKeepTheirOrder)
{
    EXPECT_EQ(audioExtensions.joinIntoString(" "), ".wav .wave .aif .aiff .flac .ogg .opus .mp3 .m4a .caf");
    EXPECT_EQ(matchFilePatterns(),
              "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.opus;*.mp3;*.m4a;*.caf;*.bwclip");
}

TEST(MatchAudioFiles, AClipArchiveOffersItsAudioEntriesInArchiveOrder)
{
    juce::ZipFile::Builder builder;
    const char* names[] = {"meta/clip.json", "audio/First.WAV", "audio/readme.wav.txt", "audio/second.flac",
                           "nested.bwclip"};
    for (const char* name : names)
        builder.addEntry(new juce::MemoryInputStream(juce::MemoryBlock("data", 4), true), 0, name,
                         juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    ASSERT_TRUE(builder.writeToStream(out, nullptr));

    const juce::TemporaryFile file(".bwclip");
    ASSERT_TRUE(file.getFile().replaceWithData(out.getData(), out.getDataSize()));
    const auto archive = plx::openZipArchive(file.getFile(), {10, 1000});
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive.names.size(), 5);
    // The entries are indices into archive.names, here 1 and 3, since the JSON, the .txt and the
    // nested archive are passed over.
    const auto entries = audioEntriesOf(archive.names);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(archive.names[entries[0]], "audio/First.WAV");
    EXPECT_EQ(archive.names[entries[1]], "audio/second.flac");

    // Text without a zip structure must give an empty list of names, and from it no entries.
    ASSERT_TRUE(file.getFile().replaceWithText("not a zip at all"));
    EXPECT_TRUE(audioEntriesOf(plx::openZipArchive(file.getFile(), {10, 1000}).names).isEmpty());
}
} // namespace
} // namespace sorvan::match
