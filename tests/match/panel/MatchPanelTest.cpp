#include "match/panel/MatchPanel.h"
#include "match/search/Clips.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/MatchedPreset.h"
#include "match/search/ResponseDecay.h"
#include "match/search/SearchSpace.h"
#include "match/search/ShownTail.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/EngineRender.h"
#include "tests/support/ReverbBounces.h"
#include "tests/support/Signals.h"
#include "tests/support/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using sorvan::uitest::pumpMessages;
using sorvan::uitest::pumpUntil;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Threads of this process, as the system counts them.
int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile("matchpanel");
};

juce::File writeWav(const juce::File& file, const std::vector<float>& left, const std::vector<float>& right,
                    double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 32, {}, 0));
    const float* channels[] = {left.data(), right.data()};
    writer->writeFromFloatArrays(channels, 2, int(left.size()));
    return file;
}

// A clip of `length` seconds whose last sample above -50 dB of its peak is at `tail` seconds.
juce::File tailClip(const juce::File& file, double tail, double length = 1.5, double rate = 8000.0)
{
    std::vector<float> x(size_t(length * rate), 0.0f);
    x[0] = 0.5f;
    x[size_t(tail * rate)] = 0.25f;
    return writeWav(file, x, x, rate);
}

// The fixture's bounces: a decaying tone at the engine's lowest rate, short enough that a
// search with a small budget takes about a second, and the same through known settings; a
// second long, so that the reverb's tail has died away before the bounce ends.
struct Bounces
{
    juce::File dry, wet;
};

Bounces writeBounces(const juce::File& folder)
{
    const double rate = 8000.0;
    sorvan::match::Audio dry;
    dry.sampleRate = rate;
    dry.left.assign(size_t(1.0 * rate), 0.0f);
    for (int i = 0; i < int(0.15 * rate); ++i)
        dry.left[size_t(i)] =
            0.4f * float(std::sin(2.0 * M_PI * 440.0 * i / rate) * std::exp(-i / (0.04 * rate)));
    dry.right = dry.left;
    sorvan::Params truth;
    truth.decay = 0.8f;
    truth.predelayMs = 10.0f;
    truth.mix = 0.4f;
    std::vector<float> wetLeft, wetRight;
    sorvan::match::renderInto(dry, truth, true, wetLeft, wetRight);
    return {writeWav(folder.getChildFile("take dry.wav"), dry.left, dry.right, rate),
            writeWav(folder.getChildFile("take wet.wav"), wetLeft, wetRight, rate)};
}

struct MatchPanelTest : ::testing::Test
{
    MatchPanelTest() { panel->setBounds(0, 0, 720, 530); }

    // What a box shows: the clip's name, "!" and the error, or "" when empty.
    static juce::String shown(const MatchPanel::DropBox& box)
    {
        return box.clip ? box.clip->name : box.error.isNotEmpty() ? "!" + box.error : juce::String();
    }

    // Every parameter's plain value, in host order.
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                v.push_back(ranged->convertFrom0to1(ranged->getValue()));
        return v;
    }

    float param(const char* id) const { return processor.parameters.getRawParameterValue(id)->load(); }

    void setParam(const char* id, float plain) { sorvan::test::setPlain(processor, id, plain); }

    sorvan::uitest::ScopedSettingsRoot root;
    SorvanAudioProcessor processor;
    std::unique_ptr<MatchPanel> panel = std::make_unique<MatchPanel>(processor);
    TempFolder temp;
};

