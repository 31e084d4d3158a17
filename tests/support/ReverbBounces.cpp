/*
 * Synthesises dry phrases and noise, puts them through simple model reverbs, shapes how the result
 * ends, and measures what is left of the tail. A typical path goes from a phrase through a render,
 * then an added noise floor, a cut or a fade, to a measurement of level or decay. Signals are
 * built from fixed formulas and given seeds, and the model reverbs keep no state between calls.
 * Positions and lengths are in samples, while durations are in seconds. The functions working on
 * two channels take the left one's length as the signal's, so the right must not be shorter.
 */
#include "tests/support/ReverbBounces.h"

#include "tests/support/DecayAnalysis.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <cmath>

namespace sorvan::test
{
namespace
{
// Pink from white: three leaky integrators and a direct path, about -3 dB per octave from
// 40 Hz to 10 kHz at 44.1 kHz (close enough at the other rates for a floor or a burst).
std::vector<float> pinked(const std::vector<float>& white)
{
    std::vector<float> y(white.size());
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (std::size_t i = 0; i < white.size(); ++i)
    {
        const double w = white[i];
        // The poles are fixed per sample, so the corners move with the sample rate: about 17, 265
        // and 3900 Hz at 44.1 kHz, twice that at 88.2 kHz.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        y[i] = float(b0 + b1 + b2 + w * 0.1848);
    }
    return y;
}

// Silent or empty input stays as it is, as no gain could bring it to the level.
void scaleToRms(std::vector<float>& x, double rms)
{
    double sum = 0.0;
    for (const float v : x)
        sum += double(v) * v;
    const double now = std::sqrt(sum / double(std::max<std::size_t>(x.size(), 1)));
    if (now > 0.0)
        for (float& v : x)
            v = float(v * rms / now);
}

// The mean per sample of both channels' squares added together, not averaged over the two: callers
// wanting one channel's level halve it. The end is clamped to the signal, and an empty range gives
// 0.
double energy(const std::vector<float>& l, const std::vector<float>& r, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    to = std::min({to, l.size(), r.size()});
    for (std::size_t i = from; i < to; ++i)
        sum += double(l[i]) * l[i] + double(r[i]) * r[i];
    return to > from ? sum / double(to - from) : 0.0;
}
} // namespace

std::vector<float> hitPhrase(double sampleRate, double seconds, int hits)
{
    std::vector<float> x(std::size_t(sampleRate * seconds), 0.0f);
    const auto burst = pinked(noise(int(0.15 * sampleRate), 7));
    for (int hit = 0; hit < hits; ++hit)
    {
        // The pitch goes up five semitones at a time within one octave: 0, 5, 10, 3, 8 above 196
        // Hz, so the second hit is at about 262 Hz.
        const double hz = 196.0 * std::pow(2.0, (hit * 5 % 12) / 12.0);
        const auto at = std::size_t(hit * 0.5 * sampleRate);
        // Hits start 0.5 s apart and last 0.45 s, so they never overlap. One that starts past the
        // end adds nothing.
        for (std::size_t i = 0; i < std::size_t(0.45 * sampleRate) && at + i < x.size(); ++i)
        {
            const double t = double(i) / sampleRate;
            double tone = 0.0;
            for (const auto& [harmonic, level] : {std::pair{1.0, 1.0}, {2.0, 0.5}, {3.0, 0.3}, {5.0, 0.2}})
                if (harmonic * hz < 0.45 * sampleRate)
                    tone += level * std::sin(2.0 * M_PI * harmonic * hz * t);
            double v = 0.15 * tone * std::exp(-t / 0.15);
            // By the end of its 0.15 s the burst has decayed by e^-7.5, about 65 dB, so its stop
            // leaves no step of note.
            if (i < burst.size())
                v += 0.25 * burst[i] * std::exp(-t / 0.02);
            x[at + i] += float(v);
        }
    }
    return x;
}

// Adds up harmonics at 1/n level for three notes, followed by exact silence. No partial is dropped
// for being too high, so the caller keeps 329.6 Hz times the number of partials under half the
// sample rate.
std::vector<float> heldChord(double sampleRate, double seconds, double heldSeconds, int partials)
{
    std::vector<float> x(std::size_t(seconds * sampleRate), 0.0f);
    const auto held = std::min(x.size(), std::size_t(heldSeconds * sampleRate));
    for (const double hz : {220.0, 277.2, 329.6})
        for (int partial = 1; partial <= partials; ++partial)
            for (std::size_t i = 0; i < held; ++i)
            {
                const double t = double(i) / sampleRate;
                // A rise of 20 ms and a release of 50 ms, whichever is lower: for a chord held 1 s
                // the gain is 0.5 at 0.01 s and again at 0.975 s.
                const double gain = std::min({1.0, t / 0.02, (heldSeconds - t) / 0.05});
                // The partial's number doubles as its phase in radians, which keeps the partials
                // from peaking together.
                x[i] += float(0.1 / partial * gain * std::sin(2.0 * M_PI * hz * partial * t + partial));
            }
    return x;
}

// Notes start every 0.5 s and are added onto those still ringing, so a long release piles them up.
// They are held for 0.4 s, then fall by 60 dB per releaseSeconds.
std::vector<float> ringingPhrase(double sampleRate, double seconds, int notes, double releaseSeconds)
{
    std::vector<float> x(std::size_t(sampleRate * seconds), 0.0f);
    constexpr double held = 0.4;
    // The lower bound keeps a release of zero from dividing by zero; the steepest fall is 6000
    // dB/s.
    const double releaseRate = 60.0 / std::max(releaseSeconds, 0.01); // dB/s
    for (int note = 0; note < notes; ++note)
    {
        // A rising and falling line over a fifth and an octave: 131 Hz to 392 Hz.
        static constexpr int steps[] = {0, 7, 12, 19, 16, 9, 4};
        const double hz = 130.81 * std::pow(2.0, steps[note % 7] / 12.0);
        const auto at = std::size_t(note * 0.5 * sampleRate);
        for (int partial = 1; partial <= 12; ++partial)
        {
            const double f = hz * partial * (1.0 + 0.0004 * partial * partial); // a string's stretch
            // The frequency rises with the partial, so the later ones would be too high as well.
            if (f > std::min(5000.0, 0.45 * sampleRate))
                break;
            const double level = 0.12 / partial, fade = 6.0 + 14.0 * (partial - 1) / 11.0; // dB/s
            // With a phase other than zero the sine does not start at zero, which is why the
            // strike below has to ramp it in.
            const double phase = 0.7 * partial;
            for (std::size_t i = 0; at + i < x.size(); ++i)
            {
                const double t = double(i) / sampleRate;
                // With a release of 2 s, the first partial at 1.4 s is 6 * 0.4 + 30 * 1.0 = 32.4
                // dB down.
                const double db = -fade * std::min(t, held) - releaseRate * std::max(t - held, 0.0);
                if (db < -200.0)
                    break;
                // A 2 ms strike, so that the note starts without a click.
                const double strike = std::min(1.0, t / 0.002);
                x[at + i] +=
                    float(strike * level * std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * f * t + phase));
            }
        }
    }
    return x;
}

