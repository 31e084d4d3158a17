// Note onsets. Five rules look at every frame of the walk and complement each other: the
// gate finds the first sound after silence, the transient rule a jump of the peak, the
// brightness rule a step in the energy of the high bands (notes that start under others),
// the flux rule a peak of spectral novelty, and the partial-change rule a legato step of
// pitch. All share lastHitTime to keep onsets at least 60 ms apart.

#include "ui/live/LiveSound.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Edges of the brightness bands (Hz); the last band is everything above 10 kHz. */
constexpr double brightEdges[]{2500.0, 4000.0, 6300.0, 10000.0};

// C++'s % keeps the sign of the dividend, so the second + n brings a negative index back into the
// ring: wrap(-1, 10) is 9. Callers can therefore step backwards from a write index without a
// check.
int wrap(int i, int n)
{
    return ((i % n) + n) % n;
}
} // namespace

// A peak of zero skips the logarithm, which would give minus infinity, and lands on the same −100
// dB floor as other tiny peaks.
float LiveSound::peakDb(float peak)
{
    return peak > 0.0f ? std::max(20.0f * std::log10(peak), -100.0f) : -100.0f;
}

// Moving lastHitTime here means that a hit from one rule at once holds back the rules that run
// after it in the same frame, so the order of the rules in findOnsets decides which one dates a
// note.
void LiveSound::addHit(double time, float strength)
{
    hits.push_back({time, strength});
    lastHitTime = time;
}

