// Presets, packs and states come from other people. One table of hostile inputs, each case in
// a fresh home folder of its own, is put through every entry point that reads it: processor
// construction with it in the Presets folder (the one-time XML conversion and the carry-over
// read there), state load, preset parse, user preset load, saving, and import of files and
// packs. Whatever the case: no crash, no hang, nothing written outside the Presets folder,
// no existing preset or setting lost.

#include "framework/presets/PresetFiles.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/support/WorkCounters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvan::test
{
namespace
{
/** A fresh home, settings root and working folder for one case; the previous ones come back
    afterwards. HOME's parent is part of it too: File::getChildFile reads "~name" as the home
    folder of the user "name", a sibling of HOME. */
class CaseHome
{
public:
    explicit CaseHome(const juce::String& name)
        : folder(juce::File::createTempFile("hostile-" + juce::File::createLegalFileName(name)))
    {
        folder.getChildFile("home").createDirectory();
        folder.getChildFile("work").createDirectory();
        folder.getChildFile("incoming").createDirectory();
        for (auto* key : {"HOME", "XDG_CONFIG_HOME"})
            saved[key] = juce::String::fromUTF8(std::getenv(key));
        setenv("HOME", folder.getChildFile("home").getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
        previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
        folder.getChildFile("work").setAsCurrentWorkingDirectory();
    }

    ~CaseHome()
    {
        previousWorkingFolder.setAsCurrentWorkingDirectory();
        for (const auto& [key, value] : saved)
            setenv(key.toRawUTF8(), value.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File quenlid() const { return folder.getChildFile("config/Quenlid"); }
    juce::File product() const { return quenlid().getChildFile("Sorvan"); }
    juce::File presets() const { return product().getChildFile("Presets"); }
    juce::File incoming() const { return folder.getChildFile("incoming"); }

    /** Every path under the case folder with its content (folders and pipes as a mark). */
    std::map<juce::String, juce::String> snapshot() const
    {
        std::map<juce::String, juce::String> result;
        for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*",
                                                   juce::File::FollowSymlinks::no))
        {
            const auto path = f.getRelativePathFrom(folder);
            if (f.isDirectory())
                result[path] = "<folder>";
            else if (!plx::isRegularFile(f))
                result[path] = "<other>";
            else
                result[path] = f.loadFileAsString();
        }
        return result;
    }

    juce::File folder;

private:
    std::map<juce::String, juce::String> saved;
    juce::File previousWorkingFolder;
};

/** `folder` joined with a relative path element by element, so that "~name" stays a name
    (File::getChildFile would read it as a home folder). */
juce::File under(juce::File folder, const juce::String& relativePath)
{
    for (const auto& name : juce::StringArray::fromTokens(relativePath, "/", ""))
        folder = plx::plainChild(folder, name);
    return folder;
}

void writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text, false, false, nullptr));
}

void writeZip(const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        builder.addEntry(new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                         name, juce::Time::getCurrentTime());
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk() && builder.writeToStream(out, nullptr));
}

juce::String preset(const juce::String& parameters)
{
    return "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {" + parameters + "}}";
}

juce::MemoryBlock stateBlock(const juce::String& text)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.getNumBytesAsUTF8()));
    block.append(&length, 4);
    block.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.append("", 1);
    return block;
}

/** Unblocks every reader of the pipes made in a case once it has taken longer than any read
    may (a writer opening the pipe lets a blocked reader through), and says so. */
class PipeWatch
{
public:
    void add(const juce::File& pipe)
    {
        ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
        pipes.add(pipe);
        if (!watcher.joinable())
            watcher = std::thread([this] { watch(); });
    }

    /** Stops watching; true when some reader hung on a pipe. */
    bool finish()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        if (watcher.joinable())
            watcher.join();
        return hung;
    }

    ~PipeWatch() { finish(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!wake.wait_for(lock, std::chrono::seconds(20), [this] { return done; }))
        {
            for (const auto& pipe : pipes)
                if (const int fd = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                {
                    hung = true;
                    ::close(fd);
                }
        }
    }

    juce::Array<juce::File> pipes;
    std::thread watcher;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    bool hung = false;
};