// The tom takes the place of the last hit: three hits give two ordinary ones at 0 and 0.5 s and
// the tom at 1 s. With one hit or none it stands alone at the start.
std::vector<float> tomPhrase(double sampleRate, double seconds, int hits, double ringSeconds)
{
    auto x = hitPhrase(sampleRate, seconds, std::max(hits - 1, 0));
    const auto at = std::size_t(std::max(hits - 1, 0) * 0.5 * sampleRate);
    const auto burst = pinked(noise(int(0.05 * sampleRate), 11));
    // The phase is accumulated because the pitch glides: multiplying the current frequency by the
    // time would bend the pitch further than meant.
    double phase = 0.0;
    for (std::size_t i = 0; at + i < x.size(); ++i)
    {
        const double t = double(i) / sampleRate;
        const double db = -60.0 * t / ringSeconds;
        if (db < -200.0)
            break;
        // The head's tension eases as the stroke dies: the pitch falls from 110 to 100 Hz.
        phase += 2.0 * M_PI * (100.0 + 10.0 * std::exp(-t / 0.1)) / sampleRate;
        double v = 0.5 * std::pow(10.0, db / 20.0) * std::sin(phase);
        if (i < burst.size())
            v += 0.2 * burst[i] * std::exp(-t / 0.01);
        x[at + i] += float(v);
    }
    return x;
}

