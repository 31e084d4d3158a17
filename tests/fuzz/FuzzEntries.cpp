/*
 * Turns one fuzz input into a file, a pasted text or a host state and hands it to the product's
 * own loading code, aborting when a result breaks a rule checked here. The entries share one
 * lazily built session, which owns the temporary folder and the plug-in instance. Entries that
 * touch the plug-in end by settling the session, so queued messages and undo steps don't pile up
 * across inputs. Parameters are not reset, so a failure may depend on the inputs that ran before
 * it.
 */
#include "tests/fuzz/FuzzEntries.h"

#include "framework/presets/PresetFiles.h"
#include "framework/presets/SharedSettingsFile.h"
#include "match/clips/AudioFiles.h"
#include "match/clips/MatchClip.h"
#include "plugin/ProcessorState.h"
#include "tests/fuzz/FuzzSession.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace sorvan::fuzz
{
Session& Session::get()
{
    // Built on the first call and destroyed at normal exit; an abort skips the destructor and
    // leaves the folder on disk.
    static Session session;
    return session;
}

Session::Session()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("sorvan-fuzz-" + juce::String(static_cast<int>(::getpid()))))
{
    // A process that aborted under the same process id may have left its folder here.
    folder.deleteRecursively();
    incoming().createDirectory();
    // Before the plug-in or the framework looks for a settings folder.
    setenv("HOME", folder.getChildFile("home").getFullPathName().toRawUTF8(), 1);
    // The final 1 replaces a value already in the environment; with 0 the user's own folder would
    // stay in use.
    setenv("XDG_CONFIG_HOME", folder.getChildFile("config").getFullPathName().toRawUTF8(), 1);
    juce::initialiseJuce_GUI();
    processor = std::make_unique<SorvanAudioProcessor>();
    auto& presets = processor->presets;
    seedPreset().getParentDirectory().createDirectory();
    // Written before any input runs, so the current preset is still the defaults.
    plx::writeTextFile(seedPreset(), presets.presetToJson(presets.currentPreset(), {}));
}

Session::~Session()
{
    // The processor must go while JUCE still runs. Settling afterwards delivers what its
    // destruction posted, which is why settle() accepts a null processor.
    processor.reset();
    settle();
    juce::shutdownJuce_GUI();
    folder.deleteRecursively();
}

void Session::settle()
{
    // Passing true makes the call return false on an empty queue instead of waiting for a message.
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
    if (processor != nullptr)
        processor->undo.manager.clearUndoHistory();
}

void writeFile(const juce::File& file, const void* data, std::size_t size)
{
    // FileOutputStream opens an existing file at its end, so without the deletion the new bytes
    // would follow the old ones.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (size > 0)
        out.write(data, size);
}

namespace
{
[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "Broken promise: %s\n", promise);
    std::abort();
}

int clampedSize(std::size_t size)
{
    // A plain cast of 3000000000 would turn negative; here it becomes 2147483647.
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// What the match panel relies on in a clip that loaded, and in a refusal.
void loadClip(const juce::File& file)
{
    MatchClip clip;
    juce::String error;
    if (!MatchClip::load(file, clip, error))
    {
        if (error.isEmpty())
            broken("a refused clip comes with a message");
        return;
    }
    const auto& audio = clip.audio;
    if (audio.left.empty() || audio.left.size() != audio.right.size())
        broken("a loaded clip has two channels of equal, non-zero length");
    // Written as a negated range so that a NaN rate fails too.
    if (!(audio.sampleRate >= MatchClip::lowestRate && audio.sampleRate <= MatchClip::highestRate))
        broken("a loaded clip's rate is one the engine runs");
    // The extra 1.0 leaves room for rounding: 60 s at 44100 Hz lets up to 2646001 samples pass.
    if (double(audio.left.size()) > MatchClip::longestSeconds * audio.sampleRate + 1.0)
        broken("a loaded clip keeps at most the first 60 s");
    const auto finite = [](float v) { return std::isfinite(v); };
    if (!std::all_of(audio.left.begin(), audio.left.end(), finite) ||
        !std::all_of(audio.right.begin(), audio.right.end(), finite))
        broken("a loaded clip holds only finite samples");
    if (clip.overview.size() != size_t(MatchClip::overviewPoints) ||
        !std::all_of(clip.overview.begin(), clip.overview.end(),
                     [](float v) { return v >= 0.0f && v <= 1.0f; }))
        broken("a loaded clip's overview has 240 points in 0..1");
    // For 800 samples at 8000 Hz the tail may be at most 0.1 s.
    if (!(clip.tailSeconds >= 0.0 && clip.tailSeconds <= double(audio.left.size()) / audio.sampleRate))
        broken("a loaded clip's tail ends inside it");
}

// Deletes what an import wrote: the next input finds the presets folder as this one did.
void takeBack(const plx::PresetManager::ImportResult& result)
{
    for (const auto& file : result.files)
        file.deleteFile();
    for (const auto& folder : result.folders)
        folder.deleteRecursively();
}
} // namespace

