/*
 * Reports note starts in a mono key by watching for sudden rises in four frequency bands. push
 * filters each sample and sums the squared outputs; once a block is full, endBlock turns the sums
 * into dB levels and compares them with earlier blocks in a 32-slot ring. prepare sets the
 * coefficients, so it has to run before the first push.
 */
#include "engine/BrightOnset.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace sorvan::engine
{
namespace
{
constexpr double bandEdgesHz[4][2] = {
    {2500.0, 4000.0}, {4000.0, 6300.0}, {6300.0, 10000.0}, {10000.0, 16000.0}};
constexpr double twoPi = 6.283185307179586;
constexpr float silenceDb = -140.0f;
} // namespace

void BrightOnset::prepare(double sampleRate)
{
    for (int k = 0; k < 4; ++k)
    {
        const double lo = bandEdgesHz[k][0];
        const double hi = bandEdgesHz[k][1];
        // A band whose top edge comes near Nyquist cannot be a band-pass any more: it
        // becomes a high-pass from its lower edge.
        const bool highPass = hi >= 0.45 * sampleRate;
        // At 32 kHz the limit is 14400 Hz, so the 10 to 16 kHz band turns into a high-pass at 10
        // kHz.
        const double f = std::min(highPass ? lo : std::sqrt(lo * hi), 0.4 * sampleRate);
        const double w = twoPi * f / sampleRate;
        // Twice the filter's Q: Butterworth for the high-pass, centre over bandwidth for the
        // band-pass.
        const double d = highPass ? std::sqrt(2.0) : 2.0 * std::sqrt(lo * hi) / (hi - lo);
        const double alpha = std::sin(w) / d;
        const double a0 = 1.0 + alpha;
        const double cw = std::cos(w);
        Band& b = band[k];
        if (highPass)
        {
            b.b0 = float((1.0 + cw) / 2.0 / a0);
            b.b1 = float(-(1.0 + cw) / a0);
            b.b2 = b.b0;
        }
        else
        {
            b.b0 = float(alpha / a0);
            b.b1 = 0.0f;
            b.b2 = float(-alpha / a0);
        }
        b.a1 = float(-2.0 * cw / a0);
        b.a2 = float((1.0 - alpha) / a0);
    }
    const long length = std::lround(0.0027 * sampleRate);
    blockLength = length < 2 ? 1 : int(length);
    clear();
}

void BrightOnset::clear()
{
    for (Band& b : band)
    {
        b.x1 = b.x2 = b.y1 = b.y2 = 0.0f;
        b.energy = 0.0f;
        std::fill(std::begin(b.blockMean), std::end(b.blockMean), 0.0f);
    }
    for (auto& history : historyDb)
        std::fill(std::begin(history), std::end(history), silenceDb);
    blockCount = 0;
    ringIndex = 0;
    blocksSeen = 0;
    wasOnset = false;
    needsClear = false;
}

bool BrightOnset::push(float x)
{
    for (Band& b : band)
    {
        const float y = b.b0 * x + b.b1 * b.x1 + b.b2 * b.x2 - b.a1 * b.y1 - b.a2 * b.y2;
        b.x2 = b.x1;
        b.x1 = x;
        b.y2 = b.y1;
        b.y1 = y;
        b.energy += y * y;
    }
    blockCount += 1;
    return blockCount >= blockLength && endBlock();
}

bool BrightOnset::endBlock()
{
    blockCount = 0;
    const int r = ringIndex;
    const auto at = [r](int back) { return (r - back) & 31; };
    float rise[4];
    for (int k = 0; k < 4; ++k)
    {
        Band& b = band[k];
        b.blockMean[r] = b.energy / float(blockLength);
        b.energy = 0.0f;
        // Two blocks averaged, so that an onset straddling a block edge still counts whole.
        historyDb[k][r] = 10.0f * std::log10((b.blockMean[r] + b.blockMean[at(1)]) * 0.5f + 1e-14f);
        // The search starts two blocks back, because the level one back shares a block mean with
        // the current one. With now at -30, recent at -40 and older at -46 dB, the rise is 10 - 6
        // = 4 dB.
        float recent = -300.0f;
        float older = -300.0f;
        for (int back = 2; back <= 7; ++back)
            recent = std::max(recent, historyDb[k][at(back)]);
        for (int back = 8; back <= 13; ++back)
            older = std::max(older, historyDb[k][at(back)]);
        // A level that was already climbing before does not count as a new onset.
        rise[k] = historyDb[k][r] - recent - std::max(0.0f, recent - older);
    }
    ringIndex = (r + 1) & 31;

    // The median keeps a jump in a single band from counting: rises of 0, 0, 1 and 20 dB give 0.5.
    std::sort(std::begin(rise), std::end(rise));
    const float middleRise = (rise[1] + rise[2]) * 0.5f;

    // Read before the count goes up, so the first 16 blocks after a clear cannot report.
    const bool warm = blocksSeen >= 16;
    if (blocksSeen < 17)
        blocksSeen += 1;
    if (warm && middleRise >= 3.0f)
    {
        // Later blocks of the same rise stay quiet until one falls below 3 dB.
        const bool starts = !wasOnset;
        wasOnset = true;
        return starts;
    }
    wasOnset = false;
    return false;
}
} // namespace sorvan::engine
