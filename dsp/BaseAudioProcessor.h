#pragma once

// The interface through which the plug-in processor drives its signal-processing
// engine. The processor writes maxBlockSize, then calls setFormat, reset and
// getProcessingInfo when the host prepares playback, and process once per block
// on the audio thread. Parameter operations may come from any host thread and
// from the editor.

#include "AudioFormat.h"
#include "Signal.h"

namespace zarn::audio
{
class BaseAudioProcessor
{
public:
    BaseAudioProcessor() = default;
    virtual ~BaseAudioProcessor() = default;

    BaseAudioProcessor (const BaseAudioProcessor&) = delete;
    BaseAudioProcessor& operator= (const BaseAudioProcessor&) = delete;

    /** Stores both formats; answers false when the engine cannot work with the pair. */
    virtual bool setFormat (const AudioFormat& input, const AudioFormat& output);

    virtual void getProcessingInfo (ProcessingInfo& info);

    /** Each throws std::out_of_range ("Parameter index") for an unknown index. */
    virtual void getParameterRange (int index, float& min, float& max);
    virtual float getParameterValue (int index);
    virtual void setParameterValue (int index, float value, bool effectuate);

    /** Completes the expensive consequences of parameter changes made with effectuate false. */
    virtual void effectuateParameterChanges() {}

    /** Clears the signal state; keeps parameters and formats. */
    virtual void reset() {}

    /** One block with inputFormat's channel count in; a block with outputFormat's
        channel count and the input's length out. */
    virtual Signal32 process (const Signal32& input) = 0;

    AudioFormat inputFormat;
    AudioFormat outputFormat;
    int maxBlockSize = -1;
};
} // namespace zarn::audio