struct HostileCase
{
    const char* name;
    /** Puts the hostile files in place: under "Presets", in the former product's folder, or in
        "incoming" (imported); may add pipes. */
    std::function<void(const CaseHome&, PipeWatch&)> setup;
    /** A document also given to state load and preset parse as it stands; may be empty. */
    juce::String document;
    /** Names saved as presets and made as folders through the manager. */
    juce::StringArray savedNames;
    /** What the case must leave besides the common rules; may be empty. */
    std::function<void(const CaseHome&, Instance&, const plx::PresetManager::ImportResult&)> check;
};

const juce::String entityBomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE SorvanState [<!ENTITY a \"&xa;\">]>\n"
                                "<SorvanState><PARAM id=\"mix\" value=\"&a;\"/></SorvanState>";

juce::String deeplyNested(int levels)
{
    return "<SorvanState>" + juce::String::repeatedString("<a>", levels) +
           juce::String::repeatedString("</a>", levels) + "</SorvanState>";
}

float rangeEnd(Instance& instance, const juce::String& id, bool top)
{
    const auto& range = parameter(instance.processor, id).getNormalisableRange();
    return top ? range.end : range.start;
}

std::vector<HostileCase> hostileCases()
{
    return {
        {"entity declarations",
         [](const CaseHome& home, PipeWatch&) {
             writeText(home.presets().getChildFile("Entity.xml"), entityBomb);
             writeText(home.presets().getChildFile("Entity.sorvan"), entityBomb);
             writeText(home.incoming().getChildFile("Entity.xml"), entityBomb);
             writeZip(home.incoming().getChildFile("Entity.sorvanpack"), {{"e.sorvan", entityBomb}});
         },
         entityBomb,
         {},
         [](const CaseHome& home, Instance& instance, const plx::PresetManager::ImportResult& result) {
             EXPECT_FALSE(instance.presets.parsePreset(entityBomb).isValid());
             EXPECT_TRUE(result.names.isEmpty()) << result.names.joinIntoString(", ");
             EXPECT_TRUE(home.presets().getChildFile("Entity.xml").existsAsFile()); // not converted
         }},
        {"state nested 50,000 levels deep",
         [](const CaseHome& home, PipeWatch&) {
             writeText(home.presets().getChildFile("Deep.xml"), deeplyNested(50000));
             writeText(home.incoming().getChildFile("Deep.xml"), deeplyNested(50000));
         },
         deeplyNested(50000),
         {},
         {}},
        {"400 pack entries of one name",
         [](const CaseHome& home, PipeWatch&) {
             std::vector<std::pair<juce::String, juce::String>> entries;
             for (int i = 0; i < 400; ++i)
                 entries.emplace_back("a.sorvan", preset("\"decay\": 2"));
             writeZip(home.incoming().getChildFile("Same.sorvanpack"), entries);
         },
         {},
         {},
         [](const CaseHome& home, Instance&, const plx::PresetManager::ImportResult& result) {
             ASSERT_EQ(result.names.size(), 400);
             EXPECT_EQ(result.names[0], "a");
             EXPECT_EQ(result.names[399], "a (400)");
             EXPECT_TRUE(home.presets().getChildFile("Same/a (400).sorvan").existsAsFile());
         }},
        {"names starting with a tilde",
         [](const CaseHome& home, PipeWatch& pipes) {
             writeText(under(home.quenlid(), "Vennix/Presets/~Tilde.vennix"), preset("\"decay\": 3"));
             writeText(under(home.quenlid(), "Vennix/Presets/~Folder/~In.vennix"), preset("\"decay\": 3"));
             writeText(home.quenlid().getChildFile("Vennix/Vennix.settings"),
                       "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"favourites\" val=\"Keep\"/>\n"
                       "</PROPERTIES>\n");
             pipes.add(under(home.quenlid(), "Vennix/Presets/~Pipe.vennix"));
             writeText(under(home.incoming(), "~Warm.sorvan"), preset("\"decay\": 4"));
             writeZip(under(home.incoming(), "~Pads.sorvanpack"),
                      {{"pack.json", "{\"plugin\": \"Sorvan\", \"name\": \"~Pads\"}"},
                       {"~p.sorvan", preset("\"decay\": 5")}});
         },
         {},
         {"~Saved", "~root"},
         [](const CaseHome& home, Instance& instance, const plx::PresetManager::ImportResult&) {
             const auto presets = home.presets();
             for (auto* path : {"~Tilde.sorvan", "~Folder/~In.sorvan", "~Warm.sorvan", "~Pads/~p.sorvan",
                                "~Saved.sorvan", "~Saved/~Saved.sorvan", "~root/~root.sorvan"})
                 EXPECT_TRUE(under(presets, path).existsAsFile()) << path;
             EXPECT_TRUE(instance.presets.getFolders().contains("~root"));
             EXPECT_TRUE(instance.presets.isFavourite("Keep")); // the former settings came along
         }},
        {"names differing only in case",
         [](const CaseHome& home, PipeWatch&) {
             writeText(home.presets().getChildFile("Pad.sorvan"), preset("\"decay\": 6"));
             writeText(home.presets().getChildFile("pad.xml"), preset("\"decay\": 6"));
             writeText(home.incoming().getChildFile("PAD.sorvan"), preset("\"decay\": 7"));
         },
         {},
         {"PAD"},
         [](const CaseHome& home, Instance&, const plx::PresetManager::ImportResult& result) {
             EXPECT_FALSE(home.presets().getChildFile("PAD.sorvan").exists());
             EXPECT_TRUE(home.presets().getChildFile("Pad.sorvan").existsAsFile());
             EXPECT_TRUE(result.names.contains("PAD (2)")) << result.names.joinIntoString(", ");
         }},
        {"named pipes",
         [](const CaseHome& home, PipeWatch& pipes) {
             home.presets().getChildFile("Pipes").createDirectory();
             home.presets().getChildFile(".xml-backup").createDirectory();
             for (auto* name : {"Pipe.sorvan", "Pipe.xml", "Pipes/pack.json", "Pipes/In.sorvan"})
                 pipes.add(home.presets().getChildFile(name));
             pipes.add(home.incoming().getChildFile("Pipe.sorvan"));
             pipes.add(home.incoming().getChildFile("Pipe.sorvanpack"));
         },
         {},
         {},
         {}},
        {"huge integers",
         [](const CaseHome& home, PipeWatch&) {
             writeText(home.presets().getChildFile("Huge.sorvan"),
                       preset("\"highcut\": 18446744073709551616, \"mix\": -9223372036854775809, "
                              "\"decay\": -1e-999999999999"));
         },
         {},
         {},
         [](const CaseHome& home, Instance& instance, const plx::PresetManager::ImportResult&) {
             instance.set("decay", 3.0f);
             instance.presets.loadUser(home.presets().getChildFile("Huge.sorvan"));
             EXPECT_EQ(instance.plain("highcut"), rangeEnd(instance, "highcut", true));
             EXPECT_EQ(instance.plain("mix"), rangeEnd(instance, "mix", false));
             EXPECT_TRUE(std::isfinite(instance.plain("decay")));
         }},
        {"archive names leading out and inflate bombs",
         [](const CaseHome& home, PipeWatch&) {
             writeZip(home.incoming().getChildFile("Slip.sorvanpack"),
                      {{"pack.json", "{\"name\": \"../../../home/Slip\"}"},
                       {"../../../home/evil.sorvan", preset("\"decay\": 2")},
                       {"/abs.sorvan", preset("\"decay\": 2")},
                       {"~/dot.sorvan", preset("\"decay\": 2")},
                       {"big.sorvan", preset("\"decay\": 2") + juce::String::repeatedString(" ", 4 << 20)}});
         },
         {},
         {},
         [](const CaseHome&, Instance&, const plx::PresetManager::ImportResult& result) {
             EXPECT_EQ(result.names, juce::StringArray({"evil", "abs", "dot"}));
         }},
        {"values that are not finite",
         [](const CaseHome& home, PipeWatch&) {
             writeText(home.presets().getChildFile("Inf.xml"),
                       "<SorvanState><PARAM id=\"decay\" value=\"inf\"/><PARAM id=\"mix\" value=\"nan\"/>"
                       "</SorvanState>");
         },
         "<SorvanState><PARAM id=\"decay\" value=\"inf\"/><PARAM id=\"mix\" value=\"nan\"/></SorvanState>",
         {},
         [](const CaseHome&, Instance& instance, const plx::PresetManager::ImportResult&) {
             EXPECT_TRUE(std::isfinite(instance.plain("decay")));
             EXPECT_TRUE(std::isfinite(instance.plain("mix")));
         }},
    };
}

// Numbering against one listing imports 400 same-named entries in well under a second of
// processor time; a listing per candidate took minutes. Counted in the importing thread's
// processor time, which other work on the machine does not stretch as it stretches the wall
// clock. Instrumented builds run several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double importSecondsLimit = 5.0;
#else
constexpr double importSecondsLimit = 1.0;
#endif

const juce::String keptPreset = preset("\"decay\": 4.5");
const juce::String keptSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                  "  <VALUE name=\"favourites\" val=\"Keep\"/>\n</PROPERTIES>\n";
} // namespace

