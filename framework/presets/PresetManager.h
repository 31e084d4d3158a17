#pragma once

// The maker's product-neutral preset layer. It knows the product only through what the
// processor hands it: the product name, the parameter tree and the list of factory
// presets. It keeps the current preset's name in the tree's state, a dirty flag, the IDs
// that presets never touch (excluded) or that loads leave alone (locked), and applies
// factory presets and preset trees, each load as one undoable step.
//
// It broadcasts nothing: the header polls the name and the dirty flag, the preset browser
// refreshes after its own actions. The only outward calls are `afterLoad` and `beforeApply`.
//
// Everything runs on the message thread, or on a thread that holds the message manager's
// lock while it stands in for it (a host's state call), except the parameter listener's
// callback (any thread; it only touches atomics) and the static settings and former-name
// functions. The tree listener's callbacks come on the thread that changes the tree.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace plx
{
class UndoSupport;
class SharedSettingsFile;
struct PackBudget;
struct ZipArchive;

/** `name` for n <= 1, else name + " (" + n + ")": the second of a kind reads "Name (2)". */
juce::String withNumber(const juce::String& name, int n);

/** Names in use, compared ignoring case, and the free names that numbering gives: each name
    remembers where its numbering stopped, so numbering n clashes of one name costs about n
    look-ups in all rather than n²/2. Names are only ever added, so a number once found
    taken stays taken. */
class TakenNames
{
public:
    void add(const juce::String& name);
    /** `name` when it is free, else the first free of name (2), name (3) … (`withNumber`). */
    juce::String firstFree(const juce::String& name);
    /** How many names firstFree has looked up so far: what numbering has cost. */
    juce::int64 lookups() const { return looked; }

private:
    std::set<juce::String> names;          // lower case
    std::map<juce::String, int> numbering; // lower case → the first number not known taken
    juce::int64 looked = 0;
};

/** The order of listed names: natural ignoring case (Pad 2 before Pad 10), then exact, so
    that names differing only in case come in one order. */
bool listedBefore(const juce::String& a, const juce::String& b);

/** Names for items whose own names may coincide, in the order given: the first of each name
    keeps it, and every later one takes the first free numbered form of it (name (2), name
    (3) …), as import numbers a name that is taken. `taken` holds the other names in use;
    the given names and the numbered ones are added to it. */
juce::StringArray distinctNames(const juce::StringArray& names, TakenNames& taken);

/** A usable preset or folder name made from arbitrary text (reserved and control characters
    become "-", dots and spaces trimmed, cut to the whole characters that take at most
    `maxBytes` bytes of UTF-8), or `fallback`. */
juce::String cleanName(const juce::String& text, const juce::String& fallback, int maxBytes);

class PresetManager : public juce::AudioProcessorParameter::Listener, public juce::ValueTree::Listener
{
public:
    /** The handle a factory preset's function sets parameters through. */
    struct Setter
    {
        juce::AudioProcessorValueTreeState& tree;
        /** IDs to leave alone (the locked ones); may be null. */
        const juce::StringArray* skip = nullptr;

        /** Sets one parameter from a plain value (clamped by its range), without a gesture. */
        void set(juce::StringRef id, float plainValue) const;
    };

    struct Factory
    {
        juce::String category;
        juce::String name;
        /** Sets the preset's parameters; empty means all defaults. */
        std::function<void(Setter&)> apply;
    };

    /** What an import wrote and skipped. Everything in `names`, `files` and `folders` was made
        by the import, so deleting them takes it back. */
    struct ImportResult
    {
        /** Where single presets went: the requested category, or "User" when it has no folder. */
        juce::String category;
        juce::StringArray names;
        juce::Array<juce::File> files;
        /** Folders made for packs. A pack of which no preset was written leaves no folder:
            the one made for it is removed again and not listed here. */
        juce::Array<juce::File> folders;
        /** One text per file or entry skipped or failed. */
        juce::StringArray messages;
        /** Packs installed: one per folder listed. */
        int packs = 0;
        /** Of the messages, those for what the import leaves out on purpose: files that are
            not presets or packs, presets that don't read as ours, what is past a limit. */
        int skipped = 0;
        /** The presets that couldn't be written (the disk full or read-only, a pack's folder
            not made), under the names they were to take. */
        juce::StringArray unwritten;
        /** Why writes failed, in the words of every write's notice, each once: the presets' and
            that of a pack's "pack.json". */
        juce::StringArray whyUnwritten;
    };

    /** A user preset or folder as listed: its file on disk and the name it is shown, loaded,
        starred and saved under. Names read from disk can coincide (malformed bytes mended
        alike, one name in two folders): each file is listed under a name of its own. */
    struct Listed
    {
        juce::File file;
        juce::String name;
        /** For a preset: "User" or its folder's listed name. */
        juce::String category;
    };

    /** The process-wide owner of the settings files, one per product name. */
    class SettingsStore
    {
    public:
        SettingsStore();
        ~SettingsStore();

        std::mutex mutex;
        std::map<juce::String, std::unique_ptr<SharedSettingsFile>> files;
    };

    /** Message thread. `undo` may be null; loads then record nothing. */
    PresetManager(juce::AudioProcessorValueTreeState& tree, const juce::String& pluginName,
                  std::vector<Factory> factories, juce::StringArray excludedIds, UndoSupport* undo);
    ~PresetManager() override;

    inline static const juce::Identifier presetNameId{"presetName"};
    inline static const juce::Identifier presetDirtyId{"presetDirty"};
    /** Beside the name on the state root: the file the current preset is bound to, as
        `fileRecord` writes it, so that a restored session binds only to the file it left. */
    inline static const juce::Identifier presetFileId{"presetFile"};

    /** The record of a binding: the digest of the file's content as last loaded or saved
        (contentDigest), or "none" for a preset bound to no file; then ":" and the preset's
        name, so that a record an older build carried along unread while it loaded another
        preset is told from the current one's. */
    static juce::String fileRecord(const juce::String& digest, const juce::String& name);

    /** The current preset's name, "Init" when the state has none. */
    juce::String getName() const;
    /** Renames the current preset and clears the dirty flag. A name set here binds anew, to
        a file only where the state's record vouches for one (getLoadedFile): keepNamesOnFiles
        binds a renamed file's preset itself. */
    void setName(const juce::String& name);
    /** Index of the first factory preset with exactly this name, -1 when none. */
    int findFactory(const juce::String& name) const;
    /** Loads a factory preset as one undo step; an index outside the list does nothing. */
    void applyFactory(int index);
    /** Applies a preset tree as one undo step; leaves the name and the dirty flag to the caller. */
    void applyPreset(juce::ValueTree preset);
    /** The preset tree of the current settings (excluded parameters left out). */
    juce::ValueTree currentPreset() const;
    /** Loads the preset `delta` places on in the list of factory then user presets, wrapping. */
    void step(int delta);
    /** Whether `t` is, or lies inside, an extra-state child of the state root. */
    bool isExtraState(juce::ValueTree t) const;

    /** Preset JSON (version 2) of a preset tree; `name` is written only when not empty. */
    juce::String presetToJson(const juce::ValueTree& preset, const juce::String& name) const;
    /** The preset tree of preset JSON or ValueTree XML text; invalid when it is not this product's. */
    juce::ValueTree parsePreset(const juce::String& text) const;
    /** The same, reading at most `valueLimit` values (the form above reads up to maxTextValues);
        `valueCount`, when given, receives the values read, up to the first one past the limit. */
    juce::ValueTree parsePreset(const juce::String& text, int valueLimit, int* valueCount) const;
    /** Whether a preset's or a pack's "plugin" names this product or one of its former names. */
    bool isOurPlugin(const juce::String& name) const;

    /** The preset file extension of a product name: ".sorvan" for "Sorvan". */
    static juce::String extensionFor(const juce::String& name);
    /** The settings folder of a product, carried over once from a former name's or the legacy
        folder when it does not exist yet. Never creates it itself. */
    static juce::File appDataFolder(const juce::String& name);
    /** The one settings object of a product in this process. Every change is saved at once,
        merged with the file on disk under an inter-process lock. Valid while any manager lives. */
    static juce::PropertiesFile& settingsFor(const juce::String& name);
    /** Any thread. */
    static juce::StringArray getFormerNames(const juce::String& product);
    /** Any thread; a name already registered is not added twice. */
    static void addFormerName(const juce::String& product, const juce::String& former);

    /** True when the name ends, ignoring case, in this product's preset extension or a former name's. */
    bool isPresetFileName(const juce::String& fileName) const;
    /** Every user preset file: the top level first, then each folder in natural order. */
    juce::Array<juce::File> getUserPresets() const;
    /** The same presets with their listed names and categories. Where names read from disk
        coincide, the file whose name is already what shows keeps it, and the others are
        numbered in the order of their names' bytes (then their folders'), so a name stays
        on its file from one listing to the next. */
    std::vector<Listed> listUserPresets() const;
    /** The name a user preset file is listed under; its mended name when it isn't listed. */
    juce::String presetNameOf(const juce::File& file) const;
    /** After user presets were deleted, renamed or moved (`moved`: each file or folder, with
        where it went), keeps the favourites and the current name on the files they were on:
        a change of files can number twins anew. A deleted preset takes its star along, and
        the loaded one is left changed and bound to no file. `before` is the listing before the
        change. Fails, with the favourites as they were, when the settings file can't take them. */
    juce::Result keepNamesOnFiles(const std::vector<Listed>& before,
                                  const std::vector<std::pair<juce::File, juce::File>>& moved = {});
    /** The user folders: legal sub-folder names of "Presets", in natural order ignoring case. */
    juce::StringArray getFolders() const;
    /** The same folders with their listed names; folders whose names coincide are numbered
        as presets are. */
    std::vector<Listed> listFolders() const;
    /** "User" gives "Presets"; an existing legal folder gives itself; anything else the empty file. */
    juce::File getFolder(const juce::String& category) const;
    /** Loads a user preset file (JSON or old XML). A file that can't be loaded changes nothing,
        and the result says why: "its file is missing" when no regular file is there, "its file
        can't be read" when it is cut short, damaged, too large or not this product's. */
    juce::Result loadUser(const juce::File& file);
    /** Whether the file's extension is, ignoring case, the pack extension of this product or a former name.
     */
    bool isPackFile(const juce::File& file) const;
    /** Saves the current settings to the file (replaced as a whole, CRLF); on success the preset
        takes the file's name, is clean and is bound to that file. A failure says why, in a few
        words for a notice. */
    juce::Result saveUser(const juce::File& target);
    /** The loaded user preset's own file, which saving over it writes: the file it was loaded
        from or last saved to, followed through renames, moves and the renumbering of twins
        (keepNamesOnFiles), while it still holds what was loaded or saved there (its digest is
        read again at each call). Empty for a factory preset, and for good once that file is
        gone or holds something else: a file that later takes its name or its place, or that
        another program writes, is another preset. A name the manager did not bind itself (a
        new instance, a session the host restored) binds to the user file of that name only
        when the session's record (presetFileId) says that file held what it holds now; to no
        file otherwise. Message thread. */
    juce::File getLoadedFile();
    /** Saves over the loaded preset's own file (getLoadedFile), checked just before writing.
        Writes nothing and says why when there is none: "its file is missing"; "its file
        changed on disk since it was loaded" when the file no longer holds what was loaded or
        last saved there; "its file isn't known" when this instance neither loaded nor saved
        it and no restored record vouches for a file (a factory preset, a new instance).
        Message thread. */
    juce::Result saveOver();
    /** The file the loaded preset was last found bound to, without looking at the disk: for
        the rows that mark it. Empty when it is bound to none, and while a restored session
        is not yet bound. Message thread. */
    juce::File boundFileAsLastSeen() const;
    /** The first listed preset file with exactly this name, else where a new top-level one would
        go; the empty file for a name that isn't legal, so outside text never becomes a path. */
    juce::File getUserFile(const juce::String& presetName) const;
    /** Trimmed, legal, and used (ignoring case) by no factory or user preset. */
    bool isNameAvailable(const juce::String& name) const;
    /** The file lies directly in "Presets" or directly in one of the user folders. */
    bool isInUserFolders(const juce::File& file) const;
    /** "User" for the top of "Presets", else the name of the file's folder. */
    juce::String getCategoryOf(const juce::File& file) const;
    /** Trimmed, legal, not reserved, no factory category, no folder and nothing else of that name. */
    bool isFolderNameAvailable(const juce::String& name) const;
    /** Makes the folder when the name is available; the empty file otherwise or on failure. */
    juce::File createFolder(const juce::String& name);
    /** The legal base, numbered from 2 until the folder name is free; empty if none can be. */
    juce::String uniqueFolderName(const juce::String& base) const;
    /** Converts old XML presets at the top of "Presets" once, moving the originals into
        ".xml-backup"; an original that can't be kept there stays where it is. */
    void convertXmlPresets();

    /** A preset file, a pack, or an XML file. */
    bool isImportable(const juce::File& file) const;
    /** Imports preset files, XML presets and packs; nothing is applied to the parameters. */
    ImportResult importFiles(const juce::Array<juce::File>& files, const juce::String& category);
    /** As above, with `packLimits` in place of what each pack may take (PackBudget): smaller
        limits show where they bind without thousands of presets. */
    ImportResult importFiles(const juce::Array<juce::File>& files, const juce::String& category,
                             const PackBudget& packLimits);
    /** The archive of a pack file as the import reads it, whatever the file's size; empty
        when the import would find no pack in it. Only the entries the import reads (presets
        and "pack.json") are checked: any other costs no more than its directory record. */
    ZipArchive openPack(const juce::File& file) const;
    /** The preset name of a pack entry's name (well-formed, as ZipArchive::names holds it),
        or empty when the import does not read the entry as a preset: only the part after the
        last separator counts. */
    juce::String packPresetName(const juce::String& entryName) const;
    /** What an import says of a file whose name is not UTF-8 (the name shown mended): such a
        path is never opened. */
    juce::String unreadableNameMessage(const juce::String& fileName) const;
    /** Writes one preset given as text into the folder under a free name. */
    bool importPreset(const juce::String& text, const juce::String& name, const juce::File& folder,
                      ImportResult& result);
    /** The parsed "pack.json" of a user folder, or a void value. */
    juce::var getPackInfo(const juce::String& category) const;
    /** Why a pack export wrote nothing. */
    enum class PackFailure
    {
        none,
        noPresets,
        /** More presets than a pack may hold (PackBudget::presets). */
        tooMany,
        /** Presets that together take more bytes or values than a pack may hold. */
        tooLarge,
        writeFailed
    };
    /** Writes a category's folder (its top level) as a pack; false when it has no folder or no
        readable preset, when its presets are more than a pack may take (the import's own
        limits, so every pack written imports whole), or when the file couldn't be written.
        `failure`, when given, says which. `leftOut`, when given, receives the listed names of
        the folder's presets that couldn't be read and so are not in the pack. */
    bool exportPack(const juce::String& category, const juce::File& target, PackFailure* failure = nullptr,
                    juce::StringArray* leftOut = nullptr) const;
    /** As above, with `packLimits` in place of what a pack may take. */
    bool exportPack(const juce::String& category, const juce::File& target, PackFailure* failure,
                    const PackBudget& packLimits, juce::StringArray* leftOut = nullptr) const;

    /** Applies preset JSON (also inside other text) or "[id = value]" settings lines as one
        undoable, unsaved change; returns the error text to show, empty on success. */
    juce::String pastePreset(const juce::String& text);

    /** Whether the name is one of the favourites (exact comparison). */
    bool isFavourite(const juce::String& presetName) const;
    /** Marks or unmarks a favourite (a name, kept across moves) and saves the settings at once.
        When the settings file can't take the change it is not made, and the result says why. */
    juce::Result setFavourite(const juce::String& presetName, bool on);
    /** The rule for preset and folder names: not empty, no leading dot, no trailing dot or space,
        no control character, none of \ / : * ? " < > | */
    static bool isLegalName(const juce::String& name);
    /** The most bytes of UTF-8 a preset or folder name may take: a preset's file name, its
        extension included, must fit what a file system takes for one name. */
    int maxNameBytes() const;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    /** The host replaced the state (any thread): the restored name binds anew. */
    void valueTreeRedirected(juce::ValueTree&) override { rebindRestored = true; }

    /** Called at the end of every load and paste when set. */
    std::function<void()> afterLoad;
    /** Called with every preset tree before it is applied; may rewrite it (the state migration). */
    std::function<void(juce::ValueTree&)> beforeApply;
    juce::AudioProcessorValueTreeState& tree;
    juce::String pluginName;
    /** The browser's last sidebar category; the header reads it for drops. Never read here. */
    juce::String lastCategory;
    std::vector<Factory> factories;
    juce::StringArray excludedIds;
    juce::StringArray extraStateTypes;
    juce::StringArray lockedIds;
    UndoSupport* undo = nullptr;
    std::vector<juce::RangedAudioParameter*> params;
    /** Read by the header and the state save, any thread. */
    std::atomic<bool> dirty{false};
    std::atomic<bool> applying{false};
    juce::SharedResourcePointer<SettingsStore> settingsStore;

private:
    /** The names of every factory and user preset: listed once per import and kept up to
        date by it, since each listing reads every user folder. */
    TakenNames takenNames() const;
    /** How importing one preset ended. */
    enum class Imported
    {
        written,
        refused,
        overBudget
    };
    /** Imports one preset; `budget`, when given, is what the preset's pack may still take, and
        the preset is charged to it whether it is written or not. With a budget and an empty
        `folder` nothing is written: the preset is only charged, as the export checks a pack. */
    Imported importPreset(const juce::String& text, const juce::String& name, const juce::File& folder,
                          ImportResult& result, TakenNames& taken, PackBudget* budget) const;
    /** Imports one preset entry of a pack, which declares `declared` bytes: read (by `read`)
        only when that is no more than a preset may hold, and charged to the budget, as
        importPreset charges it, before it is read. */
    Imported importPackEntry(juce::int64 declared, const std::function<juce::String()>& read,
                             const juce::String& name, const juce::File& folder, ImportResult& result,
                             TakenNames& taken, PackBudget& budget) const;

    juce::File presetsFolder() const;
    /** The file the current preset is bound to, as bound, whether or not it is still there.
        A name the manager did not bind is looked up in `listing`, or in the listing now when
        that is null. */
    juce::File boundFile(const std::vector<Listed>* listing);
    /** Binds the preset to a file (empty for none) whose content has `digest`, and writes the
        record on the state root. `whyNone`: for no file, why SAVE has none to write. */
    void bind(const juce::String& name, const juce::File& file, const juce::String& digest,
              const juce::String& whyNone = {});

    juce::UndoManager* undoManager() const;
    void importPack(const juce::File& file, ImportResult& result, TakenNames& taken,
                    const PackBudget& limits);
    /** The preset in a file of at most the size limit; invalid when unreadable or not ours.
        `digest`, when given, receives the digest of the bytes read. */
    juce::ValueTree readPresetFile(const juce::File& file, juce::String* digest = nullptr) const;

    /** The loaded preset's own file, with the name it had when the manager last bound it (a
        different name now was set from outside: a restored state) and the digest of what it
        held when loaded or last saved. Message thread. */
    struct Binding
    {
        juce::String name;
        juce::File file;
        juce::String digest;
        /** Bound to no file: why, as saveOver says it. */
        juce::String whyNone;
    };
    inline static const juce::String missingFileText{"its file is missing"};
    inline static const juce::String changedFileText{"its file changed on disk since it was loaded"};
    inline static const juce::String unknownFileText{"its file isn't known"};
    std::optional<Binding> binding;
    std::atomic<bool> rebindRestored{false};

    JUCE_DECLARE_NON_COPYABLE(PresetManager)
};
} // namespace plx
