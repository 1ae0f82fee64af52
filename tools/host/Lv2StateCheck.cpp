/*
 * Checks whether an LV2 plug-in takes a state before the state reaches the instance that renders.
 * It loads only the given bundle into a fresh lilv world, cuts the state at its first zero byte,
 * and rejects it if it is nested more than 32 levels deep or names no pset:Preset subject. It then
 * parses the state with a URID map of its own and instantiates the plug-in with URID, options and
 * bounded-block features. Finally it restores through a copied descriptor whose extension_data
 * hands lilv RestoreAnswer's interface, so the plug-in's status is caught. The unique_ptr owners
 * are destroyed in reverse order: instance, then state, then world.
 */
#include "Lv2StateCheck.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <sord/sord.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn::host
{
namespace
{
/** The URID map and unmap of the checking instance. */
class UridMap
{
public:
    // Ids are handed out from 1 in first-seen order, so 0 is never used, and a repeated URI gets
    // its first id back: map("a") gives 1, map("b") gives 2, and map("a") again gives 1.
    LV2_URID map (const char* uri)
    {
        const auto [position, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        // The stored pointer is the key held inside the unordered_map, and elements of that map
        // keep their address through rehashing, so unmap's pointers stay valid while the map
        // lives.
        if (added)
            uris.push_back (position->first.c_str());
        return position->second;
    }

    // Id 0, and any id past the count handed out, answers nullptr; id 2 reads uris[1].
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1] : nullptr; }

    // Both features carry this object's address as their handle, so a UridMap must stay where it
    // is while the plug-in or the parsed state uses them.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<const char*> uris;
};

/** The plug-in's answer, read by interposing on its state interface: lilv's
    lilv_state_restore calls the interface's restore and drops what it answers.
    lilv passes the instance's handle to restore, so the stand-in instance's
    handle is this record, which calls the plug-in's own restore. */
struct RestoreAnswer
{
    // The plug-in's real interface and instance handle; restore forwards to them with lilv's
    // arguments unchanged.
    const LV2_State_Interface* plugin = nullptr;
    LV2_Handle handle = nullptr;
    // Separates a restore that never ran from one that answered success, since status starts as
    // success.
    bool called = false;
    LV2_State_Status status = LV2_STATE_SUCCESS;

    static LV2_State_Status restore (LV2_Handle self, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                                     uint32_t flags, const LV2_Feature* const* features)
    {
        auto& answer = *static_cast<RestoreAnswer*> (self);
        answer.called = true;
        answer.status = answer.plugin->restore (answer.handle, retrieve, state, flags, features);
        return answer.status;
    }

    static const void* extensionData (const char* uri)
    {
        // Only restore is filled in, and the interface is static so its address stays valid after
        // the call returns.
        static const LV2_State_Interface standIn { nullptr, &RestoreAnswer::restore };
        // Any other extension URI answers null, so none of the plug-in's other extensions are
        // reachable through this descriptor.
        return std::strcmp (uri, LV2_STATE__interface) == 0 ? &standIn : nullptr;
    }
};

constexpr int deepestState = 32;

// Turns a restore status into words for the refusal message; values outside the enumeration fall
// through to "an error".
juce::String describe (LV2_State_Status status)
{
    switch (status)
    {
        case LV2_STATE_SUCCESS: return "success";
        case LV2_STATE_ERR_BAD_TYPE: return "a value of the wrong type";
        case LV2_STATE_ERR_BAD_FLAGS: return "unsupported flags";
        case LV2_STATE_ERR_NO_FEATURE: return "a missing feature";
        case LV2_STATE_ERR_NO_PROPERTY: return "a missing property";
        case LV2_STATE_ERR_NO_SPACE: return "no space";
        case LV2_STATE_ERR_UNKNOWN:
        default: return "an error";
    }
}

/** The deepest nesting of blank nodes ("[ ... ]") and collections ("( ... )")
    in a Turtle text, counted outside IRIs, strings and comments without
    parsing it: serd's reader and lilv's atom reader recurse once per level,
    and a text nested millions deep overflows the stack. */
int turtleNestingDepth (const std::string& text)
{
    int depth = 0, deepest = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];

        // A comment runs to the end of its line and an IRI runs to its '>'; if that end is
        // missing, counting stops with the deepest level seen so far.
        if (c == '#' || c == '<')
        {
            i = text.find (c == '#' ? '\n' : '>', i);
            if (i == std::string::npos)
                break;
        }
        else if (c == '"' || c == '\'')
        {
            // Three quote characters open a long string that only three can close, so in """a"b"""
            // the single inner quote does not end it.
            const std::string close (text.compare (i, 3, std::string (3, c)) == 0 ? 3 : 1, c);

            // A backslash skips the character after it, so an escaped quote does not close the
            // string.
            for (i += close.size(); i < text.size() && text.compare (i, close.size(), close) != 0; ++i)
                if (text[i] == '\\')
                    ++i;

            // This leaves i on the last closing quote so the loop's ++i steps past it; an unclosed
            // string ends the scan instead.
            i += close.size() - 1;
        }
        else if (c == '\\')
            ++i;
        else if (c == '[' || c == '(')
            deepest = std::max (deepest, ++depth);
        else if (c == ']' || c == ')')
            --depth;
    }

    return deepest;
}

