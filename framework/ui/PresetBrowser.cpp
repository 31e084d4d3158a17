/*
 * Runs the preset list that opens over the plugin: a sidebar of categories, rows of presets, a
 * search field and a footer of save, import and clipboard buttons. Changes to what is listed go
 * through rebuild, while loading a preset only refreshes the existing rows and the footer.
 * Geometry hangs together through panelRoom and getCategoryBounds, which painting, layout and hit
 * testing share, so a number changed in one place has to be changed in the others. resized is the
 * common last step: it clamps the sidebar's scroll and places the footer, the notice strip and the
 * rows.
 */
#include "framework/ui/PresetBrowser.h"

#include "framework/presets/PresetFiles.h"
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/Palette.h"
#include "framework/ui/TextWidth.h"

#include <algorithm>
#include <cmath>

namespace plx
{
namespace
{
// The magnifier over the left end of the search field; clicks pass through to the field.
class SearchGlass : public juce::Component
{
public:
    // The glass is drawn on a 16 unit square and brought to 13 pixels (13 / 16 = 0.8125), then
    // centred in the component. The path is scaled before it is stroked, so the line stays 1.4
    // wide instead of shrinking with the shape.
    void paint(juce::Graphics& g) override
    {
        juce::Path p;
        p.addEllipse(2.5f, 2.5f, 8.5f, 8.5f);
        p.startNewSubPath(9.8f, 9.8f);
        p.lineTo(13.5f, 13.5f);
        p.applyTransform(juce::AffineTransform::scale(0.8125f).translated(
            (static_cast<float>(getWidth()) - 13.0f) / 2.0f,
            (static_cast<float>(getHeight()) - 13.0f) / 2.0f));
        g.setColour(Colours::textDim);
        g.strokePath(p,
                     juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

// resized stacks the rows at multiples of this height, so row i starts at i * 28 in the list.
constexpr int rowHeight = 28;
// How long a notice stays, and with it the offer to undo an import, which showNotice and
// timerCallback drop together with the text.
constexpr int noticeMs = 8000;

// Takes the alpha as 0 to 255, so 0xB2 is about 70 percent. The cast picks juce::Colour's 8 bit
// overload; the float one would read the number as a fraction from 0 to 1.
juce::Colour withAlpha(juce::Colour c, int alpha)
{
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}
} // namespace

// The curly quotes are built from their code points, so the result doesn't depend on how the
// compiler reads this source's encoding.
juce::String quoted(const juce::String& text)
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x201C)) + text +
           juce::String::charToString(static_cast<juce::juce_wchar>(0x201D));
}

juce::String favouriteFailure(const juce::String& name, bool on, const juce::Result& result)
{
    return (on ? "Couldn't add " + quoted(name) + " to Favourites: "
               : "Couldn't take " + quoted(name) + " off Favourites: ") +
           result.getErrorMessage();
}

// Rounded up to whole pixels, so a button laid out from it is not a fraction too narrow for its
// text. The font here has to be the one the buttons are drawn with, or layoutFooter's sums no
// longer fit.
int PresetBrowser::buttonTextWidth(const juce::String& text)
{
    return static_cast<int>(std::ceil(textWidth(GunmetalLookAndFeel::spacedFont(11.5f, true, 1.0f), text)));
}

// The focus is taken in a later message, once the current event has been dealt with. By then the
// editor may have been deleted or hidden, which is why it is held by a SafePointer and checked
// again.
void PresetBrowser::focusSoon(juce::TextEditor& editor)
{
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::TextEditor>(&editor)] {
        if (safe != nullptr && safe->isShowing())
        {
            safe->grabKeyboardFocus();
            safe->selectAll();
        }
    });
}

// Only words the refusal; it doesn't test whether the name is legal, so call it for a name already
// turned down. A dot at either end is reported first, even if the name also holds one of the
// listed characters.
juce::String PresetBrowser::illegalNameText(const juce::String& name)
{
    if (name.startsWithChar('.') || name.endsWithChar('.'))
        return "Names can't start or end with a dot";
    return "Names can't use \\ / : * ? \" < > |";
}

// Tells whether a name is taken by something other than `self`. Renaming "Lead" to "lead" where
// the file system ignores case finds the file itself: exists() says yes, but the only match in the
// folder is `self`, which is skipped, so the answer is no and the rename can go ahead.
bool PresetBrowser::holdsOther(const juce::File& folder, const juce::String& fileName, const juce::File& self)
{
    if (!plainChild(folder, fileName).exists())
        return false;
    const auto children = listFolder(folder, juce::File::findFilesAndDirectories);
    for (const auto& child : children)
        if (fileNameOf(child) == fileName && child.getFileName() != self.getFileName())
            return true;
    // Found only ignoring case: the file system ignores case, and it may be `self`.
    for (const auto& child : children)
        if (fileNameOf(child).equalsIgnoreCase(fileName) && child.getFileName() != self.getFileName())
            return true;
    return false;
}

