// What one preset operation costs on the message thread, for presets at the size limit: CPU
// time, wall time and the process's peak memory, through the product's own processor (its
// parameters and its migration hook), so the figure is what a user waits for.
//
//   sorvan_preset_import_cost CASE OPERATION
//
// CASE, each text just under 1 MiB:
//   blob      a preset whose extra state holds one string of about a megabyte
//   settings  a preset whose "parameters" hold 80,000 settings
//   xml       an old XML preset with one PARAM element per 30 bytes
//   lines     settings lines ("[id = value]"), one per setting, 80,000 of them
//   worst     (with "pack" only) the pack that costs an import the most within what a pack
//             may take: as many presets as it may hold, sharing out the values it may hold
//   saved     (with "pack" only) 2,000 presets as the product saves them
//   listed    (with "pack" only) as many entries as a pack's directory can list, 65,535, each
//             the shortest preset: the import looks at every one and reads as many as a pack
//             may take
// OPERATION:
//   import    the browser's import of the file, then the load of the one preset it wrote
//   pack      the import of a pack holding the text as one preset
//   paste     the paste of the text
//   load      loading the text as a user preset file
//   startup   a new instance finding the text as an old XML preset in its folder
//
// Run each in a process of its own: the peak memory is the process's.
//
//   sorvan_preset_import_cost dump FOLDER
//
// writes what the preset writers make of every factory preset (the clipboard copy, the saved
// file, its import, a paste of the copy) and of one preset of awkward names and extra state,
// and the entries of a pack exported from them: two builds' folders compared with diff -r
// show whether a change to the writers changed a byte.
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/PresetPacks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1.0e-9;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

juce::int64 bytesUnder(const juce::File& folder)
{
    juce::int64 total = 0;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true))
        total += f.getSize();
    return total;
}

juce::String caseText(const juce::String& name)
{
    constexpr int limit = 1048576 - 64;
    juce::MemoryOutputStream out;
    if (name == "blob")
    {
        out << "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {\"decay\": 2}, \"state\": "
               "[{\"type\": \"Big\", \"properties\": {\"blob\": \"";
        while (out.getDataSize() < (size_t)limit - 8)
            out << "x";
        out << "\"}}]}";
    }
    else if (name == "settings")
    {
        out << "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {";
        for (int i = 0; i < 80000; ++i)
            out << (i > 0 ? "," : "") << "\"p" << i << "\":1";
        out << "}}";
    }
    else if (name == "xml")
    {
        out << "<SorvanState pluginName=\"Sorvan\">";
        for (int i = 0; out.getDataSize() < (size_t)limit - 64; ++i)
            out << "<PARAM id=\"p" << i << "\" value=\"1\"/>";
        out << "</SorvanState>";
    }
    else if (name == "lines")
    {
        for (int i = 0; i < 80000; ++i)
            out << "[decay = 1." << (i % 10) << "]\n";
    }
    return out.toString();
}

