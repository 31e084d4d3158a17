#include "framework/ui/PresetBrowser.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "tests/support/FaultyDisk.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace juce
{
/** Lets test failures show string lists as text. */
inline void PrintTo(const StringArray& strings, std::ostream* os)
{
    *os << "[" << strings.joinIntoString(" | ") << "]";
}

inline void PrintTo(const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}
} // namespace juce

namespace
{
using plx::PresetBrowser;
using Row = PresetBrowser::Row;
using sorvan::uitest::deliverPostedMessages;

class SmallProcessor : public sorvan::uitest::BareProcessor
{
public:
    SmallProcessor() : tree(*this, nullptr, "SorvanState", layout()) {}

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"decay", 1}, "Decay",
                                                          juce::NormalisableRange<float>(0.1f, 20.0f), 2.0f));
        return l;
    }

    float decay() const { return tree.getRawParameterValue("decay")->load(); }

    juce::AudioProcessorValueTreeState tree;
};

std::vector<plx::PresetManager::Factory> factoryList()
{
    const auto decay = [](float seconds) {
        return [seconds](plx::PresetManager::Setter& s) { s.set("decay", seconds); };
    };
    return {{"Halls", "Big Hall", decay(9.0f)},
            {"Halls", "Dark Hall", decay(5.0f)},
            {"Rooms", "Small Room", decay(0.8f)}};
}

struct PresetBrowserTest : ::testing::Test
{
    ~PresetBrowserTest() override
    {
        browser.reset();
        deliverPostedMessages();
    }

    /** A user preset file under "Presets" that sets the decay. */
    juce::File writePreset(const juce::String& relativePath, float decay = 3.0f)
    {
        juce::ValueTree preset("SorvanState");
        juce::ValueTree param("PARAM");
        param.setProperty("id", "decay", nullptr).setProperty("value", decay, nullptr);
        preset.appendChild(param, nullptr);
        const auto file = root.presets().getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithText(presets.presetToJson(preset, {})));
        return file;
    }

    /** The decay a user preset file holds. */
    float decayIn(const juce::File& file) const
    {
        return static_cast<float>(
            presets.parsePreset(file.loadFileAsString()).getChildWithProperty("id", "decay")["value"]);
    }

    /** The path, as bytes, of `relative` under "Presets". */
    std::string raw(const std::string& relative) const
    {
        return std::string(root.presets().getFullPathName().toRawUTF8()) + "/" + relative;
    }

    /** Every file under "Presets" by the bytes of its path, with its bytes. */
    std::map<std::string, std::string> disk() const
    {
        std::map<std::string, std::string> files;
        std::function<void(const std::string&)> walk = [&](const std::string& relative) {
            DIR* dir = ::opendir(raw(relative).c_str());
            if (dir == nullptr)
                return;
            while (const auto* entry = ::readdir(dir))
            {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const auto child = relative.empty() ? name : relative + "/" + name;
                struct stat info;
                if (::stat(raw(child).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                    walk(child);
                else if (FILE* f = std::fopen(raw(child).c_str(), "rb"))
                {
                    std::string content;
                    char buffer[4096];
                    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), f)) > 0;)
                        content.append(buffer, got);
                    std::fclose(f);
                    files[child] = content;
                }
            }
            ::closedir(dir);
        };
        walk({});
        return files;
    }

    /** The paths whose bytes differ between the two, or that only one holds. */
    static std::set<std::string> changed(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after)
    {
        std::set<std::string> paths;
        for (const auto& [path, content] : before)
            if (const auto it = after.find(path); it == after.end() || it->second != content)
                paths.insert(path);
        for (const auto& [path, content] : after)
            if (before.count(path) == 0)
                paths.insert(path);
        return paths;
    }

    PresetBrowser& open()
    {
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
    juce::File(root.presets().getChildFile("Empty")).createDirectory();
    presets.setFavourite("Dark Hall", true);
    presets.setFavourite("Choir", true);

    auto& b = open();
    EXPECT_EQ(b.getCategoryNames(),
              juce::StringArray({"Favourites", "All", "Halls", "Rooms", "User", "Empty", "Vocals"}));

    struct Case
    {
        juce::String category, search;
        juce::StringArray names;
        juce::String emptyText;
    };
    const juce::String none;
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
        EXPECT_EQ(b.folderBar.isVisible(),
                  c.search.isEmpty() &&
                      (c.category == "User" || c.category == "Vocals" || c.category == "Empty"));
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
    for (const auto& c :
         {Case{[&] { presets.applyFactory(2); }, "Rooms"},
          Case{[&] { presets.loadUser(inFolder); }, "Vocals"},
          Case{[&] { presets.loadUser(root.presets().getChildFile("Top.sorvan")); }, "User"},
          Case{[&] { presets.loadUser(root.presets().getChildFile("Big Hall.sorvan")); }, "Halls"},
          Case{[&] { presets.setName("Nothing"); }, "All"},
          // Its file gone, another of its name is not the loaded preset.
          Case{[&] {
                   presets.loadUser(inFolder);
                   ASSERT_TRUE(inFolder.deleteFile());
                   writePreset("Choir.sorvan");
               },
               "All"}})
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
    ASSERT_EQ(b.category, "F16");
    const juce::Rectangle<int> sidebar(12, 48 + 55, 168, 530 - 48 - 8 - 109);
    EXPECT_TRUE(sidebar.contains(b.getCategoryBounds("F16"))) << b.sidebarScroll;
    const auto* current = rowNamed("P30");
    ASSERT_NE(current, nullptr);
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
    undo.manager.clearUndoHistory();

    for (const auto& [name, decay] : {std::pair<juce::String, float>{"Mine", 7.0f}, {"Small Room", 0.8f}})
    {
        auto* row = rowNamed(name);
        ASSERT_NE(row, nullptr);
        window.click(*row, {200.0f, 14.0f});
        EXPECT_EQ(presets.getName(), name);
        EXPECT_FALSE(presets.dirty.load());
        EXPECT_NEAR(processor.decay(), decay, 1e-3);
        EXPECT_TRUE(row->isCurrent());
    }
    // Two loads, two steps: undo twice goes back to the settings before the first.
    undo.undo();
    EXPECT_NEAR(processor.decay(), 7.0f, 1e-3);
    undo.undo();
    EXPECT_FALSE(undo.manager.canUndo());
}

// A row whose file can't be loaded, clicked or stepped onto, says why and leaves the loaded
// preset as it was; a row whose file has gone leaves the list.
TEST_F(PresetBrowserTest, ARowThatLoadsNothingSaysWhy)
{
    const auto cutShort = [this](const juce::File& file) {
        const auto text = file.loadFileAsString();
        ASSERT_TRUE(file.replaceWithText(text.substring(0, text.length() / 2)));
    };
    const auto removeFromOutside = [](const juce::File& file) { ASSERT_TRUE(file.deleteFile()); };
    const struct
    {
        const char* what;
        std::function<void(const juce::File&)> meanwhile;
        juce::String why;
        juce::StringArray listed;
    } cases[] = {
        {"its file cut short", cutShort, "its file can't be read", {"Mine", "Nope"}},
        {"its file removed by another program", removeFromOutside, "its file is missing", {"Mine"}},
    };
    for (const auto& c : cases)
        for (const bool byKey : {false, true})
        {
            SCOPED_TRACE(juce::String(c.what) + (byKey ? ", stepped onto" : ", clicked"));
            browser.reset();
            deliverPostedMessages();
            plx::deleteTree(root.presets());
            const auto mine = writePreset("Mine.sorvan", 7.0f);
            const auto nope = writePreset("Nope.sorvan", 2.0f);
            presets.loadUser(mine);
            ASSERT_EQ(presets.getName(), "Mine");
            undo.manager.clearUndoHistory();
            auto& b = open();
            b.selectCategory("User");
            sorvan::uitest::OnDesktop window(b);
            auto* row = rowNamed("Nope");
            ASSERT_NE(row, nullptr);

            c.meanwhile(nope);
            if (byKey)
                EXPECT_TRUE(b.keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
            else
                window.click(*row, {200.0f, 14.0f});

            EXPECT_EQ(b.notice, "Couldn't load " + plx::quoted("Nope") + ": " + c.why);
            EXPECT_EQ(presets.getName(), "Mine");
            EXPECT_EQ(presets.getLoadedFile(), mine);
            EXPECT_FALSE(presets.dirty.load());
            EXPECT_NEAR(processor.decay(), 7.0f, 1e-3);
            EXPECT_FALSE(undo.manager.canUndo());
            EXPECT_EQ(shownNames(), c.listed);
            EXPECT_TRUE(rowNamed("Mine")->isCurrent());
        }
}

TEST_F(PresetBrowserTest, SaveAsNewProposesAFreeNameAndSavesIt)
{
    presets.setName("Init");
    auto& b = open();
    b.searchField.setText("something", true);

    for (const auto& expected : {"My Preset", "My Preset 2"})
    {
        b.startSave();
        EXPECT_TRUE(b.searchField.isEmpty());
        EXPECT_EQ(b.category, "User");
        ASSERT_FALSE(b.rows.isEmpty());
        auto* row = b.rows[0];
        ASSERT_EQ(row->mode, Row::namingNew);
        EXPECT_EQ(row->nameEditor.getText(), expected);
        typeAndReturn(*row, row->nameEditor.getText());
        EXPECT_TRUE(root.presets().getChildFile(juce::String(expected) + ".sorvan").existsAsFile());
        EXPECT_EQ(presets.getName(), expected);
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
        deliverPostedMessages();
        EXPECT_TRUE(row->problem.isEmpty());
        row->textEditorEscapeKeyPressed(row->nameEditor);
        EXPECT_EQ(row->mode, Row::showing);
    }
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
    for (const auto& [from, to] : {std::pair<juce::String, juce::String>{"Foo", "Bar"}, {"Bar", "BAR"}})
    {
        auto* row = rowNamed(from);
        ASSERT_NE(row, nullptr);
        row->renameButton.onClick();
        typeAndReturn(*row, "  " + to + " ");
        EXPECT_EQ(shownNames(), juce::StringArray({to})) << to;
        const auto names = root.presets().getChildFile("Vocals").findChildFiles(juce::File::findFiles, false);
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names[0].getFileName(), to + ".sorvan");
        EXPECT_TRUE(presets.isFavourite(to));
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
    auto* row = rowNamed("Foo");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->entry.file.getFileName(), "Foo.sorvan");
    row->renameButton.onClick();
    typeAndReturn(*row, "FOO");
    EXPECT_EQ(row->problem, "That name is taken");
    EXPECT_EQ(row->mode, Row::renaming);
    EXPECT_TRUE(root.presets().getChildFile("Foo.sorvan").existsAsFile());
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
    row->cancelButton.onClick();
    EXPECT_EQ(row->mode, Row::showing);
    EXPECT_TRUE(file.existsAsFile());

    row->deleteButton.onClick();
    row->confirmButton.onClick();
    EXPECT_FALSE(file.existsAsFile());
    EXPECT_EQ(shownNames(), juce::StringArray({"Kept"}));
    EXPECT_TRUE(presets.dirty.load());
    EXPECT_FALSE(presets.isFavourite("Doomed"));

    // A file that vanished meanwhile: the row says so and stays.
    auto* kept = rowNamed("Kept");
    kept->deleteButton.onClick();
    ASSERT_TRUE(kept->entry.file.deleteFile());
    kept->confirmButton.onClick();
    EXPECT_EQ(kept->problem, "Couldn't delete the file");
    EXPECT_EQ(kept->mode, Row::confirmingDelete);
}

