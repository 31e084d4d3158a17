// Packs made to cost far more than their size: entries that share one stored stream, entries
// that inflate beyond what they declare, more entries or more declared bytes than a pack
// holds, and many entries of one name. The work is counted, not timed: archives opened,
// presets written, names looked up.
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "tests/framework/presets/PresetFixture.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/PresetPacks.h"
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

// Stored entries: building thousands of compressed ones would cost the test more than the
// import it measures.
std::vector<ZipEntry> storedEntries(const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    std::vector<ZipEntry> stored;
    for (const auto& [name, text] : entries)
        stored.push_back({name, bytesOf(text), false, std::uint32_t(text.getNumBytesAsUTF8())});
    return stored;
}

juce::int64 bytesUnder(const juce::File& folder)
{
    juce::int64 total = 0;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
        total += f.getSize();
    return total;
}

// Processor time of the child that imports. Instrumented builds run several times slower, by
// how much depends on the machine (10.6 s was seen on a slow 2-core one): their bound only has
// to tell today's import from the unbounded one, which took 22.7 s as released.
#if defined(__SANITIZE_ADDRESS__)
constexpr double importSecondsBound = 30.0;
#else
constexpr double importSecondsBound = 2.0;
#endif

TEST_F(PackArchivesTest, TheCostliestPacksImportWithinBoundedWork)
{
    // The costliest pack a pack may be, with one preset more than it may hold; and the pack
    // that was costliest within the archive limits alone, 1,260 presets of 4,090 values in
    // 64 MiB, which took 12 to 47 s to import and wrote 99 MB.
    auto entries = sorvan::test::costliestPack();
    entries.emplace_back("Extra.sorvan", presetText(2.0f));
    const auto costly = incoming("Costly.sorvanpack", zipBytes(storedEntries(entries)));

    juce::MemoryOutputStream heavyText;
    heavyText << "{\"plugin\": \"Sorvan\", \"parameters\": {\"k0\": 1";
    for (int i = 1; i < 4090; ++i)
        heavyText << ",\n\"k" << i << "\": 1";
    heavyText << "}}";
    const auto heavyEntry = deflatedEntry("", bytesOf(heavyText.toString()));
    std::vector<ZipEntry> heavyEntries(1260, heavyEntry);
    for (size_t i = 0; i < heavyEntries.size(); ++i)
        heavyEntries[i].name = "H" + juce::String(int(i)) + ".sorvan";
    const auto heavy = incoming("Heavy.sorvanpack", zipBytes(heavyEntries));

    const PackBudget budget;
    const juce::StringArray messages{
        "Costly.sorvanpack holds more than a pack may: 1 of its presets weren't imported",
        "Heavy.sorvanpack isn't a Sorvan pack"};
    const auto outcome = sorvan::test::runInChild([&] {
        const auto result = presets.importFiles({costly, heavy}, "User");
        return result.names.size() == budget.presets && result.messages == messages &&
               bytesUnder(root.presets()) <= budget.bytes + 1000; // and "pack.json"
    }, int(importSecondsBound) * 2);
    EXPECT_TRUE(outcome.ok);
    EXPECT_LT(outcome.seconds, importSecondsBound);
}

TEST_F(PackArchivesTest, APackStopsWhereItHasTakenItsValuesOrItsBytes)
{
    const PackBudget budget;
    const auto withKeys = [](const juce::String& plugin, int keys, int keyLength) {
        juce::MemoryOutputStream out;
        out << "{\"plugin\": \"" << plugin << "\", \"parameters\": {";
        for (int i = 0; i < keys; ++i)
            out << (i > 0 ? ", \"" : "\"") << i << juce::String::repeatedString("k", keyLength) << "\": 1";
        out << "}}";
        return out.toString();
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> entries;
        int written;
        int left;
    };
    std::vector<Case> cases(2);
    // Presets of the most values one may hold, every other one another product's: those are
    // read all the same, and count.
    const int fullPresets = budget.values / maxImportValues;
    cases[0] = {"Values", {}, fullPresets / 2, 1};
    for (int i = 0; i <= fullPresets; ++i)
        cases[0].entries.emplace_back("V" + juce::String(i) + ".sorvan",
                                      withKeys(i % 2 == 0 ? "Sorvan" : "Other", maxImportValues - 2, 0));
    // Presets of one long setting, each near the most a preset file may hold.
    const int bigPresets = int(budget.bytes / 900000);
    cases[1] = {"Bytes", {}, bigPresets, 2};
    for (int i = 0; i < bigPresets + 2; ++i)
        cases[1].entries.emplace_back("B" + juce::String(i) + ".sorvan", withKeys("Sorvan", 1, 900000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = incoming(juce::String(c.name) + ".sorvanpack", zipBytes(storedEntries(c.entries)));
        const auto result = presets.importFiles({file}, "User");
        EXPECT_EQ(result.names.size(), c.written);
        EXPECT_EQ(result.messages[result.messages.size() - 1],
                  juce::String(c.name) + ".sorvanpack holds more than a pack may: " + juce::String(c.left) +
                      " of its presets weren't imported");
        EXPECT_LE(bytesUnder(root.presets().getChildFile(c.name)), budget.bytes + 1000);
    }
}
} // namespace plx
