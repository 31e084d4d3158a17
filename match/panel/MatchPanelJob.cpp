#include "match/panel/MatchPanel.h"

#include "match/search/Clips.h"
#include "match/search/EnvelopeAnalyser.h"
#include "match/search/MatchedPreset.h"
#include "match/search/ResponseDecay.h"
#include "match/search/SearchSpace.h"
#include "match/search/ShownTail.h"

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct ResamplerCloser
{
    void operator()(SwrContext* s) const { swr_free(&s); }
};
} // namespace

sorvan::match::Audio sorvan::match::resampled(const Audio& wet, double rate, const StopHook& stop)
{
    const double ratio = wet.sampleRate / rate;
    const auto length = std::int64_t(double(wet.left.size()) / ratio);
    // A clip holds at most 60 s and rates stay within the loader's, so this fits an int.
    const int n = int(std::clamp<std::int64_t>(length, 0, std::numeric_limits<int>::max()));
    // Filled block by block as it converts: a minute at 768 kHz is 368 MB, which a stop asked
    // early never has to clear.
    Audio out{{}, {}, rate};
    out.left.reserve(static_cast<size_t>(n));
    out.right.reserve(static_cast<size_t>(n));
    // Both channels through one band-limited converter: what the bounce holds passes, and
    // nothing is added above it. An interpolator leaves images of the band below the
    // bounce's Nyquist frequency, which the octaves above would read as a decay.
    SwrContext* made = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    std::unique_ptr<SwrContext, ResamplerCloser> converter;
    if (n > 0 && swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLTP, int(std::lround(rate)), &stereo,
                                     AV_SAMPLE_FMT_FLTP, int(std::lround(wet.sampleRate)), 0, nullptr) >= 0)
        converter.reset(made);
    // Twice the converter's default filter length: what it leaks above the bounce's Nyquist
    // frequency lies more than 100 dB under what it passes from half an octave over it, and
    // 35 dB under within a few per cent of it.
    if (converter != nullptr)
        av_opt_set_int(converter.get(), "filter_size", 64, 0);
    if (converter != nullptr && swr_init(converter.get()) >= 0)
    {
        // In blocks of no more than `block` samples in or out, each given no more room than it
        // can fill: the converter then works through one block at a time (handed the whole
        // clip's room, it took many times as long), and the stop is looked at as often
        // whichever way the rate goes (a block of input from 8 kHz is 96 of output at 768 kHz).
        // It holds its filter's length back until the end and hands it over when flushed, so
        // the output starts with the input's first sample.
        constexpr int block = 1 << 16;
        const int input = int(std::min<std::size_t>(wet.left.size(), std::numeric_limits<int>::max()));
        const int perBlock = int(std::clamp(double(block) * std::min(ratio, 1.0), 1.0, double(block)));
        int done = 0;
        for (int from = 0; done < n;)
        {
            // Told to stop, it returns what it has: no one reads it.
            if (stopRequested(stop))
                return out;
            const int count = std::min(perBlock, input - from);
            const float* in[] = {wet.left.data() + from, wet.right.data() + from};
            const int room = std::min(n - done, swr_get_out_samples(converter.get(), std::max(count, 0)));
            out.left.resize(static_cast<size_t>(done + std::max(room, 0)));
            out.right.resize(static_cast<size_t>(done + std::max(room, 0)));
            float* to[] = {out.left.data() + done, out.right.data() + done};
            const int got = swr_convert(converter.get(), reinterpret_cast<std::uint8_t**>(to), room,
                                        count > 0 ? reinterpret_cast<const std::uint8_t**>(in) : nullptr,
                                        std::max(count, 0));
            done += std::max(got, 0);
            out.left.resize(static_cast<size_t>(done));
            out.right.resize(static_cast<size_t>(done));
            if (got <= 0 && count <= 0)
                break;
            from += std::max(count, 0);
        }
    }
    // Anything the converter did not give (none where it ran) stays silent.
    out.left.resize(static_cast<size_t>(n));
    out.right.resize(static_cast<size_t>(n));
    return out;
}