// Files and folders that another program left under names with malformed bytes: shown,
// renamed and deleted under the names one rule mends them to, on the files they are on disk.
TEST_F(PresetBrowserTest, PresetsAndFoldersUnderMalformedNamesAreShownRenamedAndDeleted)
{
    const auto mended = [](const char* bytes) {
        return juce::String::fromUTF8(bytes, int(std::strlen(bytes)));
    };
    const auto raw = [this](const char* relative) {
        return std::string(root.presets().getFullPathName().toRawUTF8()) + "/" + relative;
    };
    const auto text = presets.presetToJson(presets.currentPreset(), {});
    const auto writeRaw = [&text](const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
        std::fclose(f);
    };
    const auto exists = [](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; };
    root.presets().createDirectory();
    ASSERT_EQ(::mkdir(raw("Pads \xED\xA0\x80").c_str(), 0755), 0);
    writeRaw(raw("Pads \xED\xA0\x80/Dark \xED\xB0\x80.sorvan"));
    writeRaw(raw("Pads \xED\xA0\x80/Gone \xF4\x90\x80\x80.sorvan"));
    // A name no row can show: it goes wherever its folder goes.
    const char* cutShort = "/\360abc\360abc\360abc\360abc\360abc\360abc.sorvan";
    writeRaw(raw("Pads \xED\xA0\x80") + cutShort);

    const auto dark = mended("Dark \xEF\xBF\xBD");
    presets.loadUser(presets.getUserFile(dark));
    presets.setFavourite(presets.getName(), true);
    auto& b = open();
    EXPECT_EQ(b.category, mended("Pads \xEF\xBF\xBD"));
    EXPECT_EQ(shownNames(), juce::StringArray(dark, mended("Gone \xEF\xBF\xBD")));

    auto* row = rowNamed(dark);
    ASSERT_NE(row, nullptr);
    row->renameButton.onClick();
    typeAndReturn(*row, "Bright");
    EXPECT_FALSE(exists(raw("Pads \xED\xA0\x80/Dark \xED\xB0\x80.sorvan")));
    EXPECT_TRUE(exists(raw("Pads \xED\xA0\x80/Bright.sorvan")));
    EXPECT_TRUE(presets.isFavourite("Bright"));
    EXPECT_FALSE(presets.isFavourite(dark));
    EXPECT_EQ(presets.getName(), "Bright");

    row = rowNamed(mended("Gone \xEF\xBF\xBD"));
    ASSERT_NE(row, nullptr);
    row->deleteButton.onClick();
    row->confirmButton.onClick();
    EXPECT_FALSE(exists(raw("Pads \xED\xA0\x80/Gone \xF4\x90\x80\x80.sorvan")));
    EXPECT_EQ(shownNames(), juce::StringArray({"Bright"}));

    auto& bar = b.folderBar;
    bar.renameButton.onClick();
    bar.nameEditor.setText("Pads", false);
    bar.commit();
    EXPECT_EQ(b.category, "Pads");
    EXPECT_TRUE(root.presets().getChildFile("Pads/Bright.sorvan").existsAsFile());
    EXPECT_TRUE(exists(raw("Pads") + cutShort));

    bar.deleteButton.onClick();
    bar.confirmButton.onClick();
    EXPECT_FALSE(root.presets().getChildFile("Pads").exists());
    EXPECT_TRUE(exists(std::string(root.trash().getFullPathName().toRawUTF8()) + "/files/Pads" + cutShort));
}

// Files whose names read alike once mended, one name in two folders, two folders whose names
// read alike and a name with a line feed, laid out by their bytes on disk.
struct Twin
{
    const char* path; // under "Presets", as bytes
    float decay;
    const char* shown;
};
#define FFFD "\xEF\xBF\xBD"
const char* const a1 = "A " FFFD ".sorvan";
const char* const a2 = "A \xED\xA0\x80.sorvan";
const char* const a3 = "A \xED\xB0\x80.sorvan";
const char* const a4 = "A \xF4\x90\x80\x80.sorvan";
const char* const padX = "Pad\nX.sorvan";
const char* const warm2 = "Pads \xED\xB0\x80/Warm.sorvan";
const Twin twins[] = {
    {a1, 1.0f, "A " FFFD},
    {a2, 2.0f, "A " FFFD " (2)"},
    {a3, 3.0f, "A " FFFD " (3)"},
    {a4, 4.0f, "A " FFFD " (4)"},
    {"Pad-X.sorvan", 5.0f, "Pad-X"},
    {padX, 6.0f, "Pad-X (2)"},
    {"Pads \xED\xA0\x80/Warm.sorvan", 7.0f, "Warm"},
    {warm2, 8.0f, "Warm (2)"},
};

juce::String bytes(const char* text)
{
    return juce::String::fromUTF8(text, int(std::strlen(text)));
}

juce::String bytes(const std::string& text)
{
    return bytes(text.c_str());
}

struct TwinsTest : PresetBrowserTest
{
    /** The twins on disk, nothing else, no favourite, no preset loaded; the browser open. */
    PresetBrowser& lay()
    {
        browser.reset();
        deliverPostedMessages();
        plx::deleteTree(root.presets());
        root.presets().createDirectory();
        for (const auto& t : twins)
        {
            const std::string path = raw(t.path);
            ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
            juce::ValueTree preset("SorvanState");
            juce::ValueTree param("PARAM");
            param.setProperty("id", "decay", nullptr).setProperty("value", t.decay, nullptr);
            preset.appendChild(param, nullptr);
            const auto text = presets.presetToJson(preset, {});
            FILE* f = std::fopen(path.c_str(), "wb");
            EXPECT_NE(f, nullptr) << path;
            if (f != nullptr)
            {
                std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
                std::fclose(f);
            }
        }
        auto& settings = plx::PresetManager::settingsFor("Sorvan");
        settings.setValue("favourites", juce::String());
        settings.saveIfNeeded();
        presets.setName("Init");
        return open();
    }

    /** The row of the file at these bytes under "Presets". */
    Row& row(const char* path) const
    {
        for (auto* r : browser->rows)
            if (r->entry.file.getFullPathName() == bytes(raw(path)))
                return *r;
        ADD_FAILURE() << "no row for " << path;
        return *browser->rows.getFirst();
    }

    /** Loads a row's preset by a click on it. */
    void load(const char* path)
    {
        sorvan::uitest::OnDesktop window(*browser);
        window.click(row(path), {200.0f, 14.0f});
    }

    void saveOver()
    {
        processor.tree.getParameter("decay")->setValueNotifyingHost(0.95f);
        browser->updateFooter();
        browser->saveButton.onClick();
    }
};

TEST_F(TwinsTest, EachRowActsOnItsOwnFile)
{
    auto& b = lay();
    b.selectCategory("User");
    juce::StringArray user;
    for (int i = 0; i < 6; ++i)
        user.add(bytes(twins[i].shown));
    EXPECT_EQ(shownNames(), user);
    EXPECT_EQ(b.folders, juce::StringArray(bytes("Pads " FFFD), bytes("Pads " FFFD " (2)")));
    b.selectCategory(bytes("Pads " FFFD " (2)"));
    EXPECT_EQ(shownNames(), juce::StringArray(bytes("Warm (2)")));

    const auto inFolder = [this](const char* folder, const std::function<void()>& act) {
        return [this, folder, act] {
            browser->selectCategory(bytes(folder));
            act();
        };
    };
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::set<std::string> changed;
    } cases[] = {
        {"save over", [&] { load(a3), saveOver(); }, {a3}},
        {"step on, then save over", [&] { load(a2), presets.step(1), saveOver(); }, {a3}},
        {"step back, then save over", [&] { load(a4), presets.step(-1), saveOver(); }, {a3}},
        {"save over a name that held a line feed", [&] { load(padX), saveOver(); }, {padX}},
        {"trash",
         [&] {
             row(a2).deleteButton.onClick();
             row(a2).confirmButton.onClick();
         },
         {a2}},
        {"rename",
         [&] {
             row(a3).renameButton.onClick();
             typeAndReturn(row(a3), "B");
         },
         {a3, "B.sorvan"}},
        {"move",
         [&] { browser->moveTo(row(a4).entry, bytes("Pads " FFFD " (2)")); },
         {a4, std::string("Pads \xED\xB0\x80/") + a4}},
        {"save over in the second folder",
         inFolder("Pads " FFFD " (2)", [&] { load(warm2), saveOver(); }),
         {warm2}},
        {"rename the second folder",
         inFolder("Pads " FFFD " (2)",
                  [&] {
                      browser->folderBar.renameButton.onClick();
                      browser->folderBar.nameEditor.setText("Keys", false);
                      browser->folderBar.commit();
                  }),
         {warm2, "Keys/Warm.sorvan"}},
        {"trash the second folder",
         inFolder("Pads " FFFD " (2)",
                  [&] {
                      browser->folderBar.deleteButton.onClick();
                      browser->folderBar.confirmButton.onClick();
                  }),
         {warm2}},
    };
    for (const auto& c : cases)
    {
        lay().selectCategory("All");
        const auto before = disk();
        c.act();
        EXPECT_EQ(changed(before, disk()), c.changed) << c.what;
    }
}

TEST_F(TwinsTest, AFavouriteAndTheCurrentPresetStayOnTheirFile)
{
    lay().selectCategory("All");
    row(a3).favouriteButton.onClick();
    row(padX).favouriteButton.onClick();
    EXPECT_EQ(plx::PresetManager::settingsFor("Sorvan").getValue("favourites"),
              bytes("A " FFFD " (3)\nPad-X (2)"));
    std::set<std::string> starred;
    for (const auto& t : twins)
        if (row(t.path).favouriteButton.getToggleState())
            starred.insert(t.path);
    EXPECT_EQ(starred, (std::set<std::string>{a3, padX}));

    // Trashing a twin numbers the ones after it anew: the star and the loaded preset stay
    // on their files.
    load(a4);
    row(a2).deleteButton.onClick();
    row(a2).confirmButton.onClick();
    auto& reopened = open();
    reopened.selectCategory("All");
    EXPECT_TRUE(row(a3).favouriteButton.getToggleState());
    EXPECT_FALSE(row(a4).favouriteButton.getToggleState());
    EXPECT_EQ(presets.getUserFile(presets.getName()).getFullPathName(), bytes(raw(a4)));
    EXPECT_FALSE(presets.dirty.load());
    EXPECT_TRUE(row(a4).isCurrent());

    // Trashing the loaded twin leaves its settings unsaved under a name no other file has.
    row(a4).deleteButton.onClick();
    row(a4).confirmButton.onClick();
    EXPECT_TRUE(presets.dirty.load());
    EXPECT_FALSE(presets.getUserFile(presets.getName()).exists());
    reopened.updateFooter();
    EXPECT_FALSE(reopened.saveButton.isVisible());

    // Stars that can't follow their files say so.
    lay().selectCategory("All");
    row(a3).favouriteButton.onClick();
    {
        const sorvan::test::FileSizeLimit nothingWritten(0);
        row(a2).renameButton.onClick();
        typeAndReturn(row(a2), "B");
    }
    EXPECT_TRUE(browser->notice.startsWith("Renamed " + plx::quoted("B") +
                                           ", but couldn't keep Favourites on their presets: "))
        << browser->notice;
}

