/*
 * Covers user presets as files: listing, naming, saving, loading, favourites and the conversion of
 * old XML presets. Most tests share a fixture that supplies a processor, a preset manager and a
 * temporary settings root; they write files below its presets folder, call the manager, then
 * compare parameter values, names or file contents. The category of a preset is the folder it lies
 * in, with "User" for the top level. Refused loads and saves must leave the current state and
 * other files as they were, so several tests change a parameter first to make a wrong load
 * visible.
 */
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "tests/framework/presets/PresetFixture.h"
#include "tests/support/FaultyDisk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace plx
{
namespace
{
using UserPresetsTest = test::PresetFixture;

// Drops folder and extension but keeps the order, so a comparison checks the sorting too.
juce::StringArray names(const juce::Array<juce::File>& files)
{
    juce::StringArray result;
    for (const auto& f : files)
        result.add(f.getFileNameWithoutExtension());
    return result;
}
} // namespace

TEST_F(UserPresetsTest, ListsTopLevelThenOneLevelOfFoldersInNaturalOrder)
{
    // Left out of the list are the hidden file and folder, the other extensions, folders whose
    // names end in a dot or a space, and a preset two folders down. "Upper.SORVAN" stays in, as
    // the extension's case doesn't matter.
    for (auto* path : {"Pad 10.sorvan", "b.sorvan", "A.sorvan", "Pad 2.sorvan", "Upper.SORVAN",
                       ".hidden.sorvan", "notes.txt", "old.vennix", "Warm/w.sorvan", "cold/c.sorvan",
                       ".xml-backup/x.sorvan", "Trail./t.sorvan", "Trail /t.sorvan", "deep/inner/z.sorvan"})
        write(path, presetText(2.0f));

    // Top-level presets come first, then those in folders. Case is ignored and digits compare as
    // numbers, so "Pad 2" precedes "Pad 10".
    EXPECT_EQ(names(presets.getUserPresets()),
              juce::StringArray({"A", "b", "Pad 2", "Pad 10", "Upper", "c", "w"}));
    // "deep" is listed although it holds no preset directly.
    EXPECT_EQ(presets.getFolders(), juce::StringArray({"cold", "deep", "Warm"}));
}

TEST_F(UserPresetsTest, FoldersByCategory)
{
    const auto top = root.presets();
    EXPECT_EQ(presets.getFolder("User"), top); // before it exists
    write("Warm/w.sorvan", "{}");
    struct Case
    {
        const char* category;
        juce::File folder;
    };
    // Categories match by exact case, so "user" finds nothing. "All" and "Favourites" are
    // categories without a folder, and a name with a path in it is refused. An empty File stands
    // for no folder.
    const Case cases[] = {{"User", top},      {"Warm", top.getChildFile("Warm")},
                          {"user", {}},       {"All", {}},
                          {"Favourites", {}}, {"Missing", {}},
                          {"../Presets", {}}, {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(presets.getFolder(c.category), c.folder) << c.category;
}

TEST(LegalNames, OneRuleForPresetsAndFolders)
{
    // A space is allowed at the start but not at the end. Names outside ASCII go through fromUTF8,
    // since juce::String's plain constructor expects ASCII.
    for (auto* legal : {"Big Hall", " leading space", "\xc5\xbc\xc3\xb3\xc5\x82w", "a.b", "x-1 (2)"})
        EXPECT_TRUE(PresetManager::isLegalName(juce::String::fromUTF8(legal))) << legal;
    // Refused are the empty name, a dot at the start or end, path separators, control characters
    // and the characters Windows forbids in file names.
    for (auto* illegal : {"", ".hidden", "dot.", "space ", "a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b",
                          "a>b", "a|b", "tab\there", "line\nbreak", "..", "../x"})
        EXPECT_FALSE(PresetManager::isLegalName(illegal)) << illegal;
}

TEST_F(UserPresetsTest, NamesAndFolderNamesIgnoreCaseWhenCheckedForUse)
{
    write("Warm/Warm Pad.sorvan", "{}");
    write("New Folder/p.sorvan", "{}");
    write("New Folder (2)/p.sorvan", "{}");
    // A plain file also blocks a folder of that name, in whatever case.
    write("taken", "a file, not a folder");

    // Outer spaces are trimmed before the check, and "Init" is taken although no file of that name
    // was written here.
    EXPECT_FALSE(presets.isNameAvailable("  Init "));
    // The match lies inside "Warm": a preset name has to be free across the folders, not just at
    // the top level.
    EXPECT_FALSE(presets.isNameAvailable("warm pad"));
    EXPECT_FALSE(presets.isNameAvailable("a/b"));
    EXPECT_TRUE(presets.isNameAvailable(" Fresh "));

    EXPECT_FALSE(presets.isFolderNameAvailable("Halls"));
    EXPECT_FALSE(presets.isFolderNameAvailable("FAVOURITES"));
    EXPECT_FALSE(presets.isFolderNameAvailable("warm"));
    EXPECT_FALSE(presets.isFolderNameAvailable("Taken"));
    EXPECT_TRUE(presets.isFolderNameAvailable("Fresh"));
    // "New Folder" and "New Folder (2)" exist, so counting goes on to 3. A base that is not a
    // legal name gives an empty string.
    EXPECT_EQ(presets.uniqueFolderName("New Folder"), "New Folder (3)");
    EXPECT_EQ(presets.uniqueFolderName("a/b"), "");

    EXPECT_EQ(presets.createFolder(" Fresh "), root.presets().getChildFile("Fresh"));
    EXPECT_TRUE(root.presets().getChildFile("Fresh").isDirectory());
    // Differs from the folder just made only by case, so nothing is created and an empty File
    // comes back.
    EXPECT_EQ(presets.createFolder("fresh"), juce::File());
}

TEST_F(UserPresetsTest, SavingWritesCrlfJsonWithoutANameAndNamesThePreset)
{
    processor.setPlain("decay", 2.5f);
    // "Warm" doesn't exist yet, so saving has to create it.
    const auto target = root.presets().getChildFile("Warm/Big Hall.sorvan");
    ASSERT_TRUE(presets.saveUser(target));
    EXPECT_EQ(presets.getName(), "Big Hall");
    EXPECT_FALSE(presets.dirty);

    juce::MemoryBlock bytes;
    ASSERT_TRUE(target.loadFileAsData(bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE(text.startsWith("{\r\n  \"plugin\": \"Sorvan\",\r\n  \"version\": 2,\r\n")) << text;
    EXPECT_TRUE(text.endsWith("\r\n}\r\n"));
    // The name is taken from the file, so a stored copy could only disagree with it after a
    // rename.
    EXPECT_FALSE(text.contains("\"name\""));
    // Once the CRLF pairs are removed, a line feed that is left would be a bare one.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n'));
}

TEST(TextFiles, EveryLineEndIsWrittenAsCrlfAndNothingElseChanges)
{
    struct Case
    {
        const char* text;
        const char* bytes;
    };
    // A CR is added only before an LF that has none. In "\r\r\n\n" the first CR stays alone, the
    // pair stays as it is, and the last LF becomes a pair.
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb\r", "a\rb\r"},
        {"\r\r\n\n", "\r\r\n\r\n"},
        {"\n\r\n\r", "\r\n\r\n\r"},
        {"", ""},
        {"\xc3\xa9\n\xf0\x9f\x8e\xb5", "\xc3\xa9\r\n\xf0\x9f\x8e\xb5"},
    };
    const test::TemporarySettingsRoot root;
    const auto file = root.root().getChildFile("text.txt");
    for (const auto& c : cases)
    {
        ASSERT_TRUE(writeTextFile(file, juce::String::fromUTF8(c.text)));
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        EXPECT_EQ(bytes.toString(), juce::String::fromUTF8(c.bytes)) << c.text;
        // The size shows surplus bytes that the conversion to text could hide, such as a zero at
        // the end.
        EXPECT_EQ(bytes.getSize(), std::strlen(c.bytes)) << c.text;
    }
}

TEST(TextFiles, ANameOfEveryByteANameMayTakeIsReplacedAndAFailureSaysWhy)
{
    const test::TemporarySettingsRoot root;
    const auto folder = root.root().getChildFile("files");
    ASSERT_TRUE(folder.createDirectory());
    // Its temporary sibling's name is short whatever the file's own name takes.
    const auto longest = plainChild(folder, juce::String::repeatedString("x", 251) + ".txt");
    // 251 letters and ".txt" make 255 bytes, so a temporary name formed by adding to this one
    // would be too long to create.
    ASSERT_EQ(longest.getFileName().getNumBytesAsUTF8(), size_t(maxFileNameBytes));
    // The first round creates the file, the second replaces it.
    for (const auto* text : {"first", "second"})
    {
        ASSERT_TRUE(writeTextFile(longest, text).wasOk()) << text;
        EXPECT_EQ(longest.loadFileAsString(), text);
    }

    const auto aFile = folder.getChildFile("a file");
    ASSERT_TRUE(aFile.replaceWithText("in the way"));
    const auto aFolder = folder.getChildFile("a folder");
    // Creates "a folder" on the way, with something in it that a replacement would destroy.
    ASSERT_TRUE(aFolder.getChildFile("inside").createDirectory());
    // A target below a plain file reports the same error as one below a folder that doesn't exist.
    const struct
    {
        juce::File target;
        const char* says;
    } failures[] = {
        {aFile.getChildFile("x.txt"), "its folder is missing"},
        {folder.getChildFile("gone/x.txt"), "its folder is missing"},
        {aFolder, "a folder has its name"},
    };
    for (const auto& f : failures)
    {
        const auto written = writeTextFile(f.target, "text");
        EXPECT_EQ(written.getErrorMessage(), f.says) << f.target.getFullPathName();
    }
    // The three are the long-named file, "a file" and "a folder"; "inside" isn't counted, as the
    // count doesn't descend. A temporary file left by a failed write would be a fourth.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3) << "nothing else stays";
    EXPECT_EQ(aFile.loadFileAsString(), "in the way");
}

TEST_F(UserPresetsTest, ANameInOtherCaseSavesOverThatPresetAndTouchesNoOtherFile)
{
    // Both twins can exist on a case-sensitive disk: saving one of them never touches the
    // other. With one file of the name, another spelling saves over it.
    const auto pad = write("Pad.sorvan", presetText(2.0f));
    // Needs a case-sensitive disk: elsewhere this write would replace "Pad.sorvan" and the check
    // on it below would fail.
    const auto twin = write("PAD.sorvan", presetText(3.0f));
    const auto keep = write("Keep.sorvan", presetText(4.0f));
    processor.setPlain("decay", 9.0f);
    // A file with exactly this spelling exists, so it is the one saved.
    ASSERT_TRUE(presets.saveUser(twin));
    EXPECT_EQ(pad.loadFileAsString(), presetText(2.0f));

    // Leaves "Pad.sorvan" as the one file of the name, so "pAd" now resolves to it and the preset
    // takes the spelling on disk.
    twin.deleteFile();
    processor.setPlain("decay", 8.0f);
    ASSERT_TRUE(presets.saveUser(root.presets().getChildFile("pAd.sorvan")));
    EXPECT_EQ(presets.getName(), "Pad");
    EXPECT_EQ(names(presets.getUserPresets()), juce::StringArray({"Keep", "Pad"}));
    EXPECT_EQ(keep.loadFileAsString(), presetText(4.0f));
    // Moved away from 8 first, so that reading 8 after the load proves the save went into
    // "Pad.sorvan".
    processor.setPlain("decay", 1.0f);
    presets.loadUser(pad);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 8.0f);
}

TEST_F(UserPresetsTest, LoadingTakesTheFilesNameAndRefusesWhatItCantRead)
{
    // A locked parameter keeps its current value through a load, so "mix" stays at 0.9 while
    // "decay" follows the file.
    presets.lockedIds.add("mix");
    processor.setPlain("mix", 0.9f);
    const auto file = write("Warm/Deep Space.sorvan", presetText(7.0f));
    presets.loadUser(file);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 7.0f);
    EXPECT_FLOAT_EQ(processor.plain("mix"), 0.9f);
    EXPECT_EQ(presets.getName(), "Deep Space");
    EXPECT_FALSE(presets.dirty);
    // Loading a preset is itself a step that can be undone.
    EXPECT_TRUE(undo.manager.canUndo());

    // Neither the loaded 7 nor the 1 in the foreign file, so a refused load that still changed
    // something would show.
    processor.setPlain("decay", 3.0f);
    const auto foreign = write("Foreign.sorvan", "{\"plugin\": \"Other\", \"parameters\": {\"decay\": 1}}");
    // Four refusals: another plugin's preset, a file that doesn't exist, a folder, and an empty
    // File.
    for (const auto& bad :
         {foreign, root.presets().getChildFile("Missing.sorvan"), root.presets(), juce::File()})
        presets.loadUser(bad);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.0f);
    EXPECT_EQ(presets.getName(), "Deep Space");
}

TEST_F(UserPresetsTest, FilesUpToOneMebibyteLoad)
{
    const auto text = presetText(4.0f);
    // Trailing spaces leave the JSON's meaning alone, so the two files differ in size only.
    const auto padded = [&text](int size) {
        return text + juce::String::repeatedString(" ", size - text.length());
    };
    const auto exact = write("Exact.sorvan", padded(1048576));
    const auto over = write("Over.sorvan", padded(1048577));
    ASSERT_EQ(exact.getSize(), 1048576);

    // The oversized file goes first. Both hold a decay of 4, so after the valid load a wrong
    // acceptance could not be told from a refusal.
    presets.loadUser(over);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 6.0f);
    presets.loadUser(exact);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 4.0f);
}

