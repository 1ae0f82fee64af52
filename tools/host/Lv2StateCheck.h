#pragma once

// Asks an LV2 plug-in whether it takes a host state (the Turtle text that the
// framework's LV2 hosting saves), before the state reaches the instance that
// renders. The framework hands a state to the plug-in through lilv, which
// ignores the plug-in's answer and then applies the port values in the state
// anyway, so a state the plug-in refuses would still change the instance. The
// check runs an instance of its own, in a lilv world that holds the bundle
// alone, and reads the answer of the plug-in's state interface (restore).
//
// Message thread only: the plug-in's instantiation and restore belong to its
// instantiation class of calls.

#include <juce_core/juce_core.h>

namespace zarn::host
{
class Lv2StateCheck
{
public:
    /** True when the plug-in `uri` of the bundle folder takes the state; false
        with the reason otherwise: not Turtle that lilv reads as a state, or
        refused by the plug-in's restore (with its status). */
    static bool accepts (const juce::File& bundle, const juce::String& uri, const juce::MemoryBlock& state,
                         double sampleRate, int blockSize, juce::String& why);
};
} // namespace zarn::host