namespace
{
// A tail line this much shorter than the shortest decay is one the reverb cannot ring within
// the match's 15 %: the line's own reading wanders by a tenth or so.
constexpr double lineUnderShortest = 0.8;
juce::String shorterThanShortest()
{
    return "The other reverb dies away more than 15 % faster than the shortest decay Sorvan makes (0.3 s), "
           "so no setting can match it.";
}
// A dry sound that rings on this long under the point where it is taken to end carries its own
// ring into the reverb bounce's tail.
constexpr double ringsOnSeconds = 0.3;
// The decay a bounce rung out shows as a whole (shownDecay's most).
constexpr double wholeTailDb = 55.0;
// How far past the check's bar a tail must show above its floor for the floor not to be
// blamed after the search.
constexpr double floorClearedByDb = 5.0;

// What limits the tail a reverb bounce shows, by how it ends, and what helps.
juce::String endingProblem(const sorvan::match::ShownDecay& shown)
{
    // Exporting longer or otherwise shows no more of a tail that is over this soon.
    if (shown.tooShort)
        return shorterThanShortest();
    // A fade is what the user added and can take away: the export without it is what the
    // check must see, whatever the tail before it seems to hold.
    if (shown.faded)
        return sorvan::match::fadeProblem(shown, true);
    // Exporting longer cannot lift a tail out of its floor.
    if (shown.onFloor || shown.sunk)
        return sorvan::match::floorProblem(shown.db, shown.ditherBits);
    // A fade-out too short to tell from a cut reads as one: the export the check must see is
    // the whole tail, so the advice says to leave any fade-out off, or a user who faded keeps it.
    return "The reverb bounce ends while its tail still sounds: export it until the reverb has died away, "
           "with no fade-out.";
}

// After the search, a floor the check let through can still hide the main decay. Its figure
// met the check's bar, so telling how little it shows against that bar would contradict itself:
// say what the floor hides instead.
juce::String floorHidesMainDecay(int ditherBits)
{
    if (ditherBits > 0)
        return "The reverb bounce's tail sinks into the dither of its " + juce::String(ditherBits) +
               "-bit export before its decay at 1 kHz can be read: export it at 24-bit or as floats.";
    return "The reverb bounce's tail sinks into its noise floor before its decay at 1 kHz can be read: use a "
           "quieter source or chain, or make the reverb louder.";
}

// What hides the main decay where the bounces carry too little of its octave, or only a few
// partials: more of it helps.
juce::String tooLittleAtMainBand()
{
    return "The bounces hold too little at 1 kHz to show the reverb's decay there: bounce a sound with "
           "more in the middle of the range, and the same through the reverb.";
}

// Below -60 dBFS a bounce is silence or dither: a search on it measures its own floor.
constexpr float quietestPeak = 0.001f;

float peakOf(const sorvan::match::Audio& a)
{
    float p = 0.0f;
    for (const auto* channel : {&a.left, &a.right})
        for (const float v : *channel)
            p = std::max(p, std::abs(v));
    return p;
}

juce::String octaveName(std::size_t band)
{
    const double hz = double(sorvan::match::octaveCentreHz(int(band)));
    return hz >= 1000.0 ? juce::String(int(hz / 1000.0)) + " kHz" : juce::String(int(hz)) + " Hz";
}
} // namespace

