// The built LV2 bundle as an LV2 host sees it through lilv, the library that
// jalv and Ardour use: its description, its control ports, state saved and
// restored with the port values, presets, and the values that the plug-in's
// UI reports to the host after a change made inside the plug-in.
//
// LV2_PATH names the folder holding the bundle and the LV2 specification
// bundles. The UI test needs an X display (ctest runs this program with a
// virtual one, tests/packaging/with_display.sh) and skips without one.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include "support/NoStrayDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>  // after gtest: its macros (None, Bool) clash with gtest's names
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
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

/** The lilv world with every bundle on LV2_PATH, and our plug-in in it. */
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

        lilv_world_load_all (world);
        uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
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
    LilvWorld* world = lilv_world_new();
    LilvNode* uri = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<LilvNode, void (*) (LilvNode*)>> nodes;
};

World& world()
{
    static World instance;
    return instance;
}

/** One instance with every port connected to this host's buffers. */
struct Instance
{
    explicit Instance (World& w) : world (w)
    {
        maxBlock = blockSize;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       urids.map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
        LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &bounded, nullptr };

        instance = lilv_plugin_instantiate (world.plugin, sampleRate, features);

        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        controls.assign (numPorts, 0.0f);
        audio.assign (numPorts, std::vector<float> (blockSize, 0.0f));

        auto* controlClass = world.node (LV2_CORE__ControlPort);
        auto* audioClass = world.node (LV2_CORE__AudioPort);
        auto* atomClass = world.node (LV2_ATOM__AtomPort);
        auto* inputClass = world.node (LV2_CORE__InputPort);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, i);

            if (lilv_port_is_a (world.plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (world.plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (world.plugin, port, audioClass))
            {
                lilv_instance_connect_port (instance, i, audio[i].data());
                (lilv_port_is_a (world.plugin, port, inputClass) ? inputs : outputs).push_back (i);
            }
            else if (lilv_port_is_a (world.plugin, port, atomClass))
            {
                auto& buffer = lilv_port_is_a (world.plugin, port, inputClass) ? eventsIn : eventsOut;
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

    uint32_t index (const char* symbol) { return lilv_port_get_index (world.plugin, world.port (symbol)); }
    float& control (const char* symbol) { return controls[index (symbol)]; }

    /** Runs the input (one vector per channel) through in blocks; the output per channel. */
    std::vector<std::vector<float>> process (const std::vector<std::vector<float>>& input, int length)
    {
        std::vector<std::vector<float>> output (outputs.size(), std::vector<float> ((size_t) length, 0.0f));

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);

            for (size_t c = 0; c < inputs.size(); ++c)
                for (int s = 0; s < n; ++s)
                    audio[inputs[c]][(size_t) s] = start + s < (int) input[c].size() ? input[c][(size_t) (start + s)] : 0.0f;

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
    UridMap urids;
    int32_t maxBlock = blockSize;
    LV2_Options_Option options[2] {};
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audio;
    std::vector<uint32_t> inputs, outputs;
    std::vector<uint64_t> eventsIn, eventsOut;  // 64-bit aligned atom buffers
};

std::vector<std::vector<float>> burst()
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

std::vector<std::vector<float>> silence()
{
    return std::vector<std::vector<float>> (2, std::vector<float> (blockSize, 0.0f));
}

float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float difference = 0.0f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            difference = std::max (difference, std::abs (a[c][i] - b[c][i]));
    return difference;
}

/** Lets the plug-in's own message thread complete the rebuilds that values set on
    the audio thread leave pending, as a host playing in real time would by then. */
void settle()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
}

/** Port values as a state hands them to the host: symbol -> value. */
using PortValues = std::map<std::string, float>;

