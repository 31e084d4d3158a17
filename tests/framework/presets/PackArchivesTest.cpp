// Packs made to cost far more than their size: entries that share one stored stream, entries
// that inflate beyond what they declare, more entries or more declared bytes than a pack
// holds, and many entries of one name. The work is counted, not timed: archives opened,
// presets written, names looked up.
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "tests/framework/presets/PresetFixture.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

namespace plx
{
namespace
{
using sorvan::test::deflatedEntry;
using sorvan::test::sharingEntry;
using sorvan::test::zipBytes;
using sorvan::test::ZipEntry;

juce::MemoryBlock bytesOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

class PackArchivesTest : public test::PresetFixture
{
protected:
    juce::File incoming(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = root.root().getChildFile("incoming").getChildFile(name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }
};
} // namespace

TEST_F(PackArchivesTest, ArchivesOpenOnlyWithinTheLimitsAndWithEachEntryOnItsOwnData)
{
    const ZipLimits limits{4, 4000};
    const auto text = bytesOf(juce::String::repeatedString("x", 1000));
    std::vector<ZipEntry> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(deflatedEntry("e" + juce::String(i), text));
    auto five = four;
    five.push_back(deflatedEntry("e4", text));
    auto declaringMore = four;
    declaringMore[3].declared = 1001;
    auto sharing = four;
    sharing[3] = sharingEntry("e3", four, 1);
    // The second entry's header and data lie inside the first entry's stored bytes.
    const auto inner = zipBytes({{"inner", text, false, 1000}});
    const std::vector<ZipEntry> nested{
        {"outer", juce::MemoryBlock(inner.getData(), 30 + 5 + 1000), false, 1035},
        {"inner", text, false, 1000, -1, 30 + 5}};
    // A record that points at no local header reads as nothing and harms nothing.
    auto headless = four;
    headless[3] = {"e3", text, false, 1000, -1, 7};

    // A 32-bit field of the end record or of the last directory record, with `delta` added.
    const auto patched = [](juce::MemoryBlock bytes, bool lastRecord, int field, juce::uint32 delta) {
        auto* b = static_cast<juce::uint8*>(bytes.getData());
        const auto read = [b](size_t at) {
            return juce::uint32(b[at]) | juce::uint32(b[at + 1]) << 8 | juce::uint32(b[at + 2]) << 16 |
                   juce::uint32(b[at + 3]) << 24;
        };
        const auto end = bytes.getSize() - 22;
        const auto at = (lastRecord ? read(end + 16) + 3 * (46 + 2) : end) + size_t(field);
        const auto value = read(at) + delta;
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = juce::uint8(value >> (8 * k));
        return bytes;
    };
    const auto fourBytes = zipBytes(four);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        int opened; // entries of the opened archive, or -1 when it is refused
    } cases[] = {
        {"four", fourBytes, 4},
        {"five", zipBytes(five), -1},
        {"declaring more", zipBytes(declaringMore), -1},
        {"sharing", zipBytes(sharing), -1},
        {"nested", zipBytes(nested), -1},
        {"headless", zipBytes(headless), 4},
        // The last entry's data runs on into the directory.
        {"running on", patched(fourBytes, true, 20, 1), -1},
        // The end record counts an entry more than the directory lists.
        {"miscounted", patched(fourBytes, false, 8, 0x00010001), -1},
    };
    for (const auto& c : cases)
    {
        const auto archive = openZipArchive(incoming("case.zip", c.bytes), limits);
        EXPECT_EQ(archive == nullptr ? -1 : archive->getNumEntries(), c.opened) << c.name;
    }
}

TEST_F(PackArchivesTest, PacksThatShareTheirDataOrHoldTooMuchWriteNothing)
{
    const auto preset = bytesOf(presetText(2.0f));
    std::vector<ZipEntry> shared{deflatedEntry("P0.sorvan", preset)};
    for (int i = 1; i < 10; ++i)
        shared.push_back(sharingEntry("P" + juce::String(i) + ".sorvan", shared, 0));

    std::vector<ZipEntry> crowded;
    for (int i = 0; i <= packLimits.entries; ++i)
        crowded.push_back(
            {"P" + juce::String(i) + ".sorvan", preset, false, std::uint32_t(preset.getSize())});

    // Valid presets padded to a little under the 1 MiB each may hold: more of them than a
    // pack may declare in all, each on data of its own.
    auto padded = preset;
    padded.append(juce::String::repeatedString(" ", 1000000).toRawUTF8(), 1000000);
    const auto paddedEntry = deflatedEntry("", padded);
    std::vector<ZipEntry> large;
    for (int i = 0; i * juce::int64(padded.getSize()) <= packLimits.declaredBytes; ++i)
    {
        large.push_back(paddedEntry);
        large.back().name = "P" + juce::String(i) + ".sorvan";
    }

    // A preset that declares far less than it inflates to is read no further than declared.
    auto lying = deflatedEntry("lying.sorvan", padded);
    lying.declared = 100;
    const std::vector<ZipEntry> partly{lying, deflatedEntry("fine.sorvan", preset)};

    const auto files = juce::Array<juce::File>{
        incoming("Shared.sorvanpack", zipBytes(shared)), incoming("Crowded.sorvanpack", zipBytes(crowded)),
        incoming("Large.sorvanpack", zipBytes(large)), incoming("Partly.sorvanpack", zipBytes(partly))};
    const auto result = presets.importFiles(files, "User");

    EXPECT_EQ(
        result.messages,
        juce::StringArray({"Shared.sorvanpack isn't a Sorvan pack", "Crowded.sorvanpack isn't a Sorvan pack",
                           "Large.sorvanpack isn't a Sorvan pack", "lying isn't a Sorvan preset"}));
    EXPECT_EQ(result.names, juce::StringArray({"fine"}));
    EXPECT_EQ(result.packs, 1);
    // One folder's "pack.json" and one preset: no other file was written.
    juce::StringArray written;
    for (const auto& f : root.presets().findChildFiles(juce::File::findFiles, true))
        written.add(f.getRelativePathFrom(root.presets()));
    written.sort(false);
    EXPECT_EQ(written, juce::StringArray({"Partly/fine.sorvan", "Partly/pack.json"}));
}

TEST_F(PackArchivesTest, ManyEntriesOfOneNameAreNumberedAsBefore)
{
    write("A.sorvan", presetText(1.0f));
    const auto preset = bytesOf(presetText(2.0f));
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back({"A.sorvan", preset, false, std::uint32_t(preset.getSize())});
    const auto result = presets.importFiles({incoming("Same.sorvanpack", zipBytes(entries))}, "User");
    ASSERT_EQ(result.names.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(result.names[i], "A (" + juce::String(i + 2) + ")");
}

TEST(TakenNames, NumberingKeepsTheNumberedNamesAndCostsLinearLookups)
{
    TakenNames taken;
    for (const auto* name : {"Warm", "Cold (2)", "cold (4)"})
        taken.add(name);
    // Each name is taken once it is given, as the import does.
    const struct
    {
        const char* name;
        const char* free;
    } cases[] = {
        {"Bright", "Bright"}, {"Warm", "Warm (2)"}, {"WARM", "WARM (3)"},         {"Cold", "Cold"},
        {"Cold", "Cold (3)"}, {"cold", "cold (5)"}, {"Warm (2)", "Warm (2) (2)"}, {"Warm", "Warm (4)"}};
    for (const auto& c : cases)
    {
        const auto name = taken.firstFree(c.name);
        EXPECT_EQ(name, c.free) << c.name;
        taken.add(name);
    }

    // Thousands of clashes of one name: each number is looked up about once, where searching
    // from the start every time would look up n²/2 names.
    TakenNames many;
    many.add("Hall");
    constexpr int clashes = 5000;
    juce::String last;
    for (int i = 0; i < clashes; ++i)
    {
        last = many.firstFree("Hall");
        many.add(last);
    }
    EXPECT_EQ(last, "Hall (" + juce::String(clashes + 1) + ")");
    EXPECT_LE(many.lookups(), 2 * clashes + 1);
}
} // namespace plx
