/*
 * Turns three audio feeds of the processor into display data: a list of recent level peaks, a
 * history of input spectra in log-spaced rows that is also searched for onsets, and a wet-output
 * meter that falls slowly. One update runs the level reader, then the input frames, then the
 * meter. Each reader keeps its own position in its feed, copies samples or bins out of the ring
 * that the writer goes on filling, and works on the copy. Times are in seconds, counted back from
 * the caller's now. A resync drops the gathered results and moves the level and input positions to
 * the present.
 */
#include "ui/live/LiveSound.h"

#include "plugin/SorvanAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
/** How far the frame walk may lag behind the feed: the newest 2048 samples of the copy stay
    clear of the writer, who may be replacing the oldest ones meanwhile. */
constexpr std::int64_t maxLag = InputRing::capacity - 2048;

/** Symmetric Hann window of n points, not normalised. */
std::vector<float> hann(int n)
{
    // Dividing by n - 1 puts a zero at both ends and needs n to be at least 2.
    std::vector<float> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i)] =
            0.5f - 0.5f * static_cast<float>(std::cos(2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
    return w;
}
} // namespace

// Cuts 20 Hz to 20 kHz into count rows of equal frequency ratio and gives each its bins. The table
// is rebuilt only when the bin width or the count changes; fftSize is not compared, so one Rows
// object must stay with one transform size.
void LiveSound::Rows::prepare(float newBinHz, int count, int fftSize)
{
    if (newBinHz == binHz && static_cast<int>(rows.size()) == count)
        return;
    binHz = newBinHz;
    rows.resize(static_cast<std::size_t>(count));
    // Rows use bins 1 to fftSize / 2 - 1, which leaves out DC and the Nyquist bin.
    const int lastBin = fftSize / 2 - 1;
    for (int i = 0; i < count; ++i)
    {
        const double fLo = 20.0 * std::pow(1000.0, static_cast<double>(i) / count);
        const double fHi = 20.0 * std::pow(1000.0, static_cast<double>(i + 1) / count);
        const double fC = std::sqrt(fLo * fHi);
        auto& row = rows[static_cast<std::size_t>(i)];
        row.fromBin = std::max(static_cast<int>(std::ceil(fLo / binHz)), 1);
        row.toBin = std::min(lastBin, static_cast<int>(fHi / binHz));
        row.centreBin = std::clamp(static_cast<int>(std::lround(fC / binHz)), 1, lastBin);
        row.widthHz = static_cast<float>(fHi - fLo);
        // A power factor that rises 4.5 dB per octave and is 1 at 1 kHz: a row centred on 2 kHz
        // gets 10^0.45, about 2.8.
        row.weight = static_cast<float>(std::pow(10.0, std::log2(fC / 1000.0) * 4.5 / 10.0));
    }
}

float LiveSound::Rows::energy(const float* mag, int r) const
{
    const auto& row = rows[static_cast<std::size_t>(r)];
    // A low row can be narrower than a bin and hold none. With bins of 23.44 Hz, a row from 25 to
    // 27 Hz gets fromBin 2 and toBin 1, so it takes bin 1's power times 2 / 23.44, its share of
    // that bin's width.
    if (row.fromBin > row.toBin)
        return mag[row.centreBin] * mag[row.centreBin] * row.widthHz / binHz;
    float e = 0.0f;
    for (int k = row.fromBin; k <= row.toBin; ++k)
        e += mag[k] * mag[k];
    return e;
}

LiveSound::LiveSound(SorvanAudioProcessor& p)
    : processor(p), lastLevelBin(p.levelHistory.binCount.load(std::memory_order_acquire)),
      lastWetBlock(static_cast<std::uint32_t>(p.wetSpectrumRing.blockCount.load(std::memory_order_acquire))),
      window(hann(2048)), inputCopy(inputRingSize, 0.0f), fftData(4096, 0.0f), longWindow(hann(8192)),
      longData(16384, 0.0f), wetWindow(hann(4096)), wetData(8192, 0.0f), levelCopy(LevelHistory::capacity)
{
    nextFramePos = framePosAtPresent();
    fluxHistory.reserve(25);
    fluxSorted.reserve(25);
    // A meter at rest reads empty: held levels start where silence leaves them.
    meterHeldDb.fill(-100.0f);
}

// Frame positions name the sample just after a frame's end. This gives the next multiple of 512
// above the present count, so 5000 samples give 5120, and at least 2048, since a frame needs that
// many samples behind it.
std::int64_t LiveSound::framePosAtPresent() const
{
    const auto total =
        static_cast<std::int64_t>(processor.inputRing.sampleCount.load(std::memory_order_acquire));
    return std::max(total / 512 * 512 + 512, std::int64_t{2048});
}

