/*
 * Exercises the preset browser against preset files on disk, with a processor of one parameter in
 * place of the plug-in. The fixture connects parameter tree, undo and preset manager, and open()
 * builds a browser of fixed size on top of them. Tests call the browser's handlers directly or
 * click through OnDesktop, then compare the rows shown, the files and the manager's state. Text
 * changes, the deletion of old rows and the action run through the message queue and have to be
 * delivered before their effect is read. Changes to the list replace its rows, so a row is looked
 * up again by name after one.
 */
#include "framework/ui/PresetBrowser.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "tests/ui/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using plx::PresetBrowser;
using Row = PresetBrowser::Row;
using sorvan::uitest::deliverPostedMessages;

// One parameter is enough to tell which preset was loaded, because each preset used here sets its
// own decay.
class SmallProcessor : public sorvan::uitest::BareProcessor
{
public:
    SmallProcessor() : tree(*this, nullptr, "SorvanState", layout()) {}

    // Static, because the constructor calls it while the tree is still being built.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        // The range is linear from 0.1 to 20. Tests that set it through the host pass a normalised
        // value, so 0.9 there means 0.1 + 0.9 * 19.9 = 18.01.
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"decay", 1}, "Decay",
                                                          juce::NormalisableRange<float>(0.1f, 20.0f), 2.0f));
        return l;
    }

    // The raw value is in the parameter's own units, not normalised, so it compares directly with
    // the number in a preset.
    float decay() const { return tree.getRawParameterValue("decay")->load(); }

    juce::AudioProcessorValueTreeState tree;
};

// The order matters: tests load these by index, so 0 is "Big Hall" and 2 is "Small Room".
std::vector<plx::PresetManager::Factory> factoryList()
{
    const auto decay = [](float seconds) {
        // Seconds are captured by value, since the setter runs long after this function has
        // returned.
        return [seconds](plx::PresetManager::Setter& s) { s.set("decay", seconds); };
    };
    return {{"Halls", "Big Hall", decay(9.0f)},
            {"Halls", "Dark Hall", decay(5.0f)},
            {"Rooms", "Small Room", decay(0.8f)}};
}

// Each member needs the ones before it: undo works on the processor's tree, and the manager on the
// tree and on undo. The browser holds the manager and comes last.
struct PresetBrowserTest : ::testing::Test
{
    ~PresetBrowserTest() override
    {
        // The browser goes first and its posted calls are delivered next, while the manager and
        // the processor are still alive.
        browser.reset();
        deliverPostedMessages();
    }

    /** A user preset file under "Presets" that sets the decay. */
    juce::File writePreset(const juce::String& relativePath, float decay = 3.0f)
    {
        // The same shape as the parameter tree's own state: a root of the same type, with one
        // PARAM child holding id and value. The decay is in plain units.
        juce::ValueTree preset("SorvanState");
        juce::ValueTree param("PARAM");
        param.setProperty("id", "decay", nullptr).setProperty("value", decay, nullptr);
        preset.appendChild(param, nullptr);
        const auto file = root.presets().getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithText(presets.presetToJson(preset, {})));
        return file;
    }

    PresetBrowser& open()
    {
        // Replaces any earlier browser, so pointers to its rows end here. The 48 is the height
        // left free above the panel, which the geometry tests add back in.
        browser = std::make_unique<PresetBrowser>(presets, 48);
        browser->setBounds(0, 0, 720, 530);
        return *browser;
    }

    juce::StringArray shownNames() const
    {
        juce::StringArray names;
        for (auto* row : browser->rows)
            names.add(row->entry.name);
        return names;
    }

    // Gives the first row of that name, or null when the list shows none. The pointer is good
    // until the list is next rebuilt.
    Row* rowNamed(const juce::String& name) const
    {
        for (auto* row : browser->rows)
            if (row->entry.name == name)
                return row;
        return nullptr;
    }

    /** Types into a row's name editor and presses Return. */
    static void typeAndReturn(Row& row, const juce::String& text)
    {
        // The handler is called directly, so no keyboard focus is needed. When the name is
        // accepted the row is taken out of the list, and it lives only until messages are
        // delivered.
        row.nameEditor.setText(text, true);
        row.textEditorReturnKeyPressed(row.nameEditor);
    }

    sorvan::uitest::ScopedSettingsRoot root;
    SmallProcessor processor;
    plx::UndoSupport undo{processor.tree};
    plx::PresetManager presets{processor.tree, "Sorvan", factoryList(), {}, &undo};
    std::unique_ptr<PresetBrowser> browser;
};