juce::String sorvan::match::pairProblem(const MatchClip& dry, const MatchClip& wet, const StopHook& stop,
                                        std::optional<ResponseDecay>* response, const MatchClip* exported)
{
    // Above +60 dBFS it is no mix, however hot: a float export scaled far beyond full scale
    // (a wrong gain or a misread format) whose levels the analysis does not hold.
    constexpr float loudestPeak = 1000.0f;
    // Room for rounding in a resampled length.
    constexpr double slackSeconds = 0.05;

    const auto peak = peakOf;
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    const auto tooLoud = [](const char* bounce) {
        return juce::String(bounce) +
               " is far louder than any mix (its peak is above +60 dB): export it again at the level it "
               "plays at.";
    };
    const float dryPeak = peak(dry.audio);
    if (!(dryPeak >= quietestPeak))
        return "The dry bounce is silent (its peak is below " + minus +
               "60 dB): there is nothing to play through the reverb.";
    if (dryPeak > loudestPeak)
        return tooLoud("The dry bounce");
    const float wetPeak = peak(wet.audio);
    // A bounce that sounds at its own rate but not at the dry bounce's holds all it has above
    // the band the dry rate carries: the dry sound bounced at its rate has that band too.
    if (!(wetPeak >= quietestPeak) && exported != nullptr && peak(exported->audio) >= quietestPeak)
        return "Brought to the dry bounce's rate (" + kiloHertz(dry.audio.sampleRate) +
               "), the reverb bounce is silent: all it holds lies above " +
               kiloHertz(dry.audio.sampleRate / 2.0) +
               ". Bounce the dry sound at the reverb bounce's rate (" +
               kiloHertz(exported->audio.sampleRate) + ").";
    if (!(wetPeak >= quietestPeak))
        return "The reverb bounce is silent (its peak is below " + minus +
               "60 dB): there is nothing to match.";
    if (wetPeak > loudestPeak)
        return tooLoud("The reverb bounce");
    // Where the dry sound ends, above the dry bounce's own floor: a noisy source's floor
    // is no sound that the reverb bounce must outlast.
    const double drySoundEnds = soundEndsSeconds(dry.audio);
    const double wetSeconds = double(wet.audio.left.size()) / wet.audio.sampleRate;
    const bool wetOutlastsDry = wetSeconds + slackSeconds >= drySoundEnds;
    // The reverb's own decay per octave, where its response reads (0 elsewhere): a tail that
    // bends down to it is no fade.
    std::array<double, 9> reverbSeconds{};
    // A reverb shorter than any setting is told so before anything about how its bounce ends:
    // its tail may fall in steps, sink into a floor or be over too soon to show a decay, and
    // no other export of it gets it matched. Its response tells it whatever that tail looks
    // like (a bounce that stops before its dry sound gives no response of the reverb's).
    if (wetOutlastsDry && readsResponse(dry, wet) && dry.audio.sampleRate == wet.audio.sampleRate)
    {
        const auto read = responseDecay(dry.audio, wet.audio, stop);
        if (stopRequested(stop))
            return {};
        if (response != nullptr)
            *response = read;
        // Notes that ring on only lengthen the decay read through them: one read shorter than
        // any setting even so is the reverb's, or longer.
        if (respondsShorterThanAnySetting(read.seconds[mainDecayBand]))
            return shorterThanShortest();
        reverbSeconds = read.reverbDecay();
    }
    // A reverb bounce audible for less than the shortest decay the reverb sets holds no decay.
    if (wet.tailSeconds < shortestDecaySeconds)
        return "The reverb bounce is too short to hold a decay: it needs at least 0.3 s of sound.";
    if (!wetOutlastsDry)
        return "The reverb bounce ends before the dry sound does: bounce it for at least as long as the dry "
               "file.";
    // The tail the match can fit: from its top down to the bounce's floor, its end, a drop
    // out or the start of a fade-out. One that falls into digital silence, or sinks into its
    // floor by 35 dB, is enough however soon the bounce ends or fades after that; one faded out
    // while its tail still falls needs 20 dB above its fade, and one stopped so 30 dB.
    const auto shown = shownDecay(wet.audio, drySoundEnds, &dry.audio, &reverbSeconds, stop);
    if (stopRequested(stop))
        return {};
    // However much of it shows, a tail over sooner than the shortest decay is one no setting
    // rings: searched, its decay would be the seed's guess.
    if (shown.enough && !shown.tooShort)
        return {};
    return endingProblem(shown);
}

