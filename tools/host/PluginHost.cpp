/*
 * Loads a VST3 or LV2 plug-in from a path or an LV2 URI, turns typed Name=value assignments into
 * normalised parameter values, and renders audio through the plug-in offline, block by block. load
 * picks the format from the text it is given. For an LV2 bundle it chooses among the bundle's
 * descriptions by the layouts asked for, then setChannels tries those layouts in order.
 * readAssignment checks a value against what the parameter shows and what the plug-in reads back,
 * and setParameter applies the result. applySettings and renderBlocks each prepare the plug-in,
 * process and release it, so the plug-in is left unprepared between calls.
 */
#include "PluginHost.h"

#include "FloatWavWriter.h"
#include "OutputTarget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <regex>

#include <lilv/lilv.h>

namespace zarn::host
{
namespace
{
// Relative paths are resolved against the working directory at the moment of the call, so changing
// that folder between calls changes what the same text names.
juce::File resolvePath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Only a directory whose extension is .lv2, in any case, counts as a bundle; a plain file with
// that extension does not.
bool isLv2Bundle (const juce::File& file)
{
    return file.isDirectory() && file.getFileExtension().equalsIgnoreCase (".lv2");
}

// Deleters that let unique_ptr free the lilv world and URI node on every return path of
// findLv2Bundle.
struct WorldDeleter { void operator() (LilvWorld* w) const { lilv_world_free (w); } };
struct NodeDeleter { void operator() (LilvNode* n) const { lilv_node_free (n); } };
} // namespace

PluginHost::PluginHost() = default;
PluginHost::~PluginHost() = default;

// Text containing "://" counts as a URI only when nothing exists at it as a path, so an existing
// file or folder whose name contains "://" is still taken as a path.
bool PluginHost::isUri (const juce::String& pathOrUri)
{
    return pathOrUri.contains ("://") && ! resolvePath (pathOrUri).exists();
}

// A path gives the folder itself when it is an LV2 bundle, else an empty File. A URI gives the
// bundle folder of the plug-in lilv knows by that URI, or an empty File when lilv has no such
// plug-in or the bundle URI is not a file URI.
juce::File PluginHost::findLv2Bundle (const juce::String& pathOrUri)
{
    if (! isUri (pathOrUri))
    {
        const auto file = resolvePath (pathOrUri);
        return isLv2Bundle (file) ? file : juce::File();
    }

    // lilv's own search, as LV2 hosts make it: LV2_PATH, else its standard folders.
    const std::unique_ptr<LilvWorld, WorldDeleter> world (lilv_world_new());
    // The world holds no plug-ins until every installed bundle is loaded, so the lookup below
    // depends on this call coming first.
    lilv_world_load_all (world.get());
    const std::unique_ptr<LilvNode, NodeDeleter> uri (lilv_new_uri (world.get(), pathOrUri.toRawUTF8()));
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());

    if (plugin == nullptr)
        return {};

    // lilv_file_uri_parse returns a newly allocated path, or null; it is copied into a juce::File
    // before lilv_free releases it.
    char* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)), nullptr);
    const auto bundle = path != nullptr ? juce::File (juce::String::fromUTF8 (path)) : juce::File();
    lilv_free (path);
    return bundle;
}

// Keeps one LV2PluginFormat per bundle path, created on first use and kept in lv2Formats, so every
// later load of the same bundle reuses it.
juce::LV2PluginFormat& PluginHost::lv2FormatFor (const juce::File& bundle)
{
    auto& format = lv2Formats[bundle.getFullPathName()];

    if (format == nullptr)
        format = std::make_unique<juce::LV2PluginFormat>();

    return *format;
}

// With no layouts given, an LV2 bundle's first description is chosen and the plug-in keeps its own
// channel layout.
std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::String& pathOrUri, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    return load (pathOrUri, sampleRate, blockSize, {}, error);
}

