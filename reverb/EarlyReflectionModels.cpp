/*
 * Holds each model's table of early reflections and renders a model into impulse responses. A
 * model is a named table of reflections whose times are scaled by the room size. For each input
 * and reflection, render makes a Gaussian noise burst with an exponential attack and decay and a
 * gain per output from the reflection's directivity and the speakers' distance. It adds that
 * burst, delayed and weighted, into one response per output with one channel per input.
 * getResponseLength sizes those responses, and one seed, starting at 0, runs through all bursts in
 * a fixed order.
 */
#include "EarlyReflectionModels.h"

#include "dsp/MathEx.h"
#include "dsp/NoiseGenerator.h"

#include <algorithm>
#include <cmath>

namespace zarn::audio
{
namespace
{
    // Columns: time (ms), level (dB), directivity, duration factor.
    constexpr EarlyReflection room1[] = {
        { 3.0f, 0.0f, 0.9f, 1.0f },   { 6.0f, 0.0f, -0.9f, 1.0f },  { 7.5f, 0.0f, 0.0f, 1.3f },
        { 9.0f, 9.0f, 0.9f, 1.7f },   { 12.0f, 5.0f, -0.9f, 1.7f }, { 15.0f, 6.0f, 0.6f, 2.0f },
        { 18.0f, 0.0f, -0.8f, 2.7f }, { 21.0f, 0.0f, 0.8f, 3.1f },  { 22.5f, -1.0f, 0.0f, 3.1f },
        { 24.0f, 0.0f, -0.7f, 4.3f }, { 27.0f, 0.0f, 0.7f, 4.9f },  { 30.0f, 0.0f, -0.2f, 4.9f },
    };

    // The second row's time sets the model's spread (getSpreadTimeMs): 4 ms here gives 12 ms,
    // against 18 ms for Room 1, so row order matters.
    constexpr EarlyReflection room2[] = {
        { 3.0f, -3.0f, 1.0f, 1.0f },  { 4.0f, -3.0f, 0.0f, 1.0f },   { 6.0f, -3.0f, -1.0f, 1.3f },
        { 9.0f, 9.0f, 1.0f, 1.5f },   { 10.0f, 3.0f, 0.0f, 1.5f },   { 12.0f, 2.0f, -1.0f, 2.0f },
        { 15.0f, 3.0f, 0.8f, 2.7f },  { 16.0f, -1.0f, 0.0f, 2.7f },  { 18.0f, 1.0f, -0.8f, 2.7f },
        { 21.0f, 0.0f, 0.7f, 3.1f },  { 22.0f, -2.0f, 0.0f, 3.1f },  { 24.0f, 0.0f, -0.7f, 3.1f },
        { 27.0f, 0.0f, 0.5f, 4.9f },  { 30.0f, -1.0f, -0.1f, 4.9f },
    };

    constexpr EarlyReflection hall1[] = {
        { 5.0f, 0.0f, 1.0f, 2.5f },   { 10.0f, -3.0f, -1.0f, 2.5f }, { 13.0f, 0.0f, 0.0f, 2.5f },
        { 15.0f, 9.0f, 0.8f, 3.5f },  { 20.0f, 0.0f, -0.8f, 3.5f },  { 25.0f, 0.0f, 0.7f, 5.0f },
        { 30.0f, -3.0f, -0.7f, 5.0f },
    };

    constexpr EarlyReflection hall2[] = {
        { 5.0f, 0.0f, 0.9f, 2.5f },   { 10.0f, -3.0f, -0.9f, 2.5f }, { 15.0f, 9.0f, 0.8f, 3.5f },
        { 20.0f, 0.0f, -0.8f, 3.5f }, { 25.0f, 0.0f, 0.7f, 5.0f },   { 30.0f, -3.0f, -0.7f, 5.0f },
    };

    constexpr EarlyReflection chamber[] = {
        { 2.5f, -3.0f, 0.9f, 1.5f },  { 5.0f, 9.0f, 0.9f, 2.7f },    { 7.5f, -8.0f, -0.9f, 1.5f },
        { 10.0f, 2.0f, -0.9f, 2.7f }, { 15.0f, 0.0f, 0.8f, 3.5f },   { 20.0f, 0.0f, -0.8f, 3.5f },
        { 25.0f, 0.0f, 0.7f, 5.0f },  { 30.0f, -3.0f, -0.7f, 5.0f },
    };

