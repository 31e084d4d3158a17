#include "match/search/TailReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace sorvan::match
{
namespace
{
// Under a step of 24-bit audio: what a plug-in or an export writes as silence.
constexpr float digitalSilence = 1.0f / 16777216.0f;
constexpr double blockSeconds = 0.005;

// Sum of squares over both channels of samples [from, to).
double squares(const Audio& a, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(a.left[i]) * a.left[i] + double(a.right[i]) * a.right[i];
    return sum;
}
} // namespace

std::size_t soundingLength(const Audio& a)
{
    std::size_t n = std::min(a.left.size(), a.right.size());
    while (n > 0 && std::max(std::abs(a.left[n - 1]), std::abs(a.right[n - 1])) <= digitalSilence)
        --n;
    return n;
}

TailReading::TailReading(const Audio& bounce, const EnvelopeAnalyser& analyser, const StopHook& stop)
    : bounce(bounce), analyser(analyser), rate(bounce.sampleRate),
      length(std::min(bounce.left.size(), bounce.right.size())), sounding(soundingLength(bounce)), stop(stop)
{
    block = std::size_t(std::max(1.0, std::round(blockSeconds * rate)));

    // The coarsest step of 24-bit audio that every sample is a whole number of: the bits that
    // any sample sets, in units of 2^-23.
    std::uint64_t bits = 0;
    bool whole = true;
    for (const auto* channel : {&bounce.left, &bounce.right})
        for (std::size_t i = 0; i < sounding && whole; ++i)
        {
            const double steps = double((*channel)[i]) * 8388608.0;
            whole = steps == std::floor(steps) && std::abs(steps) < 9.0e15;
            bits |= whole ? std::uint64_t(std::llabs(static_cast<long long>(steps))) : 0;
        }
    if (whole && bits != 0)
        for (const int wordLength : {8, 16, 24})
        {
            const std::uint64_t below = (std::uint64_t(1) << (24 - wordLength)) - 1;
            if ((bits & below) == 0)
            {
                const double step = std::ldexp(1.0, 1 - wordLength);
                roundingPower = step * step / 12.0;
                break;
            }
        }
    blockSums.resize(sounding / block);
    for (std::size_t j = 0; j < blockSums.size(); ++j)
    {
        blockSums[j] = squares(bounce, sounding - (j + 1) * block, sounding - j * block);
        loudest = std::max(loudest, blockPower(j));
    }
    const std::size_t frames = length / std::size_t(analyser.hop) + 2;
    energies.resize(frames);
    analysed.resize(frames);
    scratch.resize(std::size_t(analyser.fftSize));
}

double TailReading::power(std::size_t from, std::size_t to) const
{
    if (to <= from)
        return 0.0;
    // The block grid covers [gridStart, sounding); block j ends at sounding - j * block.
    const std::size_t gridStart = sounding - blocks() * block;
    const std::size_t lo = std::clamp(from, gridStart, sounding), hi = std::clamp(to, lo, sounding);
    // Whole blocks within [lo, hi): from the first boundary at or after lo to the last at or before hi.
    const std::size_t first = gridStart + (lo - gridStart + block - 1) / block * block;
    const std::size_t last = gridStart + (hi - gridStart) / block * block;
    double sum = 0.0;
    if (first < last)
    {
        for (std::size_t at = first; at < last; at += block)
            sum += blockSums[(sounding - at) / block - 1];
        sum += squares(bounce, from, first) + squares(bounce, last, to);
    }
    else
        sum = squares(bounce, from, to);
    return sum / double(2 * (to - from));
}

const std::array<double, 9>& TailReading::frame(long f) const
{
    const bool kept = f >= 0 && std::size_t(f) < energies.size();
    if (kept && analysed[std::size_t(f)])
        return energies[std::size_t(f)];
    auto& out = kept ? energies[std::size_t(f)] : spare;
    if (stopped())
    {
        out.fill(0.0);
        return out;
    }
    analyser.frameEnergy(bounce.left.data(), bounce.right.data(), length, int(f), scratch, out);
    if (kept)
        analysed[std::size_t(f)] = true;
    return out;
}

std::array<double, 9> TailReading::meanOf(long first, long last) const
{
    std::array<double, 9> mean{};
    const double n = double(last - first + 1);
    for (long f = first; f <= last; ++f)
    {
        const auto& e = frame(f);
        for (std::size_t k = 0; k < 9; ++k)
            mean[k] += e[k] / n;
    }
    return mean;
}
} // namespace sorvan::match