// An existing .vst3 path uses VST3, and a URI or an .lv2 folder uses LV2. Anything else, including
// a .vst3 path that does not exist, finds no description and ends with the "No VST3 or LV2" error.
// After creation each layout is tried in turn; when none can be set, the plug-in keeps its default
// layout and no error is reported.
std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::String& pathOrUri, double sampleRate,
                                                             int blockSize, const std::vector<ChannelLayout>& layouts,
                                                             juce::String& error)
{
    const auto file = resolvePath (pathOrUri);
    const bool byUri = isUri (pathOrUri);
    juce::OwnedArray<juce::PluginDescription> found;
    juce::AudioPluginFormat* format = nullptr;
    const juce::PluginDescription* chosen = nullptr;

    if (! byUri && file.getFileExtension().equalsIgnoreCase (".vst3") && file.exists())
    {
        format = &vst3;
        vst3.findAllTypesForFile (found, file.getFullPathName());
        chosen = found.getFirst();
    }
    else if (byUri || isLv2Bundle (file))
    {
        const auto bundle = findLv2Bundle (pathOrUri);

        if (bundle == juce::File())
        {
            // The message names LV2_PATH when that variable is set, and otherwise lists the
            // standard folders as text.
            error = "No LV2 plug-in " + pathOrUri + " in the folders LV2 hosts search ("
                    + (juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}).isNotEmpty()
                           ? "LV2_PATH" : juce::String ("~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2")) + ")";
            return nullptr;
        }

        format = &lv2FormatFor (bundle);
        format->findAllTypesForFile (found, bundle.getFullPathName());

        // A URI names one plug-in; a bundle offers one per layout: the first
        // of those asked for that it has, else its first.
        const auto offers = [] (const juce::PluginDescription* d, ChannelLayout layout)
        { return d->numInputChannels == layout.inputs && d->numOutputChannels == layout.outputs; };

        // Each description whose identifier equals the URI exactly overwrites chosen, so the last
        // match wins. When nothing matches, chosen stays null and the not-found error follows.
        if (byUri)
        {
            for (auto* description : found)
                if (description->fileOrIdentifier == pathOrUri)
                    chosen = description;
        }
        else
        {
            // For example, a bundle offering 1→1 and 2→2 with layouts {2,2} then {1,1} gives 2→2,
            // because the first layout asked for that the bundle has wins.
            chosen = found.getFirst();

            for (const auto& layout : layouts)
            {
                const auto offered = std::find_if (found.begin(), found.end(), [&] (auto* d) { return offers (d, layout); });

                if (offered != found.end())
                {
                    chosen = *offered;
                    break;
                }
            }
        }
    }

    if (chosen == nullptr)
    {
        error = "No VST3 or LV2 plug-in found at " + pathOrUri;
        return nullptr;
    }

    // Creation can fail without filling in error, so a generic message is supplied in that case.
    auto instance = format->createInstanceFromDescription (*chosen, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "The plug-in at " + pathOrUri + " could not be created";
        return nullptr;
    }

    // setChannels returns true at once when the layout already holds, so the loop stops at the
    // first asked layout the plug-in already has, without changing any bus.
    for (const auto& layout : layouts)
        if (setChannels (*instance, layout.inputs, layout.outputs))
            break;

    return instance;
}

// Only the main bus's channel counts, which setChannels compares with the counts asked for.
ChannelLayout getLayout (const juce::AudioProcessor& plugin)
{
    return { plugin.getMainBusNumInputChannels(), plugin.getMainBusNumOutputChannels() };
}

namespace
{
struct Lv2Preset
{
    // -1 stays for a preset whose manifest block has no ^^xsd:int line.
    int program = -1;
    juce::String label;
};

/** The presets that a bundle's manifest describes, with their labels and program numbers. */
std::vector<Lv2Preset> readLv2Presets (const juce::File& bundle)
{
    // The manifest is read line by line rather than parsed as Turtle. A line starting with '<'
    // begins a new subject and closes the current preset, and "a pset:Preset" opens a new one.
    // Inside a preset, the rdfs:label line and any line with ^^xsd:int fill in label and program.
    // A missing manifest loads as empty text and gives no presets.
    juce::StringArray lines;
    lines.addLines (bundle.getChildFile ("manifest.ttl").loadFileAsString());

    std::vector<Lv2Preset> presets;
    bool inPreset = false;

    for (const auto& raw : lines)
    {
        const auto line = raw.trim();

        if (line.startsWithChar ('<'))
            inPreset = false;
        else if (line.startsWith ("a pset:Preset"))
        {
            inPreset = true;
            presets.emplace_back();
        }
        else if (inPreset && line.startsWith ("rdfs:label"))
            presets.back().label = line.fromFirstOccurrenceOf ("\"", false, false)
                                       .upToLastOccurrenceOf ("\"", false, false)
                                       .replace ("\\\"", "\"")
                                       .replace ("\\\\", "\\");
        else if (inPreset && line.contains ("^^xsd:int"))
            presets.back().program = line.upToLastOccurrenceOf ("\"^^xsd:int", false, false)
                                         .fromLastOccurrenceOf ("\"", false, false)
                                         .getIntValue();
    }

    return presets;
}
} // namespace