TEST_F(TwinsTest, APackHoldsWhatItsFolderLists)
{
    lay();
    const auto out = root.folder.getChildFile("out.sorvanpack");
    const struct
    {
        juce::String category;
        std::map<juce::String, float> entries;
    } cases[] = {
        {"User",
         {{bytes("A " FFFD ".sorvan"), 1.0f},
          {bytes("A " FFFD " (2).sorvan"), 2.0f},
          {bytes("A " FFFD " (3).sorvan"), 3.0f},
          {bytes("A " FFFD " (4).sorvan"), 4.0f},
          {"Pad-X.sorvan", 5.0f},
          {"Pad-X (2).sorvan", 6.0f}}},
        {bytes("Pads " FFFD), {{"Warm.sorvan", 7.0f}}},
        {bytes("Pads " FFFD " (2)"), {{"Warm (2).sorvan", 8.0f}}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(presets.exportPack(c.category, out)) << c.category;
        juce::ZipFile zip(out);
        std::map<juce::String, float> entries;
        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry(i)->filename;
            if (name == "pack.json")
                continue;
            std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
            const auto preset = presets.parsePreset(in->readEntireStreamAsString());
            entries[name] = static_cast<float>(preset.getChildWithProperty("id", "decay")["value"]);
        }
        EXPECT_EQ(entries, c.entries) << c.category;
    }
}
#undef FFFD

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
    for (const auto& s : {Step{down, "A"}, Step{down, "B"}, Step{up, "A"}, Step{up, "A"}, Step{down, "B"},
                          Step{down, "Big Hall"}})
    {
        EXPECT_TRUE(b.keyPressed(s.key));
        EXPECT_EQ(presets.getName(), s.expected);
    }
    // "Big Hall" names the factory preset, so no user row is current: Up starts from the end.
    EXPECT_TRUE(b.keyPressed(up));
    EXPECT_EQ(presets.getName(), "Big Hall");
    EXPECT_NEAR(processor.decay(), 4.0f, 1e-3);

    // A target row that is being edited is left alone.
    presets.loadUser(root.presets().getChildFile("A.sorvan"));
    rowNamed("B")->renameButton.onClick();
    EXPECT_TRUE(b.keyPressed(down));
    EXPECT_EQ(presets.getName(), "A");
    EXPECT_EQ(rowNamed("B")->mode, Row::renaming);

    EXPECT_FALSE(b.keyPressed(juce::KeyPress('c')));

    // The current row is the loaded file's, whatever file has its name now: "A" moved into a
    // folder and another "A" written at the top from outside, Up steps from the moved one.
    root.presets().getChildFile("Keys").createDirectory();
    b.selectCategory("All");
    ASSERT_TRUE(b.moveTo(rowNamed("A")->entry, "Keys"));
    writePreset("A.sorvan", 9.0f);
    b.selectCategory("All");
    ASSERT_EQ(rowNamed("A (2)")->entry.file, root.presets().getChildFile("Keys/A.sorvan"));
    EXPECT_TRUE(b.keyPressed(up));
    EXPECT_EQ(presets.getLoadedFile(), root.presets().getChildFile("A.sorvan"));
    EXPECT_NEAR(processor.decay(), 9.0f, 1e-3);
}

TEST_F(PresetBrowserTest, NoticesLastEightSeconds)
{
    auto& b = open();
    b.showNotice("Hello");
    EXPECT_EQ(b.notice, "Hello");
    EXPECT_TRUE(b.isTimerRunning());
    EXPECT_EQ(b.getTimerInterval(), 8000);
    const auto viewWithNotice = b.viewport.getHeight();
    b.timerCallback();
    EXPECT_TRUE(b.notice.isEmpty());
    EXPECT_FALSE(b.isTimerRunning());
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
    for (const auto& c :
         {Case{[&] { presets.loadUser(file); }, false}, Case{[&] { presets.loadUser(file), change(); }, true},
          Case{[&] { presets.applyFactory(0), change(); }, false},
          Case{[&] { presets.loadUser(file), change(), file.deleteFile(); }, false}})
    {
        c.setUp();
        b.updateFooter();
        EXPECT_EQ(b.saveButton.isVisible(), c.offered);
    }

    writePreset("Mine.sorvan", 3.0f);
    presets.loadUser(file);
    change();
    b.saveButton.onClick();
    EXPECT_FALSE(presets.dirty.load());
    EXPECT_NEAR(presets.parsePreset(file.loadFileAsString()).getChildWithProperty("id", "decay")["value"],
                processor.decay(), 1e-3);
}

TEST_F(PresetBrowserTest, EscapeTheCloseButtonAndTheActionClose)
{
    auto& b = open();
    int closes = 0;
    std::vector<juce::String> order;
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
    juce::Component::SafePointer<Row> naming(b.rows[0]);
    juce::Component::SafePointer<juce::TextEditor> editor(&naming->nameEditor);
    typeAndReturn(*naming, "Saved");
    // Retired but alive until the posted call, so the handler could still return through it.
    ASSERT_NE(naming, nullptr);
    EXPECT_TRUE(b.retiredRows.contains(naming.getComponent()));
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
        EXPECT_EQ(b.category, expected);
        EXPECT_EQ(b.folderBar.mode, PresetBrowser::FolderBar::renaming);
    }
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
    for (auto* row : b.rows)
        row->updateButtons();
    EXPECT_TRUE(rowNamed("Big Hall")->isCurrent());
    EXPECT_FALSE(rowNamed("Big Hall")->renameButton.isVisible());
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
        b.resized();
        EXPECT_EQ(b.saveButton.getButtonText(), text);
        EXPECT_EQ(b.saveButton.getTooltip(), "Save the changes over " + plx::quoted(name));
        EXPECT_GE(b.saveButton.getX(), b.pasteButton.getRight() + 8);
    }
}

// The footer at the editor's own width with the product's action: once a user preset is
// changed, SAVE joins it and every button still shows its whole text, side by side.
TEST_F(PresetBrowserTest, SaveOverHasRoomForItsTextBesideEveryOtherAction)
{
    const auto file = writePreset("A preset with a name too long for the footer.sorvan");
    const auto tw = [](const juce::TextButton& button) {
        return plx::textWidth(plx::GunmetalLookAndFeel::spacedFont(11.5f, true, 1.0f),
                              button.getButtonText());
    };
    for (const bool withAction : {true, false})
    {
        SCOPED_TRACE(withAction ? "with the product's action" : "without an action");
        presets.loadUser(file);
        processor.tree.getParameter("decay")->setValueNotifyingHost(0.7f);
        auto& b = open();
        if (withAction)
            b.setAction(
                {juce::String::fromUTF8("MATCH A REVERB\xe2\x80\xa6"), "Match another reverb", [] {}});
        b.updateFooter();
        ASSERT_TRUE(b.saveButton.isVisible());
        EXPECT_EQ(b.saveButton.getButtonText(), "SAVE");

        // Left to right as they stand; the look draws a text 6 units in from either edge.
        std::vector<juce::TextButton*> footer{&b.showFolderButton, &b.importButton, &b.copyButton,
                                              &b.pasteButton};
        if (withAction)
            footer.push_back(&b.actionButton);
        footer.insert(footer.end(), {&b.saveButton, &b.saveAsNewButton});
        int right = 26;
        for (auto* button : footer)
        {
            SCOPED_TRACE(button->getButtonText());
            EXPECT_GE(static_cast<float>(button->getWidth()), tw(*button) + 12.0f);
            EXPECT_GE(button->getX(), right);
            EXPECT_EQ(button->getHeight(), 26);
            right = button->getRight();
        }
        EXPECT_GE(b.saveButton.getX(), footer[footer.size() - 3]->getRight() + 8);
        EXPECT_LE(b.saveAsNewButton.getRight(), 720 - 26);
    }
}

// Escape in the search field empties it first; the next one closes.
TEST_F(PresetBrowserTest, EscapeEmptiesTheSearchBeforeItCloses)
{
    auto& b = open();
    int closes = 0;
    b.onClose = [&closes] { ++closes; };
    b.searchField.setText("hall", true);
    deliverPostedMessages();
    ASSERT_EQ(shownNames(), juce::StringArray({"Big Hall", "Dark Hall"}));

    // The field leaves the key unused, so it travels on to the browser, as the framework
    // routes it; the field's own Escape notice comes later, from the message queue.
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    const auto press = [&] {
        EXPECT_FALSE(b.searchField.keyPressed(escape));
        EXPECT_TRUE(b.keyPressed(escape));
        deliverPostedMessages();
    };
    press();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(b.searchField.isEmpty());
    EXPECT_EQ(shownNames(), juce::StringArray({"Big Hall", "Dark Hall", "Small Room"}));
    press();
    EXPECT_EQ(closes, 1);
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
    EXPECT_EQ(b.categoryAt({40, y0 + 145}), PresetBrowser::newFolderEntry);
    EXPECT_TRUE(b.getCategoryBounds("Nope").isEmpty());
}
} // namespace

namespace
{
/** A pack file with these entries, in order. */
juce::File writePack(const juce::File& file,
                     const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                         name, juce::Time::getCurrentTime());
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(builder.writeToStream(out, nullptr));
    return file;
}

