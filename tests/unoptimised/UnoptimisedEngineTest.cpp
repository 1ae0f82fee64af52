// The reverb engine and its signal-processing core compiled without
// optimisation, as a debug or sanitizer build compiles them: code that is only
// correct once the compiler inlines it (vectors passed between functions built
// for different instruction sets) fails here, while optimised builds hide it.

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace zarn::audio;

TEST (UnoptimisedEngine, RendersEveryKindOfLayoutWithFiniteAudibleOutput)
{
    DspCore::initialize();

    for (const auto& [inputs, outputs] : { std::pair { 2, 2 }, std::pair { 1, 6 }, std::pair { 8, 8 } })
    {
        constexpr int blockSize = 256;
        Reverberation engine;
        engine.maxBlockSize = blockSize;
        ASSERT_TRUE (engine.setFormat (AudioFormat (inputs, 48000.0), AudioFormat (outputs, 48000.0)));
        engine.reset();

        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        Signal32 input (inputs, blockSize, 0.0f);
        float peak = 0.0f;
        bool finite = true;

        for (int b = 0; b < 40; ++b)
        {
            for (int c = 0; c < inputs; ++c)
                for (int i = 0; i < blockSize; ++i)
                    input.getChannelData (c)[i] = b < 10 ? noise (random) : 0.0f;

            const Signal32 output = engine.process (input);
            ASSERT_EQ (output.getNumChannels(), outputs);
            ASSERT_EQ (output.getNumSamples(), blockSize);

            for (int c = 0; c < outputs; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    finite = finite && std::isfinite (output.getChannelData (c)[i]);
                    peak = std::max (peak, std::abs (output.getChannelData (c)[i]));
                }
        }

        EXPECT_TRUE (finite) << inputs << " in, " << outputs << " out";
        EXPECT_GT (peak, 0.01f) << inputs << " in, " << outputs << " out";
        EXPECT_LT (peak, 16.0f) << inputs << " in, " << outputs << " out";
    }
}
} // namespace
