/*
 * Measures per-sample throughput on 512-sample blocks of four building blocks. They are
 * IirFilter32 with a first-order smoothing or second-order high-shelf design, IirFilter64 with a
 * low-pass, Gaussian noise generation and random modulation, each over 1 to 4 channels. The filter
 * benchmarks run on a noise block made once before timing.
 */
#include <dsp/DspCore.h>
#include <dsp/IirFilter32.h>
#include <dsp/IirFilter64.h>
#include <dsp/ModulationGenerator.h>
#include <dsp/NoiseGenerator.h>

#include <benchmark/benchmark.h>

using namespace zarn::audio;

namespace
{
// The fixed seed gives every run the same Gaussian input block.
Signal32 noiseBlock (int channels, int n)
{
    NoiseGenerator noise (channels, NoiseGenerator::gaussianDistribution, 0.3f, 0.0f);
    noise.setSeed (1);
    return noise.generate (n);
}

// The engine's per-line filters: a high shelf (order 2) and a smoothing filter (order 1).
void iirFilter32 (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    const int order = (int) state.range (1);
    const int n = 512;
    IirFilter32 filter;
    filter.setFilter (channels, order == 1 ? IirCoefficients::createSmoothing (0.7)
                                           : IirCoefficients::createHighShelf (4000.0, 0.5, 48000.0));
    auto block = noiseBlock (channels, n);

    for (auto _ : state)
    {
        // Filtering in place means that each iteration after the first filters the previous
        // iteration's output, not fresh noise.
        filter.processInPlace (block);
        benchmark::DoNotOptimize (block.getChannelData (0)[n - 1]);
    }

    state.SetItemsProcessed (state.iterations() * channels * n);
}

void iirFilter64 (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    const int n = 512;
    IirFilter64 filter;
    filter.setFilter (channels, IirCoefficients::createLowPass (0.5, 48000.0));
    auto block = noiseBlock (channels, n);

    for (auto _ : state)
    {
        // The same signal is passed as input and output, so this also filters its own previous
        // output.
        filter.process (block, block);
        benchmark::DoNotOptimize (block.getChannelData (0)[n - 1]);
    }

    state.SetItemsProcessed (state.iterations() * channels * n);
}

void gaussianNoise (benchmark::State& state)
{
    const int channels = (int) state.range (0);
    NoiseGenerator noise (channels, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    Signal32 out (channels, 512);
    // The array holds 16 channel pointers, so the channel argument must stay at or below 16.
    float* ptrs[16];

    for (int c = 0; c < channels; ++c)
        ptrs[c] = out.getChannelData (c);

    for (auto _ : state)
    {
        noise.generate (ptrs, 512);
        benchmark::DoNotOptimize (ptrs[0][511]);
    }

    state.SetItemsProcessed (state.iterations() * channels * 512);
}

void randomModulation (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    ModulationGenerator m;
    m.setFormat (channels, 48000.0);
    m.setModulation (ModulationGenerator::randomModulation, 0.0f, 0.5f, 0.002f, 0.0f, 0.0f);
    m.reserve (512);

    for (auto _ : state)
    {
        auto x = m.generate (512);
        benchmark::DoNotOptimize (x.getChannelData (0)[511]);
    }

    state.SetItemsProcessed (state.iterations() * channels * 512);
}
} // namespace

// ArgsProduct registers six runs: channels 1, 2 and 4, each with order 1 (smoothing) and order 2
// (high shelf).
BENCHMARK (iirFilter32)->ArgsProduct ({ { 1, 2, 4 }, { 1, 2 } });
BENCHMARK (iirFilter64)->Arg (1)->Arg (2)->Arg (4);
BENCHMARK (gaussianNoise)->Arg (1)->Arg (4);
BENCHMARK (randomModulation)->Arg (1)->Arg (4);
