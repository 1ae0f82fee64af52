// Convolution cost of the early-reflection matrix, through FirFilter (zero
// latency, load distribution period 4 and fixed-block layouts up to the block
// length, as the engine runs it), through zita-convolver (zero latency: its
// smallest partition equals the block; its worker threads' CPU time counted)
// and, for the stereo matrix, through a plain uniformly partitioned FFTW
// convolution:
//  - convolutionMatrix: a 2-input x 2-output summed matrix of noise responses,
//    one benchmark per response length and block length;
//  - engineMatrix8x8: the engine's own early reflections for 7.1 in and out
//    ("Hall 1" at the room size, reverberation time and early-reflection level
//    of "Default hall", shaped by its equaliser): an 8 x 8 matrix whose 49 live
//    pairs go to zita-convolver as they are, the LFE pairs left out.
// The counters give the mean CPU time per block of each, the ratios to ours,
// and our worst block.

#include <dsp/DspCore.h>
#include <dsp/FirFilter.h>
#include <dsp/MathEx.h>
#include <dsp/RealFft.h>
#include <reverb/EarlyReflectionModels.h>
#include <reverb/OutputEqualizer.h>

#include <benchmark/benchmark.h>

#if ZARN_HAVE_ZITA_CONVOLVER
 #include <zita-convolver.h>
#endif

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

using namespace zarn::audio;
using namespace zarn;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double runSeconds = 10.0;
constexpr int numIn = 2, numOut = 2;

double cpuSeconds (clockid_t clock)
{
    timespec ts {};
    clock_gettime (clock, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

std::vector<Signal32> noiseResponses (int length)
{
    std::mt19937 rng (1234u);
    std::normal_distribution<float> dist (0.0f, 0.1f);
    std::vector<Signal32> responses;

    for (int o = 0; o < numOut; ++o)
    {
        Signal32 r (numIn, length);
        for (int c = 0; c < numIn; ++c)
            for (int i = 0; i < length; ++i)
                r.getChannelData (c)[i] = dist (rng) * std::exp (-6.9f * (float) i / (float) length);
        responses.push_back (r);
    }

    return responses;
}

Signal32 noiseInput (int samples)
{
    std::mt19937 rng (99u);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Signal32 s (numIn, samples);
    for (int c = 0; c < numIn; ++c)
        for (int i = 0; i < samples; ++i)
            s.getChannelData (c)[i] = dist (rng);
    return s;
}

struct Timing
{
    double meanBlockMicros = 0;  // process CPU time (all threads) per block
    double worstBlockMicros = 0; // the processing thread's CPU time in the worst block
    double worstWallMicros = 0;  // wall time of the worst block
    std::vector<float> output;   // output channel 0, for the cross-check
};

// Runs blocks through `step` (which reads block b of the input and writes
// output channel 0's block into out) and times them.
// The first tenth of a second warms caches up and is not timed.
template <typename Step>
Timing timeBlocks (int blockSize, int numBlocks, Step&& step)
{
    Timing t;
    t.output.resize ((std::size_t) blockSize * (std::size_t) numBlocks);

    const int warmUp = (int) (0.1 * sampleRate) / blockSize;

    for (int b = 0; b < warmUp; ++b)
        step (b, t.output.data() + (std::size_t) b * (std::size_t) blockSize);

    const double start = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);

    for (int b = warmUp; b < numBlocks; ++b)
    {
        const double wall0 = cpuSeconds (CLOCK_MONOTONIC);
        const double thread0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        step (b, t.output.data() + (std::size_t) b * (std::size_t) blockSize);
        const double thread1 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const double wall1 = cpuSeconds (CLOCK_MONOTONIC);

        t.worstBlockMicros = std::max (t.worstBlockMicros, 1e6 * (thread1 - thread0));
        t.worstWallMicros = std::max (t.worstWallMicros, 1e6 * (wall1 - wall0));
    }

    t.meanBlockMicros = 1e6 * (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - start) / (numBlocks - warmUp);
    return t;
}

double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double peak = 1e-30, diff = 0;
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        peak = std::max (peak, (double) std::abs (a[i]));
        diff = std::max (diff, (double) std::abs (a[i] - b[i]));
    }
    return diff / peak;
}

