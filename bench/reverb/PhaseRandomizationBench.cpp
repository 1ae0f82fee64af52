#include "reverb/PhaseRandomization.h"

#include "dsp/DspCore.h"

#include <benchmark/benchmark.h>

using namespace zarn::audio;

// The full design of the random phases (128 projections per channel), without the cache.
static void BM_PhaseDesign (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    const int filterLength = (int) (0.1 * (double) state.range (1));

    for (auto _ : state)
        benchmark::DoNotOptimize (PhaseRandomization::designPhaseSpectrum (channels, filterLength, 0.6f, 1));
}
BENCHMARK (BM_PhaseDesign)->ArgsProduct ({ { 2, 8 }, { 48000, 96000 } })->Unit (benchmark::kMillisecond);

// Filters for a given magnitude: one inverse transform per channel.
static void BM_PhaseCoefficients (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    PhaseRandomization p;
    p.initPhaseDistribution (AudioFormat ((int) state.range (0), (double) state.range (1)), 0.1f, 0.6f, 1);
    const Signal32 magnitude (1, p.getNumOfBins(), 1.0f);

    for (auto _ : state)
        benchmark::DoNotOptimize (p.getCoefficients (magnitude));
}
BENCHMARK (BM_PhaseCoefficients)->ArgsProduct ({ { 2, 8 }, { 48000, 96000 } })->Unit (benchmark::kMicrosecond);
