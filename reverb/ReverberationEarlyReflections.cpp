// The engine's early reflections: the selected model rendered for the current
// speaker layouts, shaped by the output equaliser with zero phase, scaled by
// the early-reflection level and installed into the matrix convolution.

#include "Reverberation.h"

#include "EarlyReflectionModels.h"
#include "OutputEqualizer.h"

#include "dsp/MathEx.h"

namespace zarn::audio
{
Signal32 Reverberation::createEnvelopedNoise (int inputChannel, float attack, float decay, float directivity, unsigned& seed)
{
    return EarlyReflectionModels::createEnvelopedNoise (inputFormat, outputFormat, inputChannel, attack, decay, directivity, seed);
}

void Reverberation::updateEarlyReflections()
{
    const auto* model = EarlyReflectionModels::getModel ((int) getParameterValue (ERType));

    if (model == nullptr || inputFormat.numChannels < 1 || outputFormat.numChannels < 1)
        return;

    // Everything up to the install runs without an engine lock, in this call's
    // own buffers; the audio thread keeps convolving with the previous set.
    EarlyReflectionSettings settings;
    settings.roomSize = getParameterValue (RoomSize);
    settings.reverbTime = getParameterValue (ReverbTime);
    settings.erLevel = getParameterValue (ERLevel);

    std::vector<Signal32> responses = EarlyReflectionModels::render (*model, settings, inputFormat, outputFormat);

    const double fs = inputFormat.sampleRate;
    const int equalizerLength = MathEx::findNearestPowerOfTwo ((int) (fs / 25.0));
    OutputEqualizer::applyFilter (responses, createEqualizerImpulseResponse (equalizerLength), true);

    const float level = MathEx::fromDecibel (settings.erLevel);
    std::int64_t samples = 0;

    for (auto& response : responses)
    {
        for (int c = 0; c < response.getNumChannels(); ++c)
            vec::mulC (level, response.getChannelData (c), response.getNumSamples());

        samples += (std::int64_t) response.getNumChannels() * response.getNumSamples();
    }

    ++earlyReflectionRebuilds;
    earlyReflectionSamples += samples;

    const int preparedBlockSize = blockSize;
    FirFilter prepared;
    configureConvolution (prepared, true);
    prepared.setMultipleIRs (responses, preparedBlockSize);

    {
        // Installed by pointer exchange under the early-reflection lock. A set of
        // the same shape (a level, decay or equaliser change) keeps the running
        // convolution's history; another shape starts from silence.
        std::lock_guard<std::recursive_mutex> er (erLock);
        erUpdating = true;

        if (! erFilter.exchangeResponses (prepared))
            erFilter.swap (prepared);

        if (blockSize != preparedBlockSize)
            erFilter.setInputBlockSize (blockSize);

        erUpdating = false;
    }

    // `prepared` now holds the previous set and is released here, outside the lock.
}
} // namespace zarn::audio