TEST_F(UserPresetsTest, UserFilesByNameNeverLeaveThePresetsFolder)
{
    const auto inFolder = write("Warm/Pad.sorvan", "{}");
    // The name is looked up inside the folders by exact case. Without a match, as for "pad", the
    // result is the path a new top-level preset would have.
    EXPECT_EQ(presets.getUserFile("Pad"), inFolder);
    EXPECT_EQ(presets.getUserFile("pad"), root.presets().getChildFile("pad.sorvan"));
    EXPECT_EQ(presets.getUserFile("New"), root.presets().getChildFile("New.sorvan"));
    // A name that is not legal yields an empty File, so separators and ".." never become part of a
    // path.
    for (auto* hostile : {"../../x", "Warm/../../x", "/etc/passwd", "..", "", ".hidden", "a\\b", "x\n"})
        EXPECT_EQ(presets.getUserFile(hostile), juce::File()) << hostile;
}

TEST_F(UserPresetsTest, FolderMembershipAndCategories)
{
    write("Warm/p.sorvan", "{}");
    write(".xml-backup/q.sorvan", "{}");
    const auto top = root.presets();
    struct Case
    {
        juce::File file;
        bool inUserFolders;
        const char* category;
    };
    // The category is just the parent folder's name, even for files outside the presets folder, so
    // it doesn't tell where a file lies; isInUserFolders does. That one accepts the top level and
    // one visible folder below it.
    const Case cases[] = {{top.getChildFile("a.sorvan"), true, "User"},
                          {top.getChildFile("Warm/p.sorvan"), true, "Warm"},
                          {top.getChildFile(".xml-backup/q.sorvan"), false, ".xml-backup"},
                          {top.getChildFile("Warm/deeper/x.sorvan"), false, "deeper"},
                          {root.root().getChildFile("elsewhere/y.sorvan"), false, "elsewhere"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(presets.isInUserFolders(c.file), c.inUserFolders) << c.file.getFullPathName();
        EXPECT_EQ(presets.getCategoryOf(c.file), c.category) << c.file.getFullPathName();
    }
}

TEST_F(UserPresetsTest, FavouritesAreNamesKeptInOrderWithoutBlanks)
{
    // The blank entries vanish with the first write. Adding "A", which is already in the list,
    // moves it to the end: B, A, C becomes B, C, A.
    PresetManager::settingsFor("Sorvan").setValue("favourites", "B\n\nA\n  \nC");
    presets.setFavourite("A", true);
    EXPECT_EQ(PresetManager::settingsFor("Sorvan").getValue("favourites"), "B\nC\nA");
    presets.setFavourite("A", false);
    EXPECT_EQ(PresetManager::settingsFor("Sorvan").getValue("favourites"), "B\nC");
    EXPECT_FALSE(presets.isFavourite("a"));

    // A favourite is a name: it survives moving its file and outlives the file.
    const auto file = write("Warm/Pad.sorvan", presetText(2.0f));
    presets.setFavourite("Pad", true);
    // Only the folder changes here; renaming the file would give the preset another name.
    ASSERT_TRUE(file.moveFileTo(root.presets().getChildFile("Pad.sorvan")));
    EXPECT_TRUE(presets.isFavourite("Pad"));
    root.presets().getChildFile("Pad.sorvan").deleteFile();
    EXPECT_TRUE(presets.isFavourite("Pad"));
}

TEST_F(UserPresetsTest, OldXmlPresetsAreConvertedOnceWithABackup)
{
    const juce::String xml = "<SorvanState><PARAM id=\"decay\" value=\"3.5\"/></SorvanState>";
    // "Old" and "Shout" get converted, the latter despite its upper-case extension. "Clash" stays
    // because a preset of that name exists, "Broken" because its root element is a different one,
    // and "Nested" because only the top level is converted.
    write("Old.xml", xml);
    write("Shout.XML", xml);
    write("Clash.xml", xml);
    write("Clash.sorvan", presetText(1.0f));
    write("Broken.xml", "<Other/>");
    write("Warm/Nested.xml", xml);

    presets.convertXmlPresets();
    const auto top = root.presets();
    EXPECT_TRUE(top.getChildFile("Old.sorvan").existsAsFile());
    EXPECT_TRUE(top.getChildFile("Shout.sorvan").existsAsFile());
    EXPECT_TRUE(top.getChildFile(".xml-backup/Old.xml").existsAsFile());
    EXPECT_FALSE(top.getChildFile("Old.xml").exists());
    EXPECT_TRUE(top.getChildFile("Clash.xml").existsAsFile());
    EXPECT_TRUE(top.getChildFile("Broken.xml").existsAsFile());
    EXPECT_TRUE(top.getChildFile("Warm/Nested.xml").existsAsFile());
    EXPECT_FALSE(top.getChildFile("Warm/Nested.sorvan").exists());

    // Loading the result proves that the old value survived the conversion, not just that a file
    // appeared.
    presets.loadUser(top.getChildFile("Old.sorvan"));
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.5f);
    EXPECT_TRUE(top.getChildFile("Old.sorvan").loadFileAsString().contains("\r\n"));

    // The converted preset renamed, and another Old.xml brought in: the next start converts
    // it and keeps both originals, the second under a free name.
    ASSERT_TRUE(top.getChildFile("Old.sorvan").moveFileTo(top.getChildFile("Old v1.sorvan")));
    const juce::String second = "<SorvanState><PARAM id=\"decay\" value=\"7\"/></SorvanState>";
    write("Old.xml", second);
    // "Old.xml" and "Old (2).xml" are now both taken in the backup folder, so the next original
    // must become "Old (3).xml" without overwriting either.
    write(".xml-backup/Old (2).xml", "kept there by hand");
    presets.convertXmlPresets();
    EXPECT_EQ(top.getChildFile(".xml-backup/Old.xml").loadFileAsString(), xml);
    EXPECT_EQ(top.getChildFile(".xml-backup/Old (2).xml").loadFileAsString(), "kept there by hand");
    EXPECT_EQ(top.getChildFile(".xml-backup/Old (3).xml").loadFileAsString(), second);
    EXPECT_FALSE(top.getChildFile("Old.xml").exists());
    presets.loadUser(top.getChildFile("Old.sorvan"));
    EXPECT_FLOAT_EQ(processor.plain("decay"), 7.0f);
}

