// The host's threads keep their floating-point modes: making, preparing,
// running and deleting an instance leaves the flush-to-zero and
// denormals-are-zero settings of the calling thread as they were.

#include "StateTestSupport.h"

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    /** The floating-point unit's modes without the sticky exception flags. */
    unsigned int controlBits() noexcept { return _mm_getcsr() & ~0x3fu; }
}

TEST (HostFloatingPointModes, AnInstanceLeavesTheHostThreadsModesAsItFoundThem)
{
    TempFolder home;
    const char* previous = std::getenv ("HOME");
    const juce::String savedHome = previous != nullptr ? previous : "";
    ::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    const unsigned int saved = _mm_getcsr();

    // The default modes (all exceptions masked, no flushing), and a host that flushes.
    for (const unsigned int modes : { 0x1f80u, 0x9fc0u })
    {
        _mm_setcsr (modes);

        std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
        EXPECT_EQ (controlBits(), modes) << "after creation";

        instance->setPlayConfigDetails (2, 2, 48000.0, 256);
        instance->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        instance->setParameter (2, 0.7f);
        EXPECT_EQ (controlBits(), modes) << "after preparing, processing and a parameter change";

        instance.reset();
        EXPECT_EQ (controlBits(), modes) << "after deletion";
    }

    _mm_setcsr (saved);

    if (savedHome.isNotEmpty())
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
}
#endif