void collectPortValue (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
{
    if (size == sizeof (float))
        (*static_cast<PortValues*> (user))[symbol] = *static_cast<const float*> (value);
}

const void* readPortValue (const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto& self = *static_cast<Instance*> (user);
    *size = sizeof (float);
    *type = self.urids.map (LV2_ATOM__Float);
    return &self.control (symbol);
}

struct ExpectedPort
{
    const char* symbol;
    float minimum, maximum;
    const char* unit;  // nullptr: none
};

// The 26 host parameters with the engine's ranges and the units of their unit texts.
const ExpectedPort expectedPorts[26] = {
    { "DryLevel", -48, 18, LV2_UNITS__db }, { "ReverbLevel", -48, 18, LV2_UNITS__db },
    { "ReverbTime", 0.1f, 32, LV2_UNITS__s }, { "LowBoost", 20, 200, LV2_UNITS__pc },
    { "CrossOverFreq", 50, 20000, LV2_UNITS__hz }, { "CutOffFreq", 1000, 20000, LV2_UNITS__hz },
    { "PreDelay", 0, 500, LV2_UNITS__ms }, { "RoomSize", 0, 100, LV2_UNITS__pc },
    { "StereoSpread", 0, 100, LV2_UNITS__pc }, { "ModulationRate", 0.1f, 5, LV2_UNITS__hz },
    { "ModulationDepth", 0, 100, LV2_UNITS__pc }, { "ERLevel", -48, 18, LV2_UNITS__db },
    { "ERType", 0, 10, nullptr }, { "PostHPCutOff", 1, 5000, nullptr }, { "PostHPSlope", 3, 24, nullptr },
    { "PostLSCutOff", 20, 20000, nullptr }, { "PostLSGain", -12, 12, nullptr }, { "PostLSSlope", 3, 24, nullptr },
    { "PostHSCutOff", 20, 20000, nullptr }, { "PostHSGain", -12, 12, nullptr }, { "PostHSSlope", 3, 24, nullptr },
    { "PostLPCutOff", 200, 25000, nullptr }, { "PostLPSlope", 3, 24, nullptr },
    { "BypassDrySignal", 0, 1, nullptr }, { "BypassLateReverb", 0, 1, nullptr }, { "BypassER", 0, 1, nullptr },
};

PortValues presetValues (World& w, const char* label)
{
    PortValues values;
    const auto* preset = w.preset (label);
    EXPECT_NE (preset, nullptr) << label;

    if (preset != nullptr)
    {
        UridMap urids;
        LilvState* state = lilv_state_new_from_world (w.world, &urids.feature, preset);
        EXPECT_NE (state, nullptr);
        lilv_state_emit_port_values (state, &collectPortValue, &values);
        lilv_state_free (state);
    }

    return values;
}

//==============================================================================
TEST (Lv2Host, TheBundleDescribesAReverbByItsMakerWithAControlPortPerHostParameter)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr) << "the bundle is not on LV2_PATH";

    const auto* pluginClass = lilv_plugin_get_class (w.plugin);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__ReverbPlugin);

    LilvNode* name = lilv_plugin_get_name (w.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Zarn Digital Solvarent Surround");
    lilv_node_free (name);
    LilvNode* author = lilv_plugin_get_author_name (w.plugin);
    EXPECT_STREQ (author != nullptr ? lilv_node_as_string (author) : "", "Zarn Digital");
    lilv_node_free (author);
    EXPECT_EQ (lilv_plugin_get_author_email (w.plugin), nullptr) << "an e-mail that is not there is not given";

    // The ports start where the plug-in starts: on the "Default hall" program.
    const auto defaultHall = presetValues (w, "Default hall");
    ASSERT_EQ (defaultHall.size(), 26u);

    auto* unitProperty = w.node (LV2_UNITS__unit);
    auto* toggled = w.node (LV2_CORE__toggled);
    auto* controlClass = w.node (LV2_CORE__ControlPort);
    auto* inputClass = w.node (LV2_CORE__InputPort);

    for (const auto& expected : expectedPorts)
    {
        const auto* port = w.port (expected.symbol);
        ASSERT_NE (port, nullptr) << expected.symbol;
        EXPECT_TRUE (lilv_port_is_a (w.plugin, port, controlClass) && lilv_port_is_a (w.plugin, port, inputClass));

        LilvNode* portName = lilv_port_get_name (w.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (portName), expected.symbol);
        lilv_node_free (portName);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (w.plugin, port, &def, &min, &max);
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), expected.minimum) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), expected.maximum) << expected.symbol;
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), defaultHall.at (expected.symbol)) << expected.symbol;
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);

        LilvNodes* units = lilv_port_get_value (w.plugin, port, unitProperty);
        if (expected.unit != nullptr)
        {
            ASSERT_EQ (units != nullptr ? lilv_nodes_size (units) : 0u, 1u) << expected.symbol;
            EXPECT_STREQ (lilv_node_as_uri (lilv_nodes_get_first (units)), expected.unit) << expected.symbol;
        }
        else
        {
            EXPECT_EQ (units != nullptr ? lilv_nodes_size (units) : 0u, 0u) << expected.symbol;
        }
        lilv_nodes_free (units);

        EXPECT_EQ (lilv_port_has_property (w.plugin, port, toggled), expected.maximum == 1.0f && expected.minimum == 0.0f)
            << expected.symbol;
    }
}

