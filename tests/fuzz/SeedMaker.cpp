// Writes the fuzz targets' starting inputs into OUTDIR/TARGET/, one file each, made the way
// users' files are made: audio by the framework's writers and the system's encoders, presets,
// packs, states and settings files by the plug-in itself, settings lines as the header copies
// them. Also writes OUTDIR/TARGET.dict for the text targets: the names the product's texts
// are made of.
// Every bounce is loaded back through the clip loader, so a seed that no longer loads fails
// here instead of leaving the fuzzer to start from refusals.

#include "framework/presets/PresetJson.h"
#include "framework/presets/SharedSettingsFile.h"
#include "match/clips/AudioFiles.h"
#include "match/clips/MatchClip.h"
#include "plugin/ProcessorState.h"
#include "tests/fuzz/FuzzSession.h"
#include "tests/match/clips/ClipFixtures.h"
#include "tests/support/ZipBytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using sorvan::fuzz::Session;
using sorvan::fuzz::writeFile;
namespace clips = sorvan::cliptest;

constexpr double rate = 8000.0;
constexpr int frames = 800;

// A hit and its decaying tail: what a bounce of a reverb holds, in a tenth of a second.
float tail(int channel, int frame)
{
    auto state = std::uint32_t(frame * 2654435761u + std::uint32_t(channel) * 40503u + 1u);
    state ^= state >> 13;
    state *= 0x5bd1e995u;
    state ^= state >> 15;
    const float noise = float(state & 0xFFFF) / 32768.0f - 1.0f;
    return 0.8f * noise * std::exp(-float(frame) / 150.0f);
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

juce::MemoryBlock textBytes(const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

juce::MemoryBlock prefixed(std::uint8_t first, const juce::MemoryBlock& rest)
{
    juce::MemoryBlock block(&first, 1);
    block.append(rest.getData(), rest.getSize());
    return block;
}

class Seeds
{
public:
    explicit Seeds(const juce::File& out) : out(out) {}

    void add(const juce::String& target, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // Each target's folder is emptied once, before its first seed: seeds of an older
        // maker must not linger.
        const auto folder = out.getChildFile(target);
        if (cleared.insert(target).second)
            folder.deleteRecursively();
        folder.createDirectory();
        writeFile(folder.getChildFile(name), bytes.getData(), bytes.getSize());
    }

    /** libFuzzer's dictionary format: one quoted token a line, bytes outside printable
        ASCII, quotes and backslashes escaped. */
    void dictionary(const juce::String& target, const juce::StringArray& tokens)
    {
        juce::String text;
        for (const auto& token : tokens)
        {
            text << "\"";
            for (auto* p = token.toRawUTF8(); *p != 0; ++p)
            {
                const auto c = static_cast<unsigned char>(*p);
                if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
                    text << "\\x" << juce::String::toHexString(int(c)).paddedLeft('0', 2);
                else
                    text << juce::String::charToString(juce::juce_wchar(c));
            }
            text << "\"\n";
        }
        out.getChildFile(target + ".dict").replaceWithText(text);
    }

private:
    juce::File out;
    std::set<juce::String> cleared;
};

// Bounces in every accepted format, as files and inside clip archives. Returns how many
// the clip loader refused.
int makeBounces(Seeds& seeds)
{
    int refused = 0;
    clips::TempFolder temp;
    std::vector<std::pair<juce::String, juce::MemoryBlock>> bounces;
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        bounces.emplace_back("wav-8-mono.wav", clips::writtenBytes(wav, 1, rate, frames, 8, tail));
        bounces.emplace_back("wav-16-mono.wav", clips::writtenBytes(wav, 1, rate, frames, 16, tail));
        bounces.emplace_back("wav-24-stereo.wav", clips::writtenBytes(wav, 2, rate, frames, 24, tail));
        bounces.emplace_back("wav-float-stereo.wav", clips::writtenBytes(wav, 2, rate, frames, 32, tail));
        // More than two channels: the extensible format chunk with its channel mask.
        bounces.emplace_back("wav-16-three.wav", clips::writtenBytes(wav, 3, rate, frames, 16, tail));
        bounces.emplace_back("aiff-16-stereo.aiff", clips::writtenBytes(aiff, 2, rate, frames, 16, tail));
        bounces.emplace_back("aiff-24-mono.aif", clips::writtenBytes(aiff, 1, rate, frames, 24, tail));
        bounces.emplace_back("flac-16-stereo.flac", clips::writtenBytes(flac, 2, rate, frames, 16, tail));
        bounces.emplace_back("vorbis-stereo.ogg", clips::writtenBytes(ogg, 2, 22050.0, 2205, 16, tail));
        bounces.emplace_back("lpcm-16-stereo.caf", clips::cafBytes(rate, "lpcm", 0, 4, 1, 2, 16, 0,
                                                                   clips::interleaved16(2, frames, tail)));
    }
    // Opus codes at 48 kHz and a few lower rates only, not at 22.05 kHz.
    for (const auto& [name, muxer, encoder, codedRate] :
         {std::tuple{"aac-stereo.m4a", "ipod", "aac", 22050},
          std::tuple{"alac-stereo.m4a", "ipod", "alac", 22050},
          std::tuple{"opus-stereo.opus", "ogg", "libopus", 48000},
          std::tuple{"mp3-stereo.mp3", "mp3", "libmp3lame", 22050}})
    {
        const auto file = temp.file(name);
        if (clips::encodeWithLibraries(file, muxer, encoder, codedRate, 2, codedRate / 10, tail))
            bounces.emplace_back(name, bytesOf(file));
        else
            std::fprintf(stderr, "No %s encoder here: no %s seed\n", encoder, name);
    }
    // MP3 as taggers and cutters leave it: an APEv2 tag and junk in front of the tagged
    // frames, and frames cut inside one of them behind padding.
    if (const auto mp3 = bounces.back(); mp3.first == "mp3-stereo.mp3" && mp3.second.getSize() > 1000)
    {
        juce::MemoryOutputStream tagged;
        for (const std::uint32_t flags : {0xa0000000u, 0x80000000u})
        {
            tagged.write("APETAGEX", 8);
            for (const std::uint32_t field : {2000u, 32u, 0u, flags, 0u, 0u})
                tagged.writeInt(int(field));
        }
        for (int i = 0; i < 100; ++i)
            tagged.writeByte(char(i * 37));
        tagged << mp3.second;
        bounces.emplace_back("mp3-ape-junk.mp3", tagged.getMemoryBlock());
        juce::MemoryBlock cut(300, true);
        cut.append(static_cast<const char*>(mp3.second.getData()) + 1000, mp3.second.getSize() - 1000);
        bounces.emplace_back("mp3-cut.mp3", cut);
    }

    const auto& extensions = sorvan::match::audioExtensions;
    for (const auto& [name, bytes] : bounces)
    {
        const auto file = temp.file(name);
        writeFile(file, bytes.getData(), bytes.getSize());
        MatchClip clip;
        juce::String error;
        if (!MatchClip::load(file, clip, error))
        {
            std::fprintf(stderr, "The clip loader refuses the seed %s: %s\n", name.toRawUTF8(),
                         error.toRawUTF8());
            ++refused;
        }
        const auto index = extensions.indexOf(file.getFileExtension(), true);
        seeds.add("match_clip", name, prefixed(std::uint8_t(index), bytes));
        seeds.add("clip_archive", name + ".bwclip", clips::zipOf({{"audio/" + name, bytes}}));
    }
    // A clip archive as exported beside its notes, the audio not first.
    seeds.add("clip_archive", "notes-then-audio.bwclip",
              clips::zipOf({{"notes.txt", textBytes("Hall, 2.4 s, pre-delay 20 ms\n")},
                            {"bounce.wav", bounces[1].second}}));
    // Entry names that are not well-formed, the audio's among them.
    seeds.add(
        "clip_archive", "malformed-names.bwclip",
        sorvan::test::zipBytes(
            {sorvan::test::deflatedEntry(juce::String::fromUTF8("\360abc\360abc", 8), textBytes("notes")),
             sorvan::test::deflatedEntry(juce::String::fromUTF8("\360abc\360abc\xED\xB0\x80.wav", 15),
                                         bounces[1].second)}));
    return refused;
}

// What begins, ends or escapes markup: where a reader that imitates another one parts from it.
// Also what the XML reader reads in a way of its own: the framework's binary attributes, whose
// size comes before a dot, and references to characters XML has no place for, which it
// replaces before the parser sees them with its marker and a stand-in (U+10FFFD, U+10FF00 on).
juce::StringArray markupTokens()
{
    juce::StringArray tokens{"<!--", "-->", "&#x", "/>", "</", "\"", "'", "-", "["};
    tokens.addArray(
        {"base64:", "-1.", "&#1;", "&#xFFFE;", "&#xD800;", "&#xDC00;", "&#x110000;", "&#x10FFFD;"});
    tokens.add(juce::String::charToString(0x10FFFD));
    tokens.add(juce::String::charToString(0x10FF00));
    return tokens;
}

// The plug-in's own presets, packs, settings listings and states.
void makePresetsAndStates(Seeds& seeds)
{
    auto& session = Session::get();
    auto& processor = *session.processor;
    auto& presets = processor.presets;
    const auto set = [&processor](const char* id, float normalised) {
        if (auto* p = processor.parameters.getParameter(id))
            p->setValueNotifyingHost(normalised);
    };

    const auto defaults = presets.currentPreset();
    presets.applyFactory(presets.factories.size() > 1 ? 1 : 0);
    set("decay", 0.7f);
    set("mix", 0.25f);
    const auto changed = presets.currentPreset();
    const auto sorvanFile = std::uint8_t(0);
    const auto xmlFile = std::uint8_t(1);
    seeds.add("preset_file", "json-defaults",
              prefixed(sorvanFile, textBytes(presets.presetToJson(defaults, {}))));
    seeds.add("preset_file", "json-changed",
              prefixed(sorvanFile, textBytes(presets.presetToJson(changed, "Wide Hall"))));
    seeds.add("preset_file", "xml-changed", prefixed(xmlFile, textBytes(changed.toXmlString())));
    seeds.add("preset_file", "xml-in-sorvan-file", prefixed(sorvanFile, textBytes(defaults.toXmlString())));

    // A pack as the browser exports a folder.
    const auto folder = presets.createFolder("Seed Pack");
    presets.saveUser(folder.getChildFile("Wide Hall" + presets.extensionFor(presets.pluginName)));
    presets.applyFactory(0);
    presets.saveUser(folder.getChildFile("First" + presets.extensionFor(presets.pluginName)));
    const auto pack = session.incoming().getChildFile("Seed Pack.sorvanpack");
    if (presets.exportPack("Seed Pack", pack))
        seeds.add("preset_pack", "exported", bytesOf(pack));
    else
        std::fprintf(stderr, "The pack export failed: no pack seed\n");
    seeds.add("preset_pack", "hand-made",
              clips::zipOf({{"pack.json", textBytes("{\"plugin\": \"Sorvan\", \"name\": \"Hand\"}")},
                            {"Hand/One.sorvan", textBytes(presets.presetToJson(changed, {}))},
                            {"Two.sorvan", textBytes(changed.toXmlString())}}));
    // Entry names that are not well-formed: lone surrogates and a code point past U+10FFFF as
    // UTF-8, and a lead byte cut short again and again, with and without an extension.
    const auto cutShort =
        juce::String::fromUTF8("\360abc\360abc\360abc\360abc\360abc\360abc\360abc\360abc", 32);
    const auto presetBytes = textBytes(presets.presetToJson(changed, {}));
    std::vector<sorvan::test::ZipEntry> malformed{
        sorvan::test::deflatedEntry("pack.json", textBytes(R"({"plugin": "Sorvan", "name": "Odd \udc00"})")),
        sorvan::test::deflatedEntry(cutShort, presetBytes)};
    for (const char* name :
         {"Hall \xED\xA0\x80.sorvan", "Room \xED\xB0\x80.sorvan", "Far \xF4\x90\x80\x80.sorvan"})
        malformed.push_back(
            sorvan::test::deflatedEntry(juce::String::fromUTF8(name, int(std::strlen(name))), presetBytes));
    malformed.push_back(sorvan::test::deflatedEntry(cutShort + ".sorvan", presetBytes));
    seeds.add("preset_pack", "malformed-names", sorvan::test::zipBytes(malformed));

    // Settings lines as the header copies them, and a preset as the browser copies it.
    set("decay", 0.4f);
    juce::String listing;
    listing << "Preset: " << presets.getName() << " (changed)\n";
    for (auto* parameter : presets.params)
        listing << parameter->getName(100) << ": " << parameter->getCurrentValueAsText() << "  ["
                << parameter->paramID << " = "
                << plx::numberText(parameter->convertFrom0to1(parameter->getValue())) << "]\n";
    seeds.add("settings_lines", "listing", textBytes(listing));
    const auto json = presets.presetToJson(presets.currentPreset(), "Pasted");
    seeds.add("settings_lines", "preset", textBytes(json));
    seeds.add("settings_lines", "preset-in-a-message", textBytes("Try this one:\n" + json + "\nCheers"));

    // States as a host keeps them.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    seeds.add("host_state", "changed", state);
    processor.parameters.state.setProperty(sorvan::mixLockedId, true, nullptr);
    processor.parameters.state.setProperty(sorvan::calmHighsId, false, nullptr);
    presets.setName(juce::String::fromUTF8("Caf\xc3\xa9 <Room> & \"Hall\""));
    processor.getStateInformation(state);
    seeds.add("host_state", "locked-and-named", state);
    // A preset loaded from a file and changed: the state records what the file held.
    presets.loadUser(session.seedPreset());
    set("decay", 0.3f);
    processor.getStateInformation(state);
    seeds.add("host_state", "bound-to-a-file", state);
    // A property holding binary data, which the framework writes as a "base64:" attribute.
    processor.parameters.state.setProperty("blob", juce::var(juce::MemoryBlock("\x01\x02\xff", 3)), nullptr);
    processor.getStateInformation(state);
    processor.parameters.state.removeProperty("blob", nullptr);
    seeds.add("host_state", "binary-property", state);

    juce::StringArray names{
        "SorvanState",  "PARAM",       "id",        "value",
        "presetName",   "presetDirty", "plugin",    "parameters",
        "name",         "version",     "state",     "type",
        "properties",   "children",    "Sorvan",    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE",    "<![CDATA[",   "<?",        "?>",
        "&#",           "&amp;",       "\\u00",     " = ",
        "e+308",        "e400",        "\\ud800",   "\\udc00",
        "\\a",          "bypass",      "calmHighs", "mixLocked",
        "duckingLocked"};
    names.addArray({"presetFile", "none:"});
    names.addArray(markupTokens());
    for (auto* parameter : presets.params)
        names.add(parameter->paramID);
    seeds.dictionary("preset_file", names);
    seeds.dictionary("settings_lines", names);
    seeds.dictionary("host_state", names);
}

// Settings files as the product writes them, as the framework's own writer wrote them (a
// value that read as XML stored as an element), and as another program may leave one (a
// favourite's name in Latin-1).
void makeSettingsFiles(Seeds& seeds)
{
    const clips::TempFolder temp;
    const auto file = temp.file("Sorvan.settings");
    juce::PropertiesFile::Options options;
    options.ignoreCaseOfKeyNames = false;
    {
        plx::SharedSettingsFile settings(file, options);
        settings.setValue("favourites",
                          juce::String::fromUTF8("Big Hall\nCaf\xc3\xa9 <Room> & \"Plate\"\n\x01Tab\t"));
        settings.setValue("shareFolder", "/home/user/Desktop");
        settings.setValue("stopCutsTail", "1");
        settings.setValue("defaultUiScale", 1.5);
    }
    seeds.add("settings_file", "written", bytesOf(file));
    const auto older = temp.file("Older.settings");
    {
        juce::PropertiesFile settings(older, options);
        settings.setValue("favourites", "Big Hall");
        settings.setValue("note", "<note kind=\"x\">text</note>");
        settings.saveIfNeeded();
    }
    seeds.add("settings_file", "framework-written", bytesOf(older));
    seeds.add("settings_file", "latin-1-name",
              textBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                        "  <VALUE name=\"favourites\" val=\"Caf\xe9\"/>\r\n"
                        "  <VALUE name=\"defaultUiScale\" val=\"1.25\"/>\r\n</PROPERTIES>\r\n"));
    auto tokens = markupTokens();
    tokens.addArray({"PROPERTIES", "VALUE", "name", "val", "favourites", "shareFolder", "stopCutsTail",
                     "defaultUiScale", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!DOCTYPE", "<![CDATA[",
                     "<?", "?>", "&#", "&amp;"});
    seeds.dictionary("settings_file", tokens);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "sorvan_fuzz_seeds");
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[1]));
    out.createDirectory();
    Seeds seeds(out);
    makePresetsAndStates(seeds);
    makeSettingsFiles(seeds);
    const int refused = makeBounces(seeds);
    return refused == 0 ? 0 : 1;
}
