// Channel conversion between the host's speaker layouts and the engine's
// internal format, the dry routing, stereo spread and the level ramps.

#include "Reverberation.h"

#include "dsp/MathEx.h"
#include "dsp/Vector.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zarn::audio
{
namespace
{
bool isAt (const SpeakerPosition& p, float x, float y)
{
    // The match compares the whole SpeakerPosition against one built with z = 0 and the positioned
    // kind, so a speaker at the same x and y but with another height, kind or last field does not
    // count.
    return p == SpeakerPosition (x, y, 0.0f, SpeakerPosition::positionedSpeaker, -1.0f);
}

float squaredDistance (const SpeakerPosition& a, const SpeakerPosition& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float d = dx * dx + dy * dy + dz * dz;
    // A NaN or infinite distance becomes 1e30, so such an output loses every comparison instead of
    // breaking them with NaN. If all candidates are 1e30, they tie and all are returned.
    return std::isfinite (d) ? d : 1.0e30f;
}

/** The outputs that `eligible` accepts nearest to p: all of them where
    several lie equally near (to rounding), as the left and right fronts
    do from a centre. */
template <typename Eligible>
std::vector<int> nearestOutputs (const SpeakerPosition& p, const std::vector<SpeakerPosition>& outputs, Eligible&& eligible)
{
    // The first pass finds the smallest squared distance among eligible outputs. The second pass
    // collects every eligible output within a relative tolerance of 1e-6·(1 + nearest). With no
    // eligible output, `any` stays false and the result is empty.
    float nearest = 0.0f;
    bool any = false;

    for (const auto& o : outputs)
        if (eligible (o) && (! any || squaredDistance (p, o) < nearest))
            nearest = squaredDistance (p, o), any = true;

    std::vector<int> result;

    for (int o = 0; o < (int) outputs.size(); ++o)
        if (eligible (outputs[(std::size_t) o]) && squaredDistance (p, outputs[(std::size_t) o]) <= nearest + 1.0e-6f * (1.0f + nearest))
            result.push_back (o);

    return result;
}
} // namespace

// Only positioned and mono speakers take the reverberation tail. Every other kind, such as LFE,
// keeps all-zero corner weights and no spread.
bool Reverberation::carriesTail (const SpeakerPosition& p) noexcept
{
    return p.kind == SpeakerPosition::positionedSpeaker || p.kind == SpeakerPosition::monoSpeaker;
}

void Reverberation::cornerWeights (const SpeakerPosition& p, float w[4]) noexcept
{
    // Equal-power weights of the four corners front left, front right, rear left
    // and rear right for a speaker at (x, y); positions outside the square are
    // pulled onto its edge.
    const float px = std::clamp ((p.x + 1.0f) / 2.0f, 0.0f, 1.0f);
    const float py = std::clamp ((p.y + 1.0f) / 2.0f, 0.0f, 1.0f);

    // A NaN coordinate passes through std::clamp unchanged, so it is caught here. An infinite one
    // clamps to an edge.
    if (! std::isfinite (px) || ! std::isfinite (py))
    {
        w[0] = w[1] = w[2] = w[3] = 0.0f;
        return;
    }

    // Example: a front centre at (0, 1) gives px = 0.5 and py = 1, so w[0] = w[1] ≈ 0.707 and the
    // rears are 0. The squares of the four weights always sum to 1.
    w[0] = std::sqrt (1.0f - px) * std::sqrt (py);
    w[1] = std::sqrt (px) * std::sqrt (py);
    w[2] = std::sqrt (1.0f - px) * std::sqrt (1.0f - py);
    w[3] = std::sqrt (px) * std::sqrt (1.0f - py);
}

// Every per-channel table read by the mixing methods is rebuilt here from the formats, so this
// must run after any format change and before the next block. It indexes speakerPositions up to
// numChannels, so each list must be at least that long.
void Reverberation::computeRouting()
{
    const int numIn = inputFormat.numChannels;
    const int numOut = outputFormat.numChannels;
    const auto& inPos = inputFormat.speakerPositions;
    const auto& outPos = outputFormat.speakerPositions;

    // assign resets every entry, so a channel that carries no tail keeps all-zero weights.
    downWeights.assign ((std::size_t) numIn, { 0.0f, 0.0f, 0.0f, 0.0f });
    upWeights.assign ((std::size_t) numOut, { 0.0f, 0.0f, 0.0f, 0.0f });
    spreadChannel.assign ((std::size_t) numOut, false);

    for (int i = 0; i < numIn; ++i)
        if (carriesTail (inPos[(std::size_t) i]))
            cornerWeights (inPos[(std::size_t) i], downWeights[(std::size_t) i].data());

    for (int o = 0; o < numOut; ++o)
    {
        if (carriesTail (outPos[(std::size_t) o]))
        {
            cornerWeights (outPos[(std::size_t) o], upWeights[(std::size_t) o].data());
            spreadChannel[(std::size_t) o] = true;
        }
    }

    // Dry routing. Identical layouts pass channel for channel; otherwise every
    // input goes at unity gain to the outputs at its own position, a mono
    // speaker (or a single input channel into 2 to 4 outputs) to front left and
    // right, and a channel that matches no output to the nearest one, so that no
    // layout silences any part of the dry signal. Where several outputs lie
    // equally near (a centre between the left and right fronts, a side speaker
    // between a front and a rear), the channel is shared among them at equal
    // power rather than given to the first.
    dryRoute.assign ((std::size_t) numOut, {});
    // Identity is decided by comparing the position lists, not the channel counts.
    dryIdentity = inPos == outPos;

    if (dryIdentity)
    {
        for (int o = 0; o < numOut; ++o)
            dryRoute[(std::size_t) o].push_back ({ o, 1.0f });
        return;
    }

    std::vector<int> front;
    // Front collects the first output exactly at front left, then the first exactly at front
    // right.
    for (int o = 0; o < numOut && front.size() < 1; ++o)
        if (isAt (outPos[(std::size_t) o], -1.0f, 1.0f))
            front.push_back (o);
    for (int o = 0; o < numOut && front.size() < 2; ++o)
        if (isAt (outPos[(std::size_t) o], 1.0f, 1.0f))
            front.push_back (o);

    if (front.size() < 2)
    {
        // If either front speaker is missing, front falls back to the first two non-LFE outputs in
        // channel order, or to output 0 alone if every output is LFE.
        front.clear();
        for (int o = 0; o < numOut && front.size() < 2; ++o)
            if (outPos[(std::size_t) o].kind != SpeakerPosition::lfeSpeaker)
                front.push_back (o);
        if (front.empty())
            front.push_back (0);
    }

    // Shared taps are gathered here and appended at the end. An exact match assigns its route with
    // `=`, which would otherwise erase taps already added to that output.
    std::vector<std::vector<DryTap>> fallback ((std::size_t) numOut);
    // Example: a single input into stereo or quad goes to both front speakers even when it has a
    // position of its own.
    const bool monoIntoFew = numIn == 1 && numOut >= 2 && numOut <= 4;

    for (int i = 0; i < numIn; ++i)
    {
        const SpeakerPosition& p = inPos[(std::size_t) i];
        bool routed = false;

        if (monoIntoFew || p.kind == SpeakerPosition::monoSpeaker)
        {
            // Each front output is assigned the input at unity gain, not equal power, replacing
            // any earlier taps.
            for (int o : front)
                dryRoute[(std::size_t) o] = { { i, 1.0f } };
            continue;
        }

        if (p.kind == SpeakerPosition::positionedSpeaker || p.kind == SpeakerPosition::lfeSpeaker)
        {
            for (int o = 0; o < numOut; ++o)
            {
                // Every output with an identical position receives the input, so duplicate output
                // positions all carry it.
                if (outPos[(std::size_t) o] == p)
                {
                    dryRoute[(std::size_t) o] = { { i, 1.0f } }; // the later input wins
                    routed = true;
                }
            }
        }

        if (routed)
            continue;

        const auto share = [&fallback, i] (const std::vector<int>& outputs) {
            // Example: two equally near outputs give a gain of sqrt(1/2) ≈ 0.707 each, which keeps
            // the summed power at 1.
            const float gain = std::sqrt (1.0f / (float) outputs.size());
            for (int o : outputs)
                fallback[(std::size_t) o].push_back ({ i, gain });
        };

        if (p.kind == SpeakerPosition::positionedSpeaker)
        {
            // Only tail-carrying outputs are candidates, so a positioned input is never sent to an
            // LFE output. If no output carries a tail, it goes by index: input 5 into 2 outputs
            // lands on output 1.
            const auto nearest = nearestOutputs (p, outPos, carriesTail);

            if (! nearest.empty())
                share (nearest);
            else
                fallback[(std::size_t) std::min (i, numOut - 1)].push_back ({ i, 1.0f });
        }
        else if (p.kind == SpeakerPosition::lfeSpeaker)
        {
            const auto lfe = nearestOutputs (p, outPos, [] (const SpeakerPosition& o) { return o.kind == SpeakerPosition::lfeSpeaker; });
            // An LFE input goes to the nearest LFE outputs, or is shared over the front pair when
            // the layout has none.
            share (lfe.empty() ? front : lfe);
        }
        else
        {
            fallback[(std::size_t) std::min (i, numOut - 1)].push_back ({ i, 1.0f });
        }
    }

    for (int o = 0; o < numOut; ++o)
        for (const auto& tap : fallback[(std::size_t) o])
            dryRoute[(std::size_t) o].push_back (tap);
}

// Each input channel is summed into the internal channels with its corner weights. Input channels
// beyond the weight table are ignored. The returned signal is the reused member buffer tailInput.
Signal32 Reverberation::downMixSignal (const Signal32& input)
{
    const int n = input.getNumSamples();
    tailInput.ensureDimensions (internalChannels, n);
    // The buffer is cleared because addProductC accumulates into it.
    tailInput.clear();

    // Skipping zero weights avoids a multiply-add for corners a speaker does not feed.
    const int numIn = std::min (input.getNumChannels(), (int) downWeights.size());

    for (int i = 0; i < numIn; ++i)
        for (int j = 0; j < internalChannels; ++j)
        {
            const float w = downWeights[(std::size_t) i][(std::size_t) j];
            if (w > 0.0f)
                vec::addProductC (input.getChannelData (i), w, tailInput.getChannelData (j), n);
        }

    return tailInput;
}

// This is the mirror of the down-mix: each output sums the internal channels with its own corner
// weights, into the reused upMixed buffer.
Signal32 Reverberation::upMixSignal (const Signal32& internal)
{
    const int n = internal.getNumSamples();
    const int numOut = outputFormat.numChannels;
    const int numInternal = std::min (internal.getNumChannels(), internalChannels);
    upMixed.ensureDimensions (numOut, n);
    upMixed.clear();

    for (int o = 0; o < numOut; ++o)
        for (int j = 0; j < numInternal; ++j)
        {
            const float w = upWeights[(std::size_t) o][(std::size_t) j];
            if (w > 0.0f)
                vec::addProductC (internal.getChannelData (j), w, upMixed.getChannelData (o), n);
        }

    return upMixed;
}

Signal32 Reverberation::convertChannelFormat (const Signal32& input)
{
    // Identical layouts return the input itself, so drySignal is not touched.
    if (dryIdentity)
        return input;

    const int n = input.getNumSamples();
    const int numOut = outputFormat.numChannels;
    drySignal.ensureDimensions (numOut, n);

    for (int o = 0; o < numOut; ++o)
    {
        float* d = drySignal.getChannelData (o);
        const auto& taps = dryRoute[(std::size_t) o];

        if (taps.empty())
        {
            vec::zero (d, n);
            continue;
        }

        bool first = true;
        for (const auto& tap : taps)
        {
            // Taps that name an input beyond the supplied channel count are skipped.
            if (tap.input >= input.getNumChannels())
                continue;

            const float* s = input.getChannelData (tap.input);

            // The first usable tap overwrites the destination, as a copy or a scaled write, so no
            // separate clear is needed; later taps accumulate.
            if (first && tap.gain == 1.0f)
                vec::copy (s, d, n);
            else if (first)
                vec::mulC (s, tap.gain, d, n);
            else
                vec::addProductC (s, tap.gain, d, n);

            first = false;
        }

        // If every tap was skipped, the output is silenced rather than left with stale samples.
        if (first)
            vec::zero (d, n);
    }

    return drySignal;
}

void Reverberation::swapLeftRight (const Signal32& source, Signal32& destination) const
{
    const int n = source.getNumSamples();

    if (source.getNumChannels() == 1)
    {
        for (int c = 0; c < destination.getNumChannels(); ++c)
            vec::copy (source.getChannelData (c), destination.getChannelData (c), n);
        return;
    }

    // Channel pairs (0,1), (2,3) and so on are exchanged up to internalChannels. In the
    // four-corner order this swaps front left with front right and rear left with rear right. An
    // unpaired last channel is not written.
    for (int c = 0; c + 1 < std::min (internalChannels, source.getNumChannels()); c += 2)
    {
        vec::copy (source.getChannelData (c + 1), destination.getChannelData (c), n);
        vec::copy (source.getChannelData (c), destination.getChannelData (c + 1), n);
    }
}

// The mono sum is channel 0 plus every other spread channel, scaled by sqrt(1/numChannels) over
// all channels. Each spread channel becomes (1 − spread)·mono + spread·itself. With stereo and
// spread 0.5, left is 0.5·0.707·(L+R) + 0.5·L. Spread 1 leaves the channels unchanged.
Signal32 Reverberation::applyStereoSpread (const Signal32& signal, float spread)
{
    const int n = signal.getNumSamples();
    const int numChannels = signal.getNumChannels();
    spreadSignal.ensureDimensions (numChannels, n);
    monoSignal.ensureDimensions (1, n);

    // This return comes before channel 0 is read, so an empty signal is safe to pass.
    if (numChannels == 0)
        return spreadSignal;

    float* mono = monoSignal.getChannelData (0);
    vec::copy (signal.getChannelData (0), mono, n);

    for (int c = 1; c < numChannels; ++c)
        if (c < (int) spreadChannel.size() && spreadChannel[(std::size_t) c])
            vec::add (signal.getChannelData (c), mono, n);

    vec::mulC (std::sqrt (1.0f / (float) numChannels), mono, n);

    const float monoShare = 1.0f - spread;

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = spreadSignal.getChannelData (c);
        const float* s = signal.getChannelData (c);

        if (c < (int) spreadChannel.size() && spreadChannel[(std::size_t) c])
        {
            for (int i = 0; i < n; ++i)
                d[i] = monoShare * mono[i] + spread * s[i];
        }
        else
        {
            vec::copy (s, d, n);
        }
    }

    return spreadSignal;
}