TEST (Lv2Host, PortValuesSetByTheHostChangeTheSoundAndComeBackFromTheSavedStateInANewInstance)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    Instance original (w);
    ASSERT_NE (original.instance, nullptr);
    Instance atStart (w);
    ASSERT_NE (atStart.instance, nullptr);

    original.control ("DryLevel") = -6.0f;
    original.control ("ReverbTime") = 3.5f;
    original.control ("ERType") = 7.0f;
    original.control ("PostLPCutOff") = 3000.0f;
    original.control ("BypassDrySignal") = 1.0f;

    // The values travel with a block; the rebuilds they start complete on the
    // plug-in's message thread before the renders that are compared.
    const auto input = burst();
    original.process (silence(), blockSize);
    atStart.process (silence(), blockSize);
    settle();
    original.process (input, 9600);
    atStart.process (input, 9600);
    const auto expected = original.process (input, 48000);
    EXPECT_GT (maxDifference (expected, atStart.process (input, 48000)), 1.0e-2f);

    // Saved as a host saves it: the ports' values and the plug-in's own state.
    LilvState* state = lilv_state_new_from_instance (w.plugin, original.instance, &original.urids.feature, nullptr,
                                                     nullptr, nullptr, nullptr, &readPortValue, &original, 0, nullptr);
    ASSERT_NE (state, nullptr);

    Instance restored (w);
    ASSERT_NE (restored.instance, nullptr);
    PortValues values;
    lilv_state_restore (state, restored.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_emit_port_values (state, &collectPortValue, &values);
    lilv_state_free (state);

    // The host reads the values back from the state and sets its ports.
    EXPECT_FLOAT_EQ (values.at ("DryLevel"), -6.0f);
    EXPECT_FLOAT_EQ (values.at ("ReverbTime"), 3.5f);
    EXPECT_FLOAT_EQ (values.at ("BypassDrySignal"), 1.0f);
    for (const auto& [symbol, value] : values)
        restored.control (symbol.c_str()) = value;

    restored.process (silence(), blockSize);
    settle();
    restored.process (input, 9600);
    EXPECT_LT (maxDifference (restored.process (input, 48000), expected), 1.0e-4f);
}

TEST (Lv2Host, APresetGivesTheHostItsPortValuesAndThePlugInItsProgram)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    const auto cathedral = presetValues (w, "Cathedral");
    ASSERT_EQ (cathedral.size(), 26u);
    EXPECT_FLOAT_EQ (cathedral.at ("ReverbTime"), 6.5f);
    EXPECT_FLOAT_EQ (cathedral.at ("PreDelay"), 45.0f);

    // A host loads the preset into the plug-in (its program) and into its ports; the
    // program alone and the port values alone each give the same sound.
    Instance loaded (w), programOnly (w), portsOnly (w), atStart (w);
    for (auto* instance : { &loaded, &programOnly, &portsOnly, &atStart })
        ASSERT_NE (instance->instance, nullptr);

    for (auto* instance : { &loaded, &programOnly })
    {
        LilvState* state = lilv_state_new_from_world (w.world, &instance->urids.feature, w.preset ("Cathedral"));
        ASSERT_NE (state, nullptr);
        lilv_state_restore (state, instance->instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);
    }

    for (auto* instance : { &loaded, &portsOnly })
        for (const auto& [symbol, value] : cathedral)
            instance->control (symbol.c_str()) = value;

    const auto input = burst();
    std::vector<std::vector<std::vector<float>>> outputs;
    for (auto* instance : { &loaded, &programOnly, &portsOnly, &atStart })
        instance->process (silence(), blockSize);  // the port values travel with a block
    settle();
    for (auto* instance : { &loaded, &programOnly, &portsOnly, &atStart })
    {
        instance->process (input, 9600);
        outputs.push_back (instance->process (input, 48000));
    }

    EXPECT_LT (maxDifference (outputs[0], outputs[1]), 1.0e-4f);
    EXPECT_LT (maxDifference (outputs[0], outputs[2]), 1.0e-4f);
    EXPECT_GT (maxDifference (outputs[0], outputs[3]), 1.0e-2f);
}

