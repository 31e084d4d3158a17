#include "match/panel/MatchPanel.h"
#include "match/search/ShownTail.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/snapshots/Views.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <cmath>
#include <limits>
#include <random>

namespace sorvan::snapshots
{
namespace
{
// The product's window at 100 % with the match panel open in its overlay slot.
class MatchWindow : public juce::Component
{
public:
    MatchWindow()
    {
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        addAndMakeVisible(*editor);
        editor->openMatch();
        setSize(editor->getWidth(), editor->getHeight());
    }
    ~MatchWindow() override { editor.reset(); }

    MatchPanel& panel() { return *dynamic_cast<MatchPanel*>(editor->modal.get()); }

    // A dry bounce of three plucked notes, and the same through a long hall: 70 s at
    // 16 kHz, so its box says that only the first minute is used. Swapped: each in the other's
    // box, the dry bounce 20 s long, so that it runs on past the hall's tail.
    void loadClips(bool swapped = false)
    {
        const auto folder = juce::File::createTempFile("matchviews");
        folder.createDirectory();
        std::minstd_rand noise(7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const auto write = [&](const juce::String& name, double rate, double seconds, bool wet) {
            juce::AudioBuffer<float> buffer(2, int(rate * seconds));
            for (int s = 0; s < buffer.getNumSamples(); ++s)
            {
                const double t = s / rate;
                float l = 0.0f, r = 0.0f;
                for (int note = 0; note < 3; ++note)
                {
                    const double since = t - note * 1.1;
                    if (since < 0.0)
                        continue;
                    const float pluck =
                        float(std::sin(2.0 * M_PI * (220.0 + 55.0 * note) * since) * std::exp(-since / 0.15));
                    const float tail = wet ? 0.25f * float(std::exp(-since / 1.2)) : 0.0f;
                    l += 0.5f * pluck + tail * uniform(noise);
                    r += 0.5f * pluck + tail * uniform(noise);
                }
                buffer.setSample(0, s, l);
                buffer.setSample(1, s, r);
            }
            juce::WavAudioFormat wav;
            const auto file = folder.getChildFile(name);
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
            return file;
        };
        const auto dry = write("vocal dry.wav", 44100.0, swapped ? 20.0 : 4.2, false);
        const auto wet = write("vocal through the hall.wav", 16000.0, 70.0, true);
        panel().dryBox->loadFile(swapped ? wet : dry);
        panel().wetBox->loadFile(swapped ? dry : wet);
        folder.deleteRecursively();
    }

    uitest::ScopedSettingsRoot root;
    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
};
} // namespace

void addMatchViews(std::vector<View>& views)
{
    views.push_back({"match-empty", [] { return std::make_unique<MatchWindow>(); }});
    views.push_back({"match-two-clips", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips();
                         return w;
                     }});
    // A job that never starts its thread, `progress` through the match after `elapsed` seconds,
    // running search `search` (from 0) of `searches`.
    const auto searching = [](float progress, float difference, double elapsed, int search, int searches) {
        auto w = std::make_unique<MatchWindow>();
        w->loadClips();
        auto& panel = w->panel();
        panel.job = std::make_unique<MatchPanel::Job>(sorvan::match::Audio{}, sorvan::match::Audio{},
                                                      sorvan::match::Options{});
        panel.search = search;
        panel.searches = searches;
        panel.progress = progress;
        panel.difference = difference;
        panel.startedAt = juce::Time::getMillisecondCounterHiRes() - 1000.0 * elapsed;
        panel.updateButtons();
        return w;
    };
    views.push_back({"match-searching", [=] { return searching(0.42f, 3.14f, 30.0, 0, 1); }});
    // The second of three searches, where the response leaves an octave open.
    views.push_back({"match-searching-again", [=] { return searching(0.55f, 2.71f, 80.0, 1, 3); }});
    views.push_back({"match-reading", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips();
                         // Just after MATCH: the job still reads the bounces, with nothing to show yet.
                         auto& panel = w->panel();
                         panel.job = std::make_unique<MatchPanel::Job>(
                             sorvan::match::Audio{}, sorvan::match::Audio{}, sorvan::match::Options{});
                         panel.reading = true;
                         panel.startedAt = juce::Time::getMillisecondCounterHiRes();
                         panel.updateButtons();
                         return w;
                     }});
    views.push_back({"match-refused-floor", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips();
                         // The longest refusal: a tail sunk into its floor after too little decay.
                         auto& panel = w->panel();
                         panel.status = sorvan::match::floorProblem(11.6);
                         panel.updateButtons();
                         return w;
                     }});
    views.push_back({"match-swapped", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips(true);
                         return w;
                     }});
    views.push_back({"match-refused-fade", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips();
                         // A fade over a tail that holds its level before it: the fade, and the
                         // floor's help for where one shows once it is gone.
                         auto& panel = w->panel();
                         sorvan::match::ShownDecay shown;
                         shown.db = 30.6;
                         shown.faded = shown.onFloor = true;
                         panel.status = sorvan::match::fadeProblem(shown, true);
                         panel.updateButtons();
                         return w;
                     }});
    views.push_back({"match-refused-ring", [] {
                         auto w = std::make_unique<MatchWindow>();
                         w->loadClips();
                         // After a search whose bounces don't pin down the 1 kHz decay.
                         auto& panel = w->panel();
                         sorvan::match::Result unread;
                         unread.decayLeeway[sorvan::match::mainDecayBand] =
                             std::numeric_limits<float>::infinity();
                         panel.status = sorvan::match::resultProblem(unread, panel.dryBox->clip->audio,
                                                                     panel.wetBox->clip->audio);
                         panel.updateButtons();
                         return w;
                     }});
    // A finished search: 2.3 dB apart, 2.4 s, the other reverb 3 dB quieter; its octaves from
    // 250 Hz on named as unread where asked, with the mix locked (the longest note).
    const auto finished = [](bool unread) {
        auto w = std::make_unique<MatchWindow>();
        w->loadClips();
        auto& panel = w->panel();
        sorvan::match::Result result;
        result.params.decay = 2.4f;
        result.gainDb = -3.04f;
        result.differenceDb = 2.3f;
        panel.result = result;
        panel.status = panel.appliedText();
        if (unread)
        {
            result.decayLeeway.fill(0.05f);
            result.decayLeeway[2] = result.decayLeeway[6] = result.decayLeeway[7] = 0.4f;
            panel.result = result;
            panel.status << sorvan::match::unreadText(result) << " Mix is locked, so it stayed as it was.";
        }
        panel.updateButtons();
        return w;
    };
    views.push_back({"match-finished-unread", [finished] { return finished(true); }});
    views.push_back({"match-finished", [finished] { return finished(false); }});
}
} // namespace sorvan::snapshots
