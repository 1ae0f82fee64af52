// plugin_host: renders a WAV file through a VST3 or LV2 plug-in offline.
//
//   plugin_host --plugin <bundle.vst3 | bundle.lv2 | lv2-uri> (--input <in.wav> | --demo)
//               --output <out.wav> [--set Name=value]... [--program N]
//               [--channels IN:OUT] [--block N] [--tail seconds|auto]
//               [--state-in file] [--state-out file] [--list]
//   plugin_host --make-demo <out.wav>
//
// "--set Name=text" lets the plug-in read the text ("-6", "2.5 sec", "On");
// "--set Name=@0.3" sets a normalised value. "--tail auto" (the default) adds
// the tail that the plug-in reports after the input.

#include "DemoSignal.h"
#include "PluginHost.h"

#include <iostream>

namespace
{
constexpr double demoSampleRate = 48000.0;

int fail (const juce::String& message)
{
    std::cerr << "plugin_host: " << message << std::endl;
    return 1;
}

void listParameters (juce::AudioProcessor& plugin)
{
    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        std::cout << i << "\t" << p->getName (64) << "\t[" << p->getLabel() << "]\tvalue \""
                  << p->getCurrentValueAsText() << "\"\tdefault \"" << p->getText (p->getDefaultValue(), 64) << "\""
                  << std::endl;
    }

    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        std::cout << "program " << i << "\t" << plugin.getProgramName (i) << std::endl;
}

juce::File argumentFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String pluginPath, inputPath, outputPath, stateIn, stateOut, tail = "auto";
    juce::StringArray assignments;
    int program = -1, blockSize = 512, numInputs = 2, numOutputs = 2;
    bool demo = false, list = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const auto next = [&]() -> juce::String { return i + 1 < args.size() ? args[++i] : juce::String(); };

        if (a == "--plugin") pluginPath = next();
        else if (a == "--input") inputPath = next();
        else if (a == "--output") outputPath = next();
        else if (a == "--demo") demo = true;
        else if (a == "--set") assignments.add (next());
        else if (a == "--program") program = next().getIntValue();
        else if (a == "--block") blockSize = next().getIntValue();
        else if (a == "--tail") tail = next();
        else if (a == "--state-in") stateIn = next();
        else if (a == "--state-out") stateOut = next();
        else if (a == "--list") list = true;
        else if (a == "--channels")
        {
            const auto pair = next();
            numInputs = pair.upToFirstOccurrenceOf (":", false, false).getIntValue();
            numOutputs = pair.fromFirstOccurrenceOf (":", false, false).getIntValue();
        }
        else if (a == "--make-demo")
        {
            juce::String error;
            const auto file = argumentFile (next());
            if (! zarn::host::writeWavFile (file, zarn::host::makeDemoSignal (demoSampleRate), demoSampleRate, error))
                return fail (error);
            std::cout << "Wrote the demo signal to " << file.getFullPathName() << std::endl;
            return 0;
        }
        else
            return fail ("unknown argument " + a);
    }

    if (pluginPath.isEmpty())
        return fail ("--plugin is required");

    if (blockSize < 1 || numInputs < 1 || numOutputs < 1)
        return fail ("block size and channel counts must be positive");

    juce::AudioBuffer<float> input;
    double sampleRate = demoSampleRate;
    juce::String error;

    if (demo)
        input = zarn::host::makeDemoSignal (sampleRate);
    else if (inputPath.isNotEmpty() && ! zarn::host::readAudioFile (argumentFile (inputPath), input, sampleRate, error))
        return fail (error);

    zarn::host::PluginHost host;
    auto plugin = host.load (pluginPath, sampleRate, blockSize, error);

    if (plugin == nullptr)
        return fail (error);

    if (! zarn::host::setChannels (*plugin, numInputs, numOutputs))
        return fail ("the plug-in does not take " + juce::String (numInputs) + " inputs and "
                     + juce::String (numOutputs) + " outputs");

    if (stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! argumentFile (stateIn).loadFileAsData (state))
            return fail ("cannot read " + stateIn);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    if (program >= 0)
    {
        if (program >= plugin->getNumPrograms())
            return fail ("the plug-in has " + juce::String (plugin->getNumPrograms()) + " programs");
        plugin->setCurrentProgram (program);
    }

    for (const auto& assignment : assignments)
        if (! zarn::host::setParameter (*plugin, assignment, error))
            return fail (error);

    if (list)
        listParameters (*plugin);

    if (outputPath.isEmpty())
        return list ? 0 : fail ("--output is required");

    if (! demo && inputPath.isEmpty())
        return fail ("--input or --demo is required");

    // Parameters reach the plug-in with the first block; ask for its tail after that.
    double tailSeconds = tail.getDoubleValue();

    if (tail == "auto")
    {
        juce::AudioBuffer<float> silence (juce::jmax (numInputs, numOutputs), blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (sampleRate, blockSize);
        plugin->processBlock (silence, midi);
        plugin->releaseResources();
        tailSeconds = juce::jlimit (0.0, 60.0, plugin->getTailLengthSeconds());
    }

    const auto output = zarn::host::render (*plugin, input, sampleRate, blockSize, tailSeconds);

    if (stateOut.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (! argumentFile (stateOut).replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + stateOut);
    }

    const auto outputFile = argumentFile (outputPath);

    if (! zarn::host::writeWavFile (outputFile, output, sampleRate, error))
        return fail (error);

    const float peak = zarn::host::peakLevel (output);
    const auto peakText = std::isfinite (peak) ? (peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS"
                                                              : juce::String ("silence"))
                                               : juce::String ("not finite");

    std::cout << "Rendered " << plugin->getName();
    if (plugin->getNumPrograms() > 0)
        std::cout << ", program \"" << plugin->getProgramName (plugin->getCurrentProgram()) << "\"";
    std::cout << std::endl
              << "Wrote " << outputFile.getFullPathName() << std::endl
              << "Length " << juce::String (output.getNumSamples() / sampleRate, 2) << " s ("
              << output.getNumSamples() << " samples, " << output.getNumChannels() << " channels, "
              << sampleRate << " Hz)" << std::endl
              << "Peak " << juce::String (peak, 4) << " (" << peakText << ")" << std::endl;

    plugin.reset();
    return std::isfinite (peak) ? 0 : 1;
}
