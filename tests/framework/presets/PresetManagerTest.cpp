/*
 * Drives a preset manager against a small test processor and checks what loads, steps, edits and
 * undo do to parameter values, the preset name, the dirty flag and the undo history. The fixture
 * wires these around one parameter tree: a value set through the processor reaches the manager as
 * a change, and a preset load comes back as parameter values. Since setName also clears the dirty
 * flag, tests call it to start from a clean state. One test builds its own managers without undo
 * support.
 */
#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace plx
{
namespace
{
// Tests address these by position, so the order matters: 0 is Init, 1 Big Hall, 2 Small Room. Init
// carries an empty function and names no values.
std::vector<PresetManager::Factory> factoryList()
{
    return {
        {"Halls", "Init", {}},
        {"Halls", "Big Hall",
         [](PresetManager::Setter& s) {
             s.set("decay", 9.0f);
             s.set("mix", 0.5f);
             s.set("size", 0.9f);
         }},
        {"Rooms", "Small Room", [](PresetManager::Setter& s) { s.set("decay", 0.8f); }},
    };
}

// Repeated ids stay separate children in the order given, which the tests on duplicates need.
// Values keep their type: "300" stays text, while 2.0 is a number.
juce::ValueTree presetTree(std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::ValueTree preset("SorvanState");
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        preset.appendChild(child, nullptr);
    }
    return preset;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    PresetManagerTest() { test::ensureMessageThread(); }

    // Counts by undoing until nothing is left, so the values are rolled back afterwards. Call it
    // last, after the checks on what a load has set.
    int undoSteps()
    {
        int steps = 0;
        while (undo.manager.canUndo())
        {
            undo.manager.undo();
            ++steps;
        }
        return steps;
    }

    // The JSON gets an empty name, so a test can tell these presets apart only by file name:
    // Warm/Pad.sorvan is later expected as Pad.
    void writeUserPreset(const juce::String& relativePath)
    {
        const auto file = root.presets().getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(presets.presetToJson(presets.currentPreset(), {}));
    }

    // Members are built in this order and destroyed in reverse. The temporary settings root comes
    // before the manager that looks for user presets, and the processor comes before the two
    // members that use its tree.
    test::TemporarySettingsRoot root;
    test::TestProcessor processor;
    UndoSupport undo{processor.tree};
    PresetManager presets{processor.tree, "Sorvan", factoryList(), {"freeze"}, &undo};
};
} // namespace

TEST_F(PresetManagerTest, AFreshInstanceIsInitAndClean)
{
    EXPECT_EQ(presets.getName(), "Init");
    EXPECT_EQ(processor.tree.state["presetName"].toString(), "Init");
    EXPECT_FALSE(presets.dirty);
    EXPECT_EQ(presets.params.size(), 6u); // the host bypass is not the manager's
}

TEST_F(PresetManagerTest, AFactoryLoadIsOneStepAndKeepsLockedAndExcluded)
{
    processor.setPlain("mix", 0.8f);
    processor.setPlain("lowcut", 400.0f);
    processor.param("freeze").setValueNotifyingHost(1.0f);
    presets.lockedIds.add("mix");
    // Makes sure the edits above did mark a change, or the EXPECT_FALSE after the load would prove
    // nothing.
    ASSERT_TRUE(presets.dirty);

    presets.applyFactory(presets.findFactory("Big Hall"));
    EXPECT_EQ(presets.getName(), "Big Hall");
    EXPECT_FALSE(presets.dirty);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 9.0f);
    EXPECT_FLOAT_EQ(processor.plain("lowcut"), 150.0f); // not set by the preset: its default
    EXPECT_FLOAT_EQ(processor.plain("mix"), 0.8f);
    EXPECT_EQ(processor.param("freeze").getValue(), 1.0f);

    // Index 1 is Big Hall, just loaded. The total of 1 also shows that the direct edits at the
    // start left no undo steps of their own.
    presets.applyFactory(1); // the same again changes nothing: no second step
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(PresetManagerTest, UndoingAFactoryLoadRestoresValuesButNotTheName)
{
    processor.setPlain("decay", 3.0f);
    presets.setName("Mine");
    presets.applyFactory(2);
    // Takes decay from Small Room's 0.8 back to 3. The name is not part of the undo step, so the
    // values no longer match the preset it names and the dirty flag has to be set.
    undo.undo();
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.0f);
    EXPECT_EQ(presets.getName(), "Small Room");
    EXPECT_TRUE(presets.dirty);
}

