/*
 * Default behaviour of the engine interface: setFormat stores and accepts any pair of formats, the
 * reported latency is zero, and every parameter call throws out_of_range, so an engine with
 * parameters has to override all three.
 */
#include "BaseAudioProcessor.h"

#include <stdexcept>

namespace zarn::audio
{
bool BaseAudioProcessor::setFormat (const AudioFormat& input, const AudioFormat& output)
{
    inputFormat = input;
    outputFormat = output;
    return true;
}

void BaseAudioProcessor::getProcessingInfo (ProcessingInfo& info)
{
    info.outputDelay = 0;
    info.additionalLatency = 0;
}

void BaseAudioProcessor::getParameterRange (int, float&, float&)
{
    throw std::out_of_range ("Parameter index");
}

float BaseAudioProcessor::getParameterValue (int)
{
    throw std::out_of_range ("Parameter index");
}

void BaseAudioProcessor::setParameterValue (int, float, bool)
{
    throw std::out_of_range ("Parameter index");
}
} // namespace zarn::audio
