// Timing of the product processor in-process, block by block, as a host
// drives it: processBlock on an audio thread with flush-to-zero set, host
// automation delivered on that thread, and the pending rebuilds completed on
// the processor's own rebuild thread, as in a host.
//
//   plugin_timing cpu    INS OUTS BLOCK SECONDS ROUNDS   CPU seconds per 10 s of 48 kHz noise, one line per round
//   plugin_timing idle   INS OUTS BLOCK                  CPU per block on noise, while the tail decays, after 10 s of silence
//   plugin_timing worst  INS OUTS BLOCK SECONDS [still]  per-block time and page faults in real time while "ERType" and an
//                                                        equaliser band move once a second (or, with "still", while nothing moves)
//   plugin_timing memory INS OUTS RATE                   resident memory of one prepared instance
//
// Output lines start with RESULT and a mode name, then key=value pairs.
//
// Every instance starts with the program a plug-in instance starts with
// ("Default hall", read from the source tree's factory presets), so that these
// figures compare with the LV2 harness's; ZARN_TIMING_ENGINE_DEFAULTS=1 keeps
// the engine's own defaults instead.

#include "SolvarentSurroundAudioProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 48000.0;

double now (clockid_t clock)
{
    timespec t;
    clock_gettime (clock, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/** White noise in [-0.25, 0.25), the same generator as the LV2 harness. */
struct Noise
{
    std::uint32_t state = 12345;
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) (std::int32_t) state * (0.25f / 2147483648.0f);
    }
};

struct Instance
{
    Instance (int inputs_, int outputs_, int blockSize_, double rate = sampleRate)
        : inputs (inputs_), outputs (outputs_), blockSize (blockSize_),
          processor (createPluginFilter()),
          buffer (std::max (inputs_, outputs_), blockSize_)
    {
        startWithDefaultProgram();
        processor->setPlayConfigDetails (inputs, outputs, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    /** One block: noise (or silence) in the input channels, then processBlock. */
    void run (bool silent)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* d = buffer.getWritePointer (c);
            for (int i = 0; i < blockSize; ++i)
                d[i] = (silent || c >= inputs) ? 0.0f : noise.next();
        }
        processor->processBlock (buffer, midi);
    }

    /** A plug-in finds its factory presets in its bundle; this program is not
        in one, so it points the processor at the source tree's presets and
        loads "Default hall" as the product's constructor does. */
    void startWithDefaultProgram()
    {
        const char* keep = std::getenv ("ZARN_TIMING_ENGINE_DEFAULTS");
        auto* base = dynamic_cast<BasePlugInProcessor*> (processor.get());

        if (base == nullptr || (keep != nullptr && std::strcmp (keep, "1") == 0))
            return;

        const auto factory = juce::File (ZARN_SOURCE_DIR).getChildFile ("resources/presets");
        base->setPresetFolders (factory, juce::File::createTempFile ("timing-user-presets"));

        for (int i = 0; i < base->getNumPrograms(); ++i)
            if (base->getProgramName (i).equalsIgnoreCase ("Default hall"))
                base->setCurrentProgram (i);

        if (! base->getCurrentPresetName().equalsIgnoreCase ("Default hall"))
            std::fprintf (stderr, "warning: no \"Default hall\" program in %s\n", factory.getFullPathName().toRawUTF8());
    }