// Expects the magnitudes of the frame ending at nextFramePos in fftData and its samples in
// inputCopy. It must run once per frame, in order, because each call moves the spectrum, level and
// flux histories on by one step and the late flux verdict relies on the frame before.
void LiveSound::findOnsets(float peak, double t, double now, std::int64_t total, double sr)
{
    const float* mag = fftData.data();
    const bool loud = peak > quietPeak;
    // Maps −45 dBFS, the quietPeak level, to 0 and full scale to 1; a peak of −22.5 dBFS gives
    // 0.5.
    const float strength = std::clamp((peakDb(peak) + 45.0f) / 45.0f, 0.0f, 1.0f);

    float power = 0.0f;
    float largest = -1e9f;
    for (int k = 0; k < binCount; ++k)
    {
        const float m = mag[firstBin + k];
        power += m * m;
        spectrumDb[static_cast<std::size_t>(k)] = 20.0f * std::log10(m + 1e-9f);
        largest = std::max(largest, spectrumDb[static_cast<std::size_t>(k)]);
    }
    // Raising everything to within 50 dB of the strongest bin keeps noise far below the sound from
    // counting as novelty.
    for (auto& db : spectrumDb)
        db = std::max(db, largest - 50.0f);
    const float frameDb = 10.0f * std::log10(power + 1e-12f);
    // The loudest of the three frames before this one, less 3 dB. It has to be read before
    // levelRing takes the present level. A frame below it is decaying, which silences its flux and
    // blocks a partial change.
    const float recent = std::max({levelRing[static_cast<std::size_t>(wrap(historyIndex - 1, 10))],
                                   levelRing[static_cast<std::size_t>(wrap(historyIndex - 2, 10))],
                                   levelRing[static_cast<std::size_t>(wrap(historyIndex - 3, 10))]}) -
                         3.0f;

    // Novelty is the mean over the bins of how far each rises more than 6 dB above the highest
    // value that it or a direct neighbour had in the last ten frames. Looking at the neighbours
    // lets a partial drift by one bin without counting. If a tenth of the bins stand 16 dB above
    // their reference, the flux is (16 − 6) / 10 = 1. Until ten frames are stored it stays 0.
    float flux = 0.0f;
    if (historyCount == 10 && binCount > 0)
    {
        double sum = 0.0;
        for (int k = 0; k < binCount; ++k)
        {
            const int lo = std::max(k, 1) - 1;
            const int hi = std::min(k + 1, binCount - 1);
            float ref = -200.0f;
            for (const auto& s : spectrumHistory)
                for (int b = lo; b <= hi; ++b)
                    ref = std::max(ref, s[static_cast<std::size_t>(b)]);
            sum += std::max(0.0f, spectrumDb[static_cast<std::size_t>(k)] - ref - 6.0f);
        }
        flux = static_cast<float>(sum / binCount);
    }
    // Stored only after the comparison above, otherwise the frame would be its own reference and
    // the flux would be zero.
    std::copy(spectrumDb.begin(), spectrumDb.end(),
              spectrumHistory[static_cast<std::size_t>(historyIndex)].begin());
    levelRing[static_cast<std::size_t>(historyIndex)] = frameDb;
    historyIndex = (historyIndex + 1) % 10;
    historyCount = std::min(historyCount, 9) + 1;

    // The median covers up to 24 earlier frames and not the present one, which is appended at the
    // end of the call, so a burst cannot raise its own threshold. The sort works on a copy because
    // fluxHistory must stay in time order for its oldest entry to be dropped.
    fluxSorted.assign(fluxHistory.begin(), fluxHistory.end());
    std::sort(fluxSorted.begin(), fluxSorted.end());
    const float median = fluxSorted.empty() ? 0.0f : fluxSorted[fluxSorted.size() / 2];
    const float threshold = std::max(3.0f * median, 0.04f);
    const float gated = frameDb < recent ? 0.0f : flux;

    // Gate. The frame's centre lies 512 to 1024 samples before a sound that starts in its
    // newest hop, so the onset is dated at the frame's first loud sample instead.
    if (loud)
    {
        // quietSince holds the time of the first quiet frame of a silence. While sound lasts it is
        // 1e9, which makes this difference hugely negative, so the gate fires once and needs at
        // least 0.1 s of quiet frames before it can fire again.
        if (t - quietSince >= 0.1)
        {
            const float* x = inputCopy.data() + copyIndex(nextFramePos - 2048);
            int first = 0;
            while (first < 2047 && std::abs(x[first]) <= quietPeak)
                ++first;
            const double onset = now - static_cast<double>(total - (nextFramePos - 2048 + first)) / sr;
            addHit(onset, strength);
            lastGateTime = onset;
        }
        quietSince = 1e9;
    }
    else
    {
        quietSince = std::min(quietSince, t);
    }

    // Runs for quiet frames too: the band filters and block rings carry over from one hop to the
    // next and need every 128-sample block in sequence.
    runBlockRules(loud, strength, now, total, sr);

    // Flux peak, judged one frame late.
    if (prevFlux > prevThreshold && prevFlux > prevPrevFlux && prevFlux >= gated && prevLoud &&
        prevFrameTime - lastHitTime >= 0.06 && prevFrameTime - lastGateTime >= 0.09 &&
        frameDb > prevFrameDb - 3.0f)
        addHit(prevFrameTime, strength);

    findPartialChange(loud, strength, frameDb, recent, now, total, sr);

    // Only now may the previous-frame values move on, since the flux test above compares three
    // successive frames.
    prevPrevFlux = prevFlux;
    prevFlux = gated;
    prevThreshold = threshold;
    prevLoud = loud;
    prevFrameDb = frameDb;
    prevFrameTime = t;
    fluxHistory.push_back(gated);
    if (fluxHistory.size() == 25)
        fluxHistory.erase(fluxHistory.begin());
}

