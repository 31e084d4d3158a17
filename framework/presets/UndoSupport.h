#pragma once

// Undo and redo of parameter changes, one step per gesture (a knob drag from grab to
// release) or per preset load. A step holds the normalised value of every tracked parameter
// before and after; undoing or redoing sets only the ones that differ, each inside a change
// gesture of its own so that the host's automation sees it.
//
// Threading: steps, snapshots, undo and redo belong to the message thread. Gestures that a
// host reports on another thread are posted there, carrying a weak reference to `alive` so
// that a message delivered after destruction does nothing.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>

namespace plx
{
class UndoSupport : public juce::AudioProcessorParameter::Listener
{
public:
    /** Tracks every parameter of the tree; the processor's other parameters (its host bypass) are left out.
     */
    explicit UndoSupport(juce::AudioProcessorValueTreeState& tree);
    ~UndoSupport() override;

    /** Opens a step unless one is open; nested calls only count. Message thread. */
    void beginChange();
    /** Closes one level; the outermost close records a step when any value changed. Message thread. */
    void endChange();
    /** The normalised value of every tracked parameter, in order. */
    std::vector<float> take() const;
    /** Sets the parameters that differ from `values` by more than 1e-7, each inside its own gesture,
        without recording. Message thread. */
    void apply(const std::vector<float>& values);
    /** What the header's buttons do: abandons an open step, then steps the history. Message thread. */
    void undo();
    void redo();

    void parameterValueChanged(int, float) override {}
    /** Any thread: off the message thread the request is posted there. */
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    /** One recorded step: the values before and after. */
    class Action : public juce::UndoableAction
    {
    public:
        Action(UndoSupport* owner, std::vector<float> before, std::vector<float> after);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 1; }

        UndoSupport* owner;
        std::vector<float> before;
        std::vector<float> after;
    };

    std::vector<juce::RangedAudioParameter*> params;
    /** The history: 100 steps, at least the newest one kept. The header reads it; a state load clears it. */
    juce::UndoManager manager{100, 1};
    std::vector<float> before;
    /** Open begins; the header sets it to 0 to abandon a held gesture. Message thread. */
    int depth = 0;
    bool suppress = false;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

private:
    void route(bool starting);

    JUCE_DECLARE_NON_COPYABLE(UndoSupport)
};
} // namespace plx
