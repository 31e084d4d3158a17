#include "ui/graphs/ShapeGraph.h"

#include <algorithm>
#include <cmath>

namespace
{
// Energies below this are taken as silence when they set the reference peak.
constexpr float minPeak = 1e-9f;

float largest(const std::vector<float>& values, float floor)
{
    float top = floor;
    for (float v : values)
        top = std::max(top, v);
    return top;
}
} // namespace

const ShapeGraph::Model& ShapeGraph::getModel(juce::Rectangle<float> bounds)
{
    if (model != nullptr && model->bounds == bounds && (model->hasRows || view == View::lines))
        return *model;

    auto next = std::make_unique<Model>();
    auto& m = *next;
    m.bounds = bounds;

    const auto& in = inputs;
    float maxDecay = std::max({in.decaySeconds, in.lowDecaySeconds, in.highDecaySeconds});
    for (float d : in.decayByFrequency)
        maxDecay = std::max(maxDecay, d);

    const float tail = in.freeze ? 8.0f : 1.02f * maxDecay + in.onsetSeconds + in.attackSeconds;
    m.spanSeconds = std::max(2.0f, in.predelayMs / 1000.0f + tail);

    // Stretch time near the start so pre-delay, early reflections and build-up get room.
    const float stretch = 0.12f * m.spanSeconds;
    const float timeConstant = 0.1f;
    m.timeAxis = [stretch, timeConstant](float t) {
        return t + stretch * (1.0f - std::exp(-t / timeConstant));
    };
    m.axisEnd = m.timeAxis(m.spanSeconds);

    // Quadratic spacing: most samples where the curves change fastest. A plot under one
    // pixel wide still gets two samples.
    const int n = std::max(1, 2 * static_cast<int>(bounds.getWidth()));
    m.times.resize(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
    {
        const float u = static_cast<float>(i) / static_cast<float>(n);
        m.times[static_cast<size_t>(i)] = m.spanSeconds * (u * u);
    }

    // A swell shorter than 10 ms does not show; it still lengthens the span above.
    const float attack = in.attackSeconds > 0.01f ? in.attackSeconds : 0.0f;
    m.mid = bandEnergy(m.times, in.decaySeconds, attack, 192);
    m.lows = bandEnergy(m.times, in.lowDecaySeconds, attack, 192);
    m.highs = bandEnergy(m.times, in.highDecaySeconds, attack, 192);
    m.peak = largest(m.mid, minPeak);

    m.early.assign(m.times.size(), 0.0f);
    if (!in.freeze && in.earlyDb > -60.0f && !in.earlyEnvelope.empty())
    {
        // The early level is relative to the tail's own peak without the swell, which only
        // delays the tail and would otherwise make the reflections look louder.
        const float level = std::pow(10.0f, in.earlyDb / 10.0f);
        const float reference = attack != 0.0f
                                    ? largest(bandEnergy(m.times, in.decaySeconds, 0.0f, 192), minPeak)
                                    : largest(m.mid, minPeak);
        const auto& env = in.earlyEnvelope;
        for (size_t i = 0; i < m.times.size(); ++i)
        {
            const float ms = (m.times[i] - in.predelayMs / 1000.0f) * 1000.0f;
            if (ms < 0.0f)
                continue;
            const float k = std::floor(ms);
            const auto index = static_cast<size_t>(k);
            if (k + 1.0f >= static_cast<float>(env.size()))
                continue;
            m.early[i] = (env[index] + (env[index + 1] - env[index]) * (ms - k)) * level * reference;
        }
    }
    m.peak = largest(m.early, m.peak);

    if (view == View::map)
        for (float d : in.decayByFrequency)
            m.rows.push_back(bandEnergy(m.times, d, attack, 48));
    m.hasRows = view == View::map;

    // The old model goes only once the new one is in place.
    std::swap(model, next);
    return *model;
}

std::vector<float> ShapeGraph::bandEnergy(const std::vector<float>& times, float decaySeconds,
                                          float attackSeconds, int pieces) const
{
    std::vector<float> out(times.size(), 0.0f);
    const float predelay = inputs.predelayMs / 1000.0f;

    // h(tau) = e^(-a tau) (1 - e^(-b tau))^2: a build-up over the onset, then 60 dB in the decay.
    const double alpha = 13.8155 / std::max(static_cast<double>(decaySeconds), 0.05);
    const double beta = 1.23 / std::max(static_cast<double>(inputs.onsetSeconds), 0.005);
    const double rates[3] = {alpha, alpha + beta, alpha + 2.0 * beta};
    const double signs[3] = {1.0, -2.0, 1.0};

    // The swell: smoothstep-weighted pieces of the input, each feeding a delayed copy of h.
    const int n = std::max(1, pieces);
    const double a = static_cast<double>(attackSeconds);
    const double delta = a / n;
    std::vector<double> weights;
    double stepFactor[3] = {1.0, 1.0, 1.0};
    if (a > 0.0)
    {
        const auto s = [](double x) { return 3.0 * x * x - 2.0 * x * x * x; };
        weights.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k)
            weights[static_cast<size_t>(k)] =
                s(static_cast<double>(k + 1) / n) - s(static_cast<double>(k) / n);
        for (int e = 0; e < 3; ++e)
            stepFactor[e] = std::exp(-rates[e] * delta);
    }

    for (size_t i = 0; i < times.size(); ++i)
    {
        const double tau = static_cast<double>(times[i]) - static_cast<double>(predelay);
        if (tau < 0.0)
            continue;
        if (inputs.freeze)
        {
            out[i] = 1.0f;
            continue;
        }
        if (a <= 0.0)
        {
            // The factored form: two exponentials, and no cancellation right after the onset.
            const double rise = 1.0 - std::exp(-beta * tau);
            out[i] = static_cast<float>(std::exp(-alpha * tau) * rise * rise);
            continue;
        }
        const int m = static_cast<int>(std::min(std::floor(tau / delta + 0.5), static_cast<double>(n)));
        if (m < 1)
            continue;
        // Piece m - 1 is the newest whose centre has passed; older ones lie j pieces further back.
        const double r = tau - (m - 0.5) * delta;
        double sum = 0.0;
        for (int e = 0; e < 3; ++e)
        {
            double term = std::exp(-rates[e] * r);
            double partial = 0.0;
            for (int j = 0; j < m; ++j)
            {
                partial += weights[static_cast<size_t>(m - 1 - j)] * term;
                term *= stepFactor[e];
            }
            sum += signs[e] * partial;
        }
        out[i] = static_cast<float>(std::max(0.0, sum));
    }
    return out;
}