    // Directivity 0 throughout gives every output the same gain of 0.5 in createEnvelopedNoise,
    // whatever the speakers' distance.
    constexpr EarlyReflection monoPlate[] = {
        { 0.0f, 3.0f, 0.0f, 4.0f },   { 3.0f, -3.0f, 0.0f, 8.0f },   { 6.0f, -3.0f, 0.0f, 8.0f },
        { 9.0f, -3.0f, 0.0f, 8.0f },  { 12.0f, -3.0f, 0.0f, 8.0f },  { 15.0f, -3.0f, 0.0f, 8.0f },
        { 18.0f, -3.0f, 0.0f, 8.0f }, { 21.0f, -4.0f, 0.0f, 8.0f },  { 24.0f, -4.0f, 0.0f, 8.0f },
        { 27.0f, -6.0f, 0.0f, 8.0f }, { 30.0f, -6.0f, 0.0f, 8.0f },
    };

    constexpr EarlyReflection stereoPlate[] = {
        { 0.0f, 6.0f, 1.0f, 4.0f },   { 3.0f, 0.0f, -1.0f, 8.0f },   { 6.0f, 0.0f, 1.0f, 8.0f },
        { 9.0f, 0.0f, -1.0f, 8.0f },  { 12.0f, 0.0f, 1.0f, 8.0f },   { 15.0f, 0.0f, -1.0f, 8.0f },
        { 18.0f, 0.0f, 1.0f, 8.0f },  { 21.0f, -1.0f, -1.0f, 8.0f }, { 24.0f, -1.0f, 1.0f, 8.0f },
        { 27.0f, -3.0f, -1.0f, 8.0f }, { 30.0f, -3.0f, 1.0f, 8.0f },
    };

    constexpr EarlyReflection outdoor[] = {
        { 3.0f, -6.0f, 0.3f, 2.0f },  { 4.8f, -6.0f, -0.2f, 2.0f },  { 8.1f, -3.0f, 0.6f, 3.3f },
        { 12.2f, -6.0f, -0.4f, 3.3f }, { 17.7f, 0.0f, 0.3f, 4.7f },  { 24.0f, -3.0f, -0.2f, 4.7f },
        { 30.0f, -6.0f, -0.4f, 6.9f }, { 42.0f, -4.0f, 0.1f, 6.9f },
    };

    constexpr EarlyReflection digitalShort[] = {
        { 2.5f, -15.0f, 1.0f, 2.5f },  { 5.0f, 3.0f, 1.0f, 2.5f },    { 7.5f, -18.0f, -1.0f, 2.5f },
        { 10.0f, 0.0f, -1.0f, 2.5f },  { 12.5f, -6.0f, 1.0f, 2.5f },  { 15.0f, 12.0f, 1.0f, 2.5f },
        { 17.5f, -15.0f, -1.0f, 2.5f }, { 20.0f, 3.0f, -1.0f, 2.5f }, { 22.5f, -15.0f, 1.0f, 2.5f },
        { 25.0f, 3.0f, 1.0f, 2.5f },   { 27.5f, -18.0f, -1.0f, 2.5f }, { 30.0f, 0.0f, -1.0f, 2.5f },
    };

    constexpr EarlyReflection digitalLong[] = {
        { 2.5f, -15.0f, 1.0f, 2.5f },  { 5.0f, 3.0f, 1.0f, 2.5f },    { 7.5f, -18.0f, -1.0f, 2.5f },
        { 10.0f, 0.0f, -1.0f, 2.5f },  { 12.5f, -6.0f, 1.0f, 2.5f },  { 15.0f, 12.0f, 1.0f, 2.5f },
        { 17.5f, -9.0f, -1.0f, 2.5f }, { 20.0f, 9.0f, -1.0f, 2.5f },  { 22.5f, -9.0f, 1.0f, 2.5f },
        { 25.0f, 9.0f, 1.0f, 2.5f },   { 27.5f, -12.0f, -1.0f, 2.5f }, { 30.0f, 6.0f, -1.0f, 2.5f },
        { 32.5f, -15.0f, 1.0f, 2.5f }, { 35.0f, 3.0f, 1.0f, 2.5f },   { 37.5f, -15.0f, -1.0f, 2.5f },
        { 40.0f, 3.0f, -1.0f, 2.5f },  { 42.5f, -15.0f, 1.0f, 2.5f }, { 45.0f, -3.0f, 1.0f, 2.5f },
        { 47.5f, -12.0f, -1.0f, 2.5f }, { 50.0f, -6.0f, -1.0f, 2.5f },
    };