TEST_F(PresetBrowserTest, CategoriesListTheirPresetsInNaturalOrder)
{
    writePreset("Pad 10.sorvan");
    writePreset("pad 2.sorvan");
    writePreset("Alpha.sorvan");
    writePreset("Vocals/Lead Hall.sorvan");
    writePreset("Vocals/Choir.sorvan");
    // A folder without presets still has to appear as a category.
    juce::File(root.presets().getChildFile("Empty")).createDirectory();
    presets.setFavourite("Dark Hall", true);
    presets.setFavourite("Choir", true);

    auto& b = open();
    // Built-in lists come first, then the factory categories, then "User" for files outside any
    // folder, then the user's folders by name.
    EXPECT_EQ(b.getCategoryNames(),
              juce::StringArray({"Favourites", "All", "Halls", "Rooms", "User", "Empty", "Vocals"}));

    struct Case
    {
        juce::String category, search;
        juce::StringArray names;
        juce::String emptyText;
    };
    const juce::String none;
    // Numbers in names compare as numbers and case is ignored, so "pad 2" comes before "Pad 10".
    // Factory presets stand ahead of the user's. Searching "hall" from "Rooms" finds "Lead Hall"
    // in another folder, and "VOCALS" finds both presets of that folder though neither name
    // contains the word.
    for (const auto& c : {
             Case{"All",
                  {},
                  {"Big Hall", "Dark Hall", "Small Room", "Alpha", "Choir", "Lead Hall", "pad 2", "Pad 10"}},
             Case{"Halls", {}, {"Big Hall", "Dark Hall"}},
             Case{"User", {}, {"Alpha", "pad 2", "Pad 10"}},
             Case{"Vocals", {}, {"Choir", "Lead Hall"}},
             Case{"Favourites", {}, {"Dark Hall", "Choir"}},
             Case{"Empty", {}, {}, "This folder is empty. Drag presets here, or save as new"},
             // A search covers every category and matches category names too, in any case.
             Case{"Rooms", "hall", {"Big Hall", "Dark Hall", "Lead Hall"}},
             Case{"Rooms", "VOCALS", {"Choir", "Lead Hall"}},
             Case{"User", "zzz", {}, "No presets match " + plx::quoted("zzz")},
         })
    {
        b.selectCategory(c.category);
        b.searchField.setText(c.search, true);
        deliverPostedMessages(); // the field reports changes through the message queue
        EXPECT_EQ(shownNames(), c.names) << c.category << " / " << c.search;
        EXPECT_EQ(b.emptyText, c.emptyText) << c.category << " / " << c.search;
        // The folder bar acts on one user folder, so it is hidden for factory and built-in lists,
        // and during a search, whose results span folders.
        EXPECT_EQ(b.folderBar.isVisible(),
                  c.search.isEmpty() &&
                      (c.category == "User" || c.category == "Vocals" || c.category == "Empty"));
        // The manager remembers the chosen category, and a search does not change it.
        EXPECT_EQ(presets.lastCategory, c.category);
    }
}

TEST_F(PresetBrowserTest, EmptyListsExplainThemselves)
{
    auto& b = open();
    for (const auto& [category, text] :
         {std::pair<juce::String, juce::String>{"Favourites", "Star a preset to add it here"},
          {"User", "No presets of your own yet. Save current as new to make one"}})
    {
        // Both lists are empty although factory presets exist: none of them is starred, and none
        // belongs to the user.
        b.selectCategory(category);
        EXPECT_TRUE(b.rows.isEmpty());
        EXPECT_EQ(b.emptyText, text);
    }
    // A folder that went away outside the browser falls back to "User".
    b.selectCategory("Gone");
    EXPECT_EQ(b.category, "User");
}

