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

Stereo render(const Params& p, const Stereo& input, double sampleRate, Lanes lanes, int blockSize, bool calmHighs)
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

Stereo both(const std::vector<float>& mono)
{
    return {mono, mono};
}

float maxDifference(const Stereo& a, const Stereo& b)
{
    return std::max(maxAbsDifference(a.left, b.left), maxAbsDifference(a.right, b.right));
}
} // namespace sorvan::test
