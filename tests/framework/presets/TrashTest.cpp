/*
 * Exercises the move of presets into a freedesktop-style trash, on real files inside a temporary
 * folder. The fixture points XDG_DATA_HOME into that folder, and the tests create presets beside
 * it, call moveToTrash and then read back the trash's "files" and "info" folders. An item and its
 * .trashinfo record share one name, so both places are checked after a move. Environment variables
 * belong to the whole process, which is why the fixture's destructor restores XDG_DATA_HOME and
 * the last test restores HOME itself.
 */
#include "framework/presets/Trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace plx
{
namespace
{
// Points $XDG_DATA_HOME at a fresh temporary folder, so the trash lives there.
struct TrashTest : ::testing::Test
{
    TrashTest()
    {
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid after the environment changes.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            previous = std::string(old);
        // createTempFile has only chosen a free name so far; the folder itself must be made here.
        folder.createDirectory();
        setenv("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1);
    }
    ~TrashTest() override
    {
        // A variable that was unset is removed again, since an empty value is not the same as
        // none.
        if (previous.has_value())
            setenv("XDG_DATA_HOME", previous->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        folder.deleteRecursively();
    }

    // Left uncreated by the fixture, so a test starts without a trash and the move has to build
    // the whole path.
    juce::File dataHome() const { return folder.getChildFile("data"); }
    juce::File trash() const { return dataHome().getChildFile("Trash"); }
    juce::File made(const juce::String& relativePath, const juce::String& text = "preset")
    {
        // Joined as text: a name may start with "~".
        const juce::File f(folder.getFullPathName() + "/presets/" + relativePath);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(text));
        return f;
    }
    /** The .trashinfo of an item trashed under `name`, line by line. */
    juce::StringArray info(const juce::String& name) const
    {
        // A record that can't be read gives an empty array, and reading past its end gives an
        // empty string, so a lost record fails the comparison instead of crashing.
        juce::StringArray lines;
        lines.addLines(trash().getChildFile("info").getChildFile(name + ".trashinfo").loadFileAsString());
        return lines;
    }

    juce::File folder{juce::File::createTempFile("trash-test")};
    std::optional<std::string> previous;
};
} // namespace

TEST_F(TrashTest, PathsKeepOnlyUnreservedBytesAndSlashes)
{
    struct Case
    {
        juce::String path, encoded;
    };
    // In UTF-8 U+00DC is the two bytes C3 9C, so it becomes "%C3%9C": bytes are encoded, not
    // characters, with upper-case hex digits. The literal is split before "ber" because "b" and
    // "e" would otherwise be read as part of the hex escape.
    for (const auto& c : {Case{"/a/b-c_d.e~f", "/a/b-c_d.e~f"}, Case{"/My Hall.sorvan", "/My%20Hall.sorvan"},
                          Case{"/100%/#1?", "/100%25/%231%3F"},
                          Case{juce::String::fromUTF8("/\xc3\x9c"
                                                      "ber/\xe2\x80\x9cq\xe2\x80\x9d"),
                               "/%C3%9Cber/%E2%80%9Cq%E2%80%9D"}})
        EXPECT_EQ(trashInfoPath(c.path), c.encoded) << c.path;
}

TEST_F(TrashTest, ItemsGoIntoFilesWithARecordOfWhereAndWhenInInfo)
{
    ASSERT_FALSE(trash().exists());
    const auto before = juce::Time::getCurrentTime();
    const auto file = made("Keys/My Hall.sorvan");
    ASSERT_TRUE(moveToTrash(file));
    const auto after = juce::Time::getCurrentTime();
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(trash().getChildFile("files/My Hall.sorvan").loadFileAsString(), "preset");

    const auto lines = info("My Hall.sorvan");
    ASSERT_EQ(lines.size(), 4) << lines.joinIntoString("|"); // the last line ends in a newline
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + trashInfoPath(file.getFullPathName()));
    EXPECT_TRUE(lines[3].isEmpty());
    // Local time, to the second: YYYY-MM-DDThh:mm:ss.
    const auto date = lines[2].fromFirstOccurrenceOf("DeletionDate=", false, false);
    // Fatal on a mismatch, since the fixed offsets below make sense only for 19 characters.
    ASSERT_EQ(date.length(), 19) << lines[2];
    // juce::Time counts months from 0, so "03" must become 2.
    const auto stamp = juce::Time(date.substring(0, 4).getIntValue(), date.substring(5, 7).getIntValue() - 1,
                                  date.substring(8, 10).getIntValue(), date.substring(11, 13).getIntValue(),
                                  date.substring(14, 16).getIntValue(), date.substring(17, 19).getIntValue());
    EXPECT_EQ(date.substring(4, 5) + date.substring(7, 8) + date.substring(10, 11), "--T");
    // Within the second the move began and the moment it ended, however long it took.
    EXPECT_GE(stamp.toMilliseconds(), before.toMilliseconds() / 1000 * 1000) << lines[2];
    // The stamp has whole seconds. With a start at 10.700 s and an end at 10.900 s, a stamp of
    // 10.000 s passes both checks because the start is rounded down to 10.000 s.
    EXPECT_LE(stamp.toMilliseconds(), after.toMilliseconds()) << lines[2];

    // A folder goes whole.
    made("Pads/One.sorvan");
    made("Pads/Two.sorvan");
    const auto pads = folder.getChildFile("presets/Pads");
    ASSERT_TRUE(moveToTrash(pads));
    EXPECT_FALSE(pads.exists());
    EXPECT_TRUE(trash().getChildFile("files/Pads/Two.sorvan").existsAsFile());
    // The folder gets one record under its own name, holding the folder's path.
    EXPECT_EQ(info("Pads")[1], "Path=" + trashInfoPath(pads.getFullPathName()));

    // A name that starts with "~" is a name, not the home folder.
    const auto tilde = made("~Tilde.sorvan");
    ASSERT_TRUE(moveToTrash(tilde));
    // getChildFile takes a path starting with "~" as absolute, so these paths are joined as text
    // too.
    EXPECT_TRUE(juce::File(trash().getFullPathName() + "/files/~Tilde.sorvan").existsAsFile());
    EXPECT_TRUE(juce::File(trash().getFullPathName() + "/info/~Tilde.sorvan.trashinfo").existsAsFile());
}

TEST_F(TrashTest, ATakenNameGetsTheNextNumberBeforeTheExtension)
{
    // A name held only by an info record (its item restored or lost) counts as taken too.
    trash().getChildFile("info").createDirectory();
    ASSERT_TRUE(trash().getChildFile("info/Lead.3.sorvan.trashinfo").replaceWithText("[Trash Info]\n"));
    // The same source path is made anew in each round, as the last move emptied it. Round one
    // finds the name free, round two gets 2, and round three skips 3, which the lone record holds,
    // and gets 4. The text is the expected name, which ties the trashed item to its round.
    for (const auto* expected : {"Lead.sorvan", "Lead.2.sorvan", "Lead.4.sorvan"})
    {
        const auto file = made("Lead.sorvan", expected);
        ASSERT_TRUE(moveToTrash(file));
        EXPECT_EQ(trash().getChildFile("files").getChildFile(expected).loadFileAsString(), expected);
        // The record keeps the original path, without the number added in the trash.
        EXPECT_EQ(info(expected)[1], "Path=" + trashInfoPath(file.getFullPathName()));
    }
    made("Pack/a.sorvan");
    ASSERT_TRUE(moveToTrash(folder.getChildFile("presets/Pack")));
    made("Pack/b.sorvan");
    ASSERT_TRUE(moveToTrash(folder.getChildFile("presets/Pack")));
    // With no extension to go before, the number lands at the end of the folder's name.
    EXPECT_TRUE(trash().getChildFile("files/Pack.2/b.sorvan").existsAsFile());
}

TEST_F(TrashTest, WhereNoTrashCanBeMadeNothingMoves)
{
    // A plain file in this place means no folder can be created below it.
    ASSERT_TRUE(dataHome().replaceWithText("a file where the data folder should be"));
    EXPECT_FALSE(trashIsAvailable());
    const auto file = made("Kept.sorvan");
    EXPECT_FALSE(moveToTrash(file));
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_FALSE(moveToTrash(folder.getChildFile("presets/Missing.sorvan")));

    // A relative data folder is ignored: the trash is then the one under the home folder.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    const auto home = folder.getChildFile("home");
    // The fixture restores XDG_DATA_HOME but not HOME, so its old value is kept here.
    const std::optional<std::string> oldHome =
        std::getenv("HOME") != nullptr ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The refused move above left the file in place, so it can serve again.
    const bool moved = moveToTrash(file);
    const bool landed = home.getChildFile(".local/share/Trash/files/Kept.sorvan").existsAsFile();
    if (oldHome.has_value())
        setenv("HOME", oldHome->c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_TRUE(moved);
    EXPECT_TRUE(landed);
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("relative").exists());
}
} // namespace plx
