#include "PhaseRandomization.h"

#include "LowFrequencyFit.h"

#include "dsp/DspCore.h"
#include "dsp/MathEx.h"
#include "dsp/MinimumPhase.h"
#include "dsp/NoiseGenerator.h"
#include "dsp/RealFft.h"
#include "dsp/ScratchBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace zarn::audio
{
namespace
{
    constexpr int numProjections = 128;
    constexpr int maxDesignThreads = 4;

    /** Alternating projections for one channel: starting from `x` (n samples,
        overwritten), project onto unit magnitude in the frequency domain and
        onto the time window, `numProjections` times; then write the phases of
        the result's spectrum (n / 2 + 1 values) into `phases`. */
    void designChannel (const vec::RealFft& fft, float* x, const float* window, complex32* spectrum, float* phases)
    {
        const int n = fft.getSize();
        const int bins = n / 2 + 1;

        for (int iteration = 0; iteration < numProjections; ++iteration)
        {
            fft.forward (x, spectrum);

            // Unit magnitude with the bin's phase (a bin of magnitude 0 has phase 0).
            for (int k = 0; k < bins; ++k)
            {
                const float re = spectrum[k].re, im = spectrum[k].im;
                const float m = std::sqrt (re * re + im * im);

                if (m > 0.0f && std::isfinite (m))
                    spectrum[k] = { re / m, im / m };
                else
                    spectrum[k] = { 1.0f, 0.0f };
            }

            spectrum[0].im = 0.0f;
            spectrum[bins - 1].im = 0.0f;

            fft.inverseDestroyingInput (spectrum, x);
            vec::mul (window, x, n);
        }

        fft.forward (x, spectrum);
        vec::phase (spectrum, phases, bins);
    }

    using CacheKey = std::tuple<int, int, std::uint32_t, int>; // channels, filter length, emphasis bits, seed

    /** A design as the cache keeps it: the phases, and the unit phasors
        (cosine, sine) of each, made once so that no filter pays for them. */
    struct CachedDesign
    {
        Signal32 phases;
        ComplexSignal32 phasors;
    };

    ComplexSignal32 unitPhasors (const Signal32& phases)
    {
        const int bins = phases.getNumSamples();
        ComplexSignal32 phasors (phases.getNumChannels(), bins);
        vec::ScratchBuffer<float> ones (bins);
        vec::set (1.0f, ones.data, bins);

        for (int c = 0; c < phases.getNumChannels(); ++c)
            vec::polarToCart (ones.data, phases.getChannelData (c), phasors.getChannelData (c), bins);

        return phasors;
    }

    std::mutex& cacheLock()
    {
        static std::mutex lock;
        return lock;
    }

    // Made on first use and freed by releaseCache as the module goes, never by
    // a static destructor of its own: a host may still build an instance on
    // another thread while the process runs its exit handlers, and then keeps
    // the cache (DspCore::releaseIfUnused). Guarded by cacheLock.
    std::map<CacheKey, CachedDesign>* designs = nullptr;

    std::map<CacheKey, CachedDesign>& cache()
    {
        if (designs == nullptr)
            designs = new std::map<CacheKey, CachedDesign>();
        return *designs;
    }

    void releaseCache() noexcept
    {
        const std::lock_guard<std::mutex> lock (cacheLock());
        delete designs;
        designs = nullptr;
    }

    struct ReleaseCacheAtModuleEnd
    {
        ~ReleaseCacheAtModuleEnd() { DspCore::releaseIfUnused (&releaseCache); }
    } releaseCacheAtModuleEnd;
} // namespace

Signal32 PhaseRandomization::designPhaseSpectrum (int numChannels, int filterLength, float emphasis, int seed)
{
    if (numChannels < 1 || filterLength < 1)
        return {};

    const int n = std::max (2, MathEx::findLargerPowerOfTwo (2 * filterLength));
    const int bins = n / 2 + 1;
    const auto& fft = vec::RealFft::get (n);

    // The time window: linear from 1 + 2 * emphasis down towards 1 over the
    // filter length, zero after it.
    vec::ScratchBuffer<float> window (n);
    const float a = 2.0f * emphasis;
    const float start = a > 0.0f ? 1.0f + a : 1.0f;

    for (int i = 0; i < filterLength; ++i)
        window.data[i] = start - ((float) i * a) / (float) filterLength;

    vec::zero (window.data + filterLength, n - filterLength);

    NoiseGenerator noise (numChannels, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
    noise.setSeed ((unsigned) seed);
    const Signal32 x = noise.generate (n);

    Signal32 phases (numChannels, bins);

    // Channels are independent: spread them over a few threads (each with its
    // own spectrum buffer); the transforms' plans are shared and thread-safe.
    std::atomic<bool> workerFailed { false };
    std::atomic<bool> abandoned { false };

    auto designChannels = [&] (int first, int step) {
        try
        {
            vec::ScratchBuffer<complex32> spectrum (bins);

            for (int c = first; c < numChannels && ! abandoned; c += step)
                designChannel (fft, x.getChannelData (c), window.data, spectrum.data, phases.getChannelData (c));
        }
        catch (...)
        {
            workerFailed = true;
        }
    };

    const int hardware = (int) std::thread::hardware_concurrency();
    const int numWorkers = std::min ({ numChannels, maxDesignThreads, std::max (1, hardware / 2) });

    // Joined on every way out: a thread still joinable when it is destroyed
    // ends the process. When the calling thread's share throws, the workers
    // stop after their current channel.
    struct Workers
    {
        std::atomic<bool>& abandoned;
        std::vector<std::thread> threads;

        ~Workers()
        {
            abandoned = true;

            for (auto& t : threads)
                t.join();
        }
    } workers { abandoned, {} };

    try
    {
        workers.threads.reserve ((std::size_t) numWorkers);

        for (int w = 1; w < numWorkers; ++w)
            workers.threads.emplace_back (designChannels, w, numWorkers);
    }
    catch (const std::exception&)
    {
        // No thread to be had (std::system_error), or no memory for one: the
        // calling thread designs the remaining channels.
    }

    // The calling thread takes channel 0 of every round, and the share of any
    // worker that could not be started.
    const int started = (int) workers.threads.size() + 1;
    {
        vec::ScratchBuffer<complex32> spectrum (bins);

        for (int c = 0; c < numChannels; ++c)
            if (c % numWorkers == 0 || c % numWorkers >= started)
                designChannel (fft, x.getChannelData (c), window.data, spectrum.data, phases.getChannelData (c));
    }

    for (auto& t : workers.threads)
        t.join();

    workers.threads.clear();

    if (workerFailed)
    {
        // A worker ran out of memory: design its channels here (the noise is untouched
        // only for channels not yet started, so start every channel afresh).
        const Signal32 fresh = [&] {
            NoiseGenerator again (numChannels, NoiseGenerator::gaussianDistribution, 1.0f, 0.0f);
            again.setSeed ((unsigned) seed);
            return again.generate (n);
        }();
        vec::ScratchBuffer<complex32> spectrum (bins);

        for (int c = 0; c < numChannels; ++c)
            designChannel (fft, fresh.getChannelData (c), window.data, spectrum.data, phases.getChannelData (c));
    }

    return phases;
}

void PhaseRandomization::initPhaseDistribution (const AudioFormat& format, float duration, float emphasis, int seed)
{
    const double samples = (double) duration * format.sampleRate;

    if (format.numChannels < 1 || ! (samples >= 1.0) || samples > (double) (1 << 28))
        return;

    const int filterLength = (int) samples;

    std::uint32_t emphasisBits = 0;
    std::memcpy (&emphasisBits, &emphasis, sizeof (emphasisBits));
    const CacheKey key { format.numChannels, filterLength, emphasisBits, seed };

    CachedDesign cached;
    {
        std::lock_guard<std::mutex> lock (cacheLock());
        auto found = cache().find (key);

        if (found != cache().end())
            cached = found->second;
    }

    if (! cached.phases.hasStorage())
    {
        // Designed without holding the cache lock, so that other formats are not
        // held up; a concurrent design of the same key gives the same phases.
        cached.phases = designPhaseSpectrum (format.numChannels, filterLength, emphasis, seed);
        cached.phasors = unitPhasors (cached.phases);

        std::lock_guard<std::mutex> lock (cacheLock());
        cached = cache().emplace (key, cached).first->second;
    }

    auto newDesign = std::make_shared<Design>();
    newDesign->filterLength = filterLength;
    newDesign->phases = cached.phases;
    newDesign->phasors = cached.phasors;

    std::shared_ptr<const Design> old;
    {
        std::lock_guard<std::mutex> lock (designLock);
        old = std::move (design);
        design = std::move (newDesign);
    }
}

std::shared_ptr<const PhaseRandomization::Design> PhaseRandomization::getDesign() const
{
    std::lock_guard<std::mutex> lock (designLock);
    return design;
}

Signal32 PhaseRandomization::getCoefficients (const Signal32& magnitude) const
{
    const auto current = getDesign();

    if (current == nullptr || magnitude.getNumChannels() < 1
        || magnitude.getNumSamples() != current->phases.getNumSamples())
        return {};

    const int bins = magnitude.getNumSamples();
    const int n = 2 * bins - 2;
    const int numChannels = current->phases.getNumChannels();
    const int length = current->filterLength;
    const auto& fft = vec::RealFft::get (n);
    const float scale = 1.0f / (float) n;

    // Twice the sizes the filters need: the minimum phase works in them too.
    vec::ScratchBuffer<complex32> spectrum (n + 1);
    vec::ScratchBuffer<float> impulse (2 * n);
    Signal32 result (numChannels, length);

    // Where the stop band is wide (LowFrequencyFit::chooseRegime: a high pass
    // from 20 Hz up, unless its slope is gentle and its corner low), the
    // magnitude's minimum phase is added to each channel's random phases: the
    // filters are then causal realisations of the magnitude, and the cut
    // drops only what rings past their end, far less than the half of a
    // zero-phase kernel that wraps to before their start. A narrower stop
    // band keeps zero phase: a corner below 20 Hz rings for longer than the
    // filters as minimum phase.
    const bool causal = LowFrequencyFit::chooseRegime (magnitude.getChannelData (0), n, length).minimumPhase;

    // The cut below keeps the first `length` samples; the fit restores the
    // lowest frequencies that the dropped remainder carried, where the
    // magnitude asks for far less than the cut alone leaves. Its end taps'
    // correction changes a few taps at the start of a causal filter and the
    // last 1.3 to 2 ms.
    const LowFrequencyFit fit (magnitude.getChannelData (0), n, length, length / 150, causal);

    // The magnitude as a complex spectrum, with the minimum phase where the
    // filters are causal; each channel's filter is that times the channel's
    // unit phasors.
    vec::ScratchBuffer<complex32> shape (bins);

    if (causal)
    {
        vec::ScratchBuffer<float> added (bins);
        minimumPhase (magnitude.getChannelData (0), n, added.data, spectrum.data, impulse.data);
        vec::polarToCart (magnitude.getChannelData (0), added.data, shape.data, bins);
    }
    else
    {
        vec::realToComplex (magnitude.getChannelData (0), shape.data, bins);
    }

    for (int c = 0; c < numChannels; ++c)
    {
        vec::mul (current->phasors.getChannelData (c), shape.data, spectrum.data, bins);
        spectrum.data[0].im = 0.0f;
        spectrum.data[bins - 1].im = 0.0f;

        fft.inverseDestroyingInput (spectrum.data, impulse.data);
        vec::mulC (impulse.data, scale, result.getChannelData (c), length);
        fit.apply (impulse.data, n, 0, scale, result.getChannelData (c));
    }

    return result;
}

int PhaseRandomization::getNumOfBins() const
{
    const auto current = getDesign();
    return current != nullptr ? current->phases.getNumSamples() : 0;
}

int PhaseRandomization::getFilterLength() const
{
    const auto current = getDesign();
    return current != nullptr ? current->filterLength : 0;
}

int PhaseRandomization::getNumChannels() const
{
    const auto current = getDesign();
    return current != nullptr ? current->phases.getNumChannels() : 0;
}

Signal32 PhaseRandomization::getPhaseSpectrum() const
{
    const auto current = getDesign();
    return current != nullptr ? current->phases : Signal32();
}
} // namespace zarn::audio
