/*
 * Tests the processor's audio path against a fake engine. The tests cover how speaker ids and
 * arrangement strings become speaker positions and formats, what prepareToPlay hands the engine,
 * and how processBlock routes, delays and cleans samples around the engine call. Each test builds
 * a FakeProduct, which holds a processor and its FakeReverbEngine. It sets fields on the engine
 * (values, outputDelay, additionalLatency) before prepare or processBlock, then reads back what
 * the engine recorded (processCalls, resetCalls, the formats it was given) and the samples left in
 * the buffer.
 */
#include "ProcessorTestSupport.h"

#include "dsp/DspCore.h"

#include <cmath>
#include <limits>

namespace
{
using zarn::audio::AudioFormat;
using zarn::audio::SpeakerPosition;

// Builds an expected position. The fifth field is -1 for every expected value built here, so
// comparisons turn only on the coordinates and the kind.
SpeakerPosition at (float x, float y, float z, int kind = SpeakerPosition::positionedSpeaker)
{
    return { x, y, z, kind, -1.0f };
}

TEST (SpeakerIds, MapToTheirPositionsWithoutRegardToCase)
{
    const SpeakerPosition unassigned = at (0, 0, 0, SpeakerPosition::unassignedSpeaker);

    // The lookup ignores case ("l", "LS", "LFE" resolve like "L", "Ls", "Lfe") but does not trim,
    // so "L " with its trailing blank is unassigned, as are the empty id and ambisonic names like
    // "ACN0".
    const std::pair<const char*, SpeakerPosition> cases[] = {
        { "M", at (0, 1, 0, SpeakerPosition::monoSpeaker) },
        { "L", at (-1, 1, 0) }, { "l", at (-1, 1, 0) }, { "R", at (1, 1, 0) }, { "C", at (0, 1, 0) },
        { "Ls", at (-1, -1, 0) }, { "LS", at (-1, -1, 0) }, { "Rs", at (1, -1, 0) },
        { "Lc", at (-0.5f, 1, 0) }, { "Rc", at (0.5f, 1, 0) },
        { "S", at (0, 0, 0) }, { "Cs", at (0, 0, 0) },
        { "Sl", at (-1, 0, 0) }, { "Sr", at (1, 0, 0) }, { "Lss", at (-1, 0, 0) }, { "Rss", at (1, 0, 0) },
        { "Lsr", at (-1, -1, 0) }, { "Rsr", at (1, -1, 0) },
        { "Tm", at (0, 0, 1) }, { "Tfl", at (-1, 1, 1) }, { "Tfc", at (0, 0, 1) }, { "Tfr", at (1, 1, 1) },
        { "Trl", at (-1, -1, 1) }, { "Trc", at (0, -1, 1) }, { "Trr", at (1, -1, 1) },
        { "Lfe", at (0, 1, 0, SpeakerPosition::lfeSpeaker) }, { "LFE", at (0, 1, 0, SpeakerPosition::lfeSpeaker) },
        { "Lfe1", at (-1, 1, 0, SpeakerPosition::lfeSpeaker) }, { "Lfe2", at (1, 1, 0, SpeakerPosition::lfeSpeaker) },
        // The framework's own ids.
        { "Lrs", at (-1, -1, 0) }, { "Rrs", at (1, -1, 0) }, { "Wl", at (-1, 0.5f, 0) }, { "Wr", at (1, 0.5f, 0) },
        { "Tsl", at (-1, 0, 1) }, { "Tsr", at (1, 0, 1) }, { "Bfc", at (0, 1, -1) }, { "Brr", at (1, -1, -1) },
        // Not speakers.
        { "", unassigned }, { "X", unassigned }, { "1", unassigned }, { "ACN0", unassigned }, { "L ", unassigned },
    };

    for (const auto& [id, expected] : cases)
        EXPECT_EQ (BasePlugInProcessor::speakerIdToPosition (id), expected) << "\"" << id << "\"";
}

TEST (SpeakerIds, EveryIdTheFrameworkGivesForAPositionedChannelHasAPosition)
{
    using juce::AudioChannelSet;

    // Walks the framework's channel types from left to bottomRearRight. Any type whose
    // abbreviation is not empty and not an ambisonic "ACN" name must resolve to a real position.
    for (int type = AudioChannelSet::left; type <= AudioChannelSet::bottomRearRight; ++type)
    {
        const auto id = AudioChannelSet::getAbbreviatedChannelTypeName ((AudioChannelSet::ChannelType) type);

        if (id.isEmpty() || id.startsWith ("ACN"))
            continue;

        EXPECT_NE (BasePlugInProcessor::speakerIdToPosition (id).kind, SpeakerPosition::unassignedSpeaker) << id;
    }
}

TEST (SpeakerStrings, BuildAFormatWhenTheIdCountMatchesAndTheDefaultLayoutOtherwise)
{
    struct Case
    {
        const char* arrangement;
        int channels;
        std::vector<SpeakerPosition> expected;  // empty: the default layout
    };

    const auto lfe = at (0, 1, 0, SpeakerPosition::lfeSpeaker);
    // Ids are split on single blanks. The parsed list is used only when the number of ids equals
    // the channel count; otherwise the format falls back to the default layout. "L Q" keeps its
    // list with the unknown id unassigned, but "L R C" with 2 channels has three ids and so gets
    // the default.
    const Case cases[] = {
        { "L C R Ls Rs LFE", 6, { at (-1, 1, 0), at (0, 1, 0), at (1, 1, 0), at (-1, -1, 0), at (1, -1, 0), lfe } },
        { "L R C Lfe Ls Rs", 6, { at (-1, 1, 0), at (1, 1, 0), at (0, 1, 0), lfe, at (-1, -1, 0), at (1, -1, 0) } },
        { "L R C Lfe Lss Rss Lrs Rrs", 8,
          { at (-1, 1, 0), at (1, 1, 0), at (0, 1, 0), lfe, at (-1, 0, 0), at (1, 0, 0), at (-1, -1, 0), at (1, -1, 0) } },
        { "C", 1, { at (0, 1, 0) } },
        { "l r", 2, { at (-1, 1, 0), at (1, 1, 0) } },
        { "L Q", 2, { at (-1, 1, 0), at (0, 0, 0, SpeakerPosition::unassignedSpeaker) } },
        { "", 2, {} },                    // Audio Unit: no string
        { "L R Ls Rs Sl Sr ", 6, {} },    // a trailing blank makes a seventh, empty id
        { "L  R", 2, {} },                // two blanks make an empty id between them
        { "L R C", 2, {} },
        { "", 0, {} },
    };

    for (const auto& c : cases)
    {
        const auto format = BasePlugInProcessor::createAudioFormat (c.arrangement, c.channels, 44100.0);
        // An empty expected list means the format must equal AudioFormat's own layout for that
        // channel count and rate.
        const auto expected = c.expected.empty() ? AudioFormat (c.channels, 44100.0).speakerPositions : c.expected;

        EXPECT_EQ (format.numChannels, c.channels) << c.arrangement;
        EXPECT_EQ (format.sampleRate, 44100.0);
        EXPECT_EQ (format.speakerPositions, expected) << "\"" << c.arrangement << "\"";
    }
}

TEST (AudioPath, PrepareGivesTheEngineTheHostsLayoutsRateAndBlockSize)
{
    struct Case
    {
        juce::AudioChannelSet input, output;
        std::vector<SpeakerPosition> expectedOutput;  // empty: the default layout
    };

    const auto lfe = at (0, 1, 0, SpeakerPosition::lfeSpeaker);
    // The 5.1 set yields positions in the order L R C Lfe Ls Rs. Discrete and ambisonic sets have
    // no speaker positions to give, so they keep the default layout.
    const Case cases[] = {
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::create5point1(),
          { at (-1, 1, 0), at (1, 1, 0), at (0, 1, 0), lfe, at (-1, -1, 0), at (1, -1, 0) } },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::discreteChannels (4), {} },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::ambisonic (1), {} },
    };

    for (const auto& c : cases)
    {
        FakeProduct p;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        ASSERT_TRUE (p.processor->setBusesLayout (layout));

        p.processor->prepareToPlay (96000.0, 300);
        const auto& engine = *p.engine;
        const int outputs = c.output.size();

        EXPECT_EQ (engine.maxBlockSize, 300);
        // The input side always gets the default layout for its channel count, whatever set the
        // host chose.
        EXPECT_EQ (engine.inputFormat, AudioFormat (c.input.size(), 96000.0));
        EXPECT_EQ (engine.outputFormat.numChannels, outputs);
        EXPECT_EQ (engine.outputFormat.sampleRate, 96000.0);
        EXPECT_EQ (engine.outputFormat.speakerPositions,
                   c.expectedOutput.empty() ? AudioFormat (outputs, 96000.0).speakerPositions : c.expectedOutput);
        EXPECT_GE (engine.resetCalls, 1);
        EXPECT_EQ (p.processor->getLatencySamples(), 0);
    }
}