TEST(HostileInputs, EveryEntryPointSurvivesAndKeepsWhatIsThere)
{
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE(c.name);
        const CaseHome home(c.name);
        PipeWatch pipes;
        c.setup(home, pipes);
        const bool carriesOver = home.quenlid().getChildFile("Vennix").exists();
        if (!carriesOver)
        {
            writeText(home.presets().getChildFile("Keep.sorvan"), keptPreset);
            writeText(home.product().getChildFile("Sorvan.settings"), keptSettings);
        }
        const auto before = home.snapshot();

        plx::PresetManager::ImportResult imported;
        double importSeconds = 0.0;
        {
            Instance instance;
            if (c.document.isNotEmpty())
            {
                instance.set("mix", 0.25f);
                instance.load(stateBlock(c.document));
                EXPECT_TRUE(std::isfinite(instance.plain("mix")));
                instance.presets.parsePreset(c.document);
            }
            for (const auto& file : home.presets().findChildFiles(juce::File::findFiles, true))
                instance.presets.loadUser(file);
            for (const auto& name : c.savedNames)
            {
                const auto folder = instance.presets.createFolder(name);
                EXPECT_TRUE(instance.presets.saveUser(instance.presets.getUserFile(name))) << name;
                if (folder != juce::File())
                    EXPECT_TRUE(instance.presets.saveUser(plx::plainChild(folder, name + ".sorvan")));
            }

            const double started = sorvan::test::threadCpuSeconds();
            imported = instance.presets.importFiles(
                juce::Array<juce::File>(home.incoming().findChildFiles(juce::File::findFiles, false)),
                "User");
            importSeconds = sorvan::test::threadCpuSeconds() - started;
            instance.presets.exportPack("User", home.incoming().getChildFile("Out.sorvanpack"));

            if (c.check)
                c.check(home, instance, imported);
        }
        {
            Instance again;
        } // constructed with everything above in the Presets folder

        EXPECT_FALSE(pipes.finish()) << "a read hung on a pipe";
        EXPECT_LT(importSeconds, importSecondsLimit);

        // Nothing outside the Presets folder changed (the export target aside); nothing that
        // was there before is gone or different.
        const auto after = home.snapshot();
        const auto presetsPath = home.presets().getRelativePathFrom(home.folder);
        for (const auto& [path, content] : after)
        {
            const bool inPresets = path == presetsPath || path.startsWith(presetsPath + "/");
            const bool allowed =
                inPresets || path == "incoming/Out.sorvanpack" ||
                (carriesOver && path.startsWith(home.product().getRelativePathFrom(home.folder)));
            if (!allowed)
            {
                const auto was = before.find(path);
                EXPECT_TRUE(was != before.end() && was->second == content) << "written: " << path;
            }
        }
        for (const auto& [path, content] : before)
        {
            const auto now = after.find(path);
            const bool movedByConversion = path.endsWithIgnoreCase(".xml") && path.startsWith(presetsPath);
            if (!movedByConversion)
                EXPECT_TRUE(now != after.end() && (now->second == content || path.endsWith(".sorvan")))
                    << "lost: " << path;
        }
        if (!carriesOver)
        {
            EXPECT_EQ(home.presets().getChildFile("Keep.sorvan").loadFileAsString(), keptPreset);
            EXPECT_TRUE(home.product().getChildFile("Sorvan.settings").loadFileAsString().contains("Keep"));
        }
    }
}
} // namespace sorvan::test
