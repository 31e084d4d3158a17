// What small host blocks cost against large ones through the plug-in's audio callback.
// Two instances run side by side on the same noise, one prepared for 512-sample blocks and
// one for a smaller size, interleaved 512 samples at a time on one core; each 512 samples
// of audio is timed on its own and the medians are compared, so other processes on the
// machine move the figure little.
//
// Built twice: sorvan_block_cost calls the processor directly; sorvan_hosted_block_cost
// loads the built VST3 (or, with "lv2", the LV2) bundle through JUCE's plug-in hosting,
// so the framework's wrapper and the host's side of it are in the figure too.
//
//   sorvan_block_cost [SECONDS] [SMALL_BLOCK]          prints the cost ratio
//   sorvan_block_cost --only BLOCK SECONDS             one instance, for callgrind
//   sorvan_hosted_block_cost vst3|lv2 [SECONDS] [SMALL_BLOCK] [--only BLOCK SECONDS]
#include "bench/BlockTimes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#ifndef SORVAN_HOSTED
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
#endif

namespace
{
constexpr double rate = 48000.0;
constexpr int span = 512; // samples timed as one unit

std::unique_ptr<juce::AudioProcessor> makeInstance([[maybe_unused]] const juce::String& format, int block)
{
#ifdef SORVAN_HOSTED
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::String identifier = SORVAN_VST3_BUNDLE;
    juce::AudioPluginFormat* chosen = nullptr;
    for (auto* f : formats.getFormats())
        if (f->getName().equalsIgnoreCase(format))
            chosen = f;
    if (chosen == nullptr)
        return nullptr;
    if (format.equalsIgnoreCase("lv2"))
    {
        const auto bundle = juce::File(SORVAN_LV2_BUNDLE);
        chosen->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()),
                                      false, false);
        identifier = SORVAN_LV2_URI;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    chosen->findAllTypesForFile(types, identifier);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = chosen->createInstanceFromDescription(*types[0], rate, block, error);
    if (instance == nullptr)
        std::fprintf(stderr, "%s\n", error.toRawUTF8());
    std::unique_ptr<juce::AudioProcessor> result(instance.release());
#else
    std::unique_ptr<juce::AudioProcessor> result(createPluginFilter());
#endif
    if (result != nullptr)
    {
        result->setRateAndBufferSizeDetails(rate, block);
        result->prepareToPlay(rate, block);
    }
    return result;
}

struct Runner
{
    std::unique_ptr<juce::AudioProcessor> instance;
    int block = span;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    Runner(const juce::String& format, int blockSize)
        : instance(makeInstance(format, blockSize)), block(blockSize)
    {
        if (instance != nullptr)
            buffer.setSize(
                std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), block);
    }

    /** span samples of input through the instance in blocks of `block`. */
    void run(const float* left, const float* right)
    {
        for (int pos = 0; pos < span; pos += block)
        {
            const int n = std::min(block, span - pos);
            buffer.setSize(buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            buffer.copyFrom(0, 0, left + pos, n);
            buffer.copyFrom(1, 0, right + pos, n);
            instance->processBlock(buffer, midi);
        }
    }
};

int run(const juce::String& format, int argc, char** argv)
{
    int arg = 0;
    if (argc > arg && juce::String(argv[arg]) == "--only")
    {
        const int block = argc > arg + 1 ? std::max(1, std::atoi(argv[arg + 1])) : span;
        const double seconds = argc > arg + 2 ? std::atof(argv[arg + 2]) : 2.0;
        Runner one(format, block);
        if (one.instance == nullptr)
            return 1;
        std::minstd_rand random(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        float left[span], right[span];
        for (long done = 0; done < long(seconds * rate); done += span)
        {
            for (int i = 0; i < span; ++i)
            {
                left[i] = noise(random);
                right[i] = noise(random);
            }
            one.run(left, right);
        }
        std::printf("%s, %d-sample blocks, %.1f s rendered\n", format.toRawUTF8(), block, seconds);
        return 0;
    }

    const double seconds = argc > 0 ? std::atof(argv[0]) : 10.0;
    const int small = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
    Runner large(format, span), smallBlocks(format, small);
    if (large.instance == nullptr || smallBlocks.instance == nullptr)
    {
        std::fprintf(stderr, "could not make the instances\n");
        return 1;
    }
    std::minstd_rand random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    float left[span], right[span];
    sorvan::bench::BlockTimes largeTimes, smallTimes;
    for (long done = 0; done < long(seconds * rate); done += span)
    {
        for (int i = 0; i < span; ++i)
        {
            left[i] = noise(random);
            right[i] = noise(random);
        }
        largeTimes.time([&] { large.run(left, right); });
        smallTimes.time([&] { smallBlocks.run(left, right); });
    }
    const double largeMedian = largeTimes.median(), smallMedian = smallTimes.median();
    std::printf(
        "%s: %d-sample blocks cost %.3f times the 512-sample figure (real-time factor %.1f against %.1f)\n",
        format.toRawUTF8(), small, smallMedian / largeMedian, span / rate / smallMedian,
        span / rate / largeMedian);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // The plug-in keeps its shared settings under the user's home: keep a bench run's apart.
    const juce::TemporaryFile home;
    home.getFile().createDirectory();
    setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
#ifdef SORVAN_HOSTED
    const juce::String format = argc > 1 ? juce::String(argv[1]) : juce::String("vst3");
    const int result = run(format, argc - 2, argv + 2);
#else
    const int result = run("direct", argc - 1, argv + 1);
#endif
    home.getFile().deleteRecursively();
    return result;
}