// Joined as text because getChildFile gives some names a meaning of their own: one that starts
// with "~" can be read as an absolute path, and leading dots as steps through folders. Here the
// name stays below `folder`.
juce::File PresetBrowser::plainChild(const juce::File& folder, const juce::String& name)
{
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

// The clipboard, the file manager and the file chooser are reached through function members set
// here, so they can be replaced without touching the code that calls them.
PresetBrowser::PresetBrowser(PresetManager& manager, int topEdge)
    : copyToClipboard([](const juce::String& text) { juce::SystemClipboard::copyTextToClipboard(text); }),
      readClipboard([] { return juce::SystemClipboard::getTextFromClipboard(); }),
      showInFileManager(
          [](const juce::File& folder) { juce::Process::openDocument(folder.getFullPathName(), {}); }),
      presets(manager), top(topEdge), searchGlass(std::make_unique<SearchGlass>())
{
    openChooser = [this](const ChooserRequest& request,
                         std::function<void(const juce::Array<juce::File>&)> done) {
        // The chooser is kept in a member because launchAsync returns at once and the object has
        // to live until the dialog is answered. Opening another one replaces it.
        chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true,
                                                      false, nullptr);
        chooser->launchAsync(
            request.flags, [done = std::move(done)](const juce::FileChooser& fc) { done(fc.getResults()); });
    };

    setWantsKeyboardFocus(true);
    setTitle("Presets");

    searchField.setTextToShowWhenEmpty("Search", withAlpha(Colours::textDim, 0xB2));
    searchField.setFont(GunmetalLookAndFeel::font(13.0f, false));
    // The indent equals the 28 pixels that resized gives the magnifier, so the text starts to the
    // right of it.
    searchField.setIndents(28, 0);
    searchField.setJustification(juce::Justification::centredLeft);
    // Lets Escape travel on from the field to keyPressed, which empties the search or closes the
    // browser.
    searchField.setEscapeAndReturnKeysConsumed(false);
    searchField.onTextChange = [this] {
        // Compared trimmed, so typing a space after a word doesn't rebuild the rows for the same
        // search.
        if (searchField.getText().trim() != searchText)
            rebuild({}, Row::showing);
    };
    addAndMakeVisible(searchField);

    searchGlass->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*searchGlass);

    closeButton.bare = true;
    closeButton.repaint();
    closeButton.setTooltip("Close");
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);

    // The list is a member of the browser, so the viewport is told not to delete it.
    viewport.setViewedComponent(&list, false);
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(8);
    // The viewport, and the footer buttons further down, refuse the keyboard focus, so the arrow
    // keys and the copy and paste shortcuts keep reaching the browser after a click.
    viewport.setWantsKeyboardFocus(false);
    addAndMakeVisible(viewport);

    addChildComponent(folderBar);

    // The bytes are the UTF-8 form of an ellipsis; juce::String's plain constructor is meant for
    // ASCII only, so the text goes through fromUTF8.
    importButton.setButtonText(juce::String::fromUTF8("IMPORT\xe2\x80\xa6"));
    showFolderButton.setTooltip("Show your presets in the Finder or Explorer");
    showFolderButton.onClick = [this] { showFolder(); };
    importButton.setTooltip(
        "Add presets or a pack someone shared (you can also drop the files onto the plugin)");
    importButton.onClick = [this] { chooseImport(); };
    copyButton.setTooltip("Copy the current settings as text, to post in a forum or a chat");
    copyButton.onClick = [this] { copyPreset(); };
    pasteButton.setTooltip(
        "Try a preset someone posted: copy its text, then paste. It isn't saved until you save it");
    pasteButton.onClick = [this] { pastePreset(); };
    saveButton.setTooltip("Save the changes over the loaded preset");
    saveButton.onClick = [this] { saveOver(); };
    saveAsNewButton.setTooltip("Save the current settings as a new preset of your own");
    saveAsNewButton.onClick = [this] { startSave(); };
    undoImportButton.setTooltip("Take the import back");
    undoImportButton.onClick = [this] { takeImportBack(); };
    // Drawn in the accent as the footer's main action; clicking never toggles it.
    saveAsNewButton.setToggleState(true, juce::dontSendNotification);

    for (auto* b : {&showFolderButton, &importButton, &copyButton, &pasteButton, &saveButton,
                    &saveAsNewButton, &undoImportButton})
    {
        b->setWantsKeyboardFocus(false);
        addAndMakeVisible(*b);
    }
    // The loop above made it visible with the rest; it is offered only while an import can be
    // taken back.
    undoImportButton.setVisible(false);

    category = firstCategory();
    rebuild({}, Row::showing);
}

// The members go in reverse order: an open chooser first, the retired rows before the
// shown ones. The timer stops with its base.
PresetBrowser::~PresetBrowser() = default;