TEST(MatchPanelTexts, FiguresReadAsTheUserSeesThem)
{
    using sorvan::match::kiloHertz, sorvan::match::levelText, sorvan::match::timeLeftText;
    const juce::String minus = juce::String::fromUTF8("\xe2\x88\x92");
    const struct
    {
        juce::String text, expected;
    } cases[] = {
        {seconds(2.4), "2.4 s"},
        {seconds(9.96), "10.0 s"},
        {seconds(12.5), "12 s"},
        {seconds(13.5), "14 s"},
        {kiloHertz(48000.0), "48 kHz"},
        {kiloHertz(44100.0), "44.1 kHz"},
        {kiloHertz(768000.0), "768 kHz"},
        {timeLeftText(0.03f, 10.0), juce::String::fromUTF8("\xe2\x80\xa6")},
        {timeLeftText(0.5f, 40.0), "about 40 s"},
        {timeLeftText(0.2f, 30.0), "about 2 min"},
        {timeLeftText(0.9f, 9.0), "about 5 s"},
        // Until the search's pace shows, the time the pair is expected to take, while it lasts.
        {timeLeftText(0.03f, 10.0, 100.0), "about 2 min"},
        {timeLeftText(0.0f, 0.0, 12.0), "about 10 s"},
        {timeLeftText(0.03f, 10.0, -3.0), juce::String::fromUTF8("\xe2\x80\xa6")},
        {timeLeftText(0.5f, 40.0, 500.0), "about 40 s"},
        {sorvan::match::readyText(40.0),
         "Ready. It takes less than a minute, and your settings stay as they are until it finishes."},
        {sorvan::match::readyText(75.0),
         "Ready. It takes about a minute, and your settings stay as they are until it finishes."},
        {sorvan::match::readyText(200.0),
         "Ready. It takes about 3 minutes, and your settings stay as they are until it finishes."},
        // Where more searches may follow, how long at most; the same words twice say nothing.
        {sorvan::match::readyText(40.0, 130.0),
         "Ready. It takes less than a minute, or up to 2 minutes where the bounces leave an octave's "
         "decay open, and your settings stay as they are until it finishes."},
        {sorvan::match::readyText(60.0, 80.0),
         "Ready. It takes about a minute, and your settings stay as they are until it finishes."},
        {sorvan::match::searchingText(false, 0, 3),
         "You can keep playing while it searches. Your settings stay as they are until it finishes."},
        {sorvan::match::searchingText(false, 2, 3),
         "Searching again (3 of 3): the bounces leave some octaves' decay open, so the searches must agree. "
         "Your settings stay as they are until it finishes."},
        {levelText(-3.04f), "other reverb " + minus + "3.0 dB"},
        {levelText(0.0f), "other reverb +0.0 dB"},
        {levelText(2.46f), "other reverb +2.5 dB"},
        // A figure short of the 35 dB needed never reads as reaching it.
        {sorvan::match::floorProblem(34.99), "The reverb bounce's tail shows only 34 dB of decay above its "
                                             "noise floor, and the match needs 35 dB: "
                                             "use a quieter source or chain, or make the reverb louder."},
        {sorvan::match::floorProblem(0.6),
         "The reverb bounce's tail hardly rises above its noise floor, and the "
         "match needs 35 dB of decay: use a quieter source or chain, or make "
         "the reverb louder."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);

    const std::pair<const char*, int> hints[] = {
        {"dry_reverb.wav", -1}, {"Piano DRY.wav", -1}, {"take verb.wav", 1}, {"WET.aif", 1}, {"take.wav", 0}};
    for (const auto& [name, hint] : hints)
        EXPECT_EQ(nameHint(name), hint) << name;
}

TEST_F(MatchPanelTest, DroppedFilesGoToTheirBoxesByNameAndTail)
{
    const auto f = [&](const char* name) { return temp.folder.getChildFile(name).getFullPathName(); };
    tailClip(temp.folder.getChildFile("a.wav"), 0.5);
    tailClip(temp.folder.getChildFile("b.wav"), 1.0);
    tailClip(temp.folder.getChildFile("c.wav"), 0.5);
    tailClip(temp.folder.getChildFile("take.wav"), 1.0);
    tailClip(temp.folder.getChildFile("piano dry.wav"), 1.0);
    tailClip(temp.folder.getChildFile("take verb.wav"), 0.2);
    temp.folder.getChildFile("broken.wav").replaceWithText("not audio");
    const juce::String broken = "!Can't read broken.wav as audio";
    // An Opus export is taken like any other: read, or refused saying so. It was once ignored.
    temp.folder.getChildFile("take.opus").replaceWithText("not audio either");

    const struct
    {
        const char *dryBefore, *wetBefore;
        juce::StringArray dropped;
        juce::String dry, wet;
    } cases[] = {
        // One file: its hint, else an empty box, else the tails.
        {"a.wav", "b.wav", {f("piano dry.wav")}, "piano dry.wav", "b.wav"},
        {"b.wav", "a.wav", {f("c.wav")}, "c.wav", "a.wav"},
        {"a.wav", "c.wav", {f("b.wav")}, "a.wav", "b.wav"},
        {"a.wav", "b.wav", {f("broken.wav")}, broken, "b.wav"},
        {"a.wav", nullptr, {f("c.wav")}, "a.wav", "c.wav"},
        {nullptr, nullptr, {f("c.wav")}, "c.wav", ""},
        {nullptr, nullptr, {"/notes.txt", f("b.wav")}, "b.wav", ""},
        {nullptr, nullptr, {f("take.opus")}, "!Can't read take.opus as audio", ""},
        // Two files: hints, else the longer tail is the reverb, else their order.
        {nullptr, nullptr, {f("take verb.wav"), f("take.wav")}, "take.wav", "take verb.wav"},
        {nullptr, nullptr, {f("b.wav"), f("a.wav")}, "a.wav", "b.wav"},
        {nullptr, nullptr, {f("a.wav"), f("c.wav")}, "a.wav", "c.wav"},
        {nullptr, nullptr, {f("broken.wav"), f("b.wav")}, broken, "b.wav"},
        {nullptr, nullptr, {f("a.wav"), f("b.wav"), f("piano dry.wav")}, "a.wav", "b.wav"},
    };
    for (const auto& c : cases)
    {
        panel = std::make_unique<MatchPanel>(processor);
        if (c.dryBefore != nullptr)
            panel->dryBox->loadFile(temp.folder.getChildFile(c.dryBefore));
        if (c.wetBefore != nullptr)
            panel->wetBox->loadFile(temp.folder.getChildFile(c.wetBefore));
        panel->addFiles(c.dropped);
        EXPECT_EQ(shown(*panel->dryBox), c.dry) << c.dropped.joinIntoString(" + ");
        EXPECT_EQ(shown(*panel->wetBox), c.wet) << c.dropped.joinIntoString(" + ");
    }

    // On a box: one acceptable file of the drop goes into that box; two go through addFiles.
    panel = std::make_unique<MatchPanel>(processor);
    EXPECT_FALSE(panel->wetBox->isInterestedInFileDrag({"/notes.txt"}));
    EXPECT_TRUE(panel->wetBox->isInterestedInFileDrag({f("take.opus")}));
    EXPECT_TRUE(panel->wetBox->isInterestedInFileDrag({"/notes.txt", f("b.wav")}));
    panel->wetBox->filesDropped({"/notes.txt", f("b.wav")}, 0, 0);
    EXPECT_EQ(shown(*panel->wetBox), "b.wav");
    panel->wetBox->filesDropped({f("a.wav"), f("take verb.wav")}, 0, 0);
    EXPECT_EQ(shown(*panel->dryBox), "a.wav");
    EXPECT_EQ(shown(*panel->wetBox), "take verb.wav");
}

TEST_F(MatchPanelTest, ButtonsFollowTheClipsAndSwapExchangesThem)
{
    EXPECT_TRUE(panel->closeButton.isVisible());
    EXPECT_TRUE(panel->matchButton.isVisible());
    EXPECT_FALSE(panel->matchButton.isEnabled());
    for (auto* hidden :
         {&panel->cancelButton, &panel->matchAgainButton, &panel->saveAsNewButton, &panel->swapButton})
        EXPECT_FALSE(hidden->isVisible()) << hidden->getButtonText();
    // Two visible buttons centred on the card.
    EXPECT_EQ(panel->closeButton.getBounds(), juce::Rectangle<int>(225, 45 + 390, 130, 28));
    EXPECT_EQ(panel->matchButton.getBounds(), juce::Rectangle<int>(365, 45 + 390, 130, 28));

    tailClip(temp.folder.getChildFile("a.wav"), 0.5);
    tailClip(temp.folder.getChildFile("b.wav"), 1.0);
    panel->dryBox->loadFile(temp.folder.getChildFile("a.wav"));
    EXPECT_FALSE(panel->matchButton.isEnabled());
    EXPECT_TRUE(panel->swapButton.isVisible());
    panel->wetBox->setError("Can't read x.wav as audio");
    panel->swapButton.triggerClick();
    pumpMessages();
    EXPECT_EQ(shown(*panel->dryBox), "!Can't read x.wav as audio");
    EXPECT_EQ(shown(*panel->wetBox), "a.wav");
    // The dry box now sounds on longer than the reverb box, which runs on past that: the boxes
    // look swapped, and the panel says so at once, before any search (this file came from a
    // chooser, not a drop sorted by tails). MATCH stays, for a dry sound that rings on.
    panel->dryBox->loadFile(temp.folder.getChildFile("b.wav"));
    EXPECT_EQ(panel->status, sorvan::match::swappedText());
    EXPECT_TRUE(panel->matchButton.isEnabled());
    panel->swapButton.triggerClick();
    pumpMessages();
    EXPECT_EQ(shown(*panel->dryBox), "a.wav");
    EXPECT_EQ(shown(*panel->wetBox), "b.wav");
    EXPECT_TRUE(panel->matchButton.isEnabled());
    EXPECT_EQ(panel->status, "");
}

TEST_F(MatchPanelTest, AWholeMatchShowsProgressAndPastesOneUndoStepThatKeepsTheLockedMix)
{
    const auto bounces = writeBounces(temp.folder);
    panel->addFiles({bounces.wet.getFullPathName(), bounces.dry.getFullPathName()});
    ASSERT_EQ(shown(*panel->dryBox), "take dry.wav");
    ASSERT_EQ(shown(*panel->wetBox), "take wet.wav");

    setParam("decay", 5.0f);
    setParam("mix", 0.7f);
    setParam("mod", 40.0f);
    processor.presets.lockedIds.add("mix");
    const auto before = values();
    panel->budget = 59;

    panel->matchButton.triggerClick();
    pumpMessages();
    ASSERT_NE(panel->job, nullptr);
    EXPECT_TRUE(panel->cancelButton.isVisible());
    EXPECT_FALSE(panel->closeButton.isVisible());
    EXPECT_FALSE(panel->dryBox->isEnabled());
    bool progressShown = false;
    ASSERT_TRUE(pumpUntil([&] {
        progressShown = progressShown || panel->progress > 0.0f;
        return panel->job == nullptr;
    }));
    EXPECT_TRUE(progressShown);
    ASSERT_TRUE(panel->result.has_value());
    EXPECT_FALSE(panel->result->stopped);
    EXPECT_TRUE(panel->status.startsWith("Applied as an unsaved change (undo goes back)."));
    EXPECT_TRUE(panel->status.endsWith(" Mix is locked, so it stayed as it was.")) << panel->status;
    EXPECT_EQ(panel->status.contains("Modulation and chorus were matched too"),
              panel->result->params.mod != panel->start.mod)
        << panel->status;
    EXPECT_TRUE(panel->matchAgainButton.isVisible());
    EXPECT_TRUE(panel->saveAsNewButton.isVisible());
    EXPECT_FALSE(panel->matchButton.isVisible());

    EXPECT_NEAR(param("decay"), panel->result->params.decay, 0.01f);
    EXPECT_FLOAT_EQ(param("mix"), 0.7f);
    EXPECT_TRUE(processor.presets.dirty.load());
    // MATCH AGAIN searches from the same start settings with the next seed.
    const auto firstStart = panel->start;
    panel->matchAgainButton.triggerClick();
    sorvan::uitest::deliverPostedMessages();
    ASSERT_NE(panel->job, nullptr);
    EXPECT_EQ(panel->job->options.seed, 2u);
    EXPECT_EQ(panel->job->options.start.decay, firstStart.decay);
    EXPECT_EQ(panel->job->options.start.decay, 5.0f);
    panel->cancel();
    processor.undo.undo();
    const auto after = values();
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_NEAR(after[k], before[k], 1e-4f * (1.0f + std::abs(before[k])))
            << "one undo step takes back " << k;
}

// A pair over a floor that hides its response is searched three times, with the user's seed
// first and a seed of its own for each other, and read together. The bar covers every search
// from the start: it never goes back, never leaps a tenth, and is full only when the last
// search ends; the panel is told which search runs.
TEST(MatchPanelJob, APairWhoseResponseLeavesAnOctaveOpenIsSearchedAgainUnderOneBar)
{
    constexpr double rate = 8000.0;
    const auto hits = sorvan::test::hitPhrase(rate, 1.6, 2);
    const sorvan::test::Stereo dry{hits, hits};
    auto wet = sorvan::test::render(sorvan::test::DelayNetwork{0.5, 0.3, 2000.0, 0.0f}, dry, rate);
    sorvan::test::addTo(
        wet, sorvan::test::floorNoise(wet.left.size(),
                                      sorvan::test::peakOf(wet) * std::pow(10.0f, -35.0f / 20.0f), false, 5));
    sorvan::match::Options options;
    options.budget = 59;
    options.threads = 2;
    options.seed = 7;
    MatchPanel::Job job(sorvan::match::Audio{dry.left, dry.right, rate},
                        sorvan::match::Audio{wet.left, wet.right, rate}, options);
    std::vector<float> fractions;
    std::vector<int> running;
    const auto installed = job.options.progress;
    job.options.progress = [&](float fraction, float figure) {
        const bool goOn = installed(fraction, figure);
        fractions.push_back(job.progress.load());
        running.push_back(job.search.load());
        return goOn;
    };
    job.run();
    ASSERT_TRUE(job.done.load());
    ASSERT_FALSE(job.result.stopped);
    EXPECT_EQ(job.searches.load(), sorvan::match::agreeingSearches);
    EXPECT_EQ(job.result.searches, sorvan::match::agreeingSearches);
    EXPECT_EQ(job.options.seed, 7u);
    ASSERT_FALSE(fractions.empty());
    float last = 0.0f, leap = fractions.front();
    for (const float f : fractions)
    {
        EXPECT_GE(f, last - 1e-6f);
        leap = std::max(leap, f - last);
        last = f;
    }
    EXPECT_LE(leap, 0.1f);
    EXPECT_FLOAT_EQ(fractions.back(), 1.0f);
    EXPECT_EQ(std::count(fractions.begin(), fractions.end(), 1.0f), 1);
    EXPECT_EQ(running.front(), 0);
    EXPECT_EQ(running.back(), sorvan::match::agreeingSearches - 1);
}

// A match is expected to take as long as all its searches: every one that must agree from the
// start where the response goes unread (a lossy export), and once the check says how many it
// runs, TIME LEFT counts them all, once.
TEST_F(MatchPanelTest, TheTimeAMatchIsExpectedToTakeCountsEverySearchItRuns)
{
    MatchClip clean, lossy;
    lossy.lossy = true;
    EXPECT_EQ(sorvan::match::searchesKnown(clean, clean), 1);
    EXPECT_EQ(sorvan::match::searchesKnown(clean, lossy), sorvan::match::agreeingSearches);
    EXPECT_EQ(sorvan::match::searchesKnown(lossy, clean), sorvan::match::agreeingSearches);

    // Expected at MATCH to take 70 s with one search of 60 s; the check then says three.
    panel->job = std::make_unique<MatchPanel::Job>(sorvan::match::Audio{}, sorvan::match::Audio{},
                                                   sorvan::match::Options{});
    const double now = juce::Time::getMillisecondCounterHiRes();
    panel->startedAt = now;
    panel->reading = true;
    panel->searches = 1;
    panel->expectedSearchMs = 60000.0;
    panel->expectedEndMs = now + 70000.0;
    panel->job->searches = 3;
    panel->job->searching = true;
    for (int tick = 0; tick < 3; ++tick)
    {
        panel->timerCallback();
        ASSERT_NE(panel->job, nullptr);
        EXPECT_EQ(panel->searches, 3);
        EXPECT_EQ(sorvan::match::timeLeftText(0.0f, 0.0, (panel->expectedEndMs - now) / 1000.0),
                  "about 3 min")
            << "tick " << tick;
    }
}

TEST_F(MatchPanelTest, CancellingOrClosingMidSearchReturnsAtOnceAndLeavesNoThread)
{
    const auto bounces = writeBounces(temp.folder);
    // JUCE's timer thread starts with the first timer and stays: start it before counting.
    juce::Timer::callAfterDelay(1, [] {});
    pumpMessages(20);
    const int baseline = threadCount();

    int closes = 0;
    const auto openPanel = [&] {
        panel = std::make_unique<MatchPanel>(processor);
        panel->setBounds(0, 0, 720, 530);
        panel->onClose = [&] { ++closes; };
        panel->addFiles({bounces.dry.getFullPathName(), bounces.wet.getFullPathName()});
    };
    const auto startSearch = [&] {
        openPanel();
        panel->startMatch();
        ASSERT_NE(panel->job, nullptr);
        ASSERT_TRUE(pumpUntil([&] { return panel->progress > 0.0f; })) << "the search reports progress";
    };
    // A search that is slow to notice a stop: each look at the stop hook waits until the
    // test opens the gate, so its thread is certainly still running when the panel lets it
    // go. A panel that waited for it would wait until the gate gives up (30 s) and find it
    // ended.
    struct Gate
    {
        void open()
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                opened = true;
            }
            wake.notify_all();
        }
        void pass()
        {
            reached = true;
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, std::chrono::seconds(30), [this] { return opened; });
        }
        std::mutex mutex;
        std::condition_variable wake;
        bool opened = false;
        std::atomic<bool> reached{false};
    };
    const auto startSlowSearch = [&](const std::shared_ptr<Gate>& gate) {
        openPanel();
        panel->job = std::make_unique<MatchPanel::Job>(panel->dryBox->clip->audio, panel->wetBox->clip->audio,
                                                       sorvan::match::Options{});
        auto& options = panel->job->options;
        options.shouldStop = [gate, threadShouldExit = options.shouldStop] {
            gate->pass();
            return threadShouldExit();
        };
        panel->job->startThread();
        panel->updateButtons();
        // In the search: a job stopped before it begins one ends at once.
        ASSERT_TRUE(pumpUntil([&] { return gate->reached.load(); }));
    };
    const auto noThreadLeft = [&] {
        return pumpUntil([&] { return processor.stoppedJobs.size() == 0 && threadCount() == baseline; });
    };

    // While it searches the boxes take no drops and dropped files are ignored.
    startSearch();
    EXPECT_FALSE(panel->dryBox->isInterestedInFileDrag({bounces.wet.getFullPathName()}));
    panel->addFiles({bounces.wet.getFullPathName()});
    EXPECT_EQ(panel->dryBox->clip->name, "take dry.wav");

    // Escape cancels and keeps the panel; a second Escape closes it.
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(panel->job, nullptr);
    EXPECT_EQ(panel->status, "Stopped. Your settings are as they were.");
    EXPECT_FALSE(panel->result.has_value());
    EXPECT_TRUE(panel->matchButton.isVisible());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(noThreadLeft());

    // Neither cancelling nor closing the window waits for a search that is slow to stop:
    // the processor keeps it until it ends.
    const auto cancelGate = std::make_shared<Gate>();
    startSlowSearch(cancelGate);
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(panel->job, nullptr);
    EXPECT_EQ(panel->status, "Stopped. Your settings are as they were.");
    EXPECT_EQ(processor.stoppedJobs.size(), 1) << "the panel waited for the search to end";
    cancelGate->open();
    EXPECT_TRUE(noThreadLeft());

    const auto closeGate = std::make_shared<Gate>();
    startSlowSearch(closeGate);
    panel.reset();
    EXPECT_EQ(processor.stoppedJobs.size(), 1) << "the panel waited for the search to end";
    closeGate->open();
    EXPECT_TRUE(noThreadLeft());
    EXPECT_EQ(closes, 1);
}

