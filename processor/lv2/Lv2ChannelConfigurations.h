#pragma once

// The LV2 bundle's plug-ins: one per channel configuration.
//
// LV2 has no bus-layout negotiation: a plug-in's ports are fixed in its
// description, and a host such as Ardour runs as many copies of a plug-in as
// it needs to fill a track's channels. So that a surround track gets one
// instance running the engine in its layout, the bundle holds one plug-in per
// (inputs, outputs) pair the processor supports, in the plug-in's order of
// configurations (JucePlugin_PreferredChannelConfigurations), all from the one
// library: lv2_descriptor answers one descriptor per pair (the guarded copy of
// the wrapper, processor/Lv2ClientGuard.cmake) and the Turtle writers describe
// each (processor/lv2/Lv2Turtle.h).
//
// The stereo plug-in comes first and keeps the product's URI, its port symbols
// and indices, so that saved sessions and presets open unchanged. Every
// plug-in's audio ports are named after the speakers the engine places for
// their count (zarn::audio::AudioFormat); the instance gives the processor
// buses from which the engine takes exactly that layout.

#include <juce_audio_processors/juce_audio_processors.h>

#include "lv2/core/lv2.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zarn::lv2
{
struct ChannelConfiguration
{
    int numInputs = 2;
    int numOutputs = 2;

    bool operator== (const ChannelConfiguration& other) const noexcept
    {
        return numInputs == other.numInputs && numOutputs == other.numOutputs;
    }

    bool operator!= (const ChannelConfiguration& other) const noexcept { return ! (*this == other); }
};

/** Every configuration, in the plug-in's order: the stereo one first. */
const std::vector<ChannelConfiguration>& getChannelConfigurations();

/** The plug-in's URI: the product's own (JucePlugin_LV2URI) for the first
    configuration, "<product URI>:<inputs>in-<outputs>out" for every other. */
juce::String getPluginUri (const ChannelConfiguration& configuration);

/** The configuration of one of the bundle's plug-in URIs; none for any other text. */
std::optional<ChannelConfiguration> findChannelConfiguration (const char* pluginUri);

/** The bundle's plug-in at index, one per configuration in their order (what
    lv2_descriptor answers): made by makeDescriptor from the plug-in's URI on the
    first call and kept, with the URIs, for the library's life. Null past the
    last, and when they cannot be made. */
const LV2_Descriptor* getDescriptor (std::uint32_t index, LV2_Descriptor (*makeDescriptor) (const char* pluginUri)) noexcept;

/** The name of the speaker layout the engine takes for a channel count, as users
    read it: "Mono", "Stereo", "2.1", "Quad", "5.0", "5.1", "7.0", "7.1". */
juce::String getLayoutName (int numChannels);

/** The plug-in's name in a host's list: the product's name and its layout,
    "Zarn Digital Solvarent Surround 5.1", "... Mono → Stereo". */
juce::String getPluginName (const ChannelConfiguration& configuration);

/** One channel's speaker, where the engine places it: the words of a port name
    ("Rear Left") and the term of the LV2 port-groups vocabulary (pg:rearLeft). */
struct Speaker
{
    juce::String name;
    juce::String designation;
};

/** The speakers of a channel count, in channel order. */
std::vector<Speaker> getSpeakers (int numChannels);

/** The port-groups class whose speakers are exactly those of the count
    (pg:MonoGroup, pg:StereoGroup, pg:FivePointZeroGroup, pg:FivePointOneGroup,
    pg:SevenPointOneGroup), pg:DiscreteGroup for any other layout. */
juce::String getGroupClass (int numChannels);

/** The bus layout from which the processor gives the engine its own layout for
    the count: mono and stereo by name; more channels as discrete channels, which
    the engine places by their count. The framework's surround sets would place
    some elsewhere: a centre where the engine has the LFE of 3 channels, the
    sides of 7 and 8 channels before their rears, the LFE in front. */
juce::AudioChannelSet getChannelSet (int numChannels);

/** Gives the processor's main buses the configuration; false when it refuses. */
bool applyChannelConfiguration (juce::AudioProcessor& processor, const ChannelConfiguration& configuration);
} // namespace zarn::lv2
