#include "engine/KnobLaws.h"
#include "engine/Reverb.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "plugin/NoteValues.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/support/PresetPacks.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

namespace sorvan::test
{
namespace
{
/** The shared settings object every instance reads; the test's temporary home holds it. */
juce::PropertiesFile& sharedSettings()
{
    return plx::PresetManager::settingsFor("Sorvan");
}

float plainOf(SorvanAudioProcessor& processor, const juce::String& id)
{
    auto& p = parameter(processor, id);
    return p.convertFrom0to1(p.getValue());
}

/** An older preset: a fixed voicing with the old square-law modulation and no ducking switch. */
juce::ValueTree olderPreset()
{
    return treeOf({{"decay", 4.0}, {"type", 1.0}, {"modulation", 0.5}, {"ducking", 0.0}});
}

/** A free/synced time pair as the editor builds it; the note parameter's ID is the free one's
    with "note" appended. */
template <std::size_t N>
SorvanAudioProcessor::Synced syncedPair(SorvanAudioProcessor& processor, const juce::String& freeId, int free,
                                        int sync, int note, const std::array<NoteValue, N>& table)
{
    auto& values = processor.paramValues;
    return {freeId,
            freeId + "note",
            values[static_cast<size_t>(free)],
            values[static_cast<size_t>(sync)],
            values[static_cast<size_t>(note)],
            table.data(),
            static_cast<int>(N)};
}

void expectMigrated(SorvanAudioProcessor& processor, const char* how)
{
    EXPECT_NEAR(plainOf(processor, "decay"), 4.0f, 1e-4f) << how;
    EXPECT_NEAR(plainOf(processor, "mod"), modKnobFromSquareLaw(0.5f), 1e-5f) << how;
    EXPECT_NEAR(plainOf(processor, "chorus"), CustomShape::like(DarkHall).chorus, 1e-5f) << how;
    EXPECT_NEAR(plainOf(processor, "highcut"), 4500.0f, 1.0f) << how << ": the dark voicing's tone";
    EXPECT_EQ(plainOf(processor, "duckon"), 0.0f) << how;
    EXPECT_NEAR(plainOf(processor, "ducking"), 0.5f, 1e-6f) << how;
    EXPECT_NEAR(plainOf(processor, "lows"), 1.0f, 1e-5f) << how;
}
} // namespace

TEST(ProcessorPresets, AFreshInstanceIsCleanAndKnowsItsPresets)
{
    SorvanAudioProcessor processor;
    EXPECT_EQ(processor.presets.getName(), "Init");
    EXPECT_FALSE(processor.presets.dirty.load());
    EXPECT_FALSE(processor.undo.manager.canUndo());
    EXPECT_EQ(processor.presets.pluginName, "Sorvan");
    EXPECT_EQ(processor.presets.factories.size(), 64u);
    EXPECT_EQ(processor.presets.excludedIds, juce::StringArray{"freeze"});
    EXPECT_EQ(processor.presets.undo, &processor.undo);
    EXPECT_EQ(plx::PresetManager::getFormerNames("Sorvan"),
              juce::StringArray({"Vennix", "Orlimb", "Fenwart"}));

    // A factory load is one undoable step.
    processor.presets.applyFactory(processor.presets.findFactory("Dark Hall"));
    EXPECT_TRUE(processor.undo.manager.canUndo());
    processor.undo.undo();
    EXPECT_NEAR(plainOf(processor, "decay"), 3.5f, 1e-4f);
}

TEST(ProcessorPresets, StopCutsTailFollowsTheSharedSetting)
{
    SorvanAudioProcessor processor;
    sharedSettings().removeValue("stopCutsTail");
    processor.prepareToPlay(48000.0, 256);
    EXPECT_FALSE(processor.softBypass.cutsTailOnStop.load()) << "missing means off";

    // Another instance's settings overlay turns it on; this one picks it up when prepared.
    sharedSettings().setValue("stopCutsTail", true);
    sharedSettings().saveIfNeeded();
    EXPECT_FALSE(processor.softBypass.cutsTailOnStop.load());
    processor.prepareToPlay(48000.0, 256);
    EXPECT_TRUE(processor.softBypass.cutsTailOnStop.load());
    {
        SorvanAudioProcessor another;
        EXPECT_TRUE(another.softBypass.cutsTailOnStop.load()) << "read at construction";
    }

    sharedSettings().setValue("stopCutsTail", "0");
    processor.prepareToPlay(44100.0, 512);
    EXPECT_FALSE(processor.softBypass.cutsTailOnStop.load());
    sharedSettings().removeValue("stopCutsTail");
}

TEST(ProcessorPresets, EveryAppliedPresetIsMigratedFirst)
{
    SorvanAudioProcessor processor;
    processor.presets.applyPreset(olderPreset());
    expectMigrated(processor, "applied tree");

    processor.presets.applyFactory(0);
    auto json = processor.presets.presetToJson(olderPreset(), "Old Dark");
    EXPECT_EQ(processor.presets.pastePreset(json), "");
    expectMigrated(processor, "pasted text");

    // A preset file saved by a former product.
    processor.presets.applyFactory(0);
    const juce::TemporaryFile file(".vennix");
    ASSERT_TRUE(file.getFile().replaceWithText(json.replace("\"Sorvan\"", "\"Vennix\"")));
    processor.presets.loadUser(file.getFile());
    expectMigrated(processor, "former product's file");
    EXPECT_EQ(processor.presets.getName(), file.getFile().getFileNameWithoutExtension());
}

TEST(ProcessorPresets, AnOldXmlPresetIsConvertedWhenAnInstanceIsBuilt)
{
    const auto presets = TemporaryHome::productFolder().getChildFile("Presets");
    ASSERT_TRUE(presets.createDirectory());
    const auto xml = presets.getChildFile("Old Hall.xml");
    ASSERT_TRUE(xml.replaceWithText(olderPreset().toXmlString()));

    SorvanAudioProcessor processor;
    EXPECT_TRUE(presets.getChildFile("Old Hall.sorvan").existsAsFile());
    EXPECT_FALSE(xml.exists());
    presets.deleteRecursively();
}

TEST(ProcessorPresets, CarryOverKeepsATimeAcrossTheSyncSwitch)
{
    SorvanAudioProcessor processor;
    const auto predelay = syncedPair(processor, "predelay", ParamIndex::predelay, ParamIndex::predelaySync,
                                     ParamIndex::predelayNote, NoteValues::noteValues);

    processor.bpm.store(120.0);
    setPlain(processor, "predelay", 250.0f);
    processor.carryOver(predelay, true);
    EXPECT_EQ(plainOf(processor, "predelaynote"), 7.0f) << "1/8 at 120 bpm is 250 ms";
    EXPECT_TRUE(processor.undo.manager.canUndo()) << "one gesture, one undoable step";

    setPlain(processor, "predelay", 40.0f);
    processor.carryOver(predelay, false);
    EXPECT_NEAR(plainOf(processor, "predelay"), 250.0f, 0.01f);

    // Below 20 bpm the tempo counts as 20, where a 1/64 lasts 187.5 ms and a 1/32 375 ms.
    processor.bpm.store(10.0);
    setPlain(processor, "predelaynote", 0.0f);
    processor.carryOver(predelay, false);
    EXPECT_NEAR(plainOf(processor, "predelay"), 187.5f, 0.01f);
    setPlain(processor, "predelay", 375.0f);
    processor.carryOver(predelay, true);
    EXPECT_EQ(plainOf(processor, "predelaynote"), 2.0f);

    const auto swell = syncedPair(processor, "duckswell", ParamIndex::duckSwell, ParamIndex::duckSwellSync,
                                  ParamIndex::duckSwellNote, NoteValues::swellNoteValues);
    // At 90 bpm a 1/2T lasts 888.9 ms and a 1/4D 1000 ms: 943.5 ms lies nearer the first
    // by the clock but nearer the second by ratio, which is what counts.
    processor.bpm.store(90.0);
    setPlain(processor, "duckswell", 943.5f);
    processor.carryOver(swell, true);
    EXPECT_EQ(plainOf(processor, "duckswellnote"), 8.0f);
}

TEST(ProcessorPresets, APackOfTwoThousandSavedPresetsImportsWhole)
{
    // Far more than any real pack, still well within what a pack may take.
    Instance instance;
    std::vector<ZipEntry> entries;
    for (const auto& [name, text] : savedPack(instance.presets, 2000))
        entries.push_back({name,
                           {text.toRawUTF8(), text.getNumBytesAsUTF8()},
                           false,
                           std::uint32_t(text.getNumBytesAsUTF8())});
    const auto file = juce::File::createTempFile(".sorvanpack");
    const auto bytes = zipBytes(entries);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));

    const auto result = instance.presets.importFiles({file}, "User");
    EXPECT_EQ(result.names.size(), 2000);
    EXPECT_TRUE(result.messages.isEmpty()) << result.messages.joinIntoString("\n");
    file.deleteFile();
    for (const auto& folder : result.folders)
        folder.deleteRecursively();
}