// SAVE writes the loaded preset's own file, wherever it has gone and whatever it is called
// now, and nothing once that file is gone: not even a file that has since taken its name or
// its place. Each case loads "Pad" (decay 3) beside "Lead" (decay 7), changes it, acts, and
// then presses SAVE whether it is offered or not.
// SAVE writes the file the preset was loaded from or last saved to, followed through the
// browser's renames and moves, and only while it holds what was loaded or saved there; a
// session the host reopens binds to the file its record names. Each case says which file
// SAVE changed on disk (none where it is not offered), and the loaded row marks that file.
// SAVE is pressed once after the browser has looked again, and once at once: the check
// before writing stops it all the same.
TEST_F(PresetBrowserTest, SaveWritesTheLoadedPresetsOwnFileOrNothing)
{
    const auto incoming = root.folder.getChildFile("incoming");
    const auto rename = [this](const juce::String& from, const juce::String& to) {
        auto* row = rowNamed(from);
        ASSERT_NE(row, nullptr) << from;
        row->renameButton.onClick();
        typeAndReturn(*row, to);
    };
    const auto remove = [this](const juce::String& name) {
        auto* row = rowNamed(name);
        ASSERT_NE(row, nullptr) << name;
        row->deleteButton.onClick();
        row->confirmButton.onClick();
    };
    const auto duplicate = [this](const juce::String& name) {
        auto* row = rowNamed(name);
        ASSERT_NE(row, nullptr) << name;
        row->duplicateButton.onClick();
        browser->selectCategory("All");
    };
    const auto importFromOutside = [&](const juce::StringArray& names) {
        juce::Array<juce::File> files;
        for (const auto& name : names)
        {
            files.add(incoming.getChildFile(name + ".sorvan"));
            ASSERT_TRUE(files.getLast().replaceWithText(
                root.presets().getChildFile("Lead.sorvan").loadFileAsString()));
        }
        browser->importChosen(files);
    };
    const auto change = [this](float value = 0.95f) {
        processor.tree.getParameter("decay")->setValueNotifyingHost(value);
    };
    // The host saves the session, closes it and opens it again.
    const auto session = [this] { return processor.tree.copyState(); };
    const auto reopen = [this](const juce::ValueTree& saved) {
        browser.reset();
        deliverPostedMessages();
        processor.tree.replaceState(saved.createCopy());
        presets.dirty = true;
        open().selectCategory("All");
    };
    const juce::String missing = "its file is missing";
    const juce::String changedOnDisk = "its file changed on disk since it was loaded";
    const juce::String unknown = "its file isn't known";

    const struct
    {
        const char* what;
        std::function<void()> act;
        /** What SAVE changed on disk: none where it is not offered. */
        std::set<std::string> written;
        /** Why SAVE wrote nothing. */
        juce::String why = {};
    } cases[] = {
        {"nothing else", [] {}, {"Pad.sorvan"}},
        {"saved, then changed again",
         [&] {
             browser->saveButton.onClick();
             ASSERT_FALSE(presets.dirty.load());
             change(0.5f);
         },
         {"Pad.sorvan"}},
        {"rename it", [&] { rename("Pad", "Warm Pad"); }, {"Warm Pad.sorvan"}},
        {"move it", [&] { browser->moveTo(rowNamed("Pad")->entry, "Keys"); }, {"Keys/Pad.sorvan"}},
        {"move it, then rename its folder",
         [&] {
             browser->moveTo(rowNamed("Pad")->entry, "Keys");
             browser->selectCategory("Keys");
             browser->folderBar.renameButton.onClick();
             browser->folderBar.nameEditor.setText("Synths", false);
             browser->folderBar.commit();
         },
         {"Synths/Pad.sorvan"}},
        {"a file from outside takes its name, numbering it anew",
         [&] {
             browser->moveTo(rowNamed("Pad")->entry, "Keys");
             writePreset("Pad.sorvan", 1.0f);
             browser->selectCategory("All");
             ASSERT_EQ(rowNamed("Pad (2)")->entry.file, root.presets().getChildFile("Keys/Pad.sorvan"));
         },
         {"Keys/Pad.sorvan"}},
        {"its twin goes, numbering it anew",
         [&] {
             browser->moveTo(rowNamed("Pad")->entry, "Keys");
             writePreset("Pad.sorvan", 1.0f);
             browser->selectCategory("All");
             remove("Pad");
             ASSERT_EQ(presets.getName(), "Pad");
         },
         {"Keys/Pad.sorvan"}},
        {"delete it, then give another its name",
         [&] {
             remove("Pad");
             rename("Lead", "Pad");
         },
         {},
         missing},
        {"take back an import that was loaded, then give another its name",
         [&] {
             importFromOutside({"Solo"});
             ASSERT_EQ(presets.getName(), "Solo");
             change();
             browser->undoImportButton.onClick();
             rename("Lead", "Solo");
         },
         {},
         missing},
        {"removed from outside, then another takes its name",
         [&] {
             ASSERT_TRUE(root.presets().getChildFile("Pad.sorvan").deleteFile());
             rename("Lead", "Pad");
         },
         {},
         missing},
        {"removed from outside, then an import lands at its path",
         [&] {
             ASSERT_TRUE(root.presets().getChildFile("Pad.sorvan").deleteFile());
             importFromOutside({"Pad", "Other"});
         },
         {},
         missing},
        {"removed from outside, then another renamed into its place from outside",
         [&] {
             ASSERT_TRUE(root.presets().getChildFile("Pad.sorvan").deleteFile());
             ASSERT_TRUE(root.presets()
                             .getChildFile("Lead.sorvan")
                             .moveFileTo(root.presets().getChildFile("Pad.sorvan")));
         },
         {},
         changedOnDisk},
        {"another program writes a new file in its place",
         [&] { writePreset("Pad.sorvan", 5.0f); },
         {},
         changedOnDisk},
        {"a session reopened as it was saved", [&] { reopen(session()); }, {"Pad.sorvan"}},
        {"a session saved after its preset was deleted and another given its name",
         [&] {
             remove("Pad");
             rename("Lead", "Pad");
             reopen(session());
         },
         {},
         missing},
        {"a session saved after a copy landed at its deleted file's path",
         [&] {
             duplicate("Pad");
             presets.loadUser(rowNamed("Pad copy")->entry.file);
             change();
             remove("Pad copy");
             duplicate("Pad");
             ASSERT_TRUE(root.presets().getChildFile("Pad copy.sorvan").existsAsFile());
             reopen(session());
         },
         {},
         missing},
        {"a session whose preset's file another program rewrote before it reopened",
         [&] {
             const auto saved = session();
             writePreset("Pad.sorvan", 5.0f);
             reopen(saved);
         },
         {},
         changedOnDisk},
        {"a session without the record binds to no file",
         [&] {
             auto saved = session();
             saved.removeProperty(plx::PresetManager::presetFileId, nullptr);
             saved.setProperty(plx::PresetManager::presetNameId, "Lead", nullptr);
             reopen(saved);
         },
         {},
         unknown},
        {"a session whose record a build that doesn't keep it carried past another preset",
         [&] {
             auto saved = session();
             saved.setProperty(plx::PresetManager::presetNameId, "Lead", nullptr);
             reopen(saved);
         },
         {},
         unknown},
    };
    for (const auto& c : cases)
        for (const bool looked : {true, false})
        {
            SCOPED_TRACE(juce::String(c.what) +
                         (looked ? ", the browser looked again" : ", pressed at once"));
            browser.reset();
            deliverPostedMessages();
            plx::deleteTree(root.presets());
            plx::deleteTree(incoming);
            ASSERT_TRUE(incoming.createDirectory());
            const auto pad = writePreset("Pad.sorvan", 3.0f);
            writePreset("Lead.sorvan", 7.0f);
            ASSERT_TRUE(root.presets().getChildFile("Keys").createDirectory());
            presets.loadUser(pad);
            change();
            open().selectCategory("All");

            c.act();
            if (looked)
            {
                browser->selectCategory("All");
                EXPECT_EQ(browser->saveButton.isVisible(), !c.written.empty());
                std::set<std::string> marked;
                for (auto* row : browser->rows)
                    if (browser->isCurrent(row->entry))
                        marked.insert(row->entry.file.getRelativePathFrom(root.presets()).toStdString());
                EXPECT_EQ(marked, c.written) << "the loaded row";
            }
            const auto before = disk();
            browser->saveButton.onClick();
            EXPECT_EQ(changed(before, disk()), c.written);
            if (c.written.empty())
            {
                EXPECT_EQ(browser->notice, "Couldn't save " + plx::quoted(presets.getName()) + ": " + c.why);
                EXPECT_TRUE(presets.dirty.load());
                EXPECT_FALSE(browser->saveButton.isVisible()) << "Save as new is what is left";
            }
            else
            {
                EXPECT_FALSE(presets.dirty.load());
                EXPECT_EQ(decayIn(root.presets().getChildFile(*c.written.begin())), processor.decay());
            }
        }
}