// result[n] is the hosting index whose program name equals the label of the manifest preset
// numbered n. For example, manifest 0 "Warm", 1 "Bright" and hosting names 0 "Bright", 1 "Warm"
// give {1, 0}. Any mismatch gives the identity order 0..count-1: no LV2 bundle, a preset count
// other than getNumPrograms, numbers that are not exactly 0..count-1, or a label with no unused
// matching name.
std::vector<int> programsInPlugInOrder (juce::AudioProcessor& plugin, const juce::String& pathOrUri)
{
    const int count = plugin.getNumPrograms();
    std::vector<int> hostingOrder ((size_t) juce::jmax (0, count));
    std::iota (hostingOrder.begin(), hostingOrder.end(), 0);

    // For a VST3 path this returns an empty File, which fails the bundle check below.
    const auto bundle = PluginHost::findLv2Bundle (pathOrUri);

    if (! isLv2Bundle (bundle))
        return hostingOrder;

    auto presets = readLv2Presets (bundle);

    if ((int) presets.size() != count)
        return hostingOrder;

    // After sorting, the check presets[n].program == n in the loop proves the numbers are exactly
    // 0..count-1, each used once.
    std::sort (presets.begin(), presets.end(), [] (const Lv2Preset& a, const Lv2Preset& b) { return a.program < b.program; });

    // Labels may repeat (a user preset named like a factory one); each hosting index is used once.
    std::vector<int> result;
    std::vector<bool> used ((size_t) count, false);

    for (int n = 0; n < count; ++n)
    {
        if (presets[(size_t) n].program != n)
            return hostingOrder;

        int found = -1;

        // Takes the lowest unused index whose name matches exactly, including case.
        for (int i = 0; i < count && found < 0; ++i)
            if (! used[(size_t) i] && plugin.getProgramName (i) == presets[(size_t) n].label)
                found = i;

        if (found < 0)
            return hostingOrder;

        used[(size_t) found] = true;
        result.push_back (found);
    }

    return result;
}

// A trimmed, case-insensitive name match wins over an index, so a parameter named "3" is found
// before parameter index 3. Otherwise all-digit text is a zero-based index, and one past the end
// gives nullptr through Array's range-checked operator[].
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& nameOrIndex)
{
    const auto& parameters = plugin.getParameters();

    for (auto* p : parameters)
        if (p->getName (1024).equalsIgnoreCase (nameOrIndex.trim()))
            return p;

    if (nameOrIndex.trim().containsOnly ("0123456789") && nameOrIndex.isNotEmpty())
        return parameters[nameOrIndex.getIntValue()];

    return nullptr;
}

namespace
{
/** A text as the plug-in shows a number: the number in plain decimal form, then
    optionally a unit. */
struct NumberText
{
    bool valid = false;
    double value = 0.0;
    juce::String number;  // the number as written
    juce::String unit;    // what follows it, trimmed
    double resolution = 0.0;  // one unit in the number's last written digit
};

NumberText readNumberText (const juce::String& text)
{
    // Accepts only plain decimals, with an optional sign, fraction and exponent. Group 1 is the
    // whole number, groups 4 and 5 hold the fraction digits, group 7 the exponent and group 8 the
    // trimmed rest as the unit. Text such as "-inf" or "1,5" does not match.
    static const std::regex form (R"(^\s*([+-]?(\d+(\.(\d*))?|\.(\d+))([eE]([+-]?\d+))?)\s*(.*?)\s*$)");
    const auto utf8 = text.toStdString();
    std::smatch match;
    NumberText result;

    if (! std::regex_match (utf8, match, form))
        return result;

    // The resolution is 10^(exponent − decimals): "2.50" gives 0.01, "1.5e3" gives 100 and "12"
    // gives 1.
    const int decimals = (int) (match[4].length() + match[5].length());
    // The exponent is limited to ±400 so that any length of digits fits an int.
    const int exponent = match[7].matched ? (int) juce::jlimit (-400L, 400L, std::strtol (match[7].str().c_str(), nullptr, 10)) : 0;

    result.number = juce::String (match[1].str());
    result.unit = juce::String::fromUTF8 (match[8].str().c_str());
    result.value = std::strtod (match[1].str().c_str(), nullptr);
    result.resolution = std::pow (10.0, (double) (exponent - decimals));
    // A number beyond double's range, such as "1e999", matches the form but comes out infinite, so
    // it stays invalid.
    result.valid = std::isfinite (result.value);
    return result;
}

/** What a parameter shows: its named values, or its range and unit as numbers. */
struct ShownForm
{
    juce::StringArray names;  // the discrete steps' texts, when none of them is a number
    NumberText low, high;     // the texts at both ends of the range, when both are numbers
    juce::String unit;        // the label, else the unit of the texts

