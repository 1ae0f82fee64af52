/*
 * Loads one LV2 plug-in from a bundle through lilv and makes instances that a test drives block by
 * block. Lv2Bundle::load reads the plug-in's ports once, recording each port's kind and each
 * parameter's range and default, and caches the result for each path and URI pair. instantiate
 * gives every instance its own features, option values and port buffers, connects every port and
 * activates it. queueParameterChange stores values that run writes into the control ports before
 * the plug-in runs; run also spreads two test channels over all audio inputs and folds all audio
 * outputs back into two. The URID map and a mutex are shared by all instances of a bundle.
 */
#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zarn::test
{
namespace
{
/** The URID map and unmap that a host shares between its instances. */
class UridMap
{
public:
    // Ids are handed out from 1 in the order URIs are first seen: the first URI gets 1, the next
    // new one 2, and a repeat returns its earlier id. uris points at the map's own key strings,
    // which keep their addresses when the unordered_map rehashes.
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto [position, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        if (added)
            uris.push_back (position->first.c_str());
        return position->second;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Id n sits at index n - 1; 0 and any id not yet handed out give null.
        return id >= 1 && id <= uris.size() ? uris[id - 1] : nullptr;
    }

    // The handle is this object's address, so the object must not move while any instance holds
    // the feature; living inside a bundle's heap-allocated Impl keeps it in place.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex lock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<const char*> uris;
};

// One kind per port index, fixed at load; instantiate connects each port by it.
enum class PortKind { audioIn, audioOut, atomIn, atomOut, controlIn, controlOut, other };

// Bytes in each instance's atom input and output buffer, also reported to the plug-in as its
// sequence size.
constexpr std::uint32_t atomCapacity = 16384;
// Changes that may wait between two runs; queueing one more aborts.
constexpr int maxQueued = 64;
} // namespace

//==============================================================================
struct Lv2Bundle::Impl
{
    std::mutex lock;  // lilv's world and instantiation are used by one thread at a time
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::string uri;
    UridMap urids;
    std::map<std::string, std::uint32_t> parameterPorts;  // parameter name -> index of its control port
    std::vector<Lv2Bundle::Parameter> parameters;
    // Indexed like lilv's port indices, so ports[p] describes port p.
    std::vector<PortKind> ports;
    // Per port, with NaN replaced by 0; each instance starts its control values from a copy.
    std::vector<float> controlDefaults;

    ~Impl()
    {
        if (world != nullptr)
            lilv_world_free (world);
    }
};

struct Lv2Instance::Impl
{
    // load keeps every bundle in a static cache, so this reference stays valid for instances made
    // while the program runs.
    Lv2Bundle::Impl& bundle;
    LilvInstance* instance = nullptr;
    int maxBlockSize = 0;
    // maxBlockSize capped at maxHostBuffer, or maxHostBuffer itself when maxBlockSize is 0 or
    // less; run aborts on longer blocks.
    int bufferLength = 0;  // of every audio port's buffer

    // Features: they must outlive the instance.
    std::int32_t minBlock = 1, maxBlock = 0, sequenceSize = (std::int32_t) atomCapacity;
    float sampleRate = 0.0f;
    // The entries point at the fields above, so they hold only while this Impl stays at its heap
    // address.
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    // Four features and the null that ends the list.
    std::array<const LV2_Feature*, 5> features {};

    // Port storage.
    std::vector<std::vector<float>> audio;  // per port; unused for non-audio ports
    // One float per port: control inputs read it, and control outputs and other ports write into
    // it.
    std::vector<float> controls;
    // Eight-byte aligned, as LV2 atoms are laid out.
    alignas (8) std::array<std::uint8_t, atomCapacity> atomIn {};
    alignas (8) std::array<std::uint8_t, atomCapacity> atomOut {};
    // Port indices in port order; run maps the n-th of each list to test channel n % 2.
    std::vector<int> audioInputs, audioOutputs;

    struct Change
    {
        std::uint32_t port;
        float value;
    };
    // A fixed array, so queueing a change allocates nothing.
    std::array<Change, maxQueued> queued {};
    int numQueued = 0;

    LV2_URID atomSequence = 0, atomChunk = 0, atomFloat = 0, atomUrid = 0;
    // Writes an empty sequence into atomIn at each run.
    LV2_Atom_Forge forge {};

    explicit Impl (Lv2Bundle::Impl& b) : bundle (b) {}

    // Deactivated and freed under the bundle's lock, so this never overlaps another thread
    // instantiating from the same bundle.
    ~Impl()
    {
        if (instance != nullptr)
        {
            const std::lock_guard<std::mutex> guard (bundle.lock);
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }
};

Lv2Instance::Lv2Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Lv2Instance::~Lv2Instance() = default;

// Changes take effect at the next run in the order queued, so two changes to one port leave the
// later value.
void Lv2Instance::queueParameterChange (const std::string& name, float plainValue)
{
    auto found = impl->bundle.parameterPorts.find (name);

    if (found == impl->bundle.parameterPorts.end() || impl->numQueued >= maxQueued)
        std::abort();  // a test asked for a parameter the plug-in does not have

    impl->queued[(size_t) impl->numQueued++] = { found->second, plainValue };
}

// Input port c takes test channel c % 2 and output port c is added into channel c % 2: with 5.1,
// inputs get L, R, L, R, L, R, and outputs 0, 2 and 4 sum into left, 1, 3 and 5 into right. A mono
// input takes left only.
void Lv2Instance::run (const float* const* inputs, float* const* outputs, int numSamples)
{
    auto& i = *impl;

    // Zero samples pass and run the plug-in on an empty block.
    if (numSamples < 0 || numSamples > i.bufferLength)
        std::abort();  // a test asked for more than the host's buffers hold

    for (size_t c = 0; c < i.audioInputs.size(); ++c)
        std::copy (inputs[c % 2], inputs[c % 2] + numSamples, i.audio[(size_t) i.audioInputs[c]].data());

    // The parameters' control ports take the queued values; the event input is empty.
    for (int n = 0; n < i.numQueued; ++n)
        i.controls[i.queued[(size_t) n].port] = i.queued[(size_t) n].value;

    // Every queued change is written by now, so the queue starts empty for the next block.
    i.numQueued = 0;
    lv2_atom_forge_set_buffer (&i.forge, i.atomIn.data(), atomCapacity);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&i.forge, &sequence, 0);
    lv2_atom_forge_pop (&i.forge, &sequence);

    // The control output: room for whatever the plug-in reports.
    auto* out = reinterpret_cast<LV2_Atom*> (i.atomOut.data());
    // Before each run the output atom announces its capacity as a chunk body size, for the plug-in
    // to replace with what it writes.
    out->size = atomCapacity - sizeof (LV2_Atom);
    out->type = i.atomChunk;

    lilv_instance_run (i.instance, (std::uint32_t) numSamples);

    // Cleared first, because the loop below adds every output port into them.
    for (int c = 0; c < 2; ++c)
        std::fill (outputs[c], outputs[c] + numSamples, 0.0f);

    for (size_t c = 0; c < i.audioOutputs.size(); ++c)
    {
        const auto& port = i.audio[(size_t) i.audioOutputs[c]];
        for (int s = 0; s < numSamples; ++s)
            outputs[c % 2][s] += port[(size_t) s];
    }
}

//==============================================================================
Lv2Bundle::Lv2Bundle (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

// A failed load is not cached, so a later call tries again; a found bundle is owned by the cache
// and the caller gets a plain pointer.
Lv2Bundle* Lv2Bundle::load (const std::string& bundlePath, std::string& error, const std::string& pluginUri)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Lv2Bundle>> bundles;

    const std::lock_guard<std::mutex> guard (lock);
    const auto key = bundlePath + " " + pluginUri;

    if (auto found = bundles.find (key); found != bundles.end())
        return found->second.get();

    auto impl = std::make_unique<Impl>();
    impl->world = lilv_world_new();

    LilvNode* file = lilv_new_file_uri (impl->world, nullptr, bundlePath.c_str());
    // The directory's file URI with a trailing slash, the form lilv takes for a bundle.
    const std::string bundleUri = std::string (lilv_node_as_uri (file)) + "/";
    lilv_node_free (file);

    LilvNode* bundleNode = lilv_new_uri (impl->world, bundleUri.c_str());
    lilv_world_load_bundle (impl->world, bundleNode);
    lilv_node_free (bundleNode);

    LilvNode* uriNode = lilv_new_uri (impl->world, pluginUri.c_str());
    impl->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (impl->world), uriNode);
    lilv_node_free (uriNode);

    if (impl->plugin == nullptr)
    {
        error = "lilv found no plug-in " + pluginUri + " in " + bundlePath;
        return nullptr;
    }

    impl->uri = lilv_node_as_uri (lilv_plugin_get_uri (impl->plugin));
    const auto numPorts = lilv_plugin_get_num_ports (impl->plugin);  // also loads the plug-in's data files

    // The ports, by kind.
    LilvNode* audioClass = lilv_new_uri (impl->world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (impl->world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (impl->world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (impl->world, LV2_CORE__InputPort);

    std::vector<float> minimum (numPorts), maximum (numPorts);
    impl->controlDefaults.resize (numPorts);
    // Fills each port's minimum, maximum and default, with NaN where the plug-in gives none.
    lilv_plugin_get_port_ranges_float (impl->plugin, minimum.data(), maximum.data(), impl->controlDefaults.data());

    LilvNode* designationKey = lilv_new_uri (impl->world, LV2_CORE__designation);

    for (std::uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (impl->plugin, p);
        const bool input = lilv_port_is_a (impl->plugin, port, inputClass);

        // The plug-in's parameters: its control inputs without a designation
        // (free-wheeling and enabled have one), by symbol.
        if (input && lilv_port_is_a (impl->plugin, port, controlClass))
        {
            LilvNodes* designations = lilv_port_get_value (impl->plugin, port, designationKey);

            // A control input counts as a parameter only when it has no designation, keyed by its
            // port symbol.
            if (designations == nullptr || lilv_nodes_size (designations) == 0)
            {
                const std::string name = lilv_node_as_string (lilv_port_get_symbol (impl->plugin, port));
                impl->parameterPorts[name] = p;
                impl->parameters.push_back ({ name, minimum[p], maximum[p], impl->controlDefaults[p] });
            }

            lilv_nodes_free (designations);
        }

        // The port's kind is checked as audio, then atom, then control; a port that is none of
        // them is other and still gets a control slot.
        if (lilv_port_is_a (impl->plugin, port, audioClass))
            impl->ports.push_back (input ? PortKind::audioIn : PortKind::audioOut);
        else if (lilv_port_is_a (impl->plugin, port, atomClass))
            impl->ports.push_back (input ? PortKind::atomIn : PortKind::atomOut);
        else if (lilv_port_is_a (impl->plugin, port, controlClass))
            impl->ports.push_back (input ? PortKind::controlIn : PortKind::controlOut);
        else
            impl->ports.push_back (PortKind::other);

        // NaN is the only value unequal to itself.
        if (impl->controlDefaults[p] != impl->controlDefaults[p])  // NaN: no default
            impl->controlDefaults[p] = 0.0f;
    }

    for (auto* node : { audioClass, controlClass, atomClass, inputClass, designationKey })
        lilv_node_free (node);

    auto* bundle = new Lv2Bundle (std::move (impl));
    bundles[key].reset (bundle);
    return bundle;
}

const std::vector<Lv2Bundle::Parameter>& Lv2Bundle::getParameters() const
{
    return impl->parameters;
}

std::unique_ptr<Lv2Instance> Lv2Bundle::instantiate (double sampleRate, int maxBlockSize, std::string& error)
{
    // The instance's Impl refers to this bundle's Impl, whose lock and URID map it uses.
    auto i = std::make_unique<Lv2Instance::Impl> (*impl);
    auto& urids = impl->urids;

    i->maxBlockSize = maxBlockSize;
    i->bufferLength = maxBlockSize > 0 ? std::min (maxBlockSize, maxHostBuffer) : maxHostBuffer;
    i->maxBlock = maxBlockSize;
    i->sampleRate = (float) sampleRate;

    const LV2_URID atomInt = urids.map (LV2_ATOM__Int);
    i->atomFloat = urids.map (LV2_ATOM__Float);
    i->atomSequence = urids.map (LV2_ATOM__Sequence);
    i->atomChunk = urids.map (LV2_ATOM__Chunk);
    i->atomUrid = urids.map (LV2_ATOM__URID);
    lv2_atom_forge_init (&i->forge, &urids.mapFeature);

    // The last all-zero entry ends the options list; maxBlock passes maxBlockSize as given,
    // without the cap bufferLength has.
    i->options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (std::int32_t), atomInt, &i->minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), atomInt, &i->maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), atomInt, &i->sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), i->atomFloat, &i->sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    i->mapFeature = { LV2_URID__map, &urids.mapFeature };
    i->unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    i->optionsFeature = { LV2_OPTIONS__options, i->options.data() };
    i->boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    i->features = { &i->mapFeature, &i->unmapFeature, &i->optionsFeature, &i->boundedFeature, nullptr };

    // One slot per port; only audio ports get a buffer below.
    i->audio.resize (impl->ports.size());
    i->controls = impl->controlDefaults;

    // Held through instantiation, port connection and activation.
    const std::lock_guard<std::mutex> guard (impl->lock);
    i->instance = lilv_plugin_instantiate (impl->plugin, sampleRate, i->features.data());

    // i is destroyed with a null instance, so its destructor frees nothing.
    if (i->instance == nullptr)
    {
        error = "lilv_plugin_instantiate failed";
        return nullptr;
    }

    for (std::uint32_t p = 0; p < impl->ports.size(); ++p)
    {
        switch (impl->ports[p])
        {
            case PortKind::audioIn:
            case PortKind::audioOut:
                i->audio[p].assign ((size_t) i->bufferLength, 0.0f);
                (impl->ports[p] == PortKind::audioIn ? i->audioInputs : i->audioOutputs).push_back ((int) p);
                lilv_instance_connect_port (i->instance, p, i->audio[p].data());
                break;
            case PortKind::atomIn:
                lilv_instance_connect_port (i->instance, p, i->atomIn.data());
                break;
            case PortKind::atomOut:
                lilv_instance_connect_port (i->instance, p, i->atomOut.data());
                break;
            case PortKind::controlIn:
            case PortKind::controlOut:
            case PortKind::other:
                // Other ports are connected to their control slot too, so every port has memory to
                // point at.
                lilv_instance_connect_port (i->instance, p, &i->controls[p]);
                break;
        }
    }

    // Only after every port is connected.
    lilv_instance_activate (i->instance);
    return std::unique_ptr<Lv2Instance> (new Lv2Instance (std::move (i)));
}
} // namespace zarn::test
