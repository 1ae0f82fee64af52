#pragma once

// A small LV2 host built on lilv, the library that jalv and Ardour use, for the
// tests of the built bundle: the world with the built bundle and the LV2
// vocabularies, instances made with the features and options a host passes
// (HostSetup) and with every port connected to the host's buffers, and
// the plug-in's own UI opened as a host opens it (an X11 UI with the idle
// interface).
//
// The build tree's bundle (ZARN_TEST_LV2_BUNDLE) is loaded by its path; LV2_PATH
// names the folders of the LV2 vocabulary bundles, where an installed copy of
// the product is left out. The UI needs an X display.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "support/NoStrayDisplay.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarn::test::lilvhost
{
constexpr const char* pluginUri = "https://zarn.digital/plugins/solvarent-surround";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** URIDs for the plug-in, as a host hands them out. */
struct UridMap
{
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    static LV2_URID mapFunction (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    }

    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, &UridMap::mapFunction };
};

/** The lilv world with the build tree's bundle and the vocabularies on
    LV2_PATH, and our plug-in, from the build tree, in it. */
struct World
{
    World()
    {
        zarn::test::avoidStrayDisplay();

        // A fresh user: the plug-in's settings (the editor's lock buttons) and preset
        // folders start from their defaults, whoever runs the test.
        char folder[] = "/tmp/zarn-lv2-host-XXXXXX";
        home = mkdtemp (folder) != nullptr ? folder : "";
        if (! home.empty())
            for (const char* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
                setenv (variable, home.c_str(), 1);

        // The build tree's bundle, and the other bundles on LV2_PATH (the LV2
        // vocabularies) but any installed copy of the product: lilv keeps the
        // first plug-in of a URI, but adds every copy's description to the
        // plug-in's, binary included, so an installed copy would be the one run.
        LilvNode* built = lilv_new_file_uri (world, nullptr, ZARN_TEST_LV2_BUNDLE "/");
        lilv_world_load_bundle (world, built);
        builtBundle = lilv_node_as_uri (built);
        lilv_node_free (built);

        for (const auto& bundle : bundlesOnPath())
        {
            LilvNode* node = lilv_new_file_uri (world, nullptr, (bundle.string() + "/").c_str());
            lilv_world_load_bundle (world, node);
            lilv_node_free (node);
        }

        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    }

    /** The bundles in the folders of LV2_PATH, but those of the product. */
    static std::vector<std::filesystem::path> bundlesOnPath()
    {
        std::vector<std::filesystem::path> bundles;
        const char* path = std::getenv ("LV2_PATH");
        std::string folders = path != nullptr ? path : "/usr/lib/lv2";

        for (size_t start = 0, end; start <= folders.size(); start = end + 1)
        {
            end = std::min (folders.find (':', start), folders.size());
            std::error_code error;

            for (const auto& entry : std::filesystem::directory_iterator (folders.substr (start, end - start), error))
            {
                std::ifstream manifest (entry.path() / "manifest.ttl");
                const std::string text ((std::istreambuf_iterator<char> (manifest)), std::istreambuf_iterator<char>());

                if (entry.is_directory() && text.find (pluginUri) == std::string::npos)
                    bundles.push_back (entry.path());
            }
        }

        return bundles;
    }

    ~World()
    {
        nodes.clear();
        lilv_node_free (uri);
        lilv_world_free (world);

        if (! home.empty())
            std::filesystem::remove_all (home);
    }

    LilvNode* node (const char* text) { return nodes.emplace_back (lilv_new_uri (world, text), &lilv_node_free).get(); }

    /** The plug-in's port with this symbol. */
    const LilvPort* port (const char* symbol)
    {
        auto* name = lilv_new_string (world, symbol);
        const auto* result = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return result;
    }

    /** The bundle's plug-in with this URI; null when lilv does not know it. */
    const LilvPlugin* pluginByUri (const std::string& text)
    {
        auto* node = lilv_new_uri (world, text.c_str());
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return found;
    }

    const LilvNode* preset (const std::string& label)
    {
        const LilvNode* found = nullptr;
        LilvNodes* presets = lilv_plugin_get_related (plugin, node (LV2_PRESETS__Preset));

        LILV_FOREACH (nodes, i, presets)
        {
            const auto* preset = lilv_nodes_get (presets, i);
            lilv_world_load_resource (world, preset);
            LilvNodes* labels = lilv_world_find_nodes (world, preset, node (LILV_NS_RDFS "label"), nullptr);

            if (labels != nullptr && lilv_nodes_size (labels) > 0 && label == lilv_node_as_string (lilv_nodes_get_first (labels)))
                found = nodes.emplace_back (lilv_node_duplicate (preset), &lilv_node_free).get();

            lilv_nodes_free (labels);
        }

        lilv_nodes_free (presets);
        return found;
    }

    std::string home;
    std::string builtBundle;  // the file URI of the build tree's bundle
    LilvWorld* world = lilv_world_new();
    LilvNode* uri = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<LilvNode, void (*) (LilvNode*)>> nodes;
};

inline World& world()
{
    static World instance;
    return instance;
}

/** One option value as a host passes it: its key, atom type and bytes. */
struct OptionValue
{
    const char* key;
    const char* type;
    std::vector<unsigned char> bytes;

