#include "match/panel/MatchPanel.h"

#include "match/search/MatchedPreset.h"
#include "match/search/ShownTail.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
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

juce::String sorvan::match::pairProblem(const MatchClip& dry, const MatchClip& wet)
{
    // Below -60 dBFS a bounce is silence or dither: a search on it measures its own floor.
    constexpr float quietestPeak = 0.001f;
    // The shortest decay the reverb sets: a reverb bounce audible for less holds no decay.
    constexpr double shortestTailSeconds = 0.3;
    // Room for rounding in a resampled length.
    constexpr double slackSeconds = 0.05;

    const auto peak = [](const sorvan::match::Audio& a) {
        float p = 0.0f;
        for (const auto* channel : {&a.left, &a.right})
            for (const float v : *channel)
                p = std::max(p, std::abs(v));
        return p;
    };
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    if (!(peak(dry.audio) >= quietestPeak))
        return "The dry bounce is silent (its peak is below " + minus +
               "60 dB): there is nothing to play through the reverb.";
    const float wetPeak = peak(wet.audio);
    if (!(wetPeak >= quietestPeak))
        return "The reverb bounce is silent (its peak is below " + minus +
               "60 dB): there is nothing to match.";
    if (wet.tailSeconds < shortestTailSeconds)
        return "The reverb bounce is too short to hold a decay: it needs at least 0.3 s of sound.";
    // Where the dry sound ends, above the dry bounce's own floor: a noisy source's floor
    // is no sound that the reverb bounce must outlast.
    const double drySoundEnds = soundEndsSeconds(dry.audio);
    const double wetSeconds = double(wet.audio.left.size()) / wet.audio.sampleRate;
    if (wetSeconds + slackSeconds < drySoundEnds)
        return "The reverb bounce ends before the dry sound does: bounce it for at least as long as the dry "
               "file.";
    // The tail the match can fit: from its top down to the bounce's floor, its end, a drop
    // out or the start of a fade-out. One that falls into digital silence, or sinks into its
    // floor by 35 dB, is enough however soon the bounce ends or fades after that; one faded out
    // while its tail still falls needs 20 dB above its fade, and one stopped so 30 dB.
    const auto shown = shownDecay(wet.audio, drySoundEnds);
    if (shown.enough)
        return {};
    // Exporting longer, or without a fade that begins on the floor, cannot lift a tail out of
    // its floor.
    if (shown.onFloor || shown.sunk)
        return floorProblem(shown.db);
    // A fade that begins while the tail still falls is what the user added and can take away:
    // the export without it is what the check must see.
    if (shown.faded)
        return "The reverb bounce fades out while its tail still sounds: export it without the fade-out, "
               "until the reverb has died away.";
    return "The reverb bounce ends while its tail still sounds: export it until the reverb has died away.";
}

juce::String sorvan::match::floorProblem(double shownDb)
{
    const auto needed = juce::String(juce::roundToInt(floorTailDecayDb)) + " dB";
    const auto helps = ": use a quieter source or chain, or make the reverb louder.";
    // Whole decibels, rounded down: a tail short of the figure never reads as reaching it.
    const int shown = int(std::floor(std::max(shownDb, 0.0)));
    if (shown < 1)
        return "The reverb bounce's tail hardly rises above its noise floor, and the match needs " + needed +
               " of decay" + helps;
    return "The reverb bounce's tail shows only " + juce::String(shown) +
           " dB of decay above its noise floor, and the match needs " + needed + helps;
}

juce::String sorvan::match::resultProblem(const Result&, const MatchClip&, const MatchClip&)
{
    return {};
}

std::array<bool, 9> sorvan::match::namedOctaves(const Result&)
{
    return {};
}

juce::String sorvan::match::unreadText(const Result&)
{
    return {};
}

bool sorvan::match::usableResult(const Result& result)
{
    if (!std::isfinite(result.differenceDb) || !std::isfinite(result.gainDb))
        return false;
    for (const auto& field : sorvan::match::fields())
        if (!std::isfinite(field.get(result.params)))
            return false;
    return true;
}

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
    // A pair that cannot be matched is refused before anything starts, and says why.
    if (const auto problem = sorvan::match::pairProblem(*dryBox->clip, *wetBox->clip); problem.isNotEmpty())
    {
        result.reset();
        status = problem;
        updateButtons();
        repaint();
        return;
    }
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
