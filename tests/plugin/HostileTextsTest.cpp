// Texts built to pass a check that imitated the framework's readers and then crash or stall
// those readers: nesting hidden behind a quote or a comment inside a tag, nesting after a
// minus sign in JSON, ampersands without semicolons (whose cost grew with the square of the
// text), a reference cut off by the end of the text. Each goes through every path that reads
// text from outside, in a child process with a home of its own and a limit on its processor
// time: a crash or a hang fails the case instead of the suite, and the time it reports is its
// own. Nesting far past the limit is also read on a thread with a small stack.

#include "framework/presets/PresetFiles.h"
#include "framework/presets/ReadLimits.h"
#include "framework/presets/SharedSettingsFile.h"
#include "tests/plugin/PluginInstance.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/BoundedChild.h"
#include "tests/support/ZipBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/resource.h>

namespace sorvan::test
{
namespace
{
juce::MemoryBlock blockHolding(const juce::String& text)
{
    juce::MemoryBlock block("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.getNumBytesAsUTF8()));
    block.append(&length, 4);
    block.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.append("", 1);
    return block;
}

/** `unit` repeated to make a text of about `bytes` between `head` and `tail`. */
juce::String filled(const juce::String& head, const juce::String& unit, const juce::String& tail, int bytes)
{
    return head +
           juce::String::repeatedString(unit, (bytes - head.length() - tail.length()) / unit.length()) + tail;
}

struct HostileText
{
    const char* what;
    juce::String text;
};

std::vector<HostileText> hostileTexts()
{
    constexpr int mebibyte = 1048576 - 64; // within the preset files' size limit
    const juce::String root = "<SorvanState presetName=\"Hostile\">";
    return {
        {"nesting after an unquoted value and a quote",
         filled(root + "<a x=y \"", "<b>", "\"/></SorvanState>", 90000)},
        {"nesting after a lone quote in a tag", filled(root + "<a \"", "<b>", "/></SorvanState>", 90000)},
        {"nesting after a comment holding a quote in a tag",
         filled(root + "<a <!-- \" --> ", "<b>", "/></SorvanState>", 90000)},
        {"plain nesting 100,000 deep", filled(root, "<b>", "</SorvanState>", 300000)},
        {"ampersands without semicolons", filled(root, "&", "</SorvanState>", mebibyte)},
        {"ampersands without semicolons in a value",
         filled("<SorvanState presetName=\"", "&", "\"/>", mebibyte)},
        {"a reference cut off by the end", root + "&#x"},
        {"JSON nesting after a minus", filled("[-\",", "[", "", 100000)},
        {"JSON nesting after a minus in a preset",
         filled("{\"plugin\": \"Sorvan\", \"parameters\": {}, \"a\": [-\",", "[", "", 100000)},
        {"JSON nesting 100,000 deep",
         filled("{\"plugin\": \"Sorvan\", \"parameters\": {}, \"state\": ", "[", "", 100000)},
    };
}

/** One path a text from outside takes into the product, and whether the product refused it
    and kept what it had. Runs in the case's own home. */
struct Path
{
    const char* what;
    std::function<bool(const juce::String& text, Instance& instance, const juce::File& product)> refuses;
};

juce::File presetsOf(const juce::File& product)
{
    return product.getChildFile("Presets");
}

juce::File incoming(const juce::File& product, const juce::String& name)
{
    const auto file = product.getSiblingFile("incoming").getChildFile(name);
    file.getParentDirectory().createDirectory();
    return file;
}

void replaceText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText(text, false, false, nullptr);
}

const std::vector<Path>& paths()
{
    static const std::vector<Path> all{
        {"state",
         [](const juce::String& text, Instance& instance, const juce::File&) {
             const float decay = instance.plain("decay");
             instance.load(blockHolding(text));
             return instance.presets.getName() == "Kept" && instance.plain("decay") == decay;
         }},
        {"preset import",
         [](const juce::String& text, Instance& instance, const juce::File& product) {
             const auto file = incoming(product, "Hostile.sorvan");
             replaceText(file, text);
             const auto result = instance.presets.importFiles({file}, "User");
             return result.names.isEmpty() &&
                    result.messages == juce::StringArray{"Hostile isn't a Sorvan preset"};
         }},
        {"loading a preset file from the browser",
         [](const juce::String& text, Instance& instance, const juce::File& product) {
             const auto file = presetsOf(product).getChildFile("Hostile.sorvan");
             replaceText(file, text);
             const float decay = instance.plain("decay");
             instance.presets.loadUser(file);
             return instance.presets.getName() == "Kept" && instance.plain("decay") == decay;
         }},
        {"preset export",
         [](const juce::String& text, Instance& instance, const juce::File& product) {
             // What the browser's export of a preset file reads before it writes anything.
             const auto file = presetsOf(product).getChildFile("Hostile.sorvan");
             replaceText(file, text);
             juce::String source;
             return plx::readTextFile(file, source) && !instance.presets.parsePreset(source).isValid();
         }},
        {"pack import",
         [](const juce::String& text, Instance& instance, const juce::File& product) {
             const auto pack = incoming(product, "Hostile.sorvanpack");
             const juce::MemoryBlock entry(text.toRawUTF8(), text.getNumBytesAsUTF8());
             std::vector<ZipEntry> entries;
             for (auto* name : {"pack.json", "One.sorvan", "Two.sorvan", "Three.sorvan", "Four.sorvan"})
                 entries.push_back(deflatedEntry(name, entry));
             const auto bytes = zipBytes(entries);
             pack.replaceWithData(bytes.getData(), bytes.getSize());
             const auto result = instance.presets.importFiles({pack}, "User");
             return result.names.isEmpty() &&
                    result.messages.contains("Hostile.sorvanpack holds no Sorvan presets");
         }},
        {"pack export",
         [](const juce::String& text, Instance& instance, const juce::File& product) {
             const auto folder = presetsOf(product).getChildFile("Folder");
             replaceText(folder.getChildFile("Hostile.sorvan"), text);
             replaceText(folder.getChildFile("pack.json"), text);
             const auto target = incoming(product, "Out.sorvanpack");
             return !instance.presets.exportPack("Folder", target) && !target.exists();
         }},
        {"paste",
         [](const juce::String& text, Instance& instance, const juce::File&) {
             const float decay = instance.plain("decay");
             return instance.presets.pastePreset(text) == "The clipboard doesn't hold a Sorvan preset" &&
                    instance.plain("decay") == decay;
         }},
        {"start-up with the text as an older preset",
         [](const juce::String& text, Instance&, const juce::File& product) {
             const auto file = presetsOf(product).getChildFile("Older.xml");
             replaceText(file, text);
             Instance started;
             return file.existsAsFile() && !presetsOf(product).getChildFile("Older.sorvan").exists();
         }},
    };
    return all;
}

/** The most memory this process has held at once, in bytes. */
long long peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

/** Runs `work` in a child process with a home of its own, under a limit of processor time. */
ChildOutcome inFreshHome(const juce::String& name, const std::function<bool(const juce::File& product)>& work)
{
    const auto home = juce::File::createTempFile("hostile-" + juce::File::createLegalFileName(name));
    const auto outcome = runInChild(
        [&] {
            setenv("HOME", home.getChildFile("home").getFullPathName().toRawUTF8(), 1);
            setenv("XDG_CONFIG_HOME", home.getChildFile("config").getFullPathName().toRawUTF8(), 1);
            return work(home.getChildFile("config/Quenlid/Sorvan"));
        },
        60);
    home.deleteRecursively();
    return outcome;
}

// The framework's readers took minutes of processor time over the ampersands alone, or
// crashed; every path here together takes a small fraction of a second. Instrumented builds
// run several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double secondsBound = 20.0;
#else
constexpr double secondsBound = 5.0;
#endif
} // namespace

TEST(HostileTexts, EveryPathRefusesThemInBoundedWorkAndKeepsWhatIsThere)
{
    for (const auto& hostile : hostileTexts())
    {
        SCOPED_TRACE(hostile.what);
        const auto outcome = inFreshHome(hostile.what, [&](const juce::File& product) {
            bool ok = true;
            {
                Instance instance;
                instance.presets.setName("Kept");
                for (const auto& path : paths())
                    if (!path.refuses(hostile.text, instance, product))
                    {
                        std::fprintf(stderr, "%s: not refused, or something changed\n", path.what);
                        ok = false;
                    }
                // Refusing takes memory for what was read up to the fault, not for the text.
                const AllocationGuard guard;
                instance.presets.parsePreset(hostile.text);
                if (guard.bytes() > 256 * 1024)
                {
                    std::fprintf(stderr, "reading took %zu bytes\n", guard.bytes());
                    ok = false;
                }
            }
            // The settings file, read when the first instance opens it: set aside and kept.
            const auto settings = product.getChildFile("Sorvan.settings");
            replaceText(settings, hostile.text);
            Instance instance;
            instance.presets.setFavourite("Mine", true);
            const bool keptAside =
                product.getChildFile("Sorvan.settings.unreadable").loadFileAsString() == hostile.text;
            if (!keptAside || !instance.presets.isFavourite("Mine"))
            {
                std::fprintf(stderr, "settings file: not set aside, or the settings are not usable\n");
                ok = false;
            }
            return ok;
        });
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.ok);
        EXPECT_LT(outcome.seconds, secondsBound);
    }
}

