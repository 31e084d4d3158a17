// A host may save and restore the plug-in's state on a thread of its own (an LV2 host calls
// restore on whichever thread it likes) while the window is open on the message thread. This
// file is also built on its own under ThreadSanitizer (see CMakeLists.txt).
#include "framework/ui/HeaderBar.h"
#include "framework/ui/PresetBrowser.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/plugin/TemporaryHome.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/EditorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Editor = SorvanAudioProcessorEditor;

/** A session as the host keeps it, and what the plug-in shows once it is restored. */
struct Session
{
    juce::MemoryBlock state;
    juce::String name;
    /** SAVE is offered: a changed user preset whose file still holds what it loaded. */
    bool saves;
};

juce::MemoryBlock stateOf(SorvanAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}
} // namespace

// Three sessions restored in turn on the host's thread, each saved again at once, while the
// message thread refreshes the open browser's footer, paints it and runs the window's timers.
// Each instance is built and used so, then removed on the host's thread once its window is
// closed, three times over.
TEST(HostThreadState, SessionsRestoredOnTheHostsThreadWhileTheBrowserIsOpen)
{
    const auto folder = sorvan::test::TemporaryHome::productFolder().getChildFile("Presets");
    ASSERT_TRUE(folder.createDirectory());
    const auto pad = folder.getChildFile("Pad.sorvan");
    const auto lead = folder.getChildFile("Lead.sorvan");
    std::vector<Session> sessions;
    {
        SorvanAudioProcessor source;
        for (const auto& [file, decay] : {std::pair{pad, 3.0f}, std::pair{lead, 7.0f}})
        {
            sorvan::test::setPlain(source, "decay", decay);
            ASSERT_TRUE(source.presets.saveUser(file).wasOk());
        }
        ASSERT_TRUE(source.presets.loadUser(pad).wasOk());
        sorvan::test::setPlain(source, "decay", 11.0f);
        sessions.push_back({stateOf(source), "Pad", true});
        ASSERT_TRUE(source.presets.loadUser(lead).wasOk());
        sessions.push_back({stateOf(source), "Lead", false});
        source.presets.applyFactory(0);
        sorvan::test::setPlain(source, "decay", 2.0f);
        sessions.push_back({stateOf(source), source.presets.factories[0].name, false});
    }

    constexpr int restores = 60;
    for (int instance = 0; instance < 3; ++instance)
    {
        SCOPED_TRACE("instance " + std::to_string(instance));
        auto processor = std::make_unique<SorvanAudioProcessor>();
        auto editor = std::unique_ptr<Editor>(static_cast<Editor*>(processor->createEditor()));
        EditorTestAccess::header(*editor).showPresetBrowser(false);
        auto* browser = dynamic_cast<plx::PresetBrowser*>(editor->modal.get());
        ASSERT_NE(browser, nullptr);

        // The host restores and saves on its thread, then, once its window is closed, removes
        // the plug-in there too, as an LV2 host frees an instance.
        std::atomic<int> restored{0};
        std::atomic<bool> closed{false}, removed{false};
        std::thread host([&] {
            for (int i = 0; i < restores; ++i)
            {
                const auto& session = sessions[static_cast<size_t>(i) % sessions.size()];
                processor->setStateInformation(session.state.getData(),
                                               static_cast<int>(session.state.getSize()));
                stateOf(*processor);
                restored.store(i + 1, std::memory_order_release);
            }
            while (!closed.load(std::memory_order_acquire))
                std::this_thread::yield();
            processor.reset();
            removed.store(true, std::memory_order_release);
        });
        // Bounded by the restores, not by time: each waits only for what the message thread is
        // doing. The footer is refreshed on every turn, the browser painted on every 16th: a
        // paint costs as much as many restores.
        for (int turn = 0; restored.load(std::memory_order_acquire) < restores; ++turn)
        {
            browser->updateFooter();
            if (turn % 16 == 0)
                sorvan::uitest::paintToImage(*browser);
            sorvan::uitest::pumpMessages();
        }

        const auto& last = sessions[(restores - 1) % sessions.size()];
        EXPECT_EQ(processor->presets.getName(), last.name);
        browser->updateFooter();
        EXPECT_EQ(browser->saveButton.isVisible(), last.saves);
        editor.reset();
        closed.store(true, std::memory_order_release);
        while (!removed.load(std::memory_order_acquire))
            sorvan::uitest::pumpMessages();
        host.join();
    }
    folder.deleteRecursively();
}