// Checking a pair reads both bounces whole, which takes seconds for a minute at a high rate:
// MATCH only hands the boxes' clips to the job, whose thread checks them while the panel says
// it reads; CANCEL meanwhile stops it like a search, and what the check finds of a job let go
// never shows.
TEST_F(MatchPanelTest, MatchLeavesReadingTheBouncesToTheJobAndCancelWhileItReadsChangesNothing)
{
    // A minute at 48 kHz of a tone as the dry bounce, and its first half as the reverb bounce,
    // which the check refuses once it has read the dry bounce to where its sound ends.
    const double rate = 48000.0;
    const auto clip = [&](const char* name, double seconds) {
        MatchClip c;
        c.name = name;
        c.audio.sampleRate = rate;
        c.audio.left.resize(size_t(seconds * rate));
        for (size_t i = 0; i < c.audio.left.size(); ++i)
            c.audio.left[i] = 0.5f * float(std::sin(0.05 * double(i)));
        c.audio.right = c.audio.left;
        c.tailSeconds = seconds;
        return std::make_shared<const MatchClip>(std::move(c));
    };
    panel->dryBox->clip = clip("dry.wav", 60.0);
    panel->wetBox->clip = clip("wet.wav", 30.0);
    panel->updateButtons();
    const auto refusal = sorvan::match::pairProblem(*panel->dryBox->clip, *panel->wetBox->clip);
    ASSERT_TRUE(refusal.isNotEmpty());
    juce::Timer::callAfterDelay(1, [] {});
    pumpMessages(20);
    const int baseline = threadCount();
    const auto before = values();

    panel->matchButton.onClick();
    ASSERT_NE(panel->job, nullptr);
    EXPECT_EQ(panel->job->wetClip, panel->wetBox->clip) << "the clip is shared, not copied";
    EXPECT_TRUE(panel->reading);
    EXPECT_EQ(panel->status, "") << "the click checked the pair";
    EXPECT_TRUE(panel->cancelButton.isVisible());
    EXPECT_TRUE(panel->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(panel->job, nullptr);
    EXPECT_FALSE(panel->reading);
    EXPECT_EQ(panel->status, "Stopped. Your settings are as they were.");
    ASSERT_TRUE(pumpUntil([&] { return processor.stoppedJobs.size() == 0 && threadCount() == baseline; }));
    pumpMessages(100);
    EXPECT_EQ(panel->status, "Stopped. Your settings are as they were.");
    EXPECT_FALSE(panel->result.has_value());
    EXPECT_EQ(values(), before);
    EXPECT_FALSE(processor.presets.dirty.load()) << "nothing was pasted";

    // Left to read, the job ends with the check's refusal, and the panel shows it.
    panel->matchButton.onClick();
    ASSERT_TRUE(pumpUntil([&] { return panel->job == nullptr; }));
    EXPECT_EQ(panel->status, refusal);
    EXPECT_TRUE(panel->matchButton.isVisible());
    EXPECT_EQ(values(), before);
}

TEST_F(MatchPanelTest, TheReverbBounceIsResampledToTheDryRate)
{
    const struct
    {
        double dryRate, wetRate;
        size_t samples;
    } cases[] = {{48000.0, 44100.0, 480000}, {44100.0, 48000.0, 440999}, {48000.0, 48000.0, 480000}};
    for (const auto& c : cases)
    {
        // Ten seconds of a slow sine, so the resampled wave can be checked against the original.
        // The dry sound stops at 8.5 s; in the reverb bounce it dies away from there as a tail
        // does, 60 dB in a second.
        const auto sine = [](double rate, double hz, bool fades) {
            std::vector<float> x(size_t(10.0 * rate));
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double t = double(i) / rate;
                const double gain = t < 8.5 ? 1.0 : fades ? std::pow(10.0, -3.0 * (t - 8.5)) : 0.0;
                x[i] = 0.5f * float(gain * std::sin(2.0 * M_PI * hz * t));
            }
            return x;
        };
        const auto dry = sine(c.dryRate, 100.0, false), wet = sine(c.wetRate, 100.0, true);
        panel = std::make_unique<MatchPanel>(processor);
        panel->dryBox->loadFile(writeWav(temp.folder.getChildFile("d.wav"), dry, dry, c.dryRate));
        panel->wetBox->loadFile(writeWav(temp.folder.getChildFile("w.wav"), wet, wet, c.wetRate));
        panel->startMatch();
        ASSERT_NE(panel->job, nullptr);
        // The job reads the bounces on its thread before it searches.
        ASSERT_TRUE(pumpUntil([&] { return panel->job->searching.load(); }));
        const auto& handed = *panel->job->wet;
        if (c.dryRate == c.wetRate)
            EXPECT_EQ(&handed, &panel->wetBox->clip->audio) << "the clip itself, not a copy";
        EXPECT_EQ(handed.sampleRate, c.dryRate);
        EXPECT_EQ(handed.left.size(), c.samples) << c.dryRate << " / " << c.wetRate;
        EXPECT_EQ(handed.right.size(), c.samples);
        // From its first sample, the wave is the same sine at the new rate.
        for (size_t i = 1000; i < 1100; ++i)
            EXPECT_NEAR(handed.left[i], 0.5 * std::sin(2.0 * M_PI * 100.0 * double(i) / c.dryRate), 1e-3)
                << i;
        EXPECT_EQ(panel->wetBox->clip->audio.sampleRate, c.wetRate) << "the box keeps its clip";
        panel->cancel();
    }

    // A minute at a high rate takes seconds to convert; a plug-in deleted meanwhile waits for
    // the job. Told to stop, the converter ends at its next block, counted in its looks, with
    // no more than it converted by then.
    sorvan::match::Audio minute;
    minute.sampleRate = 192000.0;
    minute.left.assign(size_t(60 * minute.sampleRate), 0.25f);
    minute.right = minute.left;
    int looks = 0;
    const auto converted = sorvan::match::resampled(minute, 44100.0, [&looks] { return ++looks > 1; });
    EXPECT_EQ(looks, 2) << "it converts on after a stop";
    EXPECT_EQ(converted.sampleRate, 44100.0);
    EXPECT_LE(converted.left.size(), size_t(65536));
    EXPECT_EQ(converted.right.size(), converted.left.size());
}

// A reverb bounce exported at a lower rate than its dry bounce holds nothing above half its
// rate. Brought to the dry rate, nothing may appear there that the search would read as
// decay, and an octave reaching above it is never presented as read: it is named (from
// 125 Hz to 8 kHz) or, at 1 kHz, refuses the result. One of the rates is searched (a short
// search: which octaves it reads is the point, not how well).
TEST_F(MatchPanelTest, AnOctaveAboveWhatTheReverbBounceHoldsIsNeverPresentedAsRead)
{
    constexpr double dryRate = 48000.0;
    // A hit through a room: every octave rings, and the tail dies away within the bounce.
    const auto hit = sorvan::test::hitPhrase(dryRate, 1.0, 1);
    sorvan::Params room;
    room.type = sorvan::Custom;
    room.decay = 0.6f;
    room.mix = 1.0f;
    const auto reverbed = sorvan::test::render(room, sorvan::test::Stereo{hit, hit}, dryRate);
    const auto dryFile = writeWav(temp.folder.getChildFile("hit dry.wav"), hit, hit, dryRate);
    const struct
    {
        double wetRate;
        bool searched;
        std::array<bool, 9> unread; // every band whose top lies above half the rate
        const char* names;          // as an applied result names them
    } cases[] = {
        {22050.0, false, {0, 0, 0, 0, 0, 0, 0, 1, 1}, "8 kHz"},
        {16000.0, false, {0, 0, 0, 0, 0, 0, 0, 1, 1}, "8 kHz"},
        {8000.0, true, {0, 0, 0, 0, 0, 0, 1, 1, 1}, "4 kHz and 8 kHz"},
    };
    for (const auto& c : cases)
    {
        // Exported at the lower rate through a converter of its own, as a host does.
        const auto exported = sorvan::match::resampled({reverbed.left, reverbed.right, dryRate}, c.wetRate);
        const auto wetFile =
            writeWav(temp.folder.getChildFile("hit verb.wav"), exported.left, exported.right, c.wetRate);
        panel = std::make_unique<MatchPanel>(processor);
        panel->setBounds(0, 0, 720, 530);
        panel->dryBox->loadFile(dryFile);
        panel->wetBox->loadFile(wetFile);
        panel->budget = 59;
        panel->startMatch();
        ASSERT_NE(panel->job, nullptr) << c.wetRate << ": " << panel->status;
        panel->stopTimer();
        EXPECT_EQ(panel->job->options.wetRate, c.wetRate);
        // The job checks the pair and brings the reverb bounce to the dry rate before it searches.
        ASSERT_TRUE(
            pumpUntil([&] { return panel->job->searching.load() || panel->job->done.load(); }, 600.0));
        ASSERT_TRUE(panel->job->refusal.isEmpty()) << c.wetRate << ": " << panel->job->refusal;

        // What the search is handed: the bands wholly above half the export's rate carry
        // nothing, where an interpolator leaves images 35 dB under the band beneath.
        const auto& handed = *panel->job->wet;
        const sorvan::match::EnvelopeAnalyser analyser(dryRate, 0.01, 0.04);
        const auto bands = sorvan::match::bandPeaks(
            analyser.analyse(handed.left.data(), handed.right.data(), handed.left.size()));
        const double loudest = *std::max_element(bands.begin(), bands.end());
        for (std::size_t k = 0; k < 9; ++k)
            if (sorvan::match::octaveCentreHz(int(k)) / std::sqrt(2.0) > 1.1 * c.wetRate / 2.0)
                EXPECT_LT(bands[k], loudest * 1e-9) << c.wetRate << " Hz, band " << k;

        // The octaves read, as the search's result carries what the bounces hold.
        sorvan::match::Result read;
        read.decayLeeway.fill(0.05f);
        read.heldHz = c.wetRate / 2.0;
        const auto unread = sorvan::match::unreadBands(read), named = sorvan::match::namedOctaves(read);
        for (std::size_t k = 0; k < 9; ++k)
        {
            EXPECT_EQ(unread[k], c.unread[k]) << c.wetRate << " Hz, band " << k;
            EXPECT_EQ(named[k], c.unread[k] && k > 0 && k < 8) << c.wetRate << " Hz, band " << k;
        }
        EXPECT_EQ(sorvan::match::unreadText(read),
                  juce::String(" The bounces don't show the decay at ") + c.names + " clearly: " +
                      (juce::String(c.names).contains(" and ") ? "those octaves are a guess."
                                                               : "that octave is a guess."));
#if defined(__SANITIZE_ADDRESS__)
        // Instrumented, a search at 48 kHz takes minutes; the plain build runs it.
        const bool search = false;
#else
        const bool search = c.searched;
#endif
        if (!search)
        {
            panel->cancel();
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return panel->job->done.load(); }, 600.0));
        const auto& found = panel->job->result;
        EXPECT_EQ(found.heldHz, c.wetRate / 2.0);
        const auto unreadFound = sorvan::match::unreadBands(found);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_TRUE(unreadFound[k] || !c.unread[k]) << c.wetRate << " Hz, band " << k;
        panel->timerCallback();
        EXPECT_EQ(panel->job, nullptr);
        // Applied, it names those octaves; refused, it applied nothing.
        if (panel->result.has_value())
            EXPECT_TRUE(panel->status.contains(c.names)) << c.wetRate << ": " << panel->status;
        else
            EXPECT_TRUE(panel->status.endsWith("Your settings are as they were.")) << panel->status;
    }
}

TEST_F(MatchPanelTest, PairsThatCannotBeMatchedAreRefusedBeforeAnySearchAndNothingIsApplied)
{
    const double rate = 8000.0;
    // A second of a decaying tone, or the same scaled, shortened or cut after the dry sound.
    const auto bounce = [&](double seconds, float gain, double soundSeconds) {
        std::vector<float> x(size_t(seconds * rate), 0.0f);
        for (size_t i = 0; i < size_t(soundSeconds * rate) && i < x.size(); ++i)
            x[i] = gain * float(std::sin(0.3 * double(i)) * std::exp(-double(i) / (0.3 * rate)));
        return x;
    };
    const auto file = [&](const char* name, const std::vector<float>& x) {
        return writeWav(temp.folder.getChildFile(name), x, x, rate);
    };
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    // One least significant bit of 16-bit audio as dither: about -90 dBFS.
    std::vector<float> dither(static_cast<size_t>(rate));
    for (size_t i = 0; i < dither.size(); ++i)
        dither[i] = (i % 3 == 0 ? 1.0f : -1.0f) / 32768.0f;

    const struct
    {
        juce::File dry, wet;
        juce::String status;
    } cases[] = {
        {file("d.wav", bounce(1.0, 0.5f, 1.0)), file("silent.wav", bounce(1.0, 0.0f, 1.0)),
         "The reverb bounce is silent (its peak is below " + minus + "60 dB): there is nothing to match."},
        {file("d.wav", bounce(1.0, 0.5f, 1.0)), file("dither.wav", dither),
         "The reverb bounce is silent (its peak is below " + minus + "60 dB): there is nothing to match."},
        {file("quiet dry.wav", bounce(1.0, 0.0f, 1.0)), file("w.wav", bounce(1.0, 0.5f, 1.0)),
         "The dry bounce is silent (its peak is below " + minus +
             "60 dB): there is nothing to play through the reverb."},
        // A float export scaled far beyond full scale: no mix, whatever its tail.
        {file("loud dry.wav", bounce(1.0, 0.5e19f, 1.0)), file("w.wav", bounce(1.0, 0.5f, 1.0)),
         "The dry bounce is far louder than any mix (its peak is above +60 dB): export it again at the "
         "level it plays at."},
        {file("short dry.wav", bounce(0.2, 0.5f, 0.2)), file("short wet.wav", bounce(0.2, 0.5f, 0.2)),
         "The reverb bounce is too short to hold a decay: it needs at least 0.3 s of sound."},
        {file("long dry.wav", bounce(3.0, 0.5f, 3.0)), file("cut wet.wav", bounce(1.0, 0.5f, 1.0)),
         "The reverb bounce ends before the dry sound does: bounce it for at least as long as the dry file."},
        // A blip whose reverb still sounds 29 dB down when the bounce ends. (A reverb bounce the
        // same as its dry one is a reverb shorter than any setting, and is told so.)
        {file("blip.wav", bounce(1.0, 0.5f, 0.05)), file("ringing wet.wav", bounce(1.0, 0.5f, 1.0)),
         "The reverb bounce ends while its tail still sounds: export it until the reverb has died away, with "
         "no fade-out."},
    };
    const auto before = values();
    for (const auto& c : cases)
    {
        panel = std::make_unique<MatchPanel>(processor);
        panel->setBounds(0, 0, 720, 530);
        panel->dryBox->loadFile(c.dry);
        panel->wetBox->loadFile(c.wet);
        ASSERT_TRUE(panel->matchButton.isEnabled()) << c.wet.getFileName();
        // The click only starts the job, which checks the pair on its thread and says it is
        // reading meanwhile; the refusal arrives through the panel's timer.
        panel->matchButton.onClick();
        EXPECT_NE(panel->job, nullptr) << c.wet.getFileName();
        EXPECT_TRUE(panel->reading);
        EXPECT_EQ(panel->status, "");
        EXPECT_TRUE(panel->cancelButton.isVisible());
        ASSERT_TRUE(pumpUntil([&] { return panel->job == nullptr; })) << c.wet.getFileName();
        EXPECT_FALSE(panel->result.has_value());
        EXPECT_EQ(panel->status, c.status);
        EXPECT_TRUE(panel->matchButton.isVisible());
        EXPECT_TRUE(panel->closeButton.isVisible());
    }
    EXPECT_EQ(values(), before);
    EXPECT_FALSE(processor.presets.dirty.load()) << "nothing was pasted";
}

