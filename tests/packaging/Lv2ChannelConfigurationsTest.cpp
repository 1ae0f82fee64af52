// The LV2 bundle's plug-ins, one per channel configuration, as lilv (and so
// jalv and Ardour) sees them: their URIs, names, audio ports named after the
// engine's speakers with port-groups designations, the stereo plug-in's ports
// where they always were; and each running the engine in its own layout.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names

#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace zarn::test::lilvhost;

// One channel configuration of the bundle: the number of audio inputs and of audio outputs of one
// plug-in.
struct Pair
{
    int inputs, outputs;
};

/** The product's order: the equal pairs, then fewer inputs than outputs by outputs, then inputs. */
std::vector<Pair> expectedPairs()
{
    // Eight equal pairs come first, then for each output count from 2 to 8 every smaller input
    // count, adding 1+2+…+7 = 28, so 36 pairs in all. The first test checks the library's
    // descriptor indices against this order, so index 8 must be 1 in to 2 out, then 1 in to 3 out,
    // then 2 in to 3 out.
    std::vector<Pair> pairs;
    for (int n : { 2, 1, 6, 8, 4, 3, 5, 7 })
        pairs.push_back ({ n, n });
    for (int outputs = 2; outputs <= 8; ++outputs)
        for (int inputs = 1; inputs < outputs; ++inputs)
            pairs.push_back ({ inputs, outputs });
    return pairs;
}

// The URI lilv and the library must give each pair: the stereo pair keeps the bare plug-in URI,
// and any other pair appends its counts, e.g. {1, 6} gives the URI followed by ":1in-6out".
std::string uriOf (const Pair& p)
{
    if (p.inputs == 2 && p.outputs == 2)
        return pluginUri;
    return std::string (pluginUri) + ":" + std::to_string (p.inputs) + "in-" + std::to_string (p.outputs) + "out";
}

// Indexed by channel count minus one, so every count from 1 to 8 has an entry; a count of 0 or
// above 8 would read outside the array.
const char* const layoutNames[] = { "Mono", "Stereo", "2.1", "Quad", "5.0", "5.1", "7.0", "7.1" };

// The expected plug-in name: the product name and the input layout, plus a separator and the
// output layout only when the counts differ, e.g. {5, 7} ends with "5.0", the separator and "7.0",
// while {6, 6} ends with "5.1" alone.
std::string nameOf (const Pair& p)
{
    std::string name = std::string ("Zarn Digital Solvarent Surround ") + layoutNames[p.inputs - 1];
    if (p.outputs != p.inputs)
        name += std::string (" \xe2\x86\x92 ") + layoutNames[p.outputs - 1];
    return name;
}

// The expected port name prefix of a speaker and the port-groups URI its port must carry as
// lv2:designation.
struct Speaker
{
    const char* name;
    const char* designation;
};

const Speaker L { "Left", LV2_PORT_GROUPS__left }, R { "Right", LV2_PORT_GROUPS__right },
    C { "Centre", LV2_PORT_GROUPS__center }, LFE { "LFE", LV2_PORT_GROUPS__lowFrequencyEffects },
    RL { "Rear Left", LV2_PORT_GROUPS__rearLeft }, RR { "Rear Right", LV2_PORT_GROUPS__rearRight },
    SL { "Side Left", LV2_PORT_GROUPS__sideLeft }, SR { "Side Right", LV2_PORT_GROUPS__sideRight };

/** The engine's speakers for a channel count. */
std::vector<Speaker> speakersOf (int channels)
{
    // The order here is the order of the audio ports: the c-th input or output port must be this
    // list's c-th speaker. The default branch serves 8 channels; only counts 1 to 8 are passed.
    switch (channels)
    {
        case 1: return { C };
        case 2: return { L, R };
        case 3: return { L, R, LFE };
        case 4: return { L, R, RL, RR };
        case 5: return { L, R, C, RL, RR };
        case 6: return { L, R, C, LFE, RL, RR };
        case 7: return { L, R, C, RL, RR, SL, SR };
        default: return { L, R, C, LFE, RL, RR, SL, SR };
    }
}

