// The built LV2 bundle as an LV2 host sees it through lilv, the library that
// jalv and Ardour use: its description, its control ports, state saved and
// restored with the port values, presets, and the values that the plug-in's
// UI reports to the host after a change made inside the plug-in.
//
// The build tree's bundle is loaded by its path; LV2_PATH names the LV2 vocabulary
// bundles. The UI test needs an X display (ctest runs this program with a
// virtual one, tests/packaging/with_display.sh) and skips without one.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names

#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zarn::test::lilvhost;

float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float difference = 0.0f;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            difference = std::max (difference, std::abs (a[c][i] - b[c][i]));
    return difference;
}

/** Renders as a host exports (freewheeling): each block first completes the
    rebuilds that values set with it leave pending, so that renders compare the
    settings, not how far the plug-in's background work has got. */
void renderOffline (std::initializer_list<Instance*> instances)
{
    for (auto* instance : instances)
        instance->control ("freeWheeling") = 1.0f;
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
    const char* unit;  // nullptr: none; an LV2 unit's URI, or the symbol of a unit of our own
};

constexpr const char* dBPerOctave = "dB/oct";

// The 26 host parameters with the engine's ranges and the units of their values.
const ExpectedPort expectedPorts[26] = {
    { "DryLevel", -48, 18, LV2_UNITS__db }, { "ReverbLevel", -48, 18, LV2_UNITS__db },
    { "ReverbTime", 0.1f, 32, LV2_UNITS__s }, { "LowBoost", 20, 200, LV2_UNITS__pc },
    { "CrossOverFreq", 50, 20000, LV2_UNITS__hz }, { "CutOffFreq", 1000, 20000, LV2_UNITS__hz },
    { "PreDelay", 0, 500, LV2_UNITS__ms }, { "RoomSize", 0, 100, LV2_UNITS__pc },
    { "StereoSpread", 0, 100, LV2_UNITS__pc }, { "ModulationRate", 0.1f, 5, LV2_UNITS__hz },
    { "ModulationDepth", 0, 100, LV2_UNITS__pc }, { "ERLevel", -48, 18, LV2_UNITS__db },
    { "ERType", 0, 10, nullptr }, { "PostHPCutOff", 1, 5000, LV2_UNITS__hz }, { "PostHPSlope", 3, 24, dBPerOctave },
    { "PostLSCutOff", 20, 20000, LV2_UNITS__hz }, { "PostLSGain", -12, 12, LV2_UNITS__db },
    { "PostLSSlope", 3, 24, dBPerOctave }, { "PostHSCutOff", 20, 20000, LV2_UNITS__hz },
    { "PostHSGain", -12, 12, LV2_UNITS__db }, { "PostHSSlope", 3, 24, dBPerOctave },
    { "PostLPCutOff", 200, 25000, LV2_UNITS__hz }, { "PostLPSlope", 3, 24, dBPerOctave },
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
    ASSERT_NE (w.plugin, nullptr) << "the built bundle holds no plug-in " << pluginUri;
    // The build tree's bundle, whatever copy is installed where hosts look.
    EXPECT_EQ (std::string (lilv_node_as_uri (lilv_plugin_get_bundle_uri (w.plugin))), w.builtBundle);

    const auto* pluginClass = lilv_plugin_get_class (w.plugin);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__ReverbPlugin);

    LilvNode* name = lilv_plugin_get_name (w.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Zarn Digital Solvarent Surround Stereo");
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
            const auto* unit = lilv_nodes_get_first (units);
            if (lilv_node_is_uri (unit))
            {
                EXPECT_STREQ (lilv_node_as_uri (unit), expected.unit) << expected.symbol;
            }
            else
            {
                LilvNode* symbol = lilv_world_get (w.world, unit, w.node (LV2_UNITS__symbol), nullptr);
                EXPECT_STREQ (symbol != nullptr ? lilv_node_as_string (symbol) : "", expected.unit) << expected.symbol;
                lilv_node_free (symbol);
            }
        }
        else
        {
            EXPECT_EQ (units != nullptr ? lilv_nodes_size (units) : 0u, 0u) << expected.symbol;
        }
        lilv_nodes_free (units);

        EXPECT_EQ (lilv_port_has_property (w.plugin, port, toggled), expected.maximum == 1.0f && expected.minimum == 0.0f)
            << expected.symbol;

        // Frequencies on a logarithmic scale, as the window shows them.
        EXPECT_EQ (lilv_port_has_property (w.plugin, port, w.node (LV2_PORT_PROPS__logarithmic)),
                   expected.unit != nullptr && std::string (expected.unit) == LV2_UNITS__hz)
            << expected.symbol;
    }
}