constexpr double phraseRate = 8000.0;
constexpr double phraseEnds = 1.45;
constexpr double noteEnds = 0.45;

// The dry sound through reverb `reverb` of the list below: three hits for the rooms behind a
// long pre-delay and the small room (they stop at 1.45 s too), decaying tones for the others.
std::vector<float> phraseFor(int reverb, double seconds, int notes)
{
    const bool hits = reverb == 4 || reverb == 5 || reverb == 7;
    return hits ? sorvan::test::hitPhrase(phraseRate, seconds, notes)
                : sorvan::test::decayingTones(phraseRate, seconds, notes);
}

// A phrase of three notes (it stops at 1.45 s) through the engine's own reverb at 8 kHz,
// rendered once for the suite, each long enough for its tail to die away: a short room with
// the dry sound in it, a hall without, a long hall with the dry sound in it, one note
// through a short room, 1.2 s in all, two short rooms behind a long pre-delay, whose decay
// steepens once the pre-delayed hits have passed through them, and a slower hall without the
// dry sound. Last, the hits through a room far shorter than any the engine sets (the test
// support's small room: 0.1 s, its response ending 30 dB down), with 3.5 s of silence after.
const std::vector<sorvan::test::Stereo>& reverbedPhrases()
{
    static const auto bounces = [] {
        // The hall rings as long in the tones' octaves as above them (its lows at 100 %).
        const struct
        {
            float decay, size, mix, lows;
            int notes;
            double seconds; // after the dry sound
            float predelayMs = 30.0f;
        } reverbs[] = {{0.5f, 0.3f, 0.35f, 0.5f, 3, 3.0},        {2.0f, 0.7f, 1.0f, 1.0f, 3, 6.0},
                       {10.0f, 0.7f, 0.35f, 0.5f, 3, 16.0},      {0.4f, 0.2f, 0.35f, 0.5f, 1, 1.2 - noteEnds},
                       {0.3f, 0.3f, 1.0f, 0.5f, 3, 2.0, 160.0f}, {0.4f, 0.3f, 1.0f, 0.5f, 3, 2.0, 120.0f},
                       {3.0f, 0.7f, 1.0f, 1.0f, 3, 8.0},         {0.0f, 0.0f, 0.0f, 0.0f, 3, 3.5}};
        std::vector<sorvan::test::Stereo> rendered;
        for (const auto& r : reverbs)
        {
            const double ends = r.notes == 1 ? noteEnds : phraseEnds;
            const auto x = phraseFor(int(&r - reverbs), ends + r.seconds, r.notes);
            sorvan::test::Stereo in{x, x};
            // The right channel 10 ms late, so that the bounce is stereo.
            std::rotate(in.right.rbegin(), in.right.rbegin() + std::ptrdiff_t(0.01 * phraseRate),
                        in.right.rend());
            sorvan::Params p;
            p.type = sorvan::Custom;
            p.decay = r.decay;
            p.size = r.size;
            p.mix = r.mix;
            p.lows = r.lows;
            p.predelayMs = r.predelayMs;
            rendered.push_back(r.decay > 0.0f
                                   ? sorvan::test::render(p, in, phraseRate)
                                   : sorvan::test::render(sorvan::test::SmallRoom{}, in, phraseRate));
        }
        return rendered;
    }();
    return bounces;
}

// The refusal of a bounce faded out where its tail shows `shown` dB over a level it holds.
juce::String fadedOverALevelText(double shown)
{
    return "The reverb bounce fades out when its tail shows only " + juce::String(int(std::floor(shown))) +
           " dB of decay, and the match needs 35 dB: export it without the fade-out, until the "
           "reverb has died away (where it sinks into a noise floor first, use a quieter source or chain, or "
           "make the reverb louder).";
}

// Bounces as users export them, judged by the decay they show before they sink into their
// floor, end, drop out or fade out: in the bands that carry the tail, at least 30 dB where
// they stop, 20 dB above a fade, 35 dB over a floor they play on. A refusal says what helps.
TEST(MatchPanelPairs, AReverbBounceIsRefusedOnlyWhenItShowsTooLittleOfItsTail)
{
    const juce::String ringing = "The reverb bounce ends while its tail still sounds: export it until the "
                                 "reverb has died away, with no fade-out.";
    const juce::String faded =
        "The reverb bounce fades out while its tail still sounds: export it without the "
        "fade-out, until the reverb has died away.";
    enum Verdict
    {
        accepted,
        stillRinging,
        fadedOut,
        sunkIntoItsFloor,  // the message gives the decay shown
        sunkIntoItsDither, // the same, of a 16-bit export's own dither: a longer word helps
        farTooLoud,        // a float export far beyond full scale: no mix
        tooShortToMatch,   // a reverb shorter than the shortest decay: no export helps
        fadedOverALevel    // faded where its tail holds a level: the fade, and the floor's help
    };
    enum Reverb
    {
        room,
        hall,
        longHall,
        shortRoom,
        preDelayedRoom,
        preDelayedLongerRoom,
        slowHall,
        smallRoom
    };
    enum Ending
    {
        whole,      // the whole rendering: the tail dies away into digital silence
        afterDry,   // `at` seconds after the dry sound stops (before it, when negative)
        afterFloor, // `at` seconds after the tail sinks under the floor's level
        meter,      // when a peak meter over 50 ms reads `at` dB under the peak
        fadeOut,    // faded out over 0.4 s from where the meter reads `at` dB under the peak
        quickFade,  // faded out over 40 ms from there
        fadeInFloor // faded out over 0.4 s from `at` seconds after the tail sinks under the floor
    };
    const struct
    {
        const char* what;
        Reverb reverb;
        Ending ending;
        double at;
        float peakDb;     // the reverb bounce's peak, dBFS
        float floorUnder; // RMS of a white noise floor, dB under the peak; 0 for none
        bool dithered, mono, gatedEnd, silenceFollows;
        Verdict verdict;
    } cases[] = {
        {"mono room holding the dry sound, dithered", room, afterDry, 2.0, -1.0f, 0.0f, true, true, false,
         false, accepted},
        {"hall into digital silence", hall, afterDry, 4.5, -1.0f, 0.0f, false, false, false, false, accepted},
        {"quiet hall into a floor 36 dB under its peak", hall, afterDry, 4.5, -24.0f, 36.0f, false, false,
         false, false, sunkIntoItsFloor},
        {"hall into a floor, its last 50 ms gated", hall, afterDry, 4.5, -12.0f, 48.0f, false, false, true,
         false, accepted},
        {"long hall holding the dry sound into a floor", longHall, afterDry, 14.0, -20.0f, 50.0f, false,
         false, false, false, accepted},
        {"hall ending 0.25 s after it sinks into a floor 50 dB under", hall, afterFloor, 0.25, -1.0f, 50.0f,
         false, false, false, false, accepted},
        {"long hall ending 0.5 s after it sinks into a floor 60 dB under", longHall, afterFloor, 0.5, -3.0f,
         60.0f, false, false, false, false, accepted},
        {"room ending 0.3 s after it sinks into a floor 70 dB under", room, afterFloor, 0.3, -1.0f, 70.0f,
         false, false, false, false, accepted},
        {"hall stopped when the meter reads 60 dB under", hall, meter, 60.0, -1.0f, 0.0f, false, false, false,
         false, accepted},
        {"long hall stopped at 70 dB under, silence after", longHall, meter, 70.0, -1.0f, 0.0f, false, false,
         false, true, accepted},
        {"room stopped at 80 dB under, dithered", room, meter, 80.0, -1.0f, 0.0f, true, false, false, false,
         accepted},
        {"short room, 1.2 s in all", shortRoom, whole, 0.0, -1.0f, 0.0f, false, false, false, false,
         accepted},
        // Too soon over its floor to tell it from a tail that still falls: longer, it shows it.
        {"short room, 1.2 s in all, over a floor 60 dB under", shortRoom, whole, 0.0, -6.0f, 60.0f, false,
         true, false, false, stillRinging},
        {"long hall ending 60.5 dB under its peak", longHall, meter, 60.5, -1.0f, 0.0f, false, false, false,
         false, accepted},
        {"long hall stopped 30 dB under its peak", longHall, meter, 30.0, -1.0f, 0.0f, false, false, false,
         false, stillRinging},
        {"long hall stopped 40 dB under its peak", longHall, meter, 40.0, -1.0f, 0.0f, false, false, false,
         false, accepted},
        {"long hall stopped 50 dB under its peak, silence after", longHall, meter, 50.0, -1.0f, 0.0f, false,
         false, false, true, accepted},
        {"quiet hall over a floor cut 1 s after, a third of its decay shown", hall, afterDry, 1.0, -24.0f,
         36.0f, false, false, false, false, stillRinging},
        {"hall cut 0.3 s after the dry sound, silence after", hall, afterDry, 0.3, -1.0f, 0.0f, false, false,
         false, true, stillRinging},
        {"hall cut 0.4 s after the dry sound", hall, afterDry, 0.4, -1.0f, 0.0f, false, false, false, false,
         stillRinging},
        {"hall over a floor cut 0.35 s after, silence after", hall, afterDry, 0.35, -6.0f, 60.0f, false,
         false, false, true, stillRinging},
        {"mono room holding the dry sound cut 0.1 s after", room, afterDry, 0.1, -1.0f, 0.0f, false, true,
         false, false, stillRinging},
        {"quiet long hall holding the dry sound over a floor cut 1 s after", longHall, afterDry, 1.0, -24.0f,
         36.0f, false, false, false, false, stillRinging},
        {"hall cut while the dry sound still plays", hall, afterDry, -0.2, -1.0f, 70.0f, false, false, false,
         false, stillRinging},
        {"hall faded out from 45 dB under its peak", hall, fadeOut, 45.0, -1.0f, 0.0f, false, false, false,
         false, accepted},
        {"hall over a floor 50 dB under, faded out 0.5 s after it sinks into it", hall, fadeInFloor, 0.5,
         -1.0f, 50.0f, false, false, false, false, accepted},
        {"hall faded out from 25 dB under its peak", hall, fadeOut, 25.0, -1.0f, 0.0f, false, false, false,
         false, fadedOut},
        {"long hall faded out from 15 dB under its peak", longHall, fadeOut, 15.0, -1.0f, 0.0f, false, false,
         false, false, fadedOut},
        // Run down to silence while it still sounds, as no cut does: a fade, however quick.
        {"hall faded out over 40 ms from 25 dB under its peak", hall, quickFade, 25.0, -1.0f, 0.0f, false,
         false, false, false, fadedOut},
        {"quiet hall sinking into a floor 18 dB under its peak, 4 s of it after", hall, afterFloor, 4.0,
         -24.0f, 18.0f, false, false, false, false, sunkIntoItsFloor},
        // Stopped too soon on its floor for the floor's threshold, but exporting longer would
        // show no more of its tail: the floor is what to advise on.
        {"quiet hall sinking into a floor 36 dB under its peak, stopped 0.5 s after", hall, afterFloor, 0.5,
         -24.0f, 36.0f, false, false, false, false, sunkIntoItsFloor},
        {"room sinking into a floor 20 dB under its peak, dithered", room, whole, 0.0, -12.0f, 20.0f, true,
         false, false, false, sunkIntoItsFloor},
        // A fade that begins once the tail has sunk into its floor hides nothing the floor had
        // not, but the levels before a fade can't tell that floor from a tail still falling under
        // its beat: the fade is told, with what helps where a floor shows once it is gone.
        {"hall sinking into a floor 18 dB under its peak, faded out 2 s after", hall, fadeInFloor, 2.0,
         -24.0f, 18.0f, false, false, false, false, fadedOverALevel},
        {"quiet hall over a floor 36 dB under, faded out 1 s after it sinks into it", hall, fadeInFloor, 1.0,
         -24.0f, 36.0f, false, false, false, false, fadedOverALevel},
        // A slow tail's level hardly moves in the half second after its dry sound: stopped
        // there, or faded out there, it is no floor, and exporting longer, or without the fade,
        // shows it fall.
        {"long hall holding the dry sound stopped 0.5 s after it", longHall, afterDry, 0.5, -1.0f, 0.0f,
         false, false, false, false, stillRinging},
        {"long hall faded out from 12 dB under its peak", longHall, fadeOut, 12.0, -1.0f, 0.0f, false, false,
         false, false, fadedOut},
        // A quiet export rounded to 16 bits sinks into its own dither.
        {"quiet room rung out into its 16-bit dither", room, whole, 0.0, -58.0f, 0.0f, true, false, false,
         false, sunkIntoItsDither},
        // A decay that steepens once, as a room's behind a long pre-delay does, is no fade.
        {"room behind a long pre-delay, whole", preDelayedLongerRoom, whole, 0.0, -1.0f, 0.0f, false, false,
         false, false, accepted},
        {"short room behind a long pre-delay stopped when the meter reads 50 dB under", preDelayedRoom, meter,
         50.0, -1.0f, 0.0f, false, false, false, false, stillRinging},
        // A slow hall's quiet 16-bit export stopped while its tail still falls, far over its
        // dither: its level seems to hold over its last 0.2 s, as it beats, but it lies some
        // 25 dB under where the tail began and falls on. Exporting longer shows that fall; no
        // quieter floor or louder reverb would. Exported whole, as advised, it is accepted.
        {"slow hall, 16 bits, stopped 1.5 s after the dry sound", slowHall, afterDry, 1.5, -20.0f, 0.0f, true,
         false, false, false, stillRinging},
        {"slow hall, 16 bits, rung out", slowHall, whole, 0.0, -20.0f, 0.0f, true, false, false, false,
         accepted},
        // A room far shorter than any the engine sets dies away within a tenth of a second of
        // its dry sound, and its response ends under its own floor: it drops from there into
        // silence as a cut tail does. However long it is exported, no setting matches it, and
        // it is told so, never to export longer.
        {"room far shorter than the shortest decay, whole", smallRoom, whole, 0.0, -1.0f, 0.0f, false, false,
         false, false, tooShortToMatch},
        {"room far shorter than the shortest decay, stopped 0.6 s after the dry sound", smallRoom, afterDry,
         0.6, -1.0f, 0.0f, false, false, false, false, tooShortToMatch},
        {"room far shorter than the shortest decay, 16 bits", smallRoom, whole, 0.0, -1.0f, 0.0f, true, false,
         false, false, tooShortToMatch},
        // Its tail sinks into the floor, or reads as a cut, within a few dB: its response still
        // tells the room, and advice on the export would loop.
        {"room far shorter than the shortest decay, over a floor 60 dB down", smallRoom, whole, 0.0, -1.0f,
         60.0f, false, false, false, false, tooShortToMatch},
        {"room far shorter than the shortest decay, faded quickly 20 dB down", smallRoom, quickFade, 20.0,
         -1.0f, 0.0f, false, false, false, false, tooShortToMatch},
        // A float export scaled by 1e19 or 1e26: whole, but no mix, and exporting longer helps
        // nothing.
        {"hall into digital silence, scaled by 1e19", hall, afterDry, 4.5, 379.0f, 0.0f, false, false, false,
         false, farTooLoud},
        {"hall into digital silence, scaled by 1e26", hall, afterDry, 4.5, 519.0f, 0.0f, false, false, false,
         false, farTooLoud},
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        auto wet = reverbedPhrases()[size_t(c.reverb)];
        const double dryEnds = c.reverb == shortRoom ? noteEnds : phraseEnds;
        const size_t length = wet.left.size();
        const float gain = std::pow(10.0f, c.peakDb / 20.0f) / sorvan::test::peakOf(wet);
        // White noise of the floor's RMS (a uniform noise's RMS is its amplitude over root 3).
        const float floorRms = std::pow(10.0f, (c.peakDb - c.floorUnder) / 20.0f);
        const auto floorNoise = [&](std::uint32_t seed) {
            return sorvan::test::noise(int(length), seed, floorRms * std::sqrt(3.0f));
        };
        // Triangular dither of one 16-bit step: two uniform noises of half a step each. A mono
        // bounce has one channel, so both get the same noise.
        const auto half = [&](std::uint32_t seed) { return sorvan::test::noise(int(length), seed, 0.5f); };
        const auto noiseLeft = floorNoise(1), ditherLeft = half(3), ditherBoth = half(5);
        const auto noiseRight = c.mono ? noiseLeft : floorNoise(2),
                   ditherRight = c.mono ? ditherLeft : half(4);
        for (size_t i = 0; i < length; ++i)
        {
            float l = gain * wet.left[i], r = gain * wet.right[i];
            if (c.mono)
                l = r = 0.5f * (l + r);
            wet.left[i] = l;
            wet.right[i] = r;
        }
        const size_t sinks =
            sorvan::test::sinksUnder(wet, phraseRate, size_t(dryEnds * phraseRate), floorRms);
        for (size_t i = 0; i < length; ++i)
        {
            float l = wet.left[i], r = wet.right[i];
            if (c.floorUnder > 0.0f)
            {
                l += noiseLeft[i];
                r += noiseRight[i];
            }
            if (c.dithered)
            {
                const float step = 1.0f / 32768.0f;
                l = std::round(l / step + ditherLeft[i] + ditherBoth[i]) * step;
                r = std::round(r / step + ditherRight[i] + ditherBoth[i]) * step;
            }
            wet.left[i] = l;
            wet.right[i] = r;
        }
        size_t end = length;
        if (c.ending == afterDry)
            end = size_t((dryEnds + c.at) * phraseRate);
        else if (c.ending == afterFloor)
            end = sinks + size_t(c.at * phraseRate);
        else if (c.ending == meter || c.ending == fadeOut || c.ending == quickFade)
            end = sorvan::test::meterReads(wet, phraseRate, size_t(dryEnds * phraseRate), float(c.at));
        else if (c.ending == fadeInFloor)
            end = sinks + size_t(c.at * phraseRate);
        const auto fade = size_t((c.ending == quickFade ? 0.04 : 0.4) * phraseRate);
        const bool fades = c.ending == fadeOut || c.ending == fadeInFloor || c.ending == quickFade;
        if (fades)
        {
            ASSERT_LT(end + fade, length) << c.what << ": the fixture is too short";
            sorvan::test::fadeOut(wet, end, fade, false);
        }
        ASSERT_LT(end, c.ending == whole ? length + 1 : length) << c.what << ": the fixture is too short";
        sorvan::test::cutAt(wet, end + (fades ? fade : 0), c.silenceFollows);
        if (c.gatedEnd)
            for (size_t i = end - size_t(0.05 * phraseRate); i < end; ++i)
            {
                wet.left[i] *= 0.1f;
                wet.right[i] *= 0.1f;
            }
        auto dry = phraseFor(c.reverb, double(wet.left.size()) / phraseRate, c.reverb == shortRoom ? 1 : 3);
        MatchClip dryClip, wetClip;
        juce::String error;
        ASSERT_TRUE(MatchClip::load(writeWav(temp.folder.getChildFile("dry.wav"), dry, dry, phraseRate),
                                    dryClip, error));
        ASSERT_TRUE(MatchClip::load(
            writeWav(temp.folder.getChildFile("wet.wav"), wet.left, wet.right, phraseRate), wetClip, error));
        const double shown =
            sorvan::match::shownDecayDb(wetClip.audio, sorvan::match::soundEndsSeconds(dryClip.audio));
        const juce::String expected[] = {
            {},
            ringing,
            faded,
            sorvan::match::floorProblem(shown),
            sorvan::match::floorProblem(shown, 16),
            "The reverb bounce is far louder than any mix (its peak is above +60 "
            "dB): export it again at the level it plays at.",
            "The other reverb dies away more than 15 % faster than the shortest decay Sorvan makes (0.3 s), "
            "so no setting can match it.",
            fadedOverALevelText(shown)};
        EXPECT_EQ(sorvan::match::pairProblem(dryClip, wetClip), expected[c.verdict])
            << c.what << ": shows " << shown << " dB";
        if (c.verdict == sunkIntoItsFloor || c.verdict == sunkIntoItsDither || c.verdict == fadedOverALevel)
            EXPECT_LT(shown, sorvan::match::floorTailDecayDb) << c.what;
    }
}

