#pragma once

// A host state file, as the offline host's --state-out writes it (the
// framework's hosting state: for a VST3 its binary XML record with the
// component's and the controller's states, for an LV2 the Turtle text of a
// preset). It is read with a bound, and handed to a plug-in only once the
// plug-in has accepted it: a state that is not one, or that the plug-in
// refuses, changes nothing.
//
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarn::host
{
class HostState
{
public:
    /** The largest state file read: far above any state the plug-ins write,
        far below what the host can hold in memory. */
    static constexpr juce::int64 maxBytes = 64 * 1024 * 1024;

    /** Reads at most maxBytes from the file (a file, a device or a pipe); false,
        with an error that names the file and why, for a missing, unreadable,
        empty or larger file. */
    static bool read (const juce::File& file, juce::MemoryBlock& state, juce::String& error);

    /** Whether the plug-in takes the state, by its own answer: a VST3's
        component answers setState (and then holds the state); an LV2 is asked
        through an instance of its own (Lv2StateCheck), because the framework's
        LV2 hosting does not pass the answer on. False with the reason, the
        plug-in unchanged, otherwise. `lv2Bundle` is the LV2 plug-in's bundle
        folder. */
    static bool isAccepted (juce::AudioPluginInstance& plugin, const juce::File& lv2Bundle, const juce::MemoryBlock& state,
                            double sampleRate, int blockSize, juce::String& why);
};
} // namespace zarn::host
