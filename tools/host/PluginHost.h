#pragma once

// A small offline plug-in host on the framework's own hosting classes: loads a
// VST3 bundle or an LV2 bundle (or URI), chooses its channel layout, sets
// parameters, programs and state, and renders audio through it block by block
// in non-real-time mode. The command-line tool and the host tests use it. Its
// LV2 hosting is the framework's, guarded so that a bundle given by path is the
// one loaded (Lv2HostingGuard.cmake).
//
// Everything here runs on the calling thread, which must be the message thread
// (the thread that created the juce::ScopedJuceInitialiser_GUI).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zarn::host
{
/** Main-bus channel counts. */
struct ChannelLayout
{
    int inputs = 2;
    int outputs = 2;

    bool operator== (const ChannelLayout& other) const { return inputs == other.inputs && outputs == other.outputs; }
    bool operator!= (const ChannelLayout& other) const { return ! operator== (other); }
};

class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    /** Loads a ".vst3" bundle, a ".lv2" bundle folder or an LV2 URI, in the
        plug-in's own layout: a VST3 as it starts (stereo), an LV2 bundle's
        first plug-in (the stereo one of ours), an LV2 URI's plug-in in the
        layout it has. On failure answers null and sets error. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& pathOrUri, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** Loads it in the first of `layouts` that it offers: for a VST3 its main
        buses, for an LV2 bundle the bundle's plug-in with those channel
        counts. When it offers none of them, and always for an LV2 URI (whose
        plug-in has one layout), in its own layout. A bundle given by path is
        the one loaded, whatever copies of it are installed. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& pathOrUri, double sampleRate, int blockSize,
                                                     const std::vector<ChannelLayout>& layouts, juce::String& error);

    /** The folder of the LV2 bundle: the ".lv2" folder given, or for a URI the
        bundle where LV2 hosts find it, in the folders of LV2_PATH or else in
        ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2, the first that holds it.
        A file that does not exist for anything else. */
    static juce::File findLv2Bundle (const juce::String& pathOrUri);

    /** Whether the text names an LV2 plug-in by URI rather than a bundle by path. */
    static bool isUri (const juce::String& pathOrUri);

private:
    juce::LV2PluginFormat& lv2FormatFor (const juce::File& bundle);

    juce::VST3PluginFormat vst3;
    // One per bundle folder: a lilv world holds one plug-in per URI, so two
    // copies of a bundle never share one.
    std::map<juce::String, std::unique_ptr<juce::LV2PluginFormat>> lv2Formats;
};

/** The plug-in's main-bus channel counts. */
ChannelLayout getLayout (const juce::AudioProcessor& plugin);

/** The parameter whose name equals `nameOrIndex` (ignoring case), or whose index
    it is; null if none. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& nameOrIndex);

/** The plug-in's programs in its own order: element n is the index under which
    the framework's hosting offers the plug-in's program n. For a VST3 the two
    orders are the same. The framework lists an LV2's presets in no fixed order
    (it changes from run to run), so for an LV2 bundle (given by path or found
    by URI) the order comes from its manifest, which gives each preset its label
    and program number. Answers the
    hosting's own order when the bundle does not say. */
std::vector<int> programsInPlugInOrder (juce::AudioProcessor& plugin, const juce::String& pathOrUri);

/** A parameter's value read from "Name=text", ready to be set. */
struct ParameterSetting
{
    juce::AudioProcessorParameter* parameter = nullptr;
    float normalized = 0.0f;
    juce::String note;  // not empty when the value was clamped into the parameter's range
};

/** Reads "Name=text" through what the hosted plug-in shows of the parameter, the
    same way for every format:
    - "@n": a normalised value n from 0 to 1; a switch is On from @0.5 and
      gets its end value, whatever the format;
    - one of the parameter's named values ("On", "Off", an enumeration's labels),
      compared without regard to case: the texts the plug-in shows for the steps
      of a discrete parameter whose texts are not numbers;
    - for such an enumeration (not a switch), the number of one of its values
      (a model's number), as the plug-in reads it: a number that lands between
      two named values ("2.5") is refused;
    - a number in plain decimal form ("-6", "2.5", ".5", "1e-3"), optionally
      followed by the unit the plug-in shows for the parameter (its label, or
      the text after the number in its value texts), for a parameter whose
      texts at both ends of its range are numbers. The plug-in reads the text,
      and the number it then shows must round to the number given: a text the
      plug-in reads otherwise is refused. A number outside the range the plug-in
      shows is clamped to the nearer end, and the note says so.
    Anything else ("abc", "4,5", "2.5 min", "yes") answers false, with an error
    that names the parameter and the texts it takes. Nothing is set. */
