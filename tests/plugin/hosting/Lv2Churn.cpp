// Creates the plug-in through the system's lilv, runs it while moving a few parameters, and
// frees it, many times over. Hosts free plug-ins on their own thread while the plug-in's
// message thread still runs, so this is where a teardown race shows (run under
// AddressSanitizer it reports the first bad access).
//
// Usage: sorvan_lv2_churn BUNDLE_DIR URI [CYCLES] [MILLISECONDS_PER_CYCLE]

#include "tests/plugin/hosting/LilvHost.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace sorvan::lilvhost;

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR URI [CYCLES] [MS]\n", argv[0]);
        return 2;
    }
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 60;
    const int milliseconds = argc > 4 ? std::atoi(argv[4]) : 40;

    World world(argv[1], argv[2]);
    if (world.plugin == nullptr)
    {
        std::fprintf(stderr, "lilv finds no plug-in %s in %s\n", argv[2], argv[1]);
        return 1;
    }

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        Instance instance(world);
        if (instance.instance == nullptr)
        {
            std::fprintf(stderr, "cycle %d: the plug-in did not instantiate\n", cycle);
            return 1;
        }

        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (int block = 0; std::chrono::steady_clock::now() < end; ++block)
        {
            int k = 0;
            for (const char* id : {"decay", "mix", "size", "highcut", "lowcut", "predelay"})
            {
                const float phase = static_cast<float>((block * 3 + k++) % 16) / 15.0f;
                instance.set(id, phase * phase * 20000.0f); // clamped to each range
            }
            for (auto& port : instance.audio)
                for (std::size_t s = 0; s < port.size(); ++s)
                    port[s] = 0.1f * std::sin(0.05f * static_cast<float>(static_cast<int>(s) + block));
            instance.run();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::printf("%d cycles of create, run and free\n", cycles);
    return 0;
}