std::vector<float> pinkNoise(int length, std::uint32_t seed)
{
    auto x = pinked(noise(length, seed));
    scaleToRms(x, 1.0);
    return x;
}

// A feedback delay network: the mono sum of the input is diffused, fed into sixteen delay lines,
// and the lines are filtered, mixed with one another and written back. The dry signal is added per
// channel, so it alone carries the difference between left and right input.
Stereo render(const DelayNetwork& reverb, const Stereo& input, double sampleRate)
{
    // The mixing transform needs a power of two, and its scale of 1/4 is one over the root of this
    // number, so the two change together.
    constexpr int lines = 16;
    std::array<std::vector<float>, lines> memory;
    std::array<std::size_t, lines> length{};
    std::array<double, lines> lowGain{}, highGain{};
    for (int i = 0; i < lines; ++i)
    {
        // Geometrically spread, not sharing common factors by design of the spread.
        const double ms = 21.0 * std::pow(79.0 / 21.0, double(i) / (lines - 1)) + 0.37 * (i % 3);
        length[std::size_t(i)] = std::size_t(std::lround(ms * 0.001 * sampleRate));
        memory[std::size_t(i)].assign(length[std::size_t(i)], 0.0f);
        // The number of trips round the line within the decay time, over which 60 dB must be lost.
        // A 50 ms line with 2 s makes 40 trips, so each takes off 1.5 dB, a gain of about 0.841.
        const double passes = reverb.lowRt60 * sampleRate / double(length[std::size_t(i)]);
        lowGain[std::size_t(i)] = std::pow(10.0, -3.0 / passes);
        highGain[std::size_t(i)] =
            std::pow(10.0, -3.0 * double(length[std::size_t(i)]) / (reverb.highRt60 * sampleRate));
    }
    // The split: a fourth-order crossover whose two halves stay in phase and sum to an
    // all-pass, so that each line's loop gain is gL x low + gH x high in magnitude (low +
    // high = 1): the network rings for exactly what each band's gain says.
    const double w = std::tan(M_PI * reverb.crossoverHz / sampleRate);
    // Low and high sections are second-order Butterworth filters with the same corner, so they
    // share a1 and a2. The corner must lie under half the sample rate for the tangent to be
    // positive.
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * w + w * w);
    const double a1 = 2.0 * (w * w - 1.0) * norm, a2 = (1.0 - std::sqrt(2.0) * w + w * w) * norm;
    const std::array<double, 3> lowB{w * w * norm, 2.0 * w * w * norm, w * w * norm};
    const std::array<double, 3> highB{norm, -2.0 * norm, norm};
    // Per line: two low-pass sections, then two high-pass sections, each x1, x2, y1, y2.
    std::array<std::array<double, 16>, lines> state{};
    // z points at the eight values of two sections; the output of the first is the input of the
    // second.
    const auto twice = [&](double* z, const std::array<double, 3>& b, double x) {
        for (int section = 0; section < 2; ++section)
        {
            double* m = z + 4 * section;
            const double y = b[0] * x + b[1] * m[0] + b[2] * m[1] - a1 * m[2] - a2 * m[3];
            m[1] = m[0];
            m[0] = x;
            m[3] = m[2];
            m[2] = y;
            x = y;
        }
        return x;
    };
    std::array<std::size_t, lines> at{};
    // Four all-passes in series diffuse the input, so that the echoes are dense from the
    // start, as in any reverb meant for music.
    constexpr int diffusers = 4;
    std::array<std::vector<double>, diffusers> diffusion;
    std::array<std::size_t, diffusers> diffusionAt{};
    // Delays of 4.7, 7.6, 10.5 and 13.4 ms.
    for (int d = 0; d < diffusers; ++d)
        diffusion[std::size_t(d)].assign(std::size_t(std::lround((4.7 + 2.9 * d) * 0.001 * sampleRate)), 0.0);
    Stereo out{std::vector<float>(input.left.size()), std::vector<float>(input.left.size())};
    for (std::size_t s = 0; s < input.left.size(); ++s)
    {
        double in = 0.5 * (double(input.left[s]) + input.right[s]);
        for (int d = 0; d < diffusers; ++d)
        {
            auto& memory = diffusion[std::size_t(d)];
            auto& at = diffusionAt[std::size_t(d)];
            const double delayed = memory[at];
            // The same 0.6 with opposite signs here and in the output makes it an all-pass: it
            // smears the input in time and leaves the level of each frequency alone.
            const double stored = in + 0.6 * delayed;
            memory[at] = stored;
            in = delayed - 0.6 * stored;
            at = at + 1 == memory.size() ? 0 : at + 1;
        }
        std::array<double, lines> v{};
        double left = 0.0, right = 0.0;
        for (int i = 0; i < lines; ++i)
        {
            const auto k = std::size_t(i);
            // The buffer is exactly as long as the delay, so the slot about to be overwritten
            // holds the oldest sample. Even lines go to the left and odd ones to the right, with
            // alternating signs, before the loop gain is applied.
            const double x = memory[k][at[k]];
            (i % 2 == 0 ? left : right) += ((i / 2) % 2 == 0 ? x : -x);
            v[k] = lowGain[k] * twice(state[k].data(), lowB, x) +
                   highGain[k] * twice(state[k].data() + 8, highB, x);
        }
        // Orthogonal mixing: the fast Walsh-Hadamard transform scaled by 1/4.
        for (int h = 1; h < lines; h *= 2)
            for (int i = 0; i < lines; i += 2 * h)
                for (int j = i; j < i + h; ++j)
                {
                    const double p = v[std::size_t(j)], q = v[std::size_t(j + h)];
                    v[std::size_t(j)] = p + q;
                    v[std::size_t(j + h)] = p - q;
                }
        for (int i = 0; i < lines; ++i)
        {
            const auto k = std::size_t(i);
            // With the factor 0.25 the mixing keeps the energy of the sixteen lines, so the decay
            // comes from the band gains alone. The input enters at the same strength in all lines,
            // with the sign turned in every third.
            memory[k][at[k]] = float(0.25 * v[k] + (i % 3 == 0 ? -0.25 : 0.25) * in);
            at[k] = at[k] + 1 == length[k] ? 0 : at[k] + 1;
        }
        out.left[s] = float(reverb.dryGain * input.left[s] + 0.5 * left);
        out.right[s] = float(reverb.dryGain * input.right[s] + 0.5 * right);
    }
    return out;
}

