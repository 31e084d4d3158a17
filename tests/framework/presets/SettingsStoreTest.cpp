#include "framework/presets/PresetManager.h"
#include "framework/presets/SharedSettingsFile.h"
#include "framework/presets/UserSettingsRoot.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/support/BoundedChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace plx
{
namespace
{
void registerFormerNames()
{
    for (auto* former : {"Vennix", "Orlimb", "Fenwart"})
        PresetManager::addFormerName("Sorvan", former);
}

void writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text));
}

// Writes a settings file the way another process would.
void writeSettings(const juce::File& file, std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::XmlElement root("PROPERTIES");
    for (const auto& [key, value] : values)
    {
        auto* e = root.createNewChildElement("VALUE");
        e->setAttribute("name", key);
        e->setAttribute("val", value);
    }
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(root.writeTo(file));
}

juce::StringPairArray readSettings(const juce::File& file)
{
    juce::StringPairArray values(false);
    if (auto xml = juce::parseXML(file))
        for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
            values.set(e->getStringAttribute("name"), e->getStringAttribute("val"));
    return values;
}

struct Instance
{
    Instance() : presets(processor.tree, "Sorvan", {}, {"freeze"}, nullptr) {}
    test::TestProcessor processor;
    PresetManager presets;
};

class SettingsStoreTest : public ::testing::Test
{
protected:
    SettingsStoreTest() { registerFormerNames(); }

    juce::File quenlid(const juce::String& product) const
    {
        return root.root().getChildFile("Quenlid").getChildFile(product);
    }
    juce::File settingsFile() const { return quenlid("Sorvan").getChildFile("Sorvan.settings"); }

    test::TemporarySettingsRoot root;
};
} // namespace

TEST(SettingsNames, ExtensionsAndFormerNames)
{
    EXPECT_EQ(PresetManager::extensionFor("Sorvan"), ".sorvan");
    EXPECT_EQ(PresetManager::extensionFor("Big Verb 2"), ".bigverb2");

    PresetManager::addFormerName("Registry Test", "Old");
    PresetManager::addFormerName("Registry Test", "Older");
    PresetManager::addFormerName("Registry Test", "Old");
    EXPECT_EQ(PresetManager::getFormerNames("Registry Test"), juce::StringArray({"Old", "Older"}));
    EXPECT_TRUE(PresetManager::getFormerNames("registry test").isEmpty());
}