    template <typename T>
    static OptionValue of (const char* key, const char* type, T value)
    {
        OptionValue option { key, type, std::vector<unsigned char> (sizeof (T)) };
        std::memcpy (option.bytes.data(), &value, sizeof (T));
        return option;
    }
};

/** What a host hands over at instantiation and the longest block it runs. */
struct HostSetup
{
    /** The options feature's values; none at all without the feature. */
    std::optional<std::vector<OptionValue>> options = std::vector<OptionValue> {
        OptionValue::of (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) blockSize)
    };
    bool boundedBlockLength = true;
    int bufferLength = blockSize;  // the audio ports' buffers: the longest block process() runs
    double rate = sampleRate;
};

/** One instance with every port connected to this host's buffers: of the
    stereo plug-in, or of another of the bundle. */
struct Instance
{
    explicit Instance (World& w, const LilvPlugin* which = nullptr, HostSetup hostSetup = {})
        : world (w), plugin (which != nullptr ? which : w.plugin), setup (std::move (hostSetup))
    {
        std::vector<const LV2_Feature*> features;
        LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features.push_back (&mapFeature);

        if (setup.options.has_value())
        {
            for (auto& option : *setup.options)
                options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (option.key), (uint32_t) option.bytes.size(),
                                     urids.map (option.type), option.bytes.data() });

            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
            optionsFeature.data = options.data();
            features.push_back (&optionsFeature);
        }

        if (setup.boundedBlockLength)
            features.push_back (&bounded);

        features.push_back (nullptr);
        instance = lilv_plugin_instantiate (plugin, setup.rate, features.data());

        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        audio.assign (numPorts, std::vector<float> ((size_t) setup.bufferLength, 0.0f));

        auto* controlClass = world.node (LV2_CORE__ControlPort);
        auto* audioClass = world.node (LV2_CORE__AudioPort);
        auto* atomClass = world.node (LV2_ATOM__AtomPort);
        auto* inputClass = world.node (LV2_CORE__InputPort);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);

            if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, audioClass))
            {
                lilv_instance_connect_port (instance, i, audio[i].data());
                (lilv_port_is_a (plugin, port, inputClass) ? inputs : outputs).push_back (i);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                auto& buffer = lilv_port_is_a (plugin, port, inputClass) ? eventsIn : eventsOut;
                buffer.assign (16384 / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, i, buffer.data());
            }
        }

        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    uint32_t index (const char* symbol)
    {
        auto* name = lilv_new_string (world.world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return lilv_port_get_index (plugin, port);
    }

    float& control (const char* symbol) { return controls[index (symbol)]; }

    /** Runs the input (one vector per channel) through in blocks of at most
        `block` samples (at most the setup's buffer length); the output per channel. */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int length,
                                             int block = blockSize)
    {
        std::vector<std::vector<float>> output (outputs.size(), std::vector<float> ((size_t) length, 0.0f));
        block = std::min (block, setup.bufferLength);

        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);

            for (size_t c = 0; c < inputs.size(); ++c)
                for (int s = 0; s < n; ++s)
                    audio[inputs[c]][(size_t) s] = c < input.size() && start + s < (int) input[c].size()
                                                       ? input[c][(size_t) (start + s)] : 0.0f;

            auto* in = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
            in->atom = { sizeof (LV2_Atom_Sequence_Body), urids.map (LV2_ATOM__Sequence) };
            in->body = { 0, 0 };
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
            out->atom = { (uint32_t) (eventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), urids.map (LV2_ATOM__Chunk) };

            lilv_instance_run (instance, (uint32_t) n);

            for (size_t c = 0; c < outputs.size(); ++c)
                std::copy_n (audio[outputs[c]].begin(), n, output[c].begin() + start);
        }

        return output;
    }

    World& world;
    const LilvPlugin* plugin;
    HostSetup setup;
    UridMap urids;
    std::vector<LV2_Options_Option> options;  // pointing into setup's values
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<uint32_t> inputs, outputs;
    std::vector<uint64_t> eventsIn, eventsOut;  // 64-bit aligned atom buffers
};