// Convolves the mono sum with decaying noise, a different one per channel. No dry signal is added.
Stereo render(const SmallRoom& room, const Stereo& input, double sampleRate)
{
    // The response stops dead where it has fallen by endsDb: 0.3 s and 40 dB give 0.2 s, or 9600
    // taps at 48 kHz.
    const auto taps = std::size_t(room.rt60 * room.endsDb / 60.0 * sampleRate);
    std::array<std::vector<float>, 2> response{noise(int(taps), 21), noise(int(taps), 22)};
    for (auto& r : response)
        for (std::size_t i = 0; i < taps; ++i)
            r[i] *= float(std::pow(10.0, -3.0 * double(i) / sampleRate / room.rt60));
    const std::size_t n = input.left.size();
    Stereo out{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)};
    for (std::size_t i = 0; i < n; ++i)
    {
        const float x = 0.5f * (input.left[i] + input.right[i]);
        // The convolution is done directly, taps steps for each sample, so skipping silence saves
        // much on sparse input.
        if (x == 0.0f)
            continue;
        for (std::size_t j = 0; j < taps && i + j < n; ++j)
        {
            out.left[i + j] += x * response[0][j];
            out.right[i + j] += x * response[1][j];
        }
    }
    return out;
}

float peakOf(const Stereo& x)
{
    float peak = 0.0f;
    for (const auto* channel : {&x.left, &x.right})
        for (const float v : *channel)
            peak = std::max(peak, std::abs(v));
    return peak;
}