    constexpr EarlyReflection tiles[] = {
        { 5.0f, 3.0f, 1.0f, 3.0f },   { 10.0f, 0.0f, -1.0f, 3.0f },  { 15.0f, 6.0f, 1.0f, 3.3f },
        { 20.0f, 3.0f, -1.0f, 3.3f }, { 25.0f, 3.0f, 1.0f, 3.6f },   { 30.0f, 0.0f, -1.0f, 3.6f },
        { 35.0f, 0.0f, 1.0f, 3.9f },  { 40.0f, -3.0f, -1.0f, 3.9f }, { 45.0f, -3.0f, 1.0f, 4.1f },
        { 50.0f, -6.0f, -1.0f, 4.1f }, { 55.0f, -6.0f, 1.0f, 4.4f }, { 60.0f, -9.0f, -1.0f, 4.4f },
    };

    // Takes the row count from the array's type, so a model's count always matches its table.
    template <int n>
    constexpr EarlyReflectionModel makeModel (const char* name, const EarlyReflection (&reflections)[n])
    {
        return { name, reflections, n };
    }

    // The index into this array is the one getModel takes; more initialisers than numModels do not
    // compile, and fewer would leave zeroed models at the end.
    const EarlyReflectionModel models[EarlyReflectionModels::numModels] = {
        makeModel ("Room 1", room1),
        makeModel ("Room 2", room2),
        makeModel ("Hall 1", hall1),
        makeModel ("Hall 2", hall2),
        makeModel ("Chamber", chamber),
        makeModel ("Mono plate", monoPlate),
        makeModel ("Stereo plate", stereoPlate),
        makeModel ("Outdoor", outdoor),
        makeModel ("Digital 1 (short)", digitalShort),
        makeModel ("Digital 2 (long)", digitalLong),
        makeModel ("Tiles", tiles),
    };

    /** Positioned and mono speakers take part in the early reflections; LFE and unassigned ones do not. */
    bool receivesReflections (const SpeakerPosition& p) noexcept
    {
        return p.kind == SpeakerPosition::positionedSpeaker || p.kind == SpeakerPosition::monoSpeaker;
    }

    SpeakerPosition positionOf (const AudioFormat& format, int channel) noexcept
    {
        // A channel outside the format's positions gets a default-constructed position instead of
        // a read past the vector.
        return channel >= 0 && channel < (int) format.speakerPositions.size() ? format.speakerPositions[(std::size_t) channel]
                                                                             : SpeakerPosition();
    }

    /** Multiplies `n` samples of every channel, from `first` on, by gain[c] times an
        exponential envelope v0 * ratio^k (v kept in double, applied in single precision). */
    void applyEnvelope (Signal32& burst, int first, int n, const std::vector<float>& gains, double v0, double ratio)
    {
        double v = v0;

        for (int s = first; s < first + n; ++s)
        {
            const float vf = (float) v;

            for (int c = 0; c < burst.getNumChannels(); ++c)
                burst.getChannelData (c)[s] *= gains[(std::size_t) c] * vf;

            v *= ratio;
        }
    }
} // namespace

float EarlyReflectionModel::getMaxTimeMs() const noexcept
{
    // The largest time over all rows, 0 for an empty model; 30 ms for Room 1.
    float maxTime = 0.0f;

    for (int r = 0; r < numReflections; ++r)
        maxTime = std::max (maxTime, reflections[r].timeMs);

    return maxTime;
}

float EarlyReflectionModel::getSpreadTimeMs() const noexcept
{
    // Three times the second row's time, e.g. 18 ms for Room 1 (6 ms); a model of fewer than two
    // rows has none.
    return numReflections > 1 ? 3.0f * reflections[1].timeMs : 0.0f;
}

namespace EarlyReflectionModels
{
    const EarlyReflectionModel* getModel (int index) noexcept
    {
        return index >= 0 && index < numModels ? &models[index] : nullptr;
    }

