// plugin_host: renders a WAV file through a VST3 or LV2 plug-in offline.
// Run it with --help for the options.

#include "DemoSignal.h"
#include "FloatWavWriter.h"
#include "HostState.h"
#include "OutputTarget.h"
#include "PluginHost.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
constexpr double demoSampleRate = 48000.0;

const char* const usage =
    "Usage:\n"
    "  plugin_host --plugin <bundle.vst3 | bundle.lv2 | lv2-uri> (--input <in.wav> | --demo)\n"
    "              --output <out.wav> [options]\n"
    "  plugin_host --plugin <...> --list [--state-in file] [--program N|name] [--set ...]\n"
    "  plugin_host --make-demo <out.wav>\n"
    "\n"
    "A bundle given by path is the one loaded; an LV2 URI is looked up as LV2 hosts do\n"
    "(LV2_PATH, else ~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2). Input files: WAV or AIFF,\n"
    "8- to 32-bit integer or 32-bit float, at 8 to 384 kHz (the rates the plug-ins serve).\n"
    "Every name is read as UTF-8.\n"
    "\n"
    "Options (each takes its value as the next argument or after '='):\n"
    "  --state-in file     restore this host state first; a file the plug-in does not\n"
    "                      take as its state is an error\n"
    "  --program N|name    then choose the plug-in's program by number (in the plug-in's\n"
    "                      own order, from 0) or by name (a factory or a user program)\n"
    "  --set Name=text     then set a parameter from text the plug-in reads: a number with or\n"
    "                      without the unit the plug-in shows (\"-6\", \"2.5 sec\") or a named\n"
    "                      value (\"On\", a model's name or number); a number outside the range\n"
    "                      is clamped, other text is an error\n"
    "  --set Name=@0.3     or to a normalised value; may be given many times\n"
    "  --state-out file    write the host state after rendering\n"
    "  --channels IN:OUT   main input and output channel counts, 1 to 64 (default: the\n"
    "                      input file's, a mono file into 1 in, 2 out, where the plug-in\n"
    "                      offers them; an LV2 URI always runs in its own layout)\n"
    "  --block N           block size in samples, 1 to 8192 (default 512)\n"
    "  --tail seconds|auto silence rendered after the input, 0 to 3600 (default auto: until\n"
    "                      the output stays below -120 dBFS, at most 60 s)\n"
    "  --list              print the parameters and programs after the settings\n"
    "  --help              print this text\n"
    "\n"
    "The order is always: state, then program, then every --set in the order given.\n"
    "\n"
    "Outputs are written only once everything succeeded, all of them or none: a file\n"
    "(a symbolic link is followed) is replaced once complete, keeping its permissions;\n"
    "a FIFO, a pipe or a device (/dev/stdout) is written in place after the render.\n"
    "Files go only into folders that exist; --output and --state-out must differ.\n";

int fail (const juce::String& message)
{
    std::cerr << "plugin_host: " << message << std::endl;
    return 1;
}

/** A mistake in the command line: the message and where the options are described. */
int failUsage (const juce::String& message)
{
    std::cerr << "plugin_host: " << message << "\n"
              << "Run plugin_host --help for the options." << std::endl;
    return 1;
}

void note (const juce::String& message)
{
    std::cerr << "plugin_host: note: " << message << std::endl;
}

/** The options, in the order they take effect: state, program, parameters. */
struct Options
{
    juce::String pluginPath, inputPath, outputPath, stateIn, stateOut, makeDemo, program;
    juce::StringArray assignments;
    int blockSize = 512;
    std::optional<zarn::host::ChannelLayout> channels;  // as given; otherwise from the input
    double tailSeconds = -1.0;  // negative: measured (auto)
    bool demo = false, list = false, help = false;
    juce::StringArray given;  // the options given, each once
};

// The engine prepares for blocks of at most 8192 samples and passes a longer
// block in portions of that length: a longer block buys nothing offline.
constexpr int longestBlock = 8192;
constexpr int mostChannels = 64;
constexpr double longestAutoTail = 60.0;
constexpr double longestTail = 3600.0;
constexpr int programAfterStateMs = 250;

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

        options.given.addIfNotAlreadyThere (argument.text == "-h" ? juce::String ("--help") : name);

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
        else if (name == "--program") options.program = value;
        else if (name == "--block")
        {
            if (! isWholeNumber (value) || value.getIntValue() < 1 || value.getIntValue() > longestBlock)
            {
                error = "--block needs a whole number of samples from 1 to " + juce::String (longestBlock)
                        + " (the longest block the plug-in prepares for), got " + value;
                return false;
            }

            options.blockSize = value.getIntValue();
        }
        else if (name == "--channels")
        {
            const auto inputs = value.upToFirstOccurrenceOf (":", false, false);
            const auto outputs = value.fromFirstOccurrenceOf (":", false, false);
            const auto inRange = [] (const juce::String& n)
            { return isWholeNumber (n) && n.getIntValue() >= 1 && n.getIntValue() <= mostChannels; };

            if (! value.containsChar (':') || ! inRange (inputs) || ! inRange (outputs))
            {
                error = "--channels needs IN:OUT, two whole numbers from 1 to " + juce::String (mostChannels) + ", got " + value;
                return false;
            }

            options.channels = zarn::host::ChannelLayout { inputs.getIntValue(), outputs.getIntValue() };
        }
    }

    return true;
}

