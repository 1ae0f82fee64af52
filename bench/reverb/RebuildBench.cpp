// The cost of the engine's rebuilds (off the audio thread) and of a block of the
// full engine (early reflections, tail, output filter) on the audio thread.

#include "reverb/Reverberation.h"

#include "dsp/DspCore.h"
#include "dsp/FirFilter.h"
#include "dsp/NoiseGenerator.h"

#include <benchmark/benchmark.h>

using namespace zarn::audio;

namespace
{
// Arguments: channels in and out, sample rate.
void layouts (benchmark::internal::Benchmark* b)
{
    b->ArgsProduct ({ { 2, 8 }, { 48000, 96000 } });
}

void format (Reverberation& engine, const benchmark::State& state)
{
    const AudioFormat f ((int) state.range (0), (double) state.range (1));
    engine.maxBlockSize = 512;
    engine.setFormat (f, f);
}
} // namespace

// An early-reflection model change: render, equalise, prepare and install.
static void BM_RebuildEarlyReflectionModel (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    format (engine, state);
    int model = 0;

    for (auto _ : state)
    {
        model = (model + 1) % 11;
        engine.setParameterValue (Reverberation::ERType, (float) model, true);
    }
}
BENCHMARK (BM_RebuildEarlyReflectionModel)->Apply (layouts)->Unit (benchmark::kMillisecond);

// An equaliser change: the early reflections and the tail's output filter.
static void BM_RebuildEqualizer (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    format (engine, state);
    float gain = 0.0f;

    for (auto _ : state)
    {
        gain = gain > 5.0f ? -6.0f : gain + 1.0f;
        engine.setParameterValue (Reverberation::PostHSGain, gain, true);
    }
}
BENCHMARK (BM_RebuildEqualizer)->Apply (layouts)->Unit (benchmark::kMillisecond);

// A high-pass change at the given corner (Hz, 24 dB/oct): the early
// reflections and the tail's output filter with the fit of the stop band.
static void BM_RebuildHighPass (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    format (engine, state);
    const float corner = (float) state.range (2);
    bool up = false;

    for (auto _ : state)
    {
        up = ! up;
        engine.setParameterValue (Reverberation::PostHPCutOff, up ? corner * 0.99f : corner, true);
    }
}
BENCHMARK (BM_RebuildHighPass)
    ->ArgsProduct ({ { 2, 8 }, { 48000, 96000 }, { 10, 40, 200, 1000, 5000 } })
    ->Unit (benchmark::kMillisecond);

// setFormat with the random phases of the layout already designed in this
// process (the usual case: every prepareToPlay after the first).
static void BM_SetFormat (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    format (engine, state);

    for (auto _ : state)
        format (engine, state);
}
BENCHMARK (BM_SetFormat)->Apply (layouts)->Unit (benchmark::kMillisecond);

// The install alone: what the audio thread can wait for (a filter of the same shape).
static void BM_InstallPreparedResponses (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    const int length = (int) (0.25 * (double) state.range (1));
    std::vector<Signal32> responses ((size_t) channels, Signal32 (channels, length, 0.001f));
    FirFilter running, prepared;
    for (auto* f : { &running, &prepared })
    {
        f->setLoadDistribution (true, 4);
        f->setMultipleIRs (responses, -1);
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (running.exchangeResponses (prepared));
}
BENCHMARK (BM_InstallPreparedResponses)->Apply (layouts)->Unit (benchmark::kNanosecond);

// One 512-sample block of the full engine at the defaults.
static void BM_FullEngineBlock (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    Reverberation engine;
    format (engine, state);
    engine.reset();
    const int channels = (int) state.range (0);
    NoiseGenerator noise (channels, NoiseGenerator::gaussianDistribution, 0.1f, 0.0f);
    noise.setSeed (1);
    const Signal32 input = noise.generate (512);

    for (auto _ : state)
        benchmark::DoNotOptimize (engine.process (input));

    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_FullEngineBlock)->Apply (layouts)->Unit (benchmark::kMicrosecond);