TEST (Lv2Host, TheEarlyReflectionModelIsAChoiceAmongTheModelsTheWindowNames)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    const auto* port = w.port ("ERType");
    ASSERT_NE (port, nullptr);
    EXPECT_TRUE (lilv_port_has_property (w.plugin, port, w.node (LV2_CORE__integer)));
    EXPECT_TRUE (lilv_port_has_property (w.plugin, port, w.node (LV2_CORE__enumeration)));

    // The window's list, in the order of the values.
    const char* const models[] = { "Room 1", "Room 2", "Hall 1", "Hall 2", "Chamber", "Mono plate", "Stereo plate",
                                   "Outdoor", "Digital 1 (short)", "Digital 2 (long)", "Tiles" };
    std::map<float, std::string> points;
    LilvScalePoints* scalePoints = lilv_port_get_scale_points (w.plugin, port);
    LILV_FOREACH (scale_points, i, scalePoints)
    {
        const auto* point = lilv_scale_points_get (scalePoints, i);
        points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
    }
    lilv_scale_points_free (scalePoints);

    ASSERT_EQ (points.size(), std::size (models));
    for (size_t i = 0; i < std::size (models); ++i)
        EXPECT_EQ (points[(float) i], models[i]) << i;
}

TEST (Lv2Host, FactoryPresetsKeepTheirUrisAndListByCategoryInBanks)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    // The URIs that saved sessions hold (Ardour shows the current preset by it):
    // preset<program number + 1>, whatever the order a host lists them in.
    const std::pair<int, const char*> pinned[] = { { 1, "Default hall" }, { 2, "Reset" }, { 7, "Cathedral" },
                                                   { 10, "Large hall" }, { 47, "Send room" } };
    for (const auto& [number, label] : pinned)
    {
        const auto* preset = w.preset (label);
        ASSERT_NE (preset, nullptr) << label;
        EXPECT_EQ (std::string (lilv_node_as_uri (preset)), std::string (pluginUri) + ":preset" + std::to_string (number));
    }

    // Each factory preset in the bank of its category folder, top-level ones in none;
    // the banks are numbered in the programs' order, which is the folders' order.
    char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (w.plugin)), nullptr);
    const auto factory = std::filesystem::path (bundle) / "Contents" / "Resources" / "Presets";
    lilv_free (bundle);
    std::map<std::string, std::string> categoryOf;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (factory))
        if (entry.path().extension() == ".xml")
            categoryOf[entry.path().stem().string()] = entry.path().parent_path() == factory
                                                           ? "" : entry.path().parent_path().filename().string();
    ASSERT_EQ (categoryOf.size(), 47u);

    LilvNodes* presets = lilv_plugin_get_related (w.plugin, w.node (LV2_PRESETS__Preset));
    std::map<int, std::string> banks;  // bank number -> label
    int checked = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        LilvNode* label = lilv_world_get (w.world, preset, w.node (LILV_NS_RDFS "label"), nullptr);
        LilvNode* bank = lilv_world_get (w.world, preset, w.node (LV2_PRESETS__bank), nullptr);
        ASSERT_NE (label, nullptr);
        const std::string category = categoryOf.at (lilv_node_as_string (label));

        if (category.empty())
        {
            EXPECT_EQ (bank, nullptr) << lilv_node_as_string (label);
        }
        else
        {
            ASSERT_NE (bank, nullptr) << lilv_node_as_string (label);
            EXPECT_TRUE (lilv_world_ask (w.world, bank, w.node (LILV_NS_RDF "type"), w.node (LV2_PRESETS__Bank)));
            LilvNode* bankLabel = lilv_world_get (w.world, bank, w.node (LILV_NS_RDFS "label"), nullptr);
            EXPECT_EQ (bankLabel != nullptr ? std::string (lilv_node_as_string (bankLabel)) : "", category);
            const std::string bankUri = lilv_node_as_uri (bank);
            banks[std::stoi (bankUri.substr (bankUri.rfind (":bank") + 5))] = category;
            lilv_node_free (bankLabel);
        }

        ++checked;
        lilv_node_free (label);
        lilv_node_free (bank);
    }
    lilv_nodes_free (presets);
    EXPECT_EQ (checked, 47);

    std::vector<std::string> inOrder;
    for (const auto& [number, name] : banks)
        inOrder.push_back (name);
    EXPECT_EQ (inOrder, (std::vector<std::string> { "Chambers", "Halls", "Plates", "Post production", "Rooms",
                                                    "Special effects", "Surround", "Wet only for sends" }));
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

    // The values travel with a block; offline, the rebuilds they start complete
    // before the block is processed.
    renderOffline ({ &original, &atStart });
    const auto input = burst();
    original.process (silence(), blockSize);
    atStart.process (silence(), blockSize);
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

    renderOffline ({ &restored });
    restored.process (silence(), blockSize);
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
    renderOffline ({ &loaded, &programOnly, &portsOnly, &atStart });
    for (auto* instance : { &loaded, &programOnly, &portsOnly, &atStart })
        instance->process (silence(), blockSize);  // the port values travel with a block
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
namespace
{
/** The plug-in's own state, saved and restored through its state interface as
    a host does, so that the host sees each answer. */
struct StateInterface
{
    explicit StateInterface (Instance& i)
        : instance (i),
          iface (static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (i.instance, LV2_STATE__interface)))
    {
    }

