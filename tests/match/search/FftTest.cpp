/*
 * Holds the FFT to independent answers and then holds the faster path to the FFT. fft works in
 * place with a table from twiddlesFor of the same size, and is compared with a direct sum in
 * double precision and with impulses solved by hand. Once it is trusted as the reference, FftPlan
 * must reproduce it bit for bit. The twiddle and window tables are checked on their own.
 */
#include "match/search/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace sorvan::match
{
namespace
{
std::vector<std::complex<double>> directDft(const std::vector<std::complex<float>>& x)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
    {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i)
        {
            // The product is reduced modulo n first, which leaves the value unchanged because the
            // exponential repeats each turn, but keeps the angle small and so exact: for n = 8, k
            // = 3, i = 5 the step is 15 mod 8 = 7.
            const double angle = -2.0 * M_PI * double((k * i) % n) / double(n);
            sum += std::complex<double>(x[i]) * std::polar(1.0, angle);
        }
        out[k] = sum;
    }
    return out;
}

TEST(MatchFft, AgreesWithADirectTransformForEveryPowerOfTwoUpTo4096)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int n = 1; n <= 4096; n *= 2)
    {
        std::vector<std::complex<float>> x(static_cast<std::size_t>(n));
        for (auto& v : x)
            v = {value(rng), value(rng)};
        const auto expected = directDft(x);
        fft(x, twiddlesFor(n));

        double largest = 0.0, worst = 0.0;
        for (std::size_t k = 0; k < x.size(); ++k)
        {
            largest = std::max(largest, std::abs(expected[k]));
            worst = std::max(worst, std::abs(std::complex<double>(x[k]) - expected[k]));
        }
        // The bound is relative to the largest bin, since rounding error follows the size of the
        // whole input and a bin that nearly cancels would fail against its own size.
        EXPECT_LT(worst, 1e-5 * largest) << "size " << n;
    }
}

TEST(MatchFft, ImpulsesTransformToTheirPhaseRamps)
{
    std::vector<std::complex<float>> shifted{0.0f, 1.0f, 0.0f, 0.0f};
    fft(shifted, twiddlesFor(4));
    // An impulse at index 1 gives exp(-2 pi i k / 4), that is 1, -i, -1, i. This fixes the sign of
    // the exponent, the order of the bins and the absence of scaling.
    const std::complex<float> expected[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(shifted[std::size_t(k)].real(), expected[k].real(), 1e-6f) << k;
        EXPECT_NEAR(shifted[std::size_t(k)].imag(), expected[k].imag(), 1e-6f) << k;
    }

    std::vector<std::complex<float>> single{{0.5f, -2.0f}};
    fft(single, twiddlesFor(1));
    EXPECT_EQ(single[0], std::complex<float>(0.5f, -2.0f));
}

// The plan serves the analysers that every candidate goes through: a bit that differed
// could change which candidate the search keeps.
TEST(MatchFft, APlanTransformsBitForBitAsTheReferenceDoes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int n = 1; n <= 65536; n *= 2)
        for (const int poison : {0, 1, 2})
        {
            std::vector<std::complex<float>> x(static_cast<std::size_t>(n));
            for (auto& v : x)
                v = {value(rng) * 1e3f, value(rng) * 1e-3f};
            // Signed zeros, a far-out value, and an infinity or a no-number that spreads.
            x[0] = {-0.0f, 0.0f};
            // At size 1 these positions all fall on index 0, so the last write wins.
            x[std::size_t(n / 2)] = {3e37f, -0.0f};
            if (poison == 1)
                x[std::size_t(n - 1)] = {inf, 1.0f};
            if (poison == 2)
                x[std::size_t(n / 3)] = {nan, -inf};
            std::vector<std::complex<float>> y = x;
            fft(x, twiddlesFor(n));
            FftPlan(n).transform(y.data());
            for (std::size_t k = 0; k < x.size(); ++k)
            {
                // Comparing bytes tells -0 from +0, which == does not. The second branch is for a
                // real part that is NaN on both sides: the bits of a NaN may differ, but the
                // imaginary parts must then both be NaN or be equal.
                const bool same = std::memcmp(&x[k], &y[k], sizeof(x[k])) == 0 ||
                                  (std::isnan(x[k].real()) && std::isnan(y[k].real()) &&
                                   std::isnan(x[k].imag()) == std::isnan(y[k].imag()) &&
                                   (std::isnan(x[k].imag()) || x[k].imag() == y[k].imag()));
                ASSERT_TRUE(same) << "size " << n << " case " << poison << " bin " << k << ": " << x[k]
                                  << " against " << y[k];
            }
        }
}

TEST(MatchFft, TablesHaveTheirSizesAndValues)
{
    EXPECT_TRUE(twiddlesFor(1).empty());
    const auto t = twiddlesFor(8);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0], std::complex<float>(1.0f, 0.0f));
    EXPECT_NEAR(t[2].real(), 0.0f, 1e-7f);
    EXPECT_NEAR(t[2].imag(), -1.0f, 1e-7f);

    EXPECT_TRUE(hannWindow(0).empty());
    EXPECT_EQ(hannWindow(1), std::vector<float>{1.0f});
    const auto w = hannWindow(4);
    // The values are sin^2(pi (i + 0.5) / 4). The half-sample shift keeps the ends off zero, and
    // the same formula gives 1 for a window of one.
    const float expected[] = {0.1464466f, 0.8535534f, 0.8535534f, 0.1464466f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(w[std::size_t(i)], expected[i], 1e-7f) << i;
}
} // namespace
} // namespace sorvan::match
