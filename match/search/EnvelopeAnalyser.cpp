/*
 * Measures how a stereo signal's energy in nine octave bands moves over time, using Hann-windowed
 * FFT frames centred on multiples of the hop. Whole envelopes go through Stream, which takes the
 * signal in pieces and measures each frame once its samples are in; analyseAt instead reads chosen
 * frames straight from a complete buffer. Both paths end in bandsOf, which sums the spectrum into
 * bands. The raw energies are then averaged over time, by smooth on the regular grid and by
 * averagedAt for chosen frames.
 */
#include "match/search/EnvelopeAnalyser.h"

#include "match/search/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvan::match
{
// Doubles per band: 62.5 Hz at 0, 1 kHz at 4 and 16 kHz at 8.
float octaveCentreHz(int k)
{
    return 62.5f * float(1 << k);
}

EnvelopeAnalyser::EnvelopeAnalyser(double sampleRate, double hopSeconds, double windowSeconds)
{
    hop = std::max(1, int(std::lround(hopSeconds * sampleRate)));
    // Rounded up to a power of two, so the real window can be longer than asked: 40 ms at 48 kHz
    // is 1920 samples and becomes 2048. Stream's ring mask relies on this too.
    fftSize = 1;
    while (fftSize < windowSeconds * sampleRate)
        fftSize *= 2;
    window = hannWindow(fftSize);
    twiddles = twiddlesFor(fftSize);
    plan = FftPlan(fftSize);
    const double binHz = sampleRate / fftSize;
    constexpr double root2 = 1.4142135623730951;
    for (int k = 0; k < 9; ++k)
    {
        // Bands run from binLo up to but not including binHi, so neighbours meet without sharing a
        // bin. At 48 kHz with 2048 points a bin is 23.44 Hz wide and the 1 kHz band takes bins 31
        // to 60. Starting at 1 leaves out DC and keeps the mirror index fftSize - j inside the
        // buffer. A band wholly above half the sample rate is empty and reads 0.
        binLo[k] = std::max(1, int(std::ceil(double(octaveCentreHz(k)) / root2 / binHz)));
        binHi[k] = std::min(fftSize / 2, int(std::ceil(double(octaveCentreHz(k)) * root2 / binHz)));
    }
}

// Transforms z in place, so the caller must fill the whole buffer again for the next frame.
void EnvelopeAnalyser::bandsOf(std::complex<float>* z, std::array<double, 9>& out) const
{
    plan.transform(z);
    for (int k = 0; k < 9; ++k)
    {
        double sum = 0.0;
        // The left channel is the real part and the right the imaginary part of one transform, so
        // a bin and its mirror together hold both channels at that frequency.
        for (int j = binLo[k]; j < binHi[k]; ++j)
            sum += double(pairPower(z[j], z[fftSize - j]));
        out[std::size_t(k)] = sum;
    }
}

void EnvelopeAnalyser::frameEnergy(const float* left, const float* right, std::size_t n, int frame,
                                   std::vector<std::complex<float>>& scratch,
                                   std::array<double, 9>& out) const
{
    // The frame is centred on hop * frame, so frame 0 starts half a window before the clip and its
    // first half is silence.
    const std::int64_t start = std::int64_t(hop) * frame - fftSize / 2;
    const auto length = std::int64_t(n);
    // Only the part of the frame inside the clip is read; the rest is silence.
    const std::int64_t from = std::clamp<std::int64_t>(-start, 0, fftSize);
    // Never below from, so a frame wholly past the end comes out as pure silence.
    const std::int64_t to = std::clamp<std::int64_t>(length - start, from, fftSize);
    std::complex<float>* z = scratch.data();
    std::fill(z, z + from, std::complex<float>());
    for (std::int64_t i = from; i < to; ++i)
        z[i] = {left[start + i] * window[std::size_t(i)], right[start + i] * window[std::size_t(i)]};
    std::fill(z + to, z + fftSize, std::complex<float>());
    bandsOf(z, out);
}

int EnvelopeAnalyser::smoothingRadius(int band)
{
    // Sixteen periods of the band's lower edge, in frames of the 10 ms grid it runs on.
    const double span = 16.0 / (double(octaveCentreHz(band)) * 0.7071067811865477);
    // Half the span, rounded to frames: the 250 Hz band starts at 176.8 Hz, sixteen periods last
    // 90.5 ms, and the radius is 5, an average over 11 frames. The cap of 0.25 s limits the lowest
    // bands, and the smallest radius is 1.
    return span < 0.02 ? 1 : int(std::lround(std::min(span, 0.25) / 0.01 * 0.5));
}

void EnvelopeAnalyser::smooth(Envelopes& e)
{
    // Running totals make each average one subtraction, whatever the radius. They also allow the
    // band to be overwritten in place, since its original values are already summed.
    std::vector<double> prefix(std::size_t(e.frames) + 1);
    for (int k = 0; k < 9; ++k)
    {
        const int r = smoothingRadius(k);
        auto& band = e.bands[std::size_t(k)];
        prefix[0] = 0.0;
        for (int f = 0; f < e.frames; ++f)
            prefix[std::size_t(f) + 1] = prefix[std::size_t(f)] + band[std::size_t(f)];
        for (int f = 0; f < e.frames; ++f)
        {
            // At the ends the average narrows to the frames that exist and divides by their
            // number, so the edges are not pulled towards 0.
            const int lo = std::max(0, f - r);
            const int hi = std::min(e.frames, f + r + 1);
            band[std::size_t(f)] = (prefix[std::size_t(hi)] - prefix[std::size_t(lo)]) / double(hi - lo);
        }
    }
}

Envelopes EnvelopeAnalyser::analyse(const float* left, const float* right, std::size_t n,
                                    const StopHook& stop) const
{
    // One push delivers the whole signal. After a stop request the frames not yet measured stay 0.
    Stream stream(*this, n);
    stream.push(left, right, n, stop);
    return stream.envelopes();
}

std::array<std::vector<double>, 9> EnvelopeAnalyser::averagedAt(const std::array<std::vector<double>, 9>& raw,
                                                                const std::vector<int>& frames)
{
    const std::size_t count = frames.size();
    std::array<std::vector<double>, 9> out;
    for (auto& band : out)
        band.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Only list neighbours that are also consecutive frames are averaged in: for frames 10, 11
        // and 20, the first two entries average each other and the third stays as it is.
        const bool previous = i > 0 && frames[i - 1] == frames[i] - 1;
        const bool next = i + 1 < count && frames[i + 1] == frames[i] + 1;
        for (int k = 0; k < 9; ++k)
        {
            const auto& r = raw[std::size_t(k)];
            double sum = r[i];
            double m = 1.0;
            if (previous)
            {
                sum += r[i - 1];
                m += 1.0;
            }
            if (next)
            {
                sum += r[i + 1];
                m += 1.0;
            }
            out[std::size_t(k)][i] = sum / m;
        }
    }
    return out;
}