    /** The text the plug-in stores under its state key. */
    std::string save()
    {
        std::string text;
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            *static_cast<std::string*> (handle) = std::string (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        const LV2_Feature* features[] = { nullptr };
        iface->save (lilv_instance_get_handle (instance.instance), store, &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        return text;
    }

    /** Hands the plug-in this text as its state and answers what it says. */
    LV2_State_Status restore (const std::string& text)
    {
        return restore (stateKey(), LV2_ATOM__String, text.data(), text.size());
    }

    /** Hands the plug-in a program number, as a preset of its programs does, and answers what it says. */
    LV2_State_Status restoreProgram (int32_t program)
    {
        return restore (std::string (pluginUri) + ":Program", LV2_ATOM__Int, &program, sizeof (program));
    }

    /** Hands the plug-in one value under one key and answers what it says. */
    LV2_State_Status restore (const std::string& key, const char* type, const void* value, size_t size)
    {
        struct Source
        {
            uint32_t key, type;
            const void* value;
            size_t size;
        } source { instance.urids.map (key.c_str()), instance.urids.map (type), value, size };

        const auto retrieve = [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto& s = *static_cast<const Source*> (handle);
            if (key != s.key)
                return nullptr;
            *size = s.size;
            *type = s.type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return s.value;
        };
        const LV2_Feature* features[] = { nullptr };
        return iface->restore (lilv_instance_get_handle (instance.instance), retrieve, &source, 0, features);
    }

    static std::string stateKey() { return std::string (pluginUri) + ":StateString"; }

    Instance& instance;
    const LV2_State_Interface* iface;
};
} // namespace

TEST (Lv2Host, AStateThePlugInCannotReadAnswersAnErrorAndChangesNothing)
{
    World& w = world();
    Instance source (w);
    ASSERT_NE (source.instance, nullptr);
    source.control ("ReverbTime") = 5.5f;
    source.control ("ERType") = 4.0f;
    source.process (silence(), blockSize);
    const auto saved = StateInterface (source).save();
    ASSERT_GT (saved.size(), 20u);

    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);
    StateInterface state (instance);
    ASSERT_NE (state.iface, nullptr);
    const auto before = state.save();
    ASSERT_NE (before, saved);