/** The port-groups class of a bus: the one naming exactly its speakers, else a discrete group. */
const char* groupClassOf (int channels)
{
    // Counts 3, 4 and 7 fall through to the discrete group.
    switch (channels)
    {
        case 1: return LV2_PORT_GROUPS__MonoGroup;
        case 2: return LV2_PORT_GROUPS__StereoGroup;
        case 5: return LV2_PORT_GROUPS__FivePointZeroGroup;
        case 6: return LV2_PORT_GROUPS__FivePointOneGroup;
        case 8: return LV2_PORT_GROUPS__SevenPointOneGroup;
        default: return LV2_PORT_GROUPS__DiscreteGroup;
    }
}

// Takes ownership of the node and frees it, so it wraps lilv getters that return a new node; a
// null node yields an empty string, which then fails the comparison instead of crashing.
std::string string (LilvNode* node)
{
    std::string text = node != nullptr ? lilv_node_as_string (node) : "";
    lilv_node_free (node);
    return text;
}

// The property and object nodes come from World::node, which keeps them in the world's list until
// the world is destroyed, so each call grows that list.
bool hasValue (World& w, const LilvNode* subject, const char* property, const char* object)
{
    return lilv_world_ask (w.world, subject, w.node (property), w.node (object));
}

//==============================================================================
TEST (Lv2ChannelConfigurations, TheLibraryAnswersOneDescriptorPerPairInTheProductsOrder)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    // Opens the binary lilv names for the stereo plug-in and asks its descriptor function
    // directly, without lilv, for every index.
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (w.plugin)), nullptr);
    void* library = dlopen (path, RTLD_NOW);
    lilv_free (path);
    ASSERT_NE (library, nullptr) << dlerror();

    const auto getDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);

    const auto pairs = expectedPairs();
    // Guards the loop bounds: the library must answer indices 0 to 35 and nothing from 36 on.
    ASSERT_EQ (pairs.size(), 36u);

    for (uint32_t i = 0; i < pairs.size(); ++i)
    {
        const auto* descriptor = getDescriptor (i);
        ASSERT_NE (descriptor, nullptr) << i;
        EXPECT_EQ (std::string (descriptor->URI), uriOf (pairs[i])) << i;
    }

    // Both the first index past the end and a far larger one must return null, as hosts stop
    // enumerating at the first null descriptor.
    EXPECT_EQ (getDescriptor ((uint32_t) pairs.size()), nullptr);
    EXPECT_EQ (getDescriptor (1000000), nullptr);
    dlclose (library);
}

