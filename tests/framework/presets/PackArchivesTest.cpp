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
using sorvan::test::deflated;
using sorvan::test::deflatedEntry;
using sorvan::test::sharingEntry;
using sorvan::test::zipBytes;
using sorvan::test::ZipEntry;

juce::MemoryBlock bytesOf(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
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

class PackArchivesTest : public test::PresetFixture
{
};
} // namespace

TEST_F(PackArchivesTest, ArchivesOpenOnlyWithinTheLimitsAndWithEachEntryReadOnItsOwnData)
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
    // Entries the caller does not read ("x…" below): any number of them, declaring any
    // size, their data shared with a read entry's or nowhere at all.
    auto besides = four;
    besides.push_back({"x-large", text, false, 0xFFFFFFFF});
    besides.push_back(sharingEntry("x-sharing", four, 0));
    besides.push_back({"x-lost", text, false, 1000, -1, 0x7FFFFFFF});
    for (int i = 0; i < 5; ++i)
        besides.push_back({"x" + juce::String(i), text, false, 1000});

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
        int opened;        // entries of the opened archive, or -1 when it is refused
        int openedReading; // the same, when entries named "x…" are not read
    } cases[] = {
        {"four", fourBytes, 4, 4},
        {"five", zipBytes(five), -1, -1},
        {"declaring more", zipBytes(declaringMore), -1, -1},
        {"sharing", zipBytes(sharing), -1, -1},
        {"nested", zipBytes(nested), -1, -1},
        {"headless", zipBytes(headless), 4, 4},
        {"besides", zipBytes(besides), -1, 12},
        // The last entry's data runs on into the directory.
        {"running on", patched(fourBytes, true, 20, 1), -1, -1},
        // The end record counts an entry more than the directory lists.
        {"miscounted", patched(fourBytes, false, 8, 0x00010001), -1, -1},
    };
    const auto reads = [](const juce::String& name) { return !name.startsWith("x"); };
    for (const auto& c : cases)
    {
        const auto file = incoming("case.zip", c.bytes);
        const auto archive = openZipArchive(file, limits);
        EXPECT_EQ(!archive ? -1 : archive->getNumEntries(), c.opened) << c.name;
        const auto reading = openZipArchive(file, limits, reads);
        EXPECT_EQ(!reading ? -1 : reading->getNumEntries(), c.openedReading) << c.name;
    }
}

TEST_F(PackArchivesTest, PacksWhosePresetsShareTheirDataWriteNothingAndLyingOnesAreReadNoFurther)
{
    const auto preset = bytesOf(presetText(2.0f));
    std::vector<ZipEntry> shared{deflatedEntry("P0.sorvan", preset)};
    for (int i = 1; i < 10; ++i)
        shared.push_back(sharingEntry("P" + juce::String(i) + ".sorvan", shared, 0));

    // A preset that declares far less than it inflates to is read no further than declared.
    auto padded = preset;
    padded.append(juce::String::repeatedString(" ", 1000000).toRawUTF8(), 1000000);
    auto lying = deflatedEntry("lying.sorvan", padded);
    lying.declared = 100;
    const std::vector<ZipEntry> partly{lying, deflatedEntry("fine.sorvan", preset)};

    const auto files = juce::Array<juce::File>{incoming("Shared.sorvanpack", zipBytes(shared)),
                                               incoming("Partly.sorvanpack", zipBytes(partly))};
    const auto result = presets.importFiles(files, "User");

    EXPECT_EQ(result.messages,
              juce::StringArray({"Shared.sorvanpack isn't a Sorvan pack", "lying isn't a Sorvan preset"}));
    EXPECT_EQ(result.names, juce::StringArray({"fine"}));
    EXPECT_EQ(result.packs, 1);
    // One folder's "pack.json" and one preset: no other file was written.
    juce::StringArray written;
    for (const auto& f : root.presets().findChildFiles(juce::File::findFiles, true))
        written.add(f.getRelativePathFrom(root.presets()));
    written.sort(false);
    EXPECT_EQ(written, juce::StringArray({"Partly/fine.sorvan", "Partly/pack.json"}));
}

