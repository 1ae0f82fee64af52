#include "SolvarentSurroundAudioProcessor.h"

#include "SolvarentSurroundAudioProcessorEditor.h"

#include "dsp/DspCore.h"

#include "reverb/EarlyReflectionModels.h"
#include "reverb/Reverberation.h"

namespace SolvarentSurroundConstants
{
const char* const bundleName = "Solvarent Surround";
const char* const plugInName = "Solvarent Surround";
const char* const plugInVersion = "1.6.2";
} // namespace SolvarentSurroundConstants

namespace
{
struct PublicParameter
{
    const char* name;
    const char* unit;  // shown in the value texts
    float interval;
    const char* valueUnit = "";  // of the values, where the texts show no unit
};

// In public-index order; the public index is the engine's index.
constexpr PublicParameter publicParameters[] = {
    { "DryLevel", "dB", 0.1f },
    { "ReverbLevel", "dB", 0.1f },
    { "ReverbTime", "sec", 0.01f },
    { "LowBoost", "%", 1.0f },
    { "CrossOverFreq", "Hz", 1.0f },
    { "CutOffFreq", "Hz", 1.0f },
    { "PreDelay", "ms", 1.0f },
    { "RoomSize", "%", 0.1f },
    { "StereoSpread", "%", 0.1f },
    { "ModulationRate", "Hz", 0.1f },
    { "ModulationDepth", "%", 0.1f },
    { "ERLevel", "dB", 0.1f },
    { "ERType", "", 0.1f },
    { "PostHPCutOff", "", 1.0f, "Hz" },
    { "PostHPSlope", "", 0.1f, "dB/oct" },
    { "PostLSCutOff", "", 1.0f, "Hz" },
    { "PostLSGain", "", 0.1f, "dB" },
    { "PostLSSlope", "", 0.1f, "dB/oct" },
    { "PostHSCutOff", "", 1.0f, "Hz" },
    { "PostHSGain", "", 0.1f, "dB" },
    { "PostHSSlope", "", 0.1f, "dB/oct" },
    { "PostLPCutOff", "", 1.0f, "Hz" },
    { "PostLPSlope", "", 0.1f, "dB/oct" },
    { "BypassDrySignal", "", 1.0f },
    { "BypassLateReverb", "", 1.0f },
    { "BypassER", "", 1.0f },
};
} // namespace

SolvarentSurroundAudioProcessor::SolvarentSurroundAudioProcessor (zarn::audio::BaseAudioProcessor* engine_)
    : BasePlugInProcessor (engine_, SolvarentSurroundConstants::bundleName, SolvarentSurroundConstants::plugInName,
                           SolvarentSurroundConstants::plugInCode, SolvarentSurroundConstants::plugInVersion)
{
    int index = 0;

    for (const auto& p : publicParameters)
        parameters.add (new ParameterDescription (engine.get(), index++, p.name, p.unit, p.interval,
                                                  ParameterDescription::linearMapping, p.valueUnit));

    // Hosts show the early-reflection model by the name the window shows.
    for (int i = 0; i < zarn::audio::EarlyReflectionModels::numModels; ++i)
        parameters[zarn::audio::Reverberation::ERType]->valueNames.add (zarn::audio::EarlyReflectionModels::getModel (i)->name);

    createHostParameters();

    // Every program named "Default hall" is loaded in turn; the last one stays current.
    for (int i = 0; i < getNumPrograms(); ++i)
        if (getProgramName (i).equalsIgnoreCase ("Default hall"))
            setCurrentProgram (i);

    // Hosts show the values an instance starts with as the parameters' defaults:
    // a new instance then shows no control as changed, and resetting one in the
    // host gives the same value in every format (an LV2 port's default is this
    // same starting value).
    takeCurrentValuesAsHostDefaults();
}

SolvarentSurroundAudioProcessor::~SolvarentSurroundAudioProcessor() = default;

bool SolvarentSurroundAudioProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* SolvarentSurroundAudioProcessor::createEditor()
{
    return new SolvarentSurroundAudioProcessorEditor (this);
}

double SolvarentSurroundAudioProcessor::getTailLengthSeconds() const
{
    try
    {
        const double reverbTime = engine->getParameterValue (reverbTimeParameter);
        const double lowBoost = engine->getParameterValue (lowBoostParameter);
        const double preDelayMs = engine->getParameterValue (preDelayParameter);

        return preDelayMs / 1000.0 + reverbTime * juce::jmax (1.0, lowBoost / 100.0);
    }
    catch (const std::exception&)
    {
        return 0.0;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    zarn::audio::DspCore::initialize();

    return new SolvarentSurroundAudioProcessor (new zarn::audio::Reverberation());
}