TEST (Lv2ChannelConfigurations, LilvListsEveryPairWithItsPortsNamedAfterTheEnginesSpeakers)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    // Every plug-in of the bundle, and no other.
    std::set<std::string> listed;
    // Collects every plug-in whose URI begins with the product's URI; rfind from position 0 is a
    // prefix test. Each pair checked below is erased, so any URI left at the end is one the bundle
    // lists but the expected pairs do not.
    const LilvPlugins* all = lilv_world_get_all_plugins (w.world);
    LILV_FOREACH (plugins, i, all)
    {
        const std::string uri = lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (all, i)));
        if (uri.rfind (pluginUri, 0) == 0)
            listed.insert (uri);
    }
    EXPECT_EQ (listed.size(), 36u);

    auto* audioClass = w.node (LV2_CORE__AudioPort);
    auto* inputClass = w.node (LV2_CORE__InputPort);
    auto* outputClass = w.node (LV2_CORE__OutputPort);
    auto* controlClass = w.node (LV2_CORE__ControlPort);
    auto* designation = w.node (LV2_CORE__designation);
    auto* group = w.node (LV2_PORT_GROUPS__group);
    // The URI of the stereo plug-in's first UI, which every configuration must share.
    const std::string stereoUi = [&] {
        LilvUIs* uis = lilv_plugin_get_uis (w.plugin);
        const std::string uri = lilv_node_as_uri (lilv_ui_get_uri (lilv_uis_get (uis, lilv_uis_begin (uis))));
        lilv_uis_free (uis);
        return uri;
    }();

    // The stereo plug-in's controls, which every plug-in shares.
    std::vector<std::pair<std::string, float>> stereoControls;
    // The stereo plug-in's controls start after its 2 inputs, 2 outputs and the five other ports
    // at indices 4 to 8, so at index 9; with 26 controls it has 35 ports.
    for (uint32_t i = 9; i < lilv_plugin_get_num_ports (w.plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (w.plugin, i);
        LilvNode* def = nullptr;
        lilv_port_get_range (w.plugin, port, &def, nullptr, nullptr);
        // A missing default is recorded as NaN, which never compares equal, so any plug-in whose
        // control lacks a default fails the check below.
        stereoControls.push_back ({ lilv_node_as_string (lilv_port_get_symbol (w.plugin, port)), def ? lilv_node_as_float (def) : NAN });
        lilv_node_free (def);
    }
    EXPECT_EQ (stereoControls.size(), 26u);
    EXPECT_EQ (stereoControls.front().first, "DryLevel");

    for (const auto& pair : expectedPairs())
    {
        SCOPED_TRACE (uriOf (pair));
        const auto* plugin = w.pluginByUri (uriOf (pair));
        ASSERT_NE (plugin, nullptr);
        listed.erase (uriOf (pair));

        EXPECT_EQ (string (lilv_plugin_get_name (plugin)), nameOf (pair));
        EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin))), LV2_CORE__ReverbPlugin);
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audioClass, inputClass, nullptr), (uint32_t) pair.inputs);
        EXPECT_EQ (lilv_plugin_get_num_ports_of_class (plugin, audioClass, outputClass, nullptr), (uint32_t) pair.outputs);
        // Audio ports, then five ports, then the 26 controls, e.g. 6 in to 6 out gives 6 + 6 + 5 +
        // 26 = 43 ports.
        EXPECT_EQ (lilv_plugin_get_num_ports (plugin), (uint32_t) (pair.inputs + pair.outputs + 5 + 26));

        // Audio ports first, inputs then outputs, each named and designated after its speaker,
        // in a group of its bus whose class names those speakers.
        for (const bool isInput : { true, false })
        {
            const int count = isInput ? pair.inputs : pair.outputs;
            const auto speakers = speakersOf (count);
            const LilvNode* busGroup = nullptr;

            for (int c = 0; c < count; ++c)
            {
                // Outputs follow every input, e.g. with 5 inputs and 7 outputs the first output
                // port has index 5.
                const uint32_t index = (uint32_t) (isInput ? c : pair.inputs + c);
                const auto* port = lilv_plugin_get_port_by_index (plugin, index);
                ASSERT_NE (port, nullptr);
                EXPECT_TRUE (lilv_port_is_a (plugin, port, audioClass) && lilv_port_is_a (plugin, port, isInput ? inputClass : outputClass));
                EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)),
                              ((isInput ? "audio_in_" : "audio_out_") + std::to_string (c + 1)).c_str());
                EXPECT_EQ (string (lilv_port_get_name (plugin, port)), std::string (speakers[(size_t) c].name) + (isInput ? " In" : " Out"));

                LilvNode* designated = lilv_port_get (plugin, port, designation);
                EXPECT_STREQ (designated != nullptr ? lilv_node_as_uri (designated) : "", speakers[(size_t) c].designation);
                lilv_node_free (designated);

                LilvNode* portGroup = lilv_port_get (plugin, port, group);
                ASSERT_NE (portGroup, nullptr);
                // The first port's group becomes the bus's reference; it is duplicated into the
                // world's node list so it outlives portGroup, which is freed below, and stays
                // valid for the checks after the loop.
                if (busGroup == nullptr)
                    busGroup = w.nodes.emplace_back (lilv_node_duplicate (portGroup), &lilv_node_free).get();
                EXPECT_TRUE (lilv_node_equals (portGroup, busGroup)) << "one group per bus";
                lilv_node_free (portGroup);
            }

            // busGroup is set here, since every count is at least 1; the group must carry both its
            // speaker class and its direction class and be the plug-in's main input or output.
            EXPECT_TRUE (hasValue (w, busGroup, LILV_NS_RDF "type", groupClassOf (count)));
            EXPECT_TRUE (hasValue (w, busGroup, LILV_NS_RDF "type", isInput ? LV2_PORT_GROUPS__InputGroup : LV2_PORT_GROUPS__OutputGroup));
            EXPECT_TRUE (hasValue (w, lilv_plugin_get_uri (plugin), isInput ? LV2_PORT_GROUPS__mainInput : LV2_PORT_GROUPS__mainOutput,
                                   lilv_node_as_uri (busGroup)));
        }

        // The same controls after the wrapper's five ports, with the same defaults.
        const uint32_t first = (uint32_t) (pair.inputs + pair.outputs + 5);
        for (uint32_t p = 0; p < stereoControls.size(); ++p)
        {
            // The controls start after the audio ports and the five others, e.g. index 17 for 6 in
            // to 6 out, and must match the stereo plug-in's symbols and defaults in order.
            const auto* port = lilv_plugin_get_port_by_index (plugin, first + p);
            ASSERT_NE (port, nullptr);
            EXPECT_TRUE (lilv_port_is_a (plugin, port, controlClass) && lilv_port_is_a (plugin, port, inputClass));
            EXPECT_EQ (lilv_node_as_string (lilv_port_get_symbol (plugin, port)), stereoControls[p].first);
            LilvNode* def = nullptr;
            lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
            EXPECT_EQ (def != nullptr ? lilv_node_as_float (def) : NAN, stereoControls[p].second) << stereoControls[p].first;
            lilv_node_free (def);
        }

        // Every factory preset, and the one window.
        LilvNodes* presets = lilv_plugin_get_related (plugin, w.node (LV2_PRESETS__Preset));
        // A null list counts as no presets, so the failure shows a count rather than a crash.
        EXPECT_EQ (presets != nullptr ? lilv_nodes_size (presets) : 0u, 47u);
        lilv_nodes_free (presets);

        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        ASSERT_EQ (lilv_uis_size (uis), 1u);
        EXPECT_EQ (lilv_node_as_uri (lilv_ui_get_uri (lilv_uis_get (uis, lilv_uis_begin (uis)))), stereoUi);
        lilv_uis_free (uis);
    }

    // The streamed message is evaluated only when the check fails, that is when a set element
    // remains to name.
    EXPECT_TRUE (listed.empty()) << *listed.begin();
}

