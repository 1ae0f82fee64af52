// The output equaliser of the engine: its magnitude from the ten equaliser
// parameters, the linear-phase response carried inside the early reflections,
// and the tail's random-phase output filter.

#include "Reverberation.h"

#include "OutputEqualizer.h"

namespace zarn::audio
{
namespace
{
    EqualizerSettings equalizerSettingsOf (Reverberation& engine)
    {
        EqualizerSettings s;
        s.highPassCutOff = engine.getParameterValue (Reverberation::PostHPCutOff);
        s.highPassSlope = engine.getParameterValue (Reverberation::PostHPSlope);
        s.lowShelfCutOff = engine.getParameterValue (Reverberation::PostLSCutOff);
        s.lowShelfGain = engine.getParameterValue (Reverberation::PostLSGain);
        s.lowShelfSlope = engine.getParameterValue (Reverberation::PostLSSlope);
        s.highShelfCutOff = engine.getParameterValue (Reverberation::PostHSCutOff);
        s.highShelfGain = engine.getParameterValue (Reverberation::PostHSGain);
        s.highShelfSlope = engine.getParameterValue (Reverberation::PostHSSlope);
        s.lowPassCutOff = engine.getParameterValue (Reverberation::PostLPCutOff);
        s.lowPassSlope = engine.getParameterValue (Reverberation::PostLPSlope);
        return s;
    }
} // namespace

Signal32 Reverberation::getEqFrequencyResponse (int numBins)
{
    return OutputEqualizer::getFrequencyResponse (equalizerSettingsOf (*this), inputFormat.sampleRate, numBins);
}

Signal32 Reverberation::createEqualizerImpulseResponse (int length)
{
    return OutputEqualizer::createImpulseResponse (equalizerSettingsOf (*this), inputFormat.sampleRate, length,
                                                   inputFormat.numChannels);
}

Signal32 Reverberation::applyFilter (const Signal32& signal, const Signal32& response)
{
    return OutputEqualizer::applyFilter (signal, response);
}

void Reverberation::updatePostProcessor()
{
    // Computed without any engine lock, in this call's own buffers: one filter
    // per output channel with the equaliser's magnitude and that channel's
    // random phases, its spectra prepared in a filter of its own.
    const int bins = phaseRandomization.getNumOfBins();

    if (bins < 2)
        return;

    const Signal32 responses = phaseRandomization.getCoefficients (getEqFrequencyResponse (bins));

    if (! responses.hasStorage() || responses.getNumChannels() != outputFormat.numChannels)
        return;

    ++tailFilterRebuilds;
    tailFilterSamples += (std::int64_t) responses.getNumChannels() * responses.getNumSamples();

    const int preparedBlockSize = blockSize;
    FirFilter prepared;
    configureConvolution (prepared, convertChannels);

    if (convertChannels)
    {
        // The up-mix folded into the filter: output o convolves internal
        // channel k with its own response weighted by the up-mix weight, so
        // that each internal channel is transformed once instead of every
        // output speaker's mix of them; speakers that take no tail (LFE) get
        // silent responses and cost nothing.
        std::vector<Signal32> matrix;
        const int length = responses.getNumSamples();

        for (int o = 0; o < outputFormat.numChannels; ++o)
        {
            Signal32 row (internalChannels, length, 0.0f);

            for (int k = 0; k < internalChannels; ++k)
            {
                const float w = upWeights[(std::size_t) o][(std::size_t) k];
                if (w > 0.0f)
                    vec::mulC (responses.getChannelData (o), w, row.getChannelData (k), length);
            }

            matrix.push_back (row);
        }

        prepared.setMultipleIRs (matrix, preparedBlockSize);
    }
    else
    {
        prepared.setImpulseResponse (responses, preparedBlockSize);
    }

    {
        // Installed by pointer exchange: the audio thread waits for nothing but
        // that. Responses of the same shape keep the running filter's history,
        // so the tail carries on without a gap.
        std::lock_guard<std::recursive_mutex> tail (tailLock);

        if (! postFilter.exchangeResponses (prepared))
            postFilter.swap (prepared);

        if (blockSize != preparedBlockSize)
            postFilter.setInputBlockSize (blockSize);
    }

    // `prepared` now holds the previous filter and is released here, outside the lock.
}
} // namespace zarn::audio
