/*
 * Measures how fast a signal dies away, on its own or after a band-pass has picked out one octave.
 * The decay time comes from a line fitted to the backward sum of the energy, which falls steadily
 * where the signal itself fluctuates.
 */
#include "tests/support/DecayAnalysis.h"

#include <cmath>

namespace sorvan::test
{
std::vector<float> octaveBand(const std::vector<float>& x, double hz, double sampleRate)
{
    const double w = 2.0 * M_PI * hz / sampleRate;
    const double q = std::sqrt(2.0); // one octave
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i];
        for (int s = 0; s < 2; ++s)
        {
            // The middle feed-forward coefficient of this band-pass is zero, so no x1 term
            // appears. Gain at hz is 1.
            const double out = b0 * v + b2 * x2[s] - a1 * y1[s] - a2 * y2[s];
            x2[s] = x1[s];
            x1[s] = v;
            y2[s] = y1[s];
            y1[s] = out;
            v = out;
        }
        y[i] = float(v);
    }
    return y;
}

double t30Seconds(const std::vector<float>& x, double sampleRate)
{
    return decaySeconds(x, sampleRate, -5.0, -35.0);
}

double decaySeconds(const std::vector<float>& x, double sampleRate, double fromDb, double toDb)
{
    std::vector<double> edc(x.size());
    double sum = 0.0;
    for (std::size_t i = x.size(); i-- > 0;)
    {
        sum += double(x[i]) * x[i];
        edc[i] = sum;
    }
    // Written this way round, the test also turns away a NaN sum, besides empty and silent input.
    if (!(sum > 0.0))
        return 0.0;
    // Least-squares line through the decay curve between the two levels.
    double n = 0.0, st = 0.0, sd = 0.0, stt = 0.0, std_ = 0.0;
    bool reached = false;
    for (std::size_t i = 0; i < edc.size(); ++i)
    {
        // The curve starts at 0 dB and never rises; the tiny offset keeps the logarithm finite
        // where trailing samples are zero.
        const double db = 10.0 * std::log10(edc[i] / sum + 1e-300);
        if (db > fromDb)
            continue;
        if (db < toDb)
        {
            reached = true;
            break;
        }
        const double t = double(i) / sampleRate;
        n += 1.0;
        st += t;
        sd += db;
        stt += t * t;
        std_ += t * db;
    }
    if (!reached || n < 2.0)
        return 0.0;
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    // The slope is in dB per second and negative: -30 gives 2 s.
    return -60.0 / slope;
}
} // namespace sorvan::test