TEST_F(PresetBrowserTest, OpensOnTheCurrentPresetsCategory)
{
    const auto inFolder = writePreset("Vocals/Choir.sorvan");
    writePreset("Top.sorvan");
    writePreset("Big Hall.sorvan"); // named like a factory preset: the factory wins
    struct Case
    {
        std::function<void()> load;
        juce::String category;
    };
    // The browser picks its category from the manager's current name when it is opened, so each
    // case opens a new one. A name found nowhere leads to "All".
    for (const auto& c :
         {Case{[&] { presets.applyFactory(2); }, "Rooms"},
          Case{[&] { presets.loadUser(inFolder); }, "Vocals"},
          Case{[&] { presets.loadUser(root.presets().getChildFile("Top.sorvan")); }, "User"},
          Case{[&] { presets.loadUser(root.presets().getChildFile("Big Hall.sorvan")); }, "Halls"},
          Case{[&] { presets.setName("Nothing"); }, "All"}})
    {
        c.load();
        EXPECT_EQ(open().category, c.category);
    }
}

TEST_F(PresetBrowserTest, OpeningBringsTheCurrentCategoryAndRowIntoView)
{
    // The browser gets its size only after construction, as in the editor's modal slot.
    for (int i = 1; i <= 16; ++i)
        writePreset(juce::String::formatted("F%02d/Only.sorvan", i));
    for (int i = 1; i <= 30; ++i)
        writePreset(juce::String::formatted("F16/P%02d.sorvan", i));
    presets.loadUser(root.presets().getChildFile("F16/P30.sorvan"));

    auto& b = open();
    // With 16 folders the sidebar has 21 entries of 24 px, 504 in all, for a space of 365 px. The
    // last folder can be seen only after scrolling.
    ASSERT_EQ(b.category, "F16");
    const juce::Rectangle<int> sidebar(12, 48 + 55, 168, 530 - 48 - 8 - 109);
    EXPECT_TRUE(sidebar.contains(b.getCategoryBounds("F16"))) << b.sidebarScroll;
    const auto* current = rowNamed("P30");
    ASSERT_NE(current, nullptr);
    // The view area is in the coordinates of the scrolled content, as the row's bounds are, so the
    // two compare directly.
    EXPECT_TRUE(b.viewport.getViewArea().contains(current->getBounds()));

    // A category near the top leaves the sidebar where it starts.
    presets.applyFactory(0);
    EXPECT_EQ(open().sidebarScroll, 0);
}

TEST_F(PresetBrowserTest, ClickingARowLoadsItAsOneUndoStep)
{
    writePreset("Mine.sorvan", 7.0f);
    auto& b = open();
    b.selectCategory("All");
    sorvan::uitest::OnDesktop window(b);

    processor.tree.getParameter("decay")->setValueNotifyingHost(0.9f);
    ASSERT_TRUE(presets.dirty.load());
    // Drops the step made by the change above, so that the history holds nothing but the two
    // loads.
    undo.manager.clearUndoHistory();

    for (const auto& [name, decay] : {std::pair<juce::String, float>{"Mine", 7.0f}, {"Small Room", 0.8f}})
    {
        auto* row = rowNamed(name);
        ASSERT_NE(row, nullptr);
        window.click(*row, {200.0f, 14.0f});
        EXPECT_EQ(presets.getName(), name);
        EXPECT_FALSE(presets.dirty.load());
        EXPECT_NEAR(processor.decay(), decay, 1e-3);
        // Loading does not rebuild the list, so the row found before the click is still the one
        // shown.
        EXPECT_TRUE(row->isCurrent());
    }
    // Two loads, two steps: undo twice goes back to the settings before the first.
    undo.undo();
    // The first undo takes back "Small Room" and returns to the 7.0 of "Mine"; the second takes
    // back "Mine" and leaves the history empty.
    EXPECT_NEAR(processor.decay(), 7.0f, 1e-3);
    undo.undo();
    EXPECT_FALSE(undo.manager.canUndo());
}