inline std::vector<std::vector<float>> burst()
{
    std::vector<std::vector<float>> input (2, std::vector<float> (4800, 0.0f));
    uint32_t seed = 1;
    for (auto& channel : input)
        for (auto& sample : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            sample = 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }
    return input;
}

inline std::vector<std::vector<float>> silence()
{
    return std::vector<std::vector<float>> (2, std::vector<float> (blockSize, 0.0f));
}

/** The plug-in's own UI, opened as a host opens it, recording what it writes to the ports. */
struct Ui
{
    Ui (World&, Instance& instance)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        // As GTK and Qt hosts do: an X error is reported, not fatal. A bare X server
        // without a window manager makes the framework ask for properties it lacks.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        LilvUIs* uis = lilv_plugin_get_uis (instance.plugin);
        const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        library = dlopen (binary, RTLD_NOW);

        if (library != nullptr)
            if (auto* getDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")))
                descriptor = getDescriptor (0);

        if (descriptor != nullptr)
        {
            LV2_Feature mapFeature { LV2_URID__map, &instance.urids.feature };
            LV2_Feature parentFeature { LV2_UI__parent, (void*) DefaultRootWindow (display) };
            LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.instance) };
            LV2_Feature touchFeature { LV2_UI__touch, &touch };
            const LV2_Feature* features[] = { &mapFeature, &parentFeature, &instanceFeature, &touchFeature, nullptr };

            handle = descriptor->instantiate (descriptor, lilv_node_as_uri (lilv_plugin_get_uri (instance.plugin)), bundle,
                                              &Ui::write, this, &widget, features);
            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        }

        lilv_free (binary);
        lilv_free (bundle);
        lilv_uis_free (uis);
    }

    ~Ui()
    {
        if (handle != nullptr)
            descriptor->cleanup (handle);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void runIdle (int times = 5)
    {
        for (int i = 0; i < times; ++i)
            idle->idle (handle);
    }

    /** Asks the UI for a new size, as a host does when the user resizes its window. */
    void resize (int width, int height)
    {
        if (const auto* resizeInterface = static_cast<const LV2UI_Resize*> (descriptor->extension_data (LV2_UI__resize)))
            resizeInterface->ui_resize (handle, width, height);
    }

    /** What the UI told the host, in order: port writes and the touch calls around them. */
    struct Message
    {
        enum Kind { write, touchBegin, touchEnd } kind;
        uint32_t port;
        float value;  // of a write
    };

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (size == sizeof (float) && protocol == 0)
        {
            auto& ui = *static_cast<Ui*> (controller);
            const float value = *static_cast<const float*> (buffer);
            ui.writes.push_back ({ port, value });
            ui.messages.push_back ({ Message::write, port, value });
        }
    }

    static void touchPort (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<Ui*> (handle)->messages.push_back ({ grabbed ? Message::touchBegin : Message::touchEnd, port, 0.0f });
    }

    Display* display = nullptr;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string uiUri;
    LV2UI_Touch touch { this, &Ui::touchPort };
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<Message> messages;
};
} // namespace zarn::test::lilvhost