Stereo floorNoise(std::size_t length, float rms, bool pink, std::uint32_t seed)
{
    Stereo y;
    // The offset in the seed gives the right channel its own noise; both are then scaled to the
    // same level.
    for (auto [channel, s] : {std::pair{&y.left, seed}, {&y.right, seed + 1000}})
    {
        *channel = pink ? pinkNoise(int(length), s) : noise(int(length), s);
        scaleToRms(*channel, rms);
    }
    return y;
}

// y must be at least as long as x; what it has beyond that is dropped.
void addTo(Stereo& x, const Stereo& y)
{
    for (std::size_t i = 0; i < x.left.size(); ++i)
    {
        x.left[i] += y.left[i];
        x.right[i] += y.right[i];
    }
}

// Either keeps the length and zeroes the rest, or shortens the signal. A position past the end
// changes nothing.
void cutAt(Stereo& x, std::size_t at, bool silenceFollows)
{
    for (auto* channel : {&x.left, &x.right})
    {
        if (silenceFollows)
            std::fill(channel->begin() + std::ptrdiff_t(std::min(at, channel->size())), channel->end(), 0.0f);
        else
            channel->resize(std::min(at, channel->size()));
    }
}

void fadeOut(Stereo& x, std::size_t at, std::size_t length, bool sCurve)
{
    const std::size_t end = std::min(at + length, x.left.size());
    for (std::size_t i = at; i < end; ++i)
    {
        // Stays below 1: a straight fade over 4 samples has gains 1, 0.75, 0.5 and 0.25, and the
        // signal is cut where 0 would follow.
        const double u = double(i - at) / double(length);
        const auto gain = float(sCurve ? 0.5 + 0.5 * std::cos(M_PI * u) : 1.0 - u);
        x.left[i] *= gain;
        x.right[i] *= gain;
    }
    cutAt(x, end, false);
}

// A straight line in dB never reaches zero, so the signal ends in a step from about depthDb down.
// Halfway through a 60 dB fade the gain is about 0.032.
void fadeOutInDb(Stereo& x, std::size_t at, std::size_t length, double depthDb)
{
    const std::size_t end = std::min(at + length, x.left.size());
    for (std::size_t i = at; i < end; ++i)
    {
        const auto gain = float(std::pow(10.0, -depthDb / 20.0 * double(i - at) / double(length)));
        x.left[i] *= gain;
        x.right[i] *= gain;
    }
    cutAt(x, end, false);
}

// Gives the start of the first whole 50 ms block under the level, counted from `from`, or the
// signal's length if there is none. A shorter remainder at the end is not looked at, and the level
// may rise again later.
std::size_t sinksUnder(const Stereo& x, double sampleRate, std::size_t from, float rms)
{
    const auto block = std::size_t(0.05 * sampleRate);
    for (std::size_t s = from; s + block <= x.left.size(); s += block)
        if (std::sqrt(0.5 * energy(x.left, x.right, s, s + block)) < rms)
            return s;
    return x.left.size();
}

