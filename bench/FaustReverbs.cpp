/*
 * Turns a Faust expression into a stand-alone program and plays a stereo buffer through it,
 * running each outside step as a shell command. render asks program for the binary, then looks for
 * a finished render under a name hashed from that binary's name and the input. Binaries and
 * renders are both made as temporary files and moved to their final names only when their command
 * succeeds, so a failed run leaves nothing under a name that a later run looks up. haveFaust comes
 * first, as render itself doesn't install the compiler.
 */
#include "bench/FaustReverbs.h"

#include "bench/Lv2Reverbs.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sorvan::bench
{
namespace
{
// The frame of every program: it plays interleaved stereo floats from one raw file through
// the reverb into another, at the rate it is given, with denormals flushed as a host runs
// its plug-ins (a tail dying into them would crawl). faust puts its class where the markers
// stand.
const char* const architecture = R"(#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>
#include <cstdio>
#include <cstdlib>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

<<includeIntrinsic>>
<<includeclass>>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    FILE* in = std::fopen(argv[2], "rb");
    FILE* out = std::fopen(argv[3], "wb");
    if (in == nullptr || out == nullptr)
        return 1;
    mydsp reverb;
    reverb.init(std::atoi(argv[1]));
    const int ins = reverb.getNumInputs(), outs = reverb.getNumOutputs();
    if (ins < 1 || ins > 2 || outs < 1)
        return 3;
    constexpr int block = 256;
    std::vector<float> frames(2 * block);
    std::vector<std::vector<FAUSTFLOAT>> inputs(ins, std::vector<FAUSTFLOAT>(block)),
        outputs(outs, std::vector<FAUSTFLOAT>(block));
    std::vector<FAUSTFLOAT*> inputPointers, outputPointers;
    for (auto& b : inputs)
        inputPointers.push_back(b.data());
    for (auto& b : outputs)
        outputPointers.push_back(b.data());
    for (;;)
    {
        const int n = int(std::fread(frames.data(), 2 * sizeof(float), block, in));
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < ins; ++c)
                inputs[c][i] = ins == 1 ? 0.5f * (frames[2 * i] + frames[2 * i + 1]) : frames[2 * i + c];
        reverb.compute(n, inputPointers.data(), outputPointers.data());
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                frames[2 * i + c] = float(outputs[c < outs ? c : 0][i]);
        if (std::fwrite(frames.data(), 2 * sizeof(float), n, out) != std::size_t(n))
            return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
)";

std::string quoted(const juce::File& f)
{
    return "\"" + f.getFullPathName().toStdString() + "\"";
}

// The compiler's version as it prints it: another faust compiles and renders anew.
std::string faustVersion()
{
    // Asked once per process, as each program's key needs it and asking starts a shell. The text
    // stays empty when faust can't be run.
    static const std::string version = [] {
        std::string text;
        if (FILE* p = popen("faust --version 2>/dev/null", "r"))
        {
            char line[256];
            if (std::fgets(line, sizeof line, p) != nullptr)
                text = line;
            pclose(p);
        }
        return text;
    }();
    return version;
}

std::string programText(const FaustReverb& reverb)
{
    return std::string("import(\"stdfaust.lib\");\nprocess = ") + reverb.process + ";\n";
}

std::string hex(std::uint64_t h)
{
    // Sixteen digits and the closing zero. The padding keeps the names equally long: 255 becomes
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return text;
}

// The reverb's program, compiled once into the cache folder; an empty file where it can't be.
juce::File program(const FaustReverb& reverb, const juce::File& cache)
{
    Fnv1a key;
    key.add(faustVersion());
    key.add(programText(reverb));
    // The frame's text counts too, so an edit to the C++ above gives new names and the old
    // binaries are passed over.
    key.add(std::string(architecture));
    const auto binary = cache.getChildFile("faust-" + juce::String(hex(key.h)));
    if (binary.existsAsFile())
        return binary;
    cache.createDirectory();
    // All four lie beside the binary, and what is left of them is deleted on every return. Only
    // made is moved to the final name, so a half-written program isn't found there.
    const juce::TemporaryFile dsp(binary.withFileExtension("dsp")),
        arch(binary.withFileExtension("arch.cpp")), source(binary.withFileExtension("cpp")), made(binary);
    // With line feeds alone: faust finds its markers only on lines that hold nothing else.
    if (!dsp.getFile().replaceWithText(programText(reverb), false, false, "\n") ||
        !arch.getFile().replaceWithText(juce::String(architecture), false, false, "\n"))
        return {};
    // The && keeps c++ from starting when faust fails, and -x c++ has to stand before the source,
    // as it holds for the files after it.
    const std::string compile = "faust -a " + quoted(arch.getFile()) + " -o " + quoted(source.getFile()) +
                                " " + quoted(dsp.getFile()) + " && c++ -O2 -o " + quoted(made.getFile()) +
                                " -x c++ " + quoted(source.getFile());
    if (std::system(compile.c_str()) != 0 || !made.overwriteTargetFileWithTemporary())
    {
        std::printf("%s: faust could not compile %s\n", reverb.name, reverb.process);
        return {};
    }
    return binary;
}
} // namespace