void LiveSound::update(double now)
{
    readLevelEvents(now);
    findNotes(now);
    if (hits.size() > 500)
        hits.erase(hits.begin(), hits.end() - 500);
    readWetMeter();
}

void LiveSound::readLevelEvents(double now)
{
    // Bin number b sits in slot b mod 2048: the write index and the count start together at
    // 0 and advance together, so the count alone dates the copy.
    auto& history = processor.levelHistory;
    const std::uint32_t count = history.binCount.load(std::memory_order_acquire);
    // The unsigned difference stays right when the count wraps. After a long gap only the newest
    // capacity bins are taken and older ones are lost.
    const std::uint32_t n = std::min(count - lastLevelBin, LevelHistory::capacity);
    if (n == 0)
        return;
    const std::uint32_t first = count - n;
    for (std::uint32_t i = 0; i < n; ++i)
        levelCopy[i] = history.bins[(first + i) & LevelHistory::mask].load().key;

    // Bins that the writer may have replaced during the copy (it stores bin c − 2048's
    // successor before raising the count to c + 1) are skipped, not misread.
    const std::uint32_t ahead = history.binCount.load(std::memory_order_acquire) - first;
    // A full copy of 2048 bins loses its oldest even if the count stood still: ahead is 2048, so
    // overwritten is 1, because the writer may already be storing into that slot.
    const std::uint32_t overwritten =
        ahead > LevelHistory::capacity - 1 ? ahead - (LevelHistory::capacity - 1) : 0;
    const std::uint32_t used = n - std::min(n, overwritten);
    lastLevelBin = count;

    for (std::uint32_t i = n - used; i < n; ++i)
    {
        // Eight bins make one group, 40 ms. The peak and the count are members, so a group may
        // begin in one update and end in a later one.
        groupPeak = std::max(groupPeak, levelCopy[i]);
        if (++groupCount < 8)
            continue;
        if (groupPeak > quietPeak)
        {
            // Maps -45 to 0 dB onto 0 to 1, so -9 dB gives 0.8.
            const float db = peakDb(groupPeak);
            // The feed's bins last 5 ms at every sample rate.
            levels.push_back(
                {now - static_cast<double>(n - i) / 200.0, std::clamp((db + 45.0f) / 45.0f, 0.0f, 1.0f)});
        }
        groupPeak = 0.0f;
        groupCount = 0;
    }

    const auto stale =
        std::find_if(levels.begin(), levels.end(), [now](const Hit& h) { return now - h.time < 30.0; });
    levels.erase(levels.begin(), stale);
}

void LiveSound::findNotes(double now)
{
    const auto& ring = processor.inputRing;
    const auto total = static_cast<std::int64_t>(ring.sampleCount.load(std::memory_order_acquire));
    if (nextFramePos > total)
        return;
    if (nextFramePos + maxLag < total)
    {
        // Fallen behind further than the ring holds: skip ahead in whole hops.
        blockCounter = 0;
        // Rounding up to whole hops keeps positions on the 512 grid. Afterwards the next frame
        // starts no earlier than sample total - capacity.
        const std::int64_t behind = total - maxLag - nextFramePos;
        nextFramePos += (behind + 511) / 512 * 512;
    }

    // Sample s sits in slot s mod the ring's size (the index and the count advance together); dating
    // the copy from the count alone keeps a chunk landing between two loads from shifting it.
    copyTotal = total;
    // Starting at the oldest slot lays the copy out in time order, so each frame can be read as
    // 2048 consecutive floats.
    for (int i = 0; i < inputRingSize; ++i)
        inputCopy[static_cast<std::size_t>(i)] = ring.at(static_cast<std::uint32_t>(total + i));

    const double sr = ring.sampleRate.load();
    const float binHz = static_cast<float>(sr / 2048.0);
    // Covers 40 Hz to 8 kHz. At 48 kHz a bin is 23.44 Hz wide, so firstBin is 1 and binCount is
    // 341.
    firstBin = std::max(static_cast<int>(40.0f / binHz), 1);
    binCount = std::min(static_cast<int>(8000.0f / binHz), 1023) - firstBin + 1;
    // Only bins added by the resize get -200; values already held stay.
    for (auto& s : spectrumHistory)
        s.resize(static_cast<std::size_t>(binCount), -200.0f);
    spectrumDb.resize(static_cast<std::size_t>(binCount), 0.0f);

    while (nextFramePos <= total)
    {
        const double age = static_cast<double>(total - nextFramePos) / sr;
        const float* x = inputCopy.data() + copyIndex(nextFramePos - 2048);
        float peak = 0.0f;
        for (int i = 0; i < 2048; ++i)
        {
            fftData[static_cast<std::size_t>(i)] = x[i];
            peak = std::max(peak, std::abs(x[i]));
        }
        if (peak > 0.0f)
        {
            // The transform works in place on all 4096 floats, so anything an earlier frame left
            // in the upper half is cleared first.
            std::fill(fftData.begin() + 2048, fftData.end(), 0.0f);
            juce::FloatVectorOperations::multiply(fftData.data(), window.data(), 2048);
            fft.magnitudes(fftData.data());
        }
        else
        {
            std::fill(fftData.begin(), fftData.end(), 0.0f);
        }

        // A frame is dated at its middle, 1024 samples before its end.
        const double t = now - age - 1024.0 / sr;
        inputRows.prepare(binHz, inputRowCount, 2048);
        InputFrame frame;
        frame.time = t;
        // A silent frame has zero magnitudes, which puts its rows on the 1e-14 floor, -140 dB.
        for (int r = 0; r < inputRowCount; ++r)
        {
            const float e = inputRows.energy(fftData.data(), r);
            const float w = inputRows.rows[static_cast<std::size_t>(r)].weight;
            // 1572864 = 2048² · 0.375, the window's power gain over the frame.
            const float db = 10.0f * std::log10(std::max(w * 2.0f * e / 1572864.0f * 120.0f / 10.0f, 1e-14f));
            frame.rowDb[static_cast<std::size_t>(r)] = db;
            frame.loudestDb = std::max(frame.loudestDb, db);
        }
        frames.push_back(frame);
        // The frame just added has age 0, so the loop stops before the queue is empty.
        while (t - frames.front().time > 40.0)
            frames.pop_front();

        findOnsets(peak, t, now, total, sr);
        nextFramePos += 512;
    }
}