TEST_F(PackArchivesTest, WhatAPackHoldsBesideItsPresetsCostsItNothing)
{
    // Presets beside a recording larger than all a pack's presets may inflate to, thousands
    // of other entries, entries that share data or declare sizes they don't hold, and a
    // hidden preset: none of those is read.
    const auto preset = bytesOf(presetText(2.0f));
    juce::MemoryBlock second(1 << 20);
    second.fillWith(0);
    const auto recording = deflated(second, 17);
    std::vector<ZipEntry> entries{{"demo.wav", recording, true, std::uint32_t(17) << 20},
                                  deflatedEntry("Halls/A.sorvan", preset),
                                  deflatedEntry("__MACOSX/._A.sorvan", bytesOf("not a preset")),
                                  deflatedEntry("B.sorvan", preset)};
    entries.push_back(sharingEntry("demo copy.wav", entries, 0));
    entries.push_back({"lost.txt", {}, false, 0xFFFFFFFF, -1, 0x7FFFFFFF});
    for (int i = 0; i < 10000; ++i)
        entries.push_back({"notes/" + juce::String(i) + ".txt", bytesOf("x"), false, 1});
    entries.push_back(deflatedEntry("C.sorvan", preset));
    const auto file = incoming("Demo.sorvanpack", zipBytes(entries));

    const auto result = presets.importFiles({file}, "User");
    EXPECT_EQ(result.names, juce::StringArray({"A", "B", "C"}));
    EXPECT_EQ(result.messages, juce::StringArray());
}

TEST_F(PackArchivesTest, APackIsImportedUpToWhatItMayTakeAndThenSaysSo)
{
    // Small limits in place of the product's, which the tests below and the costliest pack
    // show at full size.
    const auto preset = presetText(2.0f);
    const auto padded = preset + juce::String::repeatedString(" ", 10000);
    const juce::int64 paddedSize = padded.getNumBytesAsUTF8(), writtenSize = textFileSize(preset);
    struct Case
    {
        const char* name;
        PackBudget limits;
        int entries;
        juce::String text;
        int written;
    };
    const Case cases[] = {
        {"Counted", {5, 1 << 20, 1 << 20, 1 << 20}, 7, preset, 5},
        // Read bytes count, whatever is written: each padded entry writes the short preset.
        {"Inflated", {100, 1 << 20, 3 * paddedSize + paddedSize / 2, 1 << 20}, 5, padded, 3},
        {"Written", {100, 1 << 20, 1 << 20, 4 * writtenSize + writtenSize / 2}, 6, preset, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<juce::String, juce::String>> entries;
        for (int i = 0; i < c.entries; ++i)
            entries.emplace_back("P" + juce::String(i) + ".sorvan", c.text);
        entries.emplace_back("readme.txt", c.text);
        const auto file = incoming(juce::String(c.name) + ".sorvanpack", zipBytes(storedEntries(entries)));
        const auto result = presets.importFiles({file}, "User", c.limits);
        EXPECT_EQ(result.names.size(), c.written);
        EXPECT_EQ(result.messages,
                  juce::StringArray(juce::String(c.name) + ".sorvanpack holds more than a pack may: " +
                                    juce::String(c.entries - c.written) +
                                    " of its presets weren't imported"));
    }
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
    // The costliest pack a pack may be, with one preset more than it may hold; and 1,260
    // presets of 4,090 values in 64 MiB, which took 12 to 47 s to import and wrote 99 MB
    // when nothing but the archive was bounded: each is refused once read, and they are read
    // only up to the bytes a pack may inflate to.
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
    const auto heavyRead = int(budget.inflated / heavyEntry.declared);
    const auto outcome = sorvan::test::runInChild(
        [&] {
            const auto result = presets.importFiles({costly, heavy}, "User");
            const auto& m = result.messages;
            return result.names.size() == budget.presets && m.size() == 3 + heavyRead &&
                   m[0] ==
                       "Costly.sorvanpack holds more than a pack may: 1 of its presets weren't imported" &&
                   m[1] == "H0 isn't a Sorvan preset" &&
                   m[m.size() - 2] ==
                       "Heavy.sorvanpack holds more than a pack may: " + juce::String(1260 - heavyRead) +
                           " of its presets weren't imported" &&
                   m[m.size() - 1] == "Heavy.sorvanpack holds no Sorvan presets" &&
                   bytesUnder(root.presets()) <= budget.written + 1000; // and the two "pack.json"
        },
        int(importSecondsBound) * 2);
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
    const int bigPresets = int(budget.written / 900000);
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
        EXPECT_LE(bytesUnder(root.presets().getChildFile(c.name)), budget.written + 1000);
    }
}

