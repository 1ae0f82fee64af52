// Real-time behaviour of the product processor with the reverb engine: once
// prepared, the audio thread's calls (blocks, and host automation through the
// processor's own setParameter, as VST3 and LV2 deliver it) allocate nothing,
// release nothing and open no file, through a stretch of noise and the silence
// after it (the engine idles), and the output stays finite. Counted with the
// shared real-time hooks (tests/support/RealtimeHooks.h).

#include "support/RealtimeHooks.h"

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>

using namespace zarn::audio::test;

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
        bool finite = true;
        RealtimeCounts counts;

        std::thread audioThread ([&] {
            for (int block = 0; block < 200; ++block)
            {
                // The first blocks may size work storage: they are not counted.
                if (block == 20)
                    resetRealtimeCounts();

                std::optional<ScopedAudioCallback> callback;
                if (block >= 20)
                    callback.emplace();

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

            counts = getRealtimeCounts();
        });
        audioThread.join();

        EXPECT_EQ (counts.allocations, 0) << inputs << " in, " << outputs << " out";
        EXPECT_EQ (counts.releases, 0) << inputs << " in, " << outputs << " out";
        EXPECT_EQ (counts.fileOpens, 0) << inputs << " in, " << outputs << " out";
        EXPECT_EQ (counts.heavyWorkUnderAudioLocks, 0) << inputs << " in, " << outputs << " out";
        EXPECT_TRUE (finite) << inputs << " in, " << outputs << " out";
        processor.handlePendingParameterChanges();
    }
}
} // namespace
