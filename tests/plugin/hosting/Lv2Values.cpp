// An LV2 host learns the plug-in's values only from the patch:Set messages the plug-in sends
// and shows values of its own until then. Through the system's lilv, as hosts run it, the
// built plug-in must report every parameter's value after it is instantiated (its defaults)
// and again after a saved state is restored into it (the state's values, also those the
// state leaves where they were).
//
// Usage: sorvan_lv2_values BUNDLE_DIR URI
// Exit status 0 when every value arrives and matches, 1 when not, 2 when it cannot run.

#include "tests/plugin/hosting/LilvHost.h"

#include <lv2/state/state.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace sorvan::lilvhost;

namespace
{
struct Parameter
{
    std::string uri;
    float defaultValue = 0.0f;
};

/** The plug-in's parameters by URID, with the defaults its description gives. */
std::map<LV2_URID, Parameter> describedParameters(World& world)
{
    std::map<LV2_URID, Parameter> parameters;
    // lilv reads the plug-in's own description file when it is first asked about the plug-in.
    lilv_plugin_get_num_ports(world.plugin);
    LilvNode* writable = lilv_new_uri(world.world, LV2_PATCH__writable);
    LilvNode* defaultKey = lilv_new_uri(world.world, LV2_CORE__default);
    LilvNodes* found =
        lilv_world_find_nodes(world.world, lilv_plugin_get_uri(world.plugin), writable, nullptr);
    LILV_FOREACH(nodes, i, found)
    {
        const LilvNode* node = lilv_nodes_get(found, i);
        LilvNode* value = lilv_world_get(world.world, node, defaultKey, nullptr);
        if (value != nullptr)
            parameters[world.map(lilv_node_as_uri(node))] = {lilv_node_as_uri(node),
                                                             lilv_node_as_float(value)};
        lilv_node_free(value);
    }
    lilv_nodes_free(found);
    lilv_node_free(writable);
    lilv_node_free(defaultKey);
    return parameters;
}

/** Runs blocks until every parameter has been reported since the call began, and returns the
    last value of each. The plug-in reports from its own message thread, so the runs leave it
    time; a plug-in that never reports gives up after tens of seconds. */
std::map<LV2_URID, float> reportedValues(Instance& instance, const std::map<LV2_URID, Parameter>& parameters)
{
    std::map<LV2_URID, float> reported;
    for (int run = 0; run < 20000 && reported.size() < parameters.size(); ++run)
    {
        instance.run();
        instance.forEachSetSent([&](LV2_URID property, float value) {
            if (parameters.count(property) != 0)
                reported[property] = value;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return reported;
}

/** Compares the reported values with the expected ones; prints and counts what differs. */
int mismatches(const char* when, const std::map<LV2_URID, Parameter>& parameters,
               const std::map<LV2_URID, float>& reported, const std::map<std::string, float>& changed)
{
    int bad = 0;
    for (const auto& [urid, parameter] : parameters)
    {
        const auto id = parameter.uri.substr(parameter.uri.rfind(':') + 1);
        const auto it = changed.find(id);
        const float expected = it != changed.end() ? it->second : parameter.defaultValue;
        const auto value = reported.find(urid);
        if (value == reported.end())
        {
            std::printf("%s: %s was not reported\n", when, id.c_str());
            ++bad;
        }
        else if (std::abs(value->second - expected) > 1e-4f * std::max(1.0f, std::abs(expected)))
        {
            std::printf("%s: %s reported as %g, the plug-in holds %g\n", when, id.c_str(),
                        static_cast<double>(value->second), static_cast<double>(expected));
            ++bad;
        }
    }
    return bad;
}

const void* portValue(const char* symbol, void* instance, uint32_t* size, uint32_t* type)
{
    auto& self = *static_cast<Instance*>(instance);
    float* value = self.control(symbol);
    *size = value != nullptr ? sizeof(float) : 0;
    *type = value != nullptr ? self.world.map(LV2_ATOM__Float) : 0;
    return value;
}

void setPortValue(const char* symbol, void* instance, const void* value, uint32_t size, uint32_t type)
{
    auto& self = *static_cast<Instance*>(instance);
    if (float* port = self.control(symbol);
        port != nullptr && size == sizeof(float) && type == self.world.map(LV2_ATOM__Float))
        std::memcpy(port, value, sizeof(float));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR URI\n", argv[0]);
        return 2;
    }
    World world(argv[1], argv[2]);
    if (world.plugin == nullptr)
    {
        std::fprintf(stderr, "lilv finds no plug-in %s in %s\n", argv[2], argv[1]);
        return 2;
    }
    const auto parameters = describedParameters(world);
    if (parameters.size() != 60)
    {
        std::fprintf(stderr, "the description lists %zu parameters with defaults, not 60\n",
                     parameters.size());
        return 2;
    }

    // One instance whose state moves a few values (the host bypass among them).
    const std::map<std::string, float> changed{{"decay", 7.0f}, {"mix", 0.8f}, {"bypass", 1.0f}};
    LilvState* state = nullptr;
    {
        Instance source(world);
        if (source.instance == nullptr)
            return 2;
        for (const auto& [id, value] : changed)
            source.set(id, value);
        source.run();
        state = lilv_state_new_from_instance(world.plugin, source.instance, &world.mapFeatureData, nullptr,
                                             nullptr, nullptr, nullptr, portValue, &source,
                                             LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, world.features);
    }
    if (state == nullptr)
    {
        std::fprintf(stderr, "lilv saved no state\n");
        return 2;
    }

    Instance instance(world);
    if (instance.instance == nullptr)
        return 2;
    int bad = mismatches("after instantiation", parameters, reportedValues(instance, parameters), {});

    lilv_state_restore(state, instance.instance, setPortValue, &instance, 0, world.features);
    bad += mismatches("after restoring a state", parameters, reportedValues(instance, parameters), changed);
    lilv_state_free(state);

    if (bad > 0)
    {
        std::printf("%d values were not reported as the plug-in holds them\n", bad);
        return 1;
    }
    std::printf("the plug-in reported its %zu values after instantiation and after a restored state\n",
                parameters.size());
    return 0;
}