// A preset this instance neither loaded nor saved, and that no restored record ties to a
// file, has no file of its own: a user file that merely has its name (a copy made by hand,
// the user's twin of a factory preset) is another preset, renamed or not.
TEST_F(PresetBrowserTest, APresetNoRecordVouchesForTakesOverNoFileOfItsName)
{
    const struct
    {
        const char* what;
        /** The user file that has the preset's name. */
        const char* twin;
        std::function<void()> start;
    } cases[] = {
        {"a new instance beside a user preset called Init", "Init", [] {}},
        {"a session of an older build on a factory preset that has a user twin", "Big Hall",
         [this] {
             auto older = processor.tree.copyState();
             older.removeProperty(plx::PresetManager::presetFileId, nullptr);
             older.setProperty(plx::PresetManager::presetNameId, "Big Hall", nullptr);
             processor.tree.replaceState(older);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        browser.reset();
        deliverPostedMessages();
        plx::deleteTree(root.presets());
        writePreset(juce::String(c.twin) + ".sorvan", 4.0f);
        writePreset("Lead.sorvan", 7.0f);
        c.start();
        processor.tree.getParameter("decay")->setValueNotifyingHost(0.95f);
        auto& b = open();
        b.selectCategory("User");
        auto* lead = rowNamed("Lead");
        ASSERT_NE(lead, nullptr);
        lead->duplicateButton.onClick();
        b.selectCategory("User");
        auto* twin = rowNamed(c.twin);
        ASSERT_NE(twin, nullptr);
        twin->renameButton.onClick();
        typeAndReturn(*twin, "Mine");
        b.selectCategory("User");

        EXPECT_EQ(presets.getLoadedFile(), juce::File());
        EXPECT_FALSE(b.saveButton.isVisible());
        for (auto* row : b.rows)
            EXPECT_FALSE(b.isCurrent(row->entry)) << row->entry.name;
        const auto before = disk();
        b.saveButton.onClick();
        EXPECT_EQ(changed(before, disk()), std::set<std::string>());
        EXPECT_NEAR(decayIn(root.presets().getChildFile("Mine.sorvan")), 4.0f, 1e-4f);
        EXPECT_EQ(b.notice, "Couldn't save " + plx::quoted(c.twin) + ": its file isn't known");
    }
}

PresetBrowser::SourceDetails dragOf(const juce::File& file, juce::Point<int> at)
{
    return {PresetBrowser::dragPrefix + file.getFullPathName(), nullptr, at};
}

TEST_F(PresetBrowserTest, FavouritesAreKeptInTheSettingsAndListed)
{
    writePreset("Mine.sorvan");
    auto& b = open();
    b.selectCategory("User");
    rowNamed("Mine")->favouriteButton.onClick();
    EXPECT_TRUE(rowNamed("Mine")->favouriteButton.getToggleState());
    EXPECT_EQ(plx::PresetManager::settingsFor("Sorvan").getValue("favourites"), "Mine");

    b.selectCategory("Favourites");
    EXPECT_EQ(shownNames(), juce::StringArray({"Mine"}));
    // With a search the row stays while its star goes; without one it leaves at once.
    b.searchField.setText("min", true);
    deliverPostedMessages();
    rowNamed("Mine")->favouriteButton.onClick();
    EXPECT_EQ(shownNames(), juce::StringArray({"Mine"}));
    rowNamed("Mine")->favouriteButton.onClick();
    b.selectCategory("Favourites");
    rowNamed("Mine")->favouriteButton.onClick();
    EXPECT_TRUE(b.rows.isEmpty());
    EXPECT_FALSE(presets.isFavourite("Mine"));
}

TEST_F(PresetBrowserTest, DuplicatesGetAFreeNameAndOpenForRenaming)
{
    const auto original = writePreset("Vocals/Lead.sorvan", 6.0f);
    auto& b = open();
    b.selectCategory("Vocals");
    for (const auto& expected : {"Lead copy", "Lead copy 2"})
    {
        rowNamed("Lead")->duplicateButton.onClick();
        const auto copy = root.presets().getChildFile(juce::String("Vocals/") + expected + ".sorvan");
        ASSERT_TRUE(copy.existsAsFile()) << expected;
        EXPECT_EQ(copy.loadFileAsString(), original.loadFileAsString());
        ASSERT_NE(rowNamed(expected), nullptr);
        EXPECT_EQ(rowNamed(expected)->mode, Row::renaming);
        EXPECT_EQ(rowNamed(expected)->nameEditor.getText(), expected);
    }
}

TEST_F(PresetBrowserTest, MovesByMenuAndByDragKeepEveryFile)
{
    const auto top = writePreset("Top.sorvan");
    writePreset("Keys/Piano.sorvan");
    writePreset("Pads/FOO.sorvan", 1.0f);
    const auto clash = writePreset("foo.sorvan", 2.0f);
    auto& b = open();
    b.selectCategory("All");

    EXPECT_EQ(rowNamed("Top")->moveTargets(), juce::StringArray({"Keys", "Pads"}));
    EXPECT_EQ(rowNamed("Piano")->moveTargets(), juce::StringArray({"User", "Pads"}));

    // By menu: the first folder.
    rowNamed("Top")->moveChosen(rowNamed("Top")->moveTargets(), 1);
    EXPECT_TRUE(root.presets().getChildFile("Keys/Top.sorvan").existsAsFile());
    EXPECT_FALSE(top.exists());
    EXPECT_EQ(b.notice, "Moved " + plx::quoted("Top") + " to " + plx::quoted("Keys"));

    // Onto a name taken in another letter case: refused, both files stay.
    auto* foo = rowNamed("foo");
    foo->moveChosen(foo->moveTargets(), 2);
    EXPECT_EQ(b.notice, "Couldn't move " + plx::quoted("foo"));
    EXPECT_TRUE(clash.existsAsFile());
    EXPECT_TRUE(root.presets().getChildFile("Pads/FOO.sorvan").existsAsFile());

    // By drag onto a sidebar folder; the preset's own folder highlights nothing.
    const auto piano = root.presets().getChildFile("Keys/Piano.sorvan");
    const auto keysEntry = b.getCategoryBounds("Keys").getCentre();
    b.itemDragMove(dragOf(piano, keysEntry));
    EXPECT_TRUE(b.dropFolder.isEmpty());
    const auto userEntry = b.getCategoryBounds("User").getCentre();
    b.itemDragMove(dragOf(piano, userEntry));
    EXPECT_EQ(b.dropFolder, "User");
    b.itemDropped(dragOf(piano, userEntry));
    EXPECT_TRUE(b.dropFolder.isEmpty());
    EXPECT_TRUE(root.presets().getChildFile("Piano.sorvan").existsAsFile());
    EXPECT_FALSE(piano.exists());

    // "New folder..." makes the folder, moves the preset there and opens it for naming.
    auto* moved = rowNamed("Piano");
    moved->moveChosen(moved->moveTargets(), moved->moveTargets().size() + 1);
    EXPECT_TRUE(root.presets().getChildFile("New Folder/Piano.sorvan").existsAsFile());
    EXPECT_EQ(b.category, "New Folder");
    EXPECT_EQ(b.folderBar.mode, PresetBrowser::FolderBar::renaming);
}

// Folders named apart only by case ("Keys" beside "KEYS", as a restore from the trash or a
// file manager can leave them) are two folders where the file system tells case apart, as
// here: a move from one into the other moves the file, and a drag moves the dragged row's own
// file. Only where both names lead to one folder (a link stands in for a file system that
// ignores case) does the file already lie there, and the notice says so.
TEST_F(PresetBrowserTest, FoldersNamedApartByCaseAreTwoFolders)
{
    const auto keys = root.presets().getChildFile("Keys/Organ.sorvan");
    const auto upper = root.presets().getChildFile("KEYS/Organ.sorvan");
    const auto top = root.presets().getChildFile("Organ.sorvan");
    const auto restart = [this] {
        browser.reset();
        deliverPostedMessages();
        plx::deleteTree(root.presets());
    };

    // By the menu: "KEYS/Organ" into "Keys".
    writePreset("KEYS/Organ.sorvan", 4.0f);
    ASSERT_TRUE(root.presets().getChildFile("Keys").createDirectory());
    auto* b = &open();
    b->selectCategory("All");
    auto* organ = rowNamed("Organ");
    ASSERT_NE(organ, nullptr);
    EXPECT_EQ(organ->moveTargets(), juce::StringArray({"User", "Keys"}));
    organ->moveChosen(organ->moveTargets(), 2);
    EXPECT_EQ(b->notice, "Moved " + plx::quoted("Organ") + " to " + plx::quoted("Keys"));
    EXPECT_FALSE(upper.exists());
    ASSERT_TRUE(keys.existsAsFile());
    EXPECT_EQ(decayIn(keys), 4.0f);

    // By a drag onto "User": of two files named alike in the two folders, the dragged one.
    restart();
    writePreset("KEYS/Organ.sorvan", 4.0f);
    writePreset("Keys/Organ.sorvan", 5.0f);
    b = &open();
    const auto user = b->getCategoryBounds("User").getCentre();
    b->itemDragMove(dragOf(keys, user));
    ASSERT_EQ(b->dropFolder, "User");
    b->itemDropped(dragOf(keys, user));
    EXPECT_FALSE(keys.exists());
    ASSERT_TRUE(top.existsAsFile());
    EXPECT_EQ(decayIn(top), 5.0f);
    ASSERT_TRUE(upper.existsAsFile());
    EXPECT_EQ(decayIn(upper), 4.0f);

    // One folder under two names: nothing moves, and the notice says the preset is there.
    restart();
    writePreset("Keys/Organ.sorvan", 4.0f);
    ASSERT_TRUE(
        root.presets().getChildFile("Keys").createSymbolicLink(root.presets().getChildFile("KEYS"), false));
    b = &open();
    b->selectCategory("KEYS");
    organ = rowNamed("Organ");
    ASSERT_NE(organ, nullptr);
    ASSERT_EQ(organ->entry.file, upper);
    EXPECT_TRUE(b->moveTo(organ->entry, "Keys"));
    EXPECT_EQ(b->notice, plx::quoted("Organ") + " is already in " + plx::quoted("Keys"));
    ASSERT_TRUE(keys.existsAsFile());
    EXPECT_EQ(decayIn(keys), 4.0f);
    EXPECT_FALSE(top.exists());
}

TEST_F(PresetBrowserTest, CopyAndPasteAPresetAsText)
{
    writePreset("Mine.sorvan", 5.0f);
    presets.loadUser(root.presets().getChildFile("Mine.sorvan"));
    auto& b = open();
    juce::String clipboard;
    b.copyToClipboard = [&clipboard](const juce::String& text) { clipboard = text; };
    b.readClipboard = [&clipboard] { return clipboard; };

    b.copyPreset();
    EXPECT_EQ(b.notice, "Copied " + plx::quoted("Mine") + ". Paste it anywhere to share it");
    EXPECT_FLOAT_EQ(presets.parsePreset(clipboard).getChildWithProperty("id", "decay")["value"], 5.0f);

    processor.tree.getParameter("decay")->setValueNotifyingHost(0.9f);
    b.copyPreset();
    EXPECT_EQ(b.notice, "Copied " + plx::quoted("Mine *") + ". Paste it anywhere to share it");
    b.copyPreset(); // the copy of the changed settings, pasted back below over other changes
    const auto changed = processor.decay();
    processor.tree.getParameter("decay")->setValueNotifyingHost(0.1f);
    undo.manager.clearUndoHistory();

    b.pastePreset();
    EXPECT_EQ(b.notice, "Pasted. It isn't saved: use Save as new to keep it");
    EXPECT_NEAR(processor.decay(), changed, 1e-3);
    EXPECT_EQ(presets.getName(), "Mine");
    EXPECT_TRUE(presets.dirty.load());
    undo.undo();
    EXPECT_FALSE(undo.manager.canUndo());

    clipboard = "no preset here";
    b.pastePreset();
    EXPECT_EQ(b.notice, "The clipboard doesn't hold a Sorvan preset");
}

TEST_F(PresetBrowserTest, ExportWritesThePresetAndNeverReplacesAFileUnasked)
{
    writePreset("Mine.sorvan", 5.0f);
    auto& b = open();
    b.selectCategory("User");
    std::optional<PresetBrowser::ChooserRequest> asked;
    b.openChooser = [&asked](const PresetBrowser::ChooserRequest& r, auto) { asked = r; };

    const auto entry = rowNamed("Mine")->entry;
    rowNamed("Mine")->exportButton.onClick();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->title, "Export " + plx::quoted("Mine"));
    EXPECT_EQ(asked->patterns, "*.sorvan");
    EXPECT_EQ(asked->start.getFileName(), "Mine.sorvan");
    EXPECT_TRUE(asked->start.getParentDirectory().isDirectory());

    const auto shared = root.folder.getChildFile("shared");
    shared.createDirectory();
    const auto existing = shared.getChildFile("x.sorvan");
    existing.replaceWithText("someone else's");
    // Chosen as "x.txt": the chooser warned about that name only, so "x.sorvan" is left alone.
    b.exportChosen(entry, {shared.getChildFile("x.txt")});
    EXPECT_EQ(existing.loadFileAsString(), "someone else's");
    EXPECT_EQ(b.notice, "Couldn't export: " + plx::quoted("x.sorvan") + " already exists");

    b.exportChosen(entry, {shared.getChildFile("y.txt")});
    const auto written = shared.getChildFile("y.sorvan").loadFileAsString();
    EXPECT_EQ(b.notice, "Exported " + plx::quoted("y.sorvan"));
    EXPECT_TRUE(written.contains("\r\n"));
    EXPECT_FALSE(written.contains("\"name\""));
    EXPECT_TRUE(presets.parsePreset(written).isValid());
    // The next chooser starts where this one was confirmed.
    EXPECT_EQ(b.chooserStart("a.sorvan"), shared.getChildFile("a.sorvan"));

    // A path the framework's string functions would read past the end of: nothing is written
    // and nothing remembered.
    const std::string latin1 = std::string(shared.getFullPathName().toRawUTF8()) + "/Caf\xE9.sorvan";
    b.exportChosen(entry, {juce::File::createFileWithoutCheckingPath(
                              juce::String::fromUTF8(latin1.data(), int(latin1.size())))});
    EXPECT_EQ(b.notice, "Couldn't export " + plx::quoted("Mine"));
    EXPECT_NE(::access(latin1.c_str(), F_OK), 0);
    EXPECT_EQ(b.chooserStart("a.sorvan"), shared.getChildFile("a.sorvan"));
}

TEST_F(PresetBrowserTest, FolderBarRenamesAndDeletesFolders)
{
    writePreset("Keys/One.sorvan");
    writePreset("Keys/Two.sorvan");
    writePreset("Pads/Three.sorvan");
    presets.loadUser(root.presets().getChildFile("Keys/One.sorvan"));
    presets.setFavourite("Two", true);
    auto& b = open();
    ASSERT_EQ(b.category, "Keys");
    auto& bar = b.folderBar;
    EXPECT_EQ(bar.infoLine(), "2 presets");

    for (const auto& [typed, problem] : {std::pair<juce::String, juce::String>{"pads", "That name is taken"},
                                         {"User", "That name is taken"},
                                         {"favourites", "That name is taken"},
                                         {"Halls", "That name is taken"},
                                         {"", "Type a name"},
                                         {"a:b", "Names can't use \\ / : * ? \" < > |"}})
    {
        bar.renameButton.onClick();
        bar.nameEditor.setText(typed, false);
        bar.commit();
        EXPECT_EQ(bar.problem, problem) << typed;
        EXPECT_EQ(bar.mode, PresetBrowser::FolderBar::renaming);
        bar.textEditorEscapeKeyPressed(bar.nameEditor);
    }
    // A separate folder spelled "KEYS" (made outside) is not replaced by a case-only rename.
    root.presets().getChildFile("KEYS").createDirectory();
    bar.renameButton.onClick();
    bar.nameEditor.setText("KEYS", false);
    bar.commit();
    EXPECT_EQ(bar.problem, "That name is taken");
    root.presets().getChildFile("KEYS").deleteRecursively();

    bar.nameEditor.setText(" Piano Keys ", false);
    bar.commit();
    EXPECT_EQ(b.category, "Piano Keys");
    EXPECT_EQ(bar.category, "Piano Keys");
    EXPECT_TRUE(root.presets().getChildFile("Piano Keys/One.sorvan").existsAsFile());

    bar.deleteButton.onClick();
    ASSERT_EQ(bar.mode, PresetBrowser::FolderBar::confirmingDelete);
    bar.confirmButton.onClick();
    EXPECT_FALSE(root.presets().getChildFile("Piano Keys").exists());
    EXPECT_EQ(b.category, "User");
    EXPECT_TRUE(presets.dirty.load());
    EXPECT_FALSE(presets.isFavourite("Two"));

    // "User" is neither renamed nor deleted.
    EXPECT_FALSE(bar.renameButton.isVisible());
    bar.deleteButton.onClick();
    EXPECT_EQ(bar.mode, PresetBrowser::FolderBar::showing);
}

TEST_F(PresetBrowserTest, ImportsLoadOneOfferUndoAndShowThePackLine)
{
    auto& b = open();
    b.selectCategory("Halls");
    const auto incoming = root.folder.getChildFile("incoming");
    incoming.createDirectory();
    const auto one = incoming.getChildFile("Solo.sorvan");
    one.replaceWithText(presets.presetToJson(presets.currentPreset(), {}));

    // One preset: into "User", loaded, reported, offered back.
    b.importChosen({one});
    EXPECT_EQ(b.category, "User");
    EXPECT_EQ(presets.getName(), "Solo");
    EXPECT_EQ(b.notice, "Imported " + plx::quoted("Solo"));
    EXPECT_TRUE(b.undoImportButton.isVisible());

    // A pack: a folder of its own with its line; the second import replaces the offer.
    const auto text = presets.presetToJson(presets.currentPreset(), {});
    const auto pack = writePack(
        incoming.getChildFile("Strings.sorvanpack"),
        {{"pack.json", R"({"plugin": "Sorvan", "name": "Strings", "author": "Ana", "version": "2.1"})"},
         {"Violin.sorvan", text},
         {"Cello.sorvan", text}});
    b.importChosen({pack, incoming.getChildFile("missing.sorvan")});
    EXPECT_EQ(b.category, "Strings");
    EXPECT_EQ(presets.getName(), "Solo"); // a pack loads nothing
    EXPECT_TRUE(b.notice.startsWith("Imported " + plx::quoted("Strings") +
                                    juce::String::fromUTF8(" \xc2\xb7 2 presets")));
    EXPECT_TRUE(b.notice.endsWith(juce::String::fromUTF8(" \xc2\xb7 1 file skipped")));
    EXPECT_TRUE(b.folderBar.infoLine().startsWith(
        juce::String::fromUTF8("by Ana \xc2\xb7 version 2.1 \xc2\xb7 2 presets \xc2\xb7 imported ")));

    b.undoImportButton.onClick();
    EXPECT_FALSE(root.presets().getChildFile("Strings").exists());
    EXPECT_TRUE(root.presets().getChildFile("Solo.sorvan").existsAsFile()) << "only the last import goes";
    EXPECT_EQ(b.notice, "Import taken back");
    EXPECT_FALSE(b.undoImportButton.isVisible());
    EXPECT_EQ(b.category, "User");

    // Several plain presets land in the open folder and load nothing; a notice withdraws UNDO.
    root.presets().getChildFile("Keys").createDirectory();
    b.selectCategory("Keys");
    const auto two = incoming.getChildFile("Duo.sorvan");
    ASSERT_TRUE(one.copyFileTo(two));
    b.importChosen({one, two});
    EXPECT_EQ(b.notice, "Imported 2 presets");
    EXPECT_EQ(shownNames(), juce::StringArray({"Duo", "Solo (2)"})); // "Solo" is taken in "User"
    b.copyPreset();
    EXPECT_FALSE(b.undoImportButton.isVisible());
    EXPECT_FALSE(b.pendingImport.has_value());

    b.showImport({});
    EXPECT_EQ(b.notice, "Nothing to import");
}

// Deleted presets and folders, and a taken-back import, go to the user's trash with what a
// file manager needs to put them back.
TEST_F(PresetBrowserTest, DeletesGoToTheTrashWhereAFileManagerCanRestoreThem)
{
    const auto trash = root.trash();
    ASSERT_FALSE(trash.exists()) << "the trash starts missing and is made on demand";
    const auto restorePath = [&trash](const juce::String& trashedName) {
        const auto info = trash.getChildFile("info/" + trashedName + ".trashinfo");
        juce::StringArray lines;
        lines.addLines(info.loadFileAsString());
        EXPECT_EQ(lines[0], "[Trash Info]") << trashedName;
        EXPECT_TRUE(lines[2].startsWith("DeletionDate=")) << trashedName;
        EXPECT_FALSE(lines[1].containsChar(' ')) << "the path is percent-encoded";
        return juce::URL::removeEscapeChars(lines[1].fromFirstOccurrenceOf("Path=", false, false));
    };

    const auto doomedName = juce::String::fromUTF8("Doomed \xc3\x9c"
                                                   "ber");
    const auto doomed = writePreset("Keys/" + doomedName + ".sorvan");
    writePreset("Keys/Kept.sorvan");
    auto& b = open();
    b.selectCategory("Keys");
    for (const auto& trashedName : {doomedName + ".sorvan", doomedName + ".2.sorvan"})
    {
        writePreset("Keys/" + doomedName + ".sorvan");
        b.rebuild({}, Row::showing);
        auto* row = rowNamed(doomedName);
        ASSERT_NE(row, nullptr);
        row->deleteButton.onClick();
        row->confirmButton.onClick();
        EXPECT_FALSE(doomed.exists());
        EXPECT_TRUE(trash.getChildFile("files/" + trashedName).existsAsFile()) << trashedName;
        EXPECT_EQ(restorePath(trashedName), doomed.getFullPathName());
    }

    // A whole folder.
    const auto keys = root.presets().getChildFile("Keys");
    b.folderBar.deleteButton.onClick();
    b.folderBar.confirmButton.onClick();
    EXPECT_FALSE(keys.exists());
    EXPECT_TRUE(trash.getChildFile("files/Keys/Kept.sorvan").existsAsFile());
    EXPECT_EQ(restorePath("Keys"), keys.getFullPathName());

    // An import taken back.
    const auto incoming = root.folder.getChildFile("incoming/Solo.sorvan");
    incoming.getParentDirectory().createDirectory();
    incoming.replaceWithText(presets.presetToJson(presets.currentPreset(), {}));
    b.importChosen({incoming});
    const auto imported = root.presets().getChildFile("Solo.sorvan");
    ASSERT_TRUE(imported.existsAsFile());
    b.undoImportButton.onClick();
    EXPECT_FALSE(imported.exists());
    EXPECT_TRUE(trash.getChildFile("files/Solo.sorvan").existsAsFile());
    EXPECT_EQ(restorePath("Solo.sorvan"), imported.getFullPathName());
}

// Without a trash to take them, a preset or a folder goes for good, and the question says so
// before the user confirms. A trash that refuses after the question was asked deletes
// nothing: the question changes and waits for a second DELETE.
TEST_F(PresetBrowserTest, WithoutATrashTheQuestionSaysTheDeleteIsForGood)
{
    const auto one = writePreset("Keys/One.sorvan");
    const auto two = writePreset("Keys/Two.sorvan");
    writePreset("Keys/Three.sorvan");
    auto& b = open();
    b.selectCategory("Keys");
    auto& bar = b.folderBar;
    bar.deleteButton.onClick();
    EXPECT_EQ(bar.question(), "Delete " + plx::quoted("Keys") + " and its 3 presets?");
    bar.cancelButton.onClick();
    auto* row = rowNamed("One");
    row->deleteButton.onClick();
    EXPECT_EQ(row->question(), "Delete " + plx::quoted("One") + "?");

    // The data folder turns into a file: no trash can be made there.
    const auto blocked = root.folder.getChildFile("blocked");
    ASSERT_TRUE(blocked.replaceWithText("not a folder"));
    setenv("XDG_DATA_HOME", blocked.getFullPathName().toRawUTF8(), 1);
    row->confirmButton.onClick();
    EXPECT_TRUE(one.existsAsFile()) << "the question promised the trash";
    EXPECT_EQ(row->mode, Row::confirmingDelete);
    EXPECT_EQ(row->question(), "Delete " + plx::quoted("One") + " for good?");
    row->confirmButton.onClick();
    EXPECT_FALSE(one.exists());

    row = rowNamed("Two");
    row->deleteButton.onClick();
    EXPECT_EQ(row->question(), "Delete " + plx::quoted("Two") + " for good?");
    row->confirmButton.onClick();
    EXPECT_FALSE(two.exists());

    bar.deleteButton.onClick();
    EXPECT_EQ(bar.question(), "Delete " + plx::quoted("Keys") + " and its 1 preset for good?");
    bar.confirmButton.onClick();
    EXPECT_FALSE(root.presets().getChildFile("Keys").exists());
    EXPECT_EQ(root.trash().getChildFile("files").getNumberOfChildFiles(juce::File::findFilesAndDirectories),
              0);
}

TEST_F(PresetBrowserTest, PackExportReportsWhatWentWrong)
{
    writePreset("Keys/One.sorvan");
    root.presets().getChildFile("Empty").createDirectory();
    // Listed rows whose files don't read as presets: the pack holds the rest and says so.
    writePreset("Torn/Good.sorvan");
    writePreset("Torn/Cut.sorvan").replaceWithText("{\"plugin\": \"Sorvan\", \"param");
    writePreset("Torn2/Good.sorvan");
    writePreset("Torn2/Cut.sorvan").replaceWithText("not a preset");
    writePreset("Torn2/Other.sorvan").replaceWithText("{}");
    auto& b = open();
    std::optional<PresetBrowser::ChooserRequest> asked;
    b.openChooser = [&asked](const PresetBrowser::ChooserRequest& r, auto) { asked = r; };
    b.selectCategory("User");
    b.folderBar.exportButton.onClick();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->title, "Export " + plx::quoted("Sorvan presets") + " as a pack");
    EXPECT_EQ(asked->start.getFileName(), "Sorvan presets.sorvanpack");

    // One preset more than a pack may hold, made once the list is built, which would
    // otherwise build a row for each.
    root.presets().getChildFile("Many").createDirectory();
    for (int i = 0; i <= plx::PackBudget().presets; ++i)
        root.presets()
            .getChildFile("Many/" + juce::String(i) + ".sorvan")
            .appendText("{\"plugin\": \"Sorvan\", \"parameters\": {}}");
    const auto out = root.folder.getChildFile("out");
    out.createDirectory();
    out.getChildFile("taken.sorvanpack").replaceWithText("keep");
    struct Case
    {
        juce::String category;
        juce::File chosen;
        juce::String notice;
    };
    for (const auto& c :
         {Case{"Keys", out.getChildFile("taken.zip"),
               "Couldn't export: " + plx::quoted("taken.sorvanpack") + " already exists"},
          Case{"Empty", out.getChildFile("e.sorvanpack"), "Couldn't export: the folder has no presets"},
          Case{"Keys", out.getChildFile("gone/k.sorvanpack"),
               "Couldn't export: writing " + plx::quoted("k.sorvanpack") + " failed"},
          Case{"Many", out.getChildFile("m.sorvanpack"),
               "Couldn't export: a pack holds at most 4096 presets"},
          Case{"Torn", out.getChildFile("t.sorvanpack"),
               "Exported " + plx::quoted("t.sorvanpack") + juce::String::fromUTF8(" \xc2\xb7 ") +
                   plx::quoted("Cut") + " left out: it can't be read"},
          Case{"Torn2", out.getChildFile("t2.sorvanpack"),
               "Exported " + plx::quoted("t2.sorvanpack") + juce::String::fromUTF8(" \xc2\xb7 ") +
                   "2 presets left out: they can't be read"},
          Case{"Keys", out.getChildFile("k.zip"), "Exported " + plx::quoted("k.sorvanpack")}})
    {
        b.exportPackChosen(c.category, {c.chosen});
        EXPECT_EQ(b.notice, c.notice) << c.chosen.getFileName();
    }
    EXPECT_EQ(out.getChildFile("taken.sorvanpack").loadFileAsString(), "keep");
    EXPECT_TRUE(out.getChildFile("k.sorvanpack").existsAsFile());
    b.exportPackChosen("Keys", {}); // cancelled: nothing happens
    EXPECT_EQ(b.notice, "Exported " + plx::quoted("k.sorvanpack"));
}
TEST_F(PresetBrowserTest, ShowFolderAndImportOpenThroughTheirHooks)
{
    writePreset("Keys/One.sorvan");
    auto& b = open();
    std::vector<juce::File> shown;
    b.showInFileManager = [&shown](const juce::File& f) { shown.push_back(f); };
    std::optional<PresetBrowser::ChooserRequest> asked;
    b.openChooser = [&asked](const PresetBrowser::ChooserRequest& r, auto) { asked = r; };

    b.selectCategory("Halls");
    ASSERT_TRUE(root.presets().getChildFile("Keys").deleteRecursively() &&
                root.presets().deleteRecursively());
    b.showFolderButton.onClick(); // the top folder, made when missing
    b.selectCategory("Keys");     // gone from the disk: "User" opens instead
    writePreset("Keys/One.sorvan");
    b.selectCategory("Keys");
    b.showFolderButton.onClick();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], root.presets());
    EXPECT_EQ(shown[1], root.presets().getChildFile("Keys"));

    b.importButton.onClick();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->title, "Import presets or a pack");
    juce::StringArray patterns{"*.sorvan", "*.sorvanpack"};
    for (const auto& former : plx::PresetManager::getFormerNames("Sorvan"))
        patterns.addArray({"*" + plx::PresetManager::extensionFor(former),
                           "*" + plx::PresetManager::extensionFor(former) + "pack"});
    patterns.add("*.xml");
    EXPECT_EQ(asked->patterns, patterns.joinIntoString(";"));
    EXPECT_NE(asked->flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);
    b.importChosen({}); // cancelled: nothing happens
    EXPECT_TRUE(b.notice.isEmpty());
}

