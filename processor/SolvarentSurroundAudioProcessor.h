#pragma once

// Solvarent Surround's processor: the product's 26 host parameters over the
// reverb engine, its names, and its tail length.

#include "BasePlugInProcessor.h"

namespace SolvarentSurroundConstants
{
extern const char* const bundleName;
extern const char* const plugInName;
extern const char* const plugInVersion;

/** The four-character plug-in code 'ZSOL'. */
constexpr juce::uint32 plugInCode = ((juce::uint32) 'Z' << 24) | ((juce::uint32) 'S' << 16)
                                    | ((juce::uint32) 'O' << 8) | (juce::uint32) 'L';
} // namespace SolvarentSurroundConstants

class SolvarentSurroundAudioProcessor : public BasePlugInProcessor
{
public:
    /** Public index = engine index of the parameters that the tail length depends on. */
    enum TailParameters
    {
        reverbTimeParameter = 2,
        lowBoostParameter = 3,
        preDelayParameter = 6
    };

    /** Takes ownership of the engine, which must have the product's 26 parameters. */
    explicit SolvarentSurroundAudioProcessor (zarn::audio::BaseAudioProcessor* engine);
    ~SolvarentSurroundAudioProcessor() override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    /** The time the current settings take to decay by 60 dB after the input stops:
        the pre-delay plus the reverberation time, lengthened by a low-frequency
        boost above 100 %. Offline renders keep this much audio after the input. */
    double getTailLengthSeconds() const override;
};
