// Helpers the match benches share to make and write bounces.
#include "bench/MatchFloors.h"
#include "tests/support/ReverbBounces.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <random>

namespace sorvan::bench
{
// Fields not set here keep the defaults of Params.
Params engine(float decay, float size, float mix, float highs, float predelayMs)
{
    Params p;
    p.type = sorvan::Custom;
    p.decay = decay;
    p.size = size;
    p.mix = mix;
    p.highs = highs;
    p.predelayMs = predelayMs;
    return p;
}

// Reverb holds one of three kinds. The shaped kind is held as a pointer, so get_if gives a pointer
// to a pointer; it must not be null and must still be alive here.
test::Stereo renderThrough(const Reverb& reverb, const test::Stereo& dry, double rate)
{
    if (const auto* p = std::get_if<Params>(&reverb))
        return test::render(*p, dry, rate);
    if (const auto* const* shaped = std::get_if<const ShapedReverb*>(&reverb))
        return convolved(dry, impulseOf(**shaped, rate));
    return test::render(std::get<test::DelayNetwork>(reverb), dry, rate);
}

test::Stereo impulseResponseOf(const Reverb& reverb, double rate, double seconds)
{
    if (const auto* p = std::get_if<Params>(&reverb))
        return test::impulseResponse(*p, rate, seconds);
    if (const auto* const* shaped = std::get_if<const ShapedReverb*>(&reverb))
    {
        auto response = impulseOf(**shaped, rate);
        // Cuts the impulse or pads it with zeros, so that it has the length asked for.
        response.left.resize(std::size_t(seconds * rate));
        response.right.resize(std::size_t(seconds * rate));
        return response;
    }
    return test::impulseResponse(std::get<test::DelayNetwork>(reverb), rate, seconds);
}

double responseSeconds(const Reverb& reverb)
{
    // Low frequencies that ring longer stretch the time, but a `lows` under 1 does not shorten it.
    // A decay of 2 with lows of 1.5 gives 1 + 1.2 x 2 x 1.5 = 4.6 s; the 40 s cap applies to this
    // kind only.
    if (const auto* p = std::get_if<Params>(&reverb))
        return std::min(40.0, 1.0 + 1.2 * double(p->decay) * std::max(1.0, double(p->lows)));
    if (const auto* const* shaped = std::get_if<const ShapedReverb*>(&reverb))
        return responseSecondsOf(**shaped);
    const auto& d = std::get<test::DelayNetwork>(reverb);
    return 1.0 + 1.2 * std::max(d.lowRt60, d.highRt60);
}

juce::File writeWav(const juce::File& file, const test::Stereo& x, double rate, int bits, int channels)
{
    // JUCE's file stream writes at the end of an existing file, so an old bounce has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, unsigned(channels), bits, {}, 0));
    const float* samples[] = {x.left.data(), x.right.data()};
    writer->writeFromFloatArrays(samples, channels, int(x.left.size()));
    return file;
}

// Compares 50 ms blocks, 2400 samples at 48 kHz, with the one at `from`, and returns the start of
// the first that is at least db quieter. The answer is therefore no finer than one block. If the
// level never falls that far, or no whole block fits, it is the length of x.
std::size_t fallsBy(const test::Stereo& x, double rate, std::size_t from, double db)
{
    const auto block = std::size_t(0.05 * rate);
    const auto rms = [&](std::size_t s) {
        double sum = 0.0;
        for (std::size_t i = s; i < s + block; ++i)
            sum += double(x.left[i]) * x.left[i] + double(x.right[i]) * x.right[i];
        return std::sqrt(sum / double(2 * block));
    };
    if (from + block > x.left.size())
        return x.left.size();
    // An RMS of 0.1 and a fall of 60 dB put the line at 0.0001.
    const double line = rms(from) * std::pow(10.0, -db / 20.0);
    for (std::size_t s = from + block; s + block <= x.left.size(); s += block)
        if (rms(s) <= line)
            return s;
    return x.left.size();
}

double exportAsPcm(test::Stereo& x, int bits, std::uint32_t seed)
{
    const float peak = test::peakOf(x);
    // Brings the peak to -1 dBFS, about 0.891; silence keeps a gain of 1 instead of dividing by
    // zero.
    const double gain = peak > 0.0f ? std::pow(10.0, -1.0 / 20.0) / peak : 1.0;
    const double steps = std::ldexp(1.0, bits - 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(0.0, 1.0);
    for (auto* channel : {&x.left, &x.right})
        for (float& v : *channel)
        {
            // The difference of two uniform draws is triangular dither of up to one step either
            // way. The same seed gives the same noise on each run.
            const double dithered = double(v) * gain * steps + step(random) - step(random);
            // At 16 bits there are 32768 steps to full scale, and the clamp holds values within
            // 32767 either way, so dither cannot push a sample out of range.
            v = float(std::clamp(std::round(dithered), -(steps - 1.0), steps - 1.0) / steps);
        }
    // Lets the caller relate the scaled samples to the original level.
    return gain;
}

namespace
{
double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1.0e-9;
}
} // namespace

// Adds up the time of all the process's threads, so parallel work can count faster than the wall
// clock.
double cpuSeconds()
{
    return seconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Counts the calling thread alone; both readings of an interval must come from the same thread.
double threadCpuSeconds()
{
    return seconds(CLOCK_THREAD_CPUTIME_ID);
}

double median(std::vector<double> values)
{
    // NaNs have no order, and std::sort needs one, so they go first. {3, NaN, 1, 2, 4} leaves four
    // values and a median of 2.5.
    values.erase(std::remove_if(values.begin(), values.end(), [](double x) { return std::isnan(x); }),
                 values.end());
    if (values.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}
} // namespace sorvan::bench
