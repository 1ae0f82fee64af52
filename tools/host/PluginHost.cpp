#include "PluginHost.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <limits>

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

bool setParameter (juce::AudioProcessor& plugin, const juce::String& assignment, juce::String& error)
{
    const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
    const auto text = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

    if (! assignment.contains ("=") || text.isEmpty())
    {
        error = "Expected Name=value, got \"" + assignment + "\"";
        return false;
    }

    auto* parameter = findParameter (plugin, name);

    if (parameter == nullptr)
    {
        error = "The plug-in has no parameter \"" + name + "\"";
        return false;
    }

    const float normalized = text.startsWithChar ('@') ? text.substring (1).getFloatValue()
                                                        : parameter->getValueForText (text);

    if (! std::isfinite (normalized) || normalized < 0.0f || normalized > 1.0f)
    {
        error = "Value out of range for \"" + name + "\": " + text;
        return false;
    }

    parameter->setValueNotifyingHost (normalized);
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
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    auto stream = file.createOutputStream();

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

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        error = "Writing " + file.getFullPathName() + " failed";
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
