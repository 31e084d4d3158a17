/*
 * Runs preset files and packs through the manager's import and export and compares the returned
 * result with what is on disk. A test writes its inputs under "incoming", inside the temporary
 * root but outside the presets folder, calls importFiles, and then checks names, folders, messages
 * and file contents. Tests that limit the file size, count allocations or bytes read, or compare
 * the folder before and after must prepare their inputs first, or their own writes would be caught
 * by the limit or the count. The first test needs no fixture, as it checks the naming functions
 * alone.
 */
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "tests/framework/presets/PresetFixture.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/WorkCounters.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace plx
{
namespace
{
// Adds helpers for inputs and for reading back an installed pack. The one-argument incoming hides
// the fixture's two-argument overload of the same name, so a test here that wants to write raw
// bytes has to qualify the call.
class PresetImportTest : public test::PresetFixture
{
protected:
    // Gives only the path and creates nothing, neither file nor folder, so a test can also name a
    // file that is missing.
    juce::File incoming(const juce::String& name) const
    {
        return root.root().getChildFile("incoming").getChildFile(name);
    }

    juce::File incomingText(const juce::String& name, const juce::String& text) const
    {
        const auto file = incoming(name);
        file.getParentDirectory().createDirectory();
        // Unlike the fixture's write, this uses the default line ending, so line breaks in the
        // text reach the disk as CRLF. A test that needs an exact size must pass text without line
        // breaks.
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // Gives a void value when pack.json is missing or can't be parsed; reading a property of that
    // gives void too, which turns into an empty string.
    juce::var installedInfo(const juce::String& folder) const
    {
        return juce::JSON::parse(root.presets().getChildFile(folder).getChildFile("pack.json"));
    }

    // The arguments are joined in without escaping, so a quote or backslash in one of them would
    // break the JSON.
    juce::String packJson(const juce::String& plugin, const juce::String& name,
                          const juce::String& author = {}) const
    {
        return "{\"plugin\": \"" + plugin + "\", \"name\": \"" + name + "\", \"author\": \"" + author +
               "\", \"version\": \"2.1\", \"description\": \"Rooms\"}";
    }
};
} // namespace

TEST(CleanNames, ArbitraryTextBecomesALegalName)
{
    struct Case
    {
        const char* text;
        const char* clean;
    };
    // Each forbidden or control character becomes one dash, so the two in a row after "d" give two
    // dashes. Dots and spaces go from both ends, and a name with nothing left becomes the
    // fallback. The character 0x7F is kept.
    const Case cases[] = {{"Warm", "Warm"},        {"a/b:c*d", "a-b-c-d"}, {"tab\there", "tab-here"},
                          {" ..dots. . ", "dots"}, {"....", "Fallback"},   {"", "Fallback"},
                          {"\x7f", "\x7f"},        {"x\x01y", "x-y"},      {"a|b<c>d?\"e\\", "a-b-c-d--e-"}};
    for (const auto& c : cases)
        EXPECT_EQ(cleanName(c.text, "Fallback", 240), c.clean) << c.text;

    // Cut by bytes, never inside a character, and never left ending in a dot or a space.
    const auto repeated = [](const char* utf8, int n) {
        return juce::String::repeatedString(juce::String::fromUTF8(utf8), n);
    };
    // The limits are chosen so that a character often straddles the cut: 241 bytes hold 120
    // characters of 2 bytes with one byte over, and 242 hold 60 of 4 bytes with two over. In the
    // last two cases the cut at 240 falls right after a space or a dot, which then goes as well
    // and leaves 239 bytes.
    const struct
    {
        juce::String text;
        int maxBytes;
        juce::String clean;
    } cuts[] = {
        {repeated("x", 300), 240, repeated("x", 240)},
        {repeated("\xE5\xA4\xA7", 100), 240, repeated("\xE5\xA4\xA7", 80)}, // CJK, 3 bytes each
        {repeated("\xC3\xA9", 130), 241, repeated("\xC3\xA9", 120)},        // 2 bytes each
        {repeated("\xF0\x9F\x8E\xB9", 70), 242, repeated("\xF0\x9F\x8E\xB9", 60)},
        {repeated("a", 239) + " b", 240, repeated("a", 239)},
        {repeated("a", 239) + ".b", 240, repeated("a", 239)},
    };
    for (const auto& c : cuts)
    {
        const auto clean = cleanName(c.text, "F", c.maxBytes);
        EXPECT_EQ(clean, c.clean) << c.text.substring(0, 8) << " within " << c.maxBytes;
        // Checked on its own because the limit is in UTF-8 bytes, while the length of a
        // juce::String counts characters.
        EXPECT_LE(int(clean.getNumBytesAsUTF8()), c.maxBytes);
    }
    // Number 1 stands for the plain name; the suffix starts at 2.
    EXPECT_EQ(withNumber("Warm", 1), "Warm");
    EXPECT_EQ(withNumber("Warm", 2), "Warm (2)");
}

TEST_F(PresetImportTest, PresetFilesLandWithCleanFreeNamesAndMessages)
{
    // Takes the name "Warm" in another folder than the one imported into, and still the import has
    // to move on to "Warm (2)": names are kept unique across folders. It also creates the folder
    // "Other" for the last part of this test.
    write("Other/Warm.sorvan", presetText(2.0f));
    // The first five are taken: a name already in use, a name of dots only, XML, a former plugin
    // name in both extension and content, and a colon in the name. The other four fail by
    // extension, by plugin name, by size (the preset plus a whole mebibyte of spaces) and by not
    // existing.
    const juce::Array<juce::File> files{
        incomingText("Warm.sorvan", presetText(3.0f)),
        incomingText("....sorvan", presetText(3.0f)),
        incomingText("Old.xml", "<SorvanState><PARAM id=\"decay\" value=\"4\"/></SorvanState>"),
        incomingText("Former.VENNIX", "{\"plugin\": \"Vennix\", \"parameters\": {\"decay\": 5}}"),
        incomingText("Colon:Name.sorvan", presetText(3.0f)),
        incomingText("notes.txt", "hello"),
        incomingText("Foreign.sorvan", "{\"plugin\": \"Other Verb\", \"parameters\": {}}"),
        incomingText("Big.sorvan", presetText(1.0f) + juce::String::repeatedString(" ", 1048576)),
        incoming("Missing.sorvan"),
    };
    const auto result = presets.importFiles(files, "Favourites");
    // No folder "Favourites" exists here, and the files land in "User", directly under the presets
    // folder.
    EXPECT_EQ(result.category, "User");
    EXPECT_EQ(result.names, juce::StringArray({"Warm (2)", "Imported", "Old", "Former", "Colon-Name"}));
    EXPECT_EQ(result.files.getFirst(), root.presets().getChildFile("Warm (2).sorvan"));
    // A file refused before its content is read as a preset is named with its extension;
    // "Foreign", refused for its content, is named without.
    EXPECT_EQ(
        result.messages,
        juce::StringArray({"notes.txt isn't a Sorvan preset", "Foreign isn't a Sorvan preset",
                           "Big.sorvan isn't a Sorvan preset", "Missing.sorvan isn't a Sorvan preset"}));
    EXPECT_EQ(result.packs, 0);

    // Loading the converted file shows that the value 4 from the XML survived the rewrite, and the
    // next check that the new text carries no name of its own: the file name is the preset's name.
    presets.loadUser(root.presets().getChildFile("Old.sorvan"));
    EXPECT_FLOAT_EQ(processor.plain("decay"), 4.0f);
    EXPECT_FALSE(root.presets().getChildFile("Old.sorvan").loadFileAsString().contains("\"name\""));

    // "Other" does exist as a folder, so this time the requested category is kept.
    const auto intoFolder = presets.importFiles({incomingText("Cold.sorvan", presetText(3.0f))}, "Other");
    EXPECT_EQ(intoFolder.category, "Other");
    EXPECT_EQ(intoFolder.files.getFirst(), root.presets().getChildFile("Other/Cold.sorvan"));
}

TEST_F(PresetImportTest, APackInstallsIntoAFolderOfItsOwn)
{
    // The pack's name "Halls" is also a factory category, so its folder must become "Halls (2)".
    // The entries mix a subfolder, a former extension and a file that is no preset; the first two
    // are installed side by side in the pack's folder and the third is passed over without a
    // message.
    const auto pack =
        writeZip(incoming("My Pack.VennixPack"),
                 {{"pack.json", packJson("Vennix", "Halls", juce::String::repeatedString("a", 150))},
                  {"Presets/One.sorvan", presetText(2.0f)},
                  {"Two.vennix", presetText(3.0f)},
                  {"readme.txt", "hi"}});
    const auto result = presets.importFiles({pack}, "User");
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(result.folders[0], root.presets().getChildFile("Halls (2)"));
    EXPECT_EQ(result.packs, 1);
    EXPECT_EQ(result.names, juce::StringArray({"One", "Two"}));
    EXPECT_TRUE(result.messages.isEmpty());

    // The details are written anew rather than copied: the name is the one the folder got, the
    // author is cut from 150 to 100 characters, the import date is added and the plugin name is
    // dropped.
    const auto info = installedInfo("Halls (2)");
    EXPECT_EQ(info["name"].toString(), "Halls (2)");
    EXPECT_EQ(info["author"].toString().length(), 100);
    EXPECT_EQ(info["version"].toString(), "2.1");
    EXPECT_EQ(info["imported"].toString(), juce::Time::getCurrentTime().formatted("%Y-%m-%d"));
    EXPECT_FALSE(info.getDynamicObject()->hasProperty("plugin"));
    EXPECT_TRUE(root.presets().getChildFile("Halls (2)/pack.json").loadFileAsString().contains("\r\n"));
    EXPECT_EQ(presets.getPackInfo("Halls (2)")["description"].toString(), "Rooms");
}

// A pack installed onto a disk that takes nothing more says, for each preset, that it wasn't
// written and why (not that it holds none, nor that anything was left out on purpose), and
// leaves no empty folder behind.
TEST_F(PresetImportTest, APackThatCantBeWrittenSaysWhatWasNotWritten)
{
    // Both inputs are written before the limit below begins, as it would stop the test's own
    // writes too.
    const auto pack = writeZip(incoming("Strings.sorvanpack"), {{"pack.json", packJson("Sorvan", "Strings")},
                                                                {"Violin.sorvan", presetText(2.0f)}});
    const auto file = incomingText("Cello.sorvan", presetText(3.0f));
    PresetManager::ImportResult result;
    {
        // Lives only in this block, so the second pack further down can be written again.
        const sorvan::test::FileSizeLimit diskFull(0);
        result = presets.importFiles({pack, file}, "User");
    }
    EXPECT_TRUE(result.names.isEmpty());
    EXPECT_EQ(result.messages, juce::StringArray({"Couldn't write Violin: the file would be too large",
                                                  "Couldn't write Cello: the file would be too large"}));
    EXPECT_EQ(result.unwritten, juce::StringArray({"Violin", "Cello"}));
    // Two presets failed for the same reason, and the reason is listed once.
    EXPECT_EQ(result.whyUnwritten, juce::StringArray({"the file would be too large"}));
    // A failed write is not a skip: skipped counts what the import chose to leave out.
    EXPECT_EQ(result.skipped, 0);
    // Nothing, not even a temporary file or the pack's folder, stays.
    EXPECT_FALSE(root.presets().getChildFile("Strings").exists());
    EXPECT_TRUE(result.folders.isEmpty());
    EXPECT_EQ(result.packs, 0);
    // Counts hidden files as well, so a leftover temporary file would show up here.
    EXPECT_EQ(root.presets().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // With room for its preset but not for its long details, the pack is installed and says
    // what it couldn't write.
    const auto described = writeZip(incoming("Described.sorvanpack"),
                                    {{"pack.json", "{\"name\": \"Described\", \"description\": \"" +
                                                       juce::String::repeatedString("a", 1000) + "\"}"},
                                     {"Violin.sorvan", presetText(2.0f)}});
    {
        // The import writes a preset anew instead of copying its text, so the limit is worked out
        // from the parsed and rewritten preset. Violin then just fits, while details with a
        // description of 1000 characters do not.
        const auto presetBytes =
            textFileSize(presets.presetToJson(presets.parsePreset(presetText(2.0f)), {}));
        const sorvan::test::FileSizeLimit roomForAPreset(static_cast<rlim_t>(presetBytes));
        result = presets.importFiles({described}, "User");
    }
    EXPECT_EQ(result.names, juce::StringArray({"Violin"}));
    EXPECT_EQ(result.messages, juce::StringArray({"Couldn't write the pack's details into Described: the "
                                                  "file would be too large"}));
    EXPECT_TRUE(result.unwritten.isEmpty()) << "the details are no preset";
    EXPECT_EQ(result.whyUnwritten, juce::StringArray({"the file would be too large"}));
    EXPECT_EQ(result.skipped, 0);
    // The pack counts as installed because its preset was written; losing the details costs a
    // message only.
    EXPECT_EQ(result.packs, 1);
    EXPECT_TRUE(root.presets().getChildFile("Described/Violin.sorvan").existsAsFile());
}

TEST_F(PresetImportTest, PacksThatAreNotOursOrHoldNothing)
{
    // The preset inside is valid, so only the plugin named in pack.json can be the reason for the
    // refusal.
    const auto foreign = writeZip(incoming("F.sorvanpack"), {{"pack.json", packJson("Other Verb", "F")},
                                                             {"a.sorvan", presetText(2.0f)}});
    // Without a pack.json the pack is taken as one of ours, its folder is named after the file,
    // and author and version stay empty.
    const auto bare = writeZip(incoming("Bare Pack.sorvanpack"), {{"a.sorvan", presetText(2.0f)}});
    // Gives two messages, one for the unreadable entry and one for the pack that ends up with
    // nothing.
    const auto empty = writeZip(incoming("Empty.sorvanpack"),
                                {{"pack.json", packJson("Sorvan", "Empty")}, {"bad.sorvan", "not json"}});
    const auto notZip = incomingText("Fake.sorvanpack", "not a zip");
    const auto result = presets.importFiles({foreign, bare, empty, notZip}, "User");

    EXPECT_EQ(result.packs, 1);
    EXPECT_EQ(result.messages,
              juce::StringArray({"F.sorvanpack is a pack for Other Verb", "bad isn't a Sorvan preset",
                                 "Empty.sorvanpack holds no Sorvan presets",
                                 "Fake.sorvanpack isn't a Sorvan pack"}));
    // One for each message above: the foreign pack, the bad entry, the pack left empty by it and
    // the file that is no archive.
    EXPECT_EQ(result.skipped, 4) << "all left out on purpose";
    EXPECT_TRUE(result.unwritten.isEmpty());
    EXPECT_FALSE(root.presets().getChildFile("F").exists());
    EXPECT_EQ(installedInfo("Bare Pack")["author"].toString(), "");
    EXPECT_EQ(installedInfo("Bare Pack")["version"].toString(), "");
    // A pack that gave no preset leaves no folder to be listed as an empty pack.
    EXPECT_FALSE(root.presets().getChildFile("Empty").exists());
    EXPECT_EQ(result.folders, juce::Array<juce::File>({root.presets().getChildFile("Bare Pack")}));
}

TEST_F(PresetImportTest, HostilePacksStayInsideTheirFolder)
{
    // A valid preset padded to 50 MB in an entry that claims 100 bytes.
    const auto bomb =
        writeZip(incoming("Bomb.sorvanpack"),
                 {{"bomb.sorvan", presetText(2.0f) + juce::String::repeatedString(" ", 50 * 1024 * 1024)},
                  {"fine.sorvan", presetText(2.0f)}});
    {
        // Rewrites the archive's bytes, since the builder only ever records true sizes.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(bomb.loadFileAsData(bytes));
        auto* data = static_cast<unsigned char*>(bytes.getData());
        int patched = 0;
        // Scans for the signatures of the two kinds of zip header. A local header keeps the
        // uncompressed size at byte 22 and the name at byte 30, a central one at 24 and 46. The
        // name is compared so that "fine.sorvan" keeps its true size.
        for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
        {
            const bool local = data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 3 && data[i + 3] == 4;
            const bool central = data[i] == 'P' && data[i + 1] == 'K' && data[i + 2] == 1 && data[i + 3] == 2;
            const size_t field = local ? 22 : central ? 24 : 0;
            const size_t nameAt = local ? 30 : 46;
            if (field != 0 && juce::String::fromUTF8((const char*)data + i + nameAt, 11) == "bomb.sorvan")
            {
                // The size is a little-endian 32-bit number, so 100 is the byte 100 followed by
                // three zeros.
                data[i + field] = 100;
                data[i + field + 1] = data[i + field + 2] = data[i + field + 3] = 0;
                ++patched;
            }
        }
        // One local and one central header must have been changed; if only one were, the two would
        // disagree and the test would check something else.
        ASSERT_EQ(patched, 2);
        ASSERT_TRUE(bomb.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    // Entries are reduced to their last path part, with both slash and backslash as separators:
    // "../../evil.sorvan" installs as "evil" and "a\..\b.sorvan" as "b". Names that start with a
    // dot are passed over. A pack.json that is no object doesn't stop the install, and half a
    // million open brackets must be refused without exhausting the stack.
    const auto hostile = writeZip(incoming("Hostile.sorvanpack"),
                                  {{"pack.json", "[\"not an object\"]"},
                                   {"../../evil.sorvan", presetText(2.0f)},
                                   {"a\\..\\b.sorvan", presetText(2.0f)},
                                   {"/abs.sorvan", presetText(2.0f)},
                                   {".hidden.sorvan", presetText(2.0f)},
                                   {"dir/.also.sorvan", presetText(2.0f)},
                                   {"ctl\x01name\x7f.sorvan", presetText(2.0f)},
                                   {"deep.sorvan", juce::String::repeatedString("[", 500000)}});

    const auto whole = incoming("Whole.sorvanpack");
    writeZip(whole, {{"pack.json", packJson("Sorvan", "Whole")}, {"a.sorvan", presetText(2.0f)}});
    const auto truncated = incoming("Truncated.sorvanpack");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(whole.loadFileAsData(bytes));
        // The first half of an archive lacks the directory and the end record, which lie at its
        // end, so no entry can be found.
        ASSERT_TRUE(truncated.replaceWithData(bytes.getData(), bytes.getSize() / 2));
    }

    // Taken after all the inputs are written, so that only what the import itself adds counts as
    // new below.
    const auto before = everythingUnderRoot();
    const auto result = presets.importFiles({bomb, hostile, truncated}, "User");

    // The order is that of the packs and of the entries in them. In the last name the control
    // character became a dash and 0x7F stayed.
    EXPECT_EQ(result.names, juce::StringArray({"fine", "evil", "b", "abs", "ctl-name\x7f"}));
    EXPECT_TRUE(result.messages.contains("bomb isn't a Sorvan preset"));
    EXPECT_TRUE(result.messages.contains("deep isn't a Sorvan preset"));
    EXPECT_TRUE(result.messages.contains("Truncated.sorvanpack isn't a Sorvan pack"));

    // Everything new lies in the two pack folders.
    for (const auto& path : everythingUnderRoot())
        if (!before.contains(path))
            EXPECT_TRUE(path.startsWith("Quenlid/Sorvan/Presets/Bomb") ||
                        path.startsWith("Quenlid/Sorvan/Presets/Hostile") ||
                        path == "Quenlid/Sorvan/Presets" || path == "Quenlid/Sorvan" || path == "Quenlid")
                << path;
    // The padding of the 50 MB entry must not reach the disk under any name.
    for (const auto& file : result.files)
        EXPECT_LE(file.getSize(), 1000);
}

TEST_F(PresetImportTest, PresetsHoldingFarMoreThanAnyRealPresetAreRefusedAtTheLimit)
{
    // Each just under a mebibyte. The framework's trees look every new key up among the keys
    // before it, so these took seconds to a minute to import read whole.
    constexpr int count = 80000;
    // The same load in three forms: JSON settings, XML child elements and XML attributes of the
    // root.
    juce::MemoryOutputStream settings, elements, attributes;
    settings << "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {";
    elements << "<SorvanState>";
    attributes << "<SorvanState";
    for (int i = 0; i < count; ++i)
    {
        settings << (i > 0 ? "," : "") << "\"p" << i << "\":1";
        // An element takes about 30 bytes where a setting or an attribute takes about 11, so only
        // a third as many, 26666, fit below a mebibyte (about 800 KB).
        if (i < count / 3)
            elements << "<PARAM id=\"p" << i << "\" value=\"1\"/>";
        attributes << " p" << i << "=\"1\"";
    }
    settings << "}}";
    elements << "</SorvanState>";
    attributes << "/>";

    // The pack carries the huge text twice, as its details and as a preset, so that reading
    // pack.json is held to the limit too.
    const juce::Array<juce::File> files{
        incomingText("Settings.sorvan", settings.toString()),
        incomingText("Elements.xml", elements.toString()),
        incomingText("Attributes.xml", attributes.toString()),
        writeZip(incoming("Packed.sorvanpack"),
                 {{"pack.json", settings.toString()}, {"Settings.sorvan", settings.toString()}}),
    };
    // Starts after the inputs are built, as building them allocates as well. The bound checked
    // below is 80000 / 4 = 20000 allocations for all four files together.
    const sorvan::test::AllocationGuard guard;
    const auto result = presets.importFiles(files, "User");
    const auto allocations = guard.allocations();

    EXPECT_TRUE(result.names.isEmpty());
    EXPECT_EQ(result.messages,
              juce::StringArray({"Settings isn't a Sorvan preset", "Elements isn't a Sorvan preset",
                                 "Attributes isn't a Sorvan preset", "Settings isn't a Sorvan preset",
                                 "Packed.sorvanpack holds no Sorvan presets"}));
    // Each value read takes several allocations: the readers stop at the import's limit, far
    // short of the tens of thousands of values each text holds.
    EXPECT_LT(allocations, (size_t)count / 4);

    // A preset with far more settings than any real one still imports; one more value than
    // an import takes does not, though a host state or a paste would still take it.
    const auto withSettings = [](int count) {
        juce::MemoryOutputStream out;
        out << "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 2";
        // Starts at 1 because "decay" is already the first setting, so the text holds exactly
        // count settings.
        for (int i = 1; i < count; ++i)
            out << ", \"old" << i << "\": 1";
        out << "}}";
        return out.toString();
    };
    // The braces and "plugin" count too.
    const auto largest = withSettings(maxImportValues - 2), tooLarge = withSettings(maxImportValues - 1);
    // The two texts differ by a single setting, which places the limit exactly: "Large" uses up
    // all the values allowed and "Larger" has one too many.
    const auto imported = presets.importFiles(
        {incomingText("Large.sorvan", largest), incomingText("Larger.sorvan", tooLarge)}, "User");
    EXPECT_EQ(imported.names, juce::StringArray({"Large"}));
    EXPECT_EQ(imported.messages, juce::StringArray({"Larger isn't a Sorvan preset"}));
    // An empty string means the paste gave no error.
    EXPECT_EQ(presets.pastePreset(tooLarge), "");
}

TEST_F(PresetImportTest, AnInstructionInsideAnElementIsReadOnEveryPath)
{
    // Well-formed XML that sent the framework's reader round the same place for ever: each
    // path runs in a child process stopped after a few seconds of processor time, so a hang
    // fails the test rather than stalling it.
    const juce::String texts[] = {
        "<SorvanState><?x?>y</SorvanState>",
        "<?xml version=\"1.0\"?>\n<SorvanState pluginName=\"Sorvan\">\n  <PARAM id=\"decay\" value=\"2\"/>"
        "<?x?>\n  text</SorvanState>",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text);
        root.presets().deleteRecursively(); // what the last case's child wrote
        // Lies in the presets folder, where convertXmlPresets is to find it; it has to come after
        // the folder was deleted.
        write("Old.xml", text);
        // XML under the plugin's own extension: the reader goes by the content, not by the file
        // name.
        const auto file = incomingText("Loop.sorvan", text);
        const auto pack = writeZip(incoming("Loop.sorvanpack"), {{"In.sorvan", text}});
        // What the child changes in memory is lost to this process, so the conditions are checked
        // inside the function and come back as one result. Files the child writes do stay.
        const auto outcome = sorvan::test::runInChild(
            [&] {
                presets.loadUser(file);
                presets.convertXmlPresets();
                const auto result = presets.importFiles({file, pack}, "User");
                // Covers each path once: direct parsing, loading a file, importing a file and a
                // pack, and converting the old XML file in place.
                return presets.parsePreset(text).isValid() && presets.getName() == "Loop" &&
                       result.names == juce::StringArray({"Loop", "In"}) &&
                       root.presets().getChildFile("Old.sorvan").existsAsFile();
            },
            5);
        // Kept apart from ok, so that a hang can be told from a wrong result.
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.ok);
    }
}

TEST_F(PresetImportTest, APresetThatWouldOutgrowTheSizeLimitOnDiskIsRefused)
{
    // Compact preset text of exactly `size` bytes; written again, indented and with CRLF
    // line ends, it takes a few dozen bytes more.
    const auto compact = [](int size) {
        const juce::String head = "{\"plugin\":\"Sorvan\",\"parameters\":{\"decay\":2},\"state\":[{\"type\":"
                                  "\"Big\",\"properties\":{\"blob\":\"",
                           tail = "\"}}]}";
        // The filler makes up what head and tail leave of the size. All of it is ASCII without
        // line breaks, so characters equal bytes on disk.
        return head + juce::String::repeatedString("x", size - head.length() - tail.length()) + tail;
    };
    // Both texts are under the limit of 1048576 when read. Rewriting adds a few dozen bytes: 200
    // bytes of room are enough for that, 10 are not. The limit therefore has to be checked on the
    // text to be written, or the import would leave a file too large to be read again.
    const auto result = presets.importFiles({incomingText("Fits.sorvan", compact(1048576 - 200)),
                                             incomingText("Outgrows.sorvan", compact(1048576 - 10))},
                                            "User");
    EXPECT_EQ(result.names, juce::StringArray({"Fits"}));
    EXPECT_EQ(result.messages, juce::StringArray({"Outgrows isn't a Sorvan preset"}));
    EXPECT_FALSE(root.presets().getChildFile("Outgrows.sorvan").exists());
    // Stops the test here if nothing was imported, since the next lines use the first file.
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_LE(result.files[0].getSize(), 1048576);
    presets.loadUser(result.files[0]);
    EXPECT_EQ(presets.getName(), "Fits");
}

TEST_F(PresetImportTest, ImportWorkGrowsInProportionToThePresetsSize)
{
    // Presets of 1 MB, near the most a preset file may hold: one long text in the extra
    // state, or settings with long names, one line each. Writing one character or one line
    // end at a time into text that is copied or searched whole each time took seconds.
    constexpr int size = 1000000;
    // Held as functions so that each text of 1 MB is built only when its turn comes.
    const std::function<juce::String()> shapes[] = {
        [] {
            juce::MemoryOutputStream out;
            out << "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 2}, \"state\": "
                   "[{\"type\": \"Big\", \"properties\": {\"blob\": \"";
            out.writeRepeatedByte('x', size);
            out << "\"}}]}";
            return out.toString();
        },
        [] {
            juce::MemoryOutputStream out;
            out << "{\"plugin\": \"Sorvan\", \"parameters\": {\"decay\": 2";
            // A line is about 2055 bytes, so this makes some 487 settings and passes the target
            // size by less than one line, still below a mebibyte. The number in front keeps the
            // long names distinct.
            for (int i = 0; (int)out.getDataSize() < size; ++i)
            {
                out << ",\n    \"" << i << "_";
                out.writeRepeatedByte('x', 2040); // as many as an import takes
                out << "\": 1";
            }
            out << "}}";
            return out.toString();
        },
    };
    for (int shape = 0; shape < 2; ++shape)
    {
        const auto file = incomingText("Big" + juce::String(shape) + ".sorvan", shapes[shape]());
        // Starts after the file is written and covers both the import and the load that follows.
        const sorvan::test::AllocationGuard guard;
        // The browser loads the preset when it imported just that one.
        const auto result = presets.importFiles({file}, "User");
        ASSERT_EQ(result.files.size(), 1) << shape;
        presets.loadUser(result.files[0]);
        // Read before the checks below, which may allocate themselves.
        const auto allocations = guard.allocations(), bytes = guard.bytes();

        EXPECT_EQ(presets.getName(), "Big" + juce::String(shape));
        // Each step goes through the text a few times, and through each setting once.
        EXPECT_LT(allocations, (size_t)size / 10) << shape;
        // Allows 32 MB for a text of 1 MB. Copying the whole text again for each character would
        // take around half a million megabytes, so the bound leaves much room and still catches
        // that.
        EXPECT_LT(bytes, (size_t)size * 32) << shape;
    }
}

TEST_F(PresetImportTest, OversizedAndFakePacksAreRefusedAtOnce)
{
    // Makes a file of the given length that takes up hardly any disk space: truncate extends the
    // empty file, and the part never written reads as zeros.
    const auto sparse = [&](const juce::String& name, juce::int64 bytes) {
        const auto file = incoming(name);
        file.getParentDirectory().createDirectory();
        file.create();
        EXPECT_EQ(truncate(file.getFullPathName().toRawUTF8(), bytes), 0);
        return file;
    };
    // Just over the cap, and far over it (sparse files: nothing is written).
    const auto over = sparse("Over.sorvanpack", (juce::int64(64) << 20) + 1);
    // The cast comes before the shift because 30 GB doesn't fit in an int.
    const auto huge = sparse("Huge.sorvanpack", juce::int64(30) << 30);
    // Under the cap but no zip archive: no end record in its last bytes.
    const auto zeros = sparse("Zeros.sorvanpack", juce::int64(60) << 20);
    // An end record whose directory would start at byte 0 and reach past the record.
    const auto misplaced = sparse("Misplaced.sorvanpack", juce::int64(60) << 20);
    {
        juce::FileOutputStream out(misplaced);
        // An end record without a comment is 22 bytes long, so written here it ends exactly where
        // the file does. The stream opens the existing file without cutting it, and the zeros
        // before it remain.
        ASSERT_TRUE(out.setPosition(misplaced.getSize() - 22));
        const unsigned char record[22] = {0x50, 0x4B, 5, 6,    0,    0, 0, 0, 1, 0, 1,
                                          0,    0,    0, 0x00, 0x04, 0, 0, 0, 0, 0, 0};
        out.write(record, sizeof(record));
    }
    // A real pack with bytes some tool put in front of it still installs.
    const auto real = writeZip(incoming("Real.sorvanpack"), {{"a.sorvan", presetText(2.0f)}});
    {
        // The length 24 leaves out the terminating zero. The archive's stored offsets are now all
        // 24 bytes too small, and the reader has to make up for that.
        juce::MemoryBlock bytes("prefix of another format", 24);
        juce::MemoryBlock zip;
        ASSERT_TRUE(real.loadFileAsData(zip));
        bytes.append(zip.getData(), zip.getSize());
        ASSERT_TRUE(real.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    // At once: without reading more of any file than its last 64 KiB (where a zip archive's
    // end record must lie), counted in bytes, which other work on the machine does not
    // stretch as it stretches the wall clock.
    const auto readBefore = sorvan::test::bytesReadByThisThread();
    const auto result = presets.importFiles({over, huge, zeros, misplaced, real}, "User");
    // Five tails of 64 KiB make 320 KiB, well below this bound of 1 MiB, while reading even one of
    // the 60 MB files whole would go far past it.
    EXPECT_LT(sorvan::test::bytesReadByThisThread() - readBefore, 1 << 20);
    // Size is judged first: the two files over the cap hold no archive either, but are refused for
    // being too large.
    EXPECT_EQ(result.messages,
              juce::StringArray({"Over.sorvanpack is larger than 64 MB, too large for a Sorvan pack",
                                 "Huge.sorvanpack is larger than 64 MB, too large for a Sorvan pack",
                                 "Zeros.sorvanpack isn't a Sorvan pack",
                                 "Misplaced.sorvanpack isn't a Sorvan pack"}));
    EXPECT_EQ(result.names, juce::StringArray({"a"}));
    EXPECT_EQ(result.packs, 1);
}

TEST_F(PresetImportTest, AnExportedFolderImportsAsTheSamePresets)
{
    // The two presets differ in "lowcut", so a mix-up between them would show when the files are
    // compared.
    processor.setPlain("decay", 2.25f);
    presets.saveUser(root.presets().getChildFile("Warm/One.sorvan"));
    processor.setPlain("lowcut", 321.0f);
    presets.saveUser(root.presets().getChildFile("Warm/Two.sorvan"));
    // Neither this hidden preset nor the text file may go into the pack. The pack.json has no
    // version, so the export has to fill one in.
    write("Warm/.hidden.sorvan", presetText(1.0f));
    write("Warm/notes.txt", "x");
    write("Warm/pack.json", "{\"author\": \"Me\", \"description\": \"Mine\"}");

    const auto target = incoming("Warm.sorvanpack");
    // exportPack doesn't create the target's folder; without this line it would fail.
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE(presets.exportPack("Warm", target));

    juce::ZipFile zip(target);
    // The details and the two visible presets.
    ASSERT_EQ(zip.getNumEntries(), 3);
    EXPECT_EQ(zip.getEntry(0)->filename, "pack.json");
    // The caller owns the stream that createStreamForEntry returns.
    const std::unique_ptr<juce::InputStream> infoStream(zip.createStreamForEntry(0));
    const auto info = juce::JSON::parse(infoStream->readEntireStreamAsString());
    EXPECT_EQ(info["plugin"].toString(), "Sorvan");
    EXPECT_EQ(info["name"].toString(), "Warm");
    EXPECT_EQ(info["author"].toString(), "Me");
    EXPECT_EQ(info["version"].toString(), "1.0");

    const auto result = presets.importFiles({target}, "User");
    ASSERT_EQ(result.folders.size(), 1);
    // The source folder "Warm" is still there, so the pack's folder and both its presets get a
    // number.
    EXPECT_EQ(result.folders[0].getFileName(), "Warm (2)");
    auto written = result.names;
    written.sort(false); // the directory's own order
    EXPECT_EQ(written, juce::StringArray({"One (2)", "Two (2)"}));
    // The texts must match exactly even though the names differ, which holds only as long as a
    // preset's text doesn't contain its own name.
    for (auto* name : {"One", "Two"})
        EXPECT_EQ(root.presets()
                      .getChildFile("Warm")
                      .getChildFile(juce::String(name) + ".sorvan")
                      .loadFileAsString(),
                  root.presets()
                      .getChildFile("Warm (2)")
                      .getChildFile(juce::String(name) + " (2).sorvan")
                      .loadFileAsString());
    EXPECT_EQ(installedInfo("Warm (2)")["version"].toString(), "1.0");
}

TEST_F(PresetImportTest, ExportingAFolderWithoutPresetsWritesNothing)
{
    write("Empty/.hidden.sorvan", presetText(1.0f));
    write("Empty/notes.txt", "x");
    // Stands for a file the user already has under the chosen name. An export with nothing to
    // pack, from a folder without visible presets or from one that doesn't exist, must leave it as
    // it was.
    const auto target = incomingText("Target.sorvanpack", "keep me");
    EXPECT_FALSE(presets.exportPack("Empty", target));
    EXPECT_FALSE(presets.exportPack("Missing", target));
    EXPECT_EQ(target.loadFileAsString(), "keep me");

    // A preset directly in the presets folder belongs to "User". That category has no folder name
    // to offer, so the pack is named after the target file, "Mine".
    write("Loose.sorvan", presetText(1.0f));
    const auto user = incoming("Mine.sorvanpack");
    ASSERT_TRUE(presets.exportPack("User", user));
    juce::ZipFile zip(user);
    const std::unique_ptr<juce::InputStream> infoStream(zip.createStreamForEntry(0));
    EXPECT_EQ(juce::JSON::parse(infoStream->readEntireStreamAsString())["name"].toString(), "Mine");
}
TEST_F(PresetImportTest, PackExportTakesPresetsUpToOneMebibyteAndSaysWhyItFailed)
{
    // Preset JSON padded with trailing spaces to an exact size.
    const auto padded = [this](juce::int64 size) {
        // Spaces after the JSON don't change its meaning, so only the size decides whether a
        // preset is taken.
        auto text = presetText(2.0f);
        return text + juce::String::repeatedString(" ", static_cast<int>(size - text.getNumBytesAsUTF8()));
    };
    write("Big/Exactly.sorvan", padded(1048576));
    write("Big/Over.sorvan", padded(1048577));
    // Makes sure that write left the text as it was; one byte more or less would test the wrong
    // side of the limit.
    ASSERT_EQ(root.presets().getChildFile("Big/Exactly.sorvan").getSize(), 1048576);

    // Starts with a failure so that the check for none proves that a successful export sets it.
    auto failure = PresetManager::PackFailure::writeFailed;
    const auto target = incoming("Big.sorvanpack");
    target.getParentDirectory().createDirectory();
    ASSERT_TRUE(presets.exportPack("Big", target, &failure));
    EXPECT_EQ(failure, PresetManager::PackFailure::none);
    juce::ZipFile zip(target);
    // The details and the preset of exactly one mebibyte. The one a byte larger is left out, and
    // the export still succeeds.
    ASSERT_EQ(zip.getNumEntries(), 2);
    EXPECT_EQ(zip.getEntry(1)->filename, "Exactly.sorvan");

    // A folder without presets, and a target that can't be written, are told apart.
    write("Empty/notes.txt", "x");
    EXPECT_FALSE(presets.exportPack("Empty", incoming("e.sorvanpack"), &failure));
    EXPECT_EQ(failure, PresetManager::PackFailure::noPresets);
    // The folder "missing" doesn't exist, so the presets are found but the archive can't be
    // written.
    EXPECT_FALSE(presets.exportPack("Big", incoming("missing/folder/b.sorvanpack"), &failure));
    EXPECT_EQ(failure, PresetManager::PackFailure::writeFailed);
}
} // namespace plx
