#include "plugin/ProcessorState.h"

#include "engine/KnobLaws.h"
#include "engine/Reverb.h"
#include "framework/presets/ParameterList.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/presets/XmlReader.h"
#include "plugin/MessageThreadLock.h"
#include "plugin/NoteValues.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

namespace sorvan
{
namespace
{
const juce::Identifier paramType{"PARAM"};
const juce::Identifier idKey{"id"};
const juce::Identifier valueKey{"value"};

/** "VC2!" read as a little-endian number. */
constexpr juce::uint32 stateMagic = 0x21324356;

/** Whether a stored value reaches a parameter as a finite float. */
bool isFiniteValue(const juce::var& value)
{
    const double plain = plx::numberOf(value);
    return std::isfinite(plain) && std::abs(plain) <= FLT_MAX;
}

/** The root properties that are read as switches. */
const juce::Identifier* const switchIds[] = {&plx::PresetManager::presetDirtyId, &bypassId, &calmHighsId,
                                             &mixLockedId, &duckingLockedId};

/** How many of the root properties the plug-in may save the tree lacks: the state writer
    sets the first three on each copy, the rest live on the tree (the editor's among them), so
    any of them may join it before the next save. */
int missingSavedProperties(const juce::ValueTree& tree)
{
    const juce::Identifier ids[] = {plx::PresetManager::presetNameId,
                                    plx::PresetManager::presetDirtyId,
                                    bypassId,
                                    plx::PresetManager::presetFileId,
                                    calmHighsId,
                                    mixLockedId,
                                    duckingLockedId,
                                    "tab",
                                    "graphView",
                                    "uiScale"};
    return static_cast<int>(std::count_if(std::begin(ids), std::end(ids),
                                          [&tree](const auto& id) { return !tree.hasProperty(id); }));
}

/** The most a loaded tree's block may take as written, leaving room in the cap for what may
    change on the live tree before it is saved again: the properties the state writer and the
    editor set, a preset name as long as a file name (twice: the record of its file holds it
    too), each parameter's value text. */
constexpr size_t maxSavedBytes = size_t(plx::maxStateBytes) - 65536;

void setLocked(juce::StringArray& locked, const juce::String& id, bool on)
{
    if (on)
        locked.addIfNotAlreadyThere(id);
    else
        locked.removeString(id);
}
} // namespace

juce::ValueTree SavedParams::find(const juce::String& id) const
{
    for (const auto& child : tree)
        if (child[idKey].toString() == id)
            return child;
    return {};
}

float SavedParams::value(const juce::String& id, float fallback) const
{
    const auto child = find(id);
    if (!child.isValid())
        return fallback;
    const auto stored = child[valueKey];
    return isFiniteValue(stored) ? static_cast<float>(plx::numberOf(stored)) : fallback;
}

void SavedParams::add(const juce::String& id, double value)
{
    if (!tree.isValid())
        return;
    juce::ValueTree child(paramType);
    child.setProperty(idKey, id, nullptr);
    child.setProperty(valueKey, value, nullptr);
    tree.appendChild(child, nullptr);
}

void SavedParams::remove(const juce::String& id)
{
    if (auto child = find(id); child.isValid())
        tree.removeChild(child, nullptr);
}

void SavedParams::replace(const juce::String& id, double value)
{
    remove(id);
    add(id, value);
}

void migrateState(juce::ValueTree& tree)
{
    SavedParams saved(tree);
    const Params defaults;

    for (const auto* id : {"lowcuton", "eqlowon", "eqmidon", "eqhighon", "highcuton"})
        if (!saved.has(id))
            saved.add(id, 1.0);
    if (!saved.has("lows"))
        saved.add("lows", 1.0);
    if (!saved.has("lowxover"))
        saved.add("lowxover", 250.0);

    // Older sets had no ducking switch: an amount of practically nothing meant off.
    if (!saved.has("duckon"))
    {
        const float amount = saved.value("ducking", 0.0f);
        const bool ducks = amount > 0.0005f;
        saved.add("duckon", ducks ? 1.0 : 0.0);
        if (!ducks)
            saved.replace("ducking", 0.5);
    }

    if (saved.has("spacetype"))
    {
        if (!saved.has("distance"))
        {
            const double kind = std::nearbyint(static_cast<double>(saved.value("spacetype", 0.0f)));
            saved.add("distance", kind == 1.0 ? 0.0 : (kind == 2.0 ? 1.0 : 0.5));
        }
        saved.remove("spacetype");
    }

    // A fixed voicing becomes the explicit settings it stood for; the steps below turn
    // those older values into current ones.
    if (saved.has("type"))
    {
        const auto type = static_cast<ReverbType>(
            static_cast<int>(std::clamp(saved.value("type", static_cast<float>(Custom)), 0.0f, 4.0f)));
        if (type != Custom)
        {
            const auto shape = CustomShape::like(type);
            saved.replace("cspace", legacySpaceOf(type));
            saved.replace("cearly", shape.early);
            saved.replace("chorus", shape.chorus);
            saved.remove("cchorus");
            saved.replace("ctone", legacyToneOf(type));
        }
        saved.remove("type");
    }

    if (saved.has("modulation"))
    {
        if (!saved.has("mod"))
            saved.add("mod", modKnobFromSquareLaw(saved.value("modulation", 0.0f)));
        saved.remove("modulation");
    }
    if (saved.has("cchorus"))
    {
        if (!saved.has("chorus"))
            saved.add("chorus", chorusKnobFromSquareLaw(saved.value("cchorus", 0.0f)));
        saved.remove("cchorus");
    }
    if (!saved.has("chorusrate"))
        saved.add("chorusrate", saved.value("modrate", 0.43f));

    if (saved.has("cearly"))
    {
        if (!saved.has("cearlydb"))
        {
            const float early = saved.value("cearly", 0.5f);
            saved.add("cearlydb",
                      early <= 0.0f ? -24.0 : std::clamp(20.0 * std::log10(2.0 * early), -24.0, 12.0));
        }
        saved.remove("cearly");
    }

    for (const auto* id : {"cbloom", "cdiffusion", "smooth", "smoothfocus"})
        saved.remove(id);

    if (saved.has("cspace"))
    {
        saved.replace("size", Reverb::sizeForLegacy(saved.value("size", 0.8f), saved.value("cspace", 0.5f)));
        saved.remove("cspace");
    }

    const bool hasTone = saved.has("ctone");
    const bool dampingOnly = saved.has("damping") && !saved.has("highs");
    if (hasTone || dampingOnly)
    {
        Params p;
        p.type = Custom;
        p.decay = saved.value("decay", defaults.decay);
        p.size = saved.value("size", defaults.size);
        p.highs = saved.value("highs", defaults.highs);
        p.lows = saved.value("lows", defaults.lows);
        p.lowCutHz = saved.value("lowcut", defaults.lowCutHz);
        p.highCutHz = saved.value("highcut", defaults.highCutHz);
        const float earlyDb = saved.value("cearlydb", 0.0f);
        p.early = earlyDb <= -23.999f ? 0.0f : 0.5f * std::pow(10.0f, std::min(earlyDb, 12.0f) / 20.0f);
        p.chorus = saved.value("chorus", defaults.chorus);

        const float tone = saved.value("ctone", 0.0f);
        const auto fold = Reverb::foldLegacyTone(p, tone);
        p.highCrossoverHz = fold.highCrossoverHz;

        if (dampingOnly)
        {
            saved.replace("highs", Reverb::highsForLegacyDamping(p, saved.value("damping", 0.5f), tone));
            saved.remove("damping");
        }
        if (hasTone)
        {
            saved.replace("highxover", fold.highCrossoverHz);
            if (!dampingOnly)
                saved.replace("highs", fold.highs);
            saved.replace("lowcut", fold.lowCutHz);
            saved.replace("highcut", fold.highCutHz);
            saved.remove("ctone");
        }
    }
}

ProcessorState::ProcessorState(juce::AudioProcessorValueTreeState& parameterTree,
                               plx::PresetManager& presetManager, plx::UndoSupport& undoSupport,
                               std::atomic<bool>& calmHighsSwitch, juce::AudioProcessorParameter* hostBypass)
    : parameters(parameterTree), presets(presetManager), undo(undoSupport), calmHighs(calmHighsSwitch),
      bypass(hostBypass)
{
}

void ProcessorState::save(juce::MemoryBlock& destData) const
{
    juce::ValueTree copy;
    {
        // The copy writes the parameters' values into the live tree first.
        const MessageThreadLock onMessageThread;
        copy = parameters.copyState();
        if (!copy.isValid())
            return;
        copy.setProperty(plx::PresetManager::presetNameId, presets.getName(), nullptr);
    }
    copy.setProperty(plx::PresetManager::presetDirtyId, presets.dirty.load(), nullptr);
    copy.setProperty(bypassId, bypass != nullptr && bypass->getValue() >= 0.5f, nullptr);
    // The framework writes a value only once the parameter has changed since it last did.
    giveCurrentValues(copy);
    write(copy, destData);
}

void ProcessorState::giveCurrentValues(juce::ValueTree& tree) const
{
    for (auto child : tree)
        if (!child.hasProperty(valueKey))
            if (auto* p = parameters.getParameter(child[idKey].toString()); p != nullptr)
                child.setProperty(valueKey, p->convertFrom0to1(p->getValue()), nullptr);
}

bool ProcessorState::load(const void* data, int sizeInBytes)
{
    auto loaded = read(data, sizeInBytes);
    if (!loaded.isValid())
        return false;
    migrateState(loaded);

    // The framework would return a parameter that the state does not mention, or mentions
    // without a usable value, to its default; it keeps its current value instead.
    SavedParams saved(loaded);
    for (auto* p : plx::treeParameters(parameters))
        if (!saved.has(p->paramID))
            saved.add(p->paramID, p->convertFrom0to1(p->getValue()));
    giveCurrentValues(loaded);

    // The loaded tree becomes the live one and is saved again whole: a tree whose text the
    // reader would refuse would make the host's next session open at the defaults. The
    // writer spells every character outside ASCII, and some inside it, as a reference of
    // several bytes, so the text is measured as it will be written.
    if (plx::xmlValueCount(loaded) + missingSavedProperties(loaded) > plx::maxTextValues)
        return false;
    juce::MemoryBlock written;
    write(loaded, written);
    if (written.getSize() > maxSavedBytes)
        return false;

    // What follows changes what the message thread owns: the tree, the preset's binding, the
    // locks and the undo history.
    const MessageThreadLock onMessageThread;
    parameters.replaceState(loaded);
    parameters.state.setProperty(plx::PresetManager::presetNameId,
                                 loaded.getProperty(plx::PresetManager::presetNameId, "Init"), nullptr);
    // After the replacement, whose parameter changes marked the preset as changed.
    presets.dirty.store(static_cast<bool>(loaded.getProperty(plx::PresetManager::presetDirtyId, false)));
    // The restored preset binds now, while its file is as the session found it: to the file
    // of its name only when that still holds what the session's record says it held.
    presets.getLoadedFile();

    setLocked(presets.lockedIds, "mix", loaded.getProperty(mixLockedId, false));
    const bool duckingLocked = loaded.getProperty(duckingLockedId, false);
    for (const auto* id : duckingParamIDs)
        setLocked(presets.lockedIds, id, duckingLocked);

    calmHighs.store(static_cast<bool>(loaded.getProperty(calmHighsId, true)), std::memory_order_relaxed);
    if (bypass != nullptr && loaded.hasProperty(bypassId))
        bypass->setValueNotifyingHost(static_cast<bool>(loaded[bypassId]) ? 1.0f : 0.0f);

    undo.manager.clearUndoHistory();
    return true;
}

void ProcessorState::write(const juce::ValueTree& state, juce::MemoryBlock& destData)
{
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;
    // The framework writes a lone surrogate or a code point past U+10FFFF, which a name read
    // by an older version may hold, as a reference XML does not allow.
    plx::makeWellFormed(*xml);

    // The framework's default text format: declaration, CRLF line ends, wrapped at 60.
    destData.reset();
    {
        juce::MemoryOutputStream out(destData, false);
        out.writeInt(static_cast<int>(stateMagic));
        out.writeInt(0);
        xml->writeTo(out, juce::XmlElement::TextFormat());
        out.writeByte(0);
    }
    const auto length = static_cast<juce::uint32>(destData.getSize() - 9);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian(length);
    destData.copyFrom(&littleEndian, 4, 4);
}

juce::ValueTree ProcessorState::read(const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    if (data == nullptr || sizeInBytes <= headerSize)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return {};
    const auto length = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0)
        return {};