std::array<std::vector<double>, 9> EnvelopeAnalyser::analyseAt(const float* left, const float* right,
                                                               std::size_t n, const std::vector<int>& frames,
                                                               const StopHook& stop) const
{
    const std::size_t count = frames.size();
    std::array<std::vector<double>, 9> raw;
    for (auto& band : raw)
        band.resize(count);
    // The work buffer belongs to the call, not to the analyser.
    std::vector<std::complex<float>> scratch(static_cast<std::size_t>(fftSize));
    std::array<double, 9> energy{};
    for (std::size_t i = 0; i < count && !stopRequested(stop); ++i)
    {
        frameEnergy(left, right, n, frames[i], scratch, energy);
        for (int k = 0; k < 9; ++k)
            raw[std::size_t(k)][i] = energy[std::size_t(k)];
    }
    return averagedAt(raw, frames);
}

EnvelopeAnalyser::Stream::Stream(const EnvelopeAnalyser& a, std::size_t n, const std::vector<int>* chosen)
    : analyser(a), length(n), scratch(static_cast<std::size_t>(a.fftSize))
{
    if (chosen != nullptr)
        frames = *chosen;
    // Rounded up, so each hop that begins inside the signal has a frame: 1000 samples at a hop of
    // 480 give 3. With chosen frames there is one slot per list entry.
    count = chosen != nullptr ? int(frames.size()) : int((n + std::size_t(a.hop) - 1) / std::size_t(a.hop));
    for (auto& band : raw)
        band.assign(std::size_t(count), 0.0);
    // push takes at most fftSize samples at a time before it measures what is ready, so
    // the ring holds every sample a ready frame reads.
    const auto size = std::size_t(2 * a.fftSize);
    ringL.assign(size, 0.0f);
    ringR.assign(size, 0.0f);
    // The size is a power of two, so masking a sample position wraps it round the ring.
    mask = size - 1;
}