bool readAssignment (juce::AudioProcessor& plugin, const juce::String& assignment, ParameterSetting& setting,
                     juce::String& error);

/** The texts readAssignment takes for a parameter, for messages: "a number from
    0.10 to 32.00, with or without its unit "sec", or @0 to @1 ...". */
juce::String describeAcceptedTexts (const juce::AudioProcessorParameter& parameter);

/** Reads "Name=text" as readAssignment does and sets the value. */
bool setParameter (juce::AudioProcessor& plugin, const juce::String& assignment, juce::String& error);

/** Main input and output channel counts: keeps the layout when it has them
    (an LV2 plug-in's layout is fixed), or else changes it to the canonical
    layouts of those counts. Call before prepare. */
bool setChannels (juce::AudioProcessor& plugin, int numInputs, int numOutputs);

/** Makes settings (state, program, parameters) reach the plug-in itself: prepares
    it, calls `apply`, processes one block of silence and releases it. The
    framework's LV2 hosting hands a parameter's new value to the plug-in's port
    only with the next block, and builds the plug-in afresh from its state in
    every prepareToPlay: a value set before a preparation, with no block in
    between, is lost. Parameters set here keep their values through render. */
void applySettings (juce::AudioProcessor& plugin, double sampleRate, int blockSize, const std::function<void()>& apply);

/** Makes the hosting's parameters read what the plug-in holds. The framework's
    VST3 hosting shows the values it set itself, and learns the values the
    plug-in changed on its own (a program's) only from a state it sets: the
    plug-in's own state is set again. */
void refreshParameterValues (juce::AudioProcessor& plugin);

/** Renders `input` through the plug-in: prepares it, processes the input and
    `tailSeconds` of silence after it in blocks of blockSize, and releases it.
    Input channel c feeds the plug-in's input c: channels beyond the plug-in's
    inputs are not used, inputs beyond the file's channels get silence. The
    result has the plug-in's output channel count. */
juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, double tailSeconds);

/** The level below which the output counts as silent when its tail is
    measured: -120 dBFS, the smallest step of a 20-bit file. */
constexpr float silentLevel = 1.0e-6f;

/** Renders `input` as render does, followed by the tail the plug-in makes:
    silence follows the input until the output has stayed below silentLevel
    for a second (longer than a reverb's pre-delay, in which it is silent too),
    for at most `longestTailSeconds`. The output then ends after its last
    sample at or above silentLevel, and never before the input's end. The
    length depends on the sound alone, not on the tail a plug-in reports
    (which the framework's LV2 hosting reports as 0), so a plug-in's formats
    give the same length. A plug-in whose output pauses for longer than a
    second (a long echo) needs a fixed tail. */
juce::AudioBuffer<float> renderWithTail (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                         double sampleRate, int blockSize, double longestTailSeconds);

/** Input files: WAV and AIFF (the formats the framework is built with here),
    in 8- to 32-bit integer PCM or 32-bit float. False with an error that names
    the file and says why: missing, a folder, unreadable, another format, an
    encoding not read (named: "64-bit float", "µ-law" ...), no samples, more
    than mostSamples, or a sample rate outside the range the plug-ins serve
    (PreparationLimits). A file that ends before the length its header claims
    is read as the frames it holds, and `note` (when given) says both lengths. */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error,
                    juce::String* note = nullptr);

/** Output files: 32-bit float WAV (FloatWavWriter), written where the path
    points (OutputTarget): a file into a folder that exists, replaced only once
    complete; a FIFO or a device in place. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   juce::String& error);

/** The most samples, over all channels, that the host holds in one buffer,
    read or rendered: nearly 4 GB of float samples (over an hour and a half of
    stereo at 48 kHz), within what a WAV file holds. The host renders from and
    into memory. */
constexpr juce::int64 mostSamples = 1'000'000'000;

/** What reaches the plug-in from a file of `fileChannels` channels, when the
    counts differ: "the file's channel 1 feeds input 1; input 2 gets silence".
    Empty when they are equal. */
juce::String describeChannelMapping (int fileChannels, int pluginInputs);

/** Largest magnitude over all channels; NaN if any sample is not finite. */
float peakLevel (const juce::AudioBuffer<float>& buffer);
} // namespace zarn::host
