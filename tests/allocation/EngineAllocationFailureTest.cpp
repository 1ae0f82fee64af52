// Memory running out inside the engine: each large allocation of a set-up
// failed in turn. The call throws std::bad_alloc or copes, and nothing is left
// broken: a new format, a rebuild of the filters, a phase design and a new
// convolution response either complete or leave what ran before (or silence)
// in place, and the next attempt gives exactly what a clean one gives. Run
// under AddressSanitizer, a storage freed and still used shows here.

#include "support/AllocationFailure.h"

#include "dsp/AudioFormat.h"
#include "dsp/FirFilter.h"
#include "dsp/Signal.h"
#include "reverb/PhaseRandomization.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace zarn::audio;
using namespace zarn::test;

namespace
{
/** Deterministic noise, one channel per row. */
Signal32 noiseSignal (int channels, int samples, std::uint32_t seed)
{
    Signal32 signal (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            signal.getChannelData (c)[i] = (float) (seed >> 8) / 8388608.0f - 1.0f;
        }
    return signal;
}

/** The samples of a signal, channel after channel. */
std::vector<float> samplesOf (const Signal32& signal)
{
    std::vector<float> samples;
    for (int c = 0; c < signal.getNumChannels(); ++c)
        samples.insert (samples.end(), signal.getChannelData (c), signal.getChannelData (c) + signal.getNumSamples());
    return samples;
}

/** The engine's answer to an impulse on every input: a few blocks of 512. */
std::vector<float> impulseResponse (Reverberation& engine, int numInputs)
{
    engine.reset();
    std::vector<float> output;

    for (int b = 0; b < 24; ++b)
    {
        Signal32 block (numInputs, 512, 0.0f);
        if (b == 0)
            for (int c = 0; c < numInputs; ++c)
                block.getChannelData (c)[0] = 1.0f;

        const auto samples = samplesOf (engine.process (block));
        output.insert (output.end(), samples.begin(), samples.end());
    }

    return output;
}

/** For n = 1, 2, ...: `attempt` (n) arms the nth allocation of at least the
    size it chooses to fail (allocation::armFailure) where its set-up begins,
    and runs it; `check` then hears whether it threw std::bad_alloc. Until a
    run in which nothing failed. */
void failEachAllocationInTurn (const std::function<void (long nth)>& attempt, const std::function<void (bool threw)>& check)
{
    long nth = 1;

    for (;; ++nth)
    {
        SCOPED_TRACE ("allocation " + std::to_string (nth) + " failed");
        bool threw = false;

        try
        {
            attempt (nth);
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }

        const bool injected = allocation::failureInjected();
        allocation::disarm();

        if (! injected)
        {
            EXPECT_FALSE (threw);
            break;
        }

        check (threw);

        if (::testing::Test::HasFatalFailure())
            return;
    }

    EXPECT_GT (nth, 3) << "the hooks see the set-up's allocations";
    std::printf ("%ld allocations failed in turn\n", nth - 1);
}

constexpr int modulationDepthOff = 0;
} // namespace

// The engine grows from its first format (mono, 48 kHz) to 5.1 at 96 kHz, as
// a host's first preparation makes it: its delay lines, filters and phases all
// change size.
TEST (EngineAllocationFailure, ANewFormatThatRunsOutOfMemoryLeavesTheEngineSilentAndTheNextOneComplete)
{
    constexpr int channels = 6;
    std::unique_ptr<Reverberation> engine;
    AudioFormat format;

    failEachAllocationInTurn (
        [&] (long nth)
        {
            // The phases of each rate are designed once per process: a rate of
            // its own for every run makes each design them anew.
            format = AudioFormat (channels, 96000.0 + 10.0 * (double) nth);
            engine = std::make_unique<Reverberation>();
            engine->setParameterValue (Reverberation::ModulationDepth, (float) modulationDepthOff, true);

            allocation::armFailure (nth);
            engine->setFormat (format, format);
        },
        [&] (bool threw)
        {
            if (threw)
            {
                // Unformatted: silent, and parameter changes only keep their values.
                EXPECT_FALSE (engine->isFormatted());
                EXPECT_EQ (engine->process (noiseSignal (channels, 512, 1)).getNumSamples(), 0);
                engine->setParameterValue (Reverberation::RoomSize, 80.0f, true);
                engine->setParameterValue (Reverberation::PreDelay, 20.0f, true);
                engine->setParameterValue (Reverberation::RoomSize, 30.0f, true);
                engine->setParameterValue (Reverberation::PreDelay, 0.0f, true);
                engine->effectuateParameterChanges();

                ASSERT_TRUE (engine->setFormat (format, format));
            }

            ASSERT_TRUE (engine->isFormatted());

            Reverberation reference;
            reference.setParameterValue (Reverberation::ModulationDepth, (float) modulationDepthOff, true);
            ASSERT_TRUE (reference.setFormat (format, format));
            EXPECT_EQ (impulseResponse (*engine, channels), impulseResponse (reference, channels));
        });
}