TEST (Lv2ChannelConfigurations, TheStereoPlugInKeepsItsUriAndPortIndices)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);

    // Symbols with the indices the stereo plug-in must keep; Instance::index asks lilv for each.
    const std::pair<const char*, uint32_t> ports[] = {
        { "audio_in_1", 0 }, { "audio_in_2", 1 }, { "audio_out_1", 2 }, { "audio_out_2", 3 }, { "in", 4 },
        { "out", 5 }, { "latency", 6 }, { "freeWheeling", 7 }, { "enabled", 8 }, { "DryLevel", 9 },
        { "ERType", 21 }, { "BypassER", 34 },
    };
    for (const auto& [symbol, index] : ports)
        EXPECT_EQ (instance.index (symbol), index) << symbol;
}

//==============================================================================
/** Energy of a channel from `from` on. */
double energy (const std::vector<float>& channel, size_t from)
{
    // Sum of squares in double, so a long tail of small samples keeps its precision.
    double sum = 0.0;
    for (size_t i = from; i < channel.size(); ++i)
        sum += (double) channel[i] * channel[i];
    return sum;
}

/** Finite, and below full scale: the wet response to a unit click. */
bool finiteAndBounded (const std::vector<std::vector<float>>& output)
{
    // Any NaN, infinity or sample of magnitude 1 or more fails the whole output.
    for (const auto& channel : output)
        for (float sample : channel)
            if (! std::isfinite (sample) || std::abs (sample) >= 1.0f)
                return false;
    return true;
}

/** One instance of the pair rendering a click in one input channel, wet only,
    rendered as a host renders offline (the plug-in completes its rebuilds at once). */
std::vector<std::vector<float>> renderClick (World& w, const Pair& pair, int clickChannel, int length)
{
    // The helper returns a value, so it uses EXPECT instead of ASSERT, which needs a void
    // function; on a failed instantiation it returns an empty output, which the caller's
    // channel-count assertion then reports.
    Instance instance (w, w.pluginByUri (uriOf (pair)));
    EXPECT_NE (instance.instance, nullptr);
    if (instance.instance == nullptr)
        return {};

    EXPECT_EQ (instance.inputs.size(), (size_t) pair.inputs);
    EXPECT_EQ (instance.outputs.size(), (size_t) pair.outputs);
    // Controls must be set before process, since the instance's ports point into this array and
    // are read on each run.
    instance.control ("freeWheeling") = 1.0f;
    instance.control ("BypassDrySignal") = 1.0f;

    std::vector<std::vector<float>> input ((size_t) pair.inputs, std::vector<float> ((size_t) length, 0.0f));
    // A unit impulse at sample 100 of the chosen input; every other input stays silent. With 24000
    // samples, process runs 94 blocks of at most 256, the last one 192 samples.
    input[(size_t) clickChannel][100] = 1.0f;
    return instance.process (input, length);
}