// A fade is told as one wherever it begins, and the export without it is accepted. A tail with
// no floor at all that falls in steps (a tank's long loop) holds its level over the 0.2 s
// before its fade as a floor's does: it was told of a floor, and exported louder as told, of
// the same again.
TEST(MatchPanelPairs, AFadeOverATailWithNoFloorIsToldAsAFadeAndTheExportWithoutItIsAccepted)
{
    const double rate = 16000.0, ends = 1.0;
    const auto length = std::size_t((ends + 4.0) * rate);
    // Noise that stops at 1 s, and a tail of it falling 26 dB/s in steps of 0.3 s.
    const auto noise = sorvan::test::floorNoise(length, 0.3f, true, 11);
    std::vector<float> dry(length, 0.0f);
    sorvan::test::Stereo whole = noise;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = double(i) / rate;
        const double held = std::floor((t - ends + 0.1) / 0.3) * 0.3;
        const double g = t < ends ? 1.0 : std::pow(10.0, -26.0 * held / 20.0);
        if (t < ends)
            dry[i] = noise.left[(i * 7) % length];
        whole.left[i] *= float(g);
        whole.right[i] *= float(g);
    }
    auto faded = whole;
    sorvan::test::fadeOut(faded, std::size_t((ends + 1.25) * rate), std::size_t(0.42 * rate), false);
    auto louder = faded;
    for (auto* channel : {&louder.left, &louder.right})
        for (float& v : *channel)
            v *= 2.0f;
    const juce::String fadesOut = "The reverb bounce fades out when its tail shows only 25 dB of decay, and "
                                  "the match needs 35 dB: export "
                                  "it without the fade-out, until the reverb has died away (where it sinks "
                                  "into a noise floor first, use a "
                                  "quieter source or chain, or make the reverb louder).";
    const std::pair<const char*, const sorvan::test::Stereo*> exports[] = {
        {"faded", &faded}, {"faded, 6 dB louder", &louder}, {"whole", &whole}};
    TempFolder temp;
    MatchClip dryClip;
    juce::String error;
    ASSERT_TRUE(
        MatchClip::load(writeWav(temp.folder.getChildFile("dry.wav"), dry, dry, rate), dryClip, error));
    for (const auto& [what, bounce] : exports)
    {
        MatchClip wetClip;
        ASSERT_TRUE(
            MatchClip::load(writeWav(temp.folder.getChildFile("wet.wav"), bounce->left, bounce->right, rate),
                            wetClip, error));
        EXPECT_EQ(sorvan::match::pairProblem(dryClip, wetClip), bounce == &whole ? juce::String() : fadesOut)
            << what;
    }
}