TEST_F(PresetManagerTest, FactoryIndexOutsideTheListDoesNothing)
{
    processor.setPlain("decay", 3.0f);
    // 3 is the first index past the three factory presets, and -1 is what findFactory returns for
    // a name it doesn't find, so that result can be passed on unchecked. The lookup is
    // case-sensitive: "big hall" isn't found.
    for (int index : {-1, 3, 1000})
        presets.applyFactory(index);
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.0f);
    EXPECT_EQ(presets.getName(), "Init");
    EXPECT_FALSE(undo.manager.canUndo());
    EXPECT_EQ(presets.findFactory("big hall"), -1);
}

TEST_F(PresetManagerTest, APresetTreeSetsWhatItNamesAndDefaultsTheRest)
{
    processor.setPlain("size", 0.1f);
    processor.setPlain("lowcut", 500.0f);
    presets.setName("Kept");
    // setName has just cleared the flag. This edit sets it again, so the check at the end can tell
    // that applyPreset doesn't clear it.
    processor.setPlain("mix", 0.9f); // dirty again
    presets.lockedIds.add("mix");

    presets.applyPreset(presetTree({{"decay", 2.0},
                                    {"decay", 4.5},
                                    {"lowcut", "300"},
                                    {"freeze", 1.0},
                                    {"mix", 0.2},
                                    {"unknown", 1.0}}));
    EXPECT_FLOAT_EQ(processor.plain("mix"), 0.9f);         // locked
    EXPECT_FLOAT_EQ(processor.plain("decay"), 4.5f);       // the last of two
    EXPECT_FLOAT_EQ(processor.plain("lowcut"), 300.0f);    // text, as XML carries it
    EXPECT_FLOAT_EQ(processor.plain("size"), 0.674f);      // not named: default
    EXPECT_EQ(processor.param("freeze").getValue(), 0.0f); // excluded
    EXPECT_EQ(presets.getName(), "Kept");
    EXPECT_TRUE(presets.dirty); // the caller's to clear
    EXPECT_EQ(undoSteps(), 1);
}