/** Whether the text describes a preset (a subject of type pset:Preset), read
    with the prefixes lilv predefines for states. lilv 0.24.12 reads a text
    with statements but no preset through a null node and crashes. */
bool describesPreset (const std::string& text)
{
    // A sord world of its own, separate from lilv's, is used only for this question and freed
    // before returning.
    SordWorld* world = sord_world_new();
    SerdNode base = SERD_NODE_NULL;
    SerdEnv* env = serd_env_new (&base);

    const std::pair<const char*, const char*> prefixes[] = {
        { "atom", LV2_ATOM_PREFIX },      { "lv2", LV2_CORE_PREFIX },
        { "pset", LV2_PRESETS_PREFIX },   { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
        { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" }, { "state", LV2_STATE_PREFIX },
        { "xsd", "http://www.w3.org/2001/XMLSchema#" },
    };
    for (const auto& [name, uri] : prefixes)
        serd_env_set_prefix_from_strings (env, reinterpret_cast<const uint8_t*> (name), reinterpret_cast<const uint8_t*> (uri));

    // The OPS index serves the query below, which fixes the predicate and the object and leaves
    // the subject open.
    SordModel* model = sord_new (world, SORD_SPO | SORD_OPS, false);
    SerdReader* reader = sord_new_reader (model, env, SERD_TURTLE, nullptr);
    // Errors are silenced and the read result is not checked: statements read before a syntax
    // error stay in the model and still count.
    serd_reader_set_error_sink (reader, [] (void*, const SerdError*) { return SERD_SUCCESS; }, nullptr);
    serd_reader_read_string (reader, reinterpret_cast<const uint8_t*> (text.c_str()));

    SordNode* type = sord_new_uri (world, reinterpret_cast<const uint8_t*> ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
    SordNode* preset = sord_new_uri (world, reinterpret_cast<const uint8_t*> (LV2_PRESETS__Preset));
    const bool found = sord_ask (model, nullptr, type, preset, nullptr);

    // The nodes and the reader are freed before the model and the world they belong to.
    sord_node_free (world, preset);
    sord_node_free (world, type);
    serd_reader_free (reader);
    sord_free (model);
    serd_env_free (env);
    sord_world_free (world);
    return found;
}

struct WorldDeleter { void operator() (LilvWorld* w) const { lilv_world_free (w); } };
struct NodeDeleter { void operator() (LilvNode* n) const { lilv_node_free (n); } };
struct StateDeleter { void operator() (LilvState* s) const { lilv_state_free (s); } };
struct InstanceDeleter { void operator() (LilvInstance* i) const { lilv_instance_free (i); } };
} // namespace

bool Lv2StateCheck::accepts (const juce::File& bundle, const juce::String& uri, const juce::MemoryBlock& state,
                             double sampleRate, int blockSize, juce::String& why)
{
    // Only this bundle is loaded, so the plug-in is looked up among its own plug-ins and not the
    // system's.
    const std::unique_ptr<LilvWorld, WorldDeleter> world (lilv_world_new());
    const std::unique_ptr<LilvNode, NodeDeleter> bundleUri (
        lilv_new_file_uri (world.get(), nullptr, (bundle.getFullPathName() + "/").toRawUTF8()));
    lilv_world_load_bundle (world.get(), bundleUri.get());

    const std::unique_ptr<LilvNode, NodeDeleter> pluginUri (lilv_new_uri (world.get(), uri.toRawUTF8()));
    // The plug-in belongs to the world and is not freed separately.
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), pluginUri.get());

    if (plugin == nullptr)
    {
        why = "the bundle " + bundle.getFullPathName() + " holds no plug-in " + uri;
        return false;
    }

    // The framework reads the state as one C string: the text up to a zero byte.
    std::string text (static_cast<const char*> (state.getData()), state.getSize());
    // Assigning the C string drops everything from the first zero byte on: a 10-byte block with a
    // zero at index 3 leaves a 3-character text.
    text = text.c_str();

    // The depth is checked before any parser reads the text.
    if (turtleNestingDepth (text) > deepestState)
    {
        why = "it is nested too deeply to be a host state";
        return false;
    }

    if (! describesPreset (text))
    {
        why = "it is not an LV2 state (Turtle text that describes a preset)";
        return false;
    }

    // This is declared before the parsed state and the instance, so it is destroyed after both of
    // them, which keep its ids.
    UridMap urids;
    const std::unique_ptr<LilvState, StateDeleter> parsed (
        lilv_state_new_from_string (world.get(), &urids.mapFeature, text.c_str()));

    if (parsed == nullptr)
    {
        why = "it is not an LV2 state (Turtle text that describes a preset)";
        return false;
    }

    // The features the plug-in asks for when a host instantiates it.
    int32_t minBlock = 1, maxBlock = blockSize, sequenceSize = 16384;
    float rate = (float) sampleRate;
    const LV2_URID atomInt = urids.map (LV2_ATOM__Int);
    const LV2_URID atomFloat = urids.map (LV2_ATOM__Float);
    // Each option points at a local that lives until this function returns; the all-zero entry
    // ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null-terminated list is passed both to instantiation and to restore.
    const LV2_Feature* const features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    const std::unique_ptr<LilvInstance, InstanceDeleter> instance (lilv_plugin_instantiate (plugin, sampleRate, features));

    if (instance == nullptr)
    {
        why = "the plug-in " + uri + " could not be instantiated to read it";
        return false;
    }

    // The descriptor belongs to the plug-in's library and is only read here.
    const auto* descriptor = lilv_instance_get_descriptor (instance.get());
    const auto* stateInterface = descriptor->extension_data != nullptr
                                     ? static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface))
                                     : nullptr;

    if (stateInterface == nullptr || stateInterface->restore == nullptr)
        return true;  // only port values: nothing for the plug-in to refuse

    RestoreAnswer answer;
    answer.plugin = stateInterface;
    answer.handle = lilv_instance_get_handle (instance.get());

    // A copy that differs only in extension_data, so lilv's lookup of the state interface lands on
    // RestoreAnswer and not on the plug-in.
    LV2_Descriptor standInDescriptor = *descriptor;
    standInDescriptor.extension_data = &RestoreAnswer::extensionData;
    // The handle is the answer record, which restore receives as its self argument and which
    // forwards the call to the real instance.
    LilvInstance standIn { &standInDescriptor, &answer, nullptr };

    // lilv's return value carries no answer; the outcome is read from the record.
    lilv_state_restore (parsed.get(), &standIn, nullptr, nullptr, 0, features);

    // A restore that was never reached counts as accepted.
    if (answer.called && answer.status != LV2_STATE_SUCCESS)
    {
        why = "the plug-in refuses it (its restore answers " + describe (answer.status) + ")";
        return false;
    }

    return true;
}
} // namespace zarn::host
