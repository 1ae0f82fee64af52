#pragma once

// Test helper for the equaliser widgets: a band definition in one call.

#include "EqualizerCurveEditor.h"

namespace graphtest
{
/** A band of the given type and shape; colour orange unless given. */
inline EqualizerCurveEditor::BandDefinition makeBand (int type, float frequency, float gain, float bandwidth = 1.0f,
                                                      float slope = 12.0f,
                                                      int channelMode = EqualizerCurveEditor::allChannels,
                                                      juce::Colour colour = juce::Colours::orange)
{
    EqualizerCurveEditor::BandDefinition b;
    b.type = type;
    b.frequency = frequency;
    b.gain = gain;
    b.bandwidth = bandwidth;
    b.slope = slope;
    b.channelMode = channelMode;
    b.colour = colour;
    return b;
}
} // namespace graphtest
