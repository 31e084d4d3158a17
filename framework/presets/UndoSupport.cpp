/*
 * Records undo steps by comparing two snapshots of the parameter values: the outermost beginChange
 * takes the first, its endChange the second, and an Action with both goes to the undo manager.
 * Undo and redo run through Action back into apply, where suppress keeps the gestures it raises
 * from being recorded as new steps.
 */
#include "framework/presets/UndoSupport.h"

#include "framework/presets/ParameterList.h"

#include <cmath>

namespace plx
{
UndoSupport::UndoSupport(juce::AudioProcessorValueTreeState& tree) : params(treeParameters(tree))
{
    for (auto* p : params)
        p->addListener(this);
}

UndoSupport::~UndoSupport()
{
    alive->store(false);
    for (auto* p : params)
        p->removeListener(this);
}

void UndoSupport::beginChange()
{
    if (suppress)
        return;
    if (depth++ == 0)
    {
        before = take();
        manager.beginNewTransaction();
    }
}

void UndoSupport::endChange()
{
    // An end without an open begin is ignored, such as the release of a drag that undo cut off by
    // zeroing depth.
    if (suppress || depth == 0)
        return;
    // With depth 2 this leaves 1 and returns; with depth 1 it leaves 0 and goes on to record.
    if (depth-- > 1)
        return;

    auto after = take();
    bool changed = after.size() != before.size();
    for (size_t i = 0; !changed && i < after.size(); ++i)
        changed = !(after[i] == before[i]);

    // The manager takes ownership of the Action and performs it at once; apply then finds the
    // parameters already at these values and sends nothing.
    if (changed)
        manager.perform(new Action(this, std::move(before), std::move(after)));
    before.clear();
    manager.beginNewTransaction();
}

std::vector<float> UndoSupport::take() const
{
    std::vector<float> values;
    values.reserve(params.size());
    for (auto* p : params)
        values.push_back(p->getValue());
    return values;
}

void UndoSupport::apply(const std::vector<float>& values)
{
    // Restored rather than cleared, so a nested apply does not switch recording back on for the
    // outer one.
    const bool saved = suppress;
    suppress = true;
    for (size_t i = 0; i < params.size() && i < values.size(); ++i)
    {
        auto* p = params[i];
        if (std::abs(p->getValue() - values[i]) > 1.0e-7f)
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost(values[i]);
            p->endChangeGesture();
        }
    }
    suppress = saved;
}

void UndoSupport::undo()
{
    depth = 0;
    manager.undo();
}

void UndoSupport::redo()
{
    depth = 0;
    manager.redo();
}

void UndoSupport::route(bool starting)
{
    if (starting)
        beginChange();
    else
        endChange();
}

void UndoSupport::parameterGestureChanged(int, bool gestureIsStarting)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        route(gestureIsStarting);
        return;
    }

    std::weak_ptr<std::atomic<bool>> token = alive;
    juce::MessageManager::callAsync([this, token, gestureIsStarting] {
        if (auto flag = token.lock(); flag != nullptr && flag->load())
            route(gestureIsStarting);
    });
}

UndoSupport::Action::Action(UndoSupport* o, std::vector<float> b, std::vector<float> a)
    : owner(o), before(std::move(b)), after(std::move(a))
{
}

bool UndoSupport::Action::perform()
{
    owner->apply(after);
    return true;
}

bool UndoSupport::Action::undo()
{
    owner->apply(before);
    return true;
}
} // namespace plx
