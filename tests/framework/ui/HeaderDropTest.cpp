/*
 * Exercises dropping files on the header bar, from the hint shown during a drag to the state left
 * after the drop. A fixture writes presets and packs into a temporary folder, and the tests pass
 * their paths to describeDrop, isInterestedInFileDrag and filesDropped on a HeaderEditor. After a
 * drop the tests pump messages, then look at the Presets folder on disk, the processor's current
 * preset and the browser held in the editor's modal. That Presets folder lies under the
 * application data folder and is shared between tests, so the fixture deletes it after each one.
 */
#include "framework/presets/PresetFiles.h"
#include "framework/ui/HeaderBar.h"
#include "tests/framework/ui/HeaderHarness.h"
#include "tests/support/WorkCounters.h"
#include "tests/support/ZipBytes.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace
{
using sorvan::uitest::HeaderEditor;
using sorvan::uitest::pumpMessages;

// Wraps a name in curly quotes, U+201C and U+201D, as the hints and notices do. The bytes go
// through CharPointer_UTF8 because a juce::String made from a plain char pointer expects ASCII.
juce::String quoted(const juce::String& s)
{
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x9c")) + s +
           juce::String(juce::CharPointer_UTF8("\xe2\x80\x9d"));
}

struct HeaderDropTest : ::testing::Test
{
    // The order matters: the preset text is taken while decay is at 0.9, then a factory preset is
    // applied. A test that finds decay at 0.9 afterwards therefore knows the value came from the
    // dropped file and was not left over from here.
    HeaderDropTest()
    {
        dropped.createDirectory();
        // A preset file of this product: the current settings with a changed decay.
        processor.parameters.getParameter("decay")->setValueNotifyingHost(0.9f);
        presetText = processor.presets.presetToJson(processor.presets.currentPreset(), "");
        processor.presets.applyFactory(0);
    }

    ~HeaderDropTest() override
    {
        // By the names on disk: a test leaves names the framework's own listing can't take.
        plx::deleteTree(dropped);
        // Left in place, the imported files would break later checks that the folder is empty or
        // holds exactly one user preset.
        plx::deleteTree(presetsFolder());
    }

    static juce::File presetsFolder()
    {
        return plx::PresetManager::appDataFolder("Sorvan").getChildFile("Presets");
    }

    // Writes a preset into the drop folder and returns its full path. The text is the same for
    // each name, so tests tell the presets apart by file name.
    juce::String presetFile(const juce::String& name)
    {
        const auto f = dropped.getChildFile(name + ".sorvan");
        EXPECT_TRUE(f.replaceWithText(presetText));
        return f.getFullPathName();
    }

    // Builds a pack with the given number of presets, numbered from 1, and returns its path. With
    // 0 it holds only pack.json and the readme, which makes a readable archive with nothing to
    // import.
    juce::String pack(const juce::String& name, int presets)
    {
        juce::ZipFile::Builder builder;
        const auto add = [&builder](const juce::String& entry, const juce::String& text) {
            // The stream must keep its own copy (the last argument, true): the builder reads it
            // only in writeToStream, when the temporary strings passed to add are gone. The
            // builder takes ownership of the stream.
            builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                             entry, juce::Time::getCurrentTime());
        };
        add("pack.json", R"({"name": ")" + name + R"(", "plugin": "Sorvan"})");
        for (int i = 0; i < presets; ++i)
            add("Preset " + juce::String(i + 1) + ".sorvan", presetText);
        add("readme.txt", "not a preset");
        // What an archiver adds beside each file: named as a preset, but no preset to import.
        if (presets > 0)
            add("__MACOSX/._Preset 1.sorvan", "resource fork");
        const auto f = dropped.getChildFile(name + ".sorvanpack");
        // FileOutputStream appends to a file that already exists, so a pack name can be used only
        // once within a test.
        juce::FileOutputStream out(f);
        EXPECT_TRUE(builder.writeToStream(out, nullptr));
        return f.getFullPathName();
    }

    SorvanAudioProcessor processor;
    // The random number keeps test runs from sharing a drop folder. The member is set before the
    // constructor body runs, which creates the folder.
    juce::File dropped{
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("sorvan-drops-" + juce::String(juce::Random::getSystemRandom().nextInt()))};
    juce::String presetText;
};