TEST(HostileTexts, Base64SizesBeyondWhatTheValueHoldsReadAsText)
{
    // The framework's decoder allocated the size before the dot unchecked: -1 threw out
    // through the XML parser and ended the host, 2000000000 took gigabytes. Such a value is
    // text now, on the state and on a preset file alike, and costs nothing to read.
    for (const juce::String value : {"-1.", "2000000000.", "2000000000.AAAA"})
    {
        const auto text = "<SorvanState base64:x=\"" + value + "\"/>";
        SCOPED_TRACE(text);
        const auto outcome = inFreshHome(value, [&](const juce::File& product) {
            Instance instance;
            const auto file = incoming(product, "Hostile.sorvan");
            replaceText(file, text);
            const auto before = peakResidentBytes();

            instance.load(blockHolding(text));
            const auto saved = instance.save();
            const auto again = ProcessorState::read(saved.getData(), int(saved.getSize()));
            bool ok = instance.processor.parameters.state["base64:x"] == juce::var(value) &&
                      again["base64:x"] == juce::var(value);
            ok = instance.presets.importFiles({file}, "User").names == juce::StringArray{"Hostile"} && ok;
            instance.presets.loadUser(file);
            ok = instance.presets.getName() == "Hostile" && ok;
            if (peakResidentBytes() - before > (64 << 20))
            {
                std::fprintf(stderr, "reading took %ld MB\n", long((peakResidentBytes() - before) >> 20));
                ok = false;
            }
            return ok;
        });
        EXPECT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.ok);
    }
}