    juce::AudioProcessorParameter* parameter (const juce::String& name) const
    {
        for (auto* p : processor->getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    int inputs, outputs, blockSize;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Noise noise;
};

void setDenormalsFlushed()
{
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
}

long blocksFor (double seconds, int blockSize) { return (long) (seconds * sampleRate) / blockSize; }

//==============================================================================
int runCpu (int inputs, int outputs, int blockSize, double seconds, int rounds)
{
    Instance instance (inputs, outputs, blockSize);

    std::thread audio ([&]
    {
        setDenormalsFlushed();
        for (long b = 0; b < blocksFor (2.0, blockSize); ++b) // warm-up, as the LV2 harness does
            instance.run (false);

        for (int r = 0; r < rounds; ++r)
        {
            const long n = blocksFor (seconds, blockSize);
            const double c0 = now (CLOCK_THREAD_CPUTIME_ID);
            for (long b = 0; b < n; ++b)
                instance.run (false);
            const double cpu = now (CLOCK_THREAD_CPUTIME_ID) - c0;
            const double audio = (double) (n * blockSize) / sampleRate;
            std::printf ("RESULT cpu ins=%d outs=%d block=%d cpu_per_10s=%.6f audio_s=%.3f\n", inputs, outputs, blockSize,
                         cpu * 10.0 / audio, audio);
            std::fflush (stdout);
        }
    });
    audio.join();
    return 0;
}

//==============================================================================
int runIdle (int inputs, int outputs, int blockSize)
{
    Instance instance (inputs, outputs, blockSize);
    std::thread audio ([&]
    {
        // The engine keeps flush-to-zero to itself; the host here sets nothing,
        // so a decaying tail would show any denormal slowdown.
        auto window = [&] (double seconds, bool silent)
        {
            const long n = blocksFor (seconds, blockSize);
            const double c0 = now (CLOCK_THREAD_CPUTIME_ID);
            for (long b = 0; b < n; ++b)
                instance.run (silent);
            return (now (CLOCK_THREAD_CPUTIME_ID) - c0) / (double) n;
        };

        window (2.0, false);                 // warm-up
        const double onNoise = window (5.0, false);
        const double decaying = window (3.5, true); // the tail decays; the engine still runs in full
        window (6.5, true);                  // 10 s of silence in all
        const double idle = window (10.0, true);

        std::printf ("RESULT idle ins=%d outs=%d block=%d noise_us=%.3f decay_us=%.3f idle_us=%.3f decay_ratio=%.3f idle_ratio=%.3f\n",
                     inputs, outputs, blockSize, onNoise * 1e6, decaying * 1e6, idle * 1e6, decaying / onNoise, idle / onNoise);
    });
    audio.join();
    return 0;
}

//==============================================================================
int runWorst (int inputs, int outputs, int blockSize, double seconds, bool moving)
{
    Instance instance (inputs, outputs, blockSize);
    auto* erType = instance.parameter ("ERType");
    auto* band = instance.parameter ("PostLSGain");
    if (erType == nullptr || band == nullptr)
    {
        std::fprintf (stderr, "the processor has no ERType or PostLSGain parameter\n");
        return 1;
    }

    // The processor completes the rebuilds that the moves leave pending on its
    // own rebuild thread, as it does in a host.
    const long n = blocksFor (seconds, blockSize);
    const long perSecond = blocksFor (1.0, blockSize);
    std::vector<double> wall ((std::size_t) n), cpu ((std::size_t) n);
    std::vector<long> faults ((std::size_t) n);

    auto minorFaults = []
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return (long) usage.ru_minflt + (long) usage.ru_majflt;
    };

    std::thread audio ([&]
    {
        setDenormalsFlushed();
        for (long b = 0; b < blocksFor (1.0, blockSize); ++b)
            instance.run (false);

        const double period = (double) blockSize / sampleRate;
        const auto start = std::chrono::steady_clock::now();

        for (long b = 0; b < n; ++b)
        {
            // Paced in real time, as a sound card would.
            std::this_thread::sleep_until (start + std::chrono::duration<double> ((double) b * period));

            const long f0 = minorFaults();
            const double w0 = now (CLOCK_MONOTONIC), c0 = now (CLOCK_THREAD_CPUTIME_ID);
            if (moving && b % perSecond == 0)
            {
                const long second = b / perSecond;
                erType->setValue ((float) (second % 11) / 10.0f);
                band->setValue ((second % 2) ? 0.25f : 0.75f);
            }
            instance.run (false);
            wall[(std::size_t) b] = now (CLOCK_MONOTONIC) - w0;
            cpu[(std::size_t) b] = now (CLOCK_THREAD_CPUTIME_ID) - c0;
            faults[(std::size_t) b] = minorFaults() - f0;
        }
    });
    audio.join();

    const char* what = moving ? "moving" : "still";
    long totalFaults = 0, faultingBlocks = 0;
    for (long f : faults)
    {
        totalFaults += f;
        faultingBlocks += f > 0 ? 1 : 0;
    }

    auto report = [&] (std::vector<double> v, const char* clock)
    {
        std::sort (v.begin(), v.end());
        const double period = (double) blockSize / sampleRate;
        const double p999 = v[(std::size_t) ((double) (v.size() - 1) * 0.999)];
        const double median = v[v.size() / 2];
        std::printf ("RESULT worst ins=%d outs=%d block=%d params=%s clock=%s seconds=%.0f median_pct=%.2f p999_pct=%.2f max_pct=%.2f"
                     " page_faults=%ld faulting_blocks=%ld\n",
                     inputs, outputs, blockSize, what, clock, seconds, 100.0 * median / period, 100.0 * p999 / period,
                     100.0 * v.back() / period, totalFaults, faultingBlocks);
    };

    // The slowest blocks, with their page faults and how long after a move they came.
    std::vector<long> order ((std::size_t) n);
    for (long b = 0; b < n; ++b)
        order[(std::size_t) b] = b;
    std::sort (order.begin(), order.end(), [&] (long a, long b) { return cpu[(std::size_t) a] > cpu[(std::size_t) b]; });
    for (int k = 0; k < 5 && k < n; ++k)
    {
        const long b = order[(std::size_t) k];
        std::printf ("RESULT slowest params=%s rank=%d block=%ld cpu_us=%.1f wall_us=%.1f page_faults=%ld blocks_after_move=%s\n", what,
                     k + 1, b, cpu[(std::size_t) b] * 1e6, wall[(std::size_t) b] * 1e6, faults[(std::size_t) b],
                     moving ? std::to_string (b % perSecond).c_str() : "-");
    }

    if (const char* dump = std::getenv ("ZARN_WORST_DUMP"))
        if (FILE* f = std::fopen (dump, "w"))
        {
            for (long b = 0; b < n; ++b)
                std::fprintf (f, "%ld %.3f %ld\n", b, cpu[(std::size_t) b] * 1e6, faults[(std::size_t) b]);
            std::fclose (f);
        }

    report (cpu, "thread_cpu");
    report (wall, "wall");
    return 0;
}

//==============================================================================
long residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return resident * sysconf (_SC_PAGESIZE);
}