// Notes that ring on lengthen the decay the response reads through them: that reading is no
// longer the reverb's own. A room far shorter than any setting still reads shorter than any
// setting through them, and is told so at once, not sent to export the bounce again.
// A pair the engine made at 96 kHz, matched as the panel's job matches it: the search renders
// its candidates at the working rate, a third of the samples, then brings the settings back to
// 96 kHz, where the engine rings its highest octaves a little differently, and fits and
// measures them there. They must read within the limits a search at 96 kHz is held to (the
// search's accuracy cases): each octave's T30 within a quarter of the truth's, the pre-delay
// within 5 ms, the mix within 0.1; the 4 kHz octave is where the rates differ. A short search
// gives the same on one thread as on three, its progress rises to 1 through the work at 96 kHz
// with no tenth of it unreported, and the figure it shows is one measure that never rises and
// ends as the result's difference.
TEST(MatchAtTheWorkingRate, AResultSearchedThereReadsAsOneSearchedAtThePairsRate)
{
#if defined(__SANITIZE_ADDRESS__)
    // Instrumented, searches at 96 kHz take minutes: one short search of a shorter pair at
    // 48 kHz takes every path there.
    constexpr bool instrumented = true;
    constexpr double rate = 48000.0, seconds = 1.5;
#else
    constexpr bool instrumented = false;
    constexpr double rate = 96000.0, seconds = 3.0;
#endif
    sorvan::Params truth;
    truth.decay = 1.2f;
    truth.predelayMs = 20.0f;
    truth.mix = 0.35f;
    truth.highs = 0.22f;
    truth.highCrossoverHz = 3000.0f;
    truth.distance = 0.3f;
    const auto x = sorvan::test::decayingTones(rate, seconds, 1);
    sorvan::test::Stereo in{x, x};
    std::rotate(in.right.rbegin(), in.right.rbegin() + std::ptrdiff_t(rate * 0.25), in.right.rend());
    const auto wet = sorvan::test::render(truth, in, rate);
    const sorvan::match::Audio dry{in.left, in.right, rate}, bounce{wet.left, wet.right, rate};

    sorvan::match::Options o;
    o.budget = 59;
    o.threads = 3;
    o.resample = sorvan::match::resampled;
    const auto pair = sorvan::match::analysedPair(dry, bounce, o);
    ASSERT_NE(pair.clips, nullptr);
    ASSERT_NE(pair.own, nullptr);
    EXPECT_EQ(pair.clips->dry.sampleRate, sorvan::match::workingRate);
    EXPECT_EQ(pair.own->dry.sampleRate, rate);

    // A short search on three threads and on one.
    std::vector<float> fractions{0.0f}, figures;
    o.progress = [&](float fraction, float figure) {
        fractions.push_back(fraction);
        if (!std::isnan(figure))
            figures.push_back(figure);
        return true;
    };
    const auto three = sorvan::match::match(dry, bounce, o);
    ASSERT_FALSE(three.stopped);
    EXPECT_EQ(fractions.back(), 1.0f);
    for (std::size_t i = 1; i < fractions.size(); ++i)
    {
        EXPECT_GE(fractions[i], fractions[i - 1]) << i;
        EXPECT_LE(fractions[i] - fractions[i - 1], 0.1f) << i;
    }
    ASSERT_FALSE(figures.empty());
    for (std::size_t i = 1; i < figures.size(); ++i)
        EXPECT_LE(figures[i], figures[i - 1]) << "the figure shown never rises, report " << i;
    EXPECT_EQ(figures.back(), three.differenceDb);
    if (instrumented)
        return;
    o.progress = {};
    o.threads = 1;
    const auto one = sorvan::match::match(dry, bounce, o);
    EXPECT_EQ(one.evaluations, three.evaluations);
    EXPECT_EQ(one.differenceDb, three.differenceDb);
    EXPECT_EQ(one.gainDb, three.gainDb);
    EXPECT_EQ(sorvan::match::matchedPresetText(one.params), sorvan::match::matchedPresetText(three.params));

    o.budget = 300;
    o.threads = 3;
    const auto r = sorvan::match::match(dry, bounce, o);
    ASSERT_FALSE(r.stopped);
    const auto truthResponse = sorvan::test::impulseResponse(truth, rate, 3.0);
    const auto matched = sorvan::test::impulseResponse(
        r.params, rate,
        std::min(40.0, 1.0 + 1.2 * double(r.params.decay) * std::max(1.0, double(r.params.lows))));
    for (const double hz : sorvan::test::judgedOctaves)
    {
        const double t = sorvan::test::octaveT30(truthResponse, hz, rate),
                     m = sorvan::test::octaveT30(matched, hz, rate);
        EXPECT_NEAR(m / t, 1.0, 0.25) << hz << " Hz: T30 " << t << " s, matched " << m << " s";
    }
    EXPECT_NEAR(r.params.predelayMs, truth.predelayMs, 5.0f);
    EXPECT_NEAR(r.params.mix, truth.mix, 0.1f);
    EXPECT_LE(r.differenceDb, 2.5f);
}

TEST(MatchPanelPairs, ARoomShorterThanAnySettingUnderNotesThatRingOnIsToldSo)
{
    constexpr double rate = 16000.0;
    // A chord held for a second, three partials to each note, then let go over 50 ms: at 1 kHz
    // the dry sound is a few lines a second long, all the division learns the response at.
    const auto x = sorvan::test::heldChord(rate, 4.0, 1.05, 3);
    const sorvan::test::Stereo dry{x, x};
    const auto wet = sorvan::test::render(sorvan::test::SmallRoom{}, dry, rate);
    const auto read = sorvan::match::responseDecay({dry.left, dry.right, rate}, {wet.left, wet.right, rate});
    const auto band = sorvan::match::mainDecayBand;
    ASSERT_TRUE(read.blurred[band]) << "the notes set the decay read at 1 kHz";
    ASSERT_GT(read.seconds[band], 0.0);
    ASSERT_LT(read.seconds[band], sorvan::match::shortestMatchedSeconds);

    // Whole, and faded out soon after the chord: read from its tail alone, that export looks
    // cut, and exporting it longer would not help.
    auto faded = wet;
    sorvan::test::fadeOutInDb(faded, std::size_t(1.08 * rate), std::size_t(0.33 * rate), 40.0);
    const std::pair<const char*, const sorvan::test::Stereo*> exports[] = {{"whole", &wet},
                                                                           {"faded", &faded}};
    TempFolder temp;
    for (const auto& [what, bounce] : exports)
    {
        MatchClip dryClip, wetClip;
        juce::String error;
        ASSERT_TRUE(MatchClip::load(writeWav(temp.folder.getChildFile("dry.wav"), dry.left, dry.right, rate),
                                    dryClip, error));
        ASSERT_TRUE(
            MatchClip::load(writeWav(temp.folder.getChildFile("wet.wav"), bounce->left, bounce->right, rate),
                            wetClip, error));
        EXPECT_EQ(sorvan::match::pairProblem(dryClip, wetClip),
                  "The other reverb dies away more than 15 % faster than the shortest decay Sorvan makes "
                  "(0.3 s), so no setting can match it.")
            << what;
    }
}

// The match aims to ring each octave within 15 % of the other reverb: a reverb whose 1 kHz
// decay lies within that of the shortest decay (0.3 s) is matched there, held at its shortest,
// and only one shorter still is told no setting matches it, at the check and after a search
// alike. Reverbs of 0.26 to 0.3 s were once told so, though the shortest decay rings them
// within a few per cent.
TEST(MatchPanelPairs, AReverbTheShortestDecayRingsWithinFifteenPercentIsMatchedThere)
{
    constexpr double rate = 16000.0;
    const auto x = sorvan::test::hitPhrase(rate, 4.0, 2);
    const sorvan::test::Stereo dry{x, x};
    const juce::String shorter = "The other reverb dies away more than 15 % faster than the shortest decay "
                                 "Sorvan makes (0.3 s), so no setting can match it.";
    const struct
    {
        const char* what;
        sorvan::test::Stereo wet;
        double t30; // at 1 kHz, of its impulse response
        bool told;
    } cases[] = {
        {"a room of 0.28 s", sorvan::test::render(sorvan::test::SmallRoom{0.28, 90.0}, dry, rate), 0.28,
         false},
        // Its 1 kHz decay steepens once its input has passed: a bend its response tells from a
        // fade where its tail dies away into silence.
        {"a delay network ringing 0.29 s at 1 kHz",
         sorvan::test::render(sorvan::test::DelayNetwork{0.2, 0.15, 2000.0, 0.0f}, dry, rate),
         sorvan::test::octaveT30(
             sorvan::test::impulseResponse(sorvan::test::DelayNetwork{0.2, 0.15, 2000.0, 0.0f}, rate, 2.0),
             1000.0, rate),
         false},
        {"a room of 0.22 s", sorvan::test::render(sorvan::test::SmallRoom{0.22, 90.0}, dry, rate), 0.22,
         true},
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        ASSERT_EQ(c.t30 < sorvan::match::shortestMatchedSeconds, c.told) << c.what << ": " << c.t30 << " s";
        MatchClip dryClip, wetClip;
        juce::String error;
        ASSERT_TRUE(MatchClip::load(writeWav(temp.folder.getChildFile("dry.wav"), dry.left, dry.right, rate),
                                    dryClip, error));
        ASSERT_TRUE(MatchClip::load(
            writeWav(temp.folder.getChildFile("wet.wav"), c.wet.left, c.wet.right, rate), wetClip, error));
        EXPECT_EQ(sorvan::match::pairProblem(dryClip, wetClip), c.told ? shorter : juce::String()) << c.what;
    }

    // After a search that ends on the shortest decay: by the response read from the bounces, by
    // the bounce's own 1 kHz tail line where the render still falls slower, and by the
    // response read roughly.
    const struct
    {
        const char* what;
        float response, line, rough;
        bool told;
    } results[] = {
        {"a response of 0.28 s", 0.28f, 0.0f, 0.0f, false},
        {"a response of 0.24 s", 0.24f, 0.0f, 0.0f, true},
        {"a tail line of 0.28 s", 0.0f, 0.28f, 0.0f, false},
        {"a tail line of 0.24 s", 0.0f, 0.24f, 0.0f, true},
        {"a rough response of 0.27 s", 0.0f, 0.0f, 0.27f, false},
        {"a rough response of 0.2 s", 0.0f, 0.0f, 0.2f, true},
    };
    for (const auto& c : results)
    {
        sorvan::match::Result r;
        r.params.decay = float(sorvan::match::shortestDecaySeconds);
        r.responseSeconds[sorvan::match::mainDecayBand] = c.response;
        r.shownSeconds[sorvan::match::mainDecayBand] = c.line;
        r.roughResponseSeconds[sorvan::match::mainDecayBand] = c.rough;
        r.probe.measured = true;
        r.probe.tailDb[sorvan::match::probeMatched][sorvan::match::mainDecayBand] = 1.0f;
        EXPECT_EQ(sorvan::match::ringsShorterThanAnySetting(r), c.told) << c.what;
    }
}

TEST_F(MatchPanelTest, AResultThatIsNoNumberIsNeverApplied)
{
    const auto before = values();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Figures and settings the search could end with, each once not a number.
    const std::function<void(sorvan::match::Result&)> spoil[] = {
        [&](auto& r) { r.differenceDb = nan; }, [&](auto& r) { r.gainDb = nan; },
        [&](auto& r) { r.params.mix = nan; },
        [&](auto& r) { r.params.decay = std::numeric_limits<float>::infinity(); },
        // No band measured (none compared): its difference of 0 dB is an empty comparison's.
        [&](auto& r) { std::fill(std::begin(r.bandRmsDb), std::end(r.bandRmsDb), nan); }};
    for (const auto& s : spoil)
    {
        panel = std::make_unique<MatchPanel>(processor);
        panel->setBounds(0, 0, 720, 530);
        panel->job = std::make_unique<MatchPanel::Job>(sorvan::match::Audio{}, sorvan::match::Audio{},
                                                       sorvan::match::Options{});
        s(panel->job->result);
        panel->job->done = true;
        panel->timerCallback();
        EXPECT_EQ(panel->job, nullptr);
        EXPECT_FALSE(panel->result.has_value());
        EXPECT_EQ(panel->status,
                  "The search found no usable settings for these files. Your settings are as they were.");
    }
    EXPECT_EQ(values(), before);
    EXPECT_FALSE(processor.presets.dirty.load()) << "nothing was pasted";

    // The per-band, onset and smear figures may be NaN by design: such a result applies.
    panel = std::make_unique<MatchPanel>(processor);
    panel->job = std::make_unique<MatchPanel::Job>(sorvan::match::Audio{}, sorvan::match::Audio{},
                                                   sorvan::match::Options{});
    panel->job->result.onsetErrorDb = nan;
    panel->job->result.bandRmsDb[0] = nan;
    // As a search reads it: a leeway for every band it compared.
    panel->job->result.decayLeeway.fill(0.05f);
    panel->job->done = true;
    panel->timerCallback();
    ASSERT_TRUE(panel->result.has_value());
    EXPECT_TRUE(panel->status.startsWith("Applied as an unsaved change")) << panel->status;
}

