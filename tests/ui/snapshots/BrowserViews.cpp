/*
 * Registers the preset browser's picture views: an entry pairs a name with a lambda that, when
 * run, builds a fresh demo editor, puts it in one state and hands it over. A lambda prepares
 * presets and favourites through the demo, opens the browser over them and, where the state calls
 * for it, drives rows, buttons and notices directly. What the browser should find at opening is
 * therefore set up before openBrowser. A demo owns its processor and settings root, so the files
 * of one view don't reach another.
 */
#include "framework/ui/Depth.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/PresetBrowser.h"
#include "framework/ui/ScalableEditor.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"

namespace sorvan::snapshots
{
namespace
{
// The views write presets: they live in a settings root of their own for the view's
// lifetime, never in the user's. Built before the processor, gone after it.
struct ProductHolder
{
    uitest::ScopedSettingsRoot root;
    SorvanAudioProcessor product;
};

// A plain editor with the header's band, as the browser sees it: its panel hangs below y 48.
class BrowserDemo : private ProductHolder, public plx::ScalableEditor
{
public:
    // ProductHolder comes first in the base list, so product is already built when ScalableEditor
    // receives references to it and its state, and it outlives that base. As a plain member it
    // would be built too late.
    BrowserDemo() : ScalableEditor(product, product.parameters.state)
    {
        setLookAndFeel(&look);
        baseScale = 1.25f;
        scalePercents = {60, 80, 100, 120, 140, 160};
        restoreSize();
    }

    ~BrowserDemo() override
    {
        // The browser refers to product.presets, so it is closed first. look is a member and dies
        // before the ScalableEditor base, which must not keep pointing to it.
        showModal(nullptr);
        setLookAndFeel(nullptr);
    }

    void paintContent(juce::Graphics& g) override
    {
        g.fillAll(plx::Colours::background);
        plx::depth::fillLitBand(g, {0, 0, 720, 48}, plx::Colours::header);
        g.setColour(plx::Colours::text);
        g.setFont(plx::GunmetalLookAndFeel::spacedFont(15.0f, true, 3.0f));
        g.drawText("SORVAN", 20, 0, 200, 48, juce::Justification::centredLeft);
    }

    /** A user preset in "Presets" (or a folder of it) that sets the decay. */
    void writePreset(const juce::String& relativePath, float decay)
    {
        // The parameter takes a normalised value, so decay, given in the parameter's own units, is
        // mapped through its range first. The change stays in the processor after the file is
        // written: the next preset is captured from the same live state with a new decay, and the
        // last one remains until something else sets it.
        product.parameters.getParameter("decay")->setValueNotifyingHost(
            product.parameters.getParameterRange("decay").convertTo0to1(decay));
        const auto file = presetsFolder().getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(product.presets.presetToJson(product.presets.currentPreset(), {}));
    }

    juce::File presetsFolder() const
    {
        return plx::PresetManager::appDataFolder(product.presets.pluginName).getChildFile("Presets");
    }

    plx::PresetBrowser& openBrowser()
    {
        auto browser = std::make_unique<plx::PresetBrowser>(product.presets, 48);
        // Taken before the move, which leaves the pointer empty. The browser keeps its address
        // under its new owner, so callers can use the reference until the modal is replaced or
        // closed.
        auto& b = *browser;
        b.setAction({juce::String::fromUTF8("MATCH A REVERB\xe2\x80\xa6"), "Match another reverb", [] {}});
        showModal(std::move(browser));
        return b;
    }

    plx::PresetManager& presets() { return product.presets; }