int runMemory (int inputs, int outputs, double rate)
{
    const int blockSize = 512;
    const long before = residentBytes();
    auto first = std::make_unique<Instance> (inputs, outputs, blockSize, rate);
    for (int b = 0; b < 200; ++b) // touch every buffer the block path uses
        first->run (false);
    const long afterFirst = residentBytes();

    auto second = std::make_unique<Instance> (inputs, outputs, blockSize, rate);
    for (int b = 0; b < 200; ++b)
        second->run (false);
    const long afterSecond = residentBytes();

    std::printf ("RESULT memory ins=%d outs=%d rate=%.0f first_instance_mib=%.2f each_further_instance_mib=%.2f\n", inputs,
                 outputs, rate, (double) (afterFirst - before) / 1048576.0, (double) (afterSecond - afterFirst) / 1048576.0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::string mode = argc > 1 ? argv[1] : "";
    auto arg = [&] (int i, double fallback) { return argc > i ? std::atof (argv[i]) : fallback; };

    if (mode == "cpu")
        return runCpu ((int) arg (2, 2), (int) arg (3, 2), (int) arg (4, 512), arg (5, 10), (int) arg (6, 5));
    if (mode == "idle")
        return runIdle ((int) arg (2, 2), (int) arg (3, 2), (int) arg (4, 512));
    if (mode == "worst")
        return runWorst ((int) arg (2, 2), (int) arg (3, 2), (int) arg (4, 64), arg (5, 60),
                         ! (argc > 6 && std::string (argv[6]) == "still"));
    if (mode == "memory")
        return runMemory ((int) arg (2, 2), (int) arg (3, 2), arg (4, 48000));

    std::fprintf (stderr, "usage: %s cpu|idle|worst|memory INS OUTS ...\n", argv[0]);
    return 2;
}
