// Names that come from outside as bytes (file and folder names on disk, pack entry names,
// "pack.json"): one rule makes them well-formed before anything looks at them, files on disk
// are still reached under the names they have there, and every writer writes only what reads
// back.
#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonText.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"
#include "tests/framework/presets/PresetFixture.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

namespace plx
{
namespace
{
#define FFFD "\xEF\xBF\xBD"

// The bytes as they stand: String::fromUTF8 without a size writes past its buffer for some.
juce::String utf8(const char* bytes)
{
    return juce::String::fromUTF8(bytes, int(std::strlen(bytes)));
}

juce::StringArray list(std::initializer_list<juce::String> strings)
{
    juce::StringArray array;
    for (const auto& s : strings)
        array.add(s);
    return array;
}

bool isWellFormed(const juce::String& text)
{
    return wellFormedText(text) == text;
}

// Files and folders made by their bytes: the framework's File is not handed every name here.
std::string pathOf(const juce::File& folder, const char* name)
{
    return std::string(folder.getFullPathName().toRawUTF8()) + "/" + name;
}

void writeRaw(const std::string& path, const juce::String& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
    std::fclose(f);
}

bool existsRaw(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A character the framework's strings carry but that is no Unicode scalar value.
juce::String withCharacter(const juce::String& before, juce::juce_wchar c)
{
    return before + juce::String::charToString(c);
}

juce::MemoryBlock blockOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

class OutsideNamesTest : public test::PresetFixture
{
};
} // namespace

TEST(OneRule, MalformedBytesAreMendedAlikeWhereverTheyComeFrom)
{
    const struct
    {
        const char* bytes;
        const char* mended;
        bool whole; // the framework's strings step through them as they should
    } cases[] = {
        {"Hall \xED\xA0\x80", "Hall " FFFD, true},         // U+D800 as UTF-8
        {"Hall \xED\xB0\x80", "Hall " FFFD, true},         // U+DC00
        {"Far \xF4\x90\x80\x80", "Far " FFFD, true},       // U+110000
        {"\xF7\xBF\xBF\xBF", FFFD, true},                  // far past U+10FFFF
        {"\xED\xA0\x80\xED\xB0\x80", FFFD FFFD, true},     // a pair spelled apart
        {"\360abc", FFFD "abc", false},                    // a lead cut short
        {"\xED\xA0x", FFFD FFFD "x", false},               // a surrogate cut short
        {"\xC0\x80", FFFD FFFD, false},                    // overlong NUL
        {"a\xE0\x80\257b", "a" FFFD FFFD FFFD "b", false}, // overlong slash
        {"\x80", FFFD, false},                             // a lone continuation
        {"Caf\xE9", "Caf" FFFD, false},                    // Latin-1
        {"x\xFF\xFE", "x" FFFD FFFD, false},
        {"\xED\x9F\xBF \xF4\x8F\xBF\xBF", "\xED\x9F\xBF \xF4\x8F\xBF\xBF", true}, // U+D7FF, U+10FFFF
    };
    for (const auto& c : cases)
    {
        const auto bytes = utf8(c.bytes);
        const auto mended = utf8(c.mended);
        EXPECT_EQ(decodeText(c.bytes, std::strlen(c.bytes)), mended) << c.bytes;
        EXPECT_EQ(wellFormedText(bytes), mended) << c.bytes;
        EXPECT_EQ(cleanName(bytes, "Fallback", 240), mended) << c.bytes;
        EXPECT_EQ(hasWholeCharacters(bytes), c.whole) << c.bytes;
        EXPECT_EQ(fileNameOf(juce::File::createFileWithoutCheckingPath("/in/" + bytes + ".sorvan")),
                  mended + ".sorvan")
            << c.bytes;
    }
    // What the framework's strings carry: each character one U+FFFD.
    for (const juce::juce_wchar c : {0xD800, 0xDC00, 0xDFFF, 0x110000})
        EXPECT_EQ(wellFormedText(withCharacter("A", c)), utf8("A" FFFD)) << int(c);
    const juce::juce_wchar utf16[] = {'A', 0xDC00, 0};
    const auto utf16Text = juce::String(juce::CharPointer_UTF32(utf16));
    juce::MemoryOutputStream utf16Bytes;
    utf16Bytes.writeText(utf16Text, true, true, nullptr);
    EXPECT_EQ(decodeText(utf16Bytes.getData(), utf16Bytes.getDataSize()), utf8("A" FFFD));
}

TEST_F(OutsideNamesTest, PresetsAndFoldersOnDiskAreListedFoundLoadedAndSavedUnderTheirMendedNames)
{
    const auto text = presetText(4.0f);
    const auto presetsFolder = root.presets();
    presetsFolder.createDirectory();
    writeRaw(pathOf(presetsFolder, "Hall \xED\xB0\x80.sorvan"), text);
    writeRaw(pathOf(presetsFolder, "Far \xF4\x90\x80\x80.sorvan"), text);
    ASSERT_EQ(::mkdir(pathOf(presetsFolder, "Pads \xED\xA0\x80").c_str(), 0755), 0);
    writeRaw(pathOf(presetsFolder, "Pads \xED\xA0\x80/Warm.sorvan"), text);
    // Names the framework's strings can't step through: the framework's own listing writes
    // past a buffer for the first. Left out, and left alone.
    const std::string cutShort = pathOf(presetsFolder, "\360abc\360abc\360abc\360abc\360abc\360abc.sorvan");
    writeRaw(cutShort, text);
    ASSERT_EQ(::mkdir(pathOf(presetsFolder, "Caf\xE9").c_str(), 0755), 0);
    writeRaw(pathOf(presetsFolder, "Caf\xE9/Cold.sorvan"), text);

    juce::StringArray listed;
    for (const auto& file : presets.getUserPresets())
    {
        listed.add(baseNameOf(file));
        EXPECT_TRUE(file.existsAsFile()) << file.getFullPathName();
    }
    EXPECT_EQ(listed, list({utf8("Far " FFFD), utf8("Hall " FFFD), "Warm"}));
    EXPECT_EQ(presets.getFolders(), list({utf8("Pads " FFFD)}));

    const auto hall = utf8("Hall " FFFD);
    const auto file = presets.getUserFile(hall);
    EXPECT_EQ(file.getFullPathName(), utf8(pathOf(presetsFolder, "Hall \xED\xB0\x80.sorvan").c_str()));
    EXPECT_FALSE(presets.isNameAvailable(hall));
    presets.loadUser(file);
    EXPECT_EQ(presets.getName(), hall);
    EXPECT_NEAR(processor.plain("decay"), 4.0f, 1e-4f);
    presets.setFavourite(hall, true);
    EXPECT_TRUE(presets.isFavourite(hall));

    // Saved again over the same file, under a name that differs from it only as it is spelled.
    processor.setPlain("decay", 6.0f);
    ASSERT_TRUE(presets.saveUser(plainChild(presetsFolder, hall + ".sorvan")));
    EXPECT_EQ(presets.getName(), hall);
    EXPECT_EQ(presets.getUserPresets().size(), 3);
    EXPECT_TRUE(presets.parsePreset(file.loadFileAsString()).isValid());
    EXPECT_NE(file.loadFileAsString(), text);

    const auto warm = presets.getUserFile("Warm");
    EXPECT_EQ(presets.getCategoryOf(warm), utf8("Pads " FFFD));
    EXPECT_TRUE(presets.isInUserFolders(warm));
    EXPECT_EQ(presets.getFolder(utf8("Pads " FFFD)), warm.getParentDirectory());
    EXPECT_TRUE(existsRaw(cutShort));
}

TEST_F(OutsideNamesTest, PackEntryNamesAreMendedBeforeAnythingLooksAtThem)
{
    const auto preset = blockOf(presetText(3.0f));
    const auto repeated = juce::String::repeatedString(utf8("\360abc"), 8);
    const struct
    {
        juce::String entry, name;
    } presetEntries[] = {
        {repeated + ".sorvan", juce::String::repeatedString(utf8(FFFD "abc"), 8)},
        {utf8("Hall \xED\xA0\x80.sorvan"), utf8("Hall " FFFD)},
        {utf8("Room \xED\xB0\x80.sorvan"), utf8("Room " FFFD)},
        {utf8("dir\xC0/Far \xF4\x90\x80\x80.sorvan"), utf8("Far " FFFD)},
    };
    std::vector<sorvan::test::ZipEntry> entries{
        sorvan::test::deflatedEntry("pack.json",
                                    blockOf("{\"plugin\": \"Sorvan\", \"name\": \"Pack \\udc00\", "
                                            "\"author\": \"A \\udc00\"}")),
        sorvan::test::deflatedEntry(repeated, preset)};
    juce::StringArray names{"pack.json", juce::String::repeatedString(utf8(FFFD "abc"), 8)};
    for (const auto& e : presetEntries)
    {
        entries.push_back(sorvan::test::deflatedEntry(e.entry, preset));
        names.add(e.name == utf8("Far " FFFD) ? utf8("dir" FFFD "/Far " FFFD ".sorvan") : e.name + ".sorvan");
    }
    const auto file = incoming("Names.sorvanpack", sorvan::test::zipBytes(entries));

    // Every name the walk hands on, and every name the archive keeps, is well-formed.
    juce::StringArray handed;
    const auto archive = openZipArchive(file, {10, 1 << 20}, [&handed](const juce::String& name) {
        handed.add(name);
        return true;
    });
    ASSERT_TRUE(archive);
    EXPECT_EQ(handed, names);
    EXPECT_EQ(archive.names, names);
    EXPECT_EQ(presets.openPack(file).names, names);

    const auto result = presets.importFiles({file}, "User");
    juce::StringArray imported;
    for (const auto& e : presetEntries)
        imported.add(e.name);
    EXPECT_EQ(result.names, imported);
    for (const auto& f : result.files)
        EXPECT_TRUE(f.existsAsFile()) << f.getFullPathName();
    ASSERT_EQ(result.folders.size(), 1);
    EXPECT_EQ(fileNameOf(result.folders[0]), utf8("Pack " FFFD));
    juce::var installed;
    ASSERT_TRUE(readJson(result.folders[0].getChildFile("pack.json").loadFileAsString(), installed));
    EXPECT_EQ(installed["name"].toString(), utf8("Pack " FFFD));
    EXPECT_EQ(installed["author"].toString(), utf8("A " FFFD));
}

TEST_F(OutsideNamesTest, WritersWriteOnlyWellFormedTextThatReadsBack)
{
    const auto odd = withCharacter(withCharacter(withCharacter("Odd ", 0xD800), 0xDC00), 0x110000);
    const auto mended = utf8("Odd " FFFD FFFD FFFD);

    // The JSON writer of preset files and of an installed pack's "pack.json".
    auto* info = new juce::DynamicObject();
    info->setProperty("name", odd);
    info->setProperty(juce::Identifier(odd), odd);
    const auto json = json::multiLine(juce::var(info));
    EXPECT_TRUE(isWellFormed(json));
    juce::var read;
    ASSERT_TRUE(readJson(json, read));
    EXPECT_EQ(read["name"].toString(), mended);
    EXPECT_EQ(read[juce::Identifier(mended)].toString(), mended);
    ASSERT_TRUE(readJson(presets.presetToJson(presets.currentPreset(), odd), read));
    EXPECT_EQ(read["name"].toString(), mended);

    // The settings file: read back by the next start, as it is in memory meanwhile.
    presets.setFavourite(odd, true);
    const auto settingsFile = root.productFolder().getChildFile("Sorvan.settings");
    EXPECT_TRUE(isWellFormed(settingsFile.loadFileAsString()));
    EXPECT_EQ(PresetManager::settingsFor("Sorvan").getValue("favourites"), mended);
    juce::PropertiesFile::Options options;
    options.ignoreCaseOfKeyNames = false;
    SharedSettingsFile again(settingsFile, options, 1000);
    EXPECT_EQ(again.getValue("favourites"), mended);
    EXPECT_FALSE(settingsFile.getSiblingFile("Sorvan.settings.unreadable").exists());
}
} // namespace plx

#undef FFFD
