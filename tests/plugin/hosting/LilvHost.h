#pragma once

// A small LV2 host on the system's lilv, the library most LV2 hosts use, for the programs that
// run an LV2 bundle as such hosts do: a world holding the bundle, the features a host offers
// (URID map and unmap, options, bounded block lengths, a worker), and instances with every
// port connected, whose parameters are set through patch:Set messages on the atom input and
// whose own patch:Set messages are read back from the atom output after each run.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sorvan::lilvhost
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

/** The host's URID map; plug-ins may map from any thread. */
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

/** Room for one atom sequence, more than the plug-in's description asks of its atom ports. */
struct AtomBuffer
{
    alignas(8) unsigned char bytes[16384];
};

/** The world holding one bundle, the plug-in found in it, and what a host offers plug-ins. */
class World
{
public:
    World(std::string bundle, const std::string& pluginUri) : uri(pluginUri)
    {
        if (bundle.empty() || bundle.back() != '/')
            bundle += '/';
        bundleNode = lilv_new_file_uri(world, nullptr, bundle.c_str());
        lilv_world_load_bundle(world, bundleNode);
        uriNode = lilv_new_uri(world, uri.c_str());
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    }
    ~World()
    {
        lilv_node_free(bundleNode);
        lilv_node_free(uriNode);
        lilv_world_free(world);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LV2_URID map(const std::string& mapped) { return Urids::map(&urids, mapped.c_str()); }
    /** The URID of the plug-in's parameter `id`: its URI is the plug-in's, ":" and the ID. */
    LV2_URID parameter(const std::string& id) { return map(uri + ":" + id); }

    LilvWorld* const world = lilv_world_new();
    const std::string uri;
    const LilvPlugin* plugin = nullptr;
    Urids urids;
    LV2_URID_Map mapFeatureData{&urids, Urids::map};
    LV2_URID_Unmap unmapFeatureData{&urids, Urids::unmap};

private:
    LilvNode* bundleNode = nullptr;
    LilvNode* uriNode = nullptr;
    const int32_t minBlock = 1;
    const int32_t maxBlock = blockSize;
    const float rate = static_cast<float>(sampleRate);
    const LV2_URID intType = map(LV2_ATOM__Int);
    const LV2_URID floatType = map(LV2_ATOM__Float);
    const LV2_Options_Option options[5] = {
        {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, map("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof(float),
         floatType, &rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    LV2_Feature mapFeature{LV2_URID__map, &mapFeatureData};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmapFeatureData};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};

public:
    const LV2_Feature* const features[5] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature,
                                            nullptr};
};

/** One instance with every port connected (control ports at their defaults) and activated.
    Work the plug-in schedules is done right after the run that scheduled it, on the same
    thread, and its responses handed back then, as a host rendering offline may do. */
class Instance
{
    // Declared first: the plug-in keeps the schedule from its instantiation on.
    LV2_Worker_Schedule scheduleData{this, schedule};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &scheduleData};
    std::array<const LV2_Feature*, 6> features{};

public:
    explicit Instance(World& w)
        : features(withSchedule(w, scheduleFeature)), world(w),
          instance(lilv_plugin_instantiate(w.plugin, sampleRate, features.data()))
    {
        if (instance == nullptr)
            return;
        worker = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
        const uint32_t portCount = lilv_plugin_get_num_ports(w.plugin);
        std::vector<float> minimum(portCount), maximum(portCount), defaults(portCount);
        lilv_plugin_get_port_ranges_float(w.plugin, minimum.data(), maximum.data(), defaults.data());
        audio.resize(portCount);
        controls.assign(portCount, 0.0f);
        atoms.resize(portCount);

        LilvNode* audioClass = lilv_new_uri(w.world, LV2_CORE__AudioPort);
        LilvNode* controlClass = lilv_new_uri(w.world, LV2_CORE__ControlPort);
        LilvNode* atomClass = lilv_new_uri(w.world, LV2_ATOM__AtomPort);
        LilvNode* inputClass = lilv_new_uri(w.world, LV2_CORE__InputPort);
        for (uint32_t i = 0; i < portCount; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, i);
            if (lilv_port_is_a(w.plugin, port, audioClass))
            {
                audio[i].assign(blockSize, 0.0f);
                lilv_instance_connect_port(instance, i, audio[i].data());
            }
            else if (lilv_port_is_a(w.plugin, port, controlClass))
            {
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                symbols[lilv_node_as_string(lilv_port_get_symbol(w.plugin, port))] = i;
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
            else if (lilv_port_is_a(w.plugin, port, atomClass))
            {
                auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].bytes);
                (lilv_port_is_a(w.plugin, port, inputClass) ? inputs : outputs).push_back(sequence);
                lilv_instance_connect_port(instance, i, sequence);
            }
            else
                lilv_instance_connect_port(instance, i, nullptr);
        }
        for (auto* node : {audioClass, controlClass, atomClass, inputClass})
            lilv_node_free(node);

        lv2_atom_forge_init(&forge, &world.mapFeatureData);
        startInput();
        lilv_instance_activate(instance);
    }
    ~Instance()
    {
        if (instance == nullptr)
            return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    /** Queues a patch:Set of the plug-in's parameter `id` for the next run. */
    void set(const std::string& id, float value)
    {
        if (inputs.empty())
            return;
        LV2_Atom_Forge_Frame objectFrame;
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &objectFrame, 0, patchSet);
        lv2_atom_forge_key(&forge, patchProperty);
        lv2_atom_forge_urid(&forge, world.parameter(id));
        lv2_atom_forge_key(&forge, patchValue);
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &objectFrame);
    }

    /** Runs one block with the queued messages and whatever the audio inputs hold. */
    void run()
    {
        if (!inputs.empty())
            lv2_atom_forge_pop(&forge, &sequenceFrame);
        for (auto* sequence : outputs)
        {
            sequence->atom.size = sizeof(AtomBuffer) - sizeof(LV2_Atom);
            sequence->atom.type = chunkType;
        }
        lilv_instance_run(instance, blockSize);
        if (worker != nullptr)
        {
            const auto handle = lilv_instance_get_handle(instance);
            for (const auto& job : std::exchange(jobs, {}))
                worker->work(handle, respond, this, uint32_t(job.size()), job.data());
            if (worker->work_response != nullptr)
                for (const auto& response : std::exchange(responses, {}))
                    worker->work_response(handle, uint32_t(response.size()), response.data());
            if (worker->end_run != nullptr)
                worker->end_run(handle);
        }
        startInput();
    }

    /** Calls fn(parameter URID, value) for each patch:Set with a float value that the plug-in
        sent in its last run. */
    template <typename Fn> void forEachSetSent(Fn&& fn) const
    {
        for (const auto* sequence : outputs)
        {
            if (sequence->atom.type != sequenceType)
                continue;
            LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
            {
                if (event->body.type != objectType)
                    continue;
                const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
                if (object->body.otype != patchSet)
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
                if (property != nullptr && property->type == uridType && value != nullptr &&
                    value->type == floatType)
                    fn(reinterpret_cast<const LV2_Atom_URID*>(property)->body,
                       reinterpret_cast<const LV2_Atom_Float*>(value)->body);
            }
        }
    }

    /** The control input port with this symbol, or null. */
    float* control(const std::string& symbol)
    {
        const auto it = symbols.find(symbol);
        return it == symbols.end() ? nullptr : &controls[it->second];
    }

    World& world;
    LilvInstance* const instance;
    std::vector<std::vector<float>> audio;

