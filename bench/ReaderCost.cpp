// What reading the costliest text from outside takes: preset files at their 1 MiB limit built
// to cost the readers the most (nesting to the limit, as many attributes or members as the
// readers take, every value full of entities and references to control characters, which
// the XML reader turns into stand-ins and back), texts that cost the framework's readers the
// square of their length (ampersands without semicolons) or their stack (nesting far past
// the limit), through the product's own preset manager and state reader. Also texts of 1, 16
// and 64 MiB that are one long token (an attribute's value, an element's name, a comment, a
// JSON string), read by the readers themselves and, the XML ones, as a host state.
//
//   build/bench/sorvan_bench_readers [--benchmark_filter=...]
#include "framework/presets/JsonReader.h"
#include "framework/presets/XmlReader.h"
#include "plugin/ProcessorState.h"
#include "plugin/SorvanAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int limit = 1048576 - 64; // within a preset file's size limit
constexpr int nesting = 64;
constexpr int values = 4096;

plx::PresetManager* presets = nullptr;

// XML: the root, 62 nested elements of one attribute each, then one element holding every
// value left as an attribute, each filled with entities and control-character references.
juce::String costliestXml()
{
    juce::MemoryOutputStream out;
    out << "<SorvanState pluginName=\"Sorvan\">";
    for (int i = 0; i < nesting - 2; ++i)
        out << "<a x=\"&amp;&#1;\">";
    // Taken already: the root and its attribute, the nested elements and theirs, this element.
    const int attributes = values - (2 + 2 * (nesting - 2) + 1);
    const int closing = (nesting - 2) * 4 + 20;
    const int each = (limit - int(out.getDataSize()) - closing - 16) / attributes;
    const juce::String filler = "&amp;&lt;&#1;&#x1F;&quot;&#65535;x";
    out << "<PARAM";
    for (int i = 0; i < attributes; ++i)
    {
        const auto name = " v" + juce::String(i) + "=\"";
        out << name << juce::String::repeatedString(filler, (each - name.length() - 1) / filler.length())
            << "\"";
    }
    out << "/>" << juce::String::repeatedString("</a>", nesting - 2) << "</SorvanState>";
    return out.toString();
}

// JSON: a preset whose extra state nests to the limit and holds every member left, each a
// string full of escapes.
juce::String costliestJson()
{
    juce::MemoryOutputStream out;
    out << "{\"plugin\": \"Sorvan\", \"version\": 2, \"parameters\": {\"decay\": 2}, \"state\": ";
    for (int i = 0; i < nesting - 3; ++i)
        out << "[";
    out << "{\"type\": \"T\", \"properties\": {";
    // Taken already: the five members above, the arrays inside the outermost, the object and
    // its two members.
    const int members = values - (5 + (nesting - 4) + 3);
    const int closing = (nesting - 3) + 8;
    const int each = (limit - int(out.getDataSize()) - closing) / members;
    const juce::String filler = "\\u0001\\\"\\\\\\n\\u00e9x";
    for (int i = 0; i < members; ++i)
    {
        const auto name = juce::String(i > 0 ? ", \"k" : "\"k") + juce::String(i) + "\": \"";
        out << name << juce::String::repeatedString(filler, (each - name.length() - 1) / filler.length())
            << "\"";
    }
    out << "}}" << juce::String::repeatedString("]", nesting - 3) << "}";
    return out.toString();
}

juce::String filled(const juce::String& head, const juce::String& unit)
{
    return head + juce::String::repeatedString(unit, (limit - head.length()) / unit.length());
}

juce::String caseText(const std::string& name)
{
    if (name == "costliest XML")
        return costliestXml();
    if (name == "costliest JSON")
        return costliestJson();
    if (name == "ampersands")
        return filled("<SorvanState presetName=\"", "&");
    if (name == "XML nesting")
        return filled("<SorvanState>", "<a>");
    return filled("{\"plugin\": \"Sorvan\", \"parameters\": {}, \"state\": [-\",", "[");
}

void parsePreset(benchmark::State& state, const std::string& name)
{
    const auto text = caseText(name);
    bool valid = false;
    for (auto _ : state)
        valid = presets->parsePreset(text).isValid();
    state.SetLabel(juce::String(text.getNumBytesAsUTF8() >> 10).toStdString() + " KiB, " +
                   (valid ? "read" : "refused"));
}

