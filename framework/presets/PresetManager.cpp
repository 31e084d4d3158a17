/*
 * Turns a preset into parameter values and extra state children on the processor's tree, and turns
 * the current settings back into a preset tree. Both kinds of load bracket their writes between
 * the undo helper's begin and end and raise `applying`, which the listener callbacks read so that
 * a load's own notifications don't count as edits. Stepping finds the current name in the list of
 * factory then user presets and hands the neighbour to the matching loader. The name lives on the
 * state root, so it travels with the session, while the dirty flag is an atomic beside it.
 */
#include "framework/presets/PresetManager.h"

#include "framework/presets/ParameterList.h"
#include "framework/presets/PresetFiles.h"
#include "framework/presets/PresetJson.h"
#include "framework/presets/UndoSupport.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plx
{
PresetManager::PresetManager(juce::AudioProcessorValueTreeState& t, const juce::String& name,
                             std::vector<Factory> factoryList, juce::StringArray excluded,
                             UndoSupport* undoSupport)
    : tree(t), pluginName(name), factories(std::move(factoryList)), excludedIds(std::move(excluded)),
      undo(undoSupport)
{
    params = treeParameters(tree);
    for (auto* p : params)
        p->addListener(this);

    if (!tree.state.hasProperty(presetNameId))
        tree.state.setProperty(presetNameId, "Init", nullptr);
    // JUCE keeps listeners per ValueTree object, so this has to be the state member itself: a copy
    // would miss valueTreeRedirected when the state is replaced.
    tree.state.addListener(this);
}

PresetManager::~PresetManager()
{
    tree.state.removeListener(this);
    for (auto* p : params)
        p->removeListener(this);
}

juce::UndoManager* PresetManager::undoManager() const
{
    return undo != nullptr ? &undo->manager : nullptr;
}

juce::String PresetManager::getName() const
{
    return tree.state.hasProperty(presetNameId) ? tree.state[presetNameId].toString() : juce::String("Init");
}

void PresetManager::setName(const juce::String& name)
{
    tree.state.setProperty(presetNameId, name, nullptr);
    // The change callback ignores properties of the root, so writing the name never marks the
    // preset as changed.
    dirty = false;
}

int PresetManager::findFactory(const juce::String& name) const
{
    for (size_t i = 0; i < factories.size(); ++i)
        if (factories[i].name == name)
            return (int)i;
    return -1;
}

void PresetManager::applyFactory(int index)
{
    if (index < 0 || index >= (int)factories.size())
        return;

    if (undo != nullptr)
        undo->beginChange();
    applying = true;

    // Everything goes to its default first, so the factory function needs to set only what
    // differs, and nothing of the previous preset is left over.
    for (auto* p : params)
        if (!excludedIds.contains(p->paramID) && !lockedIds.contains(p->paramID))
            p->setValueNotifyingHost(p->getDefaultValue());

    for (const auto& type : extraStateTypes)
        if (auto child = tree.state.getChildWithName(type); child.isValid())
            tree.state.removeChild(child, undoManager());

    const auto& factory = factories[(size_t)index];
    Setter setter{tree, &lockedIds};
    if (factory.apply)
        factory.apply(setter);

    applying = false;
    if (undo != nullptr)
        undo->endChange();

    // Written without an undo manager: undoing the load brings back the settings but not the
    // earlier name.
    tree.state.setProperty(presetNameId, factory.name, nullptr);
    bind(factory.name, {}, {}, unknownFileText);
    dirty = false;
    if (afterLoad)
        afterLoad();
}

void PresetManager::applyPreset(juce::ValueTree preset)
{
    // Runs before any value is read, so what the hook rewrites is what gets applied. A ValueTree
    // is a shared handle, so edits it makes in place also show in the caller's tree.
    if (beforeApply)
        beforeApply(preset);

    if (undo != nullptr)
        undo->beginChange();
    applying = true;

    static const juce::Identifier paramType("PARAM"), idKey("id"), valueKey("value");
    for (auto* p : params)
    {
        if (excludedIds.contains(p->paramID) || lockedIds.contains(p->paramID))
            continue;

        // Stays in force when the preset lacks the parameter or holds no finite value for it. The
        // loop doesn't stop at a match, so of several entries with one ID the last finite one
        // wins.
        float v = p->getDefaultValue();
        for (const auto& child : preset)
        {
            if (!child.hasType(paramType) || child[idKey].toString() != p->paramID)
                continue;
            // A stored "nan" or "inf" would pass the range's clamp and reach the engine; a
            // finite double beyond a float's range clamps like any other value out of range.
            const auto plain = numberOf(child[valueKey]);
            if (std::isfinite(plain))
                v = p->convertTo0to1((float)std::clamp(plain, (double)-FLT_MAX, (double)FLT_MAX));
        }
        p->setValueNotifyingHost(v);
    }

    for (const auto& type : extraStateTypes)
    {
        if (auto old = tree.state.getChildWithName(type); old.isValid())
            tree.state.removeChild(old, undoManager());
        // Copied because a tree node can have only one parent, and the caller's preset must keep
        // its own. A type the preset lacks ends up removed.
        if (auto incoming = preset.getChildWithName(type); incoming.isValid())
            tree.state.appendChild(incoming.createCopy(), undoManager());
    }

    applying = false;
    if (undo != nullptr)
        undo->endChange();
}

juce::ValueTree PresetManager::currentPreset() const
{
    juce::ValueTree preset(tree.state.getType());
    preset.setProperty("pluginName", pluginName, nullptr);
    preset.setProperty("version", 2, nullptr);

    for (auto* p : params)
    {
        // Locked parameters are written out, although loads leave them alone.
        if (excludedIds.contains(p->paramID))
            continue;
        juce::ValueTree child("PARAM");
        child.setProperty("id", p->paramID, nullptr);
        // Stored in plain units, which applyPreset converts back through the parameter's range.
        child.setProperty("value", (double)p->convertFrom0to1(p->getValue()), nullptr);
        preset.appendChild(child, nullptr);
    }

    for (const auto& type : extraStateTypes)
        if (auto child = tree.state.getChildWithName(type); child.isValid())
            preset.appendChild(child.createCopy(), nullptr);
    return preset;
}

void PresetManager::step(int delta)
{
    const auto user = listUserPresets();
    const int factoryCount = (int)factories.size();
    const int count = factoryCount + (int)user.size();
    if (count == 0)
        return;

    const auto name = getName();
    int current = findFactory(name);
    if (current < 0)
        for (int i = (int)user.size(); --i >= 0;)
            if (user[(size_t)i].name == name)
            {
                current = factoryCount + i;
                break;
            }

    // An unlisted name starts just outside the list: forward, -1 + 1 gives the first preset;
    // backward, 0 - 1 wraps to the last.
    const int base = current >= 0 ? current : (delta > 0 ? -1 : 0);
    // The remainder of a negative number is negative in C++, so count is added before the second
    // one: with 5 presets, -1 becomes 4. The 64-bit sum keeps a large delta from overflowing.
    const int next = (int)((((juce::int64)base + delta) % count + count) % count);
    if (next < factoryCount)
        applyFactory(next);
    else
        loadUser(user[(size_t)(next - factoryCount)].file);
}

bool PresetManager::isExtraState(juce::ValueTree t) const
{
    for (; t.isValid(); t = t.getParent())
    {
        // The root itself is not extra state, and a tree detached from it runs out of parents and
        // gives false too.
        if (t == tree.state)
            return false;
        if (extraStateTypes.contains(t.getType().toString()) && t.getParent() == tree.state)
            return true;
    }
    return false;
}

void PresetManager::parameterValueChanged(int, float)
{
    if (!applying.load())
        dirty.store(true);
}

void PresetManager::valueTreePropertyChanged(juce::ValueTree& changed, const juce::Identifier&)
{
    // Adding or removing a child doesn't come through here, only property changes do.
    if (!applying.load() && isExtraState(changed))
        dirty.store(true);
}

void PresetManager::Setter::set(juce::StringRef id, float plainValue) const
{
    // Locked IDs are dropped silently, as are IDs the tree doesn't know, so a factory function
    // needs no checks of its own.
    if (skip != nullptr && skip->contains(id))
        return;
    if (auto* p = tree.getParameter(id))
        p->setValueNotifyingHost(p->convertTo0to1(plainValue));
}
} // namespace plx
