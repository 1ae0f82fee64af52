#pragma once

// What the plug-in can be prepared for: the sample rates it serves and the
// longest block it processes at once.
//
// The processor prepares the engine within these limits and leaves its output
// silent at a rate outside them. The format wrappers answer a host's rate
// outside the range with a refusal (VST3 setupProcessing, LV2 instantiate) and
// prepare for at most the longest block whatever maximum the host announces,
// cutting a longer block into portions of the prepared length, so that no host
// value sizes the plug-in's memory beyond these limits.
//
// The range holds every rate hosts run at, from 8 kHz to 384 kHz; the engine's
// filters, delays and decay hold their behaviour across it (checked at both
// ends through the built bundles).
//
// No framework dependency; any thread.

#include <cstdint>

namespace zarn
{
struct PreparationLimits
{
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 384000.0;

    /** The longest block the engine and every per-block store are prepared for. */
    static constexpr int maxBlockSize = 8192;

    /** True for a rate within [minSampleRate, maxSampleRate]; false for NaN. */
    static constexpr bool isSupportedSampleRate (double sampleRate) noexcept
    {
        return sampleRate >= minSampleRate && sampleRate <= maxSampleRate;
    }

    /** The block length to prepare for a host's announced maximum: that maximum,
        at most maxBlockSize, and maxBlockSize when the host announces none
        (0 or less). */
    static constexpr int getPreparedBlockSize (std::int64_t hostMaximum) noexcept
    {
        return hostMaximum > 0 && hostMaximum < maxBlockSize ? (int) hostMaximum : maxBlockSize;
    }
};
} // namespace zarn