void listParameters (std::ostream& out, juce::AudioProcessor& plugin, const std::vector<int>& programOrder)
{
    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        out << i << "\t" << p->getName (64) << "\t[" << p->getLabel() << "]\tvalue \""
                  << p->getCurrentValueAsText() << "\"\tdefault \"" << p->getText (p->getDefaultValue(), 64) << "\""
                  << std::endl;
    }

    for (size_t n = 0; n < programOrder.size(); ++n)
        out << "program " << n << "\t" << plugin.getProgramName (programOrder[n]) << std::endl;
}

juce::File argumentFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The program that --program names, as an index in the plug-in's own order:
    its number, or its name (ignoring case; the first of programs that share
    it). False with an error that gives the numbers and names it takes. */
bool findProgram (juce::AudioProcessor& plugin, const std::vector<int>& order, const juce::String& text, int& program,
                  juce::String& error)
{
    const int count = (int) order.size();
    const auto range = count == 1 ? juce::String ("0") : "0 to " + juce::String (count - 1);

    if (count == 0)
    {
        error = "--program " + text + ": the plug-in has no programs";
        return false;
    }

    const auto digits = text.trim().trimCharactersAtStart ("+-");

    if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
    {
        program = isWholeNumber (text) ? text.getIntValue() : -1;

        if (program >= 0 && program < count)
            return true;

        error = "--program " + text + ": the plug-in's programs are numbered " + range
                + " (or give a program's name: --list shows them)";
        return false;
    }

    const auto findName = [&] (auto&& matches)
    {
        for (int n = 0; n < count; ++n)
        {
            if (matches (plugin.getProgramName (order[(size_t) n])))
            {
                program = n;
                return true;
            }
        }

        return false;
    };

    // The name as given, then without regard to case, then without the blanks around it.
    if (findName ([&] (const juce::String& name) { return name == text; })
        || findName ([&] (const juce::String& name) { return name.equalsIgnoreCase (text); })
        || findName ([&] (const juce::String& name) { return name.trim().equalsIgnoreCase (text.trim()); }))
        return true;

    error = "--program \"" + text + "\": the plug-in has no program of that name; give a number from " + range
            + " or a program's name (--list shows them)";
    return false;
}

/** The layouts to try, in order: the one --channels gives, else the input
    file's channel count in and out (a mono file into stereo, as a mono track
    feeds a stereo reverb), else none (the plug-in's own). */
std::vector<zarn::host::ChannelLayout> wantedLayouts (const Options& options, int inputChannels)
{
    if (options.channels)
        return { *options.channels };

    if (inputChannels <= 0)
        return {};

    return { { inputChannels, inputChannels == 1 ? 2 : inputChannels }, { inputChannels, inputChannels } };
}

juce::String describe (zarn::host::ChannelLayout layout)
{
    return juce::String (layout.inputs) + (layout.inputs == 1 ? " input and " : " inputs and ")
           + juce::String (layout.outputs) + (layout.outputs == 1 ? " output" : " outputs");
}

/** The options that do nothing in the mode the others choose: an error, not
    dropped without a word. Empty when every option given takes effect. */
