#include "tests/plugin/TemporaryHome.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/look/Fonts.h"

#include <benchmark/benchmark.h>

// Graph benchmarks paint on the main thread as the message thread, with the product's
// embedded faces as the default look, as the interface tests do.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    sorvan::test::TemporaryHome home;
    sorvan::uitest::prepareVirtualDisplay();
    juce::ScopedJuceInitialiser_GUI juce;
    {
        studio::Fonts::Shared fonts;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
