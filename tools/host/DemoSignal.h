#pragma once

// The demo signal for listening to a reverb: stereo clicks, noise bursts and a
// sine sweep, each followed by room for the reverb to decay. Deterministic.

#include <juce_audio_basics/juce_audio_basics.h>

namespace zarn::host
{
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);
} // namespace zarn::host
