/*
 * Makes repeatable test signals and measures how signals differ or jump. The generators share no
 * state, so equal arguments give equal samples. Those that take a length treat a negative one as
 * zero and return an empty signal.
 */
#include "tests/support/Signals.h"

#include <algorithm>
#include <cmath>

namespace sorvan::test
{
std::vector<float> noise(int length, std::uint32_t seed, float amplitude)
{
    std::vector<float> x(std::size_t(std::max(length, 0)));
    std::uint32_t state = seed;
    for (float& v : x)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly; 0 maps to -amplitude, and the largest value lands
        // just under +amplitude.
        v = amplitude * (float(state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return x;
}

std::vector<float> sine(int length, double hz, double sampleRate, float amplitude)
{
    std::vector<float> x(std::size_t(std::max(length, 0)));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * float(std::sin(2.0 * M_PI * hz * double(i) / sampleRate));
    return x;
}

std::vector<float> impulse(int length, float amplitude)
{
    std::vector<float> x(std::size_t(std::max(length, 0)), 0.0f);
    if (!x.empty())
        x[0] = amplitude;
    return x;
}

std::vector<float> decayingTones(double sampleRate, double seconds, int notes)
{
    std::vector<float> x(std::size_t(sampleRate * seconds), 0.0f);
    for (int note = 0; note < notes; ++note)
    {
        // Steps of five semitones, wrapped within the octave, visit all twelve pitches before
        // repeating: 0, 5, 10, 3, 8 and so on above 196 Hz.
        const double hz = 196.0 * std::pow(2.0, (note * 5 % 12) / 12.0);
        const auto at = std::size_t(note * 0.5 * sampleRate);
        // Stopping at 0.45 s keeps notes 0.5 s apart from overlapping.
        for (std::size_t i = 0; i < std::size_t(0.45 * sampleRate) && at + i < x.size(); ++i)
        {
            const double t = double(i) / sampleRate;
            const double tone = std::sin(2.0 * M_PI * hz * t) + 0.3 * std::sin(2.0 * M_PI * 3.01 * hz * t);
            x[at + i] += float(0.25 * tone * std::exp(-t / 0.12));
        }
    }
    return x;
}

bool allFinite(const std::vector<float>& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

double clickRatio(const std::vector<float>& x, int from, int to)
{
    double d2 = 0.0, level = 0.0;
    // Starts at 2 because the difference reads two samples back; to must not exceed the signal's
    // length, as only the level's span below is clamped.
    for (int i = std::max(from, 2); i < to; ++i)
    {
        const auto k = std::size_t(i);
        d2 = std::max(d2, double(std::fabs(x[k] - 2.0f * x[k - 1] + x[k - 2])));
    }
    for (int i = std::max(from - 480, 0); i < std::min(to + 480, int(x.size())); ++i)
        level = std::max(level, double(std::fabs(x[std::size_t(i)])));
    return d2 / level;
}

float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float m = 0.0f;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    // Unequal lengths give infinity, so they fail any finite tolerance.
    return a.size() == b.size() ? m : INFINITY;
}
} // namespace sorvan::test
