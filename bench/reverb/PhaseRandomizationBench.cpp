#include "reverb/OutputEqualizer.h"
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

// Filters for the equaliser's magnitude with a 24 dB/oct high pass at the given
// corner (Hz): the inverse transforms plus the fit of the stop band (10 Hz:
// zero phase and the lowest bins' tapered sinusoids; from 25 Hz up: the
// minimum phase and the cut ends' taps, whose right-hand sides grow with the
// stop band's bins).
static void BM_PhaseCoefficientsHighPass (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    PhaseRandomization p;
    const double fs = (double) state.range (1);
    p.initPhaseDistribution (AudioFormat ((int) state.range (0), fs), 0.1f, 0.6f, 1);
    EqualizerSettings settings;
    settings.highPassCutOff = (float) state.range (2);
    const Signal32 magnitude = OutputEqualizer::getFrequencyResponse (settings, fs, p.getNumOfBins());

    for (auto _ : state)
        benchmark::DoNotOptimize (p.getCoefficients (magnitude));
}
BENCHMARK (BM_PhaseCoefficientsHighPass)
    ->ArgsProduct ({ { 2, 8 }, { 48000, 96000 }, { 10, 25, 40, 200, 1000, 5000 } })
    ->Unit (benchmark::kMicrosecond);