TEST(SettingsRoot, FollowsTheConfigurationHome)
{
    test::TemporarySettingsRoot root;
    EXPECT_EQ(userSettingsRoot(), root.root());

    setenv("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored
    EXPECT_EQ(userSettingsRoot(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config"));
}

TEST_F(SettingsStoreTest, AFormerProductsFolderIsCarriedOverOnceUnderTheNewNames)
{
    const auto former = quenlid("Vennix");
    writeFile(former.getChildFile("Vennix.settings"), "<?xml version=\"1.0\"?><PROPERTIES/>");
    writeFile(former.getChildFile("Presets/Pads/Warm.vennix"), "{}");
    writeFile(former.getChildFile("Presets/Big.VENNIX"), "{}");
    writeFile(former.getChildFile("Presets/Pack.vennixpack"), "zip");
    writeFile(former.getChildFile("Presets/notes.txt"), "text");
    writeFile(quenlid("Orlimb").getChildFile("Presets/Other.orlimb"), "{}");

    const auto folder = PresetManager::appDataFolder("Sorvan");
    EXPECT_EQ(folder, quenlid("Sorvan"));
    EXPECT_TRUE(folder.getChildFile("Sorvan.settings").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("Vennix.settings").exists());
    EXPECT_TRUE(folder.getChildFile("Presets/Pads/Warm.sorvan").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("Presets/Big.sorvan").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("Presets/Pack.vennixpack").existsAsFile());
    EXPECT_TRUE(folder.getChildFile("Presets/notes.txt").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("Presets/Other.sorvan").exists()); // only the first former folder
    EXPECT_TRUE(former.getChildFile("Presets/Pads/Warm.vennix").existsAsFile());

    // Once the folder exists nothing is carried over again.
    writeFile(former.getChildFile("Presets/Late.vennix"), "{}");
    PresetManager::appDataFolder("Sorvan");
    EXPECT_FALSE(folder.getChildFile("Presets/Late.sorvan").exists());
}

TEST_F(SettingsStoreTest, TheFirstRegisteredFormerFolderWins)
{
    writeFile(quenlid("Fenwart").getChildFile("Presets/F.fenwart"), "{}");
    writeFile(quenlid("Orlimb").getChildFile("Presets/O.orlimb"), "{}");
    const auto folder = PresetManager::appDataFolder("Sorvan");
    EXPECT_TRUE(folder.getChildFile("Presets/O.sorvan").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("Presets/F.sorvan").exists());
}

TEST_F(SettingsStoreTest, TheLegacyFolderIsCopiedWithItsNames)
{
    const auto legacy = root.root().getChildFile("plxhaus/Sorvan");
    writeFile(legacy.getChildFile("Presets/Keep.vennix"), "{}");
    const auto folder = PresetManager::appDataFolder("Sorvan");
    EXPECT_TRUE(folder.getChildFile("Presets/Keep.vennix").existsAsFile());
    EXPECT_TRUE(legacy.getChildFile("Presets/Keep.vennix").existsAsFile());
}

TEST_F(SettingsStoreTest, AnExistingFolderIsNeverFilledFromFormerOnes)
{
    ASSERT_TRUE(quenlid("Sorvan").createDirectory());
    writeFile(quenlid("Vennix").getChildFile("Presets/A.vennix"), "{}");
    writeFile(root.root().getChildFile("plxhaus/Sorvan/Presets/B.sorvan"), "{}");
    const auto folder = PresetManager::appDataFolder("Sorvan");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST_F(SettingsStoreTest, InstancesInOneProcessShareOneSettingsObject)
{
    Instance a, b;
    EXPECT_EQ(&PresetManager::settingsFor("Sorvan"), &PresetManager::settingsFor("Sorvan"));
    a.presets.setFavourite("Big Hall", true);
    EXPECT_TRUE(b.presets.isFavourite("Big Hall"));
    EXPECT_TRUE(readSettings(settingsFile()).getValue("favourites", {}) == "Big Hall");
}

TEST_F(SettingsStoreTest, MissingKeysReadAsTheCallersDefaults)
{
    Instance a;
    auto& settings = PresetManager::settingsFor("Sorvan");
    EXPECT_FALSE(settings.getBoolValue("stopCutsTail", false));
    EXPECT_DOUBLE_EQ(settings.getDoubleValue("defaultUiScale", 1.25), 1.25);
    settings.setValue("stopCutsTail", "0");
    EXPECT_FALSE(settings.getBoolValue("stopCutsTail", false));
    settings.setValue("stopCutsTail", "1");
    EXPECT_TRUE(settings.getBoolValue("stopCutsTail", false));
}

TEST_F(SettingsStoreTest, SavingMergesWithWhatAnotherProcessWrote)
{
    Instance a;
    auto& settings = PresetManager::settingsFor("Sorvan");
    settings.setValue("defaultUiScale", "1.5");
    settings.setValue("shareFolder", "/old");
    settings.saveIfNeeded();

    // Another process changes one key, adds one and drops one ...
    writeSettings(settingsFile(), {{"defaultUiScale", "1.5"}, {"stopCutsTail", "1"}, {"favourites", "X"}});
    // ... and this one changes its own key afterwards.
    settings.setValue("defaultUiScale", "0.8");
    settings.saveIfNeeded();

    const auto disk = readSettings(settingsFile());
    EXPECT_EQ(disk["defaultUiScale"], "0.8");
    EXPECT_EQ(disk["stopCutsTail"], "1");
    EXPECT_EQ(disk["favourites"], "X");
    EXPECT_FALSE(disk.containsKey("shareFolder"));
    EXPECT_EQ(settings.getValue("stopCutsTail"), "1"); // the merge is this process's copy too

    settings.removeValue("favourites");
    EXPECT_FALSE(readSettings(settingsFile()).containsKey("favourites"));
}

TEST_F(SettingsStoreTest, ProcessesMarkingFavouritesAtOnceKeepThemAll)
{
    // Quick writes from many processes queue on the inter-process lock; none may write
    // without it, or a favourite another process just saved is lost.
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented saves are many times slower; fewer of them keep the queue well inside the
    // lock's wait, and a write without the lock still shows.
    constexpr int many = 25;
#else
    constexpr int many = 100;
#endif
    const std::pair<int, int> loads[] = {{2, 25}, {8, many}};
    for (const auto& [processes, perProcess] : loads)
    {
        settingsFile().deleteFile();
        std::vector<pid_t> children;
        for (int c = 0; c < processes; ++c)
        {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                {
                    Instance instance;
                    for (int i = 0; i < perProcess; ++i)
                        instance.presets.setFavourite(juce::String(c) + "-" + juce::String(i), true);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        for (auto child : children)
        {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const auto favourites =
            juce::StringArray::fromTokens(readSettings(settingsFile())["favourites"], "\n", "");
        for (int c = 0; c < processes; ++c)
            for (int i = 0; i < perProcess; ++i)
                EXPECT_TRUE(favourites.contains(juce::String(c) + "-" + juce::String(i)))
                    << processes << " processes: " << c << "-" << i;
    }
}

TEST_F(SettingsStoreTest, AnEditThatMissesTheLockIsNotMadeAndSaysSo)
{
    // Shown at once and made by some later save, an edit that missed the lock counted as
    // saved, and a later save could still fail where no one saw it. Written back as the list
    // this process saw, it would drop what another process added while this one waited.
    // A name of its own: the lock is named after the file, and other tests take theirs.
    const auto file = settingsFile().getSiblingFile("MissedLock.settings");
    file.getParentDirectory().createDirectory();
    const auto add = [](const char* name) {
        return [name = juce::String(name)](juce::PropertySet& p) {
            p.setValue("favourites", p.getValue("favourites") + name + "\n");
        };
    };
    SharedSettingsFile mine(file, {}, 50), other(file, {}, 50);

    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        // Holds the lock inside an edit of its own until told to let go.
        SharedSettingsFile theirs(file, {});
        theirs.edit([&](juce::PropertySet&) {
            char c = 0;
            (void)!write(held[1], "x", 1);
            (void)!read(release[0], &c, 1);
        });
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    const auto missed = mine.edit(add("a"));
    EXPECT_TRUE(missed.failed());
    EXPECT_EQ(missed.getErrorMessage(), "the settings file is busy");
    EXPECT_EQ(mine.getValue("favourites"), ""); // what shows is what the file holds
    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    for (int fd : {held[0], held[1], release[0], release[1]})
        close(fd);

    EXPECT_TRUE(other.edit(add("b")));
    EXPECT_TRUE(mine.edit(add("c")));
    EXPECT_EQ(readSettings(file)["favourites"], "b\nc\n");
    EXPECT_EQ(mine.getValue("favourites"), "b\nc\n");
}

TEST_F(SettingsStoreTest, ASettingsFileThatCantBeReadSafelyIsSetAsideAndKept)
{
    const juce::String cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"&xa;\">]>"
        "<PROPERTIES><VALUE name=\"favourites\" val=\"&a;\"/></PROPERTIES>",
        "<PROPERTIES>" + juce::String::repeatedString("<a>", 50000) + "</PROPERTIES>",
        "pipe",
    };
    for (const auto& text : cases)
    {
        SCOPED_TRACE(text.substring(0, 40));
        quenlid("Sorvan").deleteRecursively();
        quenlid("Sorvan").createDirectory();
        if (text == "pipe")
            ASSERT_EQ(mkfifo(settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
        else
            writeFile(settingsFile(), text);

        {
            Instance instance;
            EXPECT_EQ(PresetManager::settingsFor("Sorvan").getValue("favourites"), "");
            instance.presets.setFavourite("Mine", true);
        }
        EXPECT_EQ(readSettings(settingsFile())["favourites"], "Mine");
        const auto aside = quenlid("Sorvan").getChildFile("Sorvan.settings.unreadable");
        EXPECT_TRUE(aside.exists());
        if (text != "pipe")
            EXPECT_EQ(aside.loadFileAsString(), text);
    }
}

TEST_F(SettingsStoreTest, ABytePastUtf8HidesNoOtherSetting)
{
    // A favourite's name in Latin-1 among settings another writer saved.
    quenlid("Sorvan").createDirectory();
    const char bytes[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                         "  <VALUE name=\"favourites\" val=\"Caf\xe9&#10;Hall\"/>\r\n"
                         "  <VALUE name=\"defaultUiScale\" val=\"1.5\"/>\r\n</PROPERTIES>\r\n";
    ASSERT_TRUE(settingsFile().replaceWithData(bytes, sizeof(bytes) - 1));
    Instance instance;
    EXPECT_DOUBLE_EQ(PresetManager::settingsFor("Sorvan").getDoubleValue("defaultUiScale", 1.25), 1.5);
    EXPECT_TRUE(instance.presets.isFavourite("Hall"));
    EXPECT_TRUE(instance.presets.isFavourite("Caf" + juce::String::charToString(0xfffd)));
    EXPECT_FALSE(quenlid("Sorvan").getChildFile("Sorvan.settings.unreadable").exists());
}

TEST_F(SettingsStoreTest, AFavouriteSavedWithACharacterNoTextCanHoldReadsAgain)
{
    // A favourite's name from outside holding a lone surrogate or a code point past U+10FFFF
    // was written as a reference XML has no place for, and the whole file was set aside at
    // the next start. Each such reference reads as one U+FFFD.
    quenlid("Sorvan").createDirectory();
    writeFile(settingsFile(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
              "  <VALUE name=\"favourites\" val=\"Hall &#55296;&#10;Room &#xDC00;&#1114112;\"/>\r\n"
              "  <VALUE name=\"defaultUiScale\" val=\"1.5\"/>\r\n</PROPERTIES>\r\n");
    const juce::String replaced = juce::String::charToString(0xfffd);
    Instance instance;
    EXPECT_DOUBLE_EQ(PresetManager::settingsFor("Sorvan").getDoubleValue("defaultUiScale", 1.25), 1.5);
    EXPECT_TRUE(instance.presets.isFavourite("Hall " + replaced));
    EXPECT_TRUE(instance.presets.isFavourite("Room " + replaced + replaced));
    EXPECT_FALSE(quenlid("Sorvan").getChildFile("Sorvan.settings.unreadable").exists());
}

TEST_F(SettingsStoreTest, WhatIsSavedIsWhatTheReaderTakes)
{
    // A value that would make the file larger than the reader takes is kept in memory only,
    // and the file stays as it was.
    Instance instance;
    auto& settings = static_cast<SharedSettingsFile&>(PresetManager::settingsFor("Sorvan"));
    settings.setValue("defaultUiScale", "1.5");
    ASSERT_FALSE(settings.needsToBeSaved());
    const auto before = settingsFile().loadFileAsString();
    settings.setValue("note", juce::String::repeatedString("<", 300000)); // written as &lt;
    EXPECT_TRUE(settings.needsToBeSaved());
    EXPECT_EQ(settingsFile().loadFileAsString(), before);
    EXPECT_EQ(settings.getValue("note").length(), 300000);

    // A file of more keys than could be written back is set aside and kept.
    const auto file = settingsFile().getSiblingFile("Keys.settings");
    juce::XmlElement root("PROPERTIES");
    for (int i = 0; i < 2000; ++i)
        root.createNewChildElement("VALUE")->setAttribute("name", "k" + juce::String(i));
    ASSERT_TRUE(root.writeTo(file));
    SharedSettingsFile many(file, {}, 50);
    EXPECT_EQ(many.getAllProperties().size(), 0);
    EXPECT_TRUE(file.getSiblingFile("Keys.settings.unreadable").existsAsFile());
}

TEST_F(SettingsStoreTest, ValuesThatReadAsXmlAreKeptAsText)
{
    // The framework read the file as it opened it and every value as XML as it saved; these
    // sent its reader round for ever or past any bound. Each case runs in a child process
    // stopped after a few seconds of processor time, so a hang fails the test.
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES>";
    struct Case
    {
        juce::String file;
        const char* key;
        juce::String kept;
    };
    const Case cases[] = {
        // The framework's writer stored a value that read as XML as an element.
        {header + "<VALUE name=\"favourites\"><a><?x?>y</a></VALUE></PROPERTIES>", "favourites",
         "<a>y</a>\nMine"},
        {header + "<VALUE name=\"scale\" val=\"&lt;a&gt;&lt;?x?&gt;y&lt;/a&gt;\"/></PROPERTIES>", "scale",
         "<a><?x?>y</a>"},
        {header + "<VALUE name=\"scale\" val=\"&lt;!DOCTYPE a [&lt;!ENTITY b "
                  "&quot;c&quot;&gt;]&gt;&lt;a&gt;&amp;b;"
                  "&lt;/a&gt;\"/></PROPERTIES>",
         "scale", "<!DOCTYPE a [<!ENTITY b \"c\">]><a>&b;</a>"},
        // Text before an element crashed the framework's single-line writing of it.
        {header + "<VALUE name=\"note\"><a>t<b x=\"1\"/></a></VALUE></PROPERTIES>", "note",
         "<a>t<b x=\"1\"/></a>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        quenlid("Sorvan").deleteRecursively();
        writeFile(settingsFile(), c.file);
        const auto outcome = sorvan::test::runInChild(
            [&] {
                {
                    Instance instance;
                    instance.presets.setFavourite("Mine", true);
                }
                const auto kept = readSettings(settingsFile());
                return kept[c.key] == c.kept && kept["favourites"].endsWith("Mine") &&
                       !quenlid("Sorvan").getChildFile("Sorvan.settings.unreadable").exists();
            },
            5);
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.ok);
    }

    // A favourite named so (a preset file may be) is kept as it is.
    quenlid("Sorvan").deleteRecursively();
    const auto outcome = sorvan::test::runInChild(
        [&] {
            {
                Instance instance;
                instance.presets.setFavourite("<a><?x?>y", true);
                instance.presets.setFavourite("Mine", true);
            }
            Instance later;
            return readSettings(settingsFile())["favourites"] == "<a><?x?>y\nMine" &&
                   later.presets.isFavourite("<a><?x?>y");
        },
        5);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.ok);
}
} // namespace plx
