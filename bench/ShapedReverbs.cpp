/*
 * Synthesises stereo impulse responses from decay settings and plays audio through them by fast
 * convolution. impulseOf takes its length from responseSecondsOf and builds each channel with
 * channelOf, which shapes seeded noise with an envelope and then normalises it. convolved needs
 * only the finished response and goes through transform three times. Nothing is kept between
 * calls, and the noise depends only on the seeds.
 */
#include "bench/ShapedReverbs.h"

#include "tests/support/DecayAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

namespace sorvan::bench
{
namespace
{
constexpr double stepSeconds = 0.005;

double bandHz(std::size_t k)
{
    return 62.5 * std::pow(2.0, double(k));
}

std::vector<float> whiteNoise(std::size_t length, std::uint32_t seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<float> gauss;
    std::vector<float> x(length);
    for (auto& v : x)
        v = gauss(engine);
    return x;
}

// One channel: per band, noise through the octave's band-pass twice (so that a band's own
// decay reaches well under its neighbours' in the octave the T30 is read from), times the
// band's envelope.
std::vector<float> channelOf(const ShapedReverb& reverb, double rate, std::size_t length, std::uint32_t seed)
{
    const auto delay = std::size_t(reverb.predelayMs * 0.001 * rate);
    // The build-up is three time constants long, so the envelope reaches 1 - e^-3, about 95%,
    // after buildUpMs. The 0.1 ms floor keeps the divisions by rise finite.
    const double rise = std::max(reverb.buildUpMs, 0.1) * 0.001 / 3.0;
    std::vector<double> out(length, 0.0);
    if (!reverb.stepsDb.empty())
    {
        const auto noise = whiteNoise(length, seed);
        const std::size_t steps = reverb.stepsDb.size();
        // Change per 5 ms block once the steps run out: steps 0, -3, -9 give -6, so block 3 sits
        // at -15 dB. A single step has no slope to continue and falls 60 dB per block.
        const double lastRate = steps > 1 ? (reverb.stepsDb[steps - 1] - reverb.stepsDb[steps - 2]) : -60.0;
        for (std::size_t i = delay; i < length; ++i)
        {
            const double t = double(i - delay) / rate;
            const auto block = std::size_t(t / stepSeconds);
            const double db = block < steps ? reverb.stepsDb[block]
                                            : reverb.stepsDb.back() + lastRate * double(block - steps + 1);
            out[i] = noise[i] * std::pow(10.0, db / 20.0) * (1.0 - std::exp(-t / rise));
        }
    }
    else
        for (std::size_t k = 0; k < reverb.t60.size(); ++k)
        {
            const double hz = bandHz(k);
            // A band with no decay time stays silent. At 32 kHz the limit is 14.4 kHz, which drops
            // the 16 kHz band.
            if (reverb.t60[k] <= 0.0 || hz >= 0.45 * rate)
                continue;
            // Each band offsets the seed so that its noise differs from its neighbours'. The
            // largest offset, 9 x 7919 = 71271, stays under the 104729 between channels, so no
            // band repeats the other channel's noise.
            const auto band = test::octaveBand(
                test::octaveBand(whiteNoise(length, seed + 7919u * std::uint32_t(k + 1)), hz, rate), hz,
                rate);
            const double perSecondDb = -60.0 / reverb.t60[k];
            for (std::size_t i = delay; i < length; ++i)
            {
                const double t = double(i - delay) / rate;
                out[i] += band[i] * std::pow(10.0, perSecondDb * t / 20.0) * (1.0 - std::exp(-t / rise));
            }
        }
    double energy = 0.0;
    for (const double v : out)
        energy += v * v;
    // A response with every band silent keeps a gain of 0 instead of dividing by zero.
    const double gain = energy > 0.0 ? std::sqrt(0.25 / energy) : 0.0;
    std::vector<float> x(length);
    for (std::size_t i = 0; i < length; ++i)
        x[i] = float(out[i] * gain);
    return x;
}

// An in-place radix-2 complex FFT in double precision, unscaled; the inverse with the
// conjugate twiddles. The size a power of two.
void transform(std::vector<std::complex<double>>& x, bool inverse)
{
    const std::size_t n = x.size();
    // Bit-reversal reordering: j counts with its bits mirrored, so for n = 8 index 1 swaps with 4
    // and 3 with 6. The i < j test swaps each pair once; without it the second visit would undo
    // the first.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = (inverse ? 2.0 : -2.0) * M_PI / double(length);
        std::vector<std::complex<double>> twiddle(length / 2);
        for (std::size_t k = 0; k < length / 2; ++k)
            twiddle[k] = std::polar(1.0, angle * double(k));
        for (std::size_t i = 0; i < n; i += length)
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const auto u = x[i + k], v = x[i + k + length / 2] * twiddle[k];
                x[i + k] = u + v;
                x[i + k + length / 2] = u - v;
            }
    }
}
} // namespace

double responseSecondsOf(const ShapedReverb& reverb)
{
    double slowest = 0.0;
    if (!reverb.stepsDb.empty())
        slowest = 0.05;
    for (const double t : reverb.t60)
        slowest = std::max(slowest, t);
    // Twice the T60 gives the 120 dB: 2 s with 20 ms of pre-delay makes 0.02 + 4 + 0.1 = 4.12 s.
    return reverb.predelayMs * 0.001 + 2.0 * slowest + 0.1;
}

test::Stereo impulseOf(const ShapedReverb& reverb, double rate)
{
    const auto length = std::size_t(responseSecondsOf(reverb) * rate);
    return test::Stereo{channelOf(reverb, rate, length, reverb.seed),
                        channelOf(reverb, rate, length, reverb.seed + 104729u)};
}

test::Stereo convolved(const test::Stereo& input, const test::Stereo& response)
{
    // The left sizes stand for both channels, so each right channel must be at least as long.
    const std::size_t frames = input.left.size(), taps = response.left.size();
    test::Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    if (frames == 0 || taps == 0)
        return out;
    // Room for the whole linear convolution, so that the tail cannot wrap round onto the start:
    // 48000 + 9600 needs 65536.
    std::size_t n = 1;
    while (n < frames + taps)
        n *= 2;
    // The input is real, so the two responses ride as one complex one: the left output comes
    // out as the real part, the right as the imaginary.
    std::vector<std::complex<double>> x(n), h(n);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = 0.5 * (double(input.left[i]) + double(input.right[i]));
    for (std::size_t i = 0; i < taps; ++i)
        h[i] = {double(response.left[i]), double(response.right[i])};
    transform(x, false);
    transform(h, false);
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= h[i];
    transform(x, true);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // transform leaves its results unscaled, so the round trip is divided by n here.
        out.left[i] = float(x[i].real() / double(n));
        out.right[i] = float(x[i].imag() / double(n));
    }
    return out;
}
} // namespace sorvan::bench
