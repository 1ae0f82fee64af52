// CPU cost of the whole engine at its defaults on 48 kHz noise, reported as
// seconds of CPU per second of audio ("cpu_per_audio_s"; 0.01 is 1 % of a core).

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace zarn::audio;

namespace
{
// Sets up one engine per benchmark run at 48 kHz, with the block size taken from the argument,
// then times process() on blocks cut from one second of noise.
void engineAtDefaults (benchmark::State& state, int ins, int outs, bool tailOnly)
{
    ScopedFlushDenormals flushDenormals;
    const int blockSize = (int) state.range (0);
    const double fs = 48000.0;

    Reverberation engine;
    engine.maxBlockSize = blockSize;
    engine.setFormat (AudioFormat (ins, fs), AudioFormat (outs, fs));
    if (tailOnly)
    {
        // Both changes are made with effectuate false, before the reset.
        engine.setParameterValue (Reverberation::BypassER, 1, false);
        engine.setParameterValue (Reverberation::ModulationDepth, 0, false);
    }
    // Reset comes after the format and parameters are set, so the timed loop starts from cleared
    // signal state.
    engine.reset();

    // A second of noise, cycled block by block.
    const int total = (int) fs;
    Signal32 noise (ins, total);
    // The fixed seed gives every run the same noise.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    for (int c = 0; c < ins; ++c)
        for (int i = 0; i < total; ++i)
            noise.getChannelData (c)[i] = dist (rng);

    Signal32 block (ins, blockSize);
    int position = 0;
    long samples = 0;

    for (auto _ : state)
    {
        // Wraps to the start when the next block would run past the second: with 512-sample
        // blocks, 93 blocks end at 47616, the next one would reach 48128 > 48000, so the last 384
        // samples are never used, while 64 divides 48000 exactly.
        if (position + blockSize > total)
            position = 0;
        for (int c = 0; c < ins; ++c)
            vec::copy (noise.getChannelData (c) + position, block.getChannelData (c), blockSize);
        position += blockSize;

        benchmark::DoNotOptimize (engine.process (block).getChannelData (0));
        samples += blockSize;
    }

    // samples / fs is the seconds of audio processed; kIsRate divides it by the run's CPU time and
    // kInvert turns that over, so 1 s of audio in 0.01 s of CPU reports 0.01.
    state.counters["cpu_per_audio_s"] = benchmark::Counter ((double) samples / fs,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// The captured arguments are inputs, outputs and tailOnly, and each layout runs at blocks of 64
// and 512.
BENCHMARK_CAPTURE (engineAtDefaults, stereo, 2, 2, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineAtDefaults, mono_to_stereo, 1, 2, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineAtDefaults, surround_5_1, 6, 6, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineAtDefaults, surround_7_1, 8, 8, false)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineAtDefaults, stereo_tail_only, 2, 2, true)->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (engineAtDefaults, surround_7_1_tail_only, 8, 8, true)->Arg (64)->Arg (512);