// A result whose 1 kHz decay the bounces don't pin down (it may move by far more than the
// 15 % the match aims for before the difference tells) is the seed's guess: it is not applied,
// and the panel, back to choosing, says what hides that decay and what to bounce instead,
// never advice the bounces already follow. A reverb shorter than the shortest decay is told
// so before anything else: a dry sound that rings on may hide how short it is, but once the
// notes are cut short, as the ring's advice says, only its length is left to tell. An applied
// result names the octaves it could not read.
TEST_F(MatchPanelTest, AResultTheBouncesDontPinDownIsNotAppliedAndSaysWhy)
{
    const auto before = values();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr double rate = 16000.0;
    const auto piano = sorvan::test::ringingPhrase(rate, 4.0, 3, 1.0);
    const auto hits = sorvan::test::hitPhrase(rate, 4.0, 2);
    const sorvan::match::Audio ringing{piano, piano, rate}, stopping{hits, hits, rate};
    // The hits through a room of a second, rung out whole, and the same stopped 0.3 s after them.
    sorvan::Params room;
    room.type = sorvan::Custom;
    room.decay = 1.0f;
    room.mix = 1.0f;
    const auto reverbed = sorvan::test::render(room, sorvan::test::Stereo{hits, hits}, rate);
    const sorvan::match::Audio whole{reverbed.left, reverbed.right, rate};
    auto early = whole;
    early.left.resize(std::size_t(1.25 * rate));
    early.right.resize(std::size_t(1.25 * rate));
    // The same stop with the export played on in silence after it.
    auto cutToSilence = whole;
    std::fill(cutToSilence.left.begin() + std::ptrdiff_t(1.25 * rate), cutToSilence.left.end(), 0.0f);
    std::fill(cutToSilence.right.begin() + std::ptrdiff_t(1.25 * rate), cutToSilence.right.end(), 0.0f);
    // The whole tail over a white floor under its peak: the check passes it, as it shows more
    // than the 35 dB it asks above a floor. 52 dB under, the floor is what limits it; 60 dB
    // under, as one lowered past what the check asked, it is not.
    const auto overFloor = [&](float underPeakDb) {
        auto noisy = reverbed;
        const float floorRms = sorvan::test::peakOf(noisy) * std::pow(10.0f, -underPeakDb / 20.0f);
        sorvan::test::addTo(noisy, sorvan::test::floorNoise(noisy.left.size(), floorRms, false, 7));
        return sorvan::match::Audio{noisy.left, noisy.right, rate};
    };
    const auto nearFloor = overFloor(52.0f), floored = overFloor(60.0f);
    const auto near =
        sorvan::match::shownDecay(nearFloor, sorvan::match::soundEndsSeconds(stopping), &stopping);
    ASSERT_TRUE(near.onFloor && near.enough && near.db < 40.0) << near.db << " dB";
    const auto onFloor =
        sorvan::match::shownDecay(floored, sorvan::match::soundEndsSeconds(stopping), &stopping);
    ASSERT_TRUE(onFloor.onFloor && onFloor.enough && onFloor.db >= 40.0) << onFloor.db << " dB";
    // A room far shorter than any the engine sets, under the hits and under the ringing notes.
    const auto small = [&](const std::vector<float>& x) {
        const auto wet = sorvan::test::render(sorvan::test::SmallRoom{}, sorvan::test::Stereo{x, x}, rate);
        return sorvan::match::Audio{wet.left, wet.right, rate};
    };
    const auto smallUnderHits = small(hits), smallUnderRing = small(piano);
    // Notes let go over 0.7 s, the dry bounce cut where they fall 52 dB under its peak, through
    // a room exported quietly as floats: its tail dies away into digital silence and the
    // bounce plays on silent. The dry sound is taken to end so late that the check reads the
    // tail from deep under its peak, so it reads less than the whole tail, though no longer
    // export shows more of it: telling it to export longer loops.
    auto letGo = sorvan::test::ringingPhrase(rate, 2.0, 3, 0.7);
    {
        float peak = 0.0f;
        for (const float v : letGo)
            peak = std::max(peak, std::abs(v));
        auto end = letGo.size();
        while (end > 0 && std::abs(letGo[end - 1]) < peak * std::pow(10.0f, -52.0f / 20.0f))
            --end;
        std::fill(letGo.begin() + std::ptrdiff_t(end), letGo.end(), 0.0f);
        letGo.resize(std::size_t(4.5 * rate), 0.0f);
    }
    const sorvan::match::Audio cutRing{letGo, letGo, rate};
    sorvan::Params shortRoom = room;
    shortRoom.decay = 0.5f;
    auto diesAway = sorvan::test::render(shortRoom, sorvan::test::Stereo{letGo, letGo}, rate);
    const float toPeak = std::pow(10.0f, -45.0f / 20.0f) / sorvan::test::peakOf(diesAway);
    for (auto* channel : {&diesAway.left, &diesAway.right})
        for (auto& v : *channel)
            v *= toPeak;
    const sorvan::match::Audio silentAfter{diesAway.left, diesAway.right, rate};
    const auto deep = sorvan::match::shownDecay(silentAfter, sorvan::match::soundEndsSeconds(cutRing), &cutRing);
    ASSERT_TRUE(deep.db < 50.0 && !deep.onFloor && !deep.sunk && !deep.faded && !deep.tooShort) << deep.db << " dB";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* what;
        const sorvan::match::Audio &dry, &wet;
        float mainLeeway, shownSeconds;
        const char* says; // a phrase of the refusal; none: applied
        // The search ended on the shortest decay, and rendered there the engine still falls
        // slower than the bounce's own 1 kHz line.
        bool atShortestFallingSlower = false;
        // Three searches agreed at 1 kHz, where the dry sound holds only a few partials.
        bool thinAtMain = false;
    } cases[] = {
        {"a dry sound that rings on", ringing, ringing, inf, 0.0f, "rings on after its notes end"},
        {"a tail shorter than the shortest decay", stopping, whole, 2.0f, 0.15f,
         "shortest decay Sorvan makes (0.3 s)"},
        {"a room far shorter than the shortest decay", stopping, smallUnderHits, inf, 0.0f,
         "shortest decay Sorvan makes (0.3 s)"},
        // The ring hides the room's tail, not its response.
        {"the same room under a dry sound that rings on", ringing, smallUnderRing, inf, 0.0f,
         "shortest decay Sorvan makes (0.3 s)"},
        {"a whole tail with 1 kHz too weak to compare", stopping, whole, nan, 0.0f,
         "more in the middle of the range"},
        {"a whole tail not pinned down at 1 kHz", stopping, whole, inf, 0.0f, "not clearly enough at 1 kHz"},
        {"a tail stopped early", stopping, early, inf, 0.0f, "export it until the reverb has died away"},
        {"a tail stopped early, silence after", stopping, cutToSilence, inf, 0.0f,
         "export it until the reverb has died away"},
        {"a whole tail read from deep, dying away into silence", cutRing, silentAfter, inf, 0.0f,
         "not clearly enough at 1 kHz"},
        {"a tail on its noise floor", stopping, nearFloor, inf, 0.0f,
         "sinks into its noise floor before its decay at 1 kHz can be read: use a quieter source"},
        {"a tail on a floor already far under it", stopping, floored, inf, 0.0f,
         "not clearly enough at 1 kHz"},
        {"a room found shorter than the shortest setting, 1 kHz pinned", stopping, whole, 0.05f, 0.26f,
         "shortest decay Sorvan makes (0.3 s)", true},
        // Its response, read from the bounces after the search, says so whatever the search
        // found and however firmly.
        {"a room whose response is shorter than the shortest setting, 1 kHz pinned", stopping, smallUnderHits,
         0.05f, 0.0f, "shortest decay Sorvan makes (0.3 s)"},
        // Its few partials, not the ring, are what leaves the octave unread.
        {"notes that ring on, agreed on at 1 kHz, where they hold a few partials", ringing, ringing, inf,
         0.0f, "more in the middle of the range", false, true},
        // Applied, so last: the refusals above leave the settings as they were.
        {"a decay pinned to within 10 %", ringing, ringing, 0.1f, 0.0f, nullptr},
        {"the shortest setting matching a room as long", stopping, whole, 0.05f, 0.31f, nullptr, true},
    };
    for (const auto& c : cases)
    {
        panel = std::make_unique<MatchPanel>(processor);
        panel->setBounds(0, 0, 720, 530);
        panel->job = std::make_unique<MatchPanel::Job>(c.dry, c.wet, sorvan::match::Options{});
        auto& r = panel->job->result;
        r.decayLeeway.fill(0.05f);
        r.decayLeeway[sorvan::match::mainDecayBand] = c.mainLeeway;
        r.shownSeconds[sorvan::match::mainDecayBand] = c.shownSeconds;
        if (c.thinAtMain)
        {
            r.searches = sorvan::match::agreeingSearches;
            r.thin[sorvan::match::mainDecayBand] = true;
        }
        if (c.atShortestFallingSlower)
        {
            r.params.decay = float(sorvan::match::shortestDecaySeconds);
            r.probe.measured = true;
            r.probe.tail[sorvan::match::mainDecayBand] = true;
            r.probe.tailDb[sorvan::match::probeMatched][sorvan::match::mainDecayBand] = 0.5f;
        }
        // What the job's thread does after its search.
        panel->job->judge();
        panel->job->done = true;
        panel->timerCallback();
        EXPECT_EQ(panel->job, nullptr) << c.what;
        if (c.says == nullptr)
        {
            EXPECT_TRUE(panel->result.has_value()) << c.what;
            continue;
        }
        EXPECT_FALSE(panel->result.has_value()) << c.what;
        EXPECT_TRUE(panel->status.contains(c.says)) << c.what << ": " << panel->status;
        EXPECT_FALSE(panel->status.contains("shows only")) << c.what << ": " << panel->status;
        // Hits stop short: no refusal asks for that again.
        if (&c.dry == &stopping)
            EXPECT_FALSE(panel->status.contains("stops short") || panel->status.contains("cut short"))
                << c.what << ": " << panel->status;
        EXPECT_TRUE(panel->status.endsWith("Your settings are as they were.")) << c.what;
        EXPECT_TRUE(panel->matchButton.isVisible()) << c.what;
        EXPECT_EQ(values(), before) << c.what;
    }
    // The help's own advice stands: what is blamed is the ring after the notes, not a pad or a
    // chord.
    sorvan::match::Result unread;
    unread.decayLeeway[sorvan::match::mainDecayBand] = inf;
    const auto ringAdvice = sorvan::match::resultProblem(unread, ringing, ringing);
    EXPECT_FALSE(ringAdvice.containsIgnoreCase("pad") || ringAdvice.containsIgnoreCase("chord"))
        << ringAdvice;

    // Octaves named beside an applied result, the lowest and the highest never.
    sorvan::match::Result named;
    named.decayLeeway.fill(0.05f);
    EXPECT_EQ(sorvan::match::unreadText(named), "");
    named.decayLeeway[2] = inf;
    EXPECT_EQ(sorvan::match::unreadText(named),
              " The bounces don't show the decay at 250 Hz clearly: that octave is a guess.");
    named.decayLeeway[0] = named.decayLeeway[6] = named.decayLeeway[7] = named.decayLeeway[8] = 0.4f;
    EXPECT_EQ(
        sorvan::match::unreadText(named),
        " The bounces don't show the decay at 250 Hz, 4 kHz and 8 kHz clearly: those octaves are a guess.");
}

// The panel's search, watched: it counts the search's looks at its stop, and notes when it
// is deleted whether its thread had ended by then.
struct WatchedJob : MatchPanel::Job
{
    struct Watch
    {
        std::atomic<int> looks{0};          // before the stop was asked
        std::atomic<int> looksAfterStop{0}; // that found it asked
        std::atomic<bool> deleted{false};
        std::atomic<bool> endedFirst{false}; // the search had returned and the thread ended
    };

    WatchedJob(sorvan::match::Audio dry, sorvan::match::Audio wet, std::shared_ptr<Watch> w)
        : MatchPanel::Job(std::move(dry), std::move(wet), optionsAsThePanelSetsThem()), watch(std::move(w))
    {
        options.shouldStop = [w = watch, threadShouldExit = options.shouldStop] {
            const bool stop = threadShouldExit();
            ++(stop ? w->looksAfterStop : w->looks);
            return stop;
        };
    }

    ~WatchedJob() override
    {
        watch->endedFirst = !isThreadRunning() && done.load();
        watch->deleted = true;
    }

    static sorvan::match::Options optionsAsThePanelSetsThem()
    {
        sorvan::match::Options o;
        o.threads = std::max(juce::SystemStats::getNumCpus(), 2) - 1;
        return o;
    }

    std::shared_ptr<Watch> watch;
};