// Every chooser starts in a folder that is there: the last share folder, else the Desktop,
// else the home folder, which a minimal system without a Desktop still has. Saving at the
// proposed place then writes.
TEST_F(PresetBrowserTest, ChoosersStartInAFolderThatExists)
{
    writePreset("Keys/One.sorvan");
    const auto home = root.folder.getChildFile("home");
    const sorvan::uitest::ScopedHome scopedHome(home);
    const auto desktop = home.getChildFile("Desktop");
    const auto shared = root.folder.getChildFile("shared");
    auto& settings = plx::PresetManager::settingsFor("Sorvan");
    auto& b = open();
    b.selectCategory("Keys");
    std::vector<juce::File> starts;
    b.openChooser = [&starts](const PresetBrowser::ChooserRequest& r, auto) { starts.push_back(r.start); };

    const struct
    {
        const char* what;
        std::function<void()> setUp;
        juce::File folder;
    } cases[] = {
        {"no Desktop", [] {}, home},
        {"a Desktop", [&] { ASSERT_TRUE(desktop.createDirectory()); }, desktop},
        {"a share folder",
         [&] {
             ASSERT_TRUE(shared.createDirectory());
             settings.setValue("shareFolder", shared.getFullPathName());
         },
         shared},
        {"a share folder that has gone, and no Desktop",
         [&] { ASSERT_TRUE(shared.deleteRecursively() && desktop.deleteRecursively()); }, home},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        settings.removeValue("shareFolder"); // a confirmed choice remembers its folder
        c.setUp();
        starts.clear();
        b.importButton.onClick();
        b.chooseExport(rowNamed("One")->entry);
        b.chooseExportPack("Keys");
        ASSERT_EQ(starts.size(), 3u);
        EXPECT_EQ(starts[0], c.folder);
        EXPECT_EQ(starts[1], c.folder.getChildFile("One.sorvan"));
        EXPECT_EQ(starts[2], c.folder.getChildFile("Keys.sorvanpack"));

        b.exportPackChosen("Keys", {starts[2]});
        EXPECT_EQ(b.notice, "Exported " + plx::quoted("Keys.sorvanpack"));
        EXPECT_TRUE(starts[2].existsAsFile());
        EXPECT_TRUE(starts[2].deleteFile());
    }
}