// The writers' output for every factory preset and one awkward preset, in `dir`.
int dump(const juce::File& dir)
{
    dir.createDirectory();
    const auto root = juce::File::createTempFile("preset-dump");
    root.createDirectory();
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    auto& presets = static_cast<SorvanAudioProcessor&>(*processor).presets;
    const auto presetsFolder = root.getChildFile("Quenlid/Sorvan/Presets");
    const auto copyFile = [&dir](const juce::File& f, const juce::String& name) {
        f.copyFileTo(dir.getChildFile(name));
    };
    for (int i = 0; i < (int)presets.factories.size(); ++i)
    {
        presets.applyFactory(i);
        const auto tag = juce::String(i).paddedLeft('0', 2);
        dir.getChildFile("copy-" + tag)
            .replaceWithText(presets.presetToJson(presets.currentPreset(), presets.getName()), false, false,
                             nullptr);
        const auto saved = presetsFolder.getChildFile("F" + tag + ".sorvan");
        presets.saveUser(saved);
        copyFile(saved, "saved-" + tag);
        const auto result = presets.importFiles({saved}, "User");
        if (result.files.size() == 1)
            copyFile(result.files.getFirst(), "imported-" + tag);
        presets.pastePreset(presets.presetToJson(presets.currentPreset(), "x"));
        dir.getChildFile("paste-" + tag)
            .replaceWithText(presets.presetToJson(presets.currentPreset(), {}), false, false, nullptr);
    }
    juce::ValueTree odd("SorvanState");
    juce::ValueTree child("PARAM");
    child.setProperty("id", juce::String::fromUTF8("d\xc3\xa9\"cay\x01\t\\/\xf0\x9f\x8e\xb5"), nullptr);
    child.setProperty("value", 1.5, nullptr);
    odd.appendChild(child, nullptr);
    juce::ValueTree extra("Extra");
    extra.setProperty("s", juce::String::fromUTF8("a\x1f\x7f\xe2\x82\xac\r\n\"x\""), nullptr);
    extra.setProperty("i", 3, nullptr);
    extra.setProperty("d", 0.1, nullptr);
    extra.setProperty("b", true, nullptr);
    extra.appendChild(juce::ValueTree("Inner"), nullptr);
    odd.appendChild(extra, nullptr);
    const auto oddText = presets.presetToJson(odd, juce::String::fromUTF8("N\xc3\xa4me\n"));
    dir.getChildFile("odd").replaceWithText(oddText, false, false, nullptr);
    presetsFolder.getChildFile("odd.sorvan").replaceWithText(oddText + "\r\r\n", false, false, nullptr);
    const auto result = presets.importFiles({presetsFolder.getChildFile("odd.sorvan")}, "User");
    if (result.files.size() == 1)
        copyFile(result.files.getFirst(), "odd-imported");
    presets.exportPack("User", dir.getChildFile("pack.sorvanpack"));
    juce::ZipFile zip(dir.getChildFile("pack.sorvanpack"));
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
        juce::MemoryBlock bytes;
        in->readIntoMemoryBlock(bytes);
        dir.getChildFile("entry-" + zip.getEntry(i)->filename)
            .replaceWithData(bytes.getData(), bytes.getSize());
    }
    dir.getChildFile("pack.sorvanpack").deleteFile();
    processor.reset();
    root.deleteRecursively();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s blob|settings|xml|lines|worst|saved|listed import|pack|paste|load|startup\n",
                     argv[0]);
        return 2;
    }
    const juce::String caseName(argv[1]), operation(argv[2]);
    if (caseName == "dump")
        return dump(juce::File(operation));

    const auto root = juce::File::createTempFile("preset-cost");
    root.createDirectory();
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
    const auto presetsFolder = root.getChildFile("Quenlid/Sorvan/Presets");
    presetsFolder.createDirectory();
    const auto incoming = root.getChildFile("incoming");
    incoming.createDirectory();

    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor;
    if (operation != "startup")
        processor.reset(createPluginFilter());

    const auto presets = [&processor]() -> plx::PresetManager& {
        return static_cast<SorvanAudioProcessor&>(*processor).presets;
    };
    const bool wholePack = caseName == "worst" || caseName == "saved" || caseName == "listed";
    if (wholePack && operation != "pack")
        return 2;
    auto text = wholePack ? juce::String() : caseText(caseName);
    if (text.isEmpty() && !wholePack)
        return 2;
    const auto extension = caseName == "xml" ? juce::String(".xml") : juce::String(".sorvan");
    std::vector<std::pair<juce::String, juce::String>> entries;
    if (caseName == "worst")
        entries = sorvan::test::costliestPack();
    else if (caseName == "saved")
        entries = sorvan::test::savedPack(presets(), 2000);
    else if (caseName == "listed")
        for (int n = 0; n < 65535; ++n)
            entries.emplace_back("L" + juce::String(n) + ".sorvan", "{\"plugin\":\"Sorvan\",\"parameters\":{}}");
    else
        entries.emplace_back("Case" + extension, text);

    const double memoryBefore = peakMegabytes();
    double cpuStart = cpuSeconds();
    double wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::String outcome;

    if (operation == "import")
    {
        const auto file = incoming.getChildFile("Case" + extension);
        file.replaceWithText(text, false, false, nullptr);
        const auto result = presets().importFiles({file}, "User");
        if (result.packs == 0 && result.files.size() == 1)
            presets().loadUser(result.files.getFirst());
        outcome = result.names.joinIntoString(", ") + " | " + result.messages.joinIntoString(", ");
    }
    else if (operation == "pack")
    {
        const auto file = incoming.getChildFile("Case.sorvanpack");
        {
            // Thousands of entries are stored as they are: compressing each takes the
            // compressor's whole set-up.
            juce::ZipFile::Builder builder;
            for (const auto& [name, entryText] : entries)
                builder.addEntry(
                    new juce::MemoryInputStream(entryText.toRawUTF8(), entryText.getNumBytesAsUTF8(), true),
                    wholePack ? 0 : 9, name, juce::Time::getCurrentTime());
            juce::FileOutputStream out(file);
            builder.writeToStream(out, nullptr);
        }
        // Only the pack's own import is measured: building it is the bench's work.
        text = {};
        entries.clear();
        const juce::int64 packBytes = file.getSize();
        cpuStart = cpuSeconds();
        wallStart = juce::Time::getMillisecondCounterHiRes();
        const auto result = presets().importFiles({file}, "User");
        outcome = juce::String(result.names.size()) + " presets, " + juce::String(result.messages.size()) +
                  " messages, " + juce::String(bytesUnder(presetsFolder) >> 10) +
                  " KiB written from a pack of " + juce::String(packBytes >> 10) + " KiB | " +
                  result.messages.joinIntoString(", ");
    }
    else if (operation == "paste")
    {
        outcome = presets().pastePreset(text);
        if (outcome.isEmpty())
            outcome = "pasted";
    }
    else if (operation == "load")
    {
        const auto file = presetsFolder.getChildFile("Case.sorvan");
        file.replaceWithText(text, false, false, nullptr);
        presets().loadUser(file);
        outcome = presets().getName();
    }
    else if (operation == "startup")
    {
        presetsFolder.getChildFile("Case.xml").replaceWithText(text, false, false, nullptr);
        processor.reset(createPluginFilter());
        outcome = presetsFolder.getChildFile("Case.sorvan").existsAsFile() ? "converted" : "not converted";
    }
    else
        return 2;

    const double cpu = cpuSeconds() - cpuStart;
    const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    std::printf("%s %s: %.3f s CPU, %.3f s wall, peak %.0f MB (%.0f MB before) -> %s\n", argv[1], argv[2],
                cpu, wall, peakMegabytes(), memoryBefore, outcome.substring(0, 160).toRawUTF8());
    processor.reset();
    root.deleteRecursively();
    return 0;
}