TEST(HostileTexts, AStateWithOneLongTokenIsReadUpToTheCapAndRefusedUnreadPastIt)
{
    // One token (an attribute's value, an element's name, a comment) cost the reader the
    // square of its length: at 64 MiB half a minute or more each, and hundreds of megabytes.
    // Past the cap nothing is decoded or built; up to it the state is read.
    const auto token = [](int bytes) { return juce::String::repeatedString("a", bytes); };
    const std::function<juce::String(int)> shapes[] = {
        [&](int n) { return "<SorvanState presetName=\"" + token(n) + "\"/>"; },
        [&](int n) { return "<SorvanState presetName=\"Long\"><" + token(n) + "/></SorvanState>"; },
        [&](int n) { return "<SorvanState presetName=\"Long\"><!--" + token(n) + "--></SorvanState>"; },
    };
    for (const auto& shape : shapes)
    {
        const auto fitting = blockHolding(shape(plx::maxStateBytes - 100));
        const auto outcome = inFreshHome(shape(4), [&](const juce::File&) {
            Instance instance;
            instance.presets.setName("Kept");
            bool ok = ProcessorState::read(fitting.getData(), int(fitting.getSize())).isValid();
            for (const int mebibytes : {16, 64})
            {
                const auto block = blockHolding(shape(mebibytes << 20));
                const auto before = peakResidentBytes();
                const AllocationGuard guard;
                instance.load(block);
                if (guard.bytes() > 64 * 1024 || peakResidentBytes() - before > (16 << 20) ||
                    instance.presets.getName() != "Kept")
                {
                    std::fprintf(stderr, "%d MiB: taken, or %zu bytes allocated\n", mebibytes, guard.bytes());
                    ok = false;
                }
            }
            return ok;
        });
        EXPECT_TRUE(outcome.finished) << shape(4);
        EXPECT_TRUE(outcome.ok) << shape(4);
        EXPECT_LT(outcome.seconds, secondsBound) << shape(4);
    }
}

TEST(HostileTexts, NestingFarPastTheLimitIsRefusedOnASmallStack)
{
    // The framework's readers recursed once per level: 100,000 levels needed megabytes of
    // stack. Read here on a thread of 256 KiB, through the state and the preset readers.
    const juce::String texts[] = {
        "<SorvanState>" + juce::String::repeatedString("<a>", 100000),
        "<SorvanState><a x=y \"" + juce::String::repeatedString("<b>", 100000),
        "{\"plugin\": \"Sorvan\", \"parameters\": {}, \"state\": " +
            juce::String::repeatedString("[", 100000),
        "[-\"," + juce::String::repeatedString("[", 100000),
    };
    Instance instance;
    struct SmallStack : juce::Thread
    {
        SmallStack() : juce::Thread("small stack", 256 * 1024) {}
        void run() override { work(); }
        std::function<void()> work;
    } thread;
    int read = 0;
    thread.work = [&] {
        for (const auto& text : texts)
        {
            const auto block = blockHolding(text);
            read += ProcessorState::read(block.getData(), int(block.getSize())).isValid() ? 1 : 0;
            read += instance.presets.parsePreset(text).isValid() ? 1 : 0;
        }
    };
    ASSERT_TRUE(thread.startThread());
    ASSERT_TRUE(thread.waitForThreadToExit(60000));
    EXPECT_EQ(read, 0);
}
} // namespace sorvan::test
