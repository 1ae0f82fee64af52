/*
 * Writes the LV2 Turtle files that sit beside the plug-in library. manifest.ttl names one plug-in
 * per channel configuration, the UI, the program state key, the preset banks and the presets;
 * presets.ttl gives each preset's port values; one dsp file per configuration lists its ports;
 * ui.ttl describes the editor. Program values are gathered by stepping the processor through every
 * program and then restoring the state it had before. Presets and control ports meet through port
 * symbols made from parameter names, and every number passes through toTurtleNumber so that it
 * reads back as the same float.
 */
#include "Lv2Turtle.h"

#include "Lv2ChannelConfigurations.h"
#include "Lv2ParameterPorts.h"

#include "BasePlugInProcessor.h"
#include "reverb/EarlyReflectionModels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zarn::lv2
{
namespace
{
    // Every other URI here is this one with a suffix, so the manifest, dsp files, presets and
    // ui.ttl all stay consistent when it changes.
    const juce::String productUri = JucePlugin_LV2URI;
    const juce::String uiUri = productUri + ":UI";  // one UI for every plug-in
    // Presets store their program number under this key, and the manifest declares it as an
    // rdf:Property whose values are xsd:int.
    const juce::String programKeyUri = productUri + ":Program";  // the wrapper's state key

    // Numbered from one: program 0 becomes "<product URI>:preset1".
    juce::String presetUri (int program)
    {
        return productUri + ":preset" + juce::String (program + 1);
    }

    // The bank number is the category's position in the manifest's list of banks, which is ordered
    // by first appearance; index 0 becomes ":bank1".
    juce::String bankUri (int bank)
    {
        return productUri + ":bank" + juce::String (bank + 1);
    }

    /** A Turtle string literal. */
    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled first, so the backslashes added before quotes and newlines are
        // not doubled again; a"b\c becomes "a\"b\\c".
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
    }

    juce::Result write (const juce::File& libraryPath, const juce::String& name, const juce::String& text)
    {
        // Each file lands in the same folder as the library, which is where the manifest's
        // relative references point.
        const auto file = libraryPath.getSiblingFile (name);

        // Plain bytes with no Unicode header and "\n" line endings on every platform; a write
        // failure yields a failed Result naming the file.
        if (! file.replaceWithText (text, false, false, "\n"))
            return juce::Result::fail ("Cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }

    // A snapshot of one program taken while the processor had it loaded.
    struct Program
    {
        juce::String name;
        // Indexed in the order of processor.getParameters(), which presets.ttl relies on when it
        // pairs each value with its port symbol.
        std::vector<float> values;  // plain values, one per parameter
        juce::String bank;          // the factory folder's category holding it; empty at the top
    };

    /** The category of a factory program: the folder inside the factory presets
        that holds its file, as the window's preset menu shows it. */
    juce::String findBank (juce::AudioProcessor& processor, const juce::String& programName)
    {
        // A processor not derived from BasePlugInProcessor has no factory folder, so all of its
        // programs end up outside any bank.
        const auto* base = dynamic_cast<BasePlugInProcessor*> (&processor);

        if (base == nullptr)
            return {};

        const auto factory = base->getFactoryPresetFolder();

        // Searches recursively and returns at the first file whose name matches the program's; a
        // file at the factory folder's top level gives an empty bank, and factory/Halls/Big
        // Hall.xml gives "Halls".
        for (const auto& file : factory.findChildFiles (juce::File::findFiles, true, "*.xml"))
            if (file.getFileNameWithoutExtension() == programName)
                return file.getParentDirectory() == factory ? juce::String() : file.getParentDirectory().getFileName();

        return {};
    }

    std::vector<float> currentValues (juce::AudioProcessor& processor)
    {
        std::vector<float> values;

        // One value per parameter, in getParameters() order.
        for (auto* parameter : processor.getParameters())
            values.push_back (getPlainValue (*parameter));

        return values;
    }

    /** Every program with its values. Loading them changes the processor, so its
        state is taken before and restored after. */
    std::vector<Program> readPrograms (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock state;
        // Taken before the first setCurrentProgram, so that the loop does not leave the processor
        // on the last program.
        processor.getStateInformation (state);

        std::vector<Program> programs;

        for (int i = 0; i < processor.getNumPrograms(); ++i)
        {
            // Loading program i has to come before currentValues, which reads whatever the
            // processor holds at that moment.
            processor.setCurrentProgram (i);
            programs.push_back ({ processor.getProgramName (i), currentValues (processor),
                                  findBank (processor, processor.getProgramName (i)) });
        }

        // Puts back the state saved above; the collected programs already hold their own values,
        // so this restore leaves them unchanged.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        return programs;
    }

    juce::String portSymbol (const juce::AudioProcessorParameter& parameter)
    {
        // The symbol follows the parameter's name, so renaming a parameter changes its port symbol
        // both in the dsp files and in presets.ttl.
        return toPortSymbol (parameter.getName (1024));
    }

    /** A port's unit: the parameter's unit text, or for the output equaliser, whose
        parameters carry none (the host's value texts and the VST3 keep it so), the
        unit of its values. */
    juce::String getPortUnit (const juce::AudioProcessorParameter& parameter)
    {
        // A non-blank label wins over the name-based fallbacks that follow.
        if (const auto label = parameter.getLabel().trim(); label.isNotEmpty())
            return label;

        const auto name = parameter.getName (1024);

        // Only names that both begin with "Post" and end with the given suffix match; every other
        // unlabelled parameter gets no unit.
        if (name.startsWith ("Post") && name.endsWith ("CutOff"))
            return "Hz";

        if (name.startsWith ("Post") && name.endsWith ("Gain"))
            return "dB";

        if (name.startsWith ("Post") && name.endsWith ("Slope"))
            return "dB/oct";

        return {};
    }

    /** The early-reflection models in the order of their values: the names the window shows. */
    const juce::StringArray* earlyReflectionModelNames()
    {
        // Built once, on the first call; returning a pointer lets describePlugin use nullptr for
        // any parameter that is not the model choice.
        static const juce::StringArray names = []
        {
            juce::StringArray result;

            // Position i holds model i's name, so scale point i in the dsp files pairs value i
            // with that name.
            for (int i = 0; i < zarn::audio::EarlyReflectionModels::numModels; ++i)
                result.add (zarn::audio::EarlyReflectionModels::getModel (i)->name);

            return result;
        }();

        return &names;
    }

    /** The file describing one plug-in: dsp.ttl for the first (stereo), as ever. */
    juce::String dspFileName (const ChannelConfiguration& configuration)
    {
        // The first configuration keeps the bare name; any other is named by its counts, so 1
        // input and 2 outputs give "dsp-1in-2out.ttl".
        if (configuration == getChannelConfigurations().front())
            return "dsp.ttl";

        return "dsp-" + juce::String (configuration.numInputs) + "in-" + juce::String (configuration.numOutputs) + "out.ttl";
    }

    /** A bus's port group: "<plug-in URI>:input_group_1" (the stereo plug-in's as ever). */
    juce::String groupUri (const ChannelConfiguration& configuration, bool isInput)
    {
        // The plug-in's URI is the prefix, so each configuration has its own groups even though
        // every symbol is input_group_1 or output_group_1.
        return getPluginUri (configuration) + (isInput ? ":input_group_1" : ":output_group_1");
    }
} // namespace

// Matches the trimmed unit exactly and case-sensitively against the known texts, and otherwise
// builds an inline unit; "st" becomes [ a units:Unit ; rdfs:label "st" ; units:symbol "st" ;
// units:render "%f st" ].
juce::String getUnitTurtle (const juce::String& unit)
{
    struct Known { const char* text; const char* term; };
    // "dB/oct" has no predefined units: term here, so it is written out as an inline unit.
    static const Known known[] = { { "dB", "units:db" }, { "sec", "units:s" }, { "s", "units:s" },
                                   { "%", "units:pc" }, { "Hz", "units:hz" }, { "ms", "units:ms" },
                                   { "dB/oct", "[ a units:Unit ; rdfs:label \"decibels per octave\" ; units:symbol \"dB/oct\" ; "
                                               "units:render \"%f dB/oct\" ]" } };

    const auto text = unit.trim();

    // An empty result tells describePlugin to leave out units:unit altogether.
    if (text.isEmpty())
        return {};

    for (const auto& k : known)
        if (text == k.text)
            return k.term;

    return "[ a units:Unit ; rdfs:label " + quoted (text) + " ; units:symbol " + quoted (text)
           + " ; units:render " + quoted ("%f " + text.replace ("%", "%%")) + " ]";
}

// Keeps ASCII letters and digits, turns every other character into "_", and puts "_" in front of
// an empty result or one that starts with a digit: "Pre-Delay 2" gives "Pre_Delay_2", "2Band"
// gives "_2Band" and "" gives "_".
juce::String toPortSymbol (const juce::String& name)
{
    juce::String symbol;

    for (auto c : name)
        symbol += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : "_";

    if (symbol.isEmpty() || juce::CharacterFunctions::isDigit (symbol[0]))
        symbol = "_" + symbol;

    return symbol;
}

juce::String toTurtleNumber (float value)
{
    // Zero-filled so that text is always terminated; 48 characters hold any fixed form below 1e9
    // with nine decimals.
    char text[48] {};

    // Fixed notation with the fewest decimals that read back exactly, else
    // scientific notation with the fewest digits that do.
    const auto readsBack = [&] { return std::strtof (text, nullptr) == value; };
    bool found = false;

    // For 0.1f, "%.0f" gives "0", which fails, and "%.1f" gives "0.1", which strtof reads back as
    // 0.1f. Magnitudes of 1e9 and above skip straight to scientific notation to avoid long digit
    // strings.
    for (int decimals = 0; decimals <= 9 && ! found && std::abs (value) < 1.0e9f; ++decimals)
    {
        std::snprintf (text, sizeof (text), "%.*f", decimals, (double) value);
        found = readsBack();
    }

    // Nine significant digits are always enough to round-trip a finite float, so this loop always
    // ends with a match for finite values. For 1e10f the first try, "1e+10", already matches.
    for (int digits = 1; digits <= 9 && ! found; ++digits)
    {
        // A precision of digits - 1 after the point gives exactly that many significant digits.
        std::snprintf (text, sizeof (text), "%.*e", digits - 1, (double) value);
        found = readsBack();
    }

    // A Turtle decimal needs a point: "2" would be an integer.
    juce::String result (text);

    // 20000.0f prints as "20000" and becomes "20000.0", while "1e+10" and "0.1" are left as they
    // are.
    if (! result.containsAnyOf (".eE"))
        result << ".0";

    return result;
}

//==============================================================================
juce::Result writeManifestTtl (juce::AudioProcessor& processor, const juce::File& libraryPath)
{
    // The file name is escaped into a relative URI, which resolves against the manifest's folder,
    // where write() puts every file.
    const auto binary = "<" + juce::URL::addEscapeChars (libraryPath.getFileName(), false) + ">";
    // Reading the programs briefly changes the processor's program; see readPrograms for how its
    // state is restored.
    const auto programs = readPrograms (processor);
    const auto& parameters = processor.getParameters();

    juce::String manifest;
    manifest << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix owl:   <http://www.w3.org/2002/07/owl#> .\n"
                "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";

    // One plug-in per channel configuration, the stereo one first.
    for (const auto& configuration : getChannelConfigurations())
        manifest << "\n"
                    "<" << getPluginUri (configuration) << ">\n"
                    "\ta lv2:Plugin ;\n"
                    "\tlv2:binary " << binary << " ;\n"
                    "\trdfs:seeAlso <" << dspFileName (configuration) << "> .\n";

    // The UI entry appears only when there is an editor, just as writeUiTtl writes ui.ttl only
    // then.
    if (processor.hasEditor())
        manifest << "\n"
                    "<" << uiUri << ">\n"
                    "\ta ui:X11UI ;\n"
                    "\tlv2:binary " << binary << " ;\n"
                    "\trdfs:seeAlso <ui.ttl> .\n";

    // The state key of the programs.
    manifest << "\n"
                "<" << programKeyUri << ">\n"
                "\ta rdf:Property ,\n"
                "\t\towl:DatatypeProperty ;\n"
                "\trdfs:label \"program\" ;\n"
                "\trdfs:comment \"The number of the plug-in program that a preset loads.\" ;\n"
                "\trdfs:range xsd:int .\n";

    // The programs as presets of every plug-in (they name the ports by symbol,
    // which all plug-ins share): here their labels and program numbers (the state
    // line as the framework writes it, which tools read, before the list of
    // plug-ins), in presets.ttl their port values, which hosts load with the preset.
    juce::String appliesTo;

    // Built once and reused by every preset; two configurations give "\tlv2:appliesTo <A>
    // ,\n\t\t<B>".
    for (const auto& configuration : getChannelConfigurations())
        appliesTo << (appliesTo.isEmpty() ? "\tlv2:appliesTo " : " ,\n\t\t") << "<" << getPluginUri (configuration) << ">";

    // The categories of the factory presets as banks, in the programs' order: hosts
    // that know banks (jalv) list each category's presets together. The presets keep
    // their URIs, which hosts store in sessions (Ardour shows the current preset
    // by it when a session reopens).
    juce::StringArray banks;

    // Banks take the order in which their categories first appear among the programs. Programs at
    // the top level add none, and repeats are skipped.
    for (const auto& program : programs)
        if (program.bank.isNotEmpty() && ! banks.contains (program.bank))
            banks.add (program.bank);

    // Programs in Halls, Rooms and then Halls again give two banks: Halls as bank1 and Rooms as
    // bank2.
    for (int b = 0; b < banks.size(); ++b)
        manifest << "\n"
                    "<" << bankUri (b) << ">\n"
                    "\ta pset:Bank ;\n"
                    "\trdfs:label " << quoted (banks[b]) << " .\n";

    juce::String presets;
    presets << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n";

    // Preset i is named presetUri(i) but stores i itself under the program key, so preset1 loads
    // program 0.
    for (size_t i = 0; i < programs.size(); ++i)
    {
        const auto uri = "<" + presetUri ((int) i) + ">";

        manifest << "\n" << uri << "\n"
                    "\ta pset:Preset ;\n"
                    "\trdfs:label " << quoted (programs[i].name) << " ;\n"
                    "\tstate:state [ <" << programKeyUri << "> \"" << (int) i << "\"^^xsd:int ] ;\n";

        if (programs[i].bank.isNotEmpty())
            manifest << "\tpset:bank <" << bankUri (banks.indexOf (programs[i].bank)) << "> ;\n";

        manifest << "\trdfs:seeAlso <presets.ttl> ;\n"
                 << appliesTo << " .\n";

        presets << "\n" << uri << "\n"
                   "\tlv2:port ";

        // Values and symbols both follow getParameters() order, so value p belongs to parameter
        // p's port.
        for (int p = 0; p < parameters.size(); ++p)
            presets << (p == 0 ? "[\n" : " , [\n")
                    << "\t\tlv2:symbol " << quoted (portSymbol (*parameters[p])) << " ;\n"
                    << "\t\tpset:value " << toTurtleNumber (programs[i].values[(size_t) p]) << "\n"
                    << "\t]";

        presets << " .\n";
    }

    // The manifest is written first; if it fails, presets.ttl is left alone and the failure is
    // returned.
    if (auto result = write (libraryPath, "manifest.ttl", manifest); result.failed())
        return result;

    return write (libraryPath, "presets.ttl", presets);
}

//==============================================================================
namespace
{
/** The description of the configuration's plug-in. */
juce::String describePlugin (juce::AudioProcessor& processor, const ChannelConfiguration& configuration)
{
    // Audio port indexes are computed below, with inputs first and outputs after them; every other
    // port takes its index from this layout.
    const PortLayout layout { configuration.numInputs, configuration.numOutputs };
    const auto pluginUri = getPluginUri (configuration);
    const auto& parameters = processor.getParameters();
    // The version's second and third dot-separated parts become the minor and micro versions:
    // "1.4.2" gives 4 and 2, and a missing part reads as an empty string and so as 0.
    const auto versionParts = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");

    juce::String ttl;
    ttl << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
           "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
           "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
           "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
           "\n";

    // The main buses as port groups, each of the class that names its speakers.
    for (const auto isInput : { true, false })
        ttl << "<" << groupUri (configuration, isInput) << ">\n"
               "\ta pg:" << (isInput ? "InputGroup" : "OutputGroup") << " ,\n"
               "\t\t" << getGroupClass (isInput ? configuration.numInputs : configuration.numOutputs) << " ;\n"
               "\tlv2:name " << quoted (getLayoutName (isInput ? configuration.numInputs : configuration.numOutputs)
                                        + (isInput ? " Input" : " Output")) << " ;\n"
               "\tlv2:symbol \"" << (isInput ? "input_group_1" : "output_group_1") << "\" .\n\n";

    // The plug-in's own statement starts here and runs until the closing " ." written after the
    // last port.
    ttl << "<" << pluginUri << ">\n"
           "\ta lv2:ReverbPlugin ,\n"
           "\t\tlv2:Plugin ,\n"
           "\t\tdoap:Project ;\n"
           "\tdoap:name " << quoted (getPluginName (configuration)) << " ;\n"
           "\tdoap:description " << quoted (JucePlugin_Desc) << " ;\n"
           "\tlv2:minorVersion " << versionParts[1].getIntValue() << " ;\n"
           "\tlv2:microVersion " << versionParts[2].getIntValue() << " ;\n"
           "\tdoap:maintainer [\n"
           "\t\ta foaf:Person ;\n"
           "\t\tfoaf:name " << quoted (JucePlugin_Manufacturer) << " ;\n"
           "\t\tfoaf:homepage <" << JucePlugin_ManufacturerWebsite << ">";

    // A mailbox is added only when the manufacturer's email macro is not empty.
    if (juce::String email (JucePlugin_ManufacturerEmail); email.isNotEmpty())
        ttl << " ;\n\t\tfoaf:mbox <mailto:" << email << ">";

    ttl << "\n\t] ;\n"
           "\tdoap:release [\n"
           "\t\ta doap:Version ;\n"
           "\t\tdoap:revision " << quoted (JucePlugin_VersionString) << "\n"
           "\t] ;\n";

    // ui:ui points at the same UI URI that the manifest and ui.ttl use.
    if (processor.hasEditor())
        ttl << "\tui:ui <" << uiUri << "> ;\n";

    // The options (the maximum block length) and the bounded block length are
    // used when given: without them the instance prepares for the engine's
    // longest block and runs longer ones in portions.
    ttl << "\tlv2:optionalFeature lv2:hardRTCapable ,\n"
           "\t\topts:options ,\n"
           "\t\tbufs:boundedBlockLength ;\n"
           "\tlv2:requiredFeature urid:map ;\n"
           "\tlv2:extensionData state:interface ;\n"
           "\topts:supportedOption bufs:maxBlockLength ;\n";

    ttl << "\tpg:mainInput <" << groupUri (configuration, true) << "> ;\n"
           "\tpg:mainOutput <" << groupUri (configuration, false) << "> ;\n"
           "\tlv2:port";

    // Every port section below calls beginPort, so the first port opens with " [" and every later
    // one with " , [", whichever loop writes it.
    bool first = true;
    const auto beginPort = [&] { ttl << (first ? " [\n" : " , [\n"); first = false; };

    // Audio ports, named after the speakers where the engine places their channels.
    for (const auto isInput : { true, false })
    {
        // One audio port per speaker in the layout; channel c takes speaker c's name and
        // designation.
        const auto speakers = getSpeakers (isInput ? layout.numAudioInputs : layout.numAudioOutputs);

        for (int c = 0; c < (int) speakers.size(); ++c)
        {
            const auto& speaker = speakers[(size_t) c];

            beginPort();
            ttl << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " ,\n"
                   "\t\t\tlv2:AudioPort ;\n"
                   "\t\tlv2:index " << (isInput ? c : layout.numAudioInputs + c) << " ;\n"
                   "\t\tlv2:symbol \"" << (isInput ? "audio_in_" : "audio_out_") << (c + 1) << "\" ;\n"
                   "\t\tlv2:name " << quoted (speaker.name + (isInput ? " In" : " Out")) << " ;\n"
                   "\t\tpg:group <" << groupUri (configuration, isInput) << ">";

            // A speaker without a designation gets none, and hosts see only its name.
            if (speaker.designation.isNotEmpty())
                ttl << " ;\n\t\tlv2:designation " << speaker.designation;

            ttl << "\n\t]";
        }
    }

    // The event ports carry transport positions in and state-change notes out;
    // the input still takes patch:Set for the parameters by their former property
    // URIs. Room for every parameter's message in one block, as the wrapper asks.
    const int eventBufferSize = parameters.size() * 72 + 8192;

    // Both event ports are marked lv2:control; only the input declares support for patch messages
    // and time positions.
    beginPort();
    ttl << "\t\ta lv2:InputPort ,\n"
           "\t\t\tatom:AtomPort ;\n"
           "\t\trsz:minimumSize " << eventBufferSize << " ;\n"
           "\t\tatom:bufferType atom:Sequence ;\n"
           "\t\tatom:supports patch:Message ,\n"
           "\t\t\ttime:Position ;\n"
           "\t\tlv2:designation lv2:control ;\n"
           "\t\tlv2:index " << layout.eventInput() << " ;\n"
           "\t\tlv2:symbol \"in\" ;\n"
           "\t\tlv2:name \"In\"\n"
           "\t]";

    beginPort();
    ttl << "\t\ta lv2:OutputPort ,\n"
           "\t\t\tatom:AtomPort ;\n"
           "\t\trsz:minimumSize " << eventBufferSize << " ;\n"
           "\t\tatom:bufferType atom:Sequence ;\n"
           "\t\tlv2:designation lv2:control ;\n"
           "\t\tlv2:index " << layout.eventOutput() << " ;\n"
           "\t\tlv2:symbol \"out\" ;\n"
           "\t\tlv2:name \"Out\"\n"
           "\t]";

    beginPort();
    // Reported as an integer count of frames and kept off the GUI; being connectionOptional, the
    // host need not connect it.
    ttl << "\t\ta lv2:OutputPort ,\n"
           "\t\t\tlv2:ControlPort ;\n"
           "\t\tlv2:designation lv2:latency ;\n"
           "\t\tlv2:index " << layout.latency() << " ;\n"
           "\t\tlv2:symbol \"latency\" ;\n"
           "\t\tlv2:name \"Latency\" ;\n"
           "\t\tlv2:portProperty lv2:reportsLatency ,\n"
           "\t\t\tlv2:integer ,\n"
           "\t\t\tlv2:connectionOptional ,\n"
           "\t\t\tpprop:notOnGUI ;\n"
           "\t\tunits:unit units:frame\n"
           "\t]";

    // freeWheeling is written first, with default 0.0, and enabled second, with default 1.0; both
    // are toggles from 0.0 to 1.0.
    for (const auto isEnabled : { false, true })
    {
        beginPort();
        ttl << "\t\ta lv2:InputPort ,\n"
               "\t\t\tlv2:ControlPort ;\n"
               "\t\tlv2:designation lv2:" << (isEnabled ? "enabled" : "freeWheeling") << " ;\n"
               "\t\tlv2:index " << (isEnabled ? layout.enabled() : layout.freeWheeling()) << " ;\n"
               "\t\tlv2:symbol \"" << (isEnabled ? "enabled" : "freeWheeling") << "\" ;\n"
               "\t\tlv2:name \"" << (isEnabled ? "Enabled" : "Free Wheeling") << "\" ;\n"
               "\t\tlv2:default " << (isEnabled ? "1.0" : "0.0") << " ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled ,\n"
               "\t\t\tlv2:connectionOptional ,\n"
               "\t\t\tpprop:notOnGUI\n"
               "\t]";
    }

    // One control port per host parameter; its default is the parameter's host
    // default, the value the instance starts with (the program it loads), as
    // the VST3 reports it, so that the host starts in step with it.
    for (int p = 0; p < parameters.size(); ++p)
    {
        const auto& parameter = *parameters[p];
        // The range and the default both pass through toTurtleNumber, so the written bounds read
        // back as exactly the same floats.
        const auto range = getPlainRange (parameter);

        beginPort();
        ttl << "\t\ta lv2:InputPort ,\n"
               "\t\t\tlv2:ControlPort ;\n"
               "\t\tlv2:index " << (layout.firstParameter() + p) << " ;\n"
               "\t\tlv2:symbol " << quoted (portSymbol (parameter)) << " ;\n"
               "\t\tlv2:name " << quoted (parameter.getName (1024)) << " ;\n"
               "\t\tlv2:default " << toTurtleNumber (getPlainDefaultValue (parameter)) << " ;\n"
               "\t\tlv2:minimum " << toTurtleNumber (range.getStart()) << " ;\n"
               "\t\tlv2:maximum " << toTurtleNumber (range.getEnd());

        const auto unit = getPortUnit (parameter);
        // Only a parameter named exactly "ERType" receives the model names as scale points.
        const auto* models = parameter.getName (1024) == "ERType" ? earlyReflectionModelNames() : nullptr;

        // Only one property applies, in this order: toggled for booleans, integer enumeration for
        // the model choice, and logarithmic for Hz ranges that start above zero. A range of 20 to
        // 20000 Hz is logarithmic; one from 0 Hz is not.
        if (parameter.isBoolean())
            ttl << " ;\n\t\tlv2:portProperty lv2:toggled";
        else if (models != nullptr)
            ttl << " ;\n\t\tlv2:portProperty lv2:integer ,\n\t\t\tlv2:enumeration";
        else if (unit == "Hz" && range.getStart() > 0.0f)
            ttl << " ;\n\t\tlv2:portProperty pprop:logarithmic";

        // Ports with no unit text get no units:unit line.
        if (const auto unitTurtle = getUnitTurtle (unit); unitTurtle.isNotEmpty())
            ttl << " ;\n\t\tunits:unit " << unitTurtle;

        // Scale point i is labelled with model i's name and has value i, matching the order of the
        // model values.
        if (models != nullptr)
            for (int i = 0; i < models->size(); ++i)
                ttl << (i == 0 ? " ;\n\t\tlv2:scalePoint [\n" : " , [\n")
                    << "\t\t\trdfs:label " << quoted ((*models)[i]) << " ;\n"
                    << "\t\t\trdf:value " << toTurtleNumber ((float) i) << "\n"
                    << "\t\t]";

        ttl << "\n\t]";
    }

    // This period closes the plug-in statement opened above.
    ttl << " .\n";
    return ttl;
}
} // namespace

juce::Result writeDspTtl (juce::AudioProcessor& processor, const juce::File& libraryPath)
{
    // One file per configuration, in order; the first failure stops the loop, and files already
    // written stay.
    for (const auto& configuration : getChannelConfigurations())
        if (auto result = write (libraryPath, dspFileName (configuration), describePlugin (processor, configuration)); result.failed())
            return result;

    return juce::Result::ok();
}

//==============================================================================
juce::Result writeUiTtl (juce::AudioProcessor& processor, const juce::File& libraryPath)
{
    // Without an editor, nothing is written and the result is success.
    if (! processor.hasEditor())
        return juce::Result::ok();

    const bool resizable = [&]
    {
        // The editor exists only long enough to answer isResizable; unique_ptr destroys it when
        // the lambda returns.
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        return editor != nullptr && editor->isResizable();
    }();

    juce::String ttl;
    // A resizable editor offers ui:resize, and any other offers ui:noUserResize.
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
           "\n"
           "<" << uiUri << ">\n"
           "\ta ui:X11UI ;\n"
           "\tlv2:extensionData ui:idleInterface ,\n"
           "\t\topts:interface ,\n"
           "\t\tui:resize ;\n"
           "\tlv2:requiredFeature ui:idleInterface ,\n"
           "\t\turid:map ,\n"
           "\t\tui:parent ,\n"
           "\t\t<http://lv2plug.in/ns/ext/instance-access> ;\n"
           "\tlv2:optionalFeature " << (resizable ? "ui:resize" : "ui:noUserResize") << " ,\n"
           "\t\tui:touch ,\n"
           "\t\topts:options ;\n"
           "\topts:supportedOption ui:scaleFactor ,\n"
           "\t\tparam:sampleRate .\n";

    // Written into the library's folder, where the manifest's "rdfs:seeAlso <ui.ttl>" looks for
    // it.
    return write (libraryPath, "ui.ttl", ttl);
}
} // namespace zarn::lv2