// An original leaves "Presets" only for a backup written in ".xml-backup". Where that can't be
// written, it stays where it is, and the converted preset beside it keeps the next start from
// converting it once more.
TEST_F(UserPresetsTest, AnOriginalThatCantBeBackedUpStaysWhereItIs)
{
    const auto top = root.presets();
    const auto backup = top.getChildFile(".xml-backup");
    const juce::String xml = "<SorvanState><PARAM id=\"decay\" value=\"3.5\"/></SorvanState>";
    const struct
    {
        const char* what;
        // Sets up the obstacle and may return a simulated disk fault, which the caller must keep
        // alive while converting. The first three obstacles are real entries on disk and need no
        // such object.
        std::function<std::optional<sorvan::test::FaultyDisk>()> arrange;
    } cases[] = {
        {"a plain file in the backup folder's place",
         [&] {
             write(".xml-backup", "notes");
             return std::nullopt;
         }},
        {"a link to nothing in its place",
         [&] {
             // An existence check follows links and would report nothing here, yet the name is
             // taken and no folder can be made.
             EXPECT_TRUE(top.getChildFile("nowhere").createSymbolicLink(backup, true));
             return std::nullopt;
         }},
        {"a pipe in its place",
         [&] {
             // Opening a pipe can block until its other end is opened, so a conversion that tried
             // to read or write it might hang.
             EXPECT_EQ(::mkfifo(backup.getFullPathName().toRawUTF8(), 0600), 0);
             return std::nullopt;
         }},
        {"a disk that can't make the folder",
         [&] { return std::optional(sorvan::test::FaultyDisk::readOnly(backup)); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the obstacle and the results of the round before.
        deleteTree(top);
        write("Old.xml", xml);
        {
            // Held in a block of its own, so a simulated fault ends before the second conversion.
            // With the disk working again, it is "Old.sorvan" that keeps "Old.xml" from being
            // converted anew.
            const auto disk = c.arrange();
            presets.convertXmlPresets();
        }
        EXPECT_EQ(top.getChildFile("Old.xml").loadFileAsString(), xml);
        ASSERT_TRUE(top.getChildFile("Old.sorvan").existsAsFile());
        const auto converted = top.getChildFile("Old.sorvan").loadFileAsString();
        // Taken after the first conversion, so the second must leave the whole tree unchanged,
        // with no extra copies or backups.
        const auto before = everythingUnderRoot();

        presets.convertXmlPresets();
        EXPECT_EQ(everythingUnderRoot(), before);
        EXPECT_EQ(top.getChildFile("Old.xml").loadFileAsString(), xml);
        EXPECT_EQ(top.getChildFile("Old.sorvan").loadFileAsString(), converted);
        deleteTree(top);
    }
}
} // namespace plx