    // The text is "<byte count>.<characters>", six bits per character, the
    // record's 16-byte header first.
    const auto dot = saved.find ('.');
    ASSERT_NE (dot, std::string::npos);
    auto wrongMagic = saved;
    wrongMagic[dot + 2] = wrongMagic[dot + 2] == 'A' ? 'B' : 'A';

    const std::string refused[] = {
        saved.substr (0, saved.size() / 2),              // cut
        saved.substr (0, dot + 1),
        "-1.A",                                          // counts the framework took on trust
        "2000000000.A",
        "not a state",
        "",
        wrongMagic,                                      // well-formed text, a record of another kind
    };

    for (const auto& text : refused)
    {
        EXPECT_NE (state.restore (text), LV2_STATE_SUCCESS) << '"' << text.substr (0, 40) << '"';
        EXPECT_EQ (state.save(), before) << "a refused state changed the plug-in";
    }

    EXPECT_EQ (state.restore (saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (state.save(), saved);
}

// A program a host restores right after a state (as hosts do with a stale
// program number) is ignored, so that it does not overwrite the state: the
// plug-in answers an error for it instead of success. Later it loads.
TEST (Lv2Host, AProgramThePlugInIgnoresAfterAStateRestoreAnswersAnErrorAndChangesNothing)
{
    World& w = world();
    Instance source (w);
    ASSERT_NE (source.instance, nullptr);
    source.control ("ReverbTime") = 5.5f;
    source.process (silence(), blockSize);
    const auto saved = StateInterface (source).save();

    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);
    StateInterface state (instance);
    ASSERT_NE (state.iface, nullptr);

    ASSERT_EQ (state.restore (saved), LV2_STATE_SUCCESS);
    EXPECT_NE (state.restoreProgram (6), LV2_STATE_SUCCESS) << "a program change within the guard after the restore";
    EXPECT_EQ (state.save(), saved) << "the ignored program changed the plug-in";

    EXPECT_NE (state.restoreProgram (100000), LV2_STATE_SUCCESS) << "no such program";
    EXPECT_EQ (state.save(), saved);

    // Past the guard (200 ms) the program loads.
    std::this_thread::sleep_for (std::chrono::milliseconds (250));
    EXPECT_EQ (state.restoreProgram (6), LV2_STATE_SUCCESS);
    EXPECT_NE (state.save(), saved);
}

TEST (Lv2Host, AHostThatLeavesTheEventPortsUnconnectedHearsTheSameReverb)
{
    World& w = world();
    Instance connected (w);
    Instance unconnected (w);
    ASSERT_NE (connected.instance, nullptr);
    ASSERT_NE (unconnected.instance, nullptr);
    renderOffline ({ &connected, &unconnected });

    const auto* atomClass = w.node (LV2_ATOM__AtomPort);
    int eventPorts = 0;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (unconnected.plugin); ++i)
        if (lilv_port_is_a (unconnected.plugin, lilv_plugin_get_port_by_index (unconnected.plugin, i), atomClass))
        {
            lilv_instance_connect_port (unconnected.instance, i, nullptr);
            ++eventPorts;
        }
    ASSERT_EQ (eventPorts, 2);

    // A change the plug-in would report on its event output.
    connected.control ("ReverbTime") = 4.0f;
    unconnected.control ("ReverbTime") = 4.0f;

    const auto expected = connected.process (burst(), 4 * 4800);
    const auto heard = unconnected.process (burst(), 4 * 4800);
    EXPECT_EQ (maxDifference (expected, heard), 0.0f);
}