juce::String optionWithoutEffect (const Options& options)
{
    const auto given = [&] (const char* option) { return options.given.contains (option); };

    if (options.makeDemo.isNotEmpty())
    {
        for (const auto& option : options.given)
            if (option != "--make-demo")
                return option + " does nothing with --make-demo, which writes the demo signal alone";

        return {};
    }

    if (options.demo && given ("--input"))
        return "--input does nothing with --demo: give one of them";

    if (options.outputPath.isEmpty() && options.list)
        for (const char* option : { "--input", "--demo", "--state-out", "--tail", "--block", "--channels" })
            if (given (option))
                return juce::String (option) + " does nothing without --output: --list alone renders nothing";

    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // A reader that goes away (a pipe closed early) is an error to report, not a signal that ends the host.
    std::signal (SIGPIPE, SIG_IGN);

    // Every argument is UTF-8 text: the framework reads a char* as ASCII.
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    juce::String error;

    if (! parseOptions (juce::ArgumentList ("plugin_host", arguments), options, error))
        return failUsage (error);

    if (options.help)
    {
        std::cout << usage;
        return 0;
    }

    if (const auto unused = optionWithoutEffect (options); unused.isNotEmpty())
        return failUsage (unused);

    if (options.makeDemo.isNotEmpty())
    {
        zarn::host::OutputTarget target;
        const auto demo = zarn::host::makeDemoSignal (demoSampleRate);
        if (! target.open ("--make-demo", options.makeDemo, error)
            || ! target.stage (zarn::host::FloatWavWriter::writerFor (demo, demoSampleRate), error)
            || ! target.commit (error))
            return fail (error);
        (target.isStandardOutput() ? std::cerr : std::cout) << "Wrote the demo signal to " << target.getPath() << std::endl;
        return 0;
    }

    if (options.pluginPath.isEmpty())
        return failUsage ("--plugin is required");

    // Everything that can be checked before the plug-in runs is checked first.
    if (options.outputPath.isEmpty() && ! options.list)
        return failUsage ("--output is required");

    if (options.outputPath.isNotEmpty() && ! options.demo && options.inputPath.isEmpty())
        return failUsage ("--input or --demo is required");

    zarn::host::OutputTarget audioTarget, stateTarget;

    if ((options.outputPath.isNotEmpty() && ! audioTarget.open ("--output", options.outputPath, error))
        || (options.stateOut.isNotEmpty() && ! stateTarget.open ("--state-out", options.stateOut, error)))
        return fail (error);

    if (options.outputPath.isNotEmpty() && options.stateOut.isNotEmpty() && audioTarget.isSameFileAs (stateTarget))
        return failUsage ("--output and --state-out name the same file (" + stateTarget.getPath()
                          + "): the state would overwrite the audio");

    // What the host says goes to stderr when an output is the standard output.
    const bool toStandardOutput = (options.outputPath.isNotEmpty() && audioTarget.isStandardOutput())
                                  || (options.stateOut.isNotEmpty() && stateTarget.isStandardOutput());

    juce::AudioBuffer<float> input;
    double sampleRate = demoSampleRate;
    juce::String inputNote;

    if (options.demo)
        input = zarn::host::makeDemoSignal (sampleRate);
    else if (options.inputPath.isNotEmpty()
             && ! zarn::host::readAudioFile (argumentFile (options.inputPath), input, sampleRate, error, &inputNote))
        return fail (error);

    if (inputNote.isNotEmpty())
        note (inputNote);

    juce::MemoryBlock stateIn;
    if (options.stateIn.isNotEmpty() && ! zarn::host::HostState::read (argumentFile (options.stateIn), stateIn, error))
        return fail ("--state-in " + error);

    zarn::host::PluginHost host;
    const int inputChannels = input.getNumChannels();
    auto plugin = host.load (options.pluginPath, sampleRate, options.blockSize, wantedLayouts (options, inputChannels), error);

    if (plugin == nullptr)
        return fail (error);

    const auto layout = zarn::host::getLayout (*plugin);

    if (options.channels && layout != *options.channels)
        return failUsage ("--channels: the plug-in does not take " + describe (*options.channels)
                          + (zarn::host::PluginHost::isUri (options.pluginPath)
                                 ? "; " + options.pluginPath + " has " + describe (layout)
                                       + " (each LV2 URI has its own layout; the bundle's path offers them all)"
                                 : juce::String()));

    // The output, tail included, must fit in memory and in a WAV file.
    const double tailSeconds = options.tailSeconds < 0.0 ? longestAutoTail : options.tailSeconds;
    const auto outputSamples = ((juce::int64) input.getNumSamples() + (juce::int64) std::ceil (tailSeconds * sampleRate))
                               * juce::jmax (1, layout.outputs);

    if (options.outputPath.isNotEmpty() && outputSamples > zarn::host::mostSamples)
        return fail ("the output, " + juce::String (layout.outputs) + " channels with " + juce::String (tailSeconds)
                     + " s of tail, would hold " + juce::String (outputSamples) + " samples, more than the "
                     + juce::String (zarn::host::mostSamples) + " plugin_host renders in memory: give a shorter input or --tail");

    if (inputChannels > 0 && inputChannels != layout.inputs)
        note ((options.demo ? juce::String ("the demo signal") : options.inputPath) + " has " + juce::String (inputChannels)
              + (inputChannels == 1 ? " channel" : " channels") + ", the plug-in " + juce::String (layout.inputs)
              + (layout.inputs == 1 ? " input" : " inputs") + ": "
              + zarn::host::describeChannelMapping (inputChannels, layout.inputs));

    const auto lv2Bundle = zarn::host::PluginHost::findLv2Bundle (options.pluginPath);
    const auto programOrder = zarn::host::programsInPlugInOrder (*plugin, options.pluginPath);
    int program = -1;

    if (options.program.isNotEmpty() && ! findProgram (*plugin, programOrder, options.program, program, error))
        return failUsage (error);

    // Every --set is read before anything is set: one that the plug-in cannot
    // read ends the run with nothing rendered or written.
    std::vector<zarn::host::ParameterSetting> settings;

    for (const auto& assignment : options.assignments)
    {
        zarn::host::ParameterSetting setting;

        if (! zarn::host::readAssignment (*plugin, assignment, setting, error))
            return failUsage (error);

        if (setting.note.isNotEmpty())
            std::cerr << "plugin_host: " << setting.note << std::endl;

        settings.push_back (setting);
    }

    // The plug-in itself says whether it takes the state; one it refuses ends
    // the run before anything reaches the instance that renders.
    if (! stateIn.isEmpty()
        && ! zarn::host::HostState::isAccepted (*plugin, lv2Bundle, stateIn, sampleRate, options.blockSize, error))
        return fail ("--state-in " + argumentFile (options.stateIn).getFullPathName() + ": " + error
                     + "; nothing was rendered");

    // State, program and parameters in this order; they reach the plug-in with
    // the block that applySettings processes.
    zarn::host::applySettings (*plugin, sampleRate, options.blockSize, [&]
    {
        if (! stateIn.isEmpty())
            plugin->setStateInformation (stateIn.getData(), (int) stateIn.getSize());

        // A plug-in may take a program change that comes right after a state
        // for the host's own echo of the state's program, and ignore it (ours
        // does for 200 ms, as hosts reopening a session send one): the program
        // asked for follows once that time has passed.
        if (! stateIn.isEmpty() && program >= 0)
            juce::Thread::sleep (programAfterStateMs);

        if (program >= 0)
            plugin->setCurrentProgram (programOrder[(size_t) program]);

        for (const auto& setting : settings)
            setting.parameter->setValueNotifyingHost (setting.normalized);
    });

    if (options.list)
    {
        zarn::host::refreshParameterValues (*plugin);
        listParameters (toStandardOutput ? std::cerr : std::cout, *plugin, programOrder);
    }

    if (options.outputPath.isEmpty())
        return 0;

    const auto output = options.tailSeconds < 0.0
                            ? zarn::host::renderWithTail (*plugin, input, sampleRate, options.blockSize, longestAutoTail)
                            : zarn::host::render (*plugin, input, sampleRate, options.blockSize, options.tailSeconds);

    // Both outputs are written in full before either is put in place: files
    // into temporary files first, then streams, which cannot be taken back.
    // A failure leaves every file as it was.
    juce::MemoryBlock state;
    std::vector<std::pair<zarn::host::OutputTarget*, zarn::host::OutputTarget::Writer>> outputs;

    outputs.emplace_back (&audioTarget, zarn::host::FloatWavWriter::writerFor (output, sampleRate));

    if (options.stateOut.isNotEmpty())
    {
        plugin->getStateInformation (state);
        outputs.emplace_back (&stateTarget, [&] (juce::OutputStream& out, juce::String&)
                              { return out.write (state.getData(), state.getSize()); });
    }

    std::stable_partition (outputs.begin(), outputs.end(), [] (const auto& o) { return ! o.first->isStream(); });

    for (const auto& [target, writer] : outputs)
        if (! target->stage (writer, error))
            return fail (error);

    for (const auto& [target, writer] : outputs)
        if (! target->commit (error))
            return fail (error);

    const float peak = zarn::host::peakLevel (output);
    const auto peakText = std::isfinite (peak) ? (peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS"
                                                              : juce::String ("silence"))
                                               : juce::String ("not finite");

    // The framework's LV2 hosting knows no current program but the preset it applied itself.
    const bool knowsProgram = program >= 0 || plugin->getPluginDescription().pluginFormatName != "LV2";

    auto& report = toStandardOutput ? std::cerr : std::cout;
    report << "Rendered " << plugin->getName() << " (" << layout.inputs << " in, " << layout.outputs << " out)";
    if (plugin->getNumPrograms() > 0 && knowsProgram)
        report << ", program \"" << plugin->getProgramName (plugin->getCurrentProgram()) << "\"";
    report << std::endl
           << "Wrote " << audioTarget.getPath() << std::endl
           << "Length " << juce::String (output.getNumSamples() / sampleRate, 2) << " s ("
           << output.getNumSamples() << " samples, " << output.getNumChannels() << " channels, "
           << sampleRate << " Hz)" << std::endl
           << "Peak " << juce::String (peak, 4) << " (" << peakText << ")" << std::endl;

    plugin.reset();
    return std::isfinite (peak) ? 0 : 1;
}