//------------------------------------------------------------------------------
// Uniformly partitioned overlap-save: partition = block, one frequency-domain
// delay line per input, one inverse transform per output and block.
class UniformConvolver
{
public:
    UniformConvolver (const std::vector<Signal32>& responses, int block)
        : b (block), bins (block + 1), binStride ((block + 1 + 7) & ~7), fft (vec::RealFft::get (2 * block))
    {
        const int length = responses.front().getNumSamples();
        parts = (length + b - 1) / b;
        time = vec::allocate<float> (2 * b);
        acc = vec::allocate<complex32> (bins);
        spectra = vec::allocate<complex32> (numOut * numIn * parts * binStride);
        history = vec::allocate<complex32> (numIn * parts * binStride);
        vec::zero (history, numIn * parts * binStride);
        window.assign ((std::size_t) (numIn * 2 * b), 0.0f);
        auto* spectrum = vec::allocate<complex32> (bins);

        for (int o = 0; o < numOut; ++o)
            for (int c = 0; c < numIn; ++c)
                for (int p = 0; p < parts; ++p)
                {
                    vec::zero (time, 2 * b);
                    const int count = std::min (b, length - p * b);
                    vec::copy (responses[(std::size_t) o].getChannelData (c) + p * b, time, count);
                    fft.forward (time, spectrum);
                    for (int k = 0; k < bins; ++k)
                        spectra[index (o, c, p) + (std::size_t) k] = { spectrum[k].re / (2.0f * b), spectrum[k].im / (2.0f * b) };
                }

        vec::free (spectrum);
    }

    ~UniformConvolver()
    {
        vec::free (time);
        vec::free (acc);
        vec::free (spectra);
        vec::free (history);
    }

    void process (const float* const* in, float* const* out)
    {
        newest = (newest + 1) % parts;

        for (int c = 0; c < numIn; ++c)
        {
            float* w = window.data() + (std::size_t) c * (std::size_t) (2 * b);
            std::copy (w + b, w + 2 * b, w);
            std::copy (in[c], in[c] + b, w + b);
            std::copy (w, w + 2 * b, time);
            fft.forward (time, history + slot (c, newest));
        }

        for (int o = 0; o < numOut; ++o)
        {
            vec::zero (acc, bins);

            for (int c = 0; c < numIn; ++c)
                for (int p = 0; p < parts; ++p)
                {
                    const complex32* x = history + slot (c, (newest - p + parts) % parts);
                    const complex32* h = spectra + index (o, c, p);
                    vec::addProduct (x, h, acc, bins);
                }

            fft.inverseDestroyingInput (acc, time);
            std::copy (time + b, time + 2 * b, out[o]);
        }
    }

private:
    std::size_t index (int o, int c, int p) const { return (std::size_t) (((o * numIn + c) * parts + p) * binStride); }
    std::size_t slot (int c, int p) const { return (std::size_t) ((c * parts + p) * binStride); }

    int b, bins, binStride, parts = 0, newest = 0;
    const vec::RealFft& fft;
    float* time = nullptr;
    complex32* acc = nullptr;
    complex32* spectra = nullptr;
    complex32* history = nullptr;
    std::vector<float> window;
};

bool isSilent (const Signal32& s, int channel)
{
    for (int i = 0; i < s.getNumSamples(); ++i)
        if (s.getChannelData (channel)[i] != 0.0f)
            return false;
    return true;
}

/** The matrix through FirFilter as the engine sets it up (load distribution
    period 4, fixed-block layouts up to the block, the matrix form only);
    output 0 into the result. */