bool haveFaust()
{
    if (std::system("command -v faust > /dev/null 2>&1") == 0)
        return true;
    // What the install reports isn't looked at; the second search for the command decides.
    installPackages({"faust"});
    return std::system("command -v faust > /dev/null 2>&1") == 0;
}

std::optional<test::Stereo> render(const FaustReverb& reverb, const test::Stereo& input,
                                   const juce::File& cache)
{
    const auto binary = program(reverb, cache);
    if (binary == juce::File())
        return std::nullopt;
    // The length comes from the left channel; the right must hold at least as many samples, as
    // both are read up to frames.
    const std::size_t frames = input.left.size();
    Fnv1a key;
    key.add(binary.getFileName().toStdString());
    key.add(&frames, sizeof frames);
    key.add(input.left.data(), frames * sizeof(float));
    key.add(input.right.data(), frames * sizeof(float));
    const auto file =
        cache.getChildFile(juce::File::createLegalFileName(juce::String(reverb.name).replace(" ", "-")) +
                           "-" + hex(key.h) + ".f32");
    std::vector<float> interleaved(2 * frames);
    // A missing file has size 0 and a cut-short one too few bytes, so either is rendered again.
    // One second at 48 kHz is 48000 frames of two 4-byte floats, 384000 bytes.
    if (file.getSize() != juce::int64(interleaved.size() * sizeof(float)))
    {
        const juce::TemporaryFile played(file.withFileExtension("in.f32")), rendered(file);
        for (std::size_t i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = input.left[i];
            interleaved[2 * i + 1] = input.right[i];
        }
        if (!played.getFile().replaceWithData(interleaved.data(), interleaved.size() * sizeof(float)))
            return std::nullopt;
        // The order is the one in which the frame reads its arguments: rate, input, output. The
        // rate goes as a whole number because atoi reads it there.
        const std::string run = quoted(binary) + " " + std::to_string(int(lv2Rate)) + " " +
                                quoted(played.getFile()) + " " + quoted(rendered.getFile());
        if (std::system(run.c_str()) != 0 || !rendered.overwriteTargetFileWithTemporary())
        {
            std::printf("%s: its program could not render\n", reverb.name);
            return std::nullopt;
        }
    }
    // A fresh render is read back from disk like a kept one, so both pass the same size and sample
    // checks.
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() != interleaved.size() * sizeof(float))
        return std::nullopt;
    std::memcpy(interleaved.data(), bytes.getData(), bytes.getSize());
    test::Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i)
    {
        out.left[i] = interleaved[2 * i];
        out.right[i] = interleaved[2 * i + 1];
        // The file stays in the cache, so a later run with the same input finds it and stops here
        // again without rendering.
        if (!std::isfinite(out.left[i]) || !std::isfinite(out.right[i]))
        {
            std::printf("%s: the render holds a sample that is not a finite number\n", reverb.name);
            return std::nullopt;
        }
    }
    return out;
}
} // namespace sorvan::bench
