/*
 * Times stereo Signal32 arithmetic and SignalQueue transfer. It covers in-place vector addition at
 * 64 and 512 samples, the multiply operator that builds a new signal, and a push followed by a get
 * of equal length.
 */
#include <dsp/Signal.h>
#include <dsp/SignalQueue.h>

#include <benchmark/benchmark.h>

using namespace zarn::audio;

static void signalAddInPlace (benchmark::State& state)
{
    const int n = (int) state.range (0);
    Signal32 a (2, n, 0.25f), b (2, n, 0.5f);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            vec::add (b.getChannelData (c), a.getChannelData (c), n);
        benchmark::DoNotOptimize (a.getChannelData (0));
    }

    // Items count samples over both channels: 512 samples per block give 1024 items per iteration.
    state.SetItemsProcessed (state.iterations() * n * 2);
}
BENCHMARK (signalAddInPlace)->Arg (64)->Arg (512);

static void signalMultiplyAllocating (benchmark::State& state)
{
    const int n = (int) state.range (0);
    Signal32 a (2, n, 0.25f), b (2, n, 0.5f);

    // Each iteration builds a new product signal, so the time includes its allocation as well as
    // the multiplication.
    for (auto _ : state)
        benchmark::DoNotOptimize (a * b);

    state.SetItemsProcessed (state.iterations() * n * 2);
}
BENCHMARK (signalMultiplyAllocating)->Arg (512);

static void queuePushGet (benchmark::State& state)
{
    const int n = (int) state.range (0);
    SignalQueue q;
    // The queue is given 4800 samples before timing, so it already holds data when the first get
    // runs.
    q.push (Signal32 (2, 4800, 0.0f));
    Signal32 in (2, n, 1.0f), out (2, n);

    for (auto _ : state)
    {
        q.push (in);
        q.get (out);
        benchmark::DoNotOptimize (out.getChannelData (0));
    }

    // Counts frames only, not samples over both channels as signalAddInPlace does, so the two item
    // rates are not directly comparable.
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (queuePushGet)->Arg (64)->Arg (512);
