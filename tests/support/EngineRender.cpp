/*
 * Runs signals through the reverb engine and compares the results. Renders start from a new
 * engine, so nothing rings over from an earlier one and two results differ only through their
 * arguments.
 */
#include "tests/support/EngineRender.h"

#include "engine/Reverb.h"
#include "engine/simd/CpuFeatures.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <memory>

namespace sorvan::test
{
bool eightWideAvailable()
{
    return engine::cpuSupportsAvx();
}

// The copy of the input is processed in place, so the output is as long as the input: a tail needs
// silence after the sound. The right channel must be at least as long as the left, and blockSize
// above zero. The last block may be shorter.
Stereo render(const Params& p, const Stereo& input, double sampleRate, Lanes lanes, int blockSize,
              bool calmHighs)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->prepare(sampleRate, blockSize);
    reverb->avxPath = lanes == Lanes::Eight && eightWideAvailable();
    reverb->calmHighs = calmHighs;
    reverb->target = p;
    reverb->dirty = true;
    Stereo out = input;
    const int length = int(out.left.size());
    for (int s = 0; s < length; s += blockSize)
        reverb->process(out.left.data() + s, out.right.data() + s, std::min(blockSize, length - s));
    return out;
}

Params everyFeature()
{
    Params p;
    p.type = Custom;
    p.attackSeconds = 0.3f;
    p.softStart = 0.5f;
    p.tame = 0.8f;
    p.ducking = 0.5f;
    p.bassMonoHz = 120.0f;
    p.highCutVintage = 1.0f;
    p.highCut24 = 1.0f;
    p.lowCut24 = 1.0f;
    p.eqLowDb = 3.0f;
    p.eqMidDb = -2.0f;
    p.eqHighDb = 2.0f;
    p.eqTiltDb = 1.0f;
    p.width = 0.7f;
    p.chorus = 0.4f;
    return p;
}

Stereo both(const std::vector<float>& mono)
{
    return {mono, mono};
}

float maxDifference(const Stereo& a, const Stereo& b)
{
    return std::max(maxAbsDifference(a.left, b.left), maxAbsDifference(a.right, b.right));
}

// Without AVX both renders take the four-wide path, and the comparison says nothing about the
// other.
float laneWidthDifference(const Params& p, const Stereo& input, double sampleRate)
{
    return maxDifference(render(p, input, sampleRate, Lanes::Four), render(p, input, sampleRate, Lanes::Eight));
}
} // namespace sorvan::test