Timing timeFirFilter (FirFilter& filter, const std::vector<Signal32>& responses, int block, int numBlocks, const Signal32& input)
{
    filter.setLoadDistribution (true, 4);
    filter.setFixedBlockLayouts (block);
    filter.setSummedOnly (true);
    filter.setMultipleIRs (responses, -1);
    Signal32 blockIn (input.getNumChannels(), block);

    return timeBlocks (block, numBlocks, [&] (int b, float* out0)
    {
        for (int c = 0; c < input.getNumChannels(); ++c)
            vec::copy (input.getChannelData (c) + b * block, blockIn.getChannelData (c), block);
        const Signal32 out = filter.processSummed (blockIn);
        vec::copy (out.getChannelData (0), out0, block);
    });
}

#if ZARN_HAVE_ZITA_CONVOLVER
/** The matrix through zita-convolver at zero latency (its smallest partition
    is the block), every pair that is not silent; output 0 into `timing`.
    False when it refuses the configuration. */
bool timeZita (const std::vector<Signal32>& responses, int numInputs, int block, int numBlocks, const Signal32& input,
               Timing& timing)
{
    const int numOutputs = (int) responses.size();
    const int length = responses.front().getNumSamples();
    Convproc zita;
    int failure = zita.configure ((uint32_t) numInputs, (uint32_t) numOutputs, (uint32_t) length, (uint32_t) block,
                                  (uint32_t) block, Convproc::MAXPART, 0.0f);

    for (int o = 0; o < numOutputs; ++o)
        for (int c = 0; c < numInputs; ++c)
            if (! isSilent (responses[(std::size_t) o], c))
                failure |= zita.impdata_create ((uint32_t) c, (uint32_t) o, 1, responses[(std::size_t) o].getChannelData (c), 0, length);

    failure |= zita.start_process (0, SCHED_OTHER);

    if (failure != 0)
        return false;

    timing = timeBlocks (block, numBlocks, [&] (int b, float* out0)
    {
        for (int c = 0; c < numInputs; ++c)
            std::copy (input.getChannelData (c) + b * block, input.getChannelData (c) + (b + 1) * block, zita.inpdata ((uint32_t) c));
        zita.process (true);
        std::copy (zita.outdata (0), zita.outdata (0) + block, out0);
    });

    zita.stop_process();
    while (! zita.check_stop())
        sched_yield();
    zita.cleanup();
    return true;
}
#endif

//------------------------------------------------------------------------------
void convolutionMatrix (benchmark::State& state)
{
    const int length = (int) state.range (0);
    const int block = (int) state.range (1);
    const int numBlocks = (int) (runSeconds * sampleRate) / block;
    const double blockMicros = 1e6 * block / sampleRate;

    DspCore::initialize();
    ScopedFlushDenormals flush;

    const auto responses = noiseResponses (length);
    const Signal32 input = noiseInput (block * numBlocks);

    for (auto _ : state)
    {
        // Ours.
        FirFilter filter;
        const Timing ours = timeFirFilter (filter, responses, block, numBlocks, input);

        // The uniformly partitioned reference.
        UniformConvolver uniform (responses, block);
        std::vector<float> outBuffer ((std::size_t) (numOut * block));
        float* outs[numOut] = { outBuffer.data(), outBuffer.data() + block };

        const Timing plain = timeBlocks (block, numBlocks, [&] (int b, float* out0)
        {
            const float* ins[numIn] = { input.getChannelData (0) + b * block, input.getChannelData (1) + b * block };
            uniform.process (ins, outs);
            std::copy (outs[0], outs[0] + block, out0);
        });

        state.counters["ours_us"] = ours.meanBlockMicros;
        state.counters["ours_worst_us"] = ours.worstBlockMicros;
        state.counters["ours_worst_pct"] = 100.0 * ours.worstBlockMicros / blockMicros;
        state.counters["ours_worst_wall_us"] = ours.worstWallMicros;
        state.counters["uniform_us"] = plain.meanBlockMicros;
        state.counters["ours/uniform"] = ours.meanBlockMicros / plain.meanBlockMicros;
        state.counters["diff_uniform"] = maxDifference (plain.output, ours.output);

#if ZARN_HAVE_ZITA_CONVOLVER
        Timing peer;
        if (! timeZita (responses, numIn, block, numBlocks, input, peer))
        {
            state.SkipWithError ("zita-convolver refused the configuration");
            break;
        }

        state.counters["zita_us"] = peer.meanBlockMicros;
        state.counters["zita_worst_wall_us"] = peer.worstWallMicros;
        state.counters["ours/zita"] = ours.meanBlockMicros / peer.meanBlockMicros;
        state.counters["diff_zita"] = maxDifference (peer.output, ours.output);
#endif

        state.SetIterationTime (ours.meanBlockMicros * 1e-6);
    }
}

