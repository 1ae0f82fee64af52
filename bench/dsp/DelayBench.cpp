/*
 * Benchmarks Delay<float> on constant 0.25-valued 512-sample blocks for 2 and 4 channels, once
 * with the delay fixed and once with it set anew before every block, and reports throughput in
 * samples summed over all channels.
 */
#include <dsp/Delay.h>
#include <dsp/DspCore.h>

#include <benchmark/benchmark.h>

using namespace zarn::audio;

namespace
{
// The pre-delay at 48 kHz: a 500 ms line, 4 channels, 512-sample blocks.
void delaySteady (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    Delay<float> delay;
    delay.setDelay (2400, 24000);
    delay.prepare (channels, 512);
    Signal32 block (channels, 512, 0.25f);

    for (auto _ : state)
    {
        auto out = delay.process (block);
        benchmark::DoNotOptimize (out.getChannelData (0)[511]);
    }

    state.SetItemsProcessed (state.iterations() * channels * 512);
}

// Every block changes the delay: the crossfaded path.
void delayCrossfading (benchmark::State& state)
{
    ScopedFlushDenormals flush;
    const int channels = (int) state.range (0);
    Delay<float> delay;
    delay.setDelay (2400, 24000);
    delay.prepare (channels, 512);
    Signal32 block (channels, 512, 0.25f);
    int d = 0;

    for (auto _ : state)
    {
        // Stepping by 977 modulo 24000 gives each block a new delay (977, 1954, and so on), and
        // after 25 blocks 24425 wraps to 425.
        d = (d + 977) % 24000;
        delay.setDelay (d, 24000);
        auto out = delay.process (block);
        // Reading the last sample of the output keeps the compiler from dropping the processing as
        // unused.
        benchmark::DoNotOptimize (out.getChannelData (0)[511]);
    }

    state.SetItemsProcessed (state.iterations() * channels * 512);
}
} // namespace

BENCHMARK (delaySteady)->Arg (2)->Arg (4);
BENCHMARK (delayCrossfading)->Arg (2)->Arg (4);
