#include "ModulationGenerator.h"

#include "SignalGenerator.h"

#include <cmath>
#include <cstdint>

namespace zarn::audio
{
ModulationGenerator::ModulationGenerator() = default;

void ModulationGenerator::setFormat (int channels, double rateHz)
{
    numChannels = channels > 0 ? channels : 0;
    sampleRate = rateHz;
    channelPointers.assign ((std::size_t) numChannels, nullptr);
}

void ModulationGenerator::setModulation (ModulationType newType, float newOffset, float newRate, float newDepth,
                                         float newPhase, float correlation)
{
    type = newType;
    offset = newOffset;
    rate = newRate;
    depth = newDepth;
    phase = newPhase;

    // The low pass's noise bandwidth is about 1.11 * rate: this level gives a
    // low-passed deviation near 0.21 * depth at every rate.
    const float twiceRate = rate + rate;
    const auto level = (float) (std::sqrt (sampleRate / (double) twiceRate) * 0.2);
    noise.initialize (numChannels, NoiseGenerator::gaussianDistribution, level, correlation);

    // The start fraction of the seed range; out-of-range products wrap modulo 2^32.
    const float scaled = phase * 4294967296.0f;
    std::uint32_t startSeed = 0;

    if (std::isfinite (scaled) && std::fabs (scaled) < 9.2e18f)
        startSeed = (std::uint32_t) (std::int64_t) scaled;

    noise.setSeed (startSeed);

    // Designed into storage of the right size: a rate change while audio runs
    // allocates nothing.
    lowPassDesign.designLowPass (rate, sampleRate);
    lowPass.setFilter (numChannels, lowPassDesign);
}

void ModulationGenerator::reserve (int maxBlockSize)
{
    const auto previousSamples = output.getNumSamples();
    output.ensureDimensions (numChannels, maxBlockSize > 0 ? maxBlockSize : 0);
    output.ensureDimensions (numChannels, previousSamples);
}

Signal32 ModulationGenerator::generate (int n)
{
    if (numChannels < 1)
        return {};

    output.ensureDimensions (numChannels, n > 0 ? n : 0);

    for (int c = 0; c < numChannels; ++c)
        channelPointers[(std::size_t) c] = output.getChannelData (c);

    generate (channelPointers.data(), n);
    return output;
}

void ModulationGenerator::generate (float* const* channels, int n) noexcept
{
    if (numChannels < 1 || n < 1)
        return;

    int produced = 0; // channels written by the source; the rest are silent

    // Random modulation needs a setModulation after the last setFormat; until
    // then the channels stay silent.
    if (type == randomModulation && noise.getNumChannels() == numChannels && lowPass.getNumChannels() == numChannels)
    {
        noise.generate (channels, n);

        for (int c = 0; c < numChannels; ++c)
            vec::mulC (depth, channels[c], n);

        lowPass.process (channels, channels, numChannels, n);
        produced = numChannels;
    }
    else if (type == sineModulation && depth != 0.0f)
    {
        SignalGenerator<float>::generateTone (channels[0], n, (float) sampleRate, depth, rate, phase);

        for (int c = 1; c < numChannels; ++c)
            vec::copy (channels[0], channels[c], n);

        produced = numChannels;
    }

    for (int c = produced; c < numChannels; ++c)
        vec::zero (channels[c], n);

    // Limit to [-depth, depth] (a NaN ends at -depth, never passes through), then offset.
    const float low = -depth;
    const float high = depth;

    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];

        for (int i = 0; i < n; ++i)
        {
            float v = x[i] > low ? x[i] : low;
            v = v < high ? v : high;
            x[i] = v;
        }

        if (offset != 0.0f)
            for (int i = 0; i < n; ++i)
                x[i] += offset;
    }
}
} // namespace zarn::audio