TEST_F(PresetBrowserTest, SaveAsNewProposesAFreeNameAndSavesIt)
{
    presets.setName("Init");
    auto& b = open();
    // Left over on purpose: a search or another category would hide the new row, so startSave has
    // to clear the one and leave the other.
    b.searchField.setText("something", true);

    // With "Init" current, the proposal is "My Preset". Saving it makes that name current and
    // taken, so the second round gets the number 2.
    for (const auto& expected : {"My Preset", "My Preset 2"})
    {
        b.startSave();
        EXPECT_TRUE(b.searchField.isEmpty());
        EXPECT_EQ(b.category, "User");
        ASSERT_FALSE(b.rows.isEmpty());
        // The naming row stands at the top of the list, ahead of the presets already there.
        auto* row = b.rows[0];
        ASSERT_EQ(row->mode, Row::namingNew);
        EXPECT_EQ(row->nameEditor.getText(), expected);
        typeAndReturn(*row, row->nameEditor.getText());
        EXPECT_TRUE(root.presets().getChildFile(juce::String(expected) + ".sorvan").existsAsFile());
        EXPECT_EQ(presets.getName(), expected);
        // Looked up again, because saving has replaced the naming row with an ordinary one.
        ASSERT_NE(rowNamed(expected), nullptr);
        EXPECT_EQ(rowNamed(expected)->mode, Row::showing);
    }

    // Escape drops the naming row; a problem keeps it open with the reason.
    b.startSave();
    auto* row = b.rows[0];
    typeAndReturn(*row, "My Preset");
    EXPECT_EQ(row->problem, "That name is taken");
    EXPECT_EQ(row->mode, Row::namingNew);
    row->textEditorEscapeKeyPressed(row->nameEditor);
    // Neither the refused save nor Escape leaves a third entry.
    EXPECT_EQ(shownNames(), juce::StringArray({"My Preset", "My Preset 2"}));
}

TEST_F(PresetBrowserTest, RenameShowsNameProblemsInTheRow)
{
    writePreset("Foo.sorvan");
    writePreset("Other.sorvan");
    auto& b = open();
    b.selectCategory("User");

    struct Case
    {
        juce::String typed, problem;
    };
    // Spaces are trimmed first, so a name made of them counts as empty. Taken names are compared
    // without case, and factory names count too, as "dark hall" shows. A tab is refused with the
    // same message as the forbidden characters.
    for (const auto& c :
         {Case{"   ", "Type a name"}, Case{"other", "That name is taken"},
          Case{"dark hall", "That name is taken"}, Case{"Trailing.", "Names can't start or end with a dot"},
          Case{".hidden", "Names can't start or end with a dot"},
          Case{"a/b", "Names can't use \\ / : * ? \" < > |"},
          Case{"tab\there", "Names can't use \\ / : * ? \" < > |"}})
    {
        auto* row = rowNamed("Foo");
        ASSERT_NE(row, nullptr);
        row->renameButton.onClick();
        ASSERT_EQ(row->mode, Row::renaming);
        typeAndReturn(*row, c.typed);
        EXPECT_EQ(row->problem, c.problem) << c.typed;
        EXPECT_EQ(row->mode, Row::renaming);
        // Typing clears it; Escape returns to the plain row.
        row->nameEditor.insertTextAtCaret("x");
        // The text editor reports the typed letter through the message queue, so the problem is
        // cleared only once that is delivered.
        deliverPostedMessages();
        EXPECT_TRUE(row->problem.isEmpty());
        row->textEditorEscapeKeyPressed(row->nameEditor);
        EXPECT_EQ(row->mode, Row::showing);
    }
    // None of the refused names may have touched the file.
    EXPECT_TRUE(root.presets().getChildFile("Foo.sorvan").existsAsFile());
}

