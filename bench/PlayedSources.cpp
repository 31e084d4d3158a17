#include "bench/PlayedSources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace sorvan::bench
{
namespace
{
constexpr double twoPi = 2.0 * M_PI;

// A note's level: rising over `attack` seconds along half a cosine, held, then falling 60 dB
// in `release` seconds once let go.
double envelope(double t, double attack, double release)
{
    const double rise = t < attack ? 0.5 - 0.5 * std::cos(M_PI * t / attack) : 1.0;
    const double fall =
        t > playedHold ? std::pow(10.0, -3.0 * (t - playedHold) / std::max(release, 0.005)) : 1.0;
    return rise * fall;
}

// How long a note sounds before it is 120 dB down.
double noteSeconds(double release)
{
    return playedHold + 2.0 * std::max(release, 0.005);
}

// A formant's weight at a frequency: a resonance of the given centre and bandwidth.
struct Formant
{
    double hz, bandwidth, gainDb;
};
using Vowel = std::array<Formant, 4>;
const Vowel ah{{{730, 90, 0}, {1090, 110, -4}, {2440, 160, -14}, {3400, 250, -20}}};
const Vowel eh{{{530, 80, 0}, {1840, 120, -8}, {2480, 160, -12}, {3500, 250, -20}}};
const Vowel oh{{{570, 80, 0}, {840, 100, -3}, {2410, 160, -18}, {3300, 250, -24}}};

double vowelGain(const Vowel& v, double hz)
{
    double g = 0.01;
    for (const auto& f : v)
    {
        const double x = (hz - f.hz) / (0.5 * f.bandwidth);
        g += std::pow(10.0, f.gainDb / 20.0) / std::sqrt(1.0 + x * x);
    }
    return g;
}

// One sung or bowed voice added into x from `at`: a harmonic series on a fundamental with
// vibrato, each harmonic weighted by `weight(hz)`, under the note's envelope.
template <typename Weight>
void addVoice(std::vector<double>& x, double rate, std::size_t at, double hz, double attack, double release,
              double vibratoDepth, double vibratoHz, double vibratoPhase, double level, Weight weight)
{
    const double top = std::min(0.45 * rate, 9000.0);
    const auto length = std::size_t(noteSeconds(release) * rate);
    std::vector<double> phase(std::size_t(top / hz) + 1, 0.0);
    for (std::size_t h = 1; h < phase.size(); ++h)
        phase[h] = 0.37 * double(h * h);
    for (std::size_t i = 0; i < length && at + i < x.size(); ++i)
    {
        const double t = double(i) / rate;
        // Vibrato sets in after the attack, as a player's does.
        const double depth = vibratoDepth * std::min(1.0, std::max(0.0, (t - attack) / 0.2));
        const double f = hz * (1.0 + depth * std::sin(twoPi * vibratoHz * t + vibratoPhase));
        const double e = level * envelope(t, attack, release);
        double sum = 0.0;
        for (std::size_t h = 1; h < phase.size(); ++h)
        {
            const double fh = f * double(h);
            if (fh >= top)
                break;
            phase[h] += twoPi * fh / rate;
            sum += weight(fh, h) * std::sin(phase[h]);
        }
        x[at + i] += e * sum;
    }
}

// A plucked string: a delay line a period long, its loop through a one-pole low-pass (the
// string's damping above `brightHz`) and a loss that rings it for `ringSeconds`; once let go
// the loss rings it for `release` seconds instead.
void addPluck(std::vector<double>& x, double rate, std::size_t at, double hz, double brightHz,
              double ringSeconds, double release, double level, std::uint32_t seed)
{
    const auto period = std::max<std::size_t>(2, std::size_t(std::lround(rate / hz)));
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> line(period);
    double smooth = 0.0;
    const double pluck = std::exp(-twoPi * std::min(brightHz * 1.5, 0.45 * rate) / rate);
    for (auto& v : line)
    {
        smooth = pluck * smooth + (1.0 - pluck) * uniform(engine);
        v = smooth;
    }
    const double a = std::exp(-twoPi * brightHz / rate);
    const double held = std::pow(10.0, -3.0 / (ringSeconds * hz));
    // A player's damping only shortens the string's own ring.
    const double let = std::pow(10.0, -3.0 / (std::clamp(release, 0.005, ringSeconds) * hz));
    const auto length = std::size_t(noteSeconds(std::max(release, 0.0)) * rate);
    double y = 0.0;
    for (std::size_t i = 0; i < length && at + i < x.size(); ++i)
    {
        const std::size_t k = i % period;
        const double out = line[k];
        x[at + i] += level * out * std::min(1.0, double(i) / (0.001 * rate));
        y = (1.0 - a) * out + a * y;
        line[k] = y * (double(i) / rate < playedHold ? held : let);
    }
}
} // namespace

const char* playedName(Played kind)
{
    switch (kind)
    {
    case Played::strings:
        return "strings";
    case Played::nylon:
        return "nylon guitar";
    case Played::electric:
        return "electric guitar";
    case Played::choir:
        return "choir";
    case Played::vowel:
        return "sung vowels";
    }
    return "";
}

std::vector<float> playedPhrase(Played kind, double rate, double seconds, double releaseSeconds,
                                std::uint32_t seed)
{
    std::vector<double> x(std::size_t(seconds * rate), 0.0);
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int note = 0; note < playedNotes; ++note)
    {
        const auto at = std::size_t(note * playedSpacing * rate);
        switch (kind)
        {
        case Played::strings:
        {
            // G3, D4, B3: a bowed series, bright up to the bridge's hill near 3 kHz.
            static constexpr double notes[] = {196.0, 293.66, 246.94};
            addVoice(x, rate, at, notes[note], 0.18, releaseSeconds, 0.005, 5.6, twoPi * uniform(engine), 1.0,
                     [](double hz, std::size_t h) {
                         return (1.0 / double(h)) *
                                (1.0 + 1.5 / (1.0 + std::pow((hz - 3000.0) / 1500.0, 2.0)));
                     });
            break;
        }
        case Played::nylon:
        case Played::electric:
        {
            // E3, A3, D4, each with the fifth above a moment later, as a strum.
            static constexpr double notes[] = {164.81, 220.0, 293.66};
            const bool nylon = kind == Played::nylon;
            for (int string = 0; string < 2; ++string)
                addPluck(x, rate, at + std::size_t(string * 0.012 * rate),
                         notes[note] * (string == 0 ? 1.0 : 1.5), nylon ? 2500.0 : 6000.0, nylon ? 1.5 : 3.0,
                         releaseSeconds, string == 0 ? 1.0 : 0.7, seed + std::uint32_t(10 * note + string));
            break;
        }
        case Played::choir:
        {
            // Triads, each note sung by two singers a few cents apart.
            static constexpr std::array<std::array<double, 3>, 3> chords{
                {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66}, {174.61, 220.0, 261.63}}};
            for (const double hz : chords[std::size_t(note)])
                for (int singer = 0; singer < 2; ++singer)
                {
                    const double cents = (uniform(engine) - 0.5) * 16.0;
                    addVoice(
                        x, rate, at, hz * std::pow(2.0, cents / 1200.0), 0.12, releaseSeconds, 0.006,
                        5.0 + uniform(engine), twoPi * uniform(engine), 0.3,
                        [](double f, std::size_t h) { return vowelGain(ah, f) / std::pow(double(h), 0.6); });
                }
            break;
        }
        case Played::vowel:
        {
            static constexpr double notes[] = {220.0, 261.63, 329.63};
            const Vowel& v = note == 0 ? ah : note == 1 ? eh : oh;
            addVoice(x, rate, at, notes[note], 0.08, releaseSeconds, 0.012, 5.5, twoPi * uniform(engine), 1.0,
                     [&v](double f, std::size_t h) { return vowelGain(v, f) / std::pow(double(h), 0.5); });
            break;
        }
        }
    }
    double peak = 0.0;
    for (const double v : x)
        peak = std::max(peak, std::abs(v));
    std::vector<float> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = float(peak > 0.0 ? 0.5 * x[i] / peak : 0.0);
    return out;
}
} // namespace sorvan::bench