    bool hasNumbers() const { return low.valid && high.valid; }
};

// A discrete parameter with 2 to 128 steps is shown by names when none of them is empty or reads
// as a number; otherwise the form is numeric, taken from the texts at normalised 0 and 1. Names
// come from getAllValueStrings, or, when that count disagrees with the step count, from getText at
// k/(steps−1); 3 steps give 0, 0.5 and 1.
ShownForm getShownForm (const juce::AudioProcessorParameter& parameter)
{
    ShownForm form;
    const int steps = parameter.getNumSteps();

    if (parameter.isDiscrete() && steps >= 2 && steps <= 128)
    {
        auto names = parameter.getAllValueStrings();

        if (names.size() != steps)
        {
            names.clear();
            for (int k = 0; k < steps; ++k)
                names.add (parameter.getText ((float) k / (float) (steps - 1), 1024).trim());
        }

        bool anyNumber = false;
        for (const auto& name : names)
            anyNumber = anyNumber || name.isEmpty() || readNumberText (name).valid;

        if (! anyNumber)
            form.names = names;
    }

    if (form.names.isEmpty())
    {
        form.low = readNumberText (parameter.getText (0.0f, 1024));
        form.high = readNumberText (parameter.getText (1.0f, 1024));
        // The label is preferred as the unit; without one, the unit written after the low end's
        // number is used.
        form.unit = parameter.getLabel().trim();

        if (form.unit.isEmpty())
            form.unit = form.low.unit;
    }

    return form;
}

juce::String quotedText (const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String describe (const ShownForm& form)
{
    juce::String texts;

    if (! form.names.isEmpty())
    {
        juce::StringArray quoted;
        for (const auto& name : form.names)
            quoted.add (quotedText (name));

        // Two names read "A" or "B". Longer lists add "or its number", because readAssignment also
        // takes an enumeration value's number.
        texts = (quoted.size() == 2 ? quoted[0] + " or " + quoted[1] : "one of " + quoted.joinIntoString (", ") + " or its number");
    }
    else if (form.hasNumbers())
    {
        texts = "a number from " + form.low.number + " to " + form.high.number;

        if (form.unit.isNotEmpty())
            texts << ", with or without its unit " << quotedText (form.unit);
    }

    // Every description ends with the normalised form, which readAssignment accepts for any
    // parameter; for example: a number from 0.0 to 10.0, with or without its unit "dB", or @0 to
    // @1 for a normalised value.
    return (texts.isEmpty() ? juce::String() : texts + ", or ") + "@0 to @1 for a normalised value";
}

/** A parameter of two steps, On and Off (the framework's VST3 hosting does
    not say which parameters are boolean). */
bool isSwitch (const juce::AudioProcessorParameter& parameter)
{
    // A parameter counts as a switch when it is boolean, or discrete with exactly two steps.
    return parameter.isBoolean() || (parameter.isDiscrete() && parameter.getNumSteps() == 2);
}

float stepValue (int index, int count)
{
    // Spreads count steps evenly over 0..1, so index 2 of 5 gives 0.5; a single step gives 0.
    return count > 1 ? (float) index / (float) (count - 1) : 0.0f;
}
} // namespace

juce::String describeAcceptedTexts (const juce::AudioProcessorParameter& parameter)
{
    return describe (getShownForm (parameter));
}

// The value is tried in this order: an "@" normalised value, a shown name (case-insensitive), a
// number naming an enumeration value, then a number inside the shown range. Values past the range
// ends are clamped with a note instead of refused. Every refusal ends with what the parameter
// takes, and setting.parameter is already set when a refusal comes after the lookup.
bool readAssignment (juce::AudioProcessor& plugin, const juce::String& assignment, ParameterSetting& setting,
                     juce::String& error)
{
    // Only the first "=" splits the text, so "Mix=a=b" gives the value "a=b".
    const auto name = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

    if (! assignment.contains ("=") || name.isEmpty())
    {
        error = "expected Name=value, got " + quotedText (assignment);
        return false;
    }

    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
    {
        error = "the plug-in has no parameter " + quotedText (name);
        return false;
    }

    const auto parameterName = parameter->getName (1024);
    const auto form = getShownForm (*parameter);
    const auto refuse = [&] (const juce::String& why)
    {
        error = parameterName + " cannot read " + quotedText (text) + (why.isEmpty() ? juce::String() : " (" + why + ")")
                + ": it takes " + describe (form);
        return false;
    };

    setting = {};
    setting.parameter = parameter;

    if (text.isEmpty())
        return refuse ("no value");

    if (text.startsWithChar ('@'))
    {
        const auto normalized = readNumberText (text.substring (1));

        if (! normalized.valid || normalized.unit.isNotEmpty())
            return refuse ({});

        const double clamped = juce::jlimit (0.0, 1.0, normalized.value);
        setting.normalized = (float) clamped;

        // clamped is then exactly 0 or 1, so the note reads "@0" or "@1".
        if (clamped != normalized.value)
            setting.note = parameterName + ": " + text + " is outside @0 to @1, clamped to @" + juce::String ((int) clamped);

        // A switch is On from half way, in every format: it gets its end value,
        // as a host's toggle sets it, so that no plug-in reads the middle its own way.
        if (isSwitch (*parameter))
            setting.normalized = setting.normalized >= 0.5f ? 1.0f : 0.0f;

        return true;
    }

    for (int k = 0; k < form.names.size(); ++k)
    {
        if (form.names[k].equalsIgnoreCase (text))
        {
            setting.normalized = stepValue (k, form.names.size());
            return true;
        }
    }

    const auto number = readNumberText (text);

    // A named value's number (an enumeration's, such as a model's): the plug-in
    // reads it, and it must land on one of the named values, not between them.
    if (number.valid && number.unit.isEmpty() && ! form.names.isEmpty() && ! isSwitch (*parameter))
    {
        // For example, with names "Clean", "Crunch", "Lead" the text "1" is taken only when the
        // plug-in's value for it shows as one of those names (matched exactly) and lies within
        // 1e-4 of that name's step, such as 0.5 for Crunch.
        const float normalized = parameter->getValueForText (text);
        const auto shown = parameter->getText (normalized, 1024).trim();
        const int k = form.names.indexOf (shown);

        if (! std::isfinite (normalized) || k < 0 || std::abs (normalized - stepValue (k, form.names.size())) > 1.0e-4f)
            return refuse ("not the number of one of its values; the plug-in reads it as " + quotedText (shown));

        setting.normalized = stepValue (k, form.names.size());
        return true;
    }

    // Numbers need both ends of the range to be numeric; unknown text for a names-only parameter
    // is refused here.
    if (! number.valid || ! form.hasNumbers())
        return refuse ({});

    // Units compare without case, so "5 db" is accepted when the unit is "dB".
    if (number.unit.isNotEmpty() && ! number.unit.equalsIgnoreCase (form.unit))
    {
        // Text after the number that does not even look like a unit ("4,5") gets no explanation.
        const bool looksLikeUnit = juce::CharacterFunctions::isLetter (number.unit[0]) || number.unit[0] == '%';
        return refuse (! looksLikeUnit ? juce::String()
                       : form.unit.isEmpty() ? "the plug-in shows no unit for it"
                                             : "its unit is " + quotedText (form.unit));
    }

    // The ends of the range as the plug-in shows them: beyond them, the nearer end.
    const bool increasing = form.low.value <= form.high.value;
    const double lowest = increasing ? form.low.value : form.high.value;
    const double highest = increasing ? form.high.value : form.low.value;

    if (number.value < lowest || number.value > highest)
    {
        const bool toLow = (number.value < lowest) == increasing;
        const auto& end = toLow ? form.low : form.high;
        setting.normalized = toLow ? 0.0f : 1.0f;
        setting.note = parameterName + ": " + number.number + " is outside " + form.low.number + " to "
                       + form.high.number + ", clamped to " + end.number;
        return true;
    }

    // The plug-in reads the text; what it then shows must round to the number given.
    const float normalized = parameter->getValueForText (text);
    const auto shown = readNumberText (parameter->getText (normalized, 1024));
    // The shown value may differ by half a unit of its last written digit, plus small relative
    // slack. For example, a shown "2.5" (resolution 0.1) accepts a given number from about 2.45 to
    // 2.55. The 1e-6·scale term covers rounding on large ranges.
    const double scale = juce::jmax (1.0, std::abs (form.low.value), std::abs (form.high.value));

    if (! std::isfinite (normalized) || normalized < 0.0f || normalized > 1.0f || ! shown.valid
        || std::abs (shown.value - number.value) > 0.5 * shown.resolution * (1.0 + 1e-6) + 1e-6 * scale)
        return refuse ("the plug-in reads it as " + quotedText (parameter->getText (normalized, 1024).trim()));

    setting.normalized = normalized;
    return true;
}

bool setParameter (juce::AudioProcessor& plugin, const juce::String& assignment, juce::String& error)
{
    ParameterSetting setting;

    if (! readAssignment (plugin, assignment, setting, error))
        return false;

    // The value is applied with setValueNotifyingHost, so the change is sent to any listeners of
    // the plug-in.
    setting.parameter->setValueNotifyingHost (setting.normalized);
    return true;
}

// Only bus 0 on each side is changed, to the canonical set for each count. Success needs
// setBusesLayout to accept the layout and the main bus counts to read back as asked. A plug-in
// with no input or no output bus can only succeed when it already matches.
bool setChannels (juce::AudioProcessor& plugin, int numInputs, int numOutputs)
{
    if (getLayout (plugin) == ChannelLayout { numInputs, numOutputs })
        return true;

    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numInputs);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numOutputs);

    return plugin.setBusesLayout (layout) && plugin.getMainBusNumInputChannels() == numInputs
           && plugin.getMainBusNumOutputChannels() == numOutputs;
}

