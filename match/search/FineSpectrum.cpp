/*
 * Turns a stereo clip into third-octave band powers per overlapping frame. Each frame is tapered,
 * packed with left as the real and right as the imaginary part, transformed once, and its bin
 * powers summed into bands. The stop hook is polled between frames, so a returned frame is
 * complete.
 */
#include "match/search/FineSpectrum.h"

#include "match/search/Fft.h"

#include <algorithm>
#include <cmath>

namespace sorvan::match
{
namespace
{
constexpr int frameSize = fineFrameSize;
constexpr int hop = fineHop;

const FftPlan& plan()
{
    // Built on the first call, then only read by all threads.
    static const FftPlan p(frameSize);
    return p;
}

const std::vector<float>& taper()
{
    static const auto w = hannWindow(frameSize);
    return w;
}
} // namespace

double fineBandHz(int k)
{
    return 1000.0 * std::pow(2.0, double(k - 13) / 3.0);
}

std::vector<FineFrame> fineSpectrum(const float* left, const float* right, std::size_t n, double sampleRate,
                                    const StopHook& stop)
{
    const double binHz = sampleRate / frameSize;
    std::array<int, fineBands> lo{}, hi{};
    for (int k = 0; k < fineBands; ++k)
    {
        const double fc = fineBandHz(k);
        // Half-open bin ranges; at 48 kHz band 13 takes bins 77 to 95. Starting at 1 skips DC and
        // keeps the mirror index frameSize - b inside z.
        lo[k] = std::max(int(std::ceil(fc * std::pow(2.0, -1.0 / 6.0) / binHz)), 1);
        hi[k] = std::min(int(std::ceil(fc * std::pow(2.0, 1.0 / 6.0) / binHz)), frameSize / 2);
    }

    std::vector<FineFrame> frames;
    if (n == 0)
        return frames;
    frames.reserve((n + hop - 1) / hop);
    const auto& w = taper();
    const auto& transform = plan();
    std::vector<std::complex<float>> z(frameSize);
    for (std::size_t s = 0; s < n && !stopRequested(stop); s += hop)
    {
        FineFrame& frame = frames.emplace_back();
        frame.fill(0.0);
        const std::size_t avail = std::min<std::size_t>(frameSize, n - s);
        for (std::size_t i = 0; i < avail; ++i)
            z[i] = {left[s + i] * w[i], right[s + i] * w[i]};
        // The transform ran in place, so z still holds the previous frame's spectrum past the
        // clip's end.
        std::fill(z.begin() + std::ptrdiff_t(avail), z.end(), std::complex<float>());
        transform.transform(z.data());
        for (int k = 0; k < fineBands; ++k)
            for (int b = lo[k]; b < hi[k]; ++b)
                frame[k] += double(pairPower(z[b], z[frameSize - b]));
    }
    return frames;
}
} // namespace sorvan::match
