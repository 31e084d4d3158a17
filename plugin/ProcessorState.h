#pragma once

// The plugin state that the host keeps with its project, and the one migration that brings
// states and presets of the older parameter set up to the current parameters.
//
// The state is the whole parameter tree as XML in the framework's binary wrapper: "VC2!",
// the text's length as a little-endian 32-bit number, the UTF-8 text and a 0 byte. The root
// "SorvanState" carries the preset's name and dirty flag, the record of the file the preset
// is bound to ("presetFile"), the host bypass, the calm-highs switch, the two locks and
// whatever the editor keeps there ("tab", "graphView", "uiScale"). A reader that doesn't
// know a property keeps it on the live tree and saves it again unread.
//
// The migration keeps no version number: each step tests for an ID of the older set or the
// absence of a current one, so a current tree passes unchanged and migrating twice is safe.
//
// A host may save and restore the state on a thread of its own (an LV2 host restores on
// whichever thread it likes), never on the audio thread. The tree, the preset manager and the
// open window belong to the message thread: a state call elsewhere reads and checks its bytes
// on its own thread, and touches what the message thread owns only while it holds the message
// manager's lock (MessageThreadLock), as the message thread itself would. The migration and
// the block's reading and writing run on any thread.

#include "framework/presets/PresetManager.h"
#include "framework/presets/UndoSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace sorvan
{
inline const juce::Identifier stateTypeId{"SorvanState"};
inline const juce::Identifier mixLockedId{"mixLocked"};
inline const juce::Identifier duckingLockedId{"duckingLocked"};
inline const juce::Identifier calmHighsId{"calmHighs"};
inline const juce::Identifier bypassId{"bypass"};

/** A view on the parameter values of a state or preset tree, for the migration. */
class SavedParams
{
public:
    explicit SavedParams(juce::ValueTree& tree) : tree(tree) {}

    /** The first child whose "id" is exactly `id`, of any type; invalid when none. */
    juce::ValueTree find(const juce::String& id) const;
    bool has(const juce::String& id) const { return find(id).isValid(); }
    /** The found child's "value" (0 when it has none); `fallback` when no child has the ID
        or its value is not a finite float. */
    float value(const juce::String& id, float fallback) const;
    /** Appends a "PARAM" child with this ID and value, without undo. */
    void add(const juce::String& id, double value);
    /** Removes the child that find() returns, if any. */
    void remove(const juce::String& id);
    /** Removes the ID's child and appends a new one with this value. */
    void replace(const juce::String& id, double value);

    juce::ValueTree& tree;
};

/** Brings an older state or preset tree up to the current parameters, in place. */
void migrateState(juce::ValueTree& tree);

/** Saves and restores one instance's state through the parts it lives in. */
class ProcessorState
{
public:
    /** `bypass` is the host bypass parameter outside the tree; may be null. */
    ProcessorState(juce::AudioProcessorValueTreeState& parameters, plx::PresetManager& presets,
                   plx::UndoSupport& undo, std::atomic<bool>& calmHighs,
                   juce::AudioProcessorParameter* bypass);

    /** Replaces the block's content with the state; the live tree is not changed but for the
        parameters' values the framework writes into it. Any thread but the audio thread. */
    void save(juce::MemoryBlock& destData) const;
    /** Restores from a state block: migrates it, replaces the tree, restores the name, the
        dirty flag, the locks, calm highs and bypass, and clears the undo history. A parameter
        the state gives no finite value keeps its current one. Returns false and changes
        nothing when the bytes are no acceptable state, or when the state saved from it would
        hold more values or more text than the reader takes. Any thread but the audio thread. */
    bool load(const void* data, int sizeInBytes);

    /** The block of a tree: magic, length, the XML text and a 0 byte. */
    static void write(const juce::ValueTree& state, juce::MemoryBlock& destData);
    /** The tree of a block, typed exactly "SorvanState", with values that are not finite
        floats removed; invalid when the block is short, foreign, damaged or not a state, or
        when its text is longer than maxStateBytes (checked before it is decoded). Not
        migrated. */
    static juce::ValueTree read(const void* data, int sizeInBytes);

private:
    /** Each child that names a parameter of the tree but holds no value takes the
        parameter's current one, as a parameter the tree does not mention keeps it. */
    void giveCurrentValues(juce::ValueTree& tree) const;

    juce::AudioProcessorValueTreeState& parameters;
    plx::PresetManager& presets;
    plx::UndoSupport& undo;
    std::atomic<bool>& calmHighs;
    juce::AudioProcessorParameter* bypass;
};
} // namespace sorvan