// Prepares the plug-in, runs apply, then passes one block of silence with empty MIDI before
// releasing, so the settings go through one processBlock. The buffer has at least one channel.
void applySettings (juce::AudioProcessor& plugin, double sampleRate, int blockSize, const std::function<void()>& apply)
{
    plugin.setNonRealtime (true);
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    apply();

    juce::AudioBuffer<float> silence (juce::jmax (1, juce::jmax (plugin.getTotalNumInputChannels(),
                                                                  plugin.getTotalNumOutputChannels())),
                                      blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
    plugin.releaseResources();
}

// Saves the plug-in's own state and loads the same bytes straight back, unchanged.
void refreshParameterValues (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

namespace
{
/** The input and at most `tailSamples` of silence after it, block by block.
    With `holdSamples` of 0 or more the tail ends early, once the output has
    stayed below silentLevel for that long, and the output ends after its last
    sample at or above it (a sample that is not finite counts as loud). */
juce::AudioBuffer<float> renderBlocks (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                       double sampleRate, int blockSize, juce::int64 tailSamples, int holdSamples)
{
    plugin.setNonRealtime (true);
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    const int numInputs = plugin.getTotalNumInputChannels();
    const int numOutputs = plugin.getTotalNumOutputChannels();
    const int inputLength = input.getNumSamples();
    // The total is clamped to int's maximum; for example, 48000 input samples plus a 96000-sample
    // tail give 144000.
    const int total = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), inputLength + juce::jmax ((juce::int64) 0, tailSamples));
    const bool measured = holdSamples >= 0;

    // A measured tail grows the output as it goes; a fixed one knows its length.
    juce::AudioBuffer<float> output (numOutputs, measured ? juce::jmin (total, inputLength + holdSamples + blockSize) : total);
    juce::AudioBuffer<float> block (juce::jmax (numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;
    int audibleEnd = 0;  // one past the last sample at or above silentLevel
    int position = 0;

    while (position < total)
    {
        // After the input ends, rendering stops once holdSamples have passed since the later of
        // audibleEnd and the input's end. For example, with hold 48000, input 1000 and sound
        // ending at 30000, it stops at position 78000.
        if (measured && position >= inputLength && position - juce::jmax (audibleEnd, inputLength) >= holdSamples)
            break;

        const int n = juce::jmin (blockSize, total - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        // File channels beyond the plug-in's inputs are ignored. Inputs beyond the file keep the
        // silence from clear(), as does every block after the input.
        for (int c = 0; c < numInputs && c < input.getNumChannels(); ++c)
            if (position < inputLength)
                block.copyFrom (c, 0, input, c, position, juce::jmin (n, inputLength - position));

        plugin.processBlock (block, midi);
        // Cleared each block, so MIDI the plug-in writes never reaches its next block.
        midi.clear();

        if (output.getNumSamples() < position + n)
            output.setSize (numOutputs, juce::jmin (total, juce::jmax (position + n, 2 * output.getNumSamples())), true, true);

        for (int c = 0; c < numOutputs; ++c)
        {
            output.copyFrom (c, position, block, c, 0, n);

            const float* samples = block.getReadPointer (c);
            // The scan runs backwards and stops at audibleEnd, since an earlier sample cannot move
            // it. The negated comparison counts NaN as loud.
            for (int i = n - 1; i >= 0 && position + i >= audibleEnd; --i)
                if (! (std::abs (samples[i]) < silentLevel))
                    audibleEnd = position + i + 1;
        }

        position += n;
    }

    plugin.releaseResources();
    // A measured output is cut to the later of the input's end and audibleEnd, but never past what
    // was rendered; a fixed one keeps its full length.
    output.setSize (numOutputs, measured ? juce::jmin (position, juce::jmax (inputLength, audibleEnd)) : total, true, false, true);
    return output;
}
} // namespace

juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, double tailSeconds)
{
    // The fixed tail is ceil(seconds × rate); 1.5 s at 44100 Hz gives 66150 samples. A hold of -1
    // turns off measuring.
    return renderBlocks (plugin, input, sampleRate, blockSize, (juce::int64) std::ceil (juce::jmax (0.0, tailSeconds) * sampleRate), -1);
}

juce::AudioBuffer<float> renderWithTail (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                         double sampleRate, int blockSize, double longestTailSeconds)
{
    const double longest = juce::jmax (0.0, longestTailSeconds);
    // The hold is one second of samples (48000 at 48 kHz); longestTailSeconds only caps the tail.
    return renderBlocks (plugin, input, sampleRate, blockSize, (juce::int64) std::ceil (longest * sampleRate),
                         (int) std::ceil (sampleRate));
}

// Returns empty text when the counts agree. For example, 3 file channels into 2 inputs give: the
// file's channels 1-2 feed the plug-in's inputs 1-2; channel 3 of the file is not used.
juce::String describeChannelMapping (int fileChannels, int pluginInputs)
{
    const auto range = [] (const char* one, const char* many, int first, int last)
    {
        return juce::String (first == last ? one : many) + " " + juce::String (first)
               + (first == last ? juce::String() : "-" + juce::String (last));
    };

    if (fileChannels == pluginInputs)
        return {};

    if (pluginInputs <= 0)
        return "the plug-in takes no input: the file is not used";

    const int fed = juce::jmin (fileChannels, pluginInputs);
    auto text = "the file's " + range ("channel", "channels", 1, fed) + (fed == 1 ? " feeds " : " feed ")
                + "the plug-in's " + range ("input", "inputs", 1, fed);

    if (fileChannels < pluginInputs)
        text << "; " << range ("input", "inputs", fed + 1, pluginInputs)
             << (fed + 1 == pluginInputs ? " gets" : " get") << " silence";
    else
        text << "; " << range ("channel", "channels", fed + 1, fileChannels) << " of the file "
             << (fed + 1 == fileChannels ? "is" : "are") << " not used";

    return text;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   juce::String& error)
{
    OutputTarget target;
    // Each step runs only when the previous one succeeded; the format check comes before the file
    // is touched. When commit is not reached, target's destruction removes its temporary file.
    return FloatWavWriter::canWrite (buffer, sampleRate, error) && target.open ("Cannot write", file.getFullPathName(), error)
           && target.stage (FloatWavWriter::writerFor (buffer, sampleRate), error)
           && target.commit (error);
}

// Stops at the first non-finite sample and returns NaN; an empty buffer gives 0.
float peakLevel (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getReadPointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (data[i]))
                return std::numeric_limits<float>::quiet_NaN();

            peak = juce::jmax (peak, std::abs (data[i]));
        }
    }

    return peak;
}
} // namespace zarn::host
