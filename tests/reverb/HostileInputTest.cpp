// Input and callers a host may throw at the engine: finite samples near the
// largest float, and threads whose floating-point modes the engine must leave
// as it found them.

#include "ReverbTestSupport.h"

#include "dsp/DspCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

namespace zarn::audio::test
{
namespace
{
constexpr float largest = std::numeric_limits<float>::max();

/** Index of the first sample that is not finite, or -1. */
long firstNonFinite (const Buffer& b)
{
    for (const auto& channel : b)
        for (std::size_t i = 0; i < channel.size(); ++i)
            if (! std::isfinite (channel[i]))
                return (long) i;

    return -1;
}

/** The modes of the floating-point unit, without the sticky exception flags that
    any inexact operation raises. */
unsigned int controlBits() noexcept
{
 #if defined(__SSE__) || defined(__x86_64__)
    // MXCSR keeps its sticky exception flags in bits 0 to 5, so the mask 0x3f clears them and
    // leaves only the rounding, masking and flush controls to compare.
    return _mm_getcsr() & ~0x3fu;
 #else
    return 0;
 #endif
}

/** Every level, decay and boost at its maximum: the most gain the engine can have. */
void setLoudest (Reverberation& engine)
{
    setParameters (engine, { { Reverberation::DryLevel, 18.0f }, { Reverberation::ReverbLevel, 18.0f },
                             { Reverberation::ERLevel, 18.0f }, { Reverberation::ReverbTime, 32.0f },
                             { Reverberation::LowBoost, 200.0f }, { Reverberation::PostLSGain, 12.0f },
                             { Reverberation::PostHSGain, 12.0f }, { Reverberation::RoomSize, 100.0f } });
}
} // namespace

TEST (HostileInput, FiniteInputOfAnySizeGivesFiniteOutput)
{
    constexpr int fs = 48000;

    // The generators capture nothing, so the lambdas convert to plain function pointers; fs is
    // constexpr, so they can use it without capturing it.
    struct Input { const char* what; Buffer (*make) (int channels); };
    const Input inputs[] = {
        { "noise at the largest float", [] (int channels)
          {
              Buffer b = makeBuffer (channels, fs);
              for (int c = 0; c < channels; ++c)
              {
                  // Each channel gets its own seed (7, 8, ...), so the channels differ. Scaling by
                  // largest pushes the noise's peaks close to the float limit.
                  b[(size_t) c] = noise (fs, 1.0f, 7u + (unsigned) c);
                  for (auto& v : b[(size_t) c])
                      v *= largest;
              }
              return b;
          } },
        { "one sample at the largest float", [] (int channels)
          {
              Buffer b = makeBuffer (channels, fs);
              // Only channel 0 gets the impulse, at sample 100, which falls inside the first
              // 256-sample block.
              b[0][100] = largest;
              return b;
          } },
        { "constant 1e37", [] (int channels)
          {
              Buffer b = makeBuffer (channels, fs);
              for (auto& channel : b)
                  std::fill (channel.begin(), channel.end(), 1.0e37f);
              return b;
          } },
        { "full-range square wave", [] (int channels)
          {
              Buffer b = makeBuffer (channels, fs);
              for (auto& channel : b)
                  for (std::size_t i = 0; i < channel.size(); ++i)
                      channel[i] = (i / 50) % 2 == 0 ? largest : -largest;
              return b;
          } },
    };

    // Each pair is input and output channel counts; the 1-in, 8-out case makes the engine widen
    // mono to eight outputs.
    for (const auto& [ins, outs] : { std::pair { 2, 2 }, std::pair { 6, 6 }, std::pair { 1, 8 } })
    {
        for (const bool loudest : { false, true })
        {
            for (const auto& input : inputs)
            {
                const std::string what = std::string (input.what) + ", " + std::to_string (ins) + " in "
                                       + std::to_string (outs) + " out" + (loudest ? ", loudest settings" : "");
                // A new engine for each case keeps state from one hostile input out of the next
                // case.
                Reverberation engine;
                engine.maxBlockSize = 256;
                ASSERT_TRUE (engine.setFormat (AudioFormat (ins, fs), AudioFormat (outs, fs)));
                engine.reset();

                if (loudest)
                    setLoudest (engine);

                const Buffer hostile = input.make (ins);
                // Checking the generated input first means a failure here blames the generator,
                // not the engine.
                ASSERT_EQ (firstNonFinite (hostile), -1) << what;
                // The render block size of 256 matches maxBlockSize.
                EXPECT_EQ (firstNonFinite (render (engine, hostile, 256)), -1) << what;

                // ... and the second after it, with ordinary input, too.
                Buffer after = makeBuffer (ins, fs);
                // Every channel gets the same noise (seed 3) at half amplitude.
                for (auto& channel : after)
                    channel = noise (fs, 0.5f, 3u);
                // A non-finite value here would mean the hostile second left non-finite values in
                // the engine's internal state.
                EXPECT_EQ (firstNonFinite (render (engine, after, 256)), -1) << what << ", afterwards";
            }
        }
    }
}

#if defined(__SSE__) || defined(__x86_64__)
TEST (HostileInput, EveryOperationLeavesTheCallersFloatingPointModesAsItFoundThem)
{
    // Restored after the loop, so later tests run with the thread's own modes. EXPECT failures do
    // not return early, so the restore always runs.
    const unsigned int saved = _mm_getcsr();

    // The modes hosts run with: all exceptions masked, with and without flushing.
    for (const unsigned int modes : { 0x1f80u, 0x9fc0u })
    {
        // The modes are set once per pass, so each check below tests the single call just before
        // it, and the streamed label names that call.
        _mm_setcsr (modes);

        DspCore::initialize();
        EXPECT_EQ (controlBits(), modes) << "initialize";

        Reverberation engine;
        EXPECT_EQ (controlBits(), modes) << "construction";

        engine.maxBlockSize = 128;
        engine.setFormat (AudioFormat (2, 44100), AudioFormat (2, 44100));
        EXPECT_EQ (controlBits(), modes) << "setFormat";

        engine.reset();
        EXPECT_EQ (controlBits(), modes) << "reset";

        engine.setParameterValue (Reverberation::PostLSGain, 6.0f, false);
        engine.setParameterValue (Reverberation::ReverbTime, 5.0f, false);
        EXPECT_EQ (controlBits(), modes) << "setParameterValue";

        engine.effectuateParameterChanges();
        EXPECT_EQ (controlBits(), modes) << "effectuateParameterChanges";

        // Two channels of 128 samples match the stereo format and maxBlockSize set above.
        Signal32 block (2, 128, 0.25f);
        engine.process (block);
        EXPECT_EQ (controlBits(), modes) << "process";
    }

    _mm_setcsr (saved);
}
#endif
} // namespace zarn::audio::test