TEST_F(PresetBrowserTest, OnlyUserRowsDraggedSixPixelsStartADrag)
{
    const auto file = writePreset("Mine.sorvan");
    auto& b = open();
    b.selectCategory("All");
    sorvan::uitest::OnDesktop window(b);
    struct Case
    {
        juce::String name;
        float distance;
        bool drags;
    };
    for (const auto& c :
         {Case{"Mine", 4.0f, false}, Case{"Big Hall", 20.0f, false}, Case{"Mine", 8.0f, true}})
    {
        auto* row = rowNamed(c.name);
        ASSERT_NE(row, nullptr);
        window.press(*row, {200.0f, 14.0f});
        window.dragTo(*row, {200.0f + c.distance, 14.0f});
        EXPECT_EQ(b.isDragAndDropActive(), c.drags) << c.name << " " << c.distance;
        if (c.drags)
            EXPECT_EQ(b.getCurrentDragDescription().toString(), "plx-preset:" + file.getFullPathName());
        window.release(*row, {200.0f + c.distance, 14.0f});
    }
}
/** What a download leaves in `folder`: the preset file "Solo" and the pack "Strings" of one
    preset, "Violin", all holding `text`. */
std::pair<juce::File, juce::File> writeDownloads(const juce::File& folder, const juce::String& text)
{
    const auto solo = folder.getChildFile("Solo.sorvan");
    solo.getParentDirectory().createDirectory();
    EXPECT_TRUE(solo.replaceWithText(text));
    const auto pack =
        writePack(folder.getChildFile("Strings.sorvanpack"),
                  {{"pack.json", R"({"plugin": "Sorvan", "name": "Strings"})"}, {"Violin.sorvan", text}});
    return {solo, pack};
}

// Hidden files that a write left behind in the folder: none may stay, whatever happened.
juce::StringArray leftovers(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : plx::listFolder(folder, juce::File::findFilesAndDirectories))
        if (plx::fileNameOf(f).startsWithChar('.'))
            names.add(plx::fileNameOf(f));
    return names;
}