bool sorvan::match::looksSwapped(const MatchClip& dry, const MatchClip& wet)
{
    // Sounding on is measured to the sample; this leaves the rounding of two exports of one
    // sound, while the shortest room still rings on for a tenth of a second.
    constexpr double longerBy = 0.05;
    const double wetSeconds = double(wet.audio.left.size()) / wet.audio.sampleRate;
    if (!(dry.tailSeconds > wet.tailSeconds + longerBy) || wetSeconds < dry.tailSeconds)
        return false;
    // A silent bounce, in either box, is told so by the check: swapped, it would still be.
    return peakOf(dry.audio) >= quietestPeak && peakOf(wet.audio) >= quietestPeak;
}

juce::String sorvan::match::swappedText()
{
    return "The boxes look swapped: the bounce in DRY sounds on longer than the one in REVERB, as a "
           "reverb's does. SWAP exchanges them, or MATCH matches them as they are.";
}

juce::String sorvan::match::floorProblem(double shownDb, int ditherBits)
{
    const auto needed = juce::String(juce::roundToInt(floorTailDecayDb)) + " dB";
    // The dither of a short word is the export's own floor: a longer word takes it away.
    const auto floor = ditherBits > 0 ? "the dither of its " + juce::String(ditherBits) + "-bit export"
                                      : juce::String("its noise floor");
    const auto helps = ditherBits > 0
                           ? juce::String(": export it at 24-bit or as floats.")
                           : juce::String(": use a quieter source or chain, or make the reverb louder.");
    // Whole decibels, rounded down: a tail short of the figure never reads as reaching it.
    const int shown = int(std::floor(std::max(shownDb, 0.0)));
    if (shown < 1)
        return "The reverb bounce's tail hardly rises above " + floor + ", and the match needs " + needed +
               " of decay" + helps;
    return "The reverb bounce's tail shows only " + juce::String(shown) + " dB of decay above " + floor +
           ", and the match needs " + needed + helps;
}

juce::String sorvan::match::fadeProblem(const ShownDecay& shown, bool figure)
{
    if (!(shown.onFloor || shown.sunk))
        return "The reverb bounce fades out while its tail still sounds: export it without the fade-out, "
               "until the reverb has died away.";
    // Told of the floor alone, a user whose tail had none (one falling in steps, or beating,
    // holds its level over the 0.2 s before a fade as a floor does) exported it louder and was
    // told the same again.
    const auto start =
        figure ? "The reverb bounce fades out when its tail shows only " +
                     juce::String(int(std::floor(std::max(shown.db, 0.0)))) +
                     " dB of decay, and the match needs " + juce::String(juce::roundToInt(floorTailDecayDb)) +
                     " dB"
               : juce::String("The reverb bounce fades out before its decay at 1 kHz can be read");
    const auto floor = shown.ditherBits > 0
                           ? "the dither of its " + juce::String(shown.ditherBits) +
                                 "-bit export first, export it at 24-bit or as floats"
                           : juce::String("a noise floor first, use a quieter source or chain, "
                                          "or make the reverb louder");
    return start + ": export it without the fade-out, until the reverb has died away (where it sinks into " +
           floor + ").";
}

bool sorvan::match::readsResponse(const MatchClip& dry, const MatchClip& wet)
{
    return !dry.lossy && !wet.lossy;
}

