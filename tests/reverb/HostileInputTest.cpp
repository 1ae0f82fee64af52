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

#if defined(__SSE__) || defined(__x86_64__)
TEST (HostileInput, EveryOperationLeavesTheCallersFloatingPointModesAsItFoundThem)
{
    const unsigned int saved = _mm_getcsr();

    // The modes hosts run with: all exceptions masked, with and without flushing.
    for (const unsigned int modes : { 0x1f80u, 0x9fc0u })
    {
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

        Signal32 block (2, 128, 0.25f);
        engine.process (block);
        EXPECT_EQ (controlBits(), modes) << "process";
    }

    _mm_setcsr (saved);
}
#endif
} // namespace zarn::audio::test