TEST_F(PackArchivesTest, APackIsExportedExactlyWhenItImportsWhole)
{
    for (const float decay : {1.0f, 2.25f, 12.5f})
        write("Three/" + juce::String(decay) + ".sorvan", presetText(decay));
    const auto whole = root.root().getChildFile("incoming/Three.sorvanpack");
    whole.getParentDirectory().createDirectory();
    ASSERT_TRUE(presets.exportPack("Three", whole));

    using Failure = PresetManager::PackFailure;
    struct Limit
    {
        const char* name;
        std::function<void(PackBudget&, juce::int64)> set;
        juce::int64 most;
        Failure failure;
    };
    const PackBudget product;
    const Limit limits[] = {
        {"presets", [](PackBudget& b, juce::int64 n) { b.presets = int(n); }, product.presets,
         Failure::tooMany},
        {"values", [](PackBudget& b, juce::int64 n) { b.values = int(n); }, product.values,
         Failure::tooLarge},
        {"inflated", [](PackBudget& b, juce::int64 n) { b.inflated = n; }, product.inflated,
         Failure::tooLarge},
        {"written", [](PackBudget& b, juce::int64 n) { b.written = n; }, product.written, Failure::tooLarge},
    };
    // A target that can't be written: the export then fails only once it has charged every
    // preset, and without compressing a byte.
    const auto unwritable = root.root().getChildFile("incoming/missing/Three.sorvanpack");
    const auto exportFailure = [&](const PackBudget& b) {
        auto failure = Failure::none;
        EXPECT_FALSE(presets.exportPack("Three", unwritable, &failure, b));
        return failure;
    };
    for (const auto& l : limits)
    {
        SCOPED_TRACE(l.name);
        const auto with = [&l](juce::int64 n) {
            PackBudget b;
            l.set(b, n);
            return b;
        };
        // The least limit the export takes the folder at, and the one below it.
        juce::int64 low = 0, high = l.most;
        while (low + 1 < high)
        {
            const auto mid = (low + high) / 2;
            (exportFailure(with(mid)) == Failure::writeFailed ? high : low) = mid;
        }
        EXPECT_EQ(exportFailure(with(low)), l.failure);

        // The import takes the pack whole at that limit, and not below it.
        const auto taken = presets.importFiles({whole}, "User", with(high));
        EXPECT_EQ(taken.names.size(), 3);
        EXPECT_EQ(taken.messages, juce::StringArray());
        const auto cut = presets.importFiles({whole}, "User", with(low));
        EXPECT_LT(cut.names.size(), 3);
        EXPECT_TRUE(cut.messages[0].contains(" holds more than a pack may: ")) << cut.messages[0];
    }
}

TEST_F(PackArchivesTest, AFolderHoldingAPresetTheImportRefusesIsNotExported)
{
    // It loads from the folder (a preset file may hold more values than the import takes of
    // one), so only a pack without it would import whole.
    juce::String properties;
    for (int i = 0; i <= maxImportValues; ++i)
        properties << (i > 0 ? ", " : "") << "\"p" << i << "\": " << i;
    const auto large = "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {}, \"state\": "
                       "[{\"type\": \"Extra\", \"properties\": {" +
                       properties + "}}]}\n";
    ASSERT_TRUE(presets.parsePreset(large).isValid());
    write("Odd/Large.sorvan", large);
    write("Odd/Small.sorvan", presetText(2.0f));

    auto failure = PresetManager::PackFailure::none;
    const auto target = root.root().getChildFile("Odd.sorvanpack");
    EXPECT_FALSE(presets.exportPack("Odd", target, &failure));
    EXPECT_EQ(failure, PresetManager::PackFailure::tooLarge);
    EXPECT_FALSE(target.exists());
}
} // namespace plx
