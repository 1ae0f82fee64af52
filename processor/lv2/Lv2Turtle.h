#pragma once

// The LV2 bundle's description, written by the build (the framework's helper
// program loads the new plug-in and asks it): manifest.ttl (the plug-ins, one
// per channel configuration, their UI and the programs as presets of every
// plug-in, with their program numbers and categories as banks), presets.ttl
// (each program's port values), one file per plug-in (class, maker, features,
// ports; dsp.ttl for the stereo one, dsp-<inputs>in-<outputs>out.ttl for the
// others) and ui.ttl (the UI's features).
//
// These replace the framework's writers, which class every effect as a plain
// lv2:Plugin, give no units, describe the parameters as LV2 parameters rather
// than the control ports the guarded wrapper offers (Lv2ParameterPorts.h),
// leave an empty maker e-mail and use terms that the LV2 vocabularies do not
// allow where they stand (lv2:portProperty on a parameter, a feature listed as
// extension data and the reverse, an undeclared state key).

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarn::lv2
{
/** The writers' signature is the framework's: the processor, freshly created, and
    the plug-in's library file, beside which the files are written. */
juce::Result writeManifestTtl (juce::AudioProcessor& processor, const juce::File& libraryPath);
juce::Result writeDspTtl (juce::AudioProcessor& processor, const juce::File& libraryPath);
juce::Result writeUiTtl (juce::AudioProcessor& processor, const juce::File& libraryPath);

/** The Turtle term of a parameter's unit text: an LV2 unit for the units the
    product uses ("dB", "sec", "%", "Hz", "ms"), a unit of its own for the
    equaliser's slopes ("dB/oct") and for any other text, nothing for an empty one. */
juce::String getUnitTurtle (const juce::String& unit);

/** A port symbol from a parameter name: letters, digits and "_" only, not
    starting with a digit. */
juce::String toPortSymbol (const juce::String& name);

/** The shortest decimal text that reads back as exactly the same float. */
juce::String toTurtleNumber (float value);
} // namespace zarn::lv2