void LiveSound::readWetMeter()
{
    std::array<float, meterRowCount> fresh;
    // Without a new block the rows stay at -100, and the meter just falls.
    fresh.fill(-100.0f);

    auto& ring = processor.wetSpectrumRing;
    const auto blocks = static_cast<std::uint32_t>(ring.blockCount.load(std::memory_order_acquire));
    if (blocks != lastWetBlock)
    {
        lastWetBlock = blocks;
        std::fill(wetData.begin(), wetData.end(), 0.0f);
        ring.copyNewest(wetData.data(), 4096);
        if (std::any_of(wetData.begin(), wetData.begin() + 4096, [](float v) { return v != 0.0f; }))
        {
            juce::FloatVectorOperations::multiply(wetData.data(), wetWindow.data(), 4096);
            wetFft.magnitudes(wetData.data());
        }
        // Negative means not yet computed. The window never changes, so its summed squares are
        // worked out once.
        if (windowPower < 0.0f)
        {
            double sum = 0.0;
            for (const float w : wetWindow)
                sum += static_cast<double>(w) * w;
            windowPower = static_cast<float>(sum);
        }
        meterRows.prepare(static_cast<float>(ring.sampleRate.load() / 4096.0), meterRowCount, 4096);
        for (int r = 0; r < meterRowCount; ++r)
        {
            const float e = meterRows.energy(wetData.data(), r);
            const float w = meterRows.rows[static_cast<std::size_t>(r)].weight;
            fresh[static_cast<std::size_t>(r)] =
                10.0f * std::log10(std::max(w * 2.0f * e / (windowPower * 4096.0f) * 60.0f / 10.0f, 1e-12f));
        }
    }

    for (std::size_t r = 0; r < meterHeldDb.size(); ++r)
    {
        // A louder reading takes over at once, a quieter one is approached by 1.6 dB per update.
        // The level maps -72 to -24 dB onto 0 to 1, so a full row needs 30 updates to empty.
        meterHeldDb[r] = std::max(meterHeldDb[r] - 1.6f, fresh[r]);
        meterLevel[r] = std::clamp((meterHeldDb[r] + 72.0f) / 48.0f, 0.0f, 1.0f);
    }
}

void LiveSound::resync()
{
    hits.clear();
    levels.clear();
    // A half-filled group must not mix its peak with bins from after the jump.
    groupPeak = 0.0f;
    groupCount = 0;
    lastLevelBin = processor.levelHistory.binCount.load(std::memory_order_acquire);
    nextFramePos = framePosAtPresent();
    historyCount = historyIndex = 0;
    wasTransient = false;
    subPeaks.fill(0.0f);
    windowPeakDb.fill(-100.0f);
    ringIndex = 0;
    blockCounter = 0;
    fluxHistory.clear();
    prevFlux = prevPrevFlux = 0.0f;
    prevThreshold = 0.0f;
    prevLoud = false;
    longToggle = 0;
    longCount = longIndex = 0;
    changeReported = false;
    changeStart = -1e9;
    // A time this far back keeps any interval measured from it from looking recent.
    lastHitTime = lastGateTime = -1e9;
    quietSince = 0.0;
    meterHeldDb.fill(-100.0f);
    meterLevel.fill(0.0f);
    frames.clear();
}
