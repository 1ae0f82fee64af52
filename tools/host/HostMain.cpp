// plugin_host: renders a WAV file through a VST3 or LV2 plug-in offline.
// Run it with --help for the options.

#include "DemoSignal.h"
#include "PluginHost.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
constexpr double demoSampleRate = 48000.0;

const char* const usage =
    "Usage:\n"
    "  plugin_host --plugin <bundle.vst3 | bundle.lv2 | lv2-uri> (--input <in.wav> | --demo)\n"
    "              --output <out.wav> [options]\n"
    "  plugin_host --plugin <...> --list [options]\n"
    "  plugin_host --make-demo <out.wav>\n"
    "\n"
    "Options (each takes its value as the next argument or after '='):\n"
    "  --program N         choose the plug-in's program N (in the plug-in's own order)\n"
    "                      before any --set\n"
    "  --set Name=text     set a parameter from text the plug-in reads: a number with or without\n"
    "                      the unit the plug-in shows (\"-6\", \"2.5 sec\") or a named value (\"On\");\n"
    "                      a number outside the range is clamped, other text is an error\n"
    "  --set Name=@0.3     or to a normalised value; may be given many times\n"
    "  --state-in file     restore this host state first (before --program and --set)\n"
    "  --state-out file    write the host state after rendering\n"
    "  --channels IN:OUT   main input and output channel counts (default 2:2)\n"
    "  --block N           block size in samples (default 512)\n"
    "  --tail seconds|auto silence rendered after the input, 0 to 3600 (default auto: the\n"
    "                      plug-in's tail, at most 60 s)\n"
    "  --list              print the parameters and programs after the settings\n"
    "  --help              print this text\n"
    "\n"
    "Files are written only into folders that exist, and only when everything succeeded.\n";

int fail (const juce::String& message)
{
    std::cerr << "plugin_host: " << message << std::endl;
    return 1;
}

/** The options, in the order they take effect: state, program, parameters. */
struct Options
{
    juce::String pluginPath, inputPath, outputPath, stateIn, stateOut, makeDemo;
    juce::StringArray assignments;
    int program = -1, blockSize = 512, numInputs = 2, numOutputs = 2;
    double tailSeconds = -1.0;  // negative: the plug-in's own tail
    bool demo = false, list = false, help = false;
};

constexpr double longestTail = 3600.0;

bool isWholeNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 9;
}

/** "auto" (the plug-in's tail) as -1, or seconds from 0 to longestTail in plain decimal form. */
bool readTail (const juce::String& text, double& seconds)
{
    if (text == "auto")
    {
        seconds = -1.0;
        return true;
    }

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    seconds = std::strtod (utf8.c_str(), &end);

    return ! utf8.empty() && end == utf8.c_str() + utf8.size() && text.containsOnly ("0123456789.")
           && std::isfinite (seconds) && seconds >= 0.0 && seconds <= longestTail;
}

/** Reads the arguments. Every option with a value takes it after '=' or as the
    next argument; --set may repeat. */
bool parseOptions (const juce::ArgumentList& args, Options& options, juce::String& error)
{
    const juce::StringArray flags { "--demo", "--list", "--help", "-h" };
    const juce::StringArray withValue { "--plugin", "--input", "--output", "--set", "--program", "--block",
                                        "--tail", "--state-in", "--state-out", "--channels", "--make-demo" };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& argument = args[i];
        const auto name = argument.text.upToFirstOccurrenceOf ("=", false, false);

        if (flags.contains (argument.text))
        {
            options.demo |= argument.text == "--demo";
            options.list |= argument.text == "--list";
            options.help |= argument.text == "--help" || argument.text == "-h";
            continue;
        }

        if (! (argument.isLongOption() && withValue.contains (name)))
        {
            error = "unknown argument " + argument.text;
            return false;
        }

        juce::String value;

        if (argument.text.containsChar ('='))
            value = argument.getLongOptionValue();
        else if (i + 1 < args.size())
            value = args[++i].text;

        if (value.isEmpty())
        {
            error = name + " needs a value";
            return false;
        }

        if (name == "--plugin") options.pluginPath = value;
        else if (name == "--input") options.inputPath = value;
        else if (name == "--output") options.outputPath = value;
        else if (name == "--set") options.assignments.add (value);
        else if (name == "--tail")
        {
            if (! readTail (value, options.tailSeconds))
            {
                error = "--tail needs seconds from 0 to " + juce::String ((int) longestTail) + " or auto, got " + value;
                return false;
            }
        }
        else if (name == "--state-in") options.stateIn = value;
        else if (name == "--state-out") options.stateOut = value;
        else if (name == "--make-demo") options.makeDemo = value;
        else if (name == "--program" || name == "--block")
        {
            if (! isWholeNumber (value))
            {
                error = name + " needs a whole number, got " + value;
                return false;
            }

            (name == "--program" ? options.program : options.blockSize) = value.getIntValue();
        }
        else if (name == "--channels")
        {
            const auto inputs = value.upToFirstOccurrenceOf (":", false, false);
            const auto outputs = value.fromFirstOccurrenceOf (":", false, false);

            if (! value.containsChar (':') || ! isWholeNumber (inputs) || ! isWholeNumber (outputs))
            {
                error = "--channels needs IN:OUT, two whole numbers, got " + value;
                return false;
            }

            options.numInputs = inputs.getIntValue();
            options.numOutputs = outputs.getIntValue();
        }
    }

    return true;
}

