#pragma once

// What each fuzz target feeds: the bytes of one input, put through the very call the product
// makes when a user drops, imports or pastes them or a host hands them over. Every entry runs
// on the calling thread, which becomes the message thread on the first call, in a temporary
// home and settings folder of the process's own (under TMPDIR), so nothing reaches the
// user's real settings or presets. Inputs share one plug-in instance, as a session shares
// one: whatever an input leaves in the parameters, the next starts from.
//
// An entry aborts when the product breaks a promise its callers rely on (a loaded clip with
// a sample that is not a finite number, a state the plug-in saved that it cannot load), so
// the fuzzer reports it like a crash.
//
// This header names no JUCE type: the per-target programs compile it alone.

#include <cstddef>
#include <cstdint>

namespace sorvan::fuzz
{
/** A bounce dropped on the match panel: the first byte picks the file's extension among
    the accepted audio extensions, the rest is the file (MatchClip::load). */
void matchClip(const std::uint8_t* data, std::size_t size);
/** A ".bwclip" clip archive dropped on the match panel (MatchClip::load). */
void clipArchive(const std::uint8_t* data, std::size_t size);
/** A preset file: the first byte picks ".sorvan" (JSON or the old XML inside) or ".xml",
    the rest is the file, imported (PresetManager::importFiles) and then loaded
    (PresetManager::loadUser). What the import wrote is removed again. */
void presetFile(const std::uint8_t* data, std::size_t size);
/** A ".sorvanpack" imported from the browser (PresetManager::importFiles); what the import
    wrote is removed again. */
void presetPack(const std::uint8_t* data, std::size_t size);
/** Clipboard text pasted in the browser: decoded as the system clipboard's text is
    (String::fromUTF8 of the bytes), then PresetManager::pastePreset. */
void settingsLines(const std::uint8_t* data, std::size_t size);
/** A host's saved state (setStateInformation), then saved and read back as a host would on
    its next save and reopen. */
void hostState(const std::uint8_t* data, std::size_t size);
/** The settings file shared by every instance, as another process or version left it: read
    as the first instance opens it (SharedSettingsFile), changed and saved, and read again. */
void settingsFile(const std::uint8_t* data, std::size_t size);
} // namespace sorvan::fuzz