juce::MemoryBlock stateBlock(const juce::String& text)
{
    juce::MemoryBlock block("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(juce::uint32(text.getNumBytesAsUTF8()));
    block.append(&length, 4);
    block.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.append("", 1);
    return block;
}

void readState(benchmark::State& state, const std::string& name)
{
    const auto block = stateBlock(caseText(name));
    bool valid = false;
    for (auto _ : state)
        valid = sorvan::ProcessorState::read(block.getData(), int(block.getSize())).isValid();
    state.SetLabel(juce::String(block.getSize() >> 10).toStdString() + " KiB, " +
                   (valid ? "read" : "refused"));
}

// A text of `mebibytes` MiB that is all one token: an attribute's value, an element's name, a
// comment, or a JSON string. At 1 MiB it is as long as a host state may be.
juce::String longToken(const std::string& kind, int mebibytes)
{
    const auto around = [mebibytes](const juce::String& head, const juce::String& tail) {
        return head + juce::String::repeatedString("a", (mebibytes << 20) - head.length() - tail.length()) +
               tail;
    };
    if (kind == "attribute")
        return around("<SorvanState presetName=\"", "\"/>");
    if (kind == "element name")
        return around("<SorvanState><", "/></SorvanState>");
    if (kind == "comment")
        return around("<SorvanState><!--", "--></SorvanState>");
    return around("{\"plugin\": \"Sorvan\", \"name\": \"", "\"}");
}

void readLongToken(benchmark::State& state, const std::string& kind)
{
    const auto text = longToken(kind, int(state.range(0)));
    bool valid = false;
    for (auto _ : state)
    {
        juce::var json;
        valid = kind == "JSON string" ? plx::readJson(text, json) : plx::readXmlTree(text).isValid();
    }
    state.SetLabel(std::to_string(state.range(0)) + " MiB, " + (valid ? "read" : "refused"));
}

void readLongTokenState(benchmark::State& state, const std::string& kind)
{
    const auto block = stateBlock(longToken(kind, int(state.range(0))));
    bool valid = false;
    for (auto _ : state)
        valid = sorvan::ProcessorState::read(block.getData(), int(block.getSize())).isValid();
    state.SetLabel(std::to_string(state.range(0)) + " MiB, " + (valid ? "read" : "refused"));
}

BENCHMARK_CAPTURE(parsePreset, costliestXml, std::string("costliest XML"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parsePreset, costliestJson, std::string("costliest JSON"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parsePreset, ampersands, std::string("ampersands"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parsePreset, xmlNesting, std::string("XML nesting"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parsePreset, jsonNesting, std::string("JSON nesting"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readState, costliestXml, std::string("costliest XML"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readState, ampersands, std::string("ampersands"))->Unit(benchmark::kMillisecond);
#define SORVAN_LONG_TOKEN(function, name, kind)                                                              \
    BENCHMARK_CAPTURE(function, name, std::string(kind))                                                     \
        ->Arg(1)                                                                                             \
        ->Arg(16)                                                                                            \
        ->Arg(64)                                                                                            \
        ->Unit(benchmark::kMillisecond)
SORVAN_LONG_TOKEN(readLongToken, attribute, "attribute");
SORVAN_LONG_TOKEN(readLongToken, elementName, "element name");
SORVAN_LONG_TOKEN(readLongToken, comment, "comment");
SORVAN_LONG_TOKEN(readLongToken, jsonString, "JSON string");
SORVAN_LONG_TOKEN(readLongTokenState, attribute, "attribute");
SORVAN_LONG_TOKEN(readLongTokenState, elementName, "element name");
SORVAN_LONG_TOKEN(readLongTokenState, comment, "comment");
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const auto root = juce::File::createTempFile("reader-cost");
    root.createDirectory();
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        presets = &static_cast<SorvanAudioProcessor&>(*processor).presets;
        benchmark::RunSpecifiedBenchmarks();
        presets = nullptr;
    }
    root.deleteRecursively();
    benchmark::Shutdown();
    return 0;
}