TEST_F(PresetBrowserTest, RenameMovesTheFileTheFavouriteAndTheCurrentName)
{
    const auto file = writePreset("Vocals/Foo.sorvan", 4.0f);
    presets.loadUser(file);
    presets.setFavourite("Foo", true);
    processor.tree.getParameter("decay")->setValueNotifyingHost(0.5f);
    ASSERT_TRUE(presets.dirty.load());

    auto& b = open();
    ASSERT_EQ(b.category, "Vocals");
    // The second rename changes nothing but case. It must not be refused as taken, since the file
    // that holds the name is the one being renamed.
    for (const auto& [from, to] : {std::pair<juce::String, juce::String>{"Foo", "Bar"}, {"Bar", "BAR"}})
    {
        auto* row = rowNamed(from);
        ASSERT_NE(row, nullptr);
        row->renameButton.onClick();
        typeAndReturn(*row, "  " + to + " ");
        EXPECT_EQ(shownNames(), juce::StringArray({to})) << to;
        const auto names = root.presets().getChildFile("Vocals").findChildFiles(juce::File::findFiles, false);
        // Exactly one file shows that the preset was moved and not copied.
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names[0].getFileName(), to + ".sorvan");
        EXPECT_TRUE(presets.isFavourite(to));
        // Favourites tell case apart, so after the second rename "Bar" is no longer one while
        // "BAR" is.
        EXPECT_FALSE(presets.isFavourite(from));
        EXPECT_EQ(presets.getName(), to);
        EXPECT_TRUE(presets.dirty.load()) << "a rename keeps the changes marked";
    }
}

TEST_F(PresetBrowserTest, CaseOnlyRenameNeverReplacesAnotherFile)
{
    // Made outside the plug-in: on this file system both spellings are separate files.
    writePreset("Foo.sorvan", 3.0f);
    const auto other = writePreset("Vocals/FOO.sorvan", 9.0f);
    const auto sameFolder = root.presets().getChildFile("FOO.sorvan");
    ASSERT_TRUE(other.copyFileTo(sameFolder));
    const auto otherText = sameFolder.loadFileAsString();

    auto& b = open();
    b.selectCategory("User");
    auto* row = b.rows[0];
    // Makes sure that the row being renamed is the file whose new spelling is already taken by the
    // other one.
    ASSERT_EQ(row->entry.file.getFileName(), "Foo.sorvan");
    row->renameButton.onClick();
    typeAndReturn(*row, "FOO");
    EXPECT_EQ(row->problem, "That name is taken");
    EXPECT_EQ(row->mode, Row::renaming);
    EXPECT_TRUE(root.presets().getChildFile("Foo.sorvan").existsAsFile());
    // The two files hold different decays, 3 and 9, so an overwrite would show in the text.
    EXPECT_EQ(sameFolder.loadFileAsString(), otherText);
}

TEST_F(PresetBrowserTest, DeleteAsksFirstAndMarksTheCurrentPresetChanged)
{
    const auto file = writePreset("Doomed.sorvan");
    writePreset("Kept.sorvan");
    presets.loadUser(file);
    presets.setFavourite("Doomed", true);
    auto& b = open();

    auto* row = rowNamed("Doomed");
    ASSERT_NE(row, nullptr);
    row->deleteButton.onClick();
    ASSERT_EQ(row->mode, Row::confirmingDelete);
    EXPECT_TRUE(row->cancelButton.isVisible());
    // Cancelling has to leave the file in place and the row usable; the same row is asked again
    // below.
    row->cancelButton.onClick();
    EXPECT_EQ(row->mode, Row::showing);
    EXPECT_TRUE(file.existsAsFile());

    row->deleteButton.onClick();
    row->confirmButton.onClick();
    EXPECT_FALSE(file.existsAsFile());
    EXPECT_EQ(shownNames(), juce::StringArray({"Kept"}));
    // The settings are still loaded but no longer have a file behind them, so they count as
    // unsaved changes.
    EXPECT_TRUE(presets.dirty.load());
    EXPECT_FALSE(presets.isFavourite("Doomed"));

    // A file that vanished meanwhile: the row says so and stays.
    auto* kept = rowNamed("Kept");
    kept->deleteButton.onClick();
    // Removes the file between the question and the answer, so the confirmed deletion has nothing
    // left to delete.
    ASSERT_TRUE(kept->entry.file.deleteFile());
    kept->confirmButton.onClick();
    EXPECT_EQ(kept->problem, "Couldn't delete the file");
    EXPECT_EQ(kept->mode, Row::confirmingDelete);
}