// Checks the hint against the paths, and that the header takes an interest in a drag exactly when
// there is a hint. Text files, folders, empty lists and packs without presets give no hint.
TEST_F(HeaderDropTest, HintsSayWhatADropWouldDo)
{
    HeaderEditor editor(processor);
    const auto text = dropped.getChildFile("notes.txt");
    text.replaceWithText("hello");
    const auto none = "\nNothing of yours is overwritten.";
    const auto ownFolder = "\nThey go into a folder of their own. Nothing of yours is overwritten.";
    // The files are written while this table is built, before the first check. Counts add up over
    // the whole drop: "Both" with 3 presets plus the file "C" gives 4. The readme and the __MACOSX
    // entry don't count, so "Twelve" gives 12. The promise of a separate folder is expected only
    // for a pack dropped alone.
    const struct
    {
        juce::StringArray paths;
        juce::String hint;
    } cases[] = {
        {{presetFile("Dark Room")},
         "Drop to load " + quoted("Dark Room") + "\nIt's added to your presets in " + quoted("User") + "."},
        {{pack("Twelve", 12)}, "Drop to import 12 presets" + juce::String(ownFolder)},
        {{pack("Single", 1)}, "Drop to import 1 preset" + juce::String(ownFolder)},
        {{presetFile("A"), presetFile("B")}, "Drop to import 2 presets" + juce::String(none)},
        {{pack("Both", 3), presetFile("C")}, "Drop to import 4 presets" + juce::String(none)},
        {{pack("Empty", 0)}, ""},
        {{text.getFullPathName()}, ""},
        {{dropped.getFullPathName()}, ""},
        {{}, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(editor.header.describeDrop(c.paths), c.hint) << c.paths.joinIntoString(", ");
        EXPECT_EQ(editor.isInterestedInFileDrag(c.paths), c.hint.isNotEmpty());
    }
}

// Dropped files named with malformed bytes: a name one rule mends is offered, imported and
// loaded under the mended name; a path the framework's string functions would read past the
// end of is never opened, and the drop says why it was not taken.
TEST_F(HeaderDropTest, DroppedNamesAreMendedAndPathsThatCantBeNamedAreRefusedWithAReason)
{
    HeaderEditor editor(processor);
    // The bytes as they stand: String::fromUTF8 without a size writes past its buffer for some.
    const auto bytes = [](const std::string& raw) {
        return juce::String::fromUTF8(raw.data(), int(raw.size()));
    };
    // Writes through the C library so that the malformed bytes reach the disk unchanged. The
    // content is the preset text whatever the extension.
    const auto writeRaw = [this, &bytes](const juce::String& name) {
        const auto path = std::string(dropped.getFullPathName().toRawUTF8()) + "/" + name.toRawUTF8();
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr) << path;
        std::fwrite(presetText.toRawUTF8(), 1, presetText.getNumBytesAsUTF8(), f);
        std::fclose(f);
        return bytes(path);
    };
    // ED B0 80 encodes the lone surrogate U+DC00, which UTF-8 doesn't allow, yet its length is
    // well formed, so the name can be mended.
    const auto hall = writeRaw(bytes("Hall \xED\xB0\x80.sorvan"));
    // Octal 360 is F0, the lead byte of a four-byte sequence, but plain letters follow it. Code
    // that trusts the lead byte and skips ahead would lose its place in the string.
    const auto cutShort = writeRaw(juce::String::repeatedString(bytes("\360abc"), 8) + ".sorvan");
    const juce::MemoryBlock preset(presetText.toRawUTF8(), presetText.getNumBytesAsUTF8());
    // Here the malformed names are inside the archive, while the pack's own path is plain. They
    // cover a surrogate (U+D800), lead bytes without their continuation, one of them just before a
    // slash, and a value above U+10FFFF. All three entries must still be counted.
    const auto packBytes = sorvan::test::zipBytes(
        {sorvan::test::deflatedEntry(bytes("Hall \xED\xA0\x80.sorvan"), preset),
         sorvan::test::deflatedEntry(bytes("\360abc\360abc\360abc.sorvan"), preset),
         sorvan::test::deflatedEntry(bytes("d\xC0/Far \xF4\x90\x80\x80.sorvan"), preset)});
    const auto pack = dropped.getChildFile("Names.sorvanpack");
    ASSERT_TRUE(pack.replaceWithData(packBytes.getData(), packBytes.getSize()));

    // Each path added as it is: a list made through StringRef copies it with the same
    // constructor that writes past its buffer.
    const auto paths = [](std::initializer_list<juce::String> strings) {
        juce::StringArray array;
        for (const auto& s : strings)
            array.add(s);
        return array;
    };
    // EF BF BD is U+FFFD, the replacement character: the three malformed bytes become one
    // character.
    const auto hallName = bytes("Hall \xEF\xBF\xBD");
    EXPECT_EQ(editor.header.describeDrop(paths({hall})),
              "Drop to load " + quoted(hallName) + "\nIt's added to your presets in " + quoted("User") + ".");
    EXPECT_EQ(
        editor.header.describeDrop(paths({pack.getFullPathName()})),
        "Drop to import 3 presets\nThey go into a folder of their own. Nothing of yours is overwritten.");
    // Never opened, whatever it holds: a pack named with a byte that is not UTF-8.
    const auto badPack = writeRaw(bytes("Bad\377 name.sorvanpack"));
    const auto notes = writeRaw(bytes("Bad\377 notes.txt"));
    const auto badName = bytes("Bad\xEF\xBF\xBD name.sorvanpack");
    // The literal is split because a hex escape takes in as many hex digits as follow: joined,
    // "\xBDabc" would be read as one escape.
    const auto cutShortName = juce::String::repeatedString(bytes("\xEF\xBF\xBD"
                                                                 "abc"),
                                                           8) +
                              ".sorvan";
    const auto refusal = [](const juce::String& name) {
        return name + " can't be opened: its name isn't valid UTF-8";
    };
    const struct
    {
        juce::StringArray paths;
        juce::String hint;
    } hints[] = {
        {paths({badPack}), "Can't import " + quoted(badName) +
                               "\nIts name isn't valid UTF-8: rename the file, then drop it again."},
        {paths({cutShort, badPack}),
         "Can't import 2 files\nTheir names aren't valid UTF-8: rename them, then drop them again."},
        {paths({notes}), ""}, // not named as anything the header takes
    };
    for (const auto& c : hints)
    {
        EXPECT_EQ(editor.header.describeDrop(c.paths), c.hint);
        EXPECT_EQ(editor.isInterestedInFileDrag(c.paths), c.hint.isNotEmpty());
        // Entering and leaving the drag must leave nothing behind in unnamedDragged, or names from
        // one drag could turn up in the next.
        editor.fileDragEnter(c.paths, 10, 10);
        EXPECT_EQ(editor.dropOverlay.text, c.hint);
        editor.fileDragExit(c.paths);
        EXPECT_TRUE(editor.unnamedDragged.isEmpty()) << "told only while a hook runs";
    }

    // A drop with nothing to import still opens the browser, because its notice is where the
    // reason appears. No folder may be created.
    editor.filesDropped(paths({badPack}), 10, 10);
    pumpMessages();
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->notice, refusal(badName));
    EXPECT_TRUE(presetsFolder().findChildFiles(juce::File::findDirectories, false).isEmpty());

    // A refused path doesn't stop the rest: the one good file is imported and loaded, and the
    // other is counted as skipped. The browser pointer from the first drop is used again, so this
    // drop has to keep that browser open.
    editor.filesDropped(paths({cutShort, hall}), 10, 10);
    pumpMessages();
    EXPECT_TRUE(presetsFolder().getChildFile(hallName + ".sorvan").existsAsFile());
    EXPECT_EQ(processor.presets.getName(), hallName);
    EXPECT_EQ(processor.presets.getUserPresets().size(), 1);
    EXPECT_EQ(browser->notice, "Imported " + quoted(hallName) + bytes(" \xC2\xB7 1 file skipped"));
    ASSERT_FALSE(browser->pendingImport->messages.isEmpty());
    EXPECT_EQ(browser->pendingImport->messages[0], refusal(cutShortName));
}