void matchClip(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    auto& session = Session::get();
    const auto& extensions = match::audioExtensions;
    // The remainder makes every first byte a valid index, and bytes below the list's size pick
    // that very entry, as the seeds rely on.
    const auto file = session.incoming().getChildFile("bounce" + extensions[data[0] % extensions.size()]);
    writeFile(file, data + 1, size - 1);
    loadClip(file);
}

void clipArchive(const std::uint8_t* data, std::size_t size)
{
    auto& session = Session::get();
    const auto file = session.incoming().getChildFile("bounce.bwclip");
    writeFile(file, data, size);
    loadClip(file);
}

void presetFile(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    auto& session = Session::get();
    auto& presets = session.processor->presets;
    const auto extension = data[0] % 2 == 0 ? presets.extensionFor(presets.pluginName) : juce::String(".xml");
    const auto file = session.incoming().getChildFile("Fuzzed" + extension);
    writeFile(file, data + 1, size - 1);
    // Only the imported copies are removed; the load below reads the incoming file, which is still
    // there.
    takeBack(presets.importFiles({file}, "User"));
    presets.loadUser(file);
    session.settle();
}

void presetPack(const std::uint8_t* data, std::size_t size)
{
    auto& session = Session::get();
    auto& presets = session.processor->presets;
    const auto file =
        session.incoming().getChildFile("Fuzzed" + presets.extensionFor(presets.pluginName) + "pack");
    writeFile(file, data, size);
    takeBack(presets.importFiles({file}, "User"));
    session.settle();
}

void settingsLines(const std::uint8_t* data, std::size_t size)
{
    auto& session = Session::get();
    session.processor->presets.pastePreset(
        juce::String::fromUTF8(reinterpret_cast<const char*>(data), clampedSize(size)));
    session.settle();
}

void settingsFile(const std::uint8_t* data, std::size_t size)
{
    auto& session = Session::get();
    // A file, and so an inter-process lock, of this process's own: fuzzing processes run side
    // by side.
    const auto folder = session.incoming().getChildFile("settings");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file =
        folder.getChildFile("Fuzzed" + juce::String(static_cast<int>(::getpid())) + ".settings");
    writeFile(file, data, size);

    juce::PropertiesFile::Options options;
    options.ignoreCaseOfKeyNames = false;
    juce::StringPairArray saved;
    {
        plx::SharedSettingsFile settings(file, options, 1000);
        // Appending makes the value differ from the one read, whatever the input held, so there is
        // a change to save.
        settings.setValue("favourites", settings.getValue("favourites") + "\nFuzzed");
        if (settings.needsToBeSaved())
            return; // kept in memory: the file would have been more than the reader takes
        saved = settings.getAllProperties();
    }
    // The first instance is gone by now, so this one has to get its values from the file.
    plx::SharedSettingsFile again(file, options, 1000);
    if (!(again.getAllProperties() == saved))
        broken("a settings file the product saved reads again as it was");
}

void hostState(const std::uint8_t* data, std::size_t size)
{
    auto& session = Session::get();
    auto& processor = *session.processor;
    processor.setStateInformation(data, clampedSize(size));
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    // Holds for refused input as well: whatever the call above made of the bytes, the plug-in must
    // still save a valid state.
    if (!ProcessorState::read(saved.getData(), clampedSize(saved.getSize())).isValid())
        broken("a state the plug-in saved loads again");
    session.settle();
}
} // namespace sorvan::fuzz