TEST_F(PresetBrowserTest, ArrowKeysStepThroughTheList)
{
    writePreset("A.sorvan", 1.0f);
    writePreset("B.sorvan", 2.0f);
    writePreset("Big Hall.sorvan", 4.0f); // never taken as the current row
    presets.setName("Nothing");
    auto& b = open();
    b.selectCategory("User");
    ASSERT_EQ(shownNames(), juce::StringArray({"A", "B", "Big Hall"}));

    const juce::KeyPress down(juce::KeyPress::downKey), up(juce::KeyPress::upKey);
    struct Step
    {
        juce::KeyPress key;
        juce::String expected;
    };
    // With no current row, Down starts at the top. Up on "A" stays there, so the list does not
    // wrap round, and the next Down goes to "B".
    for (const auto& s : {Step{down, "A"}, Step{down, "B"}, Step{up, "A"}, Step{up, "A"}, Step{down, "B"},
                          Step{down, "Big Hall"}})
    {
        EXPECT_TRUE(b.keyPressed(s.key));
        EXPECT_EQ(presets.getName(), s.expected);
    }
    // "Big Hall" names the factory preset, so no user row is current: Up starts from the end.
    EXPECT_TRUE(b.keyPressed(up));
    EXPECT_EQ(presets.getName(), "Big Hall");
    // The user's file holds 4 and the factory preset of the same name 9, so the value tells which
    // of the two was loaded.
    EXPECT_NEAR(processor.decay(), 4.0f, 1e-3);

    // A target row that is being edited is left alone.
    presets.setName("A");
    rowNamed("B")->renameButton.onClick();
    // The key still counts as handled although nothing is loaded.
    EXPECT_TRUE(b.keyPressed(down));
    EXPECT_EQ(presets.getName(), "A");
    EXPECT_EQ(rowNamed("B")->mode, Row::renaming);

    // A key the browser has no use for is reported as not handled, which leaves it to others.
    EXPECT_FALSE(b.keyPressed(juce::KeyPress('c')));
}

TEST_F(PresetBrowserTest, NoticesLastEightSeconds)
{
    auto& b = open();
    b.showNotice("Hello");
    EXPECT_EQ(b.notice, "Hello");
    EXPECT_TRUE(b.isTimerRunning());
    EXPECT_EQ(b.getTimerInterval(), 8000);
    const auto viewWithNotice = b.viewport.getHeight();
    // Called by hand in place of waiting out the eight seconds.
    b.timerCallback();
    EXPECT_TRUE(b.notice.isEmpty());
    EXPECT_FALSE(b.isTimerRunning());
    // The notice takes 30 px from the list and gives them back when it goes.
    EXPECT_EQ(b.viewport.getHeight(), viewWithNotice + 30);
}