// Every write the browser makes for the user, made to fail as a full disk fails it (for
// root too): each says so in a notice or in its row, and why, and the disk keeps what it
// held. A favourite the settings file can't take for its size fails the same way.
TEST_F(PresetBrowserTest, WritesThatFailSayWhyAndLeaveTheDiskAsItWas)
{
    const auto mine = writePreset("Mine.sorvan", 3.0f);
    const auto saved = mine.loadFileAsString();
    const auto incoming = root.folder.getChildFile("incoming");
    const auto [solo, pack] = writeDownloads(incoming, presets.presetToJson(presets.currentPreset(), {}));
    const auto exported = incoming.getChildFile("Out.sorvan");
    const auto settingsFile = plx::PresetManager::appDataFolder("Sorvan").getChildFile("Sorvan.settings");

    auto& b = open();
    b.selectCategory("User");
    presets.loadUser(mine);
    processor.tree.getParameter("decay")->setValueNotifyingHost(0.7f);
    b.updateFooter();
    ASSERT_TRUE(b.saveButton.isVisible());

    const juce::String tooLarge = ": the file would be too large";
    struct Case
    {
        const char* what;
        std::function<void()> act;
        /** Where the outcome shows: the notice line unless a row shows it. */
        std::function<juce::String()> shown;
        juce::String says;
        std::function<void()> onDisk;
        bool diskFull = true;
    };
    const auto notice = [&b] { return b.notice; };
    const Case cases[] = {
        {"save over", [&b] { b.saveButton.onClick(); }, notice,
         "Couldn't save " + plx::quoted("Mine") + tooLarge,
         [&] {
             EXPECT_EQ(mine.loadFileAsString(), saved);
             EXPECT_TRUE(presets.dirty.load());
             EXPECT_EQ(presets.getName(), "Mine");
             EXPECT_TRUE(b.saveButton.isVisible())
                 << "the file is still the preset's: SAVE may be tried again";
         }},
        {"save as new",
         [&b] {
             b.startSave();
             typeAndReturn(*b.rows[0], "Fresh");
         },
         [&b] { return b.rows[0]->problem; }, "Couldn't save the file" + tooLarge,
         [&] {
             EXPECT_FALSE(root.presets().getChildFile("Fresh.sorvan").exists());
             EXPECT_EQ(presets.getName(), "Mine");
         }},
        {"favourite", [this] { rowNamed("Mine")->favouriteButton.onClick(); }, notice,
         "Couldn't add " + plx::quoted("Mine") + " to Favourites" + tooLarge,
         [&] {
             EXPECT_FALSE(presets.isFavourite("Mine"));
             EXPECT_FALSE(rowNamed("Mine")->favouriteButton.getToggleState());
             EXPECT_FALSE(settingsFile.existsAsFile());
         }},
        {"duplicate", [this] { rowNamed("Mine")->duplicateButton.onClick(); }, notice,
         "Couldn't duplicate " + plx::quoted("Mine") + tooLarge,
         [&] { EXPECT_FALSE(root.presets().getChildFile("Mine copy.sorvan").exists()); }},
        {"import", [&b, solo] { b.importChosen({solo}); }, notice, "Couldn't write Solo" + tooLarge,
         [&] { EXPECT_FALSE(root.presets().getChildFile("Solo.sorvan").exists()); }},
        {"pack", [&b, pack] { b.importChosen({pack}); }, notice, "Couldn't write Violin" + tooLarge,
         [&] {
             // No folder is left to be listed as an empty pack.
             EXPECT_FALSE(root.presets().getChildFile("Strings").exists());
             EXPECT_FALSE(b.folders.contains("Strings"));
         }},
        {"export", [&, this] { b.exportChosen(rowNamed("Mine")->entry, {exported}); }, notice,
         "Couldn't export " + plx::quoted("Mine"), [&] { EXPECT_FALSE(exported.exists()); }},
        {"favourite, settings file full",
         [&, this] {
             const sorvan::uitest::SettingsFileAtItsCap full;
             rowNamed("Mine")->favouriteButton.onClick();
             juce::MemoryBlock after;
             settingsFile.loadFileAsData(after);
             EXPECT_EQ(after, full.full) << "the file keeps what it held";
         },
         notice, "Couldn't add " + plx::quoted("Mine") + " to Favourites: the settings file is full",
         [&] {
             EXPECT_FALSE(presets.isFavourite("Mine"));
             EXPECT_FALSE(rowNamed("Mine")->favouriteButton.getToggleState());
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        b.selectCategory("User");
        {
            std::optional<sorvan::test::FileSizeLimit> limit;
            if (c.diskFull)
                limit.emplace(0);
            c.act();
        }
        EXPECT_EQ(c.shown(), c.says);
        c.onDisk();
        EXPECT_EQ(leftovers(root.presets()), juce::StringArray());
        EXPECT_EQ(leftovers(incoming), juce::StringArray());
    }

    // With room again, the same writes land.
    b.selectCategory("User");
    b.saveButton.onClick();
    EXPECT_FALSE(b.notice.startsWith("Couldn't save"));
    EXPECT_FALSE(presets.dirty.load());
    EXPECT_NE(mine.loadFileAsString(), saved);
    rowNamed("Mine")->favouriteButton.onClick();
    EXPECT_TRUE(presets.isFavourite("Mine"));
}
// An import onto a disk that fills up midway, or that is read-only, says how many presets
// couldn't be written and why, in the words every other write uses, apart from the files
// it leaves out on purpose; what it wrote can be taken back on the full disk too.
TEST_F(PresetBrowserTest, AnImportThatFailsSaysHowManyPresetsWerentWrittenAndWhy)
{
    using sorvan::test::FaultyDisk;
    const auto incoming = root.folder.getChildFile("incoming");
    ASSERT_TRUE(incoming.createDirectory());
    const auto text = presets.presetToJson(presets.currentPreset(), {});
    std::vector<std::pair<juce::String, juce::String>> entries{
        {"pack.json", R"({"plugin": "Sorvan", "name": "Chambers"})"}};
    for (int i = 1; i <= 6; ++i)
        entries.emplace_back("Room " + juce::String(i) + ".sorvan", text);
    const auto pack = writePack(incoming.getChildFile("Chambers.sorvanpack"), entries);
    const auto notes = incoming.getChildFile("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("not a preset"));
    const auto solo = incoming.getChildFile("Solo.sorvan");
    ASSERT_TRUE(solo.replaceWithText(text));
    const auto presetBytes =
        static_cast<std::size_t>(plx::textFileSize(presets.presetToJson(presets.parsePreset(text), {})));
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");

    const struct
    {
        const char* what;
        std::function<FaultyDisk()> disk;
        juce::Array<juce::File> chosen;
        juce::String says;
        std::set<std::string> written;
    } cases[] = {
        {"room for three presets",
         [&] { return FaultyDisk::full(root.folder, 3 * presetBytes); },
         {pack, notes},
         "Imported " + plx::quoted("Chambers") + dot + "3 presets" + dot +
             "3 presets couldn't be written: the disk is full" + dot + "1 file skipped",
         {"Chambers/Room 1.sorvan", "Chambers/Room 2.sorvan", "Chambers/Room 3.sorvan"}},
        {"no room",
         [&] { return FaultyDisk::full(root.folder, 0); },
         {pack},
         "6 presets couldn't be written: the disk is full",
         {}},
        {"read-only",
         [&] { return FaultyDisk::readOnly(root.folder); },
         {notes, pack},
         "6 presets couldn't be written: the disk is read-only" + dot + "1 file skipped",
         {}},
        {"one preset, read-only",
         [&] { return FaultyDisk::readOnly(root.folder); },
         {solo},
         "Couldn't write Solo: the disk is read-only",
         {}},
    };
    auto& b = open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        plx::deleteTree(root.presets());
        ASSERT_TRUE(root.presets().createDirectory());
        const auto fault = c.disk();
        // As the header's drop imports: the chooser would write its folder to the settings.
        b.showImport(presets.importFiles(c.chosen, "User"));
        EXPECT_EQ(b.notice, c.says);
        std::set<std::string> written;
        for (const auto& [path, bytes] : disk())
            written.insert(path);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(root.presets().getChildFile("Chambers").exists(), !c.written.empty()) << "no empty pack";
        EXPECT_EQ(leftovers(root.presets()), juce::StringArray());
        EXPECT_EQ(b.undoImportButton.isVisible(), !c.written.empty());
        if (b.undoImportButton.isVisible())
        {
            // Still full: the trash can't take its note, and the import goes for good.
            b.undoImportButton.onClick();
            EXPECT_EQ(b.notice, "Import taken back");
            EXPECT_FALSE(root.presets().getChildFile("Chambers").exists());
        }
    }

    // The manager's own record of the read-only pack names the folder it couldn't make.
    const auto readOnly = FaultyDisk::readOnly(root.folder);
    const auto result = presets.importFiles({pack}, "User");
    EXPECT_EQ(result.messages,
              juce::StringArray({"Couldn't make the folder Chambers: the disk is read-only"}));
    EXPECT_EQ(result.unwritten.size(), 6);
    EXPECT_EQ(result.skipped, 0);
}

// A file's name may take 255 bytes, and a name in most of the world's scripts takes three
// bytes a character: every name the browser lets through is written, under that name or,
// from outside, shortened to whole characters; a typed name too long for a file is refused
// as it is typed.
TEST_F(PresetBrowserTest, NamesAsLongAsAFileMayHoldAreWritten)
{
    const auto wide = [](int characters, const char* character = "\xE5\xA4\xA7") { // three bytes each
        return juce::String::repeatedString(juce::String::fromUTF8(character), characters);
    };
    const auto longest = wide(82); // 246 bytes, 253 with ".sorvan"
    // Written directly: the framework's own replacing writer can't write such a name.
    const auto saved = root.presets().getChildFile("Keys/" + wide(80) + ".sorvan");
    saved.getParentDirectory().createDirectory();
    {
        const auto text = presets.presetToJson(presets.currentPreset(), {});
        FILE* f = std::fopen(saved.getFullPathName().toRawUTF8(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), f);
        std::fclose(f);
    }
    auto& b = open();

    // Saved over: its temporary file's name, too, fits.
    b.selectCategory("Keys");
    presets.loadUser(saved);
    processor.tree.getParameter("decay")->setValueNotifyingHost(0.7f);
    b.updateFooter();
    b.saveButton.onClick();
    EXPECT_FALSE(presets.dirty.load());
    EXPECT_NEAR(
        float(presets.parsePreset(saved.loadFileAsString()).getChildWithProperty("id", "decay")["value"]),
        processor.decay(), 1e-3f);

    // Typed: as long as a file may be named, or refused as too long.
    b.startSave();
    typeAndReturn(*b.rows[0], wide(83));
    EXPECT_EQ(b.rows[0]->problem, "That name is too long");
    typeAndReturn(*b.rows[0], longest);
    EXPECT_TRUE(root.presets().getChildFile("Keys/" + longest + ".sorvan").existsAsFile());
    EXPECT_EQ(presets.getName(), longest);

    auto* row = rowNamed(wide(80));
    ASSERT_NE(row, nullptr);
    row->renameButton.onClick();
    typeAndReturn(*row, wide(83) + "x");
    EXPECT_EQ(row->problem, "That name is too long");
    b.folderBar.renameButton.onClick();
    b.folderBar.nameEditor.setText(wide(83), true);
    b.folderBar.commit();
    EXPECT_EQ(b.folderBar.problem, "That name is too long");
    b.folderBar.setMode(PresetBrowser::FolderBar::showing);

    // A copy of the longest name is shortened to leave room for " copy" and its number.
    ASSERT_NE(rowNamed(longest), nullptr);
    rowNamed(longest)->duplicateButton.onClick();
    const auto copyName = wide(79) + " copy";
    EXPECT_TRUE(root.presets().getChildFile("Keys/" + copyName + ".sorvan").existsAsFile());
    EXPECT_NE(rowNamed(copyName), nullptr);

    // From a pack: a name of 100 such characters, twice, is cut to 80 whole ones, with room
    // for the number that tells the second from the first.
    const auto text = presets.presetToJson(presets.currentPreset(), {});
    const auto* water = "\xE6\xB0\xB4";
    const auto pack =
        writePack(root.folder.getChildFile("incoming/Wide.sorvanpack"),
                  {{wide(100, water) + ".sorvan", text}, {"sub/" + wide(100, water) + ".sorvan", text}});
    b.importChosen({pack});
    EXPECT_EQ(b.notice, "Imported " + plx::quoted("Wide") + juce::String::fromUTF8(" \xc2\xb7 2 presets"));
    for (const auto& name : {wide(80, water), wide(80, water) + " (2)"})
        EXPECT_TRUE(root.presets().getChildFile("Wide/" + name + ".sorvan").existsAsFile());
}
// A chain of folders inside `folder` deeper than any path may reach: no one, root included,
// can remove it by its path. Made and removed a folder at a time, from the folder above.
void makeTooDeepToRemoveByPath(const juce::File& folder)
{
    const std::string name(250, 'd');
    int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; depth < 18 && fd >= 0; ++depth)
    {
        ::mkdirat(fd, name.c_str(), 0700);
        const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = inner;
    }
    ASSERT_GE(fd, 0);
    ::close(fd);
}

// Removes the file or folder by its name in the folder open as `parent`, with everything in
// it, however deep.
void removeFrom(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
    {
        ::unlinkat(parent, name, 0);
        return;
    }
    if (DIR* dir = ::fdopendir(fd))
    {
        std::vector<std::string> names;
        while (const auto* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        for (const auto& inner : names)
            removeFrom(::dirfd(dir), inner.c_str());
        ::closedir(dir);
    }
    else
        ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Taking an import back says what it could not remove, by the name the user knows, and
// whether anything went at all.
TEST_F(PresetBrowserTest, TakingAnImportBackSaysWhatItCouldNotRemove)
{
    const auto incoming = root.folder.getChildFile("incoming");
    const auto [solo, pack] = writeDownloads(incoming, presets.presetToJson(presets.currentPreset(), {}));
    // No trash to take them: the data folder is a file.
    const auto blocked = root.folder.getChildFile("blocked");
    ASSERT_TRUE(blocked.replaceWithText("not a folder"));
    setenv("XDG_DATA_HOME", blocked.getFullPathName().toRawUTF8(), 1);

    const auto strings = root.presets().getChildFile("Strings");
    const struct
    {
        juce::Array<juce::File> chosen;
        juce::String says;
    } cases[] = {
        {{solo, pack}, "Import taken back, but " + plx::quoted("Strings") + " couldn't be removed"},
        {{pack}, "Couldn't take the import back: " + plx::quoted("Strings") + " couldn't be removed"},
    };
    auto& b = open();
    for (const auto& c : cases)
    {
        b.importChosen(c.chosen);
        ASSERT_TRUE(b.undoImportButton.isVisible());
        ASSERT_TRUE(strings.isDirectory());
        {
            // Gone at the end whatever the checks find: nothing else could remove it.
            const struct Removal
            {
                const juce::File& folder;
                ~Removal()
                {
                    const int parent = ::open(folder.getParentDirectory().getFullPathName().toRawUTF8(),
                                              O_RDONLY | O_DIRECTORY);
                    removeFrom(parent, folder.getFileName().toRawUTF8());
                    ::close(parent);
                }
            } removal{strings};
            makeTooDeepToRemoveByPath(strings);
            b.undoImportButton.onClick();
            EXPECT_EQ(b.notice, c.says);
            EXPECT_FALSE(root.presets().getChildFile("Solo.sorvan").exists());
            EXPECT_TRUE(strings.isDirectory());
        }
        ASSERT_FALSE(strings.exists());
    }

    b.importChosen({solo});
    b.undoImportButton.onClick();
    EXPECT_EQ(b.notice, "Import taken back");
}
} // namespace