// Sets the coefficients only, normalised by a0; the filter state is cleared by runBlockRules.
// Centre and corner frequencies are capped at 0.4 of the sample rate to stay clear of Nyquist.
void LiveSound::designBands(double sr)
{
    const auto highPass = [sr](BrightBand& band, double f) {
        const double w0 = 2.0 * juce::MathConstants<double>::pi * std::min(f, 0.4 * sr) / sr;
        // Dividing by the square root of 2 gives Q = 0.707, a Butterworth response without a
        // resonant bump at the corner.
        const double alpha = std::sin(w0) / std::sqrt(2.0);
        const double a0 = 1.0 + alpha;
        band.b0 = band.b2 = static_cast<float>((1.0 + std::cos(w0)) / 2.0 / a0);
        band.b1 = static_cast<float>(-(1.0 + std::cos(w0)) / a0);
        band.a1 = static_cast<float>(-2.0 * std::cos(w0) / a0);
        band.a2 = static_cast<float>((1.0 - alpha) / a0);
    };
    for (int b = 0; b < 3; ++b)
    {
        auto& band = bands[static_cast<std::size_t>(b)];
        const double lo = brightEdges[b];
        const double hi = brightEdges[b + 1];
        // A band whose upper edge comes too near Nyquist becomes a high-pass from its lower edge.
        // At 22050 Hz the limit is 9922.5 Hz, so the 6300 to 10000 Hz band is changed in this way.
        if (hi >= 0.45 * sr)
        {
            highPass(band, lo);
            continue;
        }
        // Band-pass with 0 dB at its centre.
        const double fc = std::sqrt(lo * hi);
        // Centre over width: for 2500 to 4000 Hz the centre is about 3162 Hz and q about 2.1.
        const double q = fc / (hi - lo);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * std::min(fc, 0.4 * sr) / sr;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        band.b0 = static_cast<float>(alpha / a0);
        band.b1 = 0.0f;
        band.b2 = static_cast<float>(-alpha / a0);
        band.a1 = static_cast<float>(-2.0 * std::cos(w0) / a0);
        band.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
    highPass(bands[3], brightEdges[3]);
}

// Splits the hop into four 128-sample blocks, which dates onsets to about 2.7 ms at 48 kHz instead
// of a whole hop. Both rules keep their state in members, so consecutive calls must cover
// adjoining hops.
void LiveSound::runBlockRules(bool loud, float strength, double now, std::int64_t total, double sr)
{
    const float* hop = inputCopy.data() + copyIndex(nextFramePos - 512);
    for (int j = 0; j < 4; ++j)
    {
        const float* x = hop + 128 * j;
        // The time of the block's first sample, which is sample nextFramePos − 512 + 128 j of the
        // feed.
        const double tb = now - static_cast<double>(total - nextFramePos + 512 - 128 * j) / sr;

        // Transient: the 512-sample peak 12 dB above the lowest of the eight before.
        float blockPeak = 0.0f;
        for (int i = 0; i < 128; ++i)
            blockPeak = std::max(blockPeak, std::abs(x[i]));
        subPeaks[static_cast<std::size_t>(ringIndex)] = blockPeak;
        float p512 = 0.0f;
        for (int back = 0; back < 4; ++back)
            p512 = std::max(p512, subPeaks[static_cast<std::size_t>(wrap(ringIndex - back, 16))]);
        const float d = peakDb(p512);
        // Starting from d keeps the difference at zero or above. With d at −30 dB and a lowest
        // earlier window of −45 dB, the jump is 15 dB and passes.
        float low = d;
        for (int back = 1; back <= 8; ++back)
            low = std::min(low, windowPeakDb[static_cast<std::size_t>(wrap(ringIndex - back, 16))]);
        windowPeakDb[static_cast<std::size_t>(ringIndex)] = d;
        ringIndex = (ringIndex + 1) % 16;
        const bool transient = p512 > quietPeak && d - low >= 12.0f;
        // Only the step from no transient to transient counts, so a jump that stays above the
        // limit for several blocks gives one hit.
        if (transient && !wasTransient && tb > lastHitTime && tb - lastHitTime >= 0.06)
            addHit(tb, strength);
        wasTransient = transient;

        // Brightness: a rise of the high bands over riseBlocks that ended gapBlocks ago,
        // after a steady stretch, with no further rise since; the median of four bands.
        if (sr != bandSampleRate)
        {
            designBands(sr);
            bandSampleRate = sr;
            // At 48 kHz this gives 6 blocks of rise and 8 of gap. The upper limit of 32 keeps the
            // furthest look back, r + 2g = 96 blocks, inside the 128-slot rings.
            riseBlocks = std::clamp(static_cast<int>(std::lround(sr * 0.016 / 128.0)), 1, 32);
            gapBlocks = std::clamp(static_cast<int>(std::lround(sr * 0.021 / 128.0)), 1, 32);
            blockCounter = 0;
        }
        // A restart clears the filter memory but leaves the rings as they are; the warm-up test on
        // c below keeps their old contents out of the score.
        if (blockCounter == 0)
        {
            for (auto& band : bands)
                band.x1 = band.x2 = band.y1 = band.y2 = 0.0f;
            prevScore = prevPrevScore = -100.0f;
        }
        const std::int64_t c = blockCounter++;
        const int slot = static_cast<int>(c % 128);
        const int r = riseBlocks;
        const int g = gapBlocks;
        std::array<float, 4> scores;
        for (std::size_t b = 0; b < bands.size(); ++b)
        {
            auto& band = bands[b];
            float x1 = band.x1, x2 = band.x2, y1 = band.y1, y2 = band.y2;
            float sum = 0.0f;
            for (int i = 0; i < 128; ++i)
            {
                const float y = band.b0 * x[i] + band.b1 * x1 + band.b2 * x2 - band.a1 * y1 - band.a2 * y2;
                x2 = x1;
                x1 = x[i];
                y2 = y1;
                y1 = y;
                sum += y * y;
            }
            band.x1 = x1;
            band.x2 = x2;
            band.y1 = y1;
            band.y2 = y2;
            band.energy[static_cast<std::size_t>(slot)] = sum / 128.0f;
            // Averages the energy of the last r blocks, so each level covers the length of the
            // rise being looked for. The 1e-14 keeps the logarithm finite in silence.
            float s = 0.0f;
            for (int back = 0; back < r; ++back)
                s += band.energy[static_cast<std::size_t>(wrap(slot - back, 128))];
            band.levelDb[static_cast<std::size_t>(slot)] =
                10.0f * std::log10(s / static_cast<float>(r) + 1e-14f);

            const auto level = [&](int i) { return band.levelDb[static_cast<std::size_t>(wrap(i, 128))]; };
            const float l0 = level(slot);
            const float l1 = level(slot - g);
            const float l2 = level(slot - r - g);
            const float l3 = level(slot - r - 2 * g);
            // The rise from l2 to l1, less any unsteadiness before it and any further rise after
            // it. Levels of −51, −50, −40 and −39 dB, oldest first, score 10 − 1 − 1 = 8.
            scores[b] = (l1 - l2) - std::abs(l2 - l3) - std::max(0.0f, l0 - l1);
        }
        std::sort(scores.begin(), scores.end());
        // By block 2r + 2g even the oldest level read here averages only blocks filled since the
        // reset. The mean of the two middle scores lets neither one band alone make an onset nor
        // one band alone prevent it.
        const float score = c < 2 * r + 2 * g ? -100.0f : (scores[1] + scores[2]) / 2.0f;
        // The score must have peaked one block ago at 4 dB or more, so the verdict comes a block
        // late.
        if (prevScore >= 4.0f && prevPrevScore <= prevScore && score < prevScore && loud)
        {
            // Goes back to the start of the oldest block averaged into l1 when the score peaked.
            // At 48 kHz that is 14 blocks, about 37 ms before tb.
            const double to = tb - (r + g) * 128.0 / sr;
            if (to - lastHitTime >= 0.06)
                addHit(to, strength);
        }
        prevPrevScore = prevScore;
        prevScore = score;
    }
}

// Compares an 8192-sample spectrum with older ones and looks for one partial appearing while a
// steady one disappears. A new partial alone may be a note added to others, and a vanished one
// alone a note ending, so both are required.
void LiveSound::findPartialChange(bool loud, float strength, float frameDb, float recent, double now,
                                  std::int64_t total, double sr)
{
    // Every second frame.
    if (longToggle == 0)
    {
        longToggle = 1;
        return;
    }
    longToggle = 0;

    if (nextFramePos + 8192 < total)
    {
        // The long frame reaches past the copy.
        longCount = 0;
        return;
    }
    const double binHz = sr / 8192.0;
    // At 48 kHz a bin is about 5.86 Hz wide, so bins 10 to 853 are used, 844 in all. The cap of
    // 4095 keeps the range below Nyquist at low sample rates.
    const int from = std::max(static_cast<int>(60.0 / binHz), 1);
    const int bins = std::min(static_cast<int>(5000.0 / binHz), 4095) - from + 1;
    longFirstBin = from;
    // Stored spectra of another length cannot be compared bin by bin, so the history has to fill
    // again.
    if (bins != longBins)
    {
        longBins = bins;
        longCount = 0;
    }
    if (longBins <= 0)
        return;
    // The centre of the long frame, 4096 samples before its end.
    const double tl = now - static_cast<double>(total - nextFramePos) / sr - 4096.0 / sr;

    const float* x = inputCopy.data() + copyIndex(nextFramePos - 8192);
    float peak = 0.0f;
    for (int i = 0; i < 8192; ++i)
    {
        longData[static_cast<std::size_t>(i)] = x[i] * longWindow[static_cast<std::size_t>(i)];
        peak = std::max(peak, std::abs(x[i]));
    }
    if (peak < quietPeak)
    {
        longCount = 0;
        changeReported = false;
        changeStart = -1e9;
        return;
    }
    // The transform works in place, so the part beyond the samples may still hold values from the
    // previous analysis.
    std::fill(longData.begin() + 8192, longData.end(), 0.0f);
    longFft.magnitudes(longData.data());

    const auto nb = static_cast<std::size_t>(longBins);
    longDb.resize(nb);
    float largest = -1e9f;
    for (std::size_t k = 0; k < nb; ++k)
    {
        longDb[k] = 20.0f * std::log10(longData[static_cast<std::size_t>(longFirstBin) + k] + 1e-9f);
        largest = std::max(largest, longDb[k]);
    }
    // Levels relative to the strongest bin, from −40 to 0 dB, make the comparison independent of
    // how loud the note is.
    for (auto& db : longDb)
        db = std::max(db - largest, -40.0f);

    bool newPartial = false;
    bool vanished = false;
    if (longCount == 24)
    {
        // The envelope of the spectra 8 to 24 analyses back (about 0.17 to 0.5 s at 48 kHz).
        oldMax.assign(nb, -40.0f);
        oldMin.assign(nb, 0.0f);
        // Successive analyses are 1024 samples apart, so the one 8 back is the newest that shares
        // no samples with the present frame. The one 24 back sits in the slot about to be
        // overwritten, which is why the comparison comes before the store.
        for (int back = 8; back <= 24; ++back)
        {
            const auto& old = longHistory[static_cast<std::size_t>(wrap(longIndex - back, 24))];
            for (std::size_t k = 0; k < nb; ++k)
            {
                oldMax[k] = std::max(oldMax[k], old[k]);
                oldMin[k] = std::min(oldMin[k], old[k]);
            }
        }
        const auto isLocalPeak = [&](const std::vector<float>& v, int k) {
            for (int i = std::max(k - 2, 0); i <= std::min(k + 2, longBins - 1); ++i)
                if (v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(k)])
                    return false;
            return true;
        };
        const auto largestNear = [&](const std::vector<float>& v, int k, int w) {
            float m = -40.0f;
            for (int i = std::max(k - w, 0); i <= std::min(k + w, longBins - 1); ++i)
                m = std::max(m, v[static_cast<std::size_t>(i)]);
            return m;
        };
        for (int k = 0; k < longBins && !(newPartial && vanished); ++k)
        {
            // A tolerance of 1.2 % of the frequency, at least one bin, so that slight pitch wobble
            // is not taken for a change: bin 500 is compared over 6 bins either side.
            const int w = std::max(1, static_cast<int>(std::lround(0.012 * (longFirstBin + k))));
            const float fresh = longDb[static_cast<std::size_t>(k)];
            const float was = oldMin[static_cast<std::size_t>(k)];
            // A partial at −10 dB with nothing above −30 dB near it in the old maximum stands 20
            // dB clear and counts as new.
            if (!newPartial && fresh >= -20.0f && isLocalPeak(longDb, k) &&
                fresh - largestNear(oldMax, k, w) >= 12.0f)
                newPartial = true;
            // Using the old minimum means that the partial was present in all the older spectra.
            // One held at −15 dB has vanished if nothing near it now exceeds −27 dB.
            if (!vanished && was >= -20.0f && isLocalPeak(oldMin, k) &&
                was - 12.0f >= largestNear(longDb, k, w))
                vanished = true;
        }
    }
    auto& slot = longHistory[static_cast<std::size_t>(longIndex)];
    slot.assign(longDb.begin(), longDb.end());
    longIndex = (longIndex + 1) % 24;
    longCount = std::min(longCount, 23) + 1;

    if (!newPartial)
    {
        changeStart = -1e9;
        changeReported = false;
        return;
    }
    // Keeps the time at which the new partial first showed, since the old one may take several
    // more analyses to fade; −1e9 marks that no change is under way.
    if (changeStart < -1e8)
        changeStart = tl;
    if (!vanished)
    {
        changeReported = false;
        return;
    }
    if (changeReported)
        return;
    // Set before the final test, so a change that fails it is not tried again while both
    // conditions last.
    changeReported = true;
    // The old partial must be gone within 0.35 s of the new one's start. The 0.25 s distance from
    // the last hit, longer than in the other rules, keeps a note they have already found from
    // being reported again.
    if (tl - changeStart <= 0.35 && loud && frameDb >= recent && changeStart - lastHitTime >= 0.25)
        addHit(changeStart, strength);
}