TEST (Lv2ChannelConfigurations, EveryPlugInRendersAClickIntoReverbInEachOfItsFullRangeChannels)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    for (const auto& pair : expectedPairs())
    {
        SCOPED_TRACE (uriOf (pair));
        const auto output = renderClick (w, pair, 0, 24000);
        ASSERT_EQ (output.size(), (size_t) pair.outputs);
        EXPECT_TRUE (finiteAndBounded (output));

        const auto speakers = speakersOf (pair.outputs);
        for (int c = 0; c < pair.outputs; ++c)
        {
            const double e = energy (output[(size_t) c], 0);
            // Checked by speaker name, so it holds in every layout that has an LFE, wherever its
            // index is.
            if (std::string (speakers[(size_t) c].name) == "LFE")
                EXPECT_LT (e, 1.0e-12) << "the LFE carries no reverb";
            else
                EXPECT_GT (e, 1.0e-4) << speakers[(size_t) c].name;
        }
    }
}

TEST (Lv2ChannelConfigurations, AClickInTheCentreAloneGivesReverbInEverySurroundChannel)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    for (const auto& pair : { Pair { 6, 6 }, Pair { 8, 8 }, Pair { 5, 7 }, Pair { 1, 6 } })
    {
        SCOPED_TRACE (uriOf (pair));
        // Centre is index 2 in the 5-, 6-, 7- and 8-channel lists and index 0 in the mono list,
        // which holds the centre alone.
        const int centre = pair.inputs == 1 ? 0 : 2;
        const auto output = renderClick (w, pair, centre, 24000);
        ASSERT_EQ (output.size(), (size_t) pair.outputs);
        EXPECT_TRUE (finiteAndBounded (output));

        const auto speakers = speakersOf (pair.outputs);
        for (int c = 0; c < pair.outputs; ++c)
        {
            if (std::string (speakers[(size_t) c].name) != "LFE")
            {
                EXPECT_GT (energy (output[(size_t) c], 0), 1.0e-4) << speakers[(size_t) c].name;
            }
        }
    }
}
} // namespace

//==============================================================================
float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    // Buses of different channel counts differ infinitely; otherwise the largest sample difference
    // over a's channels and lengths.
    float difference = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            difference = std::max (difference, std::abs (a[c][i] - b[c][i]));
    return difference;
}

// Port-value callback for lilv_state_new_from_instance: it answers each control as a float atom
// pointing into the instance's control array.
const void* portValueOf (const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto& instance = *static_cast<Instance*> (user);
    *size = sizeof (float);
    *type = instance.urids.map (LV2_ATOM__Float);
    return &instance.control (symbol);
}

