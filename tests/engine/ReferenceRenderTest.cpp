#include "engine/Reverb.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace sorvan
{
namespace
{
// Every 300th output sample (left, then right) of 9600 samples of seeded noise through the
// engine with every feature on and the output all wet, rendered on x86-64 with 4-wide lanes. Regenerate with
// SORVAN_PRINT_REFERENCE=1 after a change meant to alter the sound.
constexpr int length = 9600, stride = 300;
constexpr float reference[2][length / stride] = {
    {-1.1411567e-08f, -8.6735268e-09f, -8.408291e-09f,  1.3720218e-08f,  1.0883954e-08f, 9.7747434e-05f,
     6.8049812e-05f,  0.004634751f,    -0.00098714477f, -8.0860707e-05f, -0.0017858067f, -1.2209727e-05f,
     -0.014024984f,   -0.0049690059f,  -0.00051791506f, 0.0034450975f,   -0.0057750135f, -0.010178424f,
     -0.0079991687f,  -0.012476649f,   0.0050463192f,   0.001696592f,    0.014739421f,   0.011358755f,
     -0.0081310328f,  0.012025768f,    0.00041492947f,  0.0013592642f,   0.010256067f,   0.018122165f,
     -0.0067553949f,  0.0024089066f},
    {-1.1394011e-08f, -4.759936e-09f, 8.6183416e-09f, 8.6462597e-09f, -2.2569784e-08f, 1.9230269e-05f,
     0.00059917872f,  0.0007773785f,  0.0027116952f,  -0.0059705731f, 0.004793366f,    -0.0004252182f,
     -0.0022004598f,  -0.0095214806f, 0.0057495646f,  -0.0037005376f, -0.0077253142f,  -0.0073302044f,
     -0.0021603412f,  -0.0060472731f, 0.0013671675f,  -0.010560116f,  0.0063800951f,   -0.0067543392f,
     0.010394209f,    0.0045329584f,  0.0035915796f,  0.034546755f,   0.018081032f,    0.011262896f,
     0.001763307f,    -0.0027209697f},
};
} // namespace

// The same input gives the same output on every architecture and lane width, within float
// rounding (library functions and the order of additions may differ in the last bits).
TEST(ReferenceRender, EveryArchitectureRendersTheSameOutput)
{
    const test::Stereo input{test::noise(length, 31, 0.3f), test::noise(length, 32, 0.3f)};
    Params p = test::everyFeature();
    p.mix = 1.0f;
    const auto y = test::render(p, input, 48000.0, test::Lanes::Four, 256);
    if (std::getenv("SORVAN_PRINT_REFERENCE") != nullptr)
        for (const auto* channel : {&y.left, &y.right})
        {
            std::printf("    {");
            for (int i = 0; i < length; i += stride)
                std::printf("%.8gf,%s", (*channel)[i], (i / stride) % 6 == 5 ? "\n     " : " ");
            std::printf("},\n");
        }
    for (int i = 0; i < length; i += stride)
    {
        EXPECT_NEAR(y.left[i], reference[0][i / stride], 2e-5f) << "left " << i;
        EXPECT_NEAR(y.right[i], reference[1][i / stride], 2e-5f) << "right " << i;
    }
}
} // namespace sorvan