TEST_F(PresetBrowserTest, SaveOverIsOfferedOnlyForAChangedUserPreset)
{
    const auto file = writePreset("Mine.sorvan", 3.0f);
    auto& b = open();
    struct Case
    {
        std::function<void()> setUp;
        bool offered;
    };
    const auto change = [this] { processor.tree.getParameter("decay")->setValueNotifyingHost(0.7f); };
    // The offer needs a user preset, a change and a file that still exists. Each refused case
    // lacks one of these: the first has no change, the third is a factory preset, and the last has
    // lost its file.
    for (const auto& c :
         {Case{[&] { presets.loadUser(file); }, false}, Case{[&] { presets.loadUser(file), change(); }, true},
          Case{[&] { presets.applyFactory(0), change(); }, false},
          Case{[&] { presets.loadUser(file), change(), file.deleteFile(); }, false}})
    {
        c.setUp();
        b.updateFooter();
        EXPECT_EQ(b.saveButton.isVisible(), c.offered);
    }

    // The last case deleted the file, so it is written again before saving over it.
    writePreset("Mine.sorvan", 3.0f);
    presets.loadUser(file);
    change();
    b.saveButton.onClick();
    EXPECT_FALSE(presets.dirty.load());
    // Reads the file back through the manager's parser, so the check covers what was stored and
    // not just the cleared mark.
    EXPECT_NEAR(presets.parsePreset(file.loadFileAsString()).getChildWithProperty("id", "decay")["value"],
                processor.decay(), 1e-3);
}

TEST_F(PresetBrowserTest, EscapeTheCloseButtonAndTheActionClose)
{
    auto& b = open();
    int closes = 0;
    std::vector<juce::String> order;
    // The browser does not remove itself; it reports through onClose, and its owner decides. Here
    // it therefore stays usable after each close.
    b.onClose = [&] {
        ++closes;
        order.push_back("close");
    };
    EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    b.closeButton.onClick();
    EXPECT_EQ(closes, 2);

    b.setAction({"MATCH", "Match it", [&] { order.push_back("action"); }});
    EXPECT_TRUE(b.actionButton.isVisible());
    EXPECT_EQ(b.actionButton.getButtonText(), "MATCH");
    // The click closes at once and posts the action, which is why the third "close" comes before
    // "action".
    b.actionButton.onClick();
    browser.reset(); // the action runs even though the browser is gone by then
    deliverPostedMessages();
    EXPECT_EQ(order, (std::vector<juce::String>{"close", "close", "close", "action"}));
}

TEST_F(PresetBrowserTest, RowsRetiredByTheirOwnHandlerAreDeletedLater)
{
    writePreset("A.sorvan");
    auto& b = open();
    b.selectCategory("User");
    b.startSave();
    // Safe pointers turn null when their component is deleted, so they show the moment of deletion
    // without touching freed memory.
    juce::Component::SafePointer<Row> naming(b.rows[0]);
    juce::Component::SafePointer<juce::TextEditor> editor(&naming->nameEditor);
    typeAndReturn(*naming, "Saved");
    // Retired but alive until the posted call, so the handler could still return through it.
    ASSERT_NE(naming, nullptr);
    EXPECT_TRUE(b.retiredRows.contains(naming.getComponent()));
    // Detached from the list, the old row is neither drawn nor clickable while it waits.
    EXPECT_EQ(naming->getParentComponent(), nullptr);
    deliverPostedMessages();
    EXPECT_EQ(naming, nullptr);
    EXPECT_EQ(editor, nullptr);
    EXPECT_TRUE(b.retiredRows.isEmpty());

    // A posted deletion that runs after the browser has gone does nothing.
    b.selectCategory("All");
    browser.reset();
    deliverPostedMessages();
}

TEST_F(PresetBrowserTest, ClicksOpenCategoriesMakeFoldersAndCloseOutsideThePanel)
{
    auto& b = open();
    int closes = 0;
    b.onClose = [&closes] { ++closes; };
    sorvan::uitest::OnDesktop window(b);

    window.click(b, b.getCategoryBounds("Rooms").getCentre().toFloat());
    EXPECT_EQ(b.category, "Rooms");
    EXPECT_EQ(shownNames(), juce::StringArray({"Small Room"}));

    for (const auto& expected : {"New Folder", "New Folder (2)"})
    {
        window.click(b, b.getNewFolderBounds().getCentre().toFloat());
        EXPECT_TRUE(root.presets().getChildFile(expected).isDirectory());
        // A new folder is selected at once and opens with its name ready to be edited. The second
        // round leaves the first name as it was, so the next free one carries a (2).
        EXPECT_EQ(b.category, expected);
        EXPECT_EQ(b.folderBar.mode, PresetBrowser::FolderBar::renaming);
    }
    // None of the clicks inside the panel may count as a click outside.
    EXPECT_EQ(closes, 0);

    window.click(b, {360.0f, 20.0f}); // the dimmed header above the panel
    EXPECT_EQ(closes, 1);
}

