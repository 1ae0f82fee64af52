// Real-time behaviour of the product processor with the reverb engine: once
// prepared, the audio thread's calls (blocks and host automation) allocate
// nothing, and the output stays finite.

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local bool countAllocations = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (countAllocations)
        ++allocations;

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (countAllocations)
        ++allocations;

    const auto a = std::max<std::size_t> ((std::size_t) alignment, sizeof (void*));
    void* p = nullptr;

    if (posix_memalign (&p, a, size == 0 ? a : size) != 0)
        throw std::bad_alloc();

    return p;
}
} // namespace

// Every allocation of this test program passes through these; only the audio
// thread of the test below counts them.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace
{
TEST (Realtime, BlocksAndHostAutomationOnTheAudioThreadAllocateNothingOncePrepared)
{
    for (const auto& [inputs, outputs] : { std::pair { 2, 2 }, std::pair { 1, 6 }, std::pair { 8, 8 } })
    {
        SolvarentSurroundAudioProcessor processor (new zarn::audio::Reverberation());
        constexpr int blockSize = 512;
        processor.setPlayConfigDetails (inputs, outputs, 48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (std::max (inputs, outputs), blockSize);
        juce::MidiBuffer midi;
        juce::Random random (3);
        int counted = 0;
        bool finite = true;

        std::thread audioThread ([&] {
            for (int block = 0; block < 200; ++block)
            {
                countAllocations = block >= 20;  // the first blocks may size work storage

                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, block < 100 ? random.nextFloat() - 0.5f : 0.0f);

                // Automation of every cheap parameter, as VST3 and LV2 deliver it.
                for (int p : { 0, 1, 6, 8, 9, 10 })
                    processor.setParameter (p, (float) ((block * 7 + p) % 100) / 100.0f);

                processor.processBlock (buffer, midi);

                for (int c = 0; c < outputs; ++c)
                    finite = finite && std::isfinite (buffer.getMagnitude (c, 0, blockSize));
            }

            countAllocations = false;
            counted = allocations.exchange (0);
        });
        audioThread.join();

        EXPECT_EQ (counted, 0) << inputs << " in, " << outputs << " out";
        EXPECT_TRUE (finite) << inputs << " in, " << outputs << " out";
        processor.handlePendingParameterChanges();
    }
}
} // namespace
