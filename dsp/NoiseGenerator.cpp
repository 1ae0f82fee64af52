#include "NoiseGenerator.h"

#include "Random.h"

#include <atomic>
#include <cmath>

namespace zarn::audio
{
namespace
{
// A distinct starting seed per initialisation, without touching the C
// library's shared rand() state.
unsigned freshSeed() noexcept
{
    static std::atomic<unsigned> counter { 0x2545f491u };
    unsigned s = counter.fetch_add (1u, std::memory_order_relaxed);
    return vec::randNext (s);
}
} // namespace

NoiseGenerator::NoiseGenerator()
{
    initialize (1, gaussianDistribution, 1.0f, 0.0f);
}

NoiseGenerator::NoiseGenerator (int channels, Distribution dist, float newLevel, float newCorrelation)
{
    initialize (channels, dist, newLevel, newCorrelation);
}

void NoiseGenerator::initialize (int channels, Distribution dist, float newLevel, float newCorrelation)
{
    distribution = dist;
    numChannels = channels > 0 ? channels : 0;
    level = newLevel;
    // Uniform noise on [-w, w) has deviation w / sqrt 3.
    halfWidth = std::sqrt (3.0f) * newLevel;
    correlation = newCorrelation > 0.0f ? (newCorrelation < 1.0f ? newCorrelation : 1.0f) : 0.0f;
    seed = freshSeed();
}

Signal32 NoiseGenerator::generate (int n)
{
    if (numChannels < 1)
        return {};

    Signal32 result (numChannels, n > 0 ? n : 0);

    if (n > 0)
    {
        std::vector<float*> channels ((std::size_t) numChannels);

        for (int c = 0; c < numChannels; ++c)
            channels[(std::size_t) c] = result.getChannelData (c);

        generate (channels.data(), n);
    }

    return result;
}

void NoiseGenerator::draw (float* dst, int n) noexcept
{
    if (distribution == uniformDistribution)
        vec::randUniform (dst, n, halfWidth, seed);
    else
        vec::randGauss (dst, n, level, seed);
}

void NoiseGenerator::skip (int n) noexcept
{
    if (distribution == uniformDistribution)
        vec::randUniformSkip (n, seed);
    else
        vec::randGaussSkip (n, seed);
}

void NoiseGenerator::generate (float* const* channels, int n) noexcept
{
    if (numChannels < 1 || n < 1)
        return;

    if (correlation == 1.0f)
    {
        draw (channels[0], n);

        for (int c = 1; c < numChannels; ++c)
            vec::copy (channels[0], channels[c], n);

        return;
    }

    // The reference draw comes first; it is only needed when mixed in.
    const unsigned referenceSeed = seed;
    skip (n);

    if (correlation == 0.0f)
    {
        for (int c = 0; c < numChannels; ++c)
            draw (channels[c], n);

        return;
    }

    const float ownWeight = std::sqrt (1.0f - correlation);
    const float referenceWeight = std::sqrt (correlation);

    for (int c = 0; c < numChannels; ++c)
    {
        float* dst = channels[c];
        draw (dst, n);

        // The reference is drawn again chunk by chunk from its seed (even chunk
        // lengths continue the sequence exactly), so no block-sized buffer is needed.
        constexpr int chunk = 256;
        float reference[chunk];
        unsigned s = referenceSeed;

        for (int offset = 0; offset < n; offset += chunk)
        {
            const int len = n - offset < chunk ? n - offset : chunk;

            if (distribution == uniformDistribution)
                vec::randUniform (reference, len, halfWidth, s);
            else
                vec::randGauss (reference, len, level, s);

            for (int i = 0; i < len; ++i)
                dst[offset + i] = ownWeight * dst[offset + i] + referenceWeight * reference[i];
        }
    }
}
} // namespace zarn::audio
