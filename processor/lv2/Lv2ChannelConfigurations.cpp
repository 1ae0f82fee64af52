/*
 * Derives the bundle's plug-ins from the processor's preferred channel pairs. Each pair gets a
 * URI, a display name, speaker port names with their port-groups terms, a group class and a bus
 * layout to apply to the processor. getChannelConfigurations builds the list once. getPluginUri
 * and findChannelConfiguration map between list entries and URIs, and getDescriptor keeps one
 * descriptor per entry in the same order, so an index, a URI and a configuration stay aligned.
 * getSpeakers reads the engine's speaker positions for a count, and getGroupClass matches their
 * designations against known groups.
 */
#include "Lv2ChannelConfigurations.h"

#include "dsp/AudioFormat.h"

#include <set>
#include <string>

namespace zarn::lv2
{
const std::vector<ChannelConfiguration>& getChannelConfigurations()
{
    // Built on the first call as a function-local static. Each element of the macro's list becomes
    // one {inputs, outputs} entry, in the macro's order.
    static const std::vector<ChannelConfiguration> configurations = []
    {
        constexpr short pairs[][2] { JucePlugin_PreferredChannelConfigurations };
        std::vector<ChannelConfiguration> result;

        for (const auto& pair : pairs)
            result.push_back ({ pair[0], pair[1] });

        return result;
    }();

    return configurations;
}

juce::String getPluginUri (const ChannelConfiguration& configuration)
{
    const juce::String productUri (JucePlugin_LV2URI);

    // Only the first entry keeps the bare product URI. A later {6, 6} entry gets the suffix
    // ":6in-6out".
    if (configuration == getChannelConfigurations().front())
        return productUri;

    return productUri + ":" + juce::String (configuration.numInputs) + "in-" + juce::String (configuration.numOutputs) + "out";
}

std::optional<ChannelConfiguration> findChannelConfiguration (const char* pluginUri)
{
    if (pluginUri == nullptr)
        return {};

    // A linear search that rebuilds each URI and compares it with the host's text read as UTF-8;
    // the first match is returned.
    for (const auto& configuration : getChannelConfigurations())
        if (getPluginUri (configuration) == juce::CharPointer_UTF8 (pluginUri))
            return configuration;

    return {};
}

const LV2_Descriptor* getDescriptor (std::uint32_t index, LV2_Descriptor (*makeDescriptor) (const char*)) noexcept
{
    struct Descriptors
    {
        std::vector<std::string> uris;
        std::vector<LV2_Descriptor> descriptors;
    };

    // If building the static throws, it stays uninitialised, this call answers null and the next
    // call tries again.
    try
    {
        // Built on the first call only, with that call's makeDescriptor; functions passed later
        // are ignored. Every URI is pushed before any descriptor is made, because a push can
        // reallocate the vector and move strings that descriptors already point into.
        static const Descriptors made = [makeDescriptor]
        {
            Descriptors result;

            for (const auto& configuration : getChannelConfigurations())
                result.uris.push_back (getPluginUri (configuration).toStdString());

            // The descriptors point into the URIs, which no longer move.
            for (const auto& uri : result.uris)
                result.descriptors.push_back (makeDescriptor (uri.c_str()));

            return result;
        }();

        // Indices follow getChannelConfigurations, so index 0 is the first configuration's
        // plug-in.
        return index < made.descriptors.size() ? &made.descriptors[index] : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

juce::String getLayoutName (int numChannels)
{
    static const char* const names[] = { "Mono", "Stereo", "2.1", "Quad", "5.0", "5.1", "7.0", "7.1" };

    // Counts 1 to 8 map to names[0] through names[7]: 6 gives "5.1". A count of 0, a negative
    // count or 9 gives text such as "9 channels".
    if (juce::isPositiveAndBelow (numChannels - 1, (int) std::size (names)))
        return names[numChannels - 1];

    return juce::String (numChannels) + " channels";
}

juce::String getPluginName (const ChannelConfiguration& configuration)
{
    juce::String name (JucePlugin_Name);
    name << " " << getLayoutName (configuration.numInputs);

    // Equal counts name the layout once. A 1-in, 2-out configuration adds a separator and then the
    // output layout: "<name> Mono <separator> Stereo".
    if (configuration.numOutputs != configuration.numInputs)
        name << " " << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) << " " << getLayoutName (configuration.numOutputs);

    return name;
}

std::vector<Speaker> getSpeakers (int numChannels)
{
    using zarn::audio::SpeakerPosition;

    std::vector<Speaker> speakers;
    int channel = 0;

    // One position per channel, in channel order. channel counts from 1, so an unplaced third
    // channel is named "Channel 3" with an empty designation.
    for (const auto& p : zarn::audio::AudioFormat (numChannels, 48000.0).speakerPositions)
    {
        ++channel;

        if (p.kind == SpeakerPosition::lfeSpeaker)
        {
            speakers.push_back ({ "LFE", "pg:lowFrequencyEffects" });
            continue;
        }

        // The listener at the origin faces +y: y = 1 front, 0 beside, -1 behind.
        const char* const side = p.x < 0.0f ? "Left" : p.x > 0.0f ? "Right" : "Centre";
        // The port name spells "Centre" and the port-groups term "Center"; x of exactly 0 picks
        // them.
        const char* const term = p.x < 0.0f ? "Left" : p.x > 0.0f ? "Right" : "Center";

        // Only speakers at z 0 that sit exactly at y 1, 0 or -1 get a term. Front gives pg:left,
        // pg:center or pg:right. Beside gives a term only off-centre, as pg:sideLeft. Behind gives
        // pg:rearLeft or similar.
        if (p.kind != SpeakerPosition::unassignedSpeaker && p.z == 0.0f && p.y == 1.0f)
            speakers.push_back ({ side, "pg:" + juce::String (term).toLowerCase() });
        else if (p.kind != SpeakerPosition::unassignedSpeaker && p.z == 0.0f && p.y == 0.0f && p.x != 0.0f)
            speakers.push_back ({ juce::String ("Side ") + side, juce::String ("pg:side") + term });
        else if (p.kind != SpeakerPosition::unassignedSpeaker && p.z == 0.0f && p.y == -1.0f)
            speakers.push_back ({ juce::String ("Rear ") + side, juce::String ("pg:rear") + term });
        else
            speakers.push_back ({ "Channel " + juce::String (channel), {} });
    }

    return speakers;
}

juce::String getGroupClass (int numChannels)
{
    struct Known
    {
        const char* groupClass;
        std::set<juce::String> designations;
    };

    static const Known known[] = {
        { "pg:MonoGroup", { "pg:center" } },
        { "pg:StereoGroup", { "pg:left", "pg:right" } },
        { "pg:FivePointZeroGroup", { "pg:left", "pg:center", "pg:right", "pg:rearLeft", "pg:rearRight" } },
        { "pg:FivePointOneGroup",
          { "pg:left", "pg:center", "pg:right", "pg:rearLeft", "pg:rearRight", "pg:lowFrequencyEffects" } },
        { "pg:SevenPointOneGroup",
          { "pg:left", "pg:center", "pg:right", "pg:sideLeft", "pg:sideRight", "pg:rearLeft", "pg:rearRight",
            "pg:lowFrequencyEffects" } },
    };

    std::set<juce::String> designations;
    size_t count = 0;

    // Duplicates collapse in the set, so count is compared with its size. Two channels both
    // designated pg:center make the set {pg:center}, equal to the mono group's, but a count of 2
    // sends them to pg:DiscreteGroup.
    for (const auto& speaker : getSpeakers (numChannels))
    {
        designations.insert (speaker.designation);
        ++count;
    }

    for (const auto& k : known)
        if (k.designations == designations && count == designations.size())
            return k.groupClass;

    return "pg:DiscreteGroup";
}

juce::AudioChannelSet getChannelSet (int numChannels)
{
    if (numChannels == 1)
        return juce::AudioChannelSet::mono();

    if (numChannels == 2)
        return juce::AudioChannelSet::stereo();

    return juce::AudioChannelSet::discreteChannels (numChannels);
}

bool applyChannelConfiguration (juce::AudioProcessor& processor, const ChannelConfiguration& configuration)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (getChannelSet (configuration.numInputs));
    layout.outputBuses.add (getChannelSet (configuration.numOutputs));

    // Besides setBusesLayout's answer, both channel totals must equal the configuration's counts
    // before true is returned.
    return processor.setBusesLayout (layout)
           && processor.getTotalNumInputChannels() == configuration.numInputs
           && processor.getTotalNumOutputChannels() == configuration.numOutputs;
}
} // namespace zarn::lv2