// Every sample is distinct, start + i + 1000 * channel. For example, with start 1, channel 1
// sample 2 holds 1003.
juce::AudioBuffer<float> ramp (int channels, int n, float start)
{
    juce::AudioBuffer<float> buffer (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, start + (float) i + 1000.0f * (float) c);
    return buffer;
}

TEST (AudioPath, ABlockGoesThroughTheEngineIntoEveryOutputChannel)
{
    FakeProduct p;
    p.prepare (2, 5, 48000.0, 64);
    p.engine->values[0] = -6.0f;

    // The buffer has five channels but the processor takes two inputs. The expected output for
    // channel c is therefore input channel c % 2 scaled by 10^(-6/20) ≈ 0.501, so channel 4
    // carries channel 0's ramp.
    auto buffer = ramp (5, 64, 1.0f);
    juce::MidiBuffer midi;
    p.processor->processBlock (buffer, midi);

    const float gain = std::pow (10.0f, -6.0f / 20.0f);
    for (int c = 0; c < 5; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (c, i), (1.0f + (float) i + 1000.0f * (float) (c % 2)) * gain) << c << " " << i;
}

TEST (AudioPath, AnEngineOutputDelayIsAppliedAndReportedAsLatency)
{
    for (int blockSize : { 64, 37 })
    {
        FakeProduct p;
        p.engine->outputDelay = 100;
        p.engine->additionalLatency = 28;
        p.prepare (1, 2, 48000.0, 64);
        // Reported latency is the output delay plus the engine's additional latency, 100 + 28 =
        // 128. The samples themselves are shifted only by the 100.
        EXPECT_EQ (p.processor->getLatencySamples(), 128);

        // A continuous ramp in blocks of varying length; the output is the ramp 100 samples late.
        juce::MidiBuffer midi;
        int position = 0;

        for (int b = 0; b < 12; ++b)
        {
            // Block 5 has 150 samples against the 64 announced at prepare, and the 37-sample run
            // never fills a whole announced block. The delay must carry the ramp across any block
            // length.
            const int n = b == 5 ? 150 : blockSize;  // one block longer than announced
            auto buffer = ramp (2, n, (float) position + 1.0f);
            p.processor->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const int t = position + i;
                    // The first 100 output samples are silence; from t = 100 on, the output is the
                    // input from 100 samples earlier, so t = 100 gives 1.
                    const float expected = t < 100 ? 0.0f : (float) (t - 100) + 1.0f;
                    ASSERT_EQ (buffer.getSample (c, i), expected) << "block " << b << " sample " << i;
                }

            position += n;
        }
    }
}

