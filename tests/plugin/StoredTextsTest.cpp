// Nothing the product (or the framework's writer before it) has stored stops reading: random
// states, presets, older XML presets, pack descriptions, matched presets and settings files,
// with awkward text in every free-text value and parameters at their limits, read by the
// framework's own readers (trusted here, on text the product wrote) and by the product's
// readers give the same trees.

#include "framework/presets/JsonReader.h"
#include "framework/presets/JsonText.h"
#include "framework/presets/SharedSettingsFile.h"
#include "framework/presets/XmlReader.h"
#include "match/search/MatchedPreset.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/support/SameValue.h"

#include <gtest/gtest.h>

#include <random>

namespace sorvan::test
{
namespace
{
/** Text of up to `maxLength` characters: printable ASCII, every control character, what XML
    and JSON escape, and characters from the rest of Unicode, U+FFFE and U+FFFF among them. */
juce::String awkwardText(std::mt19937& random, int maxLength)
{
    static const juce::juce_wchar extra[] = {0xE9, 0x20AC, 0x4E2D, 0xFFFD, 0xFFFE, 0xFFFF, 0x1F3B9, 0x10FFFD};
    juce::String text;
    for (int i = int(random() % juce::uint32(maxLength + 1)); --i >= 0;)
    {
        const auto pick = random() % 150;
        text += pick < 127 ? juce::juce_wchar(pick + 1) : extra[pick % std::size(extra)];
    }
    return text;
}

void expectSameXml(const juce::String& text, const juce::String& what)
{
    const auto framework = juce::parseXML(text);
    const auto read = plx::readXml(text);
    ASSERT_NE(framework, nullptr) << what;
    ASSERT_NE(read, nullptr) << what << "\n" << text;
    EXPECT_TRUE(read->isEquivalentTo(framework.get(), false)) << what << "\n" << text;
    EXPECT_TRUE(plx::readXmlTree(text).isEquivalentTo(juce::ValueTree::fromXml(*framework))) << what;
}

void expectSameJson(const juce::String& text, const juce::String& what)
{
    juce::var framework, read;
    ASSERT_TRUE(juce::JSON::parse(text, framework).wasOk()) << what;
    ASSERT_TRUE(plx::readJson(text, read)) << what << "\n" << text;
    EXPECT_TRUE(sameValue(read, framework)) << what << "\n" << text;
}

/** An extra-state tree of every property type, with a child. */
juce::ValueTree extraState(std::mt19937& random)
{
    juce::ValueTree extra("Extra");
    extra.setProperty("text", awkwardText(random, 20), nullptr);
    extra.setProperty("int", int(random()), nullptr);
    extra.setProperty("long", juce::int64(random()) << 24, nullptr);
    extra.setProperty("double", std::ldexp(double(random()) - 2147483648.0, int(random() % 80) - 60),
                      nullptr);
    extra.setProperty("switch", random() % 2 == 0, nullptr);
    juce::ValueTree inner("Inner");
    inner.setProperty("note", awkwardText(random, 8), nullptr);
    extra.appendChild(inner, nullptr);
    return extra;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvan";
    options.ignoreCaseOfKeyNames = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
} // namespace

TEST(StoredTexts, WhatTheProductStoredReadsAsTheFrameworksReadersReadIt)
{
    const unsigned seed = 20240917;
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + juce::String(seed));
    Instance instance;
    auto& presets = instance.presets;
    const auto folder = juce::File::createTempFile("stored-texts");
    folder.createDirectory();

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        // Every parameter at its lowest, at its highest, or each at one end, its default or
        // anywhere between.
        for (auto* p : instance.processor.getParameters())
        {
            const auto pick = round < 2 ? juce::uint32(round) : random() % 4;
            p->setValueNotifyingHost(pick == 0   ? 0.0f
                                     : pick == 1 ? 1.0f
                                     : pick == 2 ? p->getDefaultValue()
                                                 : float(random() % 10001) / 10000.0f);
        }
        presets.setName(awkwardText(random, 30));
        auto& state = instance.processor.parameters.state;
        state.setProperty("graphView", awkwardText(random, 10), nullptr);
        state.setProperty("note", awkwardText(random, 40), nullptr);
        state.setProperty("uiScale", 0.5 + double(random() % 1000) / 500.0, nullptr);

        const auto block = instance.save();
        const auto stateText = juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8,
                                                      static_cast<int>(block.getSize()) - 9);
        expectSameXml(stateText, "state");
        EXPECT_TRUE(ProcessorState::read(block.getData(), int(block.getSize())).isValid());

        auto preset = presets.currentPreset();
        preset.appendChild(extraState(random), nullptr);
        expectSameJson(presets.presetToJson(preset, awkwardText(random, 30)), "preset");
        expectSameXml(preset.toXmlString(), "older XML preset");
        expectSameXml(preset.createXml()->toString(), "older XML preset with a declaration");

        auto* info = new juce::DynamicObject();
        for (auto* key : {"plugin", "name", "author", "version", "description"})
            info->setProperty(key, awkwardText(random, 40));
        expectSameJson(plx::json::multiLine(juce::var(info)) + "\n", "pack.json");

        Params matched;
        matched.decay = float(random() % 3000) / 100.0f;
        matched.mix = float(random() % 101) / 100.0f;
        matched.eqMidDb = -float(random() % 240) / 10.0f;
        expectSameJson(match::matchedPresetText(matched), "matched preset");

        // The settings file as the product writes it, and as the framework's writer wrote it
        // (a value that read as XML stored as an element).
        const auto file = folder.getChildFile("Sorvan" + juce::String(round) + ".settings");
        juce::StringArray favourites;
        for (int i = int(random() % 5); --i >= 0;)
            favourites.add(awkwardText(random, 20));
        {
            plx::SharedSettingsFile settings(file, settingsOptions(), 1000);
            settings.setValue("favourites", favourites.joinIntoString("\n"));
            settings.setValue("shareFolder", "/" + awkwardText(random, 20));
            settings.setValue("defaultUiScale", 0.75 + double(random() % 1000) / 800.0);
        }
        const auto older = folder.getChildFile("Older" + juce::String(round) + ".settings");
        {
            juce::PropertiesFile settings(older, settingsOptions());
            settings.setValue("favourites", favourites.joinIntoString("\n"));
            settings.setValue("stopCutsTail", "<on when=\"&#1;\">stopped</on>");
            settings.setValue("note", "<empty/>");
            settings.saveIfNeeded();
        }
        for (const auto& written : {file, older})
        {
            expectSameXml(written.loadFileAsString(), "settings");
            juce::PropertiesFile framework(written, settingsOptions());
            plx::SharedSettingsFile read(written, settingsOptions(), 1000);
            EXPECT_EQ(read.getAllProperties(), framework.getAllProperties()) << written.loadFileAsString();
        }
    }
    folder.deleteRecursively();
}
} // namespace sorvan::test
