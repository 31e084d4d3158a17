// Names from outside that no reader took once written back: a pack's entry names, a file
// already in the presets folder. Each is shown, loaded, kept as a favourite and saved in the
// host's state under one mended name, and a fresh instance, reading the state and the
// settings file again, finds the same name and the same file.
#include "framework/presets/PresetFiles.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sorvan::test
{
namespace
{
// The UTF-8 bytes of U+FFFD, the replacement character. A macro, not a constant, so that it joins
// neighbouring string literals at compile time. Each literal's escapes are read before joining, so
// a following "abc" is not swallowed as more hex digits.
#define FFFD "\xEF\xBF\xBD"

// The bytes as they stand: String::fromUTF8 without a size writes past its buffer for some.
juce::String utf8(const char* bytes)
{
    return juce::String::fromUTF8(bytes, int(std::strlen(bytes)));
}

// Gives the path without creating the folder. Tests that write files by hand call createDirectory
// first, or fopen would fail.
juce::File presetsFolder()
{
    return TemporaryHome::productFolder().getChildFile("Presets");
}

juce::File settingsFile()
{
    return TemporaryHome::productFolder().getChildFile("Sorvan.settings");
}

// Preset text made by the instance's own writer, with a chosen decay. The decay serves as a
// fingerprint: after a load it tells which file was really read, even where names look alike.
juce::String presetWithDecay(Instance& instance, float decay)
{
    juce::ValueTree preset = treeOf({{"decay", decay}});
    return instance.presets.presetToJson(preset, {});
}

// Reads the name straight from the saved bytes, without loading them into an instance, so a name
// mended only on loading would still show up here.
juce::String presetNameIn(const juce::MemoryBlock& state)
{
    return ProcessorState::read(state.getData(), int(state.getSize()))
        .getProperty(plx::PresetManager::presetNameId)
        .toString();
}

// Leaves the folder and the favourites as the other tests expect them. No instance may live.
void forget(const juce::StringArray& favourites)
{
    plx::deleteTree(presetsFolder());
    // Favourites are kept in the settings file, so deleting the folder does not clear them. They
    // are taken back through an instance, with the same call that set them.
    Instance instance;
    for (const auto& name : favourites)
        instance.presets.setFavourite(name, false);
}
} // namespace

// Follows four badly encoded entry names through import, load, favourite, save and a second
// session. The mended name has to be the same string at every stage, since it is the key for both
// the file lookup and the favourite.
TEST(OutsideNames, PackPresetsKeepTheirMendedNamesThroughAStateAndTheSettingsFile)
{
    // Surrogates and values past U+10FFFF are not valid UTF-8, nor is a lead byte with no
    // continuation bytes. Each such sequence becomes one replacement character. The last entry
    // uses octal escapes because a hex escape would take the letters "abc" as further digits.
    const struct
    {
        const char* entry;
        const char* name;
        float decay;
    } cases[] = {
        {"Hall \xED\xA0\x80.sorvan", "Hall " FFFD, 2.0f},
        {"Room \xED\xB0\x80.sorvan", "Room " FFFD, 3.0f},
        {"Far \xF4\x90\x80\x80.sorvan", "Far " FFFD, 4.0f},
        {"\360abc\360abc.sorvan", FFFD "abc" FFFD "abc", 5.0f},
    };
    const auto pack = juce::File::createTempFile(".sorvanpack");
    juce::StringArray names;
    // Declared outside the block so that it outlives the first instance, as a host's saved session
    // does.
    juce::MemoryBlock state;
    {
        Instance instance;
        std::vector<ZipEntry> entries;
        // The raw string keeps the backslash, so the lone surrogate reaches the JSON reader as an
        // escape. The pack's name thus takes another route to mending than the entry names, which
        // arrive as bytes.
        const juce::String info = R"({"plugin": "Sorvan", "name": "Pack \udc00"})";
        entries.push_back(deflatedEntry("pack.json", {info.toRawUTF8(), info.getNumBytesAsUTF8()}));
        for (const auto& c : cases)
        {
            const auto text = presetWithDecay(instance, c.decay);
            entries.push_back(deflatedEntry(utf8(c.entry), {text.toRawUTF8(), text.getNumBytesAsUTF8()}));
            names.add(utf8(c.name));
        }
        const auto bytes = zipBytes(entries);
        ASSERT_TRUE(pack.replaceWithData(bytes.getData(), bytes.getSize()));

        auto& presets = instance.presets;
        const auto result = presets.importFiles({pack}, "User");
        EXPECT_EQ(result.names, names);
        // An assertion that stops the test, because the next line indexes the first folder.
        ASSERT_EQ(result.folders.size(), 1);
        EXPECT_EQ(result.folders[0].getFileName(), utf8("Pack " FFFD));
        for (const auto& c : cases)
        {
            presets.loadUser(presets.getUserFile(utf8(c.name)));
            EXPECT_EQ(presets.getName(), utf8(c.name));
            EXPECT_NEAR(instance.plain("decay"), c.decay, 1e-4f) << c.name;
            presets.setFavourite(presets.getName(), true);
        }
        // The loop leaves the last preset current. Going back to the second one shows that the
        // state records the current preset, not the last one starred.
        presets.loadUser(presets.getUserFile(names[1]));
        state = instance.save();
    }
    EXPECT_EQ(presetNameIn(state), names[1]);

    // A new session: the settings are read from the file again, the state from the host.
    {
        Instance fresh;
        fresh.load(state);
        auto& presets = fresh.presets;
        EXPECT_EQ(presets.getName(), names[1]);
        EXPECT_NEAR(fresh.plain("decay"), 3.0f, 1e-4f);
        for (const auto& name : names)
        {
            EXPECT_TRUE(presets.isFavourite(name)) << name;
            EXPECT_TRUE(presets.getUserFile(name).existsAsFile()) << name;
        }
        EXPECT_FALSE(settingsFile().getSiblingFile("Sorvan.settings.unreadable").exists());
    }
    pack.deleteFile();
    forget(names);
}

// The malformed name comes from a file put in the folder by hand, not from an import. The file
// keeps its own bytes on disk while the program shows and stores the mended name, so each lookup
// has to lead from the mended name back to the odd path.
TEST(OutsideNames, APresetOnDiskUnderAMalformedNameIsAFavouriteAndTheCurrentPresetOfAState)
{
    const auto name = utf8("Dark " FFFD);
    presetsFolder().createDirectory();
    // Written by its bytes, as another program left it.
    const auto path =
        std::string(presetsFolder().getFullPathName().toRawUTF8()) + "/Dark \xED\xB0\x80.sorvan";
    juce::MemoryBlock state;
    {
        Instance instance;
        const auto text = presetWithDecay(instance, 6.0f);
        // The instance exists before the file does, so the listing below must pick up a file that
        // appears while it runs.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
        std::fclose(f);

        auto& presets = instance.presets;
        ASSERT_EQ(presets.getUserPresets().size(), 1);
        EXPECT_EQ(plx::baseNameOf(presets.getUserPresets()[0]), name);
        presets.loadUser(presets.getUserFile(name));
        EXPECT_EQ(presets.getName(), name);
        presets.setFavourite(presets.getName(), true);
        state = instance.save();
    }

    {
        Instance fresh;
        fresh.load(state);
        auto& presets = fresh.presets;
        EXPECT_EQ(presets.getName(), name);
        EXPECT_TRUE(presets.isFavourite(name));
        EXPECT_NEAR(fresh.plain("decay"), 6.0f, 1e-4f);
        // The file it names is the one on disk: saving over it replaces that file, and makes no
        // other.
        const auto file = presets.getUserFile(presets.getName());
        // The lookup returns the path with its original bytes. A path built from the mended name
        // would be another file, and the save below would leave two.
        EXPECT_EQ(file.getFullPathName(), utf8(path.c_str()));
        fresh.set("decay", 7.0f);
        ASSERT_TRUE(presets.saveUser(file));
        EXPECT_EQ(presets.getUserPresets().size(), 1);
        // Parsed from the disk again, so the 7.0 comes from the file and not from the live
        // parameters.
        auto saved = presets.parsePreset(file.loadFileAsString());
        EXPECT_NEAR(SavedParams(saved).value("decay", 0.0f), 7.0f, 1e-4f);
        presets.step(0);
        EXPECT_EQ(presets.getName(), name) << "stepping finds it";
    }
    forget({name});
}

// Tells apart files whose mended names collide. The third is known by a numbered name, and that
// name must lead back to the same file in a new session.
TEST(OutsideNames, ATwinLoadedAndStarredComesBackOnItsOwnFileAfterAReload)
{
    // Three files whose names read alike once mended, listed apart.
    const std::pair<const char*, float> files[] = {{"Dark " FFFD ".sorvan", 1.0f},
                                                   {"Dark \xED\xA0\x80.sorvan", 2.0f},
                                                   {"Dark \xED\xB0\x80.sorvan", 3.0f}};
    // The number is part of the name the program uses, not of the file name on disk.
    const auto third = utf8("Dark " FFFD " (3)");
    const auto pathOf = [](const char* name) {
        return std::string(presetsFolder().getFullPathName().toRawUTF8()) + "/" + name;
    };
    presetsFolder().createDirectory();
    juce::MemoryBlock state;
    {
        Instance instance;
        for (const auto& [name, decay] : files)
        {
            const auto text = presetWithDecay(instance, decay);
            FILE* f = std::fopen(pathOf(name).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
            std::fclose(f);
        }
        auto& presets = instance.presets;
        presets.loadUser(presets.getUserFile(third));
        presets.setFavourite(presets.getName(), true);
        state = instance.save();
    }
    EXPECT_EQ(presetNameIn(state), third);

    {
        Instance fresh;
        fresh.load(state);
        auto& presets = fresh.presets;
        EXPECT_EQ(presets.getName(), third);
        // Compared by full path, as the name alone cannot show which of the three files was found.
        EXPECT_EQ(presets.getUserFile(presets.getName()).getFullPathName(),
                  utf8(pathOf(files[2].first).c_str()));
        EXPECT_NEAR(fresh.plain("decay"), 3.0f, 1e-4f);
        EXPECT_TRUE(presets.isFavourite(third));
        // The first twin bears the bare name on disk. It must stay unstarred, so the favourite is
        // held under the full numbered name.
        EXPECT_FALSE(presets.isFavourite(utf8("Dark " FFFD)));
    }
    forget({third});
}

TEST(OutsideNames, TheHostStateWritesANameHoldingWhatNoReaderTakesSoThatItReadsBack)
{
    // In UTF-16 the first two values side by side would form one valid character. Here each is
    // mended by itself, hence three replacement characters and not two.
    const auto odd = "Odd " + juce::String::charToString(0xD800) + juce::String::charToString(0xDC00) +
                     juce::String::charToString(0x110000);
    juce::MemoryBlock state;
    {
        Instance instance;
        instance.presets.setName(odd);
        instance.set("decay", 8.0f);
        state = instance.save();
    }
    // Skips 8 bytes in front of the text and drops one at its end, which makes 9 in total: a state
    // of 109 bytes holds 100 bytes of text. JUCE's binary XML has this shape, with two 4-byte
    // integers, the text and a closing zero.
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(state.getData()) + 8, int(state.getSize()) - 9);
    // Mending text that is already well formed changes nothing, so equality shows that the saved
    // text needs no mending.
    EXPECT_EQ(plx::wellFormedText(text), text);
    EXPECT_EQ(presetNameIn(state), utf8("Odd " FFFD FFFD FFFD));
    Instance fresh;
    fresh.load(state);
    EXPECT_EQ(fresh.presets.getName(), utf8("Odd " FFFD FFFD FFFD));
    EXPECT_NEAR(fresh.plain("decay"), 8.0f, 1e-4f);
}
} // namespace sorvan::test

#undef FFFD