// A program change rebuilds the early reflections and the tail's output
// filter; one that runs out of memory throws nothing (the editor's timer and
// the state and preset readers call it), keeps the filters that run and the
// change pending.
TEST (EngineAllocationFailure, ARebuildThatRunsOutOfMemoryKeepsTheRunningFiltersAndItsChangePending)
{
    const AudioFormat format (2, 48000.0);
    const std::vector<std::pair<int, float>> changes { { Reverberation::ERType, 7.0f },
                                                       { Reverberation::PostHPCutOff, 120.0f },
                                                       { Reverberation::RoomSize, 70.0f } };

    Reverberation reference;
    reference.setParameterValue (Reverberation::ModulationDepth, (float) modulationDepthOff, true);
    ASSERT_TRUE (reference.setFormat (format, format));
    const auto before = impulseResponse (reference, 2);
    for (const auto& [index, value] : changes)
        reference.setParameterValue (index, value, false);
    reference.effectuateParameterChanges();
    const auto after = impulseResponse (reference, 2);
    ASSERT_NE (before, after);

    std::unique_ptr<Reverberation> engine;

    failEachAllocationInTurn (
        [&] (long nth)
        {
            engine = std::make_unique<Reverberation>();
            engine->setParameterValue (Reverberation::ModulationDepth, (float) modulationDepthOff, true);
            engine->setFormat (format, format);
            for (const auto& [index, value] : changes)
                engine->setParameterValue (index, value, false);

            allocation::armFailure (nth);
            engine->effectuateParameterChanges();
        },
        [&] (bool threw)
        {
            EXPECT_FALSE (threw);
            ASSERT_TRUE (engine->isFormatted());

            if (engine->isEarlyReflectionRebuildPending() || engine->isPostFilterRebuildPending())
            {
                // The filters that ran go on (a silent block leaves the
                // delay network's lines, which reset keeps, silent).
                const auto running = samplesOf (engine->process (Signal32 (2, 512, 0.0f)));
                EXPECT_EQ (running, std::vector<float> (2 * 512, 0.0f));
                engine->effectuateParameterChanges();
            }

            EXPECT_FALSE (engine->isEarlyReflectionRebuildPending() || engine->isPostFilterRebuildPending());
            EXPECT_EQ (impulseResponse (*engine, 2), after);
        });
}

// The phases are designed on a few threads; a failure on any of them, or on
// the calling thread while they run, throws only once every thread is joined.
TEST (EngineAllocationFailure, APhaseDesignThatRunsOutOfMemoryThrowsOrGivesTheSameDesign)
{
    constexpr int channels = 6, filterLength = 9600;
    const auto expected = samplesOf (PhaseRandomization::designPhaseSpectrum (channels, filterLength, 0.6f, 1));
    Signal32 designed;

    failEachAllocationInTurn (
        [&] (long nth)
        {
            allocation::armFailure (nth);
            designed = PhaseRandomization::designPhaseSpectrum (channels, filterLength, 0.6f, 1);
        },
        [&] (bool threw)
        {
            if (! threw)
            {
                EXPECT_EQ (samplesOf (designed), expected);
            }
        });
}

// A convolution given a new response that cannot be built keeps the one it
// had (a failure before anything changed) or gives silence, and takes the
// next response as a new filter does. Every allocation fails in turn, the
// small ones too.
TEST (EngineAllocationFailure, AConvolutionResponseThatRunsOutOfMemoryLeavesASilentFilterThatTakesTheNextOne)
{
    const auto first = noiseSignal (2, 20000, 1);
    const auto second = noiseSignal (2, 30000, 2);
    const auto input = noiseSignal (2, 4096, 3);

    FirFilter reference;
    reference.setMaxBlockLength (4096);
    reference.setImpulseResponse (first, -1);
    reference.process (input);
    const auto unchanged = samplesOf (reference.process (input));

    reference.setImpulseResponse (second, -1);
    reference.reset();
    const auto expected = samplesOf (reference.process (input));
    const std::vector<float> silence (expected.size(), 0.0f);

    FirFilter filter;

    failEachAllocationInTurn (
        [&] (long nth)
        {
            filter.setMaxBlockLength (4096);
            filter.setImpulseResponse (first, -1);
            filter.process (input);

            allocation::armFailure (nth, 1);
            filter.setImpulseResponse (second, -1);
        },
        [&] (bool threw)
        {
            if (threw)
            {
                const auto output = samplesOf (filter.process (input));
                EXPECT_TRUE (output == silence || output == unchanged);
                filter.setImpulseResponse (second, -1);
            }

            filter.reset();
            EXPECT_EQ (samplesOf (filter.process (input)), expected);
        });
}