// Opens the browser where the loaded preset lives. A factory preset is found by name first, then
// the loaded file's own category is used, and with neither the browser opens on "All".
juce::String PresetBrowser::firstCategory() const
{
    const auto name = presets.getName();
    for (const auto& factory : presets.factories)
        if (factory.name == name)
            return factory.category;
    // The loaded preset's own file, not whichever file has its name now.
    if (const auto file = presets.getLoadedFile(); file != juce::File())
        return presets.getCategoryOf(file);
    return "All";
}

// The action button joins the browser only here, which is how layoutFooter can tell from its
// visibility whether to give it room. The closing resized() places it among the others.
void PresetBrowser::setAction(Action newAction)
{
    action = std::move(newAction);
    actionButton.setButtonText(action.label);
    actionButton.setTooltip(action.tooltip);
    actionButton.setWantsKeyboardFocus(false);
    actionButton.onClick = [this] {
        // Posted as a copy that refers to nothing of the browser: the browser closes first
        // and may be gone when the action runs.
        auto run = action.run;
        if (onClose)
            onClose();
        if (run)
            juce::MessageManager::callAsync(std::move(run));
    };
    addAndMakeVisible(actionButton);
    resized();
}

// The search is emptied silently, so that onTextChange doesn't add a rebuild of its own to the one
// here, which opens the row where the new preset is named.
void PresetBrowser::startSave()
{
    searchField.setText({}, juce::dontSendNotification);
    rebuild({}, Row::namingNew);
}

void PresetBrowser::saveOver()
{
    // The loaded preset's own file while it holds what was loaded or saved there, never
    // whichever file holds its name now.
    const auto name = presets.getName();
    const auto saved = presets.saveOver();
    if (saved.failed())
    {
        // The preset on disk keeps what it held; the header's mark still says it is changed.
        // A preset found to have lost its file no longer offers SAVE, nor marks a row.
        for (auto* r : rows)
            r->updateButtons();
        updateFooter();
        showNotice("Couldn't save " + quoted(name) + ": " + saved.getErrorMessage());
        return;
    }
    rebuild({}, Row::showing);
}

// "All", "Favourites" and categories that are not among the user's folders have no folder to show,
// so they lead to "User". If the manager gives no folder for that, the path under the application
// data is used. The result of createDirectory isn't looked at: the isDirectory test after it
// decides whether anything is opened.
void PresetBrowser::showFolder()
{
    const auto name = category == "User" || folders.contains(category) ? category : juce::String("User");
    auto folder = presets.getFolder(name);
    if (folder == juce::File())
        folder = PresetManager::appDataFolder(presets.pluginName).getChildFile("Presets");
    folder.createDirectory();
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory() && showInFileManager)
        showInFileManager(folder);
}

// Under another look and feel there is no accent to read, so the text colour stands in for it.
juce::Colour PresetBrowser::accent() const
{
    if (const auto* look = dynamic_cast<const GunmetalLookAndFeel*>(&getLookAndFeel()))
        return look->accent.primary;
    return Colours::text;
}

// The height the panel's sums start from. With a height of 600 and a top of 40 it is 552: the
// panel runs from 48 to 48 + 540 = 588 and leaves 12 pixels below, as at its sides. The minimum of
// 12 keeps the panel's height, this less 12, from going negative.
int PresetBrowser::panelRoom() const
{
    return std::max(getHeight() - top - 8, 12);
}

// The 169 is the 109 by which the sidebar is shorter than panelRoom, plus 60 for what isn't a
// category row: 7 above the first, two gaps of 10, 24 for "New folder" and 9 below it. With 20
// names and a room of 552 that gives 480 - 552 + 169 = 97.
int PresetBrowser::largestSidebarScroll() const
{
    return std::max(0, getCategoryNames().size() * 24 - panelRoom() + 169);
}