TEST_F(HeaderDropTest, ASinglePresetIsImportedLoadedAndShown)
{
    HeaderEditor editor(processor);
    ASSERT_EQ(editor.modal, nullptr);
    editor.filesDropped({presetFile("Dark Room")}, 10, 10);
    pumpMessages();

    // The category "User" is the Presets folder itself; other user categories are folders inside
    // it.
    EXPECT_TRUE(presetsFolder().getChildFile("Dark Room.sorvan").existsAsFile());
    EXPECT_EQ(processor.presets.getName(), "Dark Room");
    EXPECT_NEAR(processor.parameters.getParameter("decay")->getValue(), 0.9f, 1e-4f);
    EXPECT_EQ(editor.header.presetBox.getButtonText(), "Dark Room");
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->category, "User");
}

// The pack holds a single preset on purpose: even then it goes into a folder named after the pack
// and the current preset stays, unlike a preset file dropped alone.
TEST_F(HeaderDropTest, APackGoesIntoAFolderOfItsOwnAndLoadsNothing)
{
    HeaderEditor editor(processor);
    const auto before = processor.presets.getName();
    editor.filesDropped({pack("Studio A", 1)}, 10, 10);
    pumpMessages();
    EXPECT_TRUE(presetsFolder().getChildFile("Studio A").getChildFile("Preset 1.sorvan").existsAsFile());
    EXPECT_EQ(processor.presets.getName(), before);
    EXPECT_NE(dynamic_cast<plx::PresetBrowser*>(editor.modal.get()), nullptr);
}

