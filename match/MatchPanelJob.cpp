#include "match/MatchPanel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <limits>

namespace
{
// The wet clip at the dry clip's rate: one pass of a fourth-order Lagrange interpolator per
// channel, each starting from the same cleared state (so the output lags by two input
// samples) and reading zeros past the input's end.
void resampleTo(sorvan::match::Audio& wet, double rate)
{
    const double ratio = wet.sampleRate / rate;
    const auto length = std::int64_t(double(wet.left.size()) / ratio);
    // A clip holds at most 60 s and rates stay within the engine's, so this fits an int.
    const int n = int(std::clamp<std::int64_t>(length, 0, std::numeric_limits<int>::max()));
    for (auto* channel : {&wet.left, &wet.right})
    {
        std::vector<float> out(static_cast<size_t>(n));
        if (n > 0)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process(ratio, channel->data(), out.data(), n, int(channel->size()), 0);
        }
        *channel = std::move(out);
    }
    wet.sampleRate = rate;
}
} // namespace

MatchPanel::Job::Job(sorvan::match::Audio dryAudio, sorvan::match::Audio wetAudio, sorvan::match::Options o)
    : juce::Thread("Sorvan match"), dry(std::move(dryAudio)), wet(std::move(wetAudio)), options(std::move(o))
{
    options.progress = [this](float fraction, float figure) {
        progress.store(fraction);
        differenceDb.store(figure);
        return !threadShouldExit();
    };
    options.shouldStop = [this] { return threadShouldExit(); };
}

MatchPanel::Job::~Job()
{
    // Never killed: the search's worker threads may still read this job's audio.
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void MatchPanel::Job::run()
{
    result = sorvan::match::match(dry, wet, options);
    done.store(true, std::memory_order_release);
}

void MatchPanel::startMatch()
{
    if (job != nullptr || !dryBox->clip || !wetBox->clip)
        return;
    auto dry = dryBox->clip->audio;
    auto wet = wetBox->clip->audio;
    if (wet.sampleRate != dry.sampleRate && !wet.left.empty())
        resampleTo(wet, dry.sampleRate);

    if (!startTaken)
    {
        start = processor.readParams();
        startTaken = true;
    }

    sorvan::match::Options options;
    options.start = start;
    options.threads = std::max(juce::SystemStats::getNumCpus(), 2) - 1;
    options.budget = budget;
    options.calmHighs = processor.calmHighs.load(std::memory_order_relaxed);
    options.seed = seed;

    result.reset();
    status = {};
    progress = 0.0f;
    difference = 0.0f;
    startedAt = juce::Time::getMillisecondCounterHiRes();

    job = std::make_unique<Job>(std::move(dry), std::move(wet), std::move(options));
    job->startThread(juce::Thread::Priority::low);
    startTimerHz(12);
    updateButtons();
    repaint();
}