void PresetBrowser::paint(juce::Graphics& g)
{
    const int t = top;
    const int H = panelRoom();
    const int w = getWidth();
    g.fillAll(juce::Colour(0x80000000));

    const juce::Rectangle<float> panel(12.0f, static_cast<float>(t + 8),
                                       static_cast<float>(std::max(w - 24, 0)), static_cast<float>(H - 12));
    juce::Path panelPath;
    panelPath.addRoundedRectangle(panel, 8.0f);
    // The shadow is drawn before the panel, whose opaque-looking body has to lie on top of it.
    juce::DropShadow(juce::Colour(0x8C000000), 28, {0, 10}).drawForPath(g, panelPath);
    g.setColour(Colours::background);
    g.fillPath(panelPath);
    g.setColour(Colours::outline);
    g.drawRoundedRectangle(panel.getX() + 0.5f, panel.getY() + 0.5f, std::max(panel.getWidth() - 1.0f, 0.0f),
                           std::max(panel.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

    g.setColour(juce::Colour(0x12FFFFFF));
    // The lines start at 13 and are 2 narrower than the panel, so they stop short of its one pixel
    // outline on both sides. The lower one lies 12 pixels above the footer buttons that
    // layoutFooter places.
    const int lineWidth = static_cast<int>(panel.getWidth()) - 2;
    g.fillRect(13, t + 54, lineWidth, 1);
    g.fillRect(13, t + (H - 12) - 42, lineWidth, 1);
    g.fillRect(180, t + 54, 1, H - 108);

    g.setColour(Colours::textDim);
    g.setFont(GunmetalLookAndFeel::spacedFont(12.0f, true, 2.6f));
    g.drawText("PRESETS", juce::Rectangle<int>(30, t + 8, 140, 46), juce::Justification::centredLeft, false);

    paintSidebar(g);

    const auto view = viewport.getBounds();
    if (emptyText.isNotEmpty())
    {
        g.setColour(Colours::textDim);
        g.setFont(GunmetalLookAndFeel::font(13.0f, false));
        g.drawFittedText(emptyText, view.getX() + 24, view.getY(), std::max(view.getWidth() - 48, 0), 80,
                         juce::Justification::centred, 2, 0.0f);
    }

    if (notice.isNotEmpty())
    {
        // The box lies in the strip of up to 30 pixels that resized takes from the list while
        // there is a notice. It is placed from the viewport's bottom edge, so the two have to
        // change together.
        const juce::Rectangle<float> box(static_cast<float>(view.getX() + 8),
                                         static_cast<float>(view.getBottom() + 6),
                                         static_cast<float>(std::max(view.getWidth() - 16, 0)), 26.0f);
        g.setColour(withAlpha(accent(), 0x1F));
        g.fillRoundedRectangle(box, 4.0f);
        g.setColour(withAlpha(accent(), 0xB2));
        g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, std::max(box.getWidth() - 1.0f, 0.0f),
                               25.0f, 4.0f, 1.0f);
        const int start = view.getX() + 18;
        // The text ends 8 pixels before UNDO while that is offered, otherwise 10 pixels inside the
        // box; a longer notice is cut with an ellipsis.
        const int limit = undoImportButton.isVisible() ? undoImportButton.getX() - 8
                                                       : static_cast<int>(box.getRight()) - 10;
        g.setColour(Colours::text);
        g.setFont(GunmetalLookAndFeel::font(12.5f, false));
        g.drawText(notice, start, static_cast<int>(box.getY()), std::max(limit - start, 0), 26,
                   juce::Justification::centredLeft, true);
    }
}

// Draws each row where getCategoryBounds puts it, the same place categoryAt tests for clicks. The
// clip cuts rows that are scrolled partly under the header or the footer line.
void PresetBrowser::paintSidebar(juce::Graphics& g)
{
    const int t = top;
    const int H = panelRoom();
    const juce::Rectangle<int> area(12, t + 55, 168, H - 109);
    const auto colourAccent = accent();
    const bool searching = searchField.getText().trim().isNotEmpty();

    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(area);

    for (const auto& name : getCategoryNames())
    {
        const auto r = getCategoryBounds(name);
        if (!r.intersects(area))
            continue;
        const int x = r.getX(), y = r.getY(), bw = r.getWidth(), bh = r.getHeight();

        int count = 0;
        for (const auto& e : entries)
            if (name == "All" || (name == "Favourites" ? presets.isFavourite(e.name) : e.category == name))
                ++count;

        // A search isn't tied to the chosen category, so no row is marked while there is text in
        // the field.
        const bool selected = !searching && name == category;
        if (selected)
        {
            g.setColour(juce::Colour(0x0FFFFFFF));
            g.fillRect(x + 1, y, std::max(bw - 1, 0), bh);
            g.setColour(colourAccent);
            g.fillRect(x + 1, y + 3, 2, bh - 6);
        }
        if (name == dropFolder)
        {
            g.setColour(withAlpha(colourAccent, 0x2E));
            g.fillRect(x + 1, y, std::max(bw - 1, 0), bh);
            g.setColour(colourAccent);
            g.drawRect(x + 3, y + 1, std::max(bw - 5, 0), std::max(bh - 2, 0), 1);
        }

        // A row is 168 wide with 18 of margin at each side, which leaves 132. The count takes the
        // last 30, right aligned, and the icon and name share the other 102. The std::min steps
        // hand out what is left, so no width goes below zero in a narrow row.
        const int a = std::max(bw - 36, 0);
        const int c = std::min(a, 30);
        g.setColour(withAlpha(Colours::textDim, 0xCC));
        g.setFont(GunmetalLookAndFeel::font(11.5f, false));
        g.drawText(juce::String(count), x + 18 + a - c, y, c, bh, juce::Justification::centredRight, false);

        const int room = a - c;
        int nameX = x + 18;
        int nameWidth = room;
        if (name == "Favourites")
        {
            const int s = std::min(room, 14);
            g.setColour(colourAccent);
            g.fillPath(IconButton::makeIcon(Icon::favourite,
                                            {static_cast<float>((s - 12) / 2.0 + x + 18),
                                             static_cast<float>((bh - 12) / 2.0 + y), 12.0f, 12.0f}));
            const int gap = std::min(room - s, 6);
            nameX = x + 18 + s + gap;
            nameWidth = room - s - gap;
        }
        else if (folders.contains(name))
        {
            // Folders are indented by 8, then come a 13 wide slot for the icon and a gap of 6, so
            // the name starts 45 pixels into the row. The 12 pixel icon is centred in its slot.
            const int gap = std::min(room, 8);
            const int s = std::min(room - gap, 13);
            g.setColour(withAlpha(Colours::textDim, 0xCC));
            g.strokePath(
                IconButton::makeIcon(Icon::folder, {static_cast<float>((s - 12) / 2.0 + x + 18 + gap),
                                                    static_cast<float>((bh - 12) / 2.0 + y), 12.0f, 12.0f}),
                juce::PathStrokeType(1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            const int after = std::min(room - gap - s, 6);
            nameX = x + 18 + gap + s + after;
            nameWidth = room - gap - s - after;
        }
        g.setFont(GunmetalLookAndFeel::font(13.0f, selected));
        g.setColour(selected ? Colours::text : withAlpha(Colours::text, 0xCC));
        g.drawText(name, nameX, y, std::max(nameWidth, 0), bh, juce::Justification::centredLeft, true);
    }

    const auto nf = getNewFolderBounds();
    {
        const auto colour = newFolderHover ? colourAccent : Colours::textDim;
        // Indented like a folder row: 26 is the margin of 18 plus the 8, and with the same slot
        // and gap the label starts under the folders' names.
        const int room = std::max(nf.getWidth() - 36, 8) - 8;
        const int s = std::min(room, 13);
        const float x0 = static_cast<float>(nf.getX() + 26) + static_cast<float>(s - 9) / 2.0f;
        const float y0 =
            static_cast<float>(nf.getY()) + static_cast<float>(std::max(nf.getHeight(), 0) - 9) / 2.0f;
        juce::Path plus;
        plus.startNewSubPath(x0 + 4.5f, y0);
        plus.lineTo(x0 + 4.5f, y0 + 9.0f);
        plus.startNewSubPath(x0, y0 + 4.5f);
        plus.lineTo(x0 + 9.0f, y0 + 4.5f);
        g.setColour(colour);
        g.strokePath(plus,
                     juce::PathStrokeType(1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        const int gap = std::min(room - s, 6);
        g.setFont(GunmetalLookAndFeel::font(12.5f, false));
        g.drawText("New folder", nf.getX() + 26 + s + gap, nf.getY(), std::max(room - s - gap, 0),
                   nf.getHeight(), juce::Justification::centredLeft, true);
    }

    // The fades at the top and bottom edges show that there are more rows that way, so each is
    // drawn only while the sidebar can still scroll in its direction.
    if (sidebarScroll >= 1)
    {
        g.setGradientFill(juce::ColourGradient(Colours::background, 0.0f, static_cast<float>(t + 55),
                                               Colours::background.withAlpha(0.0f), 0.0f,
                                               static_cast<float>(t + 69), false));
        g.fillRect(12, t + 55, 168, 14);
    }
    if (sidebarScroll < largestSidebarScroll())
    {
        const int bottom = t + 55 + H - 109;
        g.setGradientFill(juce::ColourGradient(Colours::background.withAlpha(0.0f), 0.0f,
                                               static_cast<float>(bottom - 14), Colours::background, 0.0f,
                                               static_cast<float>(bottom), false));
        g.fillRect(12, bottom - 14, 168, 14);
    }
}

// Places everything from the current state, so whatever changes the notice, the rows, the
// sidebar's scroll or a footer button's visibility has to end here. Each part takes its share of
// the room that is left, by std::min, so a small window shrinks parts to nothing instead of giving
// negative sizes.
void PresetBrowser::resized()
{
    const int w = getWidth();
    const int t = top;
    const int outer = std::max(w - 24, 28);
    const int inner = outer - 28;

    const int c = std::min(inner, 28);
    closeButton.setBounds(outer - c - 2, t + 17, c, 28);
    const int rest = inner - c;
    // The field is 240 wide once there is room for 440, and centred in what the close button
    // leaves. At a width of 900, rest is 820 and the field starts at (820 - 240) / 2 + 26 = 316.
    const int sw = std::max(std::min(rest, 440) - 200, 0);
    searchField.setBounds((rest - sw) / 2 + 26, t + 17, sw, 28);
    searchGlass->setBounds(searchField.getX(), searchField.getY(), 28, searchField.getHeight());

    layoutFooter();

    // Clamped here for every caller: mouseWheelMove may push the scroll past either end, and a
    // resize may lower the limit under the present value.
    sidebarScroll = std::clamp(sidebarScroll, 0, largestSidebarScroll());

    // 169 is the sidebar's 168 plus the dividing line. At a width of 900 the list is 707 wide and
    // runs from 181 to 888, the panel's right edge.
    const int listWidth = std::max(w - 24, 169) - 169;
    int y = t + 55;
    int room = std::max(getHeight() - t - 8, 109) - 109;
    if (folderBar.isVisible())
    {
        const int fh = std::min(room, 44);
        folderBar.setBounds(181, y, listWidth, fh);
        y += fh;
        room -= fh;
    }
    if (notice.isNotEmpty())
    {
        const int nh = std::min(room, 30);
        room -= nh;
        if (undoImportButton.isVisible())
        {
            const int right = std::max(w - 24, 189);
            const int uw = std::min(right - 189, buttonTextWidth("UNDO") + 34);
            undoImportButton.setBounds(right - uw + 2, y + room + 3, uw, std::max(nh - 6, 0));
        }
    }
    viewport.setBounds(181, y + 4, listWidth, std::max(room - 8, 0));
    const int total = rows.size() * rowHeight;
    // When the rows need more height than there is, the list gives up the 8 pixels of the scroll
    // bar, so the rows' right ends aren't covered and no sideways scrolling is called for.
    const int listW = total > viewport.getHeight() ? listWidth - 8 : listWidth;
    list.setSize(std::max(listW, 0), std::max(total, 1));
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds(0, rowHeight * i, list.getWidth(), rowHeight);

    // A request to show a certain row waits until the browser has a height, as before that there
    // is no view to scroll. It is cleared before the call, so a layout that happens during
    // bringIntoView finds nothing left to do.
    if (pendingView.has_value() && getHeight() > 0)
    {
        const auto pending = *pendingView;
        pendingView.reset();
        bringIntoView(pending.focusIndex, pending.seekCurrent);
    }
}

// Lays the first group out from the left and the two saves from the right, each taking its width
// from what remains. Earlier buttons are served first, so when room runs out the later ones are
// cut, and SAVE, placed last, gets the rest.
void PresetBrowser::layoutFooter()
{
    const int y = top + panelRoom() - 42;
    const int inner = std::max(getWidth() - 24, 28) - 28;
    std::vector<juce::TextButton*> group{&showFolderButton, &importButton, &copyButton, &pasteButton};
    if (actionButton.isVisible())
        group.push_back(&actionButton);

    // Every button is its text plus a padding (36 on the left, 40 for the two saves). When
    // the save-over button is offered and would be left too little room to read "SAVE", all
    // paddings give up the same few units, down to 16, before anything else is cut short.
    int squeeze = 0;
    if (saveButton.isVisible())
    {
        const int count = static_cast<int>(group.size());
        int natural = 8 * (count - 1) + 8 + 8;
        for (auto* b : group)
            natural += buttonTextWidth(b->getButtonText()) + 36;
        natural += buttonTextWidth(saveAsNewButton.getButtonText()) + 40 + buttonTextWidth("SAVE") + 40;
        const int over = natural - inner;
        // The shortfall is shared by the group and the two saves, rounded up. With 4 buttons in
        // the group and 20 pixels too many, (20 + 5) / 6 = 4 comes off each of the six, 24 in all.
        // The limit of 20 takes the padding of 36 down to 16.
        if (over > 0)
            squeeze = std::min((over + count + 1) / (count + 2), 20);
    }

    int room = inner;
    int x = 26;
    bool first = true;
    for (auto* b : group)
    {
        if (!first)
        {
            const int gap = std::min(room, 8);
            x += gap;
            room -= gap;
        }
        first = false;
        const int bw = std::min(room, buttonTextWidth(b->getButtonText()) + 36 - squeeze);
        b->setBounds(x, y, bw, 26);
        x += bw;
        room -= bw;
    }

    const int nw = std::min(room, buttonTextWidth(saveAsNewButton.getButtonText()) + 40 - squeeze);
    saveAsNewButton.setBounds(x + room - nw, y, nw, 26);
    room -= nw;
    room -= std::min(room, 8);

    const auto name = presets.getName();
    auto text = "SAVE " + quoted(name.toUpperCase());
    // The preset's name is shown on the button only if it fits whole, with 8 pixels kept free to
    // the left; otherwise the tooltip alone carries it.
    if (buttonTextWidth(text) + 40 - squeeze > room - 8)
        text = "SAVE";
    if (saveButton.getButtonText() != text)
    {
        saveButton.setButtonText(text);
        saveButton.repaint();
    }
    saveButton.setTooltip("Save the changes over " + quoted(name));
    const int sw = std::max(std::min(buttonTextWidth(text) + 40 - squeeze, room - 8), 0);
    saveButton.setBounds(x + room - sw, y, sw, 26);
}

// Saving over is offered only for changed settings that came from a file of the user's, and not
// under a factory preset's name. The layout follows because the button's visibility decides how
// layoutFooter shares the room.
void PresetBrowser::updateFooter()
{
    const bool factory = presets.findFactory(presets.getName()) >= 0;
    saveButton.setVisible(!factory && presets.getLoadedFile() != juce::File() && presets.dirty.load());
    resized();
}

// Walks the names from the top, as the step isn't even: 34 after "All" and before "User", 24
// elsewhere. With All, Favourites and User the rows start 62, 96 and 130 below `top`, less the
// scroll. A name that isn't listed gives an empty rectangle, which contains no point.
juce::Rectangle<int> PresetBrowser::getCategoryBounds(const juce::String& name) const
{
    const auto names = getCategoryNames();
    int y = top - sidebarScroll + 62;
    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
            return {12, y, 168, 24};
        y += names[i] == "All" || (i + 1 < names.size() && names[i + 1] == "User") ? 34 : 24;
    }
    return {};
}

// Sits directly below the last category, so it needs at least one name in the list.
juce::Rectangle<int> PresetBrowser::getNewFolderBounds() const
{
    const auto names = getCategoryNames();
    return getCategoryBounds(names[names.size() - 1]).translated(0, 24);
}

// Tests the visible part of the sidebar first: rows scrolled under the header or footer still have
// bounds there and would otherwise take clicks meant for what is drawn over them. Returns
// newFolderEntry for the "New folder" row and an empty string for the gaps.
juce::String PresetBrowser::categoryAt(juce::Point<int> p) const
{
    if (p.x < 12 || p.x > 179 || p.y < top + 55 || p.y >= top + panelRoom() - 54)
        return {};
    if (getNewFolderBounds().contains(p))
        return newFolderEntry;
    for (const auto& name : getCategoryNames())
        if (getCategoryBounds(name).contains(p))
            return name;
    return {};
}

void PresetBrowser::mouseMove(const juce::MouseEvent& e)
{
    const bool over = getNewFolderBounds().contains(e.getPosition());
    if (over == newFolderHover)
        return;
    newFolderHover = over;
    setMouseCursor(over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint(12, top + 55, 168, panelRoom() - 109);
}

void PresetBrowser::mouseDown(const juce::MouseEvent& e)
{
    // An event passed on from another component has its position in that component's coordinates,
    // so testing it against the panel would give a wrong answer.
    if (e.eventComponent != this)
        return;
    const juce::Rectangle<int> panel(12, top + 8, std::max(getWidth() - 24, 0), panelRoom() - 12);
    if (!panel.contains(e.getPosition()))
    {
        // A click beside the panel closes the browser. Nothing of the browser is used after
        // onClose, since the owner may delete it there.
        if (onClose)
            onClose();
        return;
    }
    const auto name = categoryAt(e.getPosition());
    if (name.isEmpty())
        return;
    if (name == newFolderEntry)
        makeFolder();
    else
        selectCategory(name);
}

// The new folder is selected under the name it really got, which may differ from "New Folder" when
// that was taken, and its bar goes straight into renaming.
void PresetBrowser::makeFolder()
{
    const auto folder = presets.createFolder(presets.uniqueFolderName("New Folder"));
    if (folder == juce::File())
    {
        showNotice("Couldn't make a folder");
        return;
    }
    selectCategory(folder.getFileName());
    if (folderBar.category != "User")
        folderBar.setMode(FolderBar::renaming);
}

void PresetBrowser::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A wheel event can come up from a child, so the position is first brought into the browser's
    // coordinates.
    const auto p = e.getEventRelativeTo(this).getPosition();
    if (p.x < 12 || p.x > 179 || p.y < top + 55 || p.y >= top + panelRoom() - 54)
        return;
    // Turning the wheel up has a positive delta and lowers the scroll: 0.25 moves the rows by 30
    // pixels. The limits are applied by resized, so it has to come before the repaint.
    sidebarScroll -= juce::roundToInt(wheel.deltaY * 120.0f);
    resized();
    repaint();
}

// Takes the focus as soon as the browser is put on the screen, so the arrows and Escape work
// without a click first.
void PresetBrowser::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool PresetBrowser::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = !mods.isAnyModifierKeyDown();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        // The search field leaves Escape to the browser: a search is emptied first, and only
        // an Escape with nothing to empty closes.
        if (searchField.getText().isNotEmpty())
        {
            searchField.setText({}, juce::dontSendNotification);
            rebuild({}, Row::showing);
        }
        else if (onClose)
            onClose();
        return true;
    }
    if ((key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey) && plain)
    {
        step(key.getKeyCode() == juce::KeyPress::downKey ? 1 : -1);
        return true;
    }
    const auto allModifiers = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier |
                              juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    // Accepts the command key alone, so a shortcut with Shift or Alt added passes through. Where
    // JUCE makes command and Ctrl the same flag, as on Windows, this means Ctrl alone.
    if ((mods.getRawFlags() & allModifiers) == juce::ModifierKeys::commandModifier)
    {
        const auto c = juce::CharacterFunctions::toLowerCase(key.getTextCharacter());
        const auto code = key.getKeyCode();
        // The letter is looked for in both the typed character and the key code, as with a
        // modifier held the character may not be the letter itself.
        if (c == 'c' || code == 'c' || code == 'C')
        {
            copyPreset();
            return true;
        }
        if (c == 'v' || code == 'v' || code == 'V')
        {
            pastePreset();
            return true;
        }
    }
    return false;
}

// Moves the loaded preset by one row and stops at the ends instead of wrapping. If no row is
// current, down starts at the first and up at the last: with five rows, 0 or 4. A row that is
// being named or has no name is not loaded.
void PresetBrowser::step(int delta)
{
    if (rows.isEmpty())
        return;
    int current = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (isCurrent(rows[i]->entry))
            current = i;
    const int target =
        current < 0 ? (delta > 0 ? 0 : rows.size() - 1) : std::clamp(current + delta, 0, rows.size() - 1);
    auto* row = rows[target];
    if (row->mode != Row::showing || row->entry.name.isEmpty())
        return;
    // `row` may be used again only after a successful load: a failed one can rebuild the list and
    // retire it, while afterLoad leaves the rows in place.
    if (load(row->entry))
        scrollIntoView(*row);
}

// Returns whether the preset was loaded. On false the rows may have been rebuilt, so the caller
// must not use `entry` or its row any more.
bool PresetBrowser::load(const Entry& entry)
{
    if (entry.factoryIndex >= 0)
    {
        presets.applyFactory(entry.factoryIndex);
        afterLoad();
        return true;
    }
    if (const auto loaded = presets.loadUser(entry.file); loaded.failed())
    {
        // The loaded preset stays as it was. A row whose file has gone leaves the list: the
        // rebuild retires the row that holds `entry`, so what the notice needs is taken first.
        const auto text = "Couldn't load " + quoted(entry.name) + ": " + loaded.getErrorMessage();
        if (!isRegularFile(entry.file))
            rebuild({}, Row::showing);
        showNotice(text);
        return false;
    }
    afterLoad();
    return true;
}

// Refreshes the rows that exist instead of rebuilding them, which keeps the scroll position and
// leaves the references held by step and load valid.
void PresetBrowser::afterLoad()
{
    for (auto* r : rows)
        r->updateButtons();
    updateFooter();
    takeFocus();
}

void PresetBrowser::takeFocus()
{
    // Only a browser on the screen can hold the focus (one built off screen, in a test, can't).
    if (isShowing())
        grabKeyboardFocus();
}

// Scrolls by the least that shows the whole row. In a view 280 high at the top of the list, row 10
// spans 280 to 308, so the view moves to 308 - 280 = 28; a row already in sight moves nothing.
void PresetBrowser::scrollIntoView(const Row& row)
{
    const auto visible = viewport.getViewArea();
    if (row.getY() < visible.getY())
        viewport.setViewPosition(0, row.getY());
    else if (row.getBottom() > visible.getBottom())
        viewport.setViewPosition(0, row.getBottom() - visible.getHeight());
}

// The row for a preset still being named has an empty name and is never the current one. A user
// row whose name is also a factory preset's isn't marked either, so the mark stays with the
// factory row.
bool PresetBrowser::isCurrent(const Entry& entry) const
{
    if (entry.name.isEmpty())
        return false;
    if (entry.factoryIndex >= 0)
        return entry.name == presets.getName();
    // A user row by its file: the one the loaded preset is bound to, whatever file has its
    // name now.
    return entry.file == presets.boundFileAsLastSeen() && presets.findFactory(entry.name) < 0;
}

// Replaces the notice and ends any offer to undo an import, so code that makes such an offer has
// to set pendingImport and show the button after this call. Starting the timer again gives the new
// text its full time. An empty text clears the strip, and resized gives its room back to the list.
void PresetBrowser::showNotice(const juce::String& text)
{
    notice = text;
    pendingImport.reset();
    undoImportButton.setVisible(false);
    if (text.isNotEmpty())
        startTimer(noticeMs);
    else
        stopTimer();
    resized();
    repaint();
}

// `done` is the start of the sentence, what did succeed, without a full stop. With nothing to
// report the present notice is left alone.
void PresetBrowser::reportKept(const juce::Result& kept, const juce::String& done)
{
    if (kept.failed())
        showNotice(done + ", but couldn't keep Favourites on their presets: " + kept.getErrorMessage());
}

// A JUCE timer repeats until it is stopped, and a notice runs out only once.
void PresetBrowser::timerCallback()
{
    stopTimer();
    pendingImport.reset();
    showNotice({});
}
} // namespace plx
