/*
 * Checks the factory presets as plain recipes from factoryRecipes() and as settings that arrive in
 * a plugin instance through applyFactory. The recipe checks cover order, names, categories and
 * legal values. The instance checks apply presets by index and read the parameters back, so the
 * recipe list and presets.factories have to agree on positions. Tests that need an instance build
 * their own, which keeps locks and leftover settings from passing between tests, while inside a
 * test the presets are applied on top of one another on purpose.
 */
#include "plugin/FactoryPresets.h"
#include "engine/KnobLaws.h"
#include "plugin/NoteValues.h"
#include "tests/plugin/PluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace sorvan::test
{
namespace
{
// One parameter setting in plain units, as instance.plain() returns it, not the normalised 0 to 1
// value: a high cut is written 12000.
struct Expected
{
    const char* id;
    float value;
};

// A preset and the settings to verify after applying it. The list may be partial: parameters left
// out are not compared, so "Live Room" checks its distance alone.
struct PresetCase
{
    const char* name;
    std::vector<Expected> values;
};

// The tolerance is a fixed part plus a thousandth of the expected value, because the parameters
// span very different scales. An expected 12000 may be off by about 12, while an expected 0 still
// has 0.0001 to spare; a purely relative tolerance would demand an exact zero.
void expectClose(float actual, float expected, const std::string& where)
{
    EXPECT_NEAR(actual, expected, 1e-4f + 1e-3f * std::abs(expected)) << where;
}
} // namespace

// Pins the list order as well as its content, since presets are applied by index. Inserting or
// removing a preset shifts the ones after it and shows up at the fixed positions below.
TEST(FactoryPresets, SixtyFourInTwelveCategoriesInListOrder)
{
    const auto recipes = factoryRecipes();
    // Stops the test here on a mismatch, because the checks below index the list directly, up to
    // entry 63.
    ASSERT_EQ(recipes.size(), 64u);

    juce::StringArray categories, names;
    for (const auto& r : recipes)
    {
        // Keeps categories in order of first appearance, so the comparison below fails if a
        // category's first preset moves ahead of another's, even when the set of categories is
        // unchanged.
        categories.addIfNotAlreadyThere(r.category);
        names.add(r.name);
    }
    EXPECT_EQ(categories,
              juce::StringArray({"Halls", "Starting Points", "Rooms", "Vocals", "Drums", "Instruments",
                                 "Ambient", "FX", "Character", "Mix Tools", "Guitar", "Bass"}));
    // Works on a copy because names must keep its positions for the index checks below. The false
    // argument makes the comparison case-sensitive, so names that differ in case count as
    // different.
    auto unique = names;
    unique.removeDuplicates(false);
    EXPECT_EQ(unique.size(), 64);

    const std::vector<std::pair<int, const char*>> positions{{0, "Init"},
                                                             {1, "Concert Hall"},
                                                             {7, "Void"},
                                                             {29, "Send: Long Tail"},
                                                             {30, "Vintage Concert Hall"},
                                                             {31, "Vocal Plate"},
                                                             {37, "Trance Vocal Throw"},
                                                             {38, "Classic Large Hall"},
                                                             {39, "Kick Room"},
                                                             {60, "Lo-Fi Vintage"},
                                                             {63, "Telephone Space"}};
    for (const auto& [index, name] : positions)
        EXPECT_EQ(names[index], name) << index;
    EXPECT_EQ(recipes[60].category, "Character");
    EXPECT_TRUE(recipes[0].values.empty()) << "Init sets nothing";

    Instance instance;
    // The loop below uses recipe indices on this second list, so equal sizes have to be settled
    // first.
    ASSERT_EQ(instance.presets.factories.size(), 64u);
    for (std::size_t i = 0; i < recipes.size(); ++i)
        EXPECT_EQ(instance.presets.factories[i].name, recipes[i].name);
}

TEST(FactoryPresets, SampleSettingsValueByValue)
{
    // Works out to about 2788 Hz: 0.3 to the power 0.203114 is about 0.783, that to the power 0.3
    // is about 0.929, and 3000 times this gives the crossover.
    const float voidCrossover = 3000.0f * std::pow(std::pow(0.3f, 0.203114f), 0.3f);
    // clang-format off
    const std::vector<PresetCase> cases{
        {"Lush Hall", {{"decay", 6}, {"size", 0.6742f}, {"density", 0.9f}, {"predelay", 47}, {"highs", 0.22f},
                       {"lowcut", 150}, {"highcut", 12000}, {"highxover", 3000}, {"mod", 0.2546374f},
                       {"chorus", 0.0529444f}, {"cearlydb", 0}, {"distance", 0.5f}, {"cattack", 0}, {"width", 1},
                       {"mix", 0.3f}, {"duckon", 0}, {"ducking", 0.5f}, {"lows", 0.5f}}},
        {"Void", {{"decay", 15}, {"size", 1}, {"predelay", 30}, {"cattack", 200}, {"cearlydb", -24},
                  {"highcut", 12000}, {"highxover", voidCrossover}, {"chorus", chorusKnob(2.0f)}, {"mix", 0.35f}}},
        {"Cathedral", {{"cearlydb", -3.0980f}, {"distance", 1}, {"highcut", 4500}, {"highxover", 2090.5f},
                       {"highs", 0.1f * 0.4305f}, {"decay", 12}}},
        {"Small Room", {{"distance", 0}, {"cearlydb", 4.6090f}, {"width", 0.9f}}},
        {"Live Room", {{"distance", 0}}},
        {"Chamber", {{"distance", 0}}},
        {"Wide Space", {{"distance", 0.5f}}},
        {"Short Ambience", {{"distance", 0}}},
        {"Vocal Shine", {{"duckon", 1}, {"ducking", 0.3f}, {"lowcut", 350}}},
        {"Tight Slap Plate", {{"cearlydb", 6.0206f}, {"chorus", chorusKnob(0.6f)}, {"mod", modKnob(0.4f)},
                              {"predelay", std::round(5.0f * std::pow(6.0f, Reverb::sizeForLegacy(0.5f, 0.2f)))}}},
        {"Dark Bloom", {{"cattack", 600}, {"cearlydb", 20 * std::log10(0.2f)}, {"duckon", 1},
                        {"ducking", 0.3f}}},
        {"Vintage Concert Hall", {{"cattack", 100}, {"cearlydb", 12}, {"highxover", 5880}, {"lowxover", 607},
                                  {"highcutslope", 2}, {"eqmidq", 0.4f}, {"eqhighgain", -1.5f},
                                  {"mod", modKnobFromSquareLaw(0.5f)}, {"chorus", chorusKnobFromSquareLaw(0.5f)}}},
        {"Vocal Plate", {{"cearlydb", -24}, {"eqlowfreq", 300}, {"eqlowgain", -3}, {"eqhighfreq", 6000},
                         {"eqhighgain", 1.5f}, {"mod", modKnobFromSquareLaw(0.4f)}, {"mix", 0.22f}}},
        {"Trance Vocal Throw", {{"duckon", 1}, {"ducking", 0.8f}, {"softstart", 0.3f}, {"predelay", 100}}},
        {"Classic Large Hall", {{"decay", 2.44209f}, {"lowxover", 1997.21f}, {"lowcutslope", 1},
                                {"eqmidq", 3.99937f}, {"eqmidgain", -11}, {"softstart", 0.908096f},
                                {"distance", 0.361549f}, {"cearlydb", -11.2762f}, {"cattack", 230.604f}}},
        {"Kick Room", {{"bassmono", 150}, {"eqmidgain", -5}, {"mod", modKnobFromSquareLaw(0.1f)},
                       {"chorus", chorusKnobFromSquareLaw(0.2f)}, {"lows", 0.6f}}},
        {"Lo-Fi Vintage", {{"mod", 0.658f}, {"chorus", 0.386f}, {"modrate", 2}, {"chorusrate", 2},
                           {"highcutslope", 2}}},
        {"Bass Pump", {{"duckon", 1}, {"duckkey", 2}, {"duckevery", 5}, {"duckhold", 0}, {"duckswellsync", 1},
                       {"duckswellnote", 3}, {"ducking", 0.9f}, {"bassmono", 200}}},
        {"Pumping Hall", {{"duckkey", 2}, {"duckswellnote", 5}, {"duckcurve", -0.3f}, {"ducking", 1}}},
        {"Tempo Echo Hall", {{"predelaysync", 1}, {"predelaynote", 9}, {"density", 0.15f}}},
        {"Telephone Space", {{"lowcut", 700}, {"lowcutslope", 1}, {"highcut", 3000}, {"highcutslope", 1},
                             {"eqmidq", 1}, {"width", 0.3f}}},
    };
    // clang-format on

    Instance instance;
    for (const auto& c : cases)
    {
        // Start from settings no preset leaves behind, so a value a setter forgets shows.
        instance.presets.applyFactory(instance.presets.findFactory("Lo-Fi Vintage"));
        // The largest attack the table expects is 600, so 900 can't pass for a correct value if a
        // listed preset fails to write it.
        instance.set("cattack", 900.0f);
        const int index = instance.presets.findFactory(c.name);
        // Guards the applyFactory call below: a misspelt or renamed preset should fail with its
        // name instead of passing a negative index on.
        ASSERT_GE(index, 0) << c.name;
        instance.presets.applyFactory(index);
        EXPECT_EQ(instance.presets.getName(), c.name);
        // Applying a preset changes parameters, but the result must count as an unmodified preset,
        // so the dirty flag has to be down once the call returns.
        EXPECT_FALSE(instance.presets.dirty.load());
        for (const auto& e : c.values)
            expectClose(instance.plain(e.id), e.value, std::string(c.name) + " " + e.id);
    }

    // Init sets nothing: everything returns to the layout's defaults.
    instance.presets.applyFactory(0);
    // The instance still holds the last case of the table, so these parameters have to be brought
    // back by Init itself. Both sides of the comparison are normalised values, which avoids
    // writing the defaults down here.
    for (const auto* id : {"decay", "mix", "cattack", "mod", "highcutslope"})
    {
        auto& p = parameter(instance.processor, id);
        EXPECT_FLOAT_EQ(p.getValue(), p.getDefaultValue()) << id;
    }
}

// Checks the recipes as data, without applying them. A misspelt id, a repeated id or a value
// outside its range is reported with the preset and parameter concerned, where applying the preset
// might hide it.
TEST(FactoryPresets, EveryValueIsALegalSettingOfAParameter)
{
    Instance instance;
    for (const auto& recipe : factoryRecipes())
    {
        // Created anew for each recipe: an id may recur across presets but not within one, where
        // two entries would compete for the same parameter.
        std::set<juce::String> seen;
        for (const auto& [id, value] : recipe.values)
        {
            const auto where = (recipe.name + " " + id).toStdString();
            auto* p = instance.processor.parameters.getParameter(id);
            // Ends the test on an unknown id, because the pointer is dereferenced for its range
            // below.
            ASSERT_NE(p, nullptr) << where;
            EXPECT_TRUE(seen.insert(id).second) << where << " is set twice";
            ASSERT_TRUE(std::isfinite(value)) << where;
            const auto& range = p->getNormalisableRange();
            EXPECT_GE(value, range.start - 1e-5f) << where;
            // The slack grows with the range end so that float rounding in computed values is
            // tolerated on large scales: an end of 20000 allows 0.2, while ends up to 1 allow
            // 0.00001.
            EXPECT_LE(value, range.end + 1e-5f * std::max(1.0f, range.end)) << where;
            // The parameter stores what the preset asks for, not a value its range moved.
            expectClose(legalised(instance.processor, id, value), value, where);
        }
    }
}

// Runs through the whole list on one instance, so each preset after the first lands on the
// settings of the one before it, and looks at all the processor's parameters, including those a
// recipe doesn't mention.
TEST(FactoryPresets, EveryPresetAppliesWithEveryParameterInRange)
{
    Instance instance;
    for (int i = 0; i < static_cast<int>(instance.presets.factories.size()); ++i)
    {
        instance.presets.applyFactory(i);
        const auto& name = instance.presets.factories[static_cast<std::size_t>(i)].name;
        EXPECT_EQ(instance.presets.getName(), name);
        for (auto* p : instance.processor.getParameters())
        {
            const float v = p->getValue();
            EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << name << " " << p->getName(100);
        }
        // Covers the values behind paramValues as well as the parameter objects. They carry no
        // name here, so a failure prints the preset and the index.
        for (std::size_t k = 0; k < instance.processor.paramValues.size(); ++k)
            EXPECT_TRUE(std::isfinite(instance.processor.paramValues[k]->load())) << name << " " << k;
    }
}

// Tests a single lock, then a group of locks. Each round also checks unlocked parameters, since a
// preset that failed to apply at all would leave the locked ones in place too.
TEST(FactoryPresets, LockedParametersStayWhereTheyAre)
{
    Instance instance;
    instance.set("mix", 0.6f);
    instance.presets.lockedIds.add("mix");
    instance.presets.applyFactory(instance.presets.findFactory("Send: Hall"));
    EXPECT_NEAR(instance.plain("mix"), 0.6f, 1e-6f);
    // Shows that "Send: Hall" really was applied, so mix kept its 0.6 because of the lock.
    EXPECT_NEAR(instance.plain("decay"), 3.0f, 1e-4f);

    // Frees mix again. It still stands at 0.6, so the 0.25 expected at the end also proves that a
    // cleared lock no longer holds.
    instance.presets.lockedIds.clear();
    for (const auto* id : duckingParamIDs)
        instance.presets.lockedIds.add(id);
    // Differs from the 0.9 that "Bass Pump" asks for. That preset would likewise move duckkey to 2
    // and duckon to 1, so the zeros checked below show the locks at work.
    instance.set("ducking", 0.2f);
    instance.presets.applyFactory(instance.presets.findFactory("Bass Pump"));
    EXPECT_NEAR(instance.plain("ducking"), 0.2f, 1e-6f);
    EXPECT_EQ(instance.plain("duckkey"), 0.0f);
    EXPECT_EQ(instance.plain("duckon"), 0.0f);
    EXPECT_NEAR(instance.plain("decay"), 1.8f, 1e-4f);
    EXPECT_NEAR(instance.plain("bassmono"), 200.0f, 0.1f);
    EXPECT_NEAR(instance.plain("mix"), 0.25f, 1e-6f);
}
} // namespace sorvan::test