    float getRoomScale (float roomSize) noexcept
    {
        // Maps a room size of 0 to 100 linearly onto 1 to 5: 50 gives 3.
        return roomSize / 100.0f * 4.0f + 1.0f;
    }

    int getResponseLength (const EarlyReflectionModel& model, float roomSize, double sampleRate)
    {
        const float scale = getRoomScale (roomSize);
        const float unit = 0.003f * scale;
        const float unit10 = unit / 10.0f;
        const float spread = model.getSpreadTimeMs();

        // Stays 0 for a model without rows, which render then fills with empty responses.
        int length = 0;

        for (int r = 0; r < model.numReflections; ++r)
        {
            const auto& reflection = model.reflections[r];
            // A reflection ends after its time plus the spread, plus its burst of durationFactor ×
            // (unit10 + unit), all scaled by the room. Room 1 at size 0 (scale 1): the last row
            // gives 4.9 × 0.0033 + 0.048 = 0.06417 s, at 48 kHz 3080.16 samples, so 3081 with the
            // 1 added for the cut fraction.
            const float seconds = (reflection.durationFactor * (unit10 + unit) + (spread + reflection.timeMs) / 1000.0f) * scale;
            length = std::max (length, (int) ((double) seconds * sampleRate) + 1);
        }

        return length;
    }