// Frames are measured in list order and the first one not ready holds back the rest, so chosen
// frames must ascend; an early frame listed late could find its samples overwritten.
void EnvelopeAnalyser::Stream::push(const float* left, const float* right, std::size_t samples,
                                    const StopHook& stop)
{
    const int size = analyser.fftSize;
    std::array<double, 9> energy{};
    // The second condition measures the frames still due once the signal is complete, even when no
    // samples are passed. Samples beyond the announced length are ignored.
    while (samples > 0 || (received == length && next < count))
    {
        const std::size_t take = std::min({samples, std::size_t(size), length - received});
        for (std::size_t i = 0; i < take; ++i)
        {
            ringL[(received + i) & mask] = left[i];
            ringR[(received + i) & mask] = right[i];
        }
        left += take;
        right += take;
        samples = take > 0 ? samples - take : 0;
        received += take;

        // Every frame whose window lies within the samples received (or runs past the end
        // of the signal, which is silence) is measured now, exactly as frameEnergy would.
        for (; next < count; ++next)
        {
            const int frame = frames.empty() ? next : frames[std::size_t(next)];
            const std::int64_t start = std::int64_t(analyser.hop) * frame - size / 2;
            // Cut to the signal's length, or the last frames would wait for samples that never
            // come. With 2048 points and a hop of 480, the first 2048 samples of a longer signal
            // complete frames 0 to 2, which end at 1024, 1504 and 1984.
            const auto end = std::min<std::int64_t>(start + size, std::int64_t(length));
            if (end > std::int64_t(received))
                break;
            if (stopRequested(stop))
            {
                // Marks all frames as done, so later pushes measure nothing more.
                next = count;
                break;
            }
            const std::int64_t from = std::clamp<std::int64_t>(-start, 0, size);
            const std::int64_t to = std::clamp<std::int64_t>(std::int64_t(length) - start, from, size);
            std::complex<float>* z = scratch.data();
            std::fill(z, z + from, std::complex<float>());
            for (std::int64_t i = from; i < to; ++i)
            {
                // i starts at from, so start + i is never negative when it is cast to unsigned.
                const auto at = std::size_t(start + i) & mask;
                const float w = analyser.window[std::size_t(i)];
                z[i] = {ringL[at] * w, ringR[at] * w};
            }
            std::fill(z + to, z + size, std::complex<float>());
            analyser.bandsOf(z, energy);
            for (int k = 0; k < 9; ++k)
                raw[std::size_t(k)][std::size_t(next)] = energy[std::size_t(k)];
        }
        if (take == 0)
            break;
    }
}

Envelopes EnvelopeAnalyser::Stream::envelopes() const
{
    Envelopes e;
    e.frames = count;
    // Smoothing works on a copy, so the raw energies stay intact and more samples may still be
    // pushed afterwards.
    e.bands = raw;
    smooth(e);
    return e;
}

std::array<std::vector<double>, 9> EnvelopeAnalyser::Stream::energiesAt() const
{
    // Meant for a stream built with chosen frames; without them the list is empty and so are the
    // returned bands.
    return averagedAt(raw, frames);
}
} // namespace sorvan::match