private:
    static std::array<const LV2_Feature*, 6> withSchedule(const World& w, const LV2_Feature& schedule)
    {
        return {w.features[0], w.features[1], w.features[2], w.features[3], &schedule, nullptr};
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        static_cast<Instance*>(handle)->jobs.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        static_cast<Instance*>(handle)->responses.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    /** Messages go to the first atom input; any other gets an empty sequence. */
    void startInput()
    {
        for (std::size_t k = inputs.size(); k-- > 0;)
        {
            lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(inputs[k]), sizeof(AtomBuffer));
            lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
            if (k > 0)
                lv2_atom_forge_pop(&forge, &sequenceFrame);
        }
    }

    const LV2_Worker_Interface* worker = nullptr;
    std::vector<std::vector<unsigned char>> jobs, responses;
    std::vector<float> controls;
    std::map<std::string, uint32_t> symbols;
    std::vector<AtomBuffer> atoms;
    std::vector<LV2_Atom_Sequence*> inputs;
    std::vector<LV2_Atom_Sequence*> outputs;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{};
    const LV2_URID patchSet = world.map(LV2_PATCH__Set);
    const LV2_URID patchProperty = world.map(LV2_PATCH__property);
    const LV2_URID patchValue = world.map(LV2_PATCH__value);
    const LV2_URID chunkType = world.map(LV2_ATOM__Chunk);
    const LV2_URID sequenceType = world.map(LV2_ATOM__Sequence);
    const LV2_URID objectType = world.map(LV2_ATOM__Object);
    const LV2_URID uridType = world.map(LV2_ATOM__URID);
    const LV2_URID floatType = world.map(LV2_ATOM__Float);
};
} // namespace sorvan::lilvhost
