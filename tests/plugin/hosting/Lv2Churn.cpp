// A small LV2 host on the system's lilv, the library most LV2 hosts use: it creates the
// plug-in, runs it while moving a few parameters, and frees it, many times over. Hosts free
// plug-ins on their own thread while the plug-in's message thread still runs, so this is
// where a teardown race shows (run under AddressSanitizer it reports the first bad access).
//
// Usage: sorvan_lv2_churn BUNDLE_DIR URI [CYCLES] [MILLISECONDS_PER_CYCLE]

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

struct Urids
{
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<Urids*>(handle);
        const std::lock_guard<std::mutex> lock(self.mutex);
        auto [it, added] = self.ids.emplace(uri, static_cast<LV2_URID>(self.uris.size() + 1));
        if (added)
            self.uris.push_back(uri);
        return it->second;
    }
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<Urids*>(handle);
        const std::lock_guard<std::mutex> lock(self.mutex);
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
};

struct AtomBuffer
{
    alignas(8) unsigned char bytes[8192];
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR URI [CYCLES] [MS]\n", argv[0]);
        return 2;
    }
    std::string bundle = argv[1];
    if (bundle.empty() || bundle.back() != '/')
        bundle += '/';
    const int cycles = argc > 3 ? std::atoi(argv[3]) : 60;
    const int milliseconds = argc > 4 ? std::atoi(argv[4]) : 40;

    LilvWorld* world = lilv_world_new();
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, bundle.c_str());
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri(world, argv[2]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    if (plugin == nullptr)
    {
        std::fprintf(stderr, "lilv finds no plug-in %s in %s\n", argv[2], bundle.c_str());
        return 1;
    }

    Urids urids;
    LV2_URID_Map map{&urids, Urids::map};
    LV2_URID_Unmap unmap{&urids, Urids::unmap};
    const int32_t minBlock = 1, maxBlock = blockSize;
    const float rate = static_cast<float>(sampleRate);
    const LV2_URID intType = Urids::map(&urids, LV2_ATOM__Int);
    const LV2_URID floatType = Urids::map(&urids, LV2_ATOM__Float);
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, Urids::map(&urids, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType,
         &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, Urids::map(&urids, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
         &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, Urids::map(&urids, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, Urids::map(&urids, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
         sizeof(float), floatType, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    const LV2_URID chunkType = Urids::map(&urids, LV2_ATOM__Chunk);

    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());

    std::vector<std::vector<float>> audio(portCount);
    std::vector<float> controls(portCount, 0.0f);
    std::vector<AtomBuffer> atoms(portCount);

    // Parameters are set through patch:Set messages on the plug-in's atom input, by URI.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    std::vector<LV2_URID> parameterUrids;
    for (const char* id : {"decay", "mix", "size", "highcut", "lowcut", "predelay"})
        parameterUrids.push_back(Urids::map(&urids, (std::string(argv[2]) + ":" + id).c_str()));
    const LV2_URID patchSet = Urids::map(&urids, LV2_PATCH__Set);
    const LV2_URID patchProperty = Urids::map(&urids, LV2_PATCH__property);
    const LV2_URID patchValue = Urids::map(&urids, LV2_PATCH__value);

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr)
        {
            std::fprintf(stderr, "cycle %d: the plug-in did not instantiate\n", cycle);
            return 1;
        }

        std::vector<LV2_Atom_Sequence*> atomInputs, atomOutputs;
        for (uint32_t i = 0; i < portCount; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool input = lilv_port_is_a(plugin, port, inputClass);
            if (lilv_port_is_a(plugin, port, audioClass))
            {
                audio[i].assign(blockSize, 0.0f);
                lilv_instance_connect_port(instance, i, audio[i].data());
            }
            else if (lilv_port_is_a(plugin, port, controlClass))
            {
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atomClass))
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].bytes);
                (input ? atomInputs : atomOutputs).push_back(sequence);
                lilv_instance_connect_port(instance, i, sequence);
            }
            else
                lilv_instance_connect_port(instance, i, nullptr);
        }

        lilv_instance_activate(instance);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (int block = 0; std::chrono::steady_clock::now() < end; ++block)
        {
            for (auto* sequence : atomInputs)
            {
                lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence), sizeof(AtomBuffer));
                LV2_Atom_Forge_Frame sequenceFrame;
                lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
                for (size_t k = 0; k < parameterUrids.size(); ++k)
                {
                    const float phase = static_cast<float>((block * 3 + static_cast<int>(k)) % 16) / 15.0f;
                    LV2_Atom_Forge_Frame objectFrame;
                    lv2_atom_forge_frame_time(&forge, 0);
                    lv2_atom_forge_object(&forge, &objectFrame, 0, patchSet);
                    lv2_atom_forge_key(&forge, patchProperty);
                    lv2_atom_forge_urid(&forge, parameterUrids[k]);
                    lv2_atom_forge_key(&forge, patchValue);
                    lv2_atom_forge_float(&forge, phase * phase * 20000.0f); // clamped to each range
                    lv2_atom_forge_pop(&forge, &objectFrame);
                }
                lv2_atom_forge_pop(&forge, &sequenceFrame);
            }
            for (auto* sequence : atomOutputs)
            {
                sequence->atom.size = sizeof(AtomBuffer) - sizeof(LV2_Atom);
                sequence->atom.type = chunkType;
            }
            for (uint32_t i = 0; i < portCount; ++i)
                if (!audio[i].empty())
                    for (int s = 0; s < blockSize; ++s)
                        audio[i][static_cast<size_t>(s)] =
                            0.1f * std::sin(0.05f * static_cast<float>(s + block));
            lilv_instance_run(instance, blockSize);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    for (auto* node : {bundleUri, pluginUri, audioClass, controlClass, atomClass, inputClass})
        lilv_node_free(node);
    lilv_world_free(world);
    std::printf("%d cycles of create, run and free\n", cycles);
    return 0;
}