TEST_F(HeaderDropTest, DroppedPresetsGoIntoTheFolderInView)
{
    HeaderEditor editor(processor);
    auto& h = editor.header;
    auto& presets = processor.presets;
    presets.createFolder("Studio A");

    // No browser yet, a factory preset loaded: "User".
    presets.lastCategory = {};
    EXPECT_EQ(h.importCategory(), "User");
    // The current preset is a user preset in a folder: that folder.
    ASSERT_TRUE(presets.saveUser(presets.getFolder("Studio A").getChildFile("Mine.sorvan")));
    EXPECT_EQ(h.importCategory(), "Studio A");
    // The category a browser showed last wins while it still exists.
    presets.lastCategory = "Studio A";
    EXPECT_EQ(h.importCategory(), "Studio A");
    // "Mine" in "Studio A" was the last preset saved, yet a remembered category that no longer
    // exists gives "User" and not that preset's folder.
    presets.lastCategory = "Gone";
    EXPECT_EQ(h.importCategory(), "User");

    // An open browser: its user folder, otherwise "User".
    h.showPresetBrowser(false);
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->folders.contains("Studio A"));
    // "Favourites" and "Rooms" can be shown in the browser but are not user folders to import
    // into, so both give "User".
    for (const auto& [category, expected] : {std::pair{"Studio A", "Studio A"}, std::pair{"User", "User"},
                                             std::pair{"Favourites", "User"}, std::pair{"Rooms", "User"}})
    {
        browser->category = category;
        EXPECT_EQ(h.importCategory(), expected) << category;
    }

    // The loop above ends on "Rooms", so the category is set again before the drop.
    browser->category = "Studio A";
    editor.filesDropped({presetFile("Dark Room")}, 10, 10);
    pumpMessages();
    EXPECT_TRUE(presets.getFolder("Studio A").getChildFile("Dark Room.sorvan").existsAsFile());
    EXPECT_EQ(editor.modal.get(), browser) << "the open browser shows the import";
    EXPECT_EQ(presets.getName(), "Dark Room");
}
TEST_F(HeaderDropTest, AFileNamedLikeAPackButFarTooLargeIsRefusedAtOnce)
{
    HeaderEditor editor(processor);
    // Sparse files: just over the 64 MB cap, and 30 GB.
    juce::StringArray paths;
    // The sizes are 67,108,865 bytes, one over the cap, and 32,212,254,720 bytes. The shifts are
    // done in int64 because 30 << 30 doesn't fit in 32 bits.
    for (const auto& [name, bytes] : {std::pair{"Over.sorvanpack", (juce::int64(64) << 20) + 1},
                                      std::pair{"Huge.sorvanpack", juce::int64(30) << 30}})
    {
        const auto f = dropped.getChildFile(name);
        ASSERT_TRUE(f.create().wasOk());
        // Extending an empty file with truncate sets its length without writing data, so even the
        // 30 GB file takes almost no disk space.
        ASSERT_EQ(truncate(f.getFullPathName().toRawUTF8(), bytes), 0);
        paths.add(f.getFullPathName());
    }
    // At once: nothing of either file is read, counted in bytes, which other work on the
    // machine does not stretch as it stretches the wall clock.
    const auto readBefore = sorvan::test::bytesReadByThisThread();
    EXPECT_EQ(editor.header.describeDrop(paths), "") << "no hint promises an import";
    editor.filesDropped(paths, 10, 10);
    pumpMessages();
    // The limit is 1 MiB and not zero, which leaves room for unrelated reads while the browser
    // opens, yet is far below the size of either file.
    EXPECT_LT(sorvan::test::bytesReadByThisThread() - readBefore, 1 << 20);
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->notice, "Over.sorvanpack is larger than 64 MB, too large for a Sorvan pack");
    EXPECT_TRUE(presetsFolder().findChildFiles(juce::File::findDirectories, false).isEmpty());
}