void Reverberation::fillSinusRamp (float* dst, int n, float from, float to) noexcept
{
    // Half a cosine period: starts exactly at `from`, and the sample after the
    // block would reach `to`.
    const float h = (to - from) * 0.5f;
    // Example: n = 4, from 0 to 1 gives 0, 0.146, 0.5 and 0.854, and the next sample would be 1.
    // With n = 0 the loop never runs.
    const double step = 3.141592653589793 / (double) n;

    for (int k = 0; k < n; ++k)
        dst[k] = from + h * (float) (1.0 - std::cos (step * (double) k));
}

// With accumulate set, the scaled signal is added to the destination; otherwise it overwrites it.
// Only the channels both signals have are processed.
void Reverberation::mixScaled (Signal32& destination, const Signal32& signal, float gainDb, float previousGainDb,
                               bool accumulate)
{
    const int n = signal.getNumSamples();
    const int numChannels = std::min (destination.getNumChannels(), signal.getNumChannels());

    // When the gain is unchanged, a constant linear gain is used. The test is exact equality of
    // the decibel values.
    if (gainDb == previousGainDb)
    {
        const float g = MathEx::fromDecibel (gainDb);

        for (int c = 0; c < numChannels; ++c)
        {
            if (accumulate)
                vec::addProductC (signal.getChannelData (c), g, destination.getChannelData (c), n);
            else
                vec::mulC (signal.getChannelData (c), g, destination.getChannelData (c), n);
        }
        return;
    }

    // One ramp is computed and shared by every channel, so all channels move together.
    rampSignal.ensureDimensions (1, n);
    float* ramp = rampSignal.getChannelData (0);
    fillSinusRamp (ramp, n, MathEx::fromDecibel (previousGainDb), MathEx::fromDecibel (gainDb));

    for (int c = 0; c < numChannels; ++c)
    {
        const float* s = signal.getChannelData (c);
        float* d = destination.getChannelData (c);

        if (accumulate)
            for (int i = 0; i < n; ++i)
                d[i] += ramp[i] * s[i];
        else
            for (int i = 0; i < n; ++i)
                d[i] = ramp[i] * s[i];
    }
}

// The result lands in the member buffer scaledSignal, which the next call overwrites.
Signal32 Reverberation::applySmoothScaling (float gainDb, float previousGainDb, const Signal32& signal)
{
    scaledSignal.ensureDimensions (signal.getNumChannels(), signal.getNumSamples());
    mixScaled (scaledSignal, signal, gainDb, previousGainDb, false);
    return scaledSignal;
}
} // namespace zarn::audio