//------------------------------------------------------------------------------
/** The engine's early-reflection responses for 7.1 in and out at "Default hall". */
std::vector<Signal32> engineResponses8x8()
{
    const AudioFormat format (8, sampleRate);
    EarlyReflectionSettings settings;
    settings.roomSize = 55.0f;
    settings.reverbTime = 2.2f;
    settings.erLevel = -4.0f;

    auto responses = EarlyReflectionModels::render (*EarlyReflectionModels::getModel (2), settings, format, format);

    EqualizerSettings eq;
    eq.highPassCutOff = 40.0f;
    eq.highPassSlope = 12.0f;
    eq.highShelfCutOff = 4000.0f;
    eq.highShelfGain = -1.5f;
    eq.lowPassCutOff = 12000.0f;
    const int eqLength = MathEx::findNearestPowerOfTwo ((int) (sampleRate / 25.0));
    OutputEqualizer::applyFilter (responses, OutputEqualizer::createImpulseResponse (eq, sampleRate, eqLength, 8));

    for (auto& r : responses)
        for (int c = 0; c < r.getNumChannels(); ++c)
            vec::mulC (MathEx::fromDecibel (settings.erLevel), r.getChannelData (c), r.getNumSamples());

    return responses;
}

void engineMatrix8x8 (benchmark::State& state)
{
    constexpr int channels = 8;
    const int block = (int) state.range (0);
    const int numBlocks = (int) (runSeconds * sampleRate) / block;
    const double blockMicros = 1e6 * block / sampleRate;

    DspCore::initialize();
    ScopedFlushDenormals flush;

    const auto responses = engineResponses8x8();
    const int length = responses.front().getNumSamples();

    std::mt19937 rng (7u);
    std::uniform_real_distribution<float> dist (-0.25f, 0.25f);
    Signal32 input (channels, block * numBlocks);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.getChannelData (c)[i] = dist (rng);

    for (auto _ : state)
    {
        FirFilter filter;
        const Timing ours = timeFirFilter (filter, responses, block, numBlocks, input);

        int livePairs = 0;
        for (int o = 0; o < channels; ++o)
            for (int c = 0; c < channels; ++c)
                livePairs += isSilent (responses[(std::size_t) o], c) ? 0 : 1;

        state.counters["taps"] = length;
        state.counters["live_pairs"] = livePairs;
        state.counters["ours_us"] = ours.meanBlockMicros;
        state.counters["ours_worst_pct"] = 100.0 * ours.worstBlockMicros / blockMicros;
        state.counters["ours_fixed_layout"] = filter.getActiveFixedBlockSize();

#if ZARN_HAVE_ZITA_CONVOLVER
        Timing peer;
        if (! timeZita (responses, channels, block, numBlocks, input, peer))
        {
            state.SkipWithError ("zita-convolver refused the configuration");
            break;
        }

        state.counters["zita_us"] = peer.meanBlockMicros;
        state.counters["ours/zita"] = ours.meanBlockMicros / peer.meanBlockMicros;
        state.counters["diff_zita"] = maxDifference (peer.output, ours.output);
#endif

        state.SetIterationTime (ours.meanBlockMicros * 1e-6);
    }
}
} // namespace

BENCHMARK (convolutionMatrix)
    ->ArgNames ({ "taps", "block" })
    ->Args ({ 4800, 64 })->Args ({ 4800, 512 })
    ->Args ({ 24000, 64 })->Args ({ 24000, 512 })
    ->Args ({ 96000, 64 })->Args ({ 96000, 512 })
    ->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);

BENCHMARK (engineMatrix8x8)->ArgNames ({ "block" })->Arg (64)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMicrosecond);