TEST(ProcessorPresets, AsManyPresetsAsThePackMayHoldImportWholeAtTheLargestTheProductSaves)
{
    // Every parameter at the value of its longest text among a few awkward positions: the
    // largest preset the product saves. It must fit its share of every limit of a pack, so
    // that a pack of as many presets as a pack may hold imports whole.
    Instance instance;
    for (auto* p : instance.presets.params)
    {
        float longest = 0.0f;
        for (const float x : {0.0f, 1.0f, 0.000123457f, 0.123457f, 0.333333f, 0.987654f, 0.999999f})
        {
            p->setValueNotifyingHost(x);
            if (plx::numberText(p->convertFrom0to1(p->getValue())).length() >=
                plx::numberText(p->convertFrom0to1(longest)).length())
                longest = x;
        }
        p->setValueNotifyingHost(longest);
    }
    const auto folder = instance.presets.createFolder("Largest");
    ASSERT_TRUE(instance.presets.saveUser(folder.getChildFile("Largest.sorvan")));

    const plx::PackBudget product;
    plx::PackBudget share;
    share.presets = 1;
    share.values = product.values / product.presets;
    share.inflated = product.inflated / product.presets;
    share.written = product.written / product.presets;
    const auto file = juce::File::createTempFile(".sorvanpack");
    auto failure = plx::PresetManager::PackFailure::none;
    EXPECT_TRUE(instance.presets.exportPack("Largest", file, &failure, share)) << int(failure);
    const auto result = instance.presets.importFiles({file}, "User", share);
    EXPECT_EQ(result.names, juce::StringArray({"Largest (2)"}));
    EXPECT_TRUE(result.messages.isEmpty()) << result.messages.joinIntoString("\n");

    // And what a pack may take, with its entries' names, headers and "pack.json", stays below
    // the size a pack file may have.
    EXPECT_LT(product.inflated + product.presets * juce::int64(2048) + plx::maxPresetBytes,
              plx::maxPackBytes);

    file.deleteFile();
    folder.deleteRecursively();
    for (const auto& f : result.folders)
        f.deleteRecursively();
    for (const auto& f : result.files)
        f.deleteFile();
}