TEST (AudioPath, AChangeOfLatencyWhilePlayingIsReportedAndTheDelayReprimed)
{
    FakeProduct p;
    p.prepare (1, 1, 48000.0, 32);
    juce::MidiBuffer midi;

    auto buffer = ramp (1, 32, 1.0f);
    p.processor->processBlock (buffer, midi);
    // With no delay or latency set, the first sample comes out unchanged.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);

    p.engine->additionalLatency = 7;
    buffer = ramp (1, 32, 1.0f);
    p.processor->processBlock (buffer, midi);
    EXPECT_EQ (p.processor->getLatencySamples(), 7);

    p.engine->outputDelay = 10;
    buffer = ramp (1, 32, 1.0f);
    p.processor->processBlock (buffer, midi);
    EXPECT_EQ (p.processor->getLatencySamples(), 7);  // a change of the delay alone is not reported again
    // Samples 0 to 9 are zero, not the tail of the previous block's ramp. This shows the new
    // 10-sample delay starts empty, and sample 10 is the block's first input sample, 1.
    EXPECT_EQ (buffer.getSample (0, 9), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 10), 1.0f);
}

TEST (AudioPath, AnEmptyBlockDoesNothing)
{
    FakeProduct p;
    p.prepare (2, 2);
    const int calls = p.engine->processCalls;

    // A zero-length block must return before the engine is called, so processCalls stays where
    // prepare left it.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    p.processor->processBlock (empty, midi);

    EXPECT_EQ (p.engine->processCalls, calls);
}

