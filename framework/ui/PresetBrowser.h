#pragma once

// The framework's preset browser: one overlay over the editor's whole content, shown in the
// editor's modal slot. It knows the product only through its preset manager: every preset,
// folder and settings operation goes through that manager.
//
// The list is never edited in place. Every change of presets, folders, category or search
// text ends in one `rebuild`, which reads everything again from the manager and makes new
// rows. The old rows are only taken out of the list and deleted by a call the rebuild
// posts, so a row may start a rebuild from its own handler; a handler never touches its row
// after asking for one. Every deferred call (posted deletion, focus requests, choosers,
// menus) holds a safe pointer and does nothing once its target is gone.
//
// Platform services go through replaceable hooks: the clipboard, showing a folder in the
// desktop's file manager and opening a file chooser; the choosers' completions are named
// member functions that take the chosen files.
//
// Message thread only.

#include "framework/presets/PresetManager.h"
#include "framework/ui/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plx
{
/** The text between U+201C and U+201D, as every name in a notice or a row text is shown. */
juce::String quoted(const juce::String& text);

/** Why `text` can't name a preset, or empty when it can. `current` is the name being changed
    (empty for a new preset): a change of letter case alone is no problem. */
juce::String nameProblem(const PresetManager& presets, const juce::String& text, const juce::String& current);

/** The notice for a favourite the settings file did not take: `on` is the change asked for. */
juce::String favouriteFailure(const juce::String& name, bool on, const juce::Result& result);

class PresetBrowser : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::DragAndDropTarget,
                      public juce::Timer
{
public:
    /** The host product's extra footer button: it closes the browser, then runs. */
    struct Action
    {
        juce::String label;
        juce::String tooltip;
        std::function<void()> run;
    };

    /** One preset known to the browser. */
    struct Entry
    {
        /** The factory preset's name, or the user file's name without extension. */
        juce::String name;
        /** The factory category; for a user preset its folder's name, or "User". */
        juce::String category;
        /** Index in the manager's factory list; -1 for a user preset. */
        int factoryIndex = -1;
        /** The user preset's file; empty for a factory preset. */
        juce::File file;
    };

    /** What a file chooser is asked for. */
    struct ChooserRequest
    {
        juce::String title;
        /** The folder or proposed file it starts at. */
        juce::File start;
        /** Wildcard patterns joined by ";". */
        juce::String patterns;
        /** juce::FileBrowserComponent flags. */
        int flags = 0;
    };

    /** One line of the list: a preset, or the row that names a new one. */
    class Row : public juce::Component, public juce::TextEditor::Listener
    {
    public:
        enum Mode
        {
            showing,
            renaming,
            namingNew,
            confirmingDelete
        };

        /** Reports the mouse entering or leaving the row or any of its children. */
        class Hover : public juce::MouseListener
        {
        public:
            void mouseEnter(const juce::MouseEvent&) override;
            void mouseExit(const juce::MouseEvent&) override;

            std::function<void()> onChange;
        };

        /** A destructive confirmation button in the warning colour. */
        class DangerButton : public juce::TextButton
        {
        public:
            using juce::TextButton::TextButton;

        protected:
            void paintButton(juce::Graphics&, bool highlighted, bool down) override;
        };

        /** Made only by the browser's rebuild. */
        Row(PresetBrowser& browser, Entry entry, Mode mode);
        ~Row() override;

        /** Enters a mode: clears the problem, shows the mode's children, focuses the name editor. */
        void setMode(Mode newMode);
        /** Shows the five file buttons for a hovered or current user preset. */
        void updateButtons();
        /** Applies the edit of the current mode (rename, save as new, delete). */
        void commit();
        /** Whether the row shows the current preset. */
        bool isCurrent() const;
        /** The move menu's folders: "User" and the user folders, less the preset's own. */
        juce::StringArray moveTargets() const;
        /** The move menu: a header, the targets with ids 1 … n, then "New folder..." (n + 1). */
        juce::PopupMenu moveMenu(const juce::StringArray& targets) const;
        /** The move menu's result: 1 … n a folder of `targets`, n + 1 a new folder, 0 dismissed. */
        void moveChosen(const juce::StringArray& targets, int result);

        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;
        void resized() override;
        void textEditorReturnKeyPressed(juce::TextEditor&) override;
        void textEditorEscapeKeyPressed(juce::TextEditor&) override;
        void textEditorTextChanged(juce::TextEditor&) override;

        Entry entry;
        IconButton favouriteButton{"Favourite", Icon::favourite};
        IconButton renameButton{"Rename", Icon::rename};
        IconButton duplicateButton{"Duplicate", Icon::duplicate};
        IconButton moveButton{"Move to folder", Icon::folder};
        IconButton exportButton{"Export", Icon::share};
        IconButton deleteButton{"Delete", Icon::trash};
        juce::TextEditor nameEditor;
        juce::TextButton cancelButton{"CANCEL"};
        DangerButton confirmButton{"DELETE"};
        PresetBrowser& browser;
        Hover hover;
        Mode mode;
        /** A failure or name problem, shown in place of the hint or the question. */
        juce::String problem;
        /** Set as the delete confirmation opens when no trash can take the file (or when
            the trash refused it): DELETE then removes it for good, and the question says so. */
        bool deleteIsFinal = false;

        /** The delete confirmation's question. */
        juce::String question() const;

    private:
        /** Escape, CANCEL and an unchanged rename. */
        void cancel();
        void commitDelete();
        void commitRename();
        void commitNew();
        /** Moves the file to its new name through a temporary one and returns where it went;
            the empty file leaves it as it was. */
        juce::File renameFile(const juce::String& newName);
        void toggleFavourite();
        void duplicate();
        void showMoveMenu();
        bool isHovered() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Row)
    };

    /** The strip above the list that heads "User" or an open user folder. */
    class FolderBar : public juce::Component, public juce::TextEditor::Listener
    {
    public:
        enum Mode
        {
            showing,
            renaming,
            confirmingDelete
        };

        explicit FolderBar(PresetBrowser& browser);

        void setMode(Mode newMode);
        /** Renames or deletes the folder, by mode. */
        void commit();
        /** The line under the title: the pack's author, version, the count and the import date. */
        juce::String infoLine() const;
        void paint(juce::Graphics&) override;
        void resized() override;
        void textEditorReturnKeyPressed(juce::TextEditor&) override;
        void textEditorEscapeKeyPressed(juce::TextEditor&) override;

        IconButton renameButton{"Rename folder", Icon::rename};
        IconButton deleteButton{"Delete folder", Icon::trash};
        juce::TextButton exportButton{"EXPORT PACK"};
        juce::TextButton cancelButton{"CANCEL"};
        Row::DangerButton confirmButton{"DELETE"};
        juce::TextEditor nameEditor;
        PresetBrowser& browser;
        /** "User" or a user folder's name; written by the list rebuild. */
        juce::String category;
        Mode mode = showing;
        juce::String problem;
        /** As the row's: DELETE removes the folder for good, and the question says so. */
        bool deleteIsFinal = false;

        /** The delete confirmation's question. */
        juce::String question() const;

    private:
        /** The user presets of the category among the browser's entries. */
        int count() const;
        void commitRename();
        void commitDelete();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderBar)
    };

    /** top: y of the header's bottom edge in the browser's coordinates. */
    PresetBrowser(PresetManager& presets, int top);
    ~PresetBrowser() override;

    /** Adds the host product's action as one more footer button. */
    void setAction(Action newAction);
    /** Opens the browser for naming a new preset: a naming row at the top of the list. */
    void startSave();
    /** Opens the import chooser. */
    void chooseImport();

    /** Every preset: the factory list in order, then every user preset sorted naturally. */
    std::vector<Entry> allEntries() const;
    /** "Favourites", "All", the factory categories, "User", the user folders. */
    juce::StringArray getCategoryNames() const;
    /** Opens a category with an empty search. */
    void selectCategory(const juce::String& name);
    /** Rebuilds the whole list. The row of the user preset called `name` is made in `mode`
        and brought into view; `namingNew` adds the new-preset row at the top. */
    void rebuild(const juce::String& name, Row::Mode mode);

    /** Shows a notice line for 8 s (empty: none); withdraws an import's UNDO. */
    void showNotice(const juce::String& text);
    /** After `done` (a rename, delete or move), says so when the favourites couldn't follow
        their presets (PresetManager::keepNamesOnFiles). */
    void reportKept(const juce::Result& kept, const juce::String& done);
    /** Offers SAVE only for a changed user preset whose own file is still there, then lays
        out again. */
    void updateFooter();
    juce::Rectangle<int> getCategoryBounds(const juce::String& name) const;
    juce::Rectangle<int> getNewFolderBounds() const;
    /** The sidebar category at a point, newFolderEntry, or empty. */
    juce::String categoryAt(juce::Point<int> p) const;
    /** Whether an entry is the current preset: a factory preset by name, a user preset by the
        file the loaded preset is bound to (one named like a factory preset never is). */
    bool isCurrent(const Entry& entry) const;

    /** Puts the current settings on the clipboard as preset JSON. */
    void copyPreset();
    /** Applies the clipboard's preset text as an unsaved change. */
    void pastePreset();
    /** Where a chooser opens: the last share folder (else the Desktop, or the home folder
        without one), with `fileName` in it. */
    juce::File chooserStart(const juce::String& fileName) const;
    /** Keeps the folder of a confirmed choice as the next chooser's start. */
    void rememberChooserFolder(const juce::File& chosen);

    /** Reports an import: opens the folder it filled and offers to take it back. */
    void showImport(const PresetManager::ImportResult& result);
    /** Loads a row's preset, then refreshes (afterLoad). A user preset that can't be loaded
        changes nothing: a notice says why, and a row whose file has gone leaves the list.
        False when nothing was loaded. */
    bool load(const Entry& entry);
    /** Moves a user preset into "User" or a user folder; reports either way. */
    bool moveTo(const Entry& entry, const juce::String& folder);
    /** Opens the save chooser for one user preset. */
    void chooseExport(const Entry& entry);
    /** Opens the save chooser for a category's pack. */
    void chooseExportPack(const juce::String& categoryName);

    /** The choosers' completions: what each does with the chosen files (none: cancelled). */
    void importChosen(const juce::Array<juce::File>& chosen);
    void exportChosen(const Entry& entry, const juce::Array<juce::File>& chosen);
    void exportPackChosen(const juce::String& categoryName, const juce::Array<juce::File>& chosen);
    /** The UNDO button: moves the last import's files and folders away again. */
    void takeImportBack();

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    bool isInterestedInDragSource(const SourceDetails&) override;
    void itemDragMove(const SourceDetails&) override;
    void itemDragExit(const SourceDetails&) override;
    void itemDropped(const SourceDetails&) override;
    void timerCallback() override;

    /** `name` as a plain child of `folder`: unlike getChildFile, a preset name that starts
        with "~" never leads to a home folder. */
    static juce::File plainChild(const juce::File& folder, const juce::String& name);

    /** Why an illegal preset or folder name is refused (a dot at either end, or a forbidden character). */
    static juce::String illegalNameText(const juce::String& name);
    /** The problem of a legal name longer than a file's name may be. */
    inline static const juce::String tooLongText{"That name is too long"};

    /** The reserved sidebar name of the "New folder" entry; no folder name holds a newline. */
    inline static const juce::String newFolderEntry{"\n+ New folder"};
    /** The start of a dragged row's description; the preset file's full path follows. */
    inline static const juce::String dragPrefix{"plx-preset:"};

    /** Closes the browser; set by the owner, may be empty. */
    std::function<void()> onClose;
    /** Clipboard hooks; replaceable, never empty. */
    std::function<void(const juce::String&)> copyToClipboard;
    std::function<juce::String()> readClipboard;
    /** Shows a folder in the desktop's file manager; replaceable. */
    std::function<void(const juce::File&)> showInFileManager;
    /** Opens a file chooser and later calls `done` with the chosen files (none when
        cancelled). Replaceable: the default opens the system's dialog, kept in `chooser`. */
    std::function<void(const ChooserRequest&, std::function<void(const juce::Array<juce::File>&)> done)>
        openChooser;
    PresetManager& presets;
    const int top;
    /** The open sidebar category. */
    juce::String category;
    juce::TextEditor searchField;
    std::unique_ptr<juce::Component> searchGlass;
    IconButton closeButton{"Close", Icon::close};
    juce::Viewport viewport;
    juce::Component list;
    juce::OwnedArray<Row> rows;
    /** Rows the last rebuilds took out of the list, until the posted call deletes them. */
    juce::OwnedArray<Row> retiredRows;
    /** The trimmed search text the shown list was built for. */
    juce::String searchText;
    std::vector<Entry> entries;
    /** The user folders' names, as the last rebuild read them. */
    juce::StringArray folders;
    FolderBar folderBar{*this};
    juce::TextButton showFolderButton{"SHOW FOLDER"};
    juce::TextButton importButton{"IMPORT..."};
    juce::TextButton copyButton{"COPY"};
    juce::TextButton pasteButton{"PASTE"};
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton saveAsNewButton{"SAVE AS NEW"};
    juce::TextButton undoImportButton{"UNDO"};
    juce::TextButton actionButton;
    Action action;
    /** Painted when the list shows no row. */
    juce::String emptyText;
    juce::String notice;
    /** The sidebar folder highlighted under a dragged row. */
    juce::String dropFolder;
    /** Pixels by which the sidebar's categories are scrolled up. */
    int sidebarScroll = 0;
    bool newFolderHover = false;
    /** The last import while UNDO can still take it back. */
    std::optional<PresetManager::ImportResult> pendingImport;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    /** Whether `folder` holds an entry answering to `fileName` other than `self`. Name checks
        let a change of letter case through, but on a case-sensitive file system a separate
        "FOO.sorvan" can sit beside "Foo.sorvan", and a move onto it would replace it. */
    static bool holdsOther(const juce::File& folder, const juce::String& fileName, const juce::File& self);
    /** Width of a button's text in the footer buttons' font, rounded up. */
    static int buttonTextWidth(const juce::String& text);
    /** Focuses the editor and selects its text on a later message, if it is still showing then. */
    static void focusSoon(juce::TextEditor& editor);

    /** The category to open first: the current preset's, else "All". */
    juce::String firstCategory() const;
    juce::Colour accent() const;
    /** Panel height below `top`. */
    int panelRoom() const;
    int largestSidebarScroll() const;
    /** Scrolls the sidebar to the selected category and the list to the focus row (an index
        in `rows`; -1 for none) or, when `seekCurrent`, to the current preset's rows. */
    void bringIntoView(int focusIndex, bool seekCurrent);
    /** Moves the viewport the least that shows the row whole. */
    void scrollIntoView(const Row& row);
    void saveOver();
    void showFolder();
    void makeFolder();
    /** Loads the preset of the row `delta` places from the current one. */
    void step(int delta);
    /** Takes the keyboard focus, so Escape and the arrows work, when the browser is showing. */
    void takeFocus();
    /** The refresh after a load or paste: rows' buttons, footer, focus. */
    void afterLoad();
    /** The rows taken out of the list by this rebuild, deleted later. */
    void retireRows();
    void paintSidebar(juce::Graphics&);
    void layoutFooter();
    /** The drag description's preset file, or the empty file. */
    static juce::File draggedFile(const SourceDetails&);

    /** What a rebuild before the first layout still has to bring into view. */
    struct PendingView
    {
        int focusIndex;
        bool seekCurrent;
    };
    std::optional<PendingView> pendingView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBrowser)
};
} // namespace plx