    // A length past the end reads only the bytes present, and the text ends at its first 0
    // (the writer's own final 0 among them, when a length counts it). A text longer than the
    // cap is refused before anything is decoded. Decoded as preset files are: a malformed
    // sequence reads as U+FFFD.
    const auto* text = bytes + headerSize;
    const auto available = static_cast<size_t>(std::min(length, sizeInBytes - headerSize));
    const auto scanned = std::min(available, static_cast<size_t>(plx::maxStateBytes) + 1);
    const auto* end = static_cast<const char*>(std::memchr(text, 0, scanned));
    const auto textSize = end != nullptr ? static_cast<size_t>(end - text) : scanned;
    if (textSize > static_cast<size_t>(plx::maxStateBytes))
        return {};
    const auto xmlText = plx::decodeText(text, textSize);
    const auto xml = plx::readXmlTree(xmlText);
    if (!xml.isValid() || !xml.getType().toString().equalsIgnoreCase(stateTypeId.toString()))
        return {};

    // The root's tag is matched ignoring case, but the live tree must keep its own type.
    juce::ValueTree tree(stateTypeId);
    tree.copyPropertiesAndChildrenFrom(xml, nullptr);

    // The framework reads stored text again wherever a value is used: values and switches
    // are read once here, safely, and kept as numbers. "nan" or "inf" would pass a
    // parameter's range unchanged; such a value counts as absent.
    for (auto child : tree)
    {
        if (!child.hasProperty(idKey) || !child.hasProperty(valueKey))
            continue;
        if (const auto value = child[valueKey]; isFiniteValue(value))
            child.setProperty(valueKey, plx::numberOf(value), nullptr);
        else
            child.removeProperty(valueKey, nullptr);
    }
    for (const auto* id : switchIds)
        if (tree.hasProperty(*id))
            tree.setProperty(*id, plx::switchOf(tree[*id]), nullptr);
    return tree;
}
} // namespace sorvan