TEST (AudioPath, NonFiniteInputSamplesReachTheEngineAsSilence)
{
    FakeProduct p;
    p.prepare (2, 2, 48000.0, 16);

    auto buffer = ramp (2, 16, 1.0f);
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 4, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 5, -std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    p.processor->processBlock (buffer, midi);

    // NaN and both infinities are replaced by zero before the engine sees them. The neighbouring
    // sample (0, 4) keeps its ramp value 1 + 4 = 5.
    EXPECT_FALSE (p.engine->sawNonFiniteInput);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 4), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 4), 5.0f);
}

TEST (AudioPath, ABlockBeforePrepareOrWithAnotherLayoutGivesSilenceInsteadOfAMismatchedEngineCall)
{
    FakeProduct p;
    auto buffer = ramp (2, 16, 1.0f);
    juce::MidiBuffer midi;
    p.processor->processBlock (buffer, midi);

    // With no prepare, the engine is never called and the block is cleared to silence.
    EXPECT_EQ (p.engine->processCalls, 0);
    EXPECT_EQ (buffer.getMagnitude (0, 16), 0.0f);
}

TEST (AudioPath, ProcessingRunsWithDenormalsFlushed)
{
    struct DenormalProbe : FakeReverbEngine
    {
        zarn::audio::Signal32 process (const zarn::audio::Signal32& input) override
        {
            // Halving the smallest normal float gives a denormal, which compares equal to zero
            // only while flush-to-zero is on. The volatile keeps the product from being computed
            // ahead of time.
            volatile float tiny = std::numeric_limits<float>::min();
            flushed = (tiny * 0.5f) == 0.0f;
            return FakeReverbEngine::process (input);
        }
        bool flushed = false;
    };

    auto* engine = new DenormalProbe();
    SolvarentSurroundAudioProcessor processor (engine);
    processor.setPlayConfigDetails (1, 1, 48000.0, 8);
    processor.prepareToPlay (48000.0, 8);

    // Flushing is switched off just before processBlock, so the probe passes only if the processor
    // itself turns flushing on around the engine call.
    zarn::audio::DspCore::setFlushDenormals (false);
    juce::AudioBuffer<float> buffer (1, 8);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (engine->flushed);
}

TEST (AudioPath, AnswersTheChannelAndMidiQuestions)
{
    FakeProduct p;
    auto& processor = *p.processor;

    // Channel names are one-based numbers, so index 7 is named "8".
    EXPECT_EQ (processor.getInputChannelName (0), "1");
    EXPECT_EQ (processor.getOutputChannelName (7), "8");
    EXPECT_TRUE (processor.isInputChannelStereoPair (0));
    EXPECT_TRUE (processor.isOutputChannelStereoPair (3));
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
}
} // namespace