TEST_F(PresetBrowserTest, FileButtonsShowOnlyOnUserRowsThatAreHoveredOrCurrent)
{
    writePreset("Mine.sorvan");
    writePreset("Yours.sorvan");
    presets.loadUser(root.presets().getChildFile("Mine.sorvan"));
    auto& b = open();
    b.selectCategory("All");
    EXPECT_TRUE(rowNamed("Mine")->renameButton.isVisible());
    EXPECT_FALSE(rowNamed("Yours")->renameButton.isVisible());

    presets.applyFactory(0);
    // The load came from outside the browser, so the rows are told to work out their buttons
    // again.
    for (auto* row : b.rows)
        row->updateButtons();
    EXPECT_TRUE(rowNamed("Big Hall")->isCurrent());
    EXPECT_FALSE(rowNamed("Big Hall")->renameButton.isVisible());
    // A factory preset can be starred even though its file buttons are hidden.
    EXPECT_TRUE(rowNamed("Big Hall")->favouriteButton.isVisible());
    // A factory row never enters an editing mode.
    rowNamed("Big Hall")->renameButton.onClick();
    rowNamed("Big Hall")->deleteButton.onClick();
    EXPECT_EQ(rowNamed("Big Hall")->mode, Row::showing);
}

TEST_F(PresetBrowserTest, SaveOverNamesThePresetWhileThereIsRoom)
{
    auto& b = open();
    for (const auto& [name, text] :
         {std::pair<juce::String, juce::String>{"Short", "SAVE " + plx::quoted("SHORT")},
          {"A very long preset name that cannot fit in the footer", "SAVE"}})
    {
        presets.setName(name);
        // Laying out the footer again picks the button's text, because that depends on the room
        // left beside the paste button.
        b.resized();
        EXPECT_EQ(b.saveButton.getButtonText(), text);
        // The button shows the name in capitals or leaves it out, while the tooltip keeps it in
        // full and as written.
        EXPECT_EQ(b.saveButton.getTooltip(), "Save the changes over " + plx::quoted(name));
        EXPECT_GE(b.saveButton.getX(), b.pasteButton.getRight() + 8);
    }
}

TEST_F(PresetBrowserTest, SidebarGeometryLeavesGapsAfterAllAndBeforeUser)
{
    auto& b = open();
    const int y0 = 48 + 62;
    struct Case
    {
        juce::String name;
        int y;
    };
    // Favourites, All, gap, Halls, Rooms, gap, User.
    for (const auto& c : {Case{"Favourites", y0}, Case{"All", y0 + 24}, Case{"Halls", y0 + 58},
                          Case{"Rooms", y0 + 82}, Case{"User", y0 + 116}})
    {
        EXPECT_EQ(b.getCategoryBounds(c.name), juce::Rectangle<int>(12, c.y, 168, 24)) << c.name;
        EXPECT_EQ(b.categoryAt({40, c.y + 5}), c.name);
    }
    EXPECT_EQ(b.getNewFolderBounds(), juce::Rectangle<int>(12, y0 + 140, 168, 24));
    // The new-folder line has no gap above it. It answers with a special entry in place of a
    // category name, so a click there can be told apart.
    EXPECT_EQ(b.categoryAt({40, y0 + 145}), PresetBrowser::newFolderEntry);
    // An unknown name gives an empty rectangle, not the place of some other category.
    EXPECT_TRUE(b.getCategoryBounds("Nope").isEmpty());
}
} // namespace
