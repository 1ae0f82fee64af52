/*
 * Provides the helpers shared by the reverb tests. A replaced global operator new counts
 * allocations per thread, and ScopedAllocationCounter reads that count. render feeds a
 * multichannel buffer through Reverberation::process block by block and joins the outputs.
 * measureT30, powerSum and octaveBand analyse the rendered signals. setParameters, noise and
 * channelConfigurations build the inputs and the engine settings.
 */
#include "ReverbTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

namespace
{
// Kept per thread, so allocations made by helper threads never show up in a counter read on the
// audio thread.
thread_local long allocationsOnThisThread = 0;
}

void* operator new (std::size_t size)
{
    ++allocationsOnThisThread;
    // A zero-byte request becomes one byte, so a malloc that returns null for size 0 is not
    // mistaken for exhaustion.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    ++allocationsOnThisThread;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// The sized forms must also release through free, because every allocation above came from malloc.
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace zarn::audio::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : start (allocationsOnThisThread) {}
ScopedAllocationCounter::~ScopedAllocationCounter() = default;
// The count is taken relative to the value at construction, so nesting counters or earlier
// allocations do not disturb it.
long ScopedAllocationCounter::count() const { return allocationsOnThisThread - start; }

Buffer makeBuffer (int channels, int samples)
{
    return Buffer ((std::size_t) channels, std::vector<float> ((std::size_t) samples, 0.0f));
}

Buffer render (Reverberation& engine, const Buffer& input, int blockSize)
{
    return render (engine, input, std::vector<int> { blockSize });
}

Buffer render (Reverberation& engine, const Buffer& input, const std::vector<int>& blockSizes)
{
    const int channels = (int) input.size();
    const int total = channels > 0 ? (int) input[0].size() : 0;
    // Output has as many channels as the engine's output format, which may differ from the input
    // channel count.
    Buffer output = makeBuffer (engine.outputFormat.numChannels, total);
    Signal32 block;
    std::size_t turn = 0;

    for (int done = 0; done < total;)
    {
        // Sizes are used in turn and wrap around. With {512, 480} and 1000 samples, the blocks are
        // 512 and then min(480, 488) = 480, which leaves 8 samples for one more 512 turn. A zero
        // entry produces an empty block and uses up one turn.
        const int n = std::min (blockSizes[turn++ % blockSizes.size()], total - done);
        block.ensureDimensions (channels, n);

        for (int c = 0; c < channels; ++c)
            std::copy (input[(std::size_t) c].begin() + done, input[(std::size_t) c].begin() + done + n,
                       block.getChannelData (c));

        // Only the first n samples of each output channel are copied, so the output block must
        // have the input's length.
        const Signal32 out = engine.process (block);

        for (int c = 0; c < out.getNumChannels(); ++c)
            std::copy (out.getChannelData (c), out.getChannelData (c) + n, output[(std::size_t) c].begin() + done);

        done += n;
    }

    return output;
}

double measureT30 (const std::vector<float>& h, double sampleRate)
{
    const std::size_t n = h.size();
    std::vector<double> edc (n);
    double acc = 0.0;

    // Backward integration: edc[i] holds the energy from sample i to the end, so edc[0] is the
    // total and the curve never rises.
    for (std::size_t i = n; i-- > 0;)
    {
        acc += (double) h[i] * (double) h[i];
        edc[i] = acc;
    }

    // An all-zero or empty response has no decay to fit.
    if (acc <= 0.0)
        return 0.0;

    // Least-squares line through the decay curve in dB between -5 and -35 dB.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    long count = 0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double db = 10.0 * std::log10 (edc[i] / edc[0]);
        if (db > -5.0)
            continue;
        // Stops at the first sample below -35 dB. The curve only falls, so nothing after it would
        // fall inside the window.
        if (db < -35.0)
            break;

        const double t = (double) i / sampleRate;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++count;
    }

    // A fit needs at least two points. Fewer means the response never spans the -5 to -35 dB
    // window.
    if (count < 2)
        return 0.0;

    const double slope = ((double) count * sxy - sx * sy) / ((double) count * sxx - sx * sx);
    // The slope is in dB per second and is negative. A slope of -30 dB/s gives 60 / 30 = 2 s.
    return -60.0 / slope;
}

std::vector<float> powerSum (const Buffer& b)
{
    // The length comes from the first channel. Every other channel must be at least as long.
    std::vector<float> p (b.empty() ? 0 : b[0].size(), 0.0f);

    for (const auto& ch : b)
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] += ch[i] * ch[i];

    return p;
}

std::vector<float> octaveBand (const std::vector<float>& x, double centre, double sampleRate, double octaves)
{
    // Two cascaded band passes (constant 0 dB peak) of one octave bandwidth.
    const double w0 = 2.0 * 3.141592653589793 * centre / sampleRate;
    // alpha sets the bandwidth in octaves. sin(w0) in both the numerator and the sinh argument
    // keeps the width in octaves when the bilinear transform warps frequencies.
    const double alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * octaves * w0 / std::sin (w0));
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;

    std::vector<float> y = x;

    for (int pass = 0; pass < 2; ++pass)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        for (auto& v : y)
        {
            const double in = v;
            // There is no b1 term because a band pass of this form has a zero numerator
            // coefficient at z^-1.
            const double out = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = in, y2 = y1, y1 = out;
            v = (float) out;
        }
    }

    return y;
}

void setParameters (Reverberation& engine, const std::vector<std::pair<int, float>>& values)
{
    for (const auto& [index, value] : values)
        engine.setParameterValue (index, value, false);

    engine.effectuateParameterChanges();
}

std::vector<float> noise (int samples, float amplitude, unsigned seed)
{
    // A fixed seed makes every test input reproducible from run to run.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> x ((std::size_t) samples);

    for (auto& v : x)
        v = dist (rng);

    return x;
}

std::vector<std::pair<int, int>> channelConfigurations()
{
    std::vector<std::pair<int, int>> configs = { { 2, 2 }, { 1, 1 }, { 6, 6 }, { 8, 8 }, { 4, 4 }, { 3, 3 }, { 5, 5 }, { 7, 7 } };

    // Adds every up-mix with fewer inputs than outputs: 1 + 2 + ... + 7 = 28 pairs. With the 8
    // equal pairs this gives 36.
    for (int out = 2; out <= 8; ++out)
        for (int in = 1; in < out; ++in)
            configs.push_back ({ in, out });

    return configs;
}
} // namespace zarn::audio::test