    Signal32 createEnvelopedNoise (const AudioFormat& input, const AudioFormat& output, int inputChannel,
                                   float attack, float decay, float directivity, unsigned& seed)
    {
        const double fs = input.sampleRate;
        const int attackSamples = std::max (0, (int) ((double) attack * fs));
        const int decaySamples = std::max (0, (int) ((double) decay * fs));
        const int numOutputs = output.numChannels;

        NoiseGenerator noise (numOutputs, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
        noise.setSeed (seed);
        Signal32 burst = noise.generate (attackSamples + decaySamples);
        // The generator's seed is handed back so that the next burst continues the sequence
        // instead of repeating this one.
        seed = noise.getSeed();

        // With no outputs there are no gains to apply; the burst returns as generated.
        if (numOutputs < 1)
            return burst;

        // Directivity: with d the larger horizontal distance between the two
        // speakers (0 to 2), 1 favours near speakers and -1 far ones.
        const auto in = positionOf (input, inputChannel);
        std::vector<float> gains ((std::size_t) numOutputs);

        for (int o = 0; o < numOutputs; ++o)
        {
            const auto out = positionOf (output, o);
            // Worked gains: the same spot (d 0) gives 0.5 × √2 ≈ 0.71 at directivity 1; opposite
            // sides (d 2) give 0 at directivity 1 and ≈ 0.71 at -1.
            const float d = std::max (std::fabs (in.x - out.x), std::fabs (in.y - out.y));
            // The clamp keeps the root real when positions outside -1 to 1 push d past 2.
            const float g = 0.5f * std::sqrt (std::max (0.0f, (1.0f - d) * directivity + 1.0f));
            // A NaN position or directivity gives a gain of 0 instead of spreading NaN into the
            // burst.
            gains[(std::size_t) o] = std::isfinite (g) ? g : 0.0f;
        }

        const double floor = (double) MathEx::fromDecibel (-24.0f);

        // The attack starts at the floor and multiplies by floor^(-1/n) each sample, so it would
        // reach 1 after n steps: with n = 3 it runs floor, floor^(2/3), floor^(1/3).
        if (attackSamples > 0)
            applyEnvelope (burst, 0, attackSamples, gains, floor, std::pow (floor, -1.0 / attackSamples));

        // The decay starts at 1, where the attack stopped short, and falls toward the floor,
        // reaching floor^((n-1)/n) on its last sample.
        if (decaySamples > 0)
            applyEnvelope (burst, attackSamples, decaySamples, gains, 1.0, std::pow (floor, 1.0 / decaySamples));

        return burst;
    }

    std::vector<Signal32> render (const EarlyReflectionModel& model, const EarlyReflectionSettings& settings,
                                  const AudioFormat& input, const AudioFormat& output)
    {
        const double fs = input.sampleRate;
        const int numInputs = input.numChannels;
        const int numOutputs = output.numChannels;
        const int length = getResponseLength (model, settings.roomSize, fs);

        std::vector<Signal32> responses;
        responses.reserve ((std::size_t) std::max (0, numOutputs));

        // One response per output, each with a channel per input and length samples, starting
        // silent.
        for (int o = 0; o < numOutputs; ++o)
            responses.emplace_back (numInputs, length, 0.0f);

        // An empty model keeps these silent responses, of the length 0 that getResponseLength
        // gives it.
        if (model.numReflections < 1)
            return responses;

        const float scale = getRoomScale (settings.roomSize);
        const float unit = 0.003f * scale;
        const float unit10 = unit / 10.0f;
        const float spread = model.getSpreadTimeMs();
        const float maxTime = model.getMaxTimeMs();

        // Decay per millisecond: 60 dB per reverberation time, tilted by `tilt`
        // dB over the model's span so that the level's share falls with time.
        const float tilt = settings.erLevel > -24.0f ? -settings.erLevel : 24.0f;
        const float span = maxTime * scale;
        // With erLevel -6 the tilt is 6 dB, and from -24 down it stays 24. Over the span the
        // per-millisecond tilt multiplies up to fromDecibel (tilt); a span of 0, as when every
        // time is 0, keeps it at 1 rather than raising to an infinite power.
        const float tiltPerMs = span > 0.0f ? std::pow (MathEx::fromDecibel (tilt), 1.0f / span) : 1.0f;
        // The reverberation time goes in as milliseconds, so gainPerMs raised to t (ms) below
        // gives the level at the reflection's time.
        const float gainPerMs = MathEx::reverbTimeToGain (settings.reverbTime * 1000.0f, 1.0f) * tiltPerMs;

        // Each render starts the chain at 0, so its noise does not depend on earlier renders.
        unsigned seed = 0;

        for (int i = 0; i < numInputs; ++i)
        {
            const auto in = positionOf (input, i);

            for (int r = 0; r < model.numReflections; ++r)
            {
                const auto& reflection = model.reflections[r];

                // Made for every input and reflection, so that the seed chain does
                // not depend on which pairs are skipped.
                const Signal32 burst = createEnvelopedNoise (input, output, i, unit10 * reflection.durationFactor,
                                                             unit * reflection.durationFactor, reflection.directivity, seed);
                const int burstLength = burst.getNumSamples();

                for (int o = 0; o < numOutputs; ++o)
                {
                    const auto out = positionOf (output, o);
                    // Half the vertical distance: speakers at y -1 and 1 give a = 1, which costs 6
                    // dB and delays by the whole spread × scale.
                    const float a = std::fabs (out.y - in.y) * 0.5f;
                    // Room 1's 9 ms row at room size 50 (scale 3) lands at 27 ms.
                    const float t = reflection.timeMs * scale;
                    const float gain = std::pow (gainPerMs, t) * 0.01f * MathEx::fromDecibel (reflection.levelDb)
                                       * MathEx::fromDecibel (-6.0f * a);

                    if (! receivesReflections (in) || ! receivesReflections (out))
                        continue;

                    const float delaySeconds = (t + a * spread * scale) * 0.001f;
                    const double offsetSamples = (double) delaySeconds * fs;

                    // The negated test also drops a NaN offset; a burst starting at or past the
                    // end is dropped whole.
                    if (! (offsetSamples >= 0.0) || offsetSamples >= (double) length)
                        continue;

                    // Positions outside [-1, 1] could push a burst past the end: clip it there.
                    const int offset = (int) offsetSamples;
                    // E.g. 3081 samples, offset 3000 and a 300-sample burst leave 81.
                    const int n = std::min (burstLength, length - offset);

                    // Output o's shaped channel of the burst lands in output o's response, on
                    // input i's channel.
                    if (n > 0 && std::isfinite (gain))
                        vec::addProductC (burst.getChannelData (o), gain, responses[(std::size_t) o].getChannelData (i) + offset, n);
                }
            }
        }

        // responses[o].getChannelData (i) holds the response from input i to output o.
        return responses;
    }
} // namespace EarlyReflectionModels
} // namespace zarn::audio
