/*
 * Checks a real-input FFT against two independent references over six power-of-two sizes, from 4
 * to 8192 samples. Each size runs the same three kinds of frame. Up to 2048 samples, the complex
 * bins are compared with a direct double-precision sum, which also sets the error tolerance. At
 * every size, the in-place magnitudes are compared with those of JUCE's FFT.
 */
#include "ui/live/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
/** Test frames of n samples: an impulse off the start, a tone between bins with an offset, and
    seeded noise. */
std::vector<std::vector<float>> frames(int n)
{
    std::vector<float> impulse(static_cast<std::size_t>(n), 0.0f);
    // Index 3 is the last sample of the smallest frame (order 2, n = 4), so a lower order would
    // write out of bounds.
    impulse[3] = 1.0f;
    std::vector<float> tone(static_cast<std::size_t>(n));
    // 5.3 cycles per frame is no whole number, so the tone spreads over many bins, and the 0.25
    // offset adds to bin 0.
    for (int i = 0; i < n; ++i)
        tone[static_cast<std::size_t>(i)] =
            0.25f + static_cast<float>(std::sin(2.0 * 3.14159265358979 * 5.3 * i / n));
    std::vector<float> noise(static_cast<std::size_t>(n));
    // Seeding with n gives each size the same noise on every run.
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (auto& v : noise)
        v = uniform(random);
    return {impulse, tone, noise};
}

TEST(RealFft, MatchesTheDirectTransformAndJucesMagnitudes)
{
    for (const int order : {2, 3, 5, 11, 12, 13})
    {
        const int n = 1 << order;
        const RealFft fft(order);
        juce::dsp::FFT reference(order);
        for (const auto& x : frames(n))
        {
            SCOPED_TRACE("order " + std::to_string(order));
            // The direct transform in double precision (for the larger sizes, the general FFT's
            // magnitudes below stand in for it).
            std::vector<std::complex<double>> exact(static_cast<std::size_t>(n / 2 + 1));
            std::vector<std::complex<double>> roots(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                roots[static_cast<std::size_t>(i)] = std::polar(1.0, -2.0 * 3.14159265358979323846 * i / n);
            double largest = 0.0;
            for (int k = 0; k <= n / 2 && n <= 2048; ++k)
            {
                double re = 0.0, im = 0.0;
                // `at` is i * k modulo n, which the mask can compute because n is a power of two:
                // for n = 8 and k = 3 it runs 0, 3, 6, 1.
                for (int i = 0, at = 0; i < n; ++i, at = (at + k) & (n - 1))
                {
                    const auto root = roots[static_cast<std::size_t>(at)];
                    re += static_cast<double>(x[static_cast<std::size_t>(i)]) * root.real();
                    im += static_cast<double>(x[static_cast<std::size_t>(i)]) * root.imag();
                }
                exact[static_cast<std::size_t>(k)] = {re, im};
                largest = std::max(largest, std::hypot(re, im));
            }
            // Orders 12 and 13 skip the direct sum, so the sum of absolute samples, which no bin
            // can exceed, scales the tolerance instead.
            if (largest == 0.0)
                for (const float v : x)
                    largest += std::abs(v);
            const double tolerance = 1e-5 * std::max(largest, 1.0);

            std::vector<std::complex<float>> bins(static_cast<std::size_t>(n / 2 + 1));
            fft.forward(x.data(), bins.data());
            for (int k = 0; k <= n / 2 && n <= 2048; ++k)
            {
                const auto b = bins[static_cast<std::size_t>(k)];
                const auto e = exact[static_cast<std::size_t>(k)];
                EXPECT_NEAR(b.real(), e.real(), tolerance) << "bin " << k;
                EXPECT_NEAR(b.imag(), e.imag(), tolerance) << "bin " << k;
            }

            std::vector<float> ours(x), theirs(x);
            // The transform works in place on 2n floats; filling with 7 exposes any tail value
            // that magnitudes() leaves unwritten, since all 2n are compared.
            ours.resize(static_cast<std::size_t>(2 * n), 7.0f);
            theirs.resize(static_cast<std::size_t>(2 * n), 0.0f);
            fft.magnitudes(ours.data());
            reference.performFrequencyOnlyForwardTransform(theirs.data(), true);
            for (int k = 0; k < 2 * n; ++k)
                EXPECT_NEAR(ours[static_cast<std::size_t>(k)], theirs[static_cast<std::size_t>(k)], tolerance)
                    << "value " << k;
        }
    }
}
} // namespace