TEST_F(HeaderDropTest, APackWhoseEntriesShareOnePresetIsNeitherOfferedNorImported)
{
    HeaderEditor editor(processor);
    std::vector<sorvan::test::ZipEntry> entries{
        sorvan::test::deflatedEntry("P0.sorvan", {presetText.toRawUTF8(), presetText.getNumBytesAsUTF8()})};
    // Entries P1 to P9 are made from entry 0 in place of data of their own, so the archive lists
    // ten presets but stores one.
    for (int i = 1; i < 10; ++i)
        entries.push_back(sorvan::test::sharingEntry("P" + juce::String(i) + ".sorvan", entries, 0));
    const auto bytes = sorvan::test::zipBytes(entries);
    const auto f = dropped.getChildFile("Shared.sorvanpack");
    ASSERT_TRUE(f.replaceWithData(bytes.getData(), bytes.getSize()));

    EXPECT_EQ(editor.header.describeDrop({f.getFullPathName()}), "");
    editor.filesDropped({f.getFullPathName()}, 10, 10);
    pumpMessages();
    auto* browser = dynamic_cast<plx::PresetBrowser*>(editor.modal.get());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->notice, "Shared.sorvanpack isn't a Sorvan pack");
    // The search is recursive and covers files and folders, so a partly finished import would show
    // as well.
    EXPECT_TRUE(
        presetsFolder().findChildFiles(juce::File::findFiles | juce::File::findDirectories, true).isEmpty());
}
} // namespace
