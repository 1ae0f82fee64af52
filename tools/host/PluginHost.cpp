#include "PluginHost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <regex>

namespace zarn::host
{
PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::String PluginHost::findLv2Uri (const juce::File& bundle)
{
    // The manifest names the plug-in as "<uri>" followed by "a lv2:Plugin".
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    juce::StringArray lines;
    lines.addLines (manifest);

    for (int i = 0; i + 1 < lines.size(); ++i)
    {
        const auto line = lines[i].trim();

        if (line.startsWithChar ('<') && line.endsWithChar ('>') && lines[i + 1].contains ("lv2:Plugin"))
            return line.substring (1, line.length() - 1);
    }

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::String& pathOrUri, double sampleRate,
                                                             int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    const juce::File file (juce::File::isAbsolutePath (pathOrUri)
                               ? juce::File (pathOrUri)
                               : juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri));

    for (auto* format : formats.getFormats())
    {
        const bool isVst3 = format->getName() == "VST3";
        const bool isLv2 = format->getName() == "LV2";

        if (isVst3 && file.getFileExtension().equalsIgnoreCase (".vst3") && file.exists())
        {
            format->findAllTypesForFile (found, file.getFullPathName());
        }
        else if (isLv2 && file.getFileExtension().equalsIgnoreCase (".lv2") && file.isDirectory())
        {
            // The framework looks only in the standard folders: point it at the bundle's own.
            const auto uri = findLv2Uri (file);
            format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()),
                                           false, false);

            if (uri.isNotEmpty())
                format->findAllTypesForFile (found, uri);
        }
        else if (isLv2 && ! file.exists() && pathOrUri.contains ("://"))
        {
            format->findAllTypesForFile (found, pathOrUri);
        }

        if (! found.isEmpty())
            break;
    }

    if (found.isEmpty())
    {
        error = "No VST3 or LV2 plug-in found at " + pathOrUri;
        return nullptr;
    }

    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "The plug-in at " + pathOrUri + " could not be created";

    return instance;
}

namespace
{
struct Lv2Preset
{
    int program = -1;
    juce::String label;
};

/** The presets that a bundle's manifest describes, with their labels and program numbers. */
std::vector<Lv2Preset> readLv2Presets (const juce::File& bundle)
{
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

std::vector<int> programsInPlugInOrder (juce::AudioProcessor& plugin, const juce::String& pathOrUri)
{
    const int count = plugin.getNumPrograms();
    std::vector<int> hostingOrder ((size_t) juce::jmax (0, count));
    std::iota (hostingOrder.begin(), hostingOrder.end(), 0);

    const juce::File bundle (juce::File::isAbsolutePath (pathOrUri)
                                 ? juce::File (pathOrUri)
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri));

    if (! (bundle.isDirectory() && bundle.getFileExtension().equalsIgnoreCase (".lv2")))
        return hostingOrder;

    auto presets = readLv2Presets (bundle);

    if ((int) presets.size() != count)
        return hostingOrder;

    std::sort (presets.begin(), presets.end(), [] (const Lv2Preset& a, const Lv2Preset& b) { return a.program < b.program; });

    // Labels may repeat (a user preset named like a factory one); each hosting index is used once.
    std::vector<int> result;
    std::vector<bool> used ((size_t) count, false);

    for (int n = 0; n < count; ++n)
    {
        if (presets[(size_t) n].program != n)
            return hostingOrder;

        int found = -1;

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
    static const std::regex form (R"(^\s*([+-]?(\d+(\.(\d*))?|\.(\d+))([eE]([+-]?\d+))?)\s*(.*?)\s*$)");
    const auto utf8 = text.toStdString();
    std::smatch match;
    NumberText result;

    if (! std::regex_match (utf8, match, form))
        return result;

    const int decimals = (int) (match[4].length() + match[5].length());
    const int exponent = match[7].matched ? (int) juce::jlimit (-400L, 400L, std::strtol (match[7].str().c_str(), nullptr, 10)) : 0;

    result.number = juce::String (match[1].str());
    result.unit = juce::String::fromUTF8 (match[8].str().c_str());
    result.value = std::strtod (match[1].str().c_str(), nullptr);
    result.resolution = std::pow (10.0, (double) (exponent - decimals));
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

        texts = (quoted.size() == 2 ? quoted[0] + " or " + quoted[1] : "one of " + quoted.joinIntoString (", "));
    }
    else if (form.hasNumbers())
    {
        texts = "a number from " + form.low.number + " to " + form.high.number;

        if (form.unit.isNotEmpty())
            texts << ", with or without its unit " << quotedText (form.unit);
    }

    return (texts.isEmpty() ? juce::String() : texts + ", or ") + "@0 to @1 for a normalised value";
}

float stepValue (int index, int count)
{
    return count > 1 ? (float) index / (float) (count - 1) : 0.0f;
}
} // namespace

juce::String describeAcceptedTexts (const juce::AudioProcessorParameter& parameter)
{
    return describe (getShownForm (parameter));
}

bool readAssignment (juce::AudioProcessor& plugin, const juce::String& assignment, ParameterSetting& setting,
                     juce::String& error)
{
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

        if (clamped != normalized.value)
            setting.note = parameterName + ": " + text + " is outside @0 to @1, clamped to @" + juce::String ((int) clamped);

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

    if (! number.valid || ! form.hasNumbers())
        return refuse ({});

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

    setting.parameter->setValueNotifyingHost (setting.normalized);
    return true;
}

bool setChannels (juce::AudioProcessor& plugin, int numInputs, int numOutputs)
{
    auto layout = plugin.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numInputs);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (numOutputs);

    return plugin.setBusesLayout (layout) && plugin.getMainBusNumInputChannels() == numInputs
           && plugin.getMainBusNumOutputChannels() == numOutputs;
}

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

void refreshParameterValues (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, double tailSeconds)
{
    plugin.setNonRealtime (true);
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    const int numInputs = plugin.getTotalNumInputChannels();
    const int numOutputs = plugin.getTotalNumOutputChannels();
    const int inputLength = input.getNumSamples();
    const int total = inputLength + (int) std::ceil (juce::jmax (0.0, tailSeconds) * sampleRate);

    juce::AudioBuffer<float> output (numOutputs, total);
    juce::AudioBuffer<float> block (juce::jmax (numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;

    for (int position = 0; position < total; position += blockSize)
    {
        const int n = juce::jmin (blockSize, total - position);
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();

        for (int c = 0; c < numInputs && c < input.getNumChannels(); ++c)
            if (position < inputLength)
                block.copyFrom (c, 0, input, c, position, juce::jmin (n, inputLength - position));

        plugin.processBlock (block, midi);
        midi.clear();

        for (int c = 0; c < numOutputs; ++c)
            output.copyFrom (c, position, block, c, 0, n);
    }

    plugin.releaseResources();
    return output;
}

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formatManager;
    formatManager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "Cannot read audio file " + file.getFullPathName();
        return false;
    }

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   juce::String& error)
{
    if (! file.getParentDirectory().isDirectory())
    {
        error = "Cannot write " + file.getFullPathName() + ": its folder does not exist";
        return false;
    }

    // Written beside the target and moved over it once complete: a failed write
    // leaves an existing file as it was.
    juce::TemporaryFile temporary (file);

    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
        {
            error = "Cannot write " + file.getFullPathName();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
        {
            error = "Cannot write a WAV file with " + juce::String (buffer.getNumChannels()) + " channels";
            return false;
        }

        stream.release();  // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()) || ! writer->flush())
        {
            error = "Writing " + file.getFullPathName() + " failed";
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "Cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}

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