    void setPlain(const char* id, float value) { sorvan::test::setPlain(product, id, value); }

private:
    plx::GunmetalLookAndFeel look;
};

/** A user folder from a pack, with a loaded preset, and some presets at the top level. */
void writeUserPresets(BrowserDemo& demo)
{
    // The first element names the pair type, from which the bare braces after it take theirs. Lead
    // 2 and Lead 10 tell two sort orders apart: by plain characters Lead 10 comes first, by number
    // Lead 2 does.
    for (const auto& [path, decay] : {std::pair<const char*, float>{"Vocal Pack/Airy Lead.sorvan", 1.6f},
                                      {"Vocal Pack/Choir Space.sorvan", 3.2f},
                                      {"Vocal Pack/Dry Verse.sorvan", 0.7f},
                                      {"Vocal Pack/Lead 2.sorvan", 1.2f},
                                      {"Vocal Pack/Lead 10.sorvan", 1.4f},
                                      {"My Hall.sorvan", 4.0f},
                                      {"Snare Room.sorvan", 0.9f}})
        demo.writePreset(path, decay);
    demo.presetsFolder()
        .getChildFile("Vocal Pack/pack.json")
        .replaceWithText(
            R"({"plugin": "Sorvan", "name": "Vocal Pack", "author": "Mira Holt", "version": "1.2", "imported": "2026-12-01"})");
    demo.presets().setFavourite("Choir Space", true);
    // Loaded last: writing Snare Room left decay at 0.9, and from here the current preset is Choir
    // Space, stored with 3.2.
    demo.presets().loadUser(demo.presetsFolder().getChildFile("Vocal Pack/Choir Space.sorvan"));
}

/** Presets and a folder named in Japanese, Chinese, Hebrew and Arabic, one with a smile and
    two holding invisible format marks (a right-to-left mark, a word joiner); one loaded, one
    a favourite. */
void writeWorldPresets(BrowserDemo& demo)
{
    // The names go through fromUTF8 because juce::String expects plain ASCII from an ordinary char
    // pointer. The favourite and the loaded file below are converted in the same way, so that they
    // match the names written here.
    for (const auto& [path, decay] :
         {std::pair<const char*, float>{"\u5927\u8056\u5802\u30db\u30fc\u30eb.sorvan", 3.8f},
          {"\u05d0\u05d5\u05dc\u05dd \u05e7\u05d5\u05e0\u05e6\u05e8\u05d8\u05d9\u05dd.sorvan", 2.4f},
          {"\u0642\u0627\u0639\u0629 \u0627\u0644\u062d\u0641\u0644\u0627\u062a.sorvan", 2.1f},
          {"\u5c0f\u623f\u95f4.sorvan", 0.6f},
          {"Night Plate \U0001f600.sorvan", 1.8f},
          {"Vocal\u200f Room.sorvan", 0.9f},
          {"Pad\u2060Wide.sorvan", 1.1f},
          {"\u6df7\u54cd\u5408\u96c6/\u6559\u5802.sorvan", 4.4f}})
        demo.writePreset(juce::String::fromUTF8(path), decay);
    demo.presets().setFavourite(juce::String::fromUTF8("\u5c0f\u623f\u95f4"), true);
    demo.presets().loadUser(demo.presetsFolder().getChildFile(
        juce::String::fromUTF8("\u5927\u8056\u5802\u30db\u30fc\u30eb.sorvan")));
}

// Looks through the rows the browser holds now and returns the first match, or null when the
// preset isn't among them, so callers check before use. The row belongs to the browser, and the
// pointer shouldn't be kept across a call that rebuilds the list.
plx::PresetBrowser::Row* rowNamed(plx::PresetBrowser& b, const juce::String& name)
{
    for (auto* row : b.rows)
        if (row->entry.name == name)
            return row;
    return nullptr;
}
} // namespace

void addBrowserViews(std::vector<View>& views)
{
    views.push_back({"browser-factory-category", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         demo->presets().setFavourite("Cathedral", true);
                         demo->presets().applyFactory(demo->presets().findFactory("Cathedral"));
                         demo->openBrowser();
                         return demo;
                     }});
    views.push_back({"browser-user-folder", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         demo->openBrowser();
                         return demo;
                     }});
    // Names in other scripts come from system faces that have their characters.
    views.push_back({"browser-world-names", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeWorldPresets(*demo);
                         demo->openBrowser();
                         return demo;
                     }});
    views.push_back({"browser-search-no-result", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         auto& b = demo->openBrowser();
                         // No notification is sent, so the field's own change handling isn't
                         // relied on; the rebuild below is called by hand and the list is up to
                         // date before the view is returned.
                         b.searchField.setText("marimba", juce::dontSendNotification);
                         b.rebuild({}, plx::PresetBrowser::Row::showing);
                         return demo;
                     }});
    views.push_back({"browser-rename", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         if (auto* row = rowNamed(b, "Dry Verse"))
                         {
                             row->setMode(plx::PresetBrowser::Row::renaming);
                             // The pack already holds Airy Lead, so committing this name for Dry
                             // Verse meets a clash. commit is called directly, as there is no key
                             // press to trigger it.
                             row->nameEditor.setText("Airy Lead", juce::dontSendNotification);
                             row->commit();
                         }
                         return demo;
                     }});
    views.push_back({"browser-delete-confirmation", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         if (auto* row = rowNamed(b, "Lead 2"))
                             row->setMode(plx::PresetBrowser::Row::confirmingDelete);
                         return demo;
                     }});
    views.push_back({"browser-move-menu", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         // An empty folder beside Vocal Pack, so that the presets folder holds two
                         // folders when the move targets for My Hall, a top-level preset, are
                         // gathered.
                         demo->presetsFolder().getChildFile("Textures").createDirectory();
                         demo->presets().loadUser(demo->presetsFolder().getChildFile("My Hall.sorvan"));
                         auto& b = demo->openBrowser();
                         if (auto* row = rowNamed(b, "My Hall"))
                         {
                             // Shown inside the editor, so the picture holds it; in use it is a
                             // window of its own beside the button.
                             row->moveMenu(row->moveTargets())
                                 .showMenuAsync(juce::PopupMenu::Options()
                                                    .withParentComponent(&demo->content)
                                                    .withTargetComponent(&row->moveButton));
                         }
                         return demo;
                     }});
    // A changed user preset: the footer offers to save over it beside the product's action.
    views.push_back({"browser-save-over", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         demo->presets().loadUser(demo->presetsFolder().getChildFile("My Hall.sorvan"));
                         // My Hall was stored with a decay of 4.0; moving the live value to 5.5
                         // after loading is what makes it a changed preset. Set before loading,
                         // the value would be replaced.
                         demo->setPlain("decay", 5.5f);
                         demo->openBrowser();
                         return demo;
                     }});
    views.push_back({"browser-save-as-new", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         b.startSave();
                         b.showNotice("Copied " + plx::quoted("Choir Space *") +
                                      ". Paste it anywhere to share it");
                         return demo;
                     }});
    // SAVE pressed after another program wrote the loaded preset's file: nothing is written,
    // the notice says why, and SAVE gives way to Save as new.
    views.push_back({"browser-save-changed-on-disk", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         demo->presets().loadUser(demo->presetsFolder().getChildFile("My Hall.sorvan"));
                         demo->setPlain("decay", 5.5f);
                         auto& b = demo->openBrowser();
                         // currentPreset carries the live decay of 5.5, so the rewritten file
                         // differs from the one loaded with 4.0. This has to come after loadUser;
                         // a file rewritten before it would simply be the one loaded.
                         demo->presetsFolder()
                             .getChildFile("My Hall.sorvan")
                             .replaceWithText(
                                 demo->presets().presetToJson(demo->presets().currentPreset(), {}));
                         b.saveButton.onClick();
                         return demo;
                     }});
    // A click on a preset whose file was cut short: nothing loads, and the notice says why.
    views.push_back({"browser-load-unreadable", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         // writeUserPresets left a preset of the pack loaded, while Snare Room
                         // lies at the top level, so that category is picked before its row is
                         // looked for.
                         b.selectCategory("User");
                         const auto file = demo->presetsFolder().getChildFile("Snare Room.sorvan");
                         // Cut to its first 40 characters after the browser has listed it: the row
                         // is there, and load is what meets the damage.
                         file.replaceWithText(file.loadFileAsString().substring(0, 40));
                         for (auto* row : b.rows)
                             if (row->entry.name == "Snare Room")
                             {
                                 // load may change the rows, so the loop must end right after it
                                 // instead of walking on through b.rows.
                                 b.load(row->entry);
                                 break;
                             }
                         return demo;
                     }});
    // A pack that filled the disk half-way: what was written, and how many presets weren't
    // and why, beside UNDO.
    views.push_back({"browser-import-disk-full", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         // The import is made up rather than run: showImport gets a finished
                         // result. Three presets count as written, with names and files added in
                         // step so that one index means one preset. Three count as unwritten, with
                         // a message apiece but a single shared reason.
                         plx::PresetManager::ImportResult result;
                         result.category = "User";
                         const auto folder = demo->presetsFolder().getChildFile("Vocal Pack");
                         for (const auto* name : {"Airy Lead", "Choir Space", "Dry Verse"})
                         {
                             result.names.add(name);
                             result.files.add(folder.getChildFile(juce::String(name) + ".sorvan"));
                         }
                         result.folders.add(folder);
                         result.packs = 1;
                         result.unwritten = {"Lead 2", "Lead 10", "Lead 11"};
                         result.whyUnwritten.add("the disk is full");
                         result.messages = {"Couldn't write Lead 2: the disk is full",
                                            "Couldn't write Lead 10: the disk is full",
                                            "Couldn't write Lead 11: the disk is full"};
                         b.showImport(result);
                         return demo;
                     }});
    // Writes the disk refused: the naming row says why in its own place, the notice line
    // for the rest.
    views.push_back({"browser-write-failed", [] {
                         auto demo = std::make_unique<BrowserDemo>();
                         writeUserPresets(*demo);
                         auto& b = demo->openBrowser();
                         b.startSave();
                         // The first row is the naming row that startSave put there, so this has
                         // to follow that call. Both texts are set directly; no write has to fail
                         // for the picture.
                         b.rows[0]->problem = "Couldn't save the file: no permission to write there";
                         b.showNotice("Couldn't add " + plx::quoted("Snare Room") +
                                      " to Favourites: the settings file is busy");
                         return demo;
                     }});
}
} // namespace sorvan::snapshots