// The host's state records what the loaded preset's file held: a session reopened binds to
// the file of the preset's name only while that still holds it, and SAVE then writes it;
// otherwise SAVE writes nothing and says why. A state without the record, as builds before
// it save one, binds to no file: the file of its name may be any other preset.
TEST(ProcessorPresets, AReopenedSessionSavesOnlyOverTheFileItLeft)
{
    const auto folder = TemporaryHome::productFolder().getChildFile("Presets");
    const auto pad = folder.getChildFile("Pad.sorvan");
    const auto lead = folder.getChildFile("Lead.sorvan");
    const auto writeDecay = [](const juce::File& file, double decay) {
        SorvanAudioProcessor writer;
        ASSERT_TRUE(file.replaceWithText(writer.presets.presetToJson(treeOf({{"decay", decay}}), {})));
    };
    const auto withoutRecord = [](juce::MemoryBlock& block) {
        const auto xml = juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                                               static_cast<int>(block.getSize()) - 9));
        ASSERT_NE(xml, nullptr);
        ASSERT_TRUE(xml->hasAttribute("presetFile"));
        xml->removeAttribute("presetFile");
        ProcessorState::write(juce::ValueTree::fromXml(*xml), block);
    };
    const juce::String changedOnDisk = "its file changed on disk since it was loaded";

    const struct
    {
        const char* what;
        std::function<void(juce::MemoryBlock&)> meanwhile;
        /** The decay Pad.sorvan holds after SAVE. */
        double padHolds;
        juce::String why = {};
    } cases[] = {
        {"nothing changed", [](juce::MemoryBlock&) {}, 11.0},
        {"another program rewrote it", [&](juce::MemoryBlock&) { writeDecay(pad, 5.0); }, 5.0, changedOnDisk},
        {"deleted, and another renamed to its name",
         [&](juce::MemoryBlock&) {
             ASSERT_TRUE(pad.deleteFile());
             ASSERT_TRUE(lead.moveFileTo(pad));
         },
         7.0, changedOnDisk},
        {"a state without the record", [&](juce::MemoryBlock& block) { withoutRecord(block); }, 3.0,
         "its file isn't known"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        folder.deleteRecursively();
        ASSERT_TRUE(folder.createDirectory());
        writeDecay(pad, 3.0);
        writeDecay(lead, 7.0);

        juce::MemoryBlock block;
        {
            Instance source;
            source.presets.loadUser(pad);
            source.set("decay", 11.0f);
            block = source.save();
            const auto xml = juce::parseXML(juce::String::fromUTF8(
                static_cast<const char*>(block.getData()) + 8, static_cast<int>(block.getSize()) - 9));
            ASSERT_NE(xml, nullptr);
            EXPECT_EQ(xml->getStringAttribute("presetFile"), plx::fileDigest(pad) + ":Pad");
        }
        c.meanwhile(block);

        Instance target;
        target.load(block);
        EXPECT_EQ(target.presets.getName(), "Pad");
        EXPECT_TRUE(target.presets.dirty.load());
        const auto saved = target.presets.saveOver();
        EXPECT_EQ(saved.getErrorMessage(), c.why);
        SorvanAudioProcessor reader;
        reader.presets.loadUser(pad);
        EXPECT_NEAR(plainOf(reader, "decay"), c.padHolds, 1e-4);
    }
    folder.deleteRecursively();
}
} // namespace sorvan::test
