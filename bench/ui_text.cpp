// Measuring and drawing a line of the editor's text in the product's face, which looks each
// character up before handing Latin text to Inter, against Inter alone (argument 0: Inter
// alone, 1: the product's face). A preset name in Japanese and Hebrew shows what a name that
// needs system faces costs once their glyphs are cached, and the first such name in a
// process what looking them up costs. bench/text.md has the figures.
//
//   xvfb-run -a build/bench/sorvan_bench_ui --benchmark_filter=Text
#include "framework/ui/GunmetalLookAndFeel.h"
#include "framework/ui/TextWidth.h"
#include "ui/look/FallbackTypeface.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
const char* const latin = "Choir Space 2.40 s";
const char* const world = "\xe5\xa4\xa7\xe8\x81\x96\xe5\xa0\x82\xe3\x83\x9b\xe3\x83\xbc\xe3\x83\xab "
                          "\xd7\x90\xd7\x95\xd7\x9c\xd7\x9d";

// Resolves every font to Inter alone, as the product's holder did before it looked for
// system faces.
struct InterAloneLook : juce::LookAndFeel_V4
{
    juce::Typeface::Ptr inter = juce::Typeface::createSystemTypefaceFor(
        BinaryData::InterMedium_otf, static_cast<size_t>(BinaryData::InterMedium_otfSize));
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override { return inter; }
};

// The editor's plain font, its face resolved by the product's holder (1) or by Inter alone (0).
juce::Font fontFor(benchmark::State& state)
{
    auto font = plx::GunmetalLookAndFeel::font(14.0f, false);
    if (state.range(0) == 1)
    {
        font.getTypefacePtr();
        return font;
    }
    static InterAloneLook interAlone;
    auto& desktop = juce::Desktop::getInstance();
    auto& holder = desktop.getDefaultLookAndFeel();
    desktop.setDefaultLookAndFeel(&interAlone);
    juce::Typeface::clearTypefaceCache();
    font.getTypefacePtr(); // kept by the font from here on
    desktop.setDefaultLookAndFeel(&holder);
    juce::Typeface::clearTypefaceCache();
    return font;
}

void TextWidthLatin(benchmark::State& state)
{
    const auto font = fontFor(state);
    const juce::String text(latin);
    for (auto _ : state)
        benchmark::DoNotOptimize(plx::textWidth(font, text));
}
BENCHMARK(TextWidthLatin)->Arg(0)->Arg(1);

// A line drawn as a preset row draws its name: into a 240 × 24 image, left-aligned.
void drawLines(benchmark::State& state, const juce::Font& font, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 240, 24, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.setFont(font);
        g.setColour(juce::Colours::white);
        g.drawText(text, 0, 0, 240, 24, juce::Justification::centredLeft, true);
    }
}

void TextDrawLatin(benchmark::State& state)
{
    drawLines(state, fontFor(state), latin);
}
BENCHMARK(TextDrawLatin)->Arg(0)->Arg(1);

void TextDrawWorldName(benchmark::State& state)
{
    drawLines(state, plx::GunmetalLookAndFeel::font(14.0f, false), juce::String::fromUTF8(world));
}
BENCHMARK(TextDrawWorldName);

// The first name that needs system faces, in a face that has looked nothing up yet: reading
// fontconfig's list, opening the faces and loading the glyphs.
void TextFirstWorldName(benchmark::State& state)
{
    const auto text = juce::String::fromUTF8(world);
    for (auto _ : state)
    {
        studio::FallbackTypeface face(BinaryData::InterMedium_otf,
                                      static_cast<size_t>(BinaryData::InterMedium_otfSize), false);
        benchmark::DoNotOptimize(face.getStringWidth(text));
    }
}
BENCHMARK(TextFirstWorldName)->Unit(benchmark::kMillisecond);
} // namespace