void setPortValue (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
{
    // Only float-sized values are written; any other size is ignored and the port keeps its value.
    if (size == sizeof (float))
        static_cast<Instance*> (user)->control (symbol) = *static_cast<const float*> (value);
}

/** A port value that a factory preset carries. */
float presetValue (World& w, const char* label, const std::string& symbol)
{
    // Stays NaN when the state cannot be made or no port value has this symbol, so a missing value
    // fails any comparison.
    std::pair<std::string, float> wanted { symbol, NAN };
    UridMap urids;
    LilvState* state = lilv_state_new_from_world (w.world, &urids.feature, w.preset (label));
    if (state == nullptr)
        return NAN;
    // A lambda without captures converts to the plain function pointer lilv takes; the wanted pair
    // travels through the user pointer.
    lilv_state_emit_port_values (state, [] (const char* name, void* user, const void* value, uint32_t size, uint32_t) {
        auto& entry = *static_cast<std::pair<std::string, float>*> (user);
        if (entry.first == name && size == sizeof (float))
            entry.second = *static_cast<const float*> (value);
    }, &wanted);
    lilv_state_free (state);
    return wanted.second;
}

TEST (Lv2ChannelConfigurations, PresetsStateAndTheWindowWorkInEveryLayout)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    const auto* cathedral = w.preset ("Cathedral");
    ASSERT_NE (cathedral, nullptr);

    for (const auto& pair : { Pair { 6, 6 }, Pair { 1, 2 }, Pair { 8, 8 } })
    {
        SCOPED_TRACE (uriOf (pair));
        const auto* plugin = w.pluginByUri (uriOf (pair));
        ASSERT_NE (plugin, nullptr);

        // Rendered as a host renders offline: the plug-in completes its rebuilds at once.
        Instance preset (w, plugin), atStart (w, plugin);
        // Two instances of the same plug-in: one takes the preset, the other keeps its defaults as
        // the reference for the comparison and later hosts the UI.
        ASSERT_TRUE (preset.instance != nullptr && atStart.instance != nullptr);
        for (auto* instance : { &preset, &atStart })
            instance->control ("freeWheeling") = 1.0f;

        // A factory preset: the program into the plug-in, the values into the ports.
        LilvState* state = lilv_state_new_from_world (w.world, &preset.urids.feature, cathedral);
        ASSERT_NE (state, nullptr);
        // setPortValue writes the preset's port values into this instance's controls, which its
        // ports are connected to.
        lilv_state_restore (state, preset.instance, &setPortValue, &preset, 0, nullptr);
        lilv_state_free (state);
        EXPECT_FLOAT_EQ (preset.control ("ReverbTime"), 6.5f);
        preset.control ("ERType") = 9.0f;  // and an edit on top

        std::vector<std::vector<float>> input ((size_t) pair.inputs, std::vector<float> (9600, 0.0f));
        for (auto& channel : input)
            channel[10] = 0.5f;

        // Every input channel carries a 0.5 impulse at sample 10; 9600 samples are 0.2 seconds at
        // 48 kHz.
        const auto withPreset = preset.process (input, 9600);
        EXPECT_GT (maxDifference (withPreset, atStart.process (input, 9600)), 1.0e-3f);

        // Its state, as a host saves it, restored into a new instance sounds the same.
        LilvState* saved = lilv_state_new_from_instance (plugin, preset.instance, &preset.urids.feature, nullptr, nullptr,
                                                         nullptr, nullptr, &portValueOf, &preset, 0, nullptr);
        ASSERT_NE (saved, nullptr);
        Instance restored (w, plugin);
        ASSERT_NE (restored.instance, nullptr);
        restored.control ("freeWheeling") = 1.0f;
        lilv_state_restore (saved, restored.instance, &setPortValue, &restored, 0, nullptr);
        lilv_state_free (saved);
        // The edit made after the preset was restored must come back from the saved state.
        EXPECT_EQ (restored.control ("ERType"), 9.0f);

        // The same blocks as the saved instance had from its state on.
        restored.process (input, 9600);
        // The restored instance discards one pass so both instances render their second 9600
        // samples; the first pass of preset happened above.
        EXPECT_LT (maxDifference (restored.process (input, 9600), preset.process (input, 9600)), 1.0e-4f);

        // The window of this plug-in reports a program chosen inside it at this plug-in's ports.
        Ui ui (w, atStart);
        if (ui.display == nullptr)
            continue;  // no X display: the rest was checked
        ASSERT_TRUE (ui.handle != nullptr && ui.idle != nullptr);
        ui.runIdle();
        // Nothing is written before the program changes, so every write after this point answers
        // that change.
        EXPECT_TRUE (ui.writes.empty()) << "host and plug-in start in step";
        const auto before = ui.writes.size();

        LilvState* program = lilv_state_new_from_world (w.world, &atStart.urids.feature, w.preset ("Small room"));
        ASSERT_NE (program, nullptr);
        // With no port-value callback only the plug-in's own state changes, so the ports keep
        // their old values and the UI must write the new ones.
        lilv_state_restore (program, atStart.instance, nullptr, nullptr, 0, nullptr);  // the program alone
        lilv_state_free (program);
        ui.runIdle();

        ASSERT_GT (ui.writes.size(), before);
        // Applies the UI's writes as a host would, into the controls the instance's ports read.
        for (size_t i = before; i < ui.writes.size(); ++i)
            atStart.controls[ui.writes[i].first] = ui.writes[i].second;
        EXPECT_NEAR (atStart.control ("ReverbTime"), presetValue (w, "Small room", "ReverbTime"), 1.0e-4f);
    }
}
