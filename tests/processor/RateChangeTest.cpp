// A preparation at one sample rate leaves nothing behind for the next: an
// instance prepared at a high (or low) rate, released and prepared again at
// 44.1 kHz with short blocks rebuilds exactly as much for the same parameter
// and program changes as an instance only ever prepared at 44.1 kHz. Counted
// (the samples the rebuilds build), never timed.

#include "StateTestSupport.h"

#include "SolvarentSurroundAudioProcessor.h"

#include "reverb/Reverberation.h"

#include <gtest/gtest.h>

using Work = zarn::audio::Reverberation::RebuildWork;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 32;

void processNoise (juce::AudioProcessor& processor, int numBlocks, int length, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, length);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
    }
}

/** The rebuilds of a fixed run of changes to every parameter and of programs,
    in an instance prepared at firstRate (none: 0) and released before it is
    prepared at 44.1 kHz with 32-sample blocks. On this thread, the message
    thread, every change rebuilds at once. */
Work workAfterPreparingAt (double firstRate, int firstBlockSize)
{
    const auto source = findSourceFolder();
    TempFolder user;
    auto* engine = new zarn::audio::Reverberation();
    SolvarentSurroundAudioProcessor processor (engine);
    processor.setPresetFolders (source.getChildFile ("resources/presets"), user.file ("User"));
    juce::Random random (29);

    if (firstRate > 0.0)
    {
        processor.setPlayConfigDetails (2, 2, firstRate, firstBlockSize);
        processor.prepareToPlay (firstRate, firstBlockSize);
        processNoise (processor, 4, firstBlockSize, random);
        processor.releaseResources();
    }

    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    random.setSeed (7);
    const auto before = engine->getRebuildWork();

    for (int round = 0; round < 2; ++round)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        processor.setCurrentProgram (random.nextInt (processor.getNumPrograms()));
        processNoise (processor, 8, blockSize, random);
    }

    const auto after = engine->getRebuildWork();
    return { after.earlyReflectionRebuilds - before.earlyReflectionRebuilds,
             after.earlyReflectionSamples - before.earlyReflectionSamples,
             after.tailFilterRebuilds - before.tailFilterRebuilds,
             after.tailFilterSamples - before.tailFilterSamples };
}
} // namespace

TEST (RateChange, APreparationAtAnotherRateLeavesTheRebuildsThatFollowAsLargeAsInAFreshInstance)
{
    ASSERT_NE (findSourceFolder(), juce::File()) << "resources/presets not found above the test program";

    const auto fresh = workAfterPreparingAt (0.0, 0);
    ASSERT_GT (fresh.earlyReflectionRebuilds, 0);
    ASSERT_GT (fresh.tailFilterRebuilds, 0);

    const struct
    {
        double rate;
        int blockSize;
    } firstPreparations[] = { { 384000.0, 512 }, { 384000.0, 8192 }, { 768000.0, 32 },
                               { 192000.0, 1024 }, { 8000.0, 64 } };

    for (const auto& first : firstPreparations)
    {
        SCOPED_TRACE (juce::String (first.rate) + " Hz, blocks of " + juce::String (first.blockSize));
        const auto work = workAfterPreparingAt (first.rate, first.blockSize);
        EXPECT_EQ (work.earlyReflectionRebuilds, fresh.earlyReflectionRebuilds);
        EXPECT_EQ (work.earlyReflectionSamples, fresh.earlyReflectionSamples);
        EXPECT_EQ (work.tailFilterRebuilds, fresh.tailFilterRebuilds);
        EXPECT_EQ (work.tailFilterSamples, fresh.tailFilterSamples);
    }
}
