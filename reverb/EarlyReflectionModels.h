#pragma once

// The library of early-reflection models and their rendering into impulse
// responses per speaker pair.
//
// A model is a short list of reflections, each with a time, a level, a
// directivity and a burst duration. Rendering places one burst of enveloped
// Gaussian noise per reflection and input speaker, spreads it over the output
// speakers by directivity (near or far from the input speaker), and delays and
// attenuates it further the farther the output speaker lies from the input
// speaker from front to back. The noise restarts from seed 0 at every
// rendering, so equal settings give equal responses.
//
// Everything here is a pure function of its arguments: callable from any
// thread, also concurrently. Rendering allocates (never on the audio thread).

#include "dsp/AudioFormat.h"
#include "dsp/Signal.h"

#include <vector>

namespace zarn::audio
{
/** One reflection of a model, at room scale 1. */
struct EarlyReflection
{
    float timeMs;          // arrival time
    float levelDb;         // level before the decay and the front-to-back step
    float directivity;     // 1: on speakers near the input speaker, -1: far from it, 0: even
    float durationFactor;  // burst length relative to a unit burst
};

struct EarlyReflectionModel
{
    const char* name;
    const EarlyReflection* reflections;
    int numReflections;

    /** The largest reflection time in ms (at least 0). */
    float getMaxTimeMs() const noexcept;

    /** Front-to-back spread in ms at room scale 1: three times the second reflection's time. */
    float getSpreadTimeMs() const noexcept;
};

/** What a rendering depends on besides the speaker layouts. */
struct EarlyReflectionSettings
{
    float roomSize = 30.0f;   // percent
    float reverbTime = 2.0f;  // seconds
    float erLevel = 0.0f;     // dB; only its tilt enters the rendering (the caller applies the level itself)
};

namespace EarlyReflectionModels
{
    constexpr int numModels = 11;

    /** Model `index` (0 to numModels - 1); null for any other index. */
    const EarlyReflectionModel* getModel (int index) noexcept;

    /** Room scale: 1 at room size 0 %, 5 at 100 %. */
    float getRoomScale (float roomSize) noexcept;

    /** Samples of every response of `model`: covers the latest reflection at
        the largest front-to-back delay plus its burst. */
    int getResponseLength (const EarlyReflectionModel& model, float roomSize, double sampleRate);

    /** The noise burst of one reflection heard from `inputChannel`: one channel
        per output speaker, trunc (attack * fs) samples rising from -24 dB
        followed by trunc (decay * fs) samples falling towards -24 dB, each
        output channel weighted by its distance to the input speaker and
        `directivity`. Reads `seed` and leaves it advanced. */
    Signal32 createEnvelopedNoise (const AudioFormat& input, const AudioFormat& output, int inputChannel,
                                   float attack, float decay, float directivity, unsigned& seed);

    /** The responses of `model` before the equaliser and the level: one entry
        per output channel, each with one channel per input channel holding the
        response from that input to the output, all getResponseLength() long.
        Pairs with an LFE or unassigned speaker stay silent. */
    std::vector<Signal32> render (const EarlyReflectionModel& model, const EarlyReflectionSettings& settings,
                                  const AudioFormat& input, const AudioFormat& output);
} // namespace EarlyReflectionModels
} // namespace zarn::audio
