// Rendering a scaled image in device pixels as the software renderer draws it, against the
// renderer's own scaled drawing of the same image: a blurred grid enlarged three times (the
// shape graph's haze) and an image at the editor's own scale (its grains), at 100 % size.
//
//   xvfb-run -a build/bench/sorvan_bench_ui --benchmark_filter=Scaled
#include "framework/ui/PixelGrid.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
juce::Image noisePicture(int w, int h)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 180);
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = static_cast<juce::uint8>(byte(random));
            image.setPixelAt(x, y, juce::Colour(a, a, a, a));
        }
    return image;
}

struct Case
{
    int w, h;
    float stretch; // component units per source pixel
};
constexpr Case grid{210, 40, 3.0f};
constexpr Case plot{626, 116, 1.0f};

/** A picture of one in `every` pixels set, as the grains leave theirs. */
juce::Image sparsePicture(int w, int h, int every)
{
    auto image = noisePicture(w, h);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> pick(0, every - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pick(random) != 0)
                image.setPixelAt(x, y, juce::Colours::transparentBlack);
    return image;
}

void ScaledByRenderer(benchmark::State& state)
{
    const auto c = state.range(0) == 0 ? grid : plot;
    const auto source = noisePicture(c.w, c.h);
    const juce::Rectangle<float> placement{1.0f, 42.0f, c.w * c.stretch, c.h * c.stretch};
    juce::Image frame(juce::Image::RGB, 900, 300, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        g.addTransform(juce::AffineTransform::scale(1.25f));
        g.drawImageTransformed(
            source, juce::AffineTransform::scale(c.stretch).translated(placement.getX(), placement.getY()));
    }
    state.SetLabel(state.range(0) == 0 ? "grid ×3" : "image ×1");
}
BENCHMARK(ScaledByRenderer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ScaledInDevicePixels(benchmark::State& state)
{
    const auto c = state.range(0) == 0 ? grid : plot;
    const auto source = noisePicture(c.w, c.h);
    const juce::Rectangle<float> placement{1.0f, 42.0f, c.w * c.stretch, c.h * c.stretch};
    plx::PixelGrid pixelGrid;
    pixelGrid.scale = 1.25f;
    const auto pixels = pixelGrid.pixelsTouching(placement);
    juce::Image picture(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false,
                        juce::SoftwareImageType());
    for (auto _ : state)
        plx::renderScaled(source, placement, pixelGrid, picture, pixels.getPosition(), pixels);
    state.SetLabel(state.range(0) == 0 ? "grid ×3" : "image ×1");
}
BENCHMARK(ScaledInDevicePixels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The grains' image: one pixel in 20 set.
void SparseScaledInDevicePixels(benchmark::State& state)
{
    const auto source = sparsePicture(plot.w, plot.h, 20);
    const juce::Rectangle<float> placement{1.0f, 42.0f, static_cast<float>(plot.w),
                                           static_cast<float>(plot.h)};
    plx::PixelGrid pixelGrid;
    pixelGrid.scale = 1.25f;
    const auto pixels = pixelGrid.pixelsTouching(placement);
    juce::Image picture(juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), false,
                        juce::SoftwareImageType());
    for (auto _ : state)
        plx::renderScaled(source, placement, pixelGrid, picture, pixels.getPosition(), pixels);
}
BENCHMARK(SparseScaledInDevicePixels)->Unit(benchmark::kMicrosecond);
} // namespace

namespace
{
// What one copy of a device-pixel picture costs the renderer: premultiplied ARGB blended onto
// the window's RGB pixels, and RGB copied.
void CopyOnePicture(benchmark::State& state)
{
    const bool alpha = state.range(0) == 0;
    auto picture = noisePicture(850, 180);
    if (!alpha)
        picture = picture.convertedToFormat(juce::Image::RGB);
    juce::Image frame(juce::Image::RGB, 900, 300, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        g.drawImageAt(picture, 10, 20);
    }
    state.SetLabel(alpha ? "ARGB onto RGB" : "RGB onto RGB");
}
BENCHMARK(CopyOnePicture)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
