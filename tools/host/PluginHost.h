#pragma once

// A small offline plug-in host on the framework's own hosting classes: loads a
// VST3 bundle or an LV2 bundle (or URI), chooses its channel layout, sets
// parameters, programs and state, and renders audio through it block by block
// in non-real-time mode. The command-line tool and the host tests use it.
//
// Everything here runs on the calling thread, which must be the message thread
// (the thread that created the juce::ScopedJuceInitialiser_GUI).

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace zarn::host
{
class PluginHost
{
public:
    PluginHost();

    /** Loads a ".vst3" bundle, a ".lv2" bundle folder or an LV2 URI. On failure
        answers null and sets error. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& pathOrUri, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** The plug-in's URI from an LV2 bundle's manifest; empty if none is found. */
    static juce::String findLv2Uri (const juce::File& bundle);

private:
    juce::AudioPluginFormatManager formats;
};

/** The parameter whose name equals `nameOrIndex` (ignoring case), or whose index
    it is; null if none. */
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& nameOrIndex);

/** The plug-in's programs in its own order: element n is the index under which
    the framework's hosting offers the plug-in's program n. For a VST3 the two
    orders are the same. The framework lists an LV2's presets in no fixed order
    (it changes from run to run), so for an LV2 bundle the order comes from its
    manifest, which gives each preset its label and program number. Answers the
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
    - "@n": a normalised value n from 0 to 1;
    - one of the parameter's named values ("On", "Off", an enumeration's labels),
      compared without regard to case: the texts the plug-in shows for the steps
      of a discrete parameter whose texts are not numbers;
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

/** Main input and output channel counts: changes the layout to the canonical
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
    Input channels beyond the plug-in's inputs are ignored, missing ones are
    silent. The result has the plug-in's output channel count. */
juce::AudioBuffer<float> render (juce::AudioProcessor& plugin, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, double tailSeconds);

/** WAV files: reads any format the framework reads; writes 32-bit float, into a
    folder that exists only, replacing an existing file only once complete. */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   juce::String& error);

/** Largest magnitude over all channels; NaN if any sample is not finite. */
float peakLevel (const juce::AudioBuffer<float>& buffer);
} // namespace zarn::host
