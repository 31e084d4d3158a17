/*
 * Checks that an LV2 build reports its parameter values to the host after it is prepared and after
 * a state is restored, without side effects. A listener stands in for the host and records what it
 * hears. The reports travel as posted messages, so each test makes the call, runs the message
 * queue on its own thread, and then compares what was heard with the parameters. The same steps
 * are used to show that the preset's changed flag and the undo history stay as they were.
 */
#include "plugin/ProcessorState.h"
#include "tests/plugin/ProcessorHelpers.h"

#include <map>

namespace juce
{
// Declared by hand, since JUCE's public headers do not offer it. The signature must match JUCE's
// own definition for the tests to link.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace sorvan::test
{
namespace
{
using Wrapper = juce::AudioProcessor::WrapperType;

/** Hears what a plug-in wrapper hears of the parameters: values and gestures by index. */
struct HostEar : juce::AudioProcessorListener
{
    // Keyed by parameter index and holding the latest value, so a repeated report overwrites the
    // earlier one and does not raise the count.
    std::map<int, float> values;
    // Counts begins and ends together, so a complete gesture adds two and zero means that neither
    // was heard.
    int gestures = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

/** Runs what this thread, the message thread, has been posted. */
void deliverPostedMessages()
{
    // Returns as soon as the queue is empty. The limit keeps a message that posts itself again
    // from running the test forever.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

/** Every parameter was heard once more, at its current value. */
void expectEveryValueHeard(const SorvanAudioProcessor& processor, const HostEar& ear)
{
    const auto& params = processor.getParameters();
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_EQ(ear.values.size(), static_cast<std::size_t>(params.size()));
    for (auto* p : params)
    {
        const auto heard = ear.values.find(p->getParameterIndex());
        ASSERT_NE(heard, ear.values.end()) << p->getName(100);
        // Compared exactly: both sides are the same normalised float, with no conversion in
        // between.
        EXPECT_EQ(heard->second, p->getValue()) << p->getName(100);
    }
}

bool savedDirtyFlag(SorvanAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // A state without the property reads as false, the same as an unchanged preset.
    return ProcessorState::read(state.getData(), static_cast<int>(state.getSize()))
        .getProperty(plx::PresetManager::presetDirtyId, false);
}
} // namespace

TEST(ParameterAnnouncer, AnLv2PluginTellsItsHostEveryValueOncePreparedAndAfterEachRestoredState)
{
    // An LV2 host hears of values only through reported changes, and shows its own guesses
    // until then; other hosts read the values themselves.
    struct Case
    {
        Wrapper wrapper;
        bool tells;
    };
    for (const auto c : {Case{juce::AudioProcessor::wrapperType_LV2, true},
                         Case{juce::AudioProcessor::wrapperType_VST3, false},
                         Case{juce::AudioProcessor::wrapperType_Standalone, false}})
    {
        SCOPED_TRACE(juce::AudioProcessor::getWrapperTypeDescription(c.wrapper));
        const auto processor = processorFor(c.wrapper);
        HostEar ear;
        // Added before the processor is prepared, so a report made directly within that call is
        // caught as well as a posted one.
        processor->addListener(&ear);
        processor->prepareToPlay(48000.0, 512);
        deliverPostedMessages();
        if (c.tells)
            expectEveryValueHeard(*processor, ear);
        else
            EXPECT_TRUE(ear.values.empty());
        // The listener was declared after the processor and is destroyed first, so it has to be
        // removed before the block ends.
        processor->removeListener(&ear);
    }

    // A restored state: its values are told, also those that it leaves where they were.
    SorvanAudioProcessor source;
    setPlain(source, "decay", 7.0f);
    setPlain(source, "mix", 0.8f);
    source.softBypass.bypass->setValueNotifyingHost(1.0f);
    juce::MemoryBlock state;
    source.getStateInformation(state);

    const auto processor = processorFor(juce::AudioProcessor::wrapperType_LV2);
    processor->prepareToPlay(48000.0, 512);
    // Delivers the reports caused by preparing before the listener is added, so they cannot be
    // mistaken for those of the restored state.
    deliverPostedMessages();
    HostEar ear;
    processor->addListener(&ear);
    processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // Restoring may itself report the values that change. Dropping those leaves the map to the
    // posted reports, which must cover the unchanged values too.
    ear.values.clear();
    deliverPostedMessages();
    expectEveryValueHeard(*processor, ear);
    EXPECT_EQ(ear.values[parameter(*processor, "decay").getParameterIndex()],
              parameter(source, "decay").getValue());
    EXPECT_EQ(ear.values[processor->softBypass.bypass->getParameterIndex()], 1.0f);
    // The gesture count is not cleared with the values, so this covers the restore as well as the
    // reports that follow it.
    EXPECT_EQ(ear.gestures, 0);
    processor->removeListener(&ear);
}

TEST(ParameterAnnouncer, TellingTheHostLeavesThePresetsChangedFlagItsSavedCopyAndTheUndoHistoryAlone)
{
    // Run with the flag both ways, since a report that set or cleared it would go unnoticed in one
    // of the two cases.
    for (const bool dirty : {false, true})
    {
        SCOPED_TRACE(dirty ? "a changed preset" : "an unchanged preset");
        const auto processor = processorFor(juce::AudioProcessor::wrapperType_LV2);
        auto& p = *processor;
        p.prepareToPlay(48000.0, 512);
        deliverPostedMessages();

        // One undoable gesture, then the flag under test.
        auto& decay = parameter(p, "decay");
        decay.beginChangeGesture();
        decay.setValueNotifyingHost(decay.convertTo0to1(9.0f));
        decay.endChangeGesture();
        ASSERT_TRUE(p.undo.manager.canUndo());
        // The size of the history is compared later because canUndo would stay true even if the
        // reports added further steps.
        const int undoUnits = p.undo.manager.getNumberOfUnitsTakenUpByStoredCommands();
        p.presets.dirty.store(dirty);

        HostEar ear;
        p.addListener(&ear);
        // Preparing again triggers a second full round of reports, this time with an undo step and
        // a chosen flag in place to be disturbed.
        p.prepareToPlay(48000.0, 512);
        deliverPostedMessages();
        expectEveryValueHeard(p, ear);
        EXPECT_EQ(ear.gestures, 0);
        EXPECT_EQ(p.presets.dirty.load(), dirty);
        EXPECT_EQ(savedDirtyFlag(p), dirty);
        EXPECT_EQ(p.undo.manager.getNumberOfUnitsTakenUpByStoredCommands(), undoUnits);
        EXPECT_FALSE(p.undo.manager.canRedo());
        EXPECT_FALSE(p.presets.applying.load());

        // After a restored state the flag is the state's own, and stays so.
        juce::MemoryBlock state;
        // The state is saved with the opposite flag and the live flag is then put back. The
        // restore therefore has to flip it, and the reports must leave the flipped value alone.
        p.presets.dirty.store(!dirty);
        p.getStateInformation(state);
        p.presets.dirty.store(dirty);
        ear.values.clear();
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ear.values.clear();
        deliverPostedMessages();
        expectEveryValueHeard(p, ear);
        EXPECT_EQ(p.presets.dirty.load(), !dirty);
        EXPECT_EQ(savedDirtyFlag(p), !dirty);
        // The restore empties the undo history, and the reports must not put a new step into it.
        EXPECT_FALSE(p.undo.manager.canUndo());
        EXPECT_EQ(ear.gestures, 0);
        p.removeListener(&ear);
    }
}
} // namespace sorvan::test