juce::String sorvan::match::resultProblem(const Result& result, const Audio& dry, const Audio& wet)
{
    // The shortest setting fits such a reverb best of all settings, and may even compare well,
    // but it rings longer than the reverb does: applying it would not match.
    if (ringsShorterThanAnySetting(result))
        return shorterThanShortest() + " Your settings are as they were.";
    if (!unreadBands(result)[mainDecayBand])
        return {};
    const auto cause = [&]() -> juce::String {
        // A reverb shorter than any the engine sets is told so first, whatever else the
        // bounces show: no other advice, followed, gets it matched.
        std::array<double, 9> reverbSeconds{};
        for (std::size_t k = 0; k < reverbSeconds.size(); ++k)
            reverbSeconds[k] = double(result.responseSeconds[k]);
        const auto shown = shownDecay(wet, soundEndsSeconds(dry), &dry, &reverbSeconds);
        const double tailSeconds = result.shownSeconds[mainDecayBand];
        if (shown.tooShort || (tailSeconds > 0.0 && tailSeconds < lineUnderShortest * shortestDecaySeconds))
            return shorterThanShortest();
        // Where nothing but the few partials the dry sound holds at 1 kHz leaves it unread (the
        // searches agree there), no ring, floor or end of the bounce is to blame.
        auto withoutThin = result;
        withoutThin.thin[mainDecayBand] = false;
        if (!unreadBands(withoutThin)[mainDecayBand])
            return tooLittleAtMainBand();
        if (drySoundRingsSeconds(dry) >= ringsOnSeconds)
            return "The dry sound rings on after its notes end, and its ring hides the reverb's decay at 1 "
                   "kHz: "
                   "bounce it with the notes cut short at their end (no long release or sustain pedal), and "
                   "the "
                   "same through the reverb.";
        // A bounce that shows its whole tail hides it by what it holds; one that shows less than
        // its whole tail is told what limits it: its floor, its fade or its end.
        if (shown.onFloor || shown.sunk)
        {
            // A noise floor left this far under the tail, as one lowered past what the check
            // asked is, hides no more than a clean export's end: blaming it again sends the
            // user round, lowering a floor that is not what leaves the octave open. A short
            // word's dither is still worth taking away: a longer word has none.
            if (shown.ditherBits > 0 || shown.db < floorTailDecayDb + floorClearedByDb)
                return shown.faded ? sorvan::match::fadeProblem(shown, false)
                                   : floorHidesMainDecay(shown.ditherBits);
        }
        else if (shown.faded || (shown.db < wholeTailDb && !shown.diesAway))
            return endingProblem(shown);
        // The dry sound already stops short (it does not ring on) and the bounce shows the
        // whole tail: where the octave carries too little to be compared, or its energy sits on
        // a few partials, more of it helps; where it was compared, no other bounce of the same
        // kind is sure to show more.
        if (std::isnan(result.decayLeeway[mainDecayBand]) || result.thin[mainDecayBand])
            return tooLittleAtMainBand();
        return "The bounces show the reverb's whole decay, but not clearly enough at 1 kHz for the match to "
               "tell it from one 15 % longer or shorter.";
    };
    return cause() + " Your settings are as they were.";
}

std::array<bool, 9> sorvan::match::namedOctaves(const Result& result)
{
    auto named = unreadBands(result);
    // The lowest and the highest octave hold too little of most sounds to name.
    named[0] = named[8] = false;
    return named;
}

juce::String sorvan::match::unreadText(const Result& result)
{
    const auto named = namedOctaves(result);
    juce::StringArray names;
    for (std::size_t k = 0; k < named.size(); ++k)
        if (named[k])
            names.add(octaveName(k));
    if (names.isEmpty())
        return {};
    juce::String list = names[0];
    for (int i = 1; i < names.size(); ++i)
        list << (i + 1 == names.size() ? " and " : ", ") << names[i];
    return names.size() == 1
               ? " The bounces don't show the decay at " + list + " clearly: that octave is a guess."
               : " The bounces don't show the decay at " + list + " clearly: those octaves are a guess.";
}

MatchPanel::Job::Job(std::shared_ptr<const MatchClip> dryBounce, std::shared_ptr<const MatchClip> wetBounce,
                     sorvan::match::Options o)
    : juce::Thread("Sorvan match"), dryClip(std::move(dryBounce)), wetClip(std::move(wetBounce)),
      options(std::move(o))
{
    installHooks();
}

MatchPanel::Job::Job(sorvan::match::Audio dryAudio, sorvan::match::Audio wetAudio, sorvan::match::Options o)
    : juce::Thread("Sorvan match"), dry(std::make_shared<const sorvan::match::Audio>(std::move(dryAudio))),
      wet(std::make_shared<const sorvan::match::Audio>(std::move(wetAudio))), options(std::move(o))
{
    installHooks();
}

