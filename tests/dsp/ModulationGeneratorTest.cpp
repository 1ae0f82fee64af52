/*
 * Checks a modulation source that returns blocks from generate holding an offset plus a random,
 * sine or no modulation. setFormat fixes the channel count and sample rate, and setModulation
 * picks the type, offset, rate and depth. The tests cover several things: the exact offset at zero
 * depth, the bound of offset ± depth on every sample, and the spread, independence and smoothness
 * of the random path. They also cover repeatability from equal settings, the sine's exact shape
 * and phase, silence of channels added by setFormat until setModulation runs again, and reuse of
 * the output storage after reserve.
 */
#include <dsp/ModulationGenerator.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zarn::audio;

TEST (ModulationGenerator, randomModulationOfZeroDepthGivesTheOffset)
{
    ModulationGenerator m;
    m.setFormat (2, 48000.0);

    for (float offset : { 0.0f, 1.0f, -0.25f })
    {
        // Zero depth must give the offset exactly, not merely close to it, on each channel and
        // every sample.
        m.setModulation (ModulationGenerator::randomModulation, offset, 1.0f, 0.0f, 0.0f, 0.0f);
        const auto x = m.generate (300);
        ASSERT_EQ (x.getNumChannels(), 2);
        ASSERT_EQ (x.getNumSamples(), 300);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_EQ (x.getChannelData (c)[i], offset);
    }
}

TEST (ModulationGenerator, everyValueStaysWithinTheDepthAroundTheOffset)
{
    struct Case { ModulationGenerator::ModulationType type; float rate, depth, offset; double fs; };

    // The cases stretch rate and sample rate. A rate of 20000 at 44100 Hz lies near half the
    // sample rate, and a depth of 3 around -1 spans -4 to 2.
    for (auto k : { Case { ModulationGenerator::randomModulation, 0.001f, 0.002f, 0.0f, 48000.0 },
                    Case { ModulationGenerator::randomModulation, 1.0f, 0.01f, 0.5f, 48000.0 },
                    Case { ModulationGenerator::randomModulation, 20000.0f, 1.0f, 0.0f, 44100.0 },
                    Case { ModulationGenerator::randomModulation, 0.1f, 3.0f, -1.0f, 192000.0 },
                    Case { ModulationGenerator::sineModulation, 2.0f, 0.3f, 1.0f, 48000.0 },
                    Case { ModulationGenerator::noModulation, 2.0f, 0.3f, 1.0f, 48000.0 } })
    {
        ModulationGenerator m;
        m.setFormat (3, k.fs);
        m.setModulation (k.type, k.offset, k.rate, k.depth, 0.0f, 0.0f);

        for (int block = 0; block < 50; ++block)
        {
            const auto x = m.generate (1024);

            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 1024; ++i)
                {
                    const float v = x.getChannelData (c)[i];
                    ASSERT_GE (v, k.offset - k.depth) << k.type << " " << k.rate;
                    ASSERT_LE (v, k.offset + k.depth) << k.type << " " << k.rate;
                }
        }
    }
}

TEST (ModulationGenerator, randomModulationWandersWithAboutAFifthOfItsDepth)
{
    for (float rate : { 0.5f, 5.0f })
    {
        ModulationGenerator m;
        m.setFormat (2, 48000.0);
        m.setModulation (ModulationGenerator::randomModulation, 0.0f, rate, 0.004f, 0.0f, 0.0f);

        double squares = 0.0, cross = 0.0, steps = 0.0;
        long count = 0;
        float previous = 0.0f;

        // 48000 * 40 / 512 = 3750 blocks of 512, which is 1,920,000 samples or 40 seconds at 48
        // kHz, for each rate.
        for (int block = 0; block < 48000 * 40 / 512; ++block)
        {
            const auto x = m.generate (512);

            for (int i = 0; i < 512; ++i)
            {
                const float a = x.getChannelData (0)[i], b = x.getChannelData (1)[i];
                squares += (double) a * a;
                cross += (double) a * b;
                steps = std::max (steps, (double) std::fabs (a - previous));
                previous = a;
                ++count;
            }
        }

        const double deviation = std::sqrt (squares / count);
        // With a depth of 0.004 the root mean square must lie between 0.00048 and 0.0012.
        EXPECT_GT (deviation, 0.12 * 0.004) << rate;
        EXPECT_LT (deviation, 0.30 * 0.004) << rate;
        // Independent channels, and a smooth (low-passed) path.
        EXPECT_LT (std::fabs (cross / squares), 0.2) << rate;
        // The largest step between neighbouring samples stays below 0.00004. The first step is
        // measured from 0, where previous starts.
        EXPECT_LT (steps, 0.01 * 0.004) << rate;
    }
}

TEST (ModulationGenerator, sameSettingsAndPhaseRepeatTheSameModulation)
{
    ModulationGenerator a, b;

    for (auto* m : { &a, &b })
    {
        m->setFormat (2, 44100.0);
        m->setModulation (ModulationGenerator::randomModulation, 0.0f, 2.0f, 0.001f, 0.25f, 0.0f);
    }

    for (int block = 0; block < 4; ++block)
    {
        // copy() keeps a's block apart from a's storage, which the last test shows generate
        // reuses.
        const auto x = a.generate (256).copy();
        const auto y = b.generate (256);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (x.getChannelData (c)[i], y.getChannelData (c)[i]);
    }
}

TEST (ModulationGenerator, sineModulationIsATone)
{
    ModulationGenerator m;
    m.setFormat (1, 48000.0);
    m.setModulation (ModulationGenerator::sineModulation, 1.0f, 100.0f, 0.5f, 0.0f, 0.0f);
    const auto x = m.generate (480);

    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (x.getChannelData (0)[i], 1.0 + 0.5 * std::cos (6.283185307179586 * 100.0 * i / 48000.0), 1e-5);

    // 100 Hz at 48 kHz is exactly one cycle in 480 samples, so the phase comes back to 0.
    EXPECT_NEAR (m.getPhase(), 0.0f, 1e-4f);
}

TEST (ModulationGenerator, aNewChannelCountStaysSilentUntilTheModulationIsSetAgain)
{
    ModulationGenerator m;
    m.setFormat (1, 48000.0);
    m.setModulation (ModulationGenerator::randomModulation, 0.0f, 1.0f, 0.01f, 0.0f, 0.0f);
    // After setFormat raises the count to four, every channel reads 0 until setModulation is
    // called again.
    m.setFormat (4, 48000.0);
    const auto x = m.generate (64);
    ASSERT_EQ (x.getNumChannels(), 4);

    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (x.getChannelData (c)[i], 0.0f);

    m.setModulation (ModulationGenerator::randomModulation, 0.0f, 1.0f, 0.01f, 0.0f, 0.0f);
    const auto y = m.generate (4800);
    // 4800 samples are 0.1 s at 48 kHz. By then the fourth channel has moved off zero.
    EXPECT_NE (y.getChannelData (3)[4799], 0.0f);
}

TEST (ModulationGenerator, generateReusesItsStorageOnceSized)
{
    ModulationGenerator m;
    m.setFormat (4, 48000.0);
    m.setModulation (ModulationGenerator::randomModulation, 0.0f, 1.0f, 0.001f, 0.0f, 0.0f);
    // After reserve (1024), the pointer to channel 2 must stay the same for any later length up to
    // 1024, shorter ones included.
    m.reserve (1024);
    const float* storage = m.generate (1024).getChannelData (2);

    for (int n : { 1, 512, 1024, 77 })
        EXPECT_EQ (m.generate (n).getChannelData (2), storage) << n;
}