void listParameters (juce::AudioProcessor& plugin, const std::vector<int>& programOrder)
{
    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        std::cout << i << "\t" << p->getName (64) << "\t[" << p->getLabel() << "]\tvalue \""
                  << p->getCurrentValueAsText() << "\"\tdefault \"" << p->getText (p->getDefaultValue(), 64) << "\""
                  << std::endl;
    }

    for (size_t n = 0; n < programOrder.size(); ++n)
        std::cout << "program " << n << "\t" << plugin.getProgramName (programOrder[n]) << std::endl;
}

juce::File argumentFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** A file to be written must lie in a folder that exists, and not be a folder itself. */
bool canWriteInto (const juce::String& option, const juce::String& path, juce::String& error)
{
    const auto file = argumentFile (path);

    if (file.isDirectory())
        error = option + ": " + file.getFullPathName() + " is a folder";
    else if (! file.getParentDirectory().isDirectory())
        error = option + ": the folder " + file.getParentDirectory().getFullPathName() + " does not exist";
    else
        return true;

    return false;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    Options options;
    juce::String error;

    if (! parseOptions (juce::ArgumentList (argc, argv), options, error))
    {
        std::cerr << "plugin_host: " << error << "\n\n" << usage;
        return 1;
    }

    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    if (options.makeDemo.isNotEmpty())
    {
        const auto file = argumentFile (options.makeDemo);
        if (! canWriteInto ("--make-demo", options.makeDemo, error)
            || ! zarn::host::writeWavFile (file, zarn::host::makeDemoSignal (demoSampleRate), demoSampleRate, error))
            return fail (error);
        std::cout << "Wrote the demo signal to " << file.getFullPathName() << std::endl;
        return 0;
    }

    if (options.pluginPath.isEmpty())
        return fail ("--plugin is required (see --help)");

    if (options.blockSize < 1 || options.numInputs < 1 || options.numOutputs < 1)
        return fail ("block size and channel counts must be positive");

    // Everything that can be checked before the plug-in runs is checked first.
    if (options.outputPath.isEmpty() && ! options.list)
        return fail ("--output is required");

    if (options.outputPath.isNotEmpty() && ! options.demo && options.inputPath.isEmpty())
        return fail ("--input or --demo is required");

    if ((options.outputPath.isNotEmpty() && ! canWriteInto ("--output", options.outputPath, error))
        || (options.stateOut.isNotEmpty() && ! canWriteInto ("--state-out", options.stateOut, error)))
        return fail (error);

    juce::AudioBuffer<float> input;
    double sampleRate = demoSampleRate;

    if (options.demo)
        input = zarn::host::makeDemoSignal (sampleRate);
    else if (options.inputPath.isNotEmpty() && ! zarn::host::readAudioFile (argumentFile (options.inputPath), input, sampleRate, error))
        return fail (error);

    zarn::host::PluginHost host;
    auto plugin = host.load (options.pluginPath, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        return fail (error);

    if (! zarn::host::setChannels (*plugin, options.numInputs, options.numOutputs))
        return fail ("the plug-in does not take " + juce::String (options.numInputs) + " inputs and "
                     + juce::String (options.numOutputs) + " outputs");

    juce::MemoryBlock stateIn;
    if (options.stateIn.isNotEmpty() && ! argumentFile (options.stateIn).loadFileAsData (stateIn))
        return fail ("cannot read " + options.stateIn);

    const auto programOrder = zarn::host::programsInPlugInOrder (*plugin, options.pluginPath);

    if (options.program >= (int) programOrder.size())
        return fail ("the plug-in has " + juce::String ((int) programOrder.size()) + " programs");

    // Every --set is read before anything is set: one that the plug-in cannot
    // read ends the run with nothing rendered or written.
    std::vector<zarn::host::ParameterSetting> settings;

    for (const auto& assignment : options.assignments)
    {
        zarn::host::ParameterSetting setting;

        if (! zarn::host::readAssignment (*plugin, assignment, setting, error))
            return fail (error);

        if (setting.note.isNotEmpty())
            std::cerr << "plugin_host: " << setting.note << std::endl;

        settings.push_back (setting);
    }

    // State, program and parameters in this order; they reach the plug-in with
    // the block that applySettings processes.
    zarn::host::applySettings (*plugin, sampleRate, options.blockSize, [&]
    {
        if (! stateIn.isEmpty())
            plugin->setStateInformation (stateIn.getData(), (int) stateIn.getSize());

        if (options.program >= 0)
            plugin->setCurrentProgram (programOrder[(size_t) options.program]);

        for (const auto& setting : settings)
            setting.parameter->setValueNotifyingHost (setting.normalized);
    });

    if (options.list)
    {
        zarn::host::refreshParameterValues (*plugin);
        listParameters (*plugin, programOrder);
    }

    if (options.outputPath.isEmpty())
        return 0;

    const double tailSeconds = options.tailSeconds < 0.0 ? juce::jlimit (0.0, 60.0, plugin->getTailLengthSeconds())
                                                         : options.tailSeconds;

    const auto output = zarn::host::render (*plugin, input, sampleRate, options.blockSize, tailSeconds);
    const auto outputFile = argumentFile (options.outputPath);

    if (! zarn::host::writeWavFile (outputFile, output, sampleRate, error))
        return fail (error);

    if (options.stateOut.isNotEmpty())
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        if (! argumentFile (options.stateOut).replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + options.stateOut);
    }

    const float peak = zarn::host::peakLevel (output);
    const auto peakText = std::isfinite (peak) ? (peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS"
                                                              : juce::String ("silence"))
                                               : juce::String ("not finite");

    // The framework's LV2 hosting knows no current program but the preset it applied itself.
    const bool knowsProgram = options.program >= 0 || plugin->getPluginDescription().pluginFormatName != "LV2";

    std::cout << "Rendered " << plugin->getName();
    if (plugin->getNumPrograms() > 0 && knowsProgram)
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