TEST(MatchPanelTeardown, AProcessorDeletedJustAfterASearchOfLongClipsAtAHighRateStartedGoesAtOnce)
{
    // What the search does once told to stop is counted in its looks at the stop, not in
    // time, which other work on the machine stretches: it looks between frames and blocks,
    // so it ends at its next look. A wall-clock limit only guards against a hang, far above
    // what any load makes of that.
    constexpr double hangSeconds = 300.0;
    sorvan::uitest::ScopedSettingsRoot root;
    auto processor = std::make_unique<SorvanAudioProcessor>();
    auto panel = std::make_unique<MatchPanel>(*processor);
    // One minute at 192 kHz in each box: a chord that stops, and a decaying copy of it.
    const double rate = 192000.0;
    sorvan::match::Audio dry, wet;
    for (auto* audio : {&dry, &wet})
    {
        audio->sampleRate = rate;
        audio->left.resize(size_t(60 * rate));
    }
    for (size_t i = 0; i < dry.left.size(); ++i)
    {
        const double t = double(i) / rate;
        dry.left[i] = t < 40.0 ? 0.3f * float(std::sin(2.0 * M_PI * 220.0 * t)) : 0.0f;
        wet.left[i] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * t) * std::exp(-std::max(0.0, t - 40.0)));
    }
    dry.right = dry.left;
    wet.right = wet.left;

    const auto watch = std::make_shared<WatchedJob::Watch>();
    panel->job = std::make_unique<WatchedJob>(std::move(dry), std::move(wet), watch);
    panel->job->startThread(juce::Thread::Priority::low);
    panel->updateButtons();
    // Into the analysis of the long clips: it has looked at its stop a hundred times.
    ASSERT_TRUE(pumpUntil([&] { return watch->looks >= 100; }, hangSeconds))
        << "the search does not look at its stop while it analyses";
    // The window closes first (its panel hands the job to the processor and tells it to
    // stop), then the plug-in, which waits for the search a tenth of a second at most (a
    // generous bound here, for a busy machine): one still in a step of its analysis is left
    // to end on its own and deleted once it has, never before.
    const auto started = Clock::now();
    panel.reset();
    processor.reset();
    EXPECT_LT(secondsSince(started), 2.0) << "removing the plug-in waited for the search";
    while (!watch->deleted && secondsSince(started) < hangSeconds)
    {
        sorvan::StoppedThreads{}.adopt(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(watch->deleted) << "the search was never deleted";
    EXPECT_TRUE(watch->endedFirst) << "the search was deleted before its thread ended";
    EXPECT_GE(watch->looksAfterStop.load(), 1) << "the search never saw the stop";
    EXPECT_LE(watch->looksAfterStop.load(), 16) << "the search went on after the stop";
}

TEST(StoppedThreads, DeletesThreadsOnceEndedAndHoldsTheHostOnlyAMomentWhenItGoes)
{
    // A thread that, once asked to stop, ends only when let go (or after 30 s, should it be
    // deleted while it still runs), then takes `ms` more; it notes being deleted, and whether
    // it still ran then.
    struct Slow : juce::Thread
    {
        Slow(int ms, std::atomic<int>& ended, std::atomic<int>& deleted, std::atomic<bool>& ranWhenDeleted,
             const std::atomic<bool>& letGo)
            : juce::Thread("slow"), ms(ms), ended(ended), deleted(deleted), ranWhenDeleted(ranWhenDeleted),
              letGo(letGo)
        {
        }
        ~Slow() override
        {
            if (isThreadRunning())
                ranWhenDeleted = true;
            ++deleted;
            waitForThreadToExit(-1);
        }
        void run() override
        {
            while (!threadShouldExit())
                sleep(1);
            for (int waited = 0; !letGo && waited < 30000; ++waited)
                sleep(1);
            sleep(ms);
            ++ended;
        }
        int ms;
        std::atomic<int>& ended;
        std::atomic<int>& deleted;
        std::atomic<bool>& ranWhenDeleted;
        const std::atomic<bool>& letGo;
    };

    std::atomic<int> ended{0}, deleted{0};
    std::atomic<bool> ranWhenDeleted{false};
    std::atomic<bool> quickGoes{true};
    std::atomic<bool> slowGoes{false};
    const int before = sorvan::StoppedThreads::leftOver();
    auto kept = std::make_unique<sorvan::StoppedThreads>();
    for (const auto& [ms, letGo] : {std::pair{0, &quickGoes}, std::pair{300, &slowGoes}})
    {
        auto t = std::make_unique<Slow>(ms, ended, deleted, ranWhenDeleted, *letGo);
        t->startThread();
        kept->adopt(std::move(t));
    }
    EXPECT_EQ(kept->size(), 2);
    ASSERT_TRUE(pumpUntil([&] { return kept->size() == 1; })) << "the quick one goes once it ended";
    EXPECT_EQ(deleted.load(), 1);

    // The plug-in goes while the slow one still runs: its keeper waits a tenth of a second at
    // most (a generous bound here, for a busy machine), then leaves it to end on its own,
    // deleted by no one while it runs. It once waited for it however long it took.
    const auto started = Clock::now();
    kept.reset();
    EXPECT_LT(secondsSince(started), 2.0) << "the host's thread waited for a thread that runs on";
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(sorvan::StoppedThreads::leftOver(), before + 1);

    // Once it has ended, the next keeper to adopt or go deletes it.
    slowGoes = true;
    const auto letGoAt = Clock::now();
    while (ended.load() < 2 && secondsSince(letGoAt) < 60.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ended.load(), 2);
    while (sorvan::StoppedThreads::leftOver() > before && secondsSince(letGoAt) < 60.0)
        sorvan::StoppedThreads{}.adopt(nullptr);
    EXPECT_EQ(deleted.load(), 2);
    EXPECT_FALSE(ranWhenDeleted.load());
}

// The reverb bounce is brought to the dry bounce's rate in blocks of at most 65,536 samples
// in and out, with a look at the stop before each: converting a second from 8 kHz up to
// 768 kHz once made 96 times as many samples at a time, seconds' worth for a minute, before
// a stop was seen.
TEST(MatchRateChange, LooksAtItsStopEveryBlockWhicheverWayTheRateGoes)
{
    const struct
    {
        double from, to;
    } cases[] = {{8000.0, 768000.0}, {768000.0, 8000.0}, {44100.0, 48000.0}};
    for (const auto& c : cases)
    {
        sorvan::match::Audio wet;
        wet.sampleRate = c.from;
        wet.left.resize(size_t(1.5 * c.from));
        for (size_t i = 0; i < wet.left.size(); ++i)
            wet.left[i] = 0.3f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / c.from));
        wet.right = wet.left;
        int looks = 0;
        const auto converted = sorvan::match::resampled(wet, c.to, [&looks] {
            ++looks;
            return false;
        });
        const double blocks = std::ceil(double(std::max(wet.left.size(), converted.left.size())) / 65536.0);
        EXPECT_GE(double(looks), blocks) << c.from << " to " << c.to;
        EXPECT_NEAR(double(converted.left.size()), 1.5 * c.to, 1.0) << c.from << " to " << c.to;
    }
}

// A job run on the test's thread with a stop hook that counts its looks and asks the job to
// stop just after the at-th of them (that look still answers no), or, with at 0, once the
// search has begun. The job says whether it began the search.
struct JobStoppedAtALook
{
    int looks = 0;          // before the stop was asked
    int looksAfterStop = 0; // that found it asked
    int looksBeforeSearch = -1;
    bool searched = false;
    std::unique_ptr<MatchPanel::Job> job;
};

JobStoppedAtALook runJobStoppedAt(std::shared_ptr<const MatchClip> dry, std::shared_ptr<const MatchClip> wet,
                                  int at)
{
    JobStoppedAtALook run;
    sorvan::match::Options o;
    o.threads = 2;
    o.budget = 59;
    run.job = std::make_unique<MatchPanel::Job>(std::move(dry), std::move(wet), o);
    auto* job = run.job.get();
    job->options.shouldStop = [&run, job, at, asked = job->options.shouldStop] {
        if (asked())
        {
            ++run.looksAfterStop;
            return true;
        }
        if (job->searching.load() && run.looksBeforeSearch < 0)
            run.looksBeforeSearch = run.looks;
        if (++run.looks == at || (at == 0 && job->searching.load()))
            job->signalThreadShouldExit();
        return false;
    };
    job->run();
    run.searched = job->searching.load();
    return run;
}

std::shared_ptr<const MatchClip> clipOf(const char* name, std::vector<float> left, std::vector<float> right,
                                        double rate)
{
    MatchClip c;
    c.name = name;
    c.audio = {std::move(left), std::move(right), rate};
    c.tailSeconds = MatchClip::tailSecondsOf(c.audio);
    return std::make_shared<const MatchClip>(std::move(c));
}

// Asked to stop at any point while it reads the bounces (converting the reverb bounce to the
// dry bounce's rate, checking the pair), the job ends at its next look and starts no search:
// it once went on to the search after a stop asked while it converted.
TEST(MatchJob, AStopWhileItReadsTheBouncesEndsItThereAndStartsNoSearch)
{
    // Ten seconds: a tone that stops at 6 s at 96 kHz, and its tail at 8 kHz.
    const auto bounce = [](double rate, bool tail) {
        std::vector<float> x(size_t(10.0 * rate));
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = double(i) / rate;
            const double gain = t < 6.0 ? 1.0 : tail ? std::pow(10.0, -3.0 * (t - 6.0)) : 0.0;
            x[i] = 0.3f * float(gain * std::sin(2.0 * M_PI * 300.0 * t));
        }
        return x;
    };
    const auto dryWave = bounce(96000.0, false), wetWave = bounce(8000.0, true);
    const auto dry = clipOf("dry.wav", dryWave, dryWave, 96000.0);
    const auto wet = clipOf("wet.wav", wetWave, wetWave, 8000.0);

    const auto whole = runJobStoppedAt(dry, wet, 0);
    ASSERT_TRUE(whole.searched) << whole.job->refusal;
    const int reading = whole.looksBeforeSearch;
    // The conversion alone makes 960,000 samples: 15 blocks.
    ASSERT_GE(reading, 15);
    for (const int at : {1, reading / 2, reading - 1, reading})
    {
        const auto r = runJobStoppedAt(dry, wet, at);
        EXPECT_FALSE(r.searched) << "stopped at look " << at << " of " << reading;
        EXPECT_TRUE(r.job->done.load()) << at;
        EXPECT_TRUE(r.job->result.stopped) << at;
        EXPECT_TRUE(r.job->refusal.isEmpty()) << at;
        EXPECT_EQ(r.job->result.evaluations, 0) << at;
        EXPECT_LE(r.looksAfterStop, 4) << "it read on after the stop, at look " << at;
    }
}

// The check judges the reverb bounce as the search reads it, at the dry bounce's rate: a
// reverb bounce at 48 kHz whose sound lies wholly above 4 kHz is silent once brought to an
// 8 kHz dry bounce's rate, and is refused there with what helps, before any search. It once
// passed the check at its own rate and was searched on silence.
TEST(MatchJob, TheCheckReadsTheReverbBounceAtTheDryBouncesRate)
{
    const auto hits = sorvan::test::hitPhrase(8000.0, 3.0, 2);
    const auto dry = clipOf("hits.wav", hits, hits, 8000.0);
    // Through a small network at 8 kHz, brought to 48 kHz and shifted up by 12 kHz: all of it
    // lies between 8 and 16 kHz, and its tail falls as the network's does.
    const auto reverbed = sorvan::test::render(sorvan::test::DelayNetwork{0.8, 0.6, 2000.0, 0.0f},
                                               sorvan::test::Stereo{hits, hits}, 8000.0);
    auto high = sorvan::match::resampled({reverbed.left, reverbed.right, 8000.0}, 48000.0);
    for (size_t i = 0; i < high.left.size(); ++i)
    {
        const float carrier = float(2.0 * std::cos(2.0 * M_PI * 12000.0 * double(i) / 48000.0));
        high.left[i] *= carrier;
        high.right[i] *= carrier;
    }
    const auto wet = clipOf("hits verb.wav", high.left, high.right, 48000.0);
    ASSERT_TRUE(sorvan::match::pairProblem(*dry, *wet).isEmpty())
        << "at its own rate the reverb bounce passes: " << sorvan::match::pairProblem(*dry, *wet);

    const auto r = runJobStoppedAt(dry, wet, -1);
    EXPECT_FALSE(r.searched);
    EXPECT_FALSE(r.job->result.stopped);
    EXPECT_EQ(r.job->refusal, "Brought to the dry bounce's rate (8 kHz), the reverb bounce is silent: all it "
                              "holds lies above 4 kHz. Bounce the dry sound at the reverb bounce's rate "
                              "(48 kHz).");
}

// Boxes look swapped where the DRY box's bounce sounds on past the REVERB box's, as a reverb's
// does past its dry sound, and the REVERB box's runs on past that: told at once, before any
// search, whichever way the files came. Honest pairs, with or without the dry sound in the
// reverb bounce, never look so, nor a reverb bounce cut before its dry sound ends (the check
// says so), nor a silent one.
TEST(MatchPanelPairs, BoxesLookSwappedOnlyWhereTheDryBoxSoundsOnAsAReverbDoes)
{
    const auto clip = [](const std::vector<float>& left, const std::vector<float>& right) {
        return clipOf("bounce.wav", left, right, phraseRate);
    };
    const auto& phrases = reverbedPhrases();
    const auto dryOf = [&](int reverb, std::size_t length) {
        auto x = phraseFor(reverb, double(length) / phraseRate, reverb == 3 ? 1 : 3);
        x.resize(length, 0.0f);
        return clip(x, x);
    };
    const auto& room = phrases[0];
    const auto& hall = phrases[1];
    const auto& shortRoom = phrases[3];
    auto cutHall = hall;
    sorvan::test::cutAt(cutHall, std::size_t(1.0 * phraseRate), false);
    const std::vector<float> silence(hall.left.size(), 0.0f);
    const struct
    {
        const char* what;
        std::shared_ptr<const MatchClip> dry, wet;
        bool swapped;
    } cases[] = {
        {"a room holding its dry sound", dryOf(0, room.left.size()), clip(room.left, room.right), false},
        {"a hall without it", dryOf(1, hall.left.size()), clip(hall.left, hall.right), false},
        {"the room, swapped", clip(room.left, room.right), dryOf(0, room.left.size()), true},
        {"the hall, swapped", clip(hall.left, hall.right), dryOf(1, hall.left.size()), true},
        {"one note through a short room, swapped", clip(shortRoom.left, shortRoom.right),
         dryOf(3, shortRoom.left.size()), true},
        {"the hall cut before its dry sound ends", dryOf(1, hall.left.size()),
         clip(cutHall.left, cutHall.right), false},
        {"a silent reverb bounce", dryOf(1, hall.left.size()), clip(silence, silence), false},
        {"one bounce in both boxes", clip(hall.left, hall.right), clip(hall.left, hall.right), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorvan::match::looksSwapped(*c.dry, *c.wet), c.swapped) << c.what;
}
} // namespace
