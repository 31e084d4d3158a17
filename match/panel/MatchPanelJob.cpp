#include "match/panel/MatchPanel.h"

#include "match/search/MatchedPreset.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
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

// Whether the reverb bounce stops while its tail still sounds, judged from its last second
// alone (all of a shorter bounce; one pass, whatever the clip's length) against the clip's
// sample peak. A bounce exported until its tail has died away ends in digital silence, in
// dither or in its chain's noise floor, and a floor holds its level; a tail cut short still
// falls, or the sound itself still plays. The last second is measured in four quarters, each
// as its mean power over both channels: when the four agree, the last quarter is the bounce's
// floor. The end still sounds when the last quarter lies within 60 dB of the peak (the search
// follows each band down to 55 dB under its peak: a tail that far down has died away, whatever
// follows) and either lies within 25 dB of the peak (no export's floor is that loud) or the
// quarters differ by more than 3 dB (the level still falls: a tail, not a floor). A gate or
// fade over the last 50 ms moves the last quarter by less than 1 dB. Over the engine's own
// rooms and halls (decays of 0.5 to 10 s, lows up to 20 s; with and without the dry sound;
// into silence, dither or noise at -60 to -80 dBFS; peaks at -1 and -24 dBFS; 8 and 48 kHz),
// bounces exported until the tail had died away ended 60 dB or more under their peak, or 30 dB
// or more with quarters within 1.6 dB of each other; bounces cut 0.1 to 1 s after the dry
// sound, their tail still above the floor, ended 10 dB or more above the 60 dB line and 2.3 dB
// or more past one of the other two lines.
bool endsWhileSounding(const sorvan::match::Audio& wet, float peak)
{
    constexpr double diedAwayDb = -60.0;
    constexpr double playingDb = -25.0;
    constexpr double floorSpreadDb = 3.0;

    const size_t n = std::min(wet.left.size(), wet.right.size());
    const auto span = size_t(wet.sampleRate > 0.0 ? std::min(wet.sampleRate, double(n)) : 0.0);
    if (span < 4 || !(peak > 0.0f))
        return false;
    std::array<double, 4> levelDb{};
    for (size_t q = 0; q < 4; ++q)
    {
        const size_t from = n - span + q * span / 4, to = n - span + (q + 1) * span / 4;
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += double(wet.left[i]) * wet.left[i] + double(wet.right[i]) * wet.right[i];
        levelDb[q] = 10.0 * std::log10(std::max(sum / double(2 * (to - from)), 1e-30)) -
                     20.0 * std::log10(double(peak));
    }
    const auto [quietest, loudest] = std::minmax_element(levelDb.begin(), levelDb.end());
    return levelDb[3] > diedAwayDb && (levelDb[3] > playingDb || *loudest - *quietest > floorSpreadDb);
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
    const double wetSeconds = double(wet.audio.left.size()) / wet.audio.sampleRate;
    if (wetSeconds + slackSeconds < dry.tailSeconds)
        return "The reverb bounce ends before the dry sound does: bounce it for at least as long as the dry "
               "file.";
    // Only the reverb bounce: the dry bounce may stop anywhere once its sound has ended.
    if (endsWhileSounding(wet.audio, wetPeak))
        return "The reverb bounce ends while its tail still sounds: export it until the reverb has died "
               "away.";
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