TEST_F(PresetManagerTest, NonFiniteValuesCountAsAbsent)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // The text "nan" follows a good value for decay. It is skipped rather than taken as the last
    // of two, so 3 stands; the other three have no finite value and go to their defaults.
    presets.applyPreset(presetTree({{"decay", 3.0},
                                    {"decay", "nan"},
                                    {"size", "inf"},
                                    {"lowcut", -inf},
                                    {"mix", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.0f);
    EXPECT_FLOAT_EQ(processor.plain("size"), 0.674f);
    EXPECT_FLOAT_EQ(processor.plain("lowcut"), 150.0f);
    EXPECT_FLOAT_EQ(processor.plain("mix"), 0.31f);
}

TEST_F(PresetManagerTest, TheMigrationHookRunsFirst)
{
    // The hook edits the tree in place before any value is read from it: decay arrives as 2, is
    // rewritten to 7, and 7 is applied.
    presets.beforeApply = [](juce::ValueTree& t) { t.getChild(0).setProperty("value", 7.0, nullptr); };
    presets.applyPreset(presetTree({{"decay", 2.0}}));
    EXPECT_FLOAT_EQ(processor.plain("decay"), 7.0f);
}

TEST_F(PresetManagerTest, DirtyFollowsChangesButNotLoadsOrTheHostBypass)
{
    // The bypass is not among the manager's parameters, so switching it leaves the flag alone.
    processor.bypass->setValueNotifyingHost(1.0f);
    EXPECT_FALSE(presets.dirty);
    processor.setPlain("decay", 2.0f); // host automation
    EXPECT_TRUE(presets.dirty);
    presets.setName("Renamed");
    EXPECT_FALSE(presets.dirty);
    EXPECT_EQ(presets.getName(), "Renamed");
}

TEST_F(PresetManagerTest, CurrentPresetListsEveryParameterButTheExcluded)
{
    processor.setPlain("decay", 2.5f);
    // A lock only guards against loads. The locked mix is still listed below, and freeze is
    // missing because it is excluded.
    presets.lockedIds.add("mix");
    const auto preset = presets.currentPreset();
    EXPECT_EQ(preset.getType().toString(), "SorvanState");
    EXPECT_EQ(preset["pluginName"].toString(), "Sorvan");
    EXPECT_EQ((int)preset["version"], 2);
    juce::StringArray ids;
    for (const auto& child : preset)
        ids.add(child["id"].toString());
    // The comparison is ordered, and the next check relies on decay being child 0. Its value is
    // the plain 2.5, not a normalised position between 0 and 1.
    EXPECT_EQ(ids, juce::StringArray({"decay", "size", "lowcut", "shape", "mix"}));
    EXPECT_DOUBLE_EQ((double)preset.getChild(0)["value"], 2.5);
}

TEST_F(PresetManagerTest, SettersSkipLockedAndUnknownIds)
{
    juce::StringArray skip{"decay"};
    // The setter is given the address of the skip list, so the list has to outlive it. Decay keeps
    // its default of 6.
    PresetManager::Setter setter{processor.tree, &skip};
    setter.set("decay", 1.0f);
    setter.set("nothing", 1.0f);
    setter.set("lowcut", 5000.0f); // clamped by the range
    EXPECT_FLOAT_EQ(processor.plain("decay"), 6.0f);
    EXPECT_FLOAT_EQ(processor.plain("lowcut"), 1000.0f);
}

TEST_F(PresetManagerTest, SteppingWalksFactoryThenUserPresets)
{
    writeUserPreset("b.sorvan");
    writeUserPreset("Warm/Pad.sorvan");
    writeUserPreset("Small Room.sorvan"); // shares a factory name

    struct Case
    {
        const char* from;
        int delta;
        const char* to;
    };
    // The walk has six entries: Init, Big Hall, Small Room, b, the user's Small Room, Pad. Files
    // at the top come before those in folders. A shared name is looked up as the factory preset,
    // so Small Room plus 1 gives b. Steps wrap both ways: from Init, -8 is entry 4 of 0 to 5, the
    // user's Small Room. An unknown name enters at the first entry going forward and at the last
    // going back.
    const Case cases[] = {{"Init", 1, "Big Hall"}, {"Small Room", 1, "b"},        {"b", 1, "Small Room"},
                          {"Pad", 1, "Init"},      {"Init", -1, "Pad"},           {"nothing", 1, "Init"},
                          {"nothing", -1, "Pad"},  {"Big Hall", 3, "Small Room"}, {"Init", -8, "Small Room"}};
    for (const auto& c : cases)
    {
        presets.setName(c.from);
        presets.step(c.delta);
        EXPECT_EQ(presets.getName(), c.to) << c.from << " " << c.delta;
        EXPECT_FALSE(presets.dirty);
    }
}

TEST(PresetManagerAlone, SteppingWithoutUserPresetsWrapsOverTheFactoryListAndLoadsRecordNothing)
{
    test::TemporarySettingsRoot root;
    test::TestProcessor processor;
    PresetManager presets(processor.tree, "Sorvan", factoryList(), {"freeze"}, nullptr);
    // From Init at 0, one step back wraps to index 2, as the fresh settings root holds no user
    // presets.
    presets.step(-1);
    EXPECT_EQ(presets.getName(), "Small Room");
    EXPECT_FLOAT_EQ(processor.plain("decay"), 0.8f);

    processor.setPlain("decay", 3.0f);
    // Shares the tree with the first manager but has no presets at all, so there is no list length
    // to wrap by and the step has to leave the values alone.
    PresetManager empty(processor.tree, "Sorvan", {}, {}, nullptr);
    empty.step(1); // nothing to step to
    EXPECT_FLOAT_EQ(processor.plain("decay"), 3.0f);
}

TEST_F(PresetManagerTest, ExtraStateTravelsWithPresetsAndMarksChanges)
{
    presets.extraStateTypes.add("Extra");
    juce::ValueTree extra("Extra");
    extra.setProperty("level", 1, nullptr);
    // A ValueTree is a handle to shared data, so the later edit through extra changes the
    // processor's live state. setName comes after this to clear the flag first.
    processor.tree.state.appendChild(extra, nullptr);
    presets.setName("Clean");

    extra.setProperty("level", 2, nullptr);
    EXPECT_TRUE(presets.dirty);
    EXPECT_TRUE(presets.isExtraState(extra));
    EXPECT_FALSE(presets.isExtraState(processor.tree.state));

    auto incoming = presetTree({});
    juce::ValueTree replacement("Extra");
    replacement.setProperty("level", 5, nullptr);
    incoming.appendChild(replacement, nullptr);
    presets.applyPreset(incoming);
    EXPECT_EQ((int)processor.tree.state.getChildWithName("Extra")["level"], 5);

    // Init brings no Extra, so the load removes the child instead of keeping the old one. The
    // removal belongs to the undo step, which restores it with level 5.
    presets.applyFactory(0);
    EXPECT_FALSE(processor.tree.state.getChildWithName("Extra").isValid());
    undo.undo();
    EXPECT_EQ((int)processor.tree.state.getChildWithName("Extra")["level"], 5);
}
} // namespace plx