//==============================================================================
/** The plug-in's own UI, opened as a host opens it, recording what it writes to the ports. */
struct Ui
{
    Ui (World& w, Instance& instance)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        // As GTK and Qt hosts do: an X error is reported, not fatal. A bare X server
        // without a window manager makes the framework ask for properties it lacks.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        LilvUIs* uis = lilv_plugin_get_uis (w.plugin);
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

            handle = descriptor->instantiate (descriptor, pluginUri, bundle, &Ui::write, this, &widget, features);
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

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (size == sizeof (float) && protocol == 0)
            static_cast<Ui*> (controller)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
    }

    static void touchPort (LV2UI_Feature_Handle, uint32_t, bool) {}

    Display* display = nullptr;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string uiUri;
    LV2UI_Touch touch { this, &Ui::touchPort };
    std::vector<std::pair<uint32_t, float>> writes;
};

TEST (Lv2Host, ThePlugInsUiTellsTheHostTheValuesOfAProgramAndOfAStateRestoredInsideThePlugIn)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);
    const auto input = burst();
    instance.process (input, 1024);

    Ui ui (w, instance);
    if (ui.display == nullptr)
        GTEST_SKIP() << "no X display";

    ASSERT_NE (ui.handle, nullptr);
    ASSERT_NE (ui.idle, nullptr);
    ui.runIdle();
    EXPECT_TRUE (ui.writes.empty()) << "host and plug-in start in step";

    // The program alone, as a preset without port values would give it: the host's
    // ports do not change, the plug-in's values do, and its UI reports them.
    LilvState* cathedral = lilv_state_new_from_world (w.world, &instance.urids.feature, w.preset ("Cathedral"));
    ASSERT_NE (cathedral, nullptr);
    lilv_state_restore (cathedral, instance.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (cathedral);
    ui.runIdle();

    const auto before = presetValues (w, "Default hall");
    const auto expected = presetValues (w, "Cathedral");
    for (const auto& [port, value] : ui.writes)
        instance.controls[port] = value;

    // While the editor's level lock is on (its default), a program keeps the levels.
    const std::set<std::string> locked { "DryLevel", "ReverbLevel", "BypassDrySignal" };
    for (const auto& [symbol, value] : expected)
        EXPECT_NEAR (instance.control (symbol.c_str()), locked.count (symbol) > 0 ? before.at (symbol) : value,
                     1.0e-5f * std::abs (value) + 1.0e-6f) << symbol;

    // The host's ports now hold the values the plug-in runs with: a run changes nothing.
    const auto reported = ui.writes.size();
    EXPECT_GT (reported, 5u);
    instance.process (input, 1024);
    ui.runIdle();
    EXPECT_EQ (ui.writes.size(), reported);

    // A state saved elsewhere, restored inside the plug-in without port values.
    Instance other (w);
    other.control ("ReverbTime") = 9.0f;
    other.control ("BypassER") = 1.0f;
    other.process (input, 1024);
    LilvState* saved = lilv_state_new_from_instance (w.plugin, other.instance, &other.urids.feature, nullptr,
                                                     nullptr, nullptr, nullptr, &readPortValue, &other, 0, nullptr);
    ASSERT_NE (saved, nullptr);
    lilv_state_restore (saved, instance.instance, nullptr, nullptr, 0, nullptr);
    lilv_state_free (saved);
    ui.runIdle();

    for (size_t i = reported; i < ui.writes.size(); ++i)
        instance.controls[ui.writes[i].first] = ui.writes[i].second;

    EXPECT_NEAR (instance.control ("ReverbTime"), 9.0f, 1.0e-5f);
    EXPECT_EQ (instance.control ("BypassER"), 1.0f);
}
} // namespace