std::size_t meterReads(const Stereo& x, double sampleRate, std::size_t from, float dbUnderPeak)
{
    // The line is relative to the peak of the whole signal, also the part before `from`: 60 dB
    // under a peak of 0.5 is 0.0005.
    const float line = peakOf(x) * std::pow(10.0f, -dbUnderPeak / 20.0f);
    const auto block = std::size_t(0.05 * sampleRate);
    for (std::size_t s = from; s + block <= x.left.size(); s += block)
    {
        float peak = 0.0f;
        for (std::size_t i = s; i < s + block; ++i)
            peak = std::max({peak, std::abs(x.left[i]), std::abs(x.right[i])});
        // Equality counts, so a silent signal, whose line is 0, reads at once.
        if (peak <= line)
            return s;
    }
    return x.left.size();
}

double octaveT30(const Stereo& impulseResponse, double hz, double sampleRate)
{
    return octaveDecaySeconds(impulseResponse, hz, sampleRate, -5.0, -35.0);
}

double octaveDecaySeconds(const Stereo& impulseResponse, double hz, double sampleRate, double fromDb,
                          double toDb)
{
    const auto l = octaveBand(impulseResponse.left, hz, sampleRate);
    const auto r = octaveBand(impulseResponse.right, hz, sampleRate);
    std::vector<float> both(l.size());
    // The decay analysis squares its input, so the root of the summed squares gives it the energy
    // of both channels without their cancelling, as adding the samples could.
    for (std::size_t i = 0; i < both.size(); ++i)
        both[i] = float(std::sqrt(double(l[i]) * l[i] + double(r[i]) * r[i]));
    return decaySeconds(both, sampleRate, fromDb, toDb);
}

// The settings are a copy, so the overrides do not reach the caller. The response is cut at
// `seconds`, which must leave room for the decay to be measured.
Stereo impulseResponse(Params p, double sampleRate, double seconds)
{
    p.type = Custom;
    p.mix = 1.0f;
    const auto x = impulse(int(seconds * sampleRate));
    return render(p, Stereo{x, x}, sampleRate);
}

Stereo impulseResponse(DelayNetwork reverb, double sampleRate, double seconds)
{
    // The dry impulse would count as energy at the start of the decay curve and push the tail down
    // against it.
    reverb.dryGain = 0.0f;
    const auto x = impulse(int(seconds * sampleRate));
    return render(reverb, Stereo{x, x}, sampleRate);
}

// How far the tail falls in one octave before it ends or meets the noise: the level just after
// tailStarts over the higher of the level just before tailEnds and that of the floor. With
// energies of 1e-2, 1e-6 and 1e-5 the floor decides, and the span is 30 dB.
double shownSpanDb(const Stereo& cleanBounce, const Stereo& floor, std::size_t tailStarts,
                   std::size_t tailEnds, double hz, double sampleRate)
{
    const auto window = std::size_t(0.05 * sampleRate);
    const auto l = octaveBand(cleanBounce.left, hz, sampleRate);
    const auto r = octaveBand(cleanBounce.right, hz, sampleRate);
    const double top = energy(l, r, tailStarts, tailStarts + window);
    double bottom = energy(l, r, tailEnds - std::min(tailEnds, window), tailEnds);
    if (!floor.left.empty())
    {
        // Past the band-pass's settling.
        const auto settled = std::size_t(0.1 * sampleRate);
        bottom =
            std::max(bottom, energy(octaveBand(floor.left, hz, sampleRate),
                                    octaveBand(floor.right, hz, sampleRate), settled, floor.left.size()));
    }
    // The lower bounds keep silence from giving a logarithm of zero or a division by it; two
    // silent ends give 0 dB.
    return 10.0 * std::log10(std::max(top, 1e-30) / std::max(bottom, 1e-30));
}
} // namespace sorvan::test