void MatchPanel::Job::installHooks()
{
    // Every search of the match in one bar: the running one's share after those done. The
    // figure is the best of the searches done where the running one has not come as close yet.
    options.progress = [this](float fraction, float figure) {
        const int count = std::max(searches.load(std::memory_order_relaxed), 1);
        progress.store((float(search.load(std::memory_order_relaxed)) + fraction) / float(count));
        differenceDb.store(bestBefore > 0.0f && !(figure < bestBefore) ? bestBefore : figure);
        return !threadShouldExit();
    };
    options.shouldStop = [this] { return threadShouldExit(); };
    // A pair at a high rate is searched at the working rate: both bounces through the same
    // converter that brings the reverb bounce to the dry bounce's rate.
    options.resample = sorvan::match::resampled;
}

MatchPanel::Job::~Job()
{
    // Never killed: the search's worker threads may still read this job's audio.
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void MatchPanel::Job::run()
{
    if (dryClip != nullptr && wetClip != nullptr)
    {
        // The reverb bounce as the search reads it, at the dry bounce's rate: the check judges
        // that, not what the search will never see (a sound above the dry rate's band, gone
        // once converted). The clip itself where the rates agree.
        std::shared_ptr<const MatchClip> read = wetClip;
        if (wetClip->audio.sampleRate != dryClip->audio.sampleRate && !wetClip->audio.left.empty())
        {
            auto converted = std::make_shared<MatchClip>();
            converted->name = wetClip->name;
            converted->truncated = wetClip->truncated;
            converted->lossy = wetClip->lossy;
            converted->audio =
                sorvan::match::resampled(wetClip->audio, dryClip->audio.sampleRate, options.shouldStop);
            if (!threadShouldExit())
                converted->tailSeconds = MatchClip::tailSecondsOf(converted->audio);
            read = std::move(converted);
        }
        // A pair that cannot be matched is refused before anything is searched, and says why.
        if (!threadShouldExit())
            refusal = sorvan::match::pairProblem(*dryClip, *read, options.shouldStop, &response,
                                                 read != wetClip ? wetClip.get() : nullptr);
        if (refusal.isNotEmpty() || threadShouldExit())
        {
            result.stopped = refusal.isEmpty();
            done.store(true, std::memory_order_release);
            return;
        }
        readsResponse = sorvan::match::readsResponse(*dryClip, *read);
        // The search reads the tail's end as the check did.
        if (response.has_value())
            options.reverbSeconds = response->reverbDecay();
        dry = std::shared_ptr<const sorvan::match::Audio>(dryClip, &dryClip->audio);
        wet = std::shared_ptr<const sorvan::match::Audio>(read, &read->audio);
    }
    // The response settles every search's result: read once, before them, where the check
    // did not read it (a reverb bounce brought to the dry bounce's rate). Which octaves it
    // reads says how many searches the match needs.
    if (readsResponse && !response.has_value() && dry->sampleRate == wet->sampleRate && !threadShouldExit())
        response = sorvan::match::responseDecay(*dry, *wet, options.shouldStop);
    std::array<double, 9> read{};
    if (readsResponse && response.has_value())
        read = response->reverbDecay();
    const double wetRate = options.wetRate > 0.0 ? options.wetRate : wet->sampleRate;
    const int count = sorvan::match::searchesNeeded(read, 0.5 * std::min(dry->sampleRate, wetRate));
    // Octaves the dry sound holds only a few partials of are told whatever the searches find.
    std::array<bool, 9> thin{};
    if (!threadShouldExit())
        thin = sorvan::match::thinOctaves(sorvan::match::dryBandwidthHz(*dry, options.shouldStop));
    // No search starts once the job has been told to stop, however far it had read.
    if (threadShouldExit())
    {
        result.stopped = true;
        done.store(true, std::memory_order_release);
        return;
    }
    searches.store(count, std::memory_order_relaxed);
    searching.store(true, std::memory_order_release);
    // One analysis of the pair serves every search: only the seed differs between them.
    const auto pair = sorvan::match::analysedPair(*dry, *wet, options);
    std::vector<sorvan::match::Result> settled;
    for (int i = 0; i < count && !threadShouldExit(); ++i)
    {
        search.store(i, std::memory_order_relaxed);
        // A copy with the search's own seed: the options stay as the panel handed them.
        auto own = options;
        own.seed = sorvan::match::searchSeed(options.seed, i);
        auto found = sorvan::match::match(pair, *dry, *wet, own);
        settle(found);
        if (found.stopped)
        {
            result = found;
            break;
        }
        if (sorvan::match::usableResult(found) && (bestBefore <= 0.0f || found.differenceDb < bestBefore))
            bestBefore = found.differenceDb;
        settled.push_back(std::move(found));
    }
    if (!threadShouldExit() && !result.stopped)
    {
        result = sorvan::match::agreedResult(settled, wet->sampleRate, options.calmHighs, options.shouldStop);
        result.thin = thin;
        refuse();
    }
    if (threadShouldExit())
        result.stopped = true;
    done.store(true, std::memory_order_release);
}

void MatchPanel::Job::settle(sorvan::match::Result& found)
{
    // What the bounces could not pin down is told from the clips the search had; a result
    // that stopped or is no number says nothing of them.
    if (found.stopped || !sorvan::match::usableResult(found) || !readsResponse)
        return;
    // The search's decay settles on the reverb's own response wherever the bounces give it,
    // before anything is judged or applied.
    if (!response.has_value())
        sorvan::match::settleResult(found, *dry, *wet, options.calmHighs, options.shouldStop);
    else
        sorvan::match::settleResult(found, *response, wet->sampleRate, options.calmHighs, options.shouldStop);
    if (threadShouldExit())
        found.stopped = true;
}

void MatchPanel::Job::refuse()
{
    if (!result.stopped && sorvan::match::usableResult(result))
        refusal = sorvan::match::resultProblem(result, *dry, *wet);
}

void MatchPanel::Job::judge()
{
    settle(result);
    refuse();
}

int MatchPanel::searchThreads()
{
    return std::max(juce::SystemStats::getNumCpus(), 2) - 1;
}

void MatchPanel::startMatch()
{
    if (job != nullptr || !dryBox->clip || !wetBox->clip)
        return;
    if (!startTaken)
    {
        start = processor.readParams();
        startTaken = true;
    }

    sorvan::match::Options options;
    options.start = start;
    options.threads = searchThreads();
    options.budget = budget;
    options.calmHighs = processor.calmHighs.load(std::memory_order_relaxed);
    options.seed = seed;
    options.wetRate = wetBox->clip->audio.sampleRate;

    result.reset();
    status = {};
    progress = 0.0f;
    difference = 0.0f;
    startedAt = juce::Time::getMillisecondCounterHiRes();
    reading = true;
    search = 0;
    searches = sorvan::match::searchesKnown(*dryBox->clip, *wetBox->clip);
    expectedEndMs = startedAt + 1000.0 * sorvan::match::expectedMatchSeconds(*dryBox->clip, *wetBox->clip,
                                                                             options.threads, searches);
    expectedSearchMs =
        1000.0 * (sorvan::match::expectedMatchSeconds(*dryBox->clip, *wetBox->clip, options.threads, 1) -
                  sorvan::match::expectedMatchSeconds(*dryBox->clip, *wetBox->clip, options.threads, 0));

    // The clips go to the job as the boxes hold them: checking the pair and resampling read
    // a minute of audio at up to 768 kHz, which the window must not wait for, nor for a copy.
    job = std::make_unique<Job>(dryBox->clip, wetBox->clip, std::move(options));
    job->startThread(juce::Thread::Priority::low);
    startTimerHz(12);
    shown = shownNow();
    shownAtMs = startedAt;
    updateButtons();
    repaint();
}
