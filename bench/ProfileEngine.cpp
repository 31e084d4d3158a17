// A fixed amount of work for valgrind's callgrind and cachegrind, which count instructions
// and cache misses repeatably where wall-clock timings are noisy: the engine renders a few
// seconds of noise and the yardstick the same audio, so the two functions' inclusive counts
// give the engine's cost in yardsticks.
//
//   sorvan_profile_engine WIDTH FEATURES BLOCK SECONDS [OUTPUT [AUTOMATION]]
//   WIDTH 4 or 8, FEATURES 0 (defaults, calm highs on), 1 (every feature) or 2 (calm highs
//   off), BLOCK the host block in samples, SECONDS of 48 kHz audio (the first second warms
//   up and is counted too); an optional sixth argument names a file that gets the engine's
//   output (left then right, raw floats) for comparing two builds ("-" for none); the
//   seventh moves settings while it runs (bench/Automation.h): 0 none, 1 four settings every
//   512 samples, 2 size, 3 decay, 4 mix, 5 the EQ's mid gain every 32 samples (a block takes
//   the last move that falls within it, so give a BLOCK of 32 for the last four).
//
//   valgrind --tool=callgrind --toggle-collect='sorvan::Reverb::process*' ...
#include "bench/Automation.h"
#include "bench/Yardstick.h"
#include "engine/Reverb.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
[[gnu::noinline]] void runYardstick(sorvan::bench::Yardstick& y, float* l, float* r, int n)
{
    y.process(l, r, n);
}
} // namespace

int main(int argc, char** argv)
{
    const int width = argc > 1 ? std::atoi(argv[1]) : 8;
    const int features = argc > 2 ? std::atoi(argv[2]) : 0;
    const int block = argc > 3 ? std::max(1, std::atoi(argv[3])) : 512;
    const double seconds = argc > 4 ? std::atof(argv[4]) : 2.0;

    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, block);
    reverb->avxPath = width == 8;
    reverb->calmHighs = features != 2;
    reverb->target = features == 1 ? sorvan::test::everyFeature() : sorvan::Params{};
    reverb->dirty = true;
    const auto kind = argc > 6 ? sorvan::bench::Automation::Kind(std::clamp(std::atoi(argv[6]), 0, 5))
                               : sorvan::bench::Automation::Kind::None;
    const sorvan::bench::Automation automation(kind, reverb->target);
    auto yardstick = std::make_unique<sorvan::bench::Yardstick>();

    const int total = int(seconds * 48000.0);
    const auto left = sorvan::test::noise(total, 1, 0.5f), right = sorvan::test::noise(total, 2, 0.5f);
    std::vector<float> l(left), r(right), yl(left), yr(right);
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min(block, total - pos);
        automation.apply(*reverb, pos, n);
        reverb->process(l.data() + pos, r.data() + pos, n);
        runYardstick(*yardstick, yl.data() + pos, yr.data() + pos, n);
    }
    double sum = 0.0;
    for (int i = 0; i < total; ++i)
        sum += double(l[std::size_t(i)]) + double(yl[std::size_t(i)]);
    std::printf("%d samples, checksum %.6f\n", total, sum);
    if (argc > 5 && std::string(argv[5]) != "-")
        if (FILE* out = std::fopen(argv[5], "wb"))
        {
            std::fwrite(l.data(), sizeof(float), l.size(), out);
            std::fwrite(r.data(), sizeof(float), r.size(), out);
            std::fclose(out);
        }
    return 0;
}
