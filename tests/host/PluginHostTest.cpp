// The built plug-in as hosts see it: loaded from its VST3 and LV2 bundles by the
// framework's hosting classes, through the offline host.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

zarn::host::PluginHost& host()
{
    static zarn::host::PluginHost instance;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle)
{
    juce::String error;
    auto plugin = host().load (bundle, sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

juce::AudioBuffer<float> impulse (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    return buffer;
}

juce::AudioBuffer<float> noise (int channels, int length, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return INFINITY;

    float difference = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return difference;
}

void set (juce::AudioProcessor& plugin, const juce::String& assignment)
{
    juce::String error;
    EXPECT_TRUE (zarn::host::setParameter (plugin, assignment, error)) << error;
}

struct ExpectedParameter
{
    const char* name;
    const char* unit;
    const char* defaultText;
};

// The product's 26 parameters: names, units and the texts of their defaults,
// which are the values a new instance starts with (the "Default hall" program).
const ExpectedParameter expectedParameters[26] = {
    { "DryLevel", "dB", "0.00 dB" },
    { "ReverbLevel", "dB", "-14.00 dB" },
    { "ReverbTime", "sec", "2.20 sec" },
    { "LowBoost", "%", "110.00 %" },
    { "CrossOverFreq", "Hz", "300.00 Hz" },
    { "CutOffFreq", "Hz", "9000.00 Hz" },
    { "PreDelay", "ms", "18.00 ms" },
    { "RoomSize", "%", "55.00 %" },
    { "StereoSpread", "%", "100.00 %" },
    { "ModulationRate", "Hz", "0.80 Hz" },
    { "ModulationDepth", "%", "25.00 %" },
    { "ERLevel", "dB", "-4.00 dB" },
    { "ERType", "", "2.00" },
    { "PostHPCutOff", "", "40.00" },
    { "PostHPSlope", "", "12.00" },
    { "PostLSCutOff", "", "200.00" },
    { "PostLSGain", "", "0.00" },
    { "PostLSSlope", "", "12.00" },
    { "PostHSCutOff", "", "4000.00" },
    { "PostHSGain", "", "-1.50" },
    { "PostHSSlope", "", "12.00" },
    { "PostLPCutOff", "", "12000.00" },
    { "PostLPSlope", "", "6.00" },
    { "BypassDrySignal", "", "Off" },
    { "BypassLateReverb", "", "Off" },
    { "BypassER", "", "Off" },
};

TEST (HostedPlugin, TheVst3ShowsTheTwentySixParametersWithNamesUnitsDefaultsAndTexts)
{
    auto plugin = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Zarn Digital Solvarent Surround");
    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 26);  // the wrapper may add its own bypass after them

    for (int i = 0; i < 26; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = parameters[i];
        EXPECT_EQ (p->getName (100), expected.name) << i;
        EXPECT_EQ (p->getLabel(), expected.unit) << i;
        // A new instance shows no parameter as changed: it starts at the defaults.
        EXPECT_NEAR (p->getDefaultValue(), p->getValue(), 1e-6) << expected.name;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100).trimEnd(), expected.defaultText) << expected.name;
        EXPECT_EQ (p->isDiscrete(), i >= 23) << expected.name;
        if (i >= 23)
            EXPECT_EQ (p->getNumSteps(), 2) << expected.name;
    }

    EXPECT_NEAR (parameters[2]->getDefaultValue(), (2.2f - 0.1f) / 31.9f, 1e-6);
    EXPECT_EQ (parameters[2]->getText (1.0f, 100).trimEnd(), "32.00 sec");
    EXPECT_EQ (parameters[25]->getText (1.0f, 100).trimEnd(), "On");
}

// An LV2 host sets every control port to its default when it creates the
// instance, so the LV2 defaults are the values the instance starts with (the
// "Default hall" program), as the VST3's are.
TEST (HostedPlugin, TheLv2ShowsTheTwentySixParametersWithDefaultsAtTheValuesAnInstanceStartsWith)
{
    auto plugin = load (ZARN_TEST_LV2_BUNDLE);
    ASSERT_NE (plugin, nullptr);

    int found = 0;
    for (const auto& expected : expectedParameters)
    {
        auto* p = zarn::host::findParameter (*plugin, expected.name);
        ASSERT_NE (p, nullptr) << expected.name;
        EXPECT_NEAR (p->getDefaultValue(), p->getValue(), 1e-5) << expected.name;
        ++found;
    }

    EXPECT_EQ (found, 26);

    // "Default hall" has a longer reverb time than the engine's default.
    auto* reverbTime = zarn::host::findParameter (*plugin, "ReverbTime");
    ASSERT_NE (reverbTime, nullptr);
    EXPECT_NEAR (reverbTime->getDefaultValue(), (2.2f - 0.1f) / 31.9f, 1e-5);
}

TEST (HostedPlugin, AParameterSetThroughTheHostReachesTheEngine)
{
    auto plugin = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));
    const auto input = impulse (2, 4800);

    const auto wet = zarn::host::render (*plugin, input, sampleRate, blockSize, 0.5);
    EXPECT_GT (zarn::host::peakLevel (wet), 0.1f);

    set (*plugin, "BypassDrySignal=On");
    set (*plugin, "BypassLateReverb=On");
    set (*plugin, "BypassER=On");
    const auto muted = zarn::host::render (*plugin, input, sampleRate, blockSize, 0.5);
    EXPECT_EQ (plugin->getParameters()[23]->getCurrentValueAsText().trimEnd(), "On");
    EXPECT_LT (zarn::host::peakLevel (muted), 1e-4f);

    set (*plugin, "ReverbTime=5 sec");
    set (*plugin, "PreDelay=100");
    set (*plugin, "LowBoost=100");
    EXPECT_EQ (plugin->getParameters()[2]->getCurrentValueAsText(), "5.00 sec");
    zarn::host::render (*plugin, input, sampleRate, blockSize, 0.0);  // the values travel with a block
    EXPECT_NEAR (plugin->getTailLengthSeconds(), 5.1, 0.01);
}

TEST (HostedPlugin, StateSavedAndRestoredOnAFreshInstanceGivesTheSameAudio)
{
    auto original = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (original, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*original, 2, 2));

    set (*original, "DryLevel=-6");
    set (*original, "ReverbTime=3.5");
    set (*original, "ERType=7");
    set (*original, "PostLPCutOff=3000");
    set (*original, "BypassDrySignal=On");
    const auto input = noise (2, 9600);
    // Values set from a thread other than the plug-in's message thread are built
    // into the engine by the plug-in's rebuild thread; these renders are
    // offline, and an offline block first completes those rebuilds.
    zarn::host::render (*original, input, sampleRate, blockSize, 0.0);  // the values travel with the first block
    const auto expected = zarn::host::render (*original, input, sampleRate, blockSize, 1.0);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    original.reset();

    // A host restores state into a new instance before it plays; each compared
    // render follows one at the same settings, so no level glides into it.
    auto restored = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*restored, 2, 2));
    restored->setStateInformation (state.getData(), (int) state.getSize());
    zarn::host::render (*restored, input, sampleRate, blockSize, 0.0);
    const auto output = zarn::host::render (*restored, input, sampleRate, blockSize, 1.0);

    auto fresh = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*fresh, 2, 2));
    zarn::host::render (*fresh, input, sampleRate, blockSize, 0.0);
    const auto atDefaults = zarn::host::render (*fresh, input, sampleRate, blockSize, 1.0);

    EXPECT_EQ (restored->getParameters()[0]->getCurrentValueAsText(), "-6.00 dB");
    EXPECT_LT (maxDifference (output, expected), 1e-4f);
    EXPECT_GT (maxDifference (atDefaults, expected), 1e-2f);
}

TEST (HostedPlugin, EveryChannelConfigurationLoadsAndProcesses)
{
    auto plugin = load (ZARN_TEST_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr);

    // Equal pairs first, then every pair with fewer inputs than outputs, up to 8.
    std::vector<std::pair<int, int>> configurations { { 2, 2 }, { 1, 1 }, { 6, 6 }, { 8, 8 }, { 4, 4 }, { 3, 3 }, { 5, 5 }, { 7, 7 } };
    for (int outputs = 2; outputs <= 8; ++outputs)
        for (int inputs = 1; inputs < outputs; ++inputs)
            configurations.push_back ({ inputs, outputs });
    ASSERT_EQ (configurations.size(), 36u);

    const auto input = noise (8, 4096);

    for (const auto& [inputs, outputs] : configurations)
    {
        ASSERT_TRUE (zarn::host::setChannels (*plugin, inputs, outputs)) << inputs << " in, " << outputs << " out";
        const auto output = zarn::host::render (*plugin, input, sampleRate, blockSize, 0.05);

        EXPECT_EQ (output.getNumChannels(), outputs);
        const float peak = zarn::host::peakLevel (output);
        EXPECT_TRUE (std::isfinite (peak)) << inputs << " in, " << outputs << " out";
        EXPECT_GT (peak, 0.01f) << inputs << " in, " << outputs << " out";
        EXPECT_LT (peak, 16.0f) << inputs << " in, " << outputs << " out";
    }

    EXPECT_FALSE (zarn::host::setChannels (*plugin, 3, 2));  // never more inputs than outputs
}

TEST (HostedPlugin, OutputIsFiniteForNoiseSilenceAndAnImpulseInBothFormats)
{
    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        auto plugin = load (bundle);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));

        struct Case { const char* name; juce::AudioBuffer<float> input; };
        juce::AudioBuffer<float> silence (2, 24000);
        silence.clear();
        const Case cases[] = { { "noise", noise (2, 24000, 7) }, { "silence", silence }, { "impulse", impulse (2, 24000) } };

        for (const auto& c : cases)
        {
            const auto output = zarn::host::render (*plugin, c.input, sampleRate, blockSize, 0.5);
            const float peak = zarn::host::peakLevel (output);
            EXPECT_TRUE (std::isfinite (peak)) << bundle << " " << c.name;
            EXPECT_LT (peak, 16.0f) << bundle << " " << c.name;

            if (juce::String (c.name) == "silence")
                EXPECT_LT (peak, 1e-6f) << bundle;
        }
    }
}

// The LV2 plug-in's audio ports are required: the framework's LV2 hosting, which
// leaves the ports of an optional bus unconnected until a layout is chosen,
// starts it with both buses enabled, renders it without a chosen layout and
// refuses to disable a bus.
TEST (HostedPlugin, TheLv2RequiresItsAudioPortsAndRendersWithoutAChosenLayout)
{
    auto plugin = load (ZARN_TEST_LV2_BUNDLE);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    const auto output = zarn::host::render (*plugin, impulse (2, 4096), sampleRate, blockSize, 0.2);
    ASSERT_EQ (output.getNumChannels(), 2);
    const float peak = zarn::host::peakLevel (output);
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_GT (peak, 0.5f);  // the impulse passes dry at 0 dB
    EXPECT_LT (peak, 16.0f);

    auto layout = plugin->getBusesLayout();
    ASSERT_FALSE (layout.inputBuses.isEmpty());
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
    EXPECT_FALSE (plugin->setBusesLayout (layout));
}

// A host that still leaves an audio port unconnected (the framework's LV2
// hosting does for a channel the buffer lacks) gets an unconnected input read
// as silence and an unconnected output left alone, not a crash.
TEST (HostedPlugin, TheLv2ReadsAnUnconnectedInputAsSilenceAndLeavesAnUnconnectedOutputAlone)
{
    auto plugin = load (ZARN_TEST_LV2_BUNDLE);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // Stereo in and out, but a mono buffer: the second input and output are unconnected.
    juce::MidiBuffer midi;
    float peak = 0.0f;

    for (int b = 0; b < 20; ++b)
    {
        auto block = b == 0 ? impulse (1, blockSize) : juce::AudioBuffer<float> (1, blockSize);
        if (b > 0)
            block.clear();

        plugin->processBlock (block, midi);
        const float blockPeak = zarn::host::peakLevel (block);
        ASSERT_TRUE (std::isfinite (blockPeak)) << "block " << b;
        peak = std::max (peak, blockPeak);
    }

    EXPECT_GT (peak, 0.5f);  // the impulse passes dry at 0 dB
    EXPECT_LT (peak, 16.0f);
    plugin->releaseResources();
}
} // namespace

namespace
{
// Both bundles offer the plug-in's programs in its own order through the offline
// host, although the framework's LV2 hosting lists them in an order that changes
// from run to run.
TEST (HostedPlugin, BothBundlesListTheProgramsInThePlugInsOwnOrder)
{
    auto vst3 = load (ZARN_TEST_VST3_BUNDLE);
    auto lv2 = load (ZARN_TEST_LV2_BUNDLE);
    ASSERT_NE (vst3, nullptr);
    ASSERT_NE (lv2, nullptr);

    const auto vst3Order = zarn::host::programsInPlugInOrder (*vst3, ZARN_TEST_VST3_BUNDLE);
    const auto lv2Order = zarn::host::programsInPlugInOrder (*lv2, ZARN_TEST_LV2_BUNDLE);
    ASSERT_GT (vst3Order.size(), 10u);
    ASSERT_EQ (lv2Order.size(), vst3Order.size());

    std::vector<bool> seen (lv2Order.size(), false);

    for (size_t n = 0; n < vst3Order.size(); ++n)
    {
        EXPECT_EQ (vst3Order[n], (int) n);
        EXPECT_EQ (lv2->getProgramName (lv2Order[n]), vst3->getProgramName ((int) n)) << n;
        ASSERT_TRUE (juce::isPositiveAndBelow (lv2Order[n], (int) seen.size()));
        EXPECT_FALSE (seen[(size_t) lv2Order[n]]) << n;
        seen[(size_t) lv2Order[n]] = true;
    }

    EXPECT_EQ (vst3->getProgramName (0), "Default hall");
}
} // namespace

juce::String text (juce::AudioProcessor& plugin, const char* name)
{
    auto* parameter = zarn::host::findParameter (plugin, name);
    return parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String ("(no parameter ") + name + ")";
}

/** plugin_host's order: the program, then the edits, handed to the plug-in, then
    a render; the state after it. */
juce::MemoryBlock stateAfter (const char* bundle, int program, const juce::StringArray& edits)
{
    auto plugin = load (bundle);
    if (plugin == nullptr || ! zarn::host::setChannels (*plugin, 2, 2))
        return {};

    const auto order = zarn::host::programsInPlugInOrder (*plugin, bundle);
    EXPECT_EQ (plugin->getProgramName (order[(size_t) program]), "Cathedral");
    zarn::host::applySettings (*plugin, sampleRate, blockSize, [&]
    {
        plugin->setCurrentProgram (order[(size_t) program]);
        for (const auto& edit : edits)
            set (*plugin, edit);
    });
    zarn::host::render (*plugin, impulse (2, 4800), sampleRate, blockSize, 0.2);

    // What --list prints: the edits and the program's other values.
    zarn::host::refreshParameterValues (*plugin);
    for (const auto& edit : edits)
        EXPECT_EQ (text (*plugin, edit.upToFirstOccurrenceOf ("=", false, false).toRawUTF8()).getFloatValue(),
                   edit.fromFirstOccurrenceOf ("=", false, false).getFloatValue()) << edit;
    EXPECT_EQ (text (*plugin, "CutOffFreq").getFloatValue(), 5000.0f) << "Cathedral's cut-off";

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    return state;
}

// What plugin_host --program 6 --set ReverbTime=4.5 --state-out does, with both
// bundles: the edit made after the program holds through the render into the
// state, which a fresh instance takes as it stands. The VST3's host also reads
// the edit, the program's other values and the program back from the plug-in
// (the LV2 does not yet tell its host the values it restores).
TEST (HostedPlugin, AnEditAfterAProgramHoldsThroughTheRenderAndTheState)
{
    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        const auto edited = stateAfter (bundle, 6, { "ReverbTime=4.5" });
        const auto program = stateAfter (bundle, 6, {});
        ASSERT_FALSE (edited.isEmpty());
        EXPECT_NE (edited, program) << "the edit is in the state";

        auto restored = load (bundle);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (edited.getData(), (int) edited.getSize());
        zarn::host::render (*restored, impulse (2, 4800), sampleRate, blockSize, 0.0);
        juce::MemoryBlock again;
        restored->getStateInformation (again);
        EXPECT_EQ (again, edited);

        if (juce::String (bundle).endsWith (".vst3"))
        {
            EXPECT_EQ (text (*restored, "ReverbTime"), "4.50 sec");
            EXPECT_EQ (text (*restored, "CutOffFreq"), "5000.00 Hz") << "Cathedral's cut-off";
            EXPECT_EQ (restored->getProgramName (restored->getCurrentProgram()), "Cathedral");
        }
    }
}

namespace
{
// How the offline host reads "Name=text", through what each bundle shows of a
// parameter: the VST3 shows values with units ("2.20 sec"), the framework's LV2
// hosting bare numbers ("2.2") and the early-reflection model by name ("Hall 2");
// both show the switches as "On" and "Off".
struct ReadingCase
{
    const char* assignment;
    bool readByVst3, readByLv2;
    float plainValue;  // the value set, when read
    bool clamped;
};

const ReadingCase readingCases[] = {
    { "ReverbTime=4.5", true, true, 4.5f, false },
    { "reverbtime=.5", true, true, 0.5f, false },        // names without regard to case
    { "ReverbTime=2.5 sec", true, false, 2.5f, false },  // the unit only where the plug-in shows one
    { "ReverbTime=2.5SEC", true, false, 2.5f, false },
    { "DryLevel=-6 dB", true, false, -6.0f, false },
    { "DryLevel=-6", true, true, -6.0f, false },
    { "PostLPCutOff=3000", true, true, 3000.0f, false },
    { "ERType=3", true, false, 3.0f, false },           // the LV2 shows the model names, not numbers
    { "ReverbTime=40", true, true, 32.0f, true },        // clamped to the nearer end, with a note
    { "ReverbTime=-1e1", true, true, 0.1f, true },
    { "BypassER=On", true, true, 1.0f, false },
    { "BypassER=off", true, true, 0.0f, false },
    { "ReverbTime=@0.5", true, true, 0.1f + 0.5f * 31.9f, false },
    { "ReverbTime=@1.5", true, true, 32.0f, true },
    // Texts the plug-in cannot read: an error, nothing set.
    { "ReverbTime=abc", false, false, 0, false },
    { "ReverbTime=4,5", false, false, 0, false },
    { "ReverbTime=2.5 min", false, false, 0, false },
    { "ReverbTime=2.5 sec sec", false, false, 0, false },
    { "ReverbTime=inf", false, false, 0, false },
    { "ReverbTime=1e999", false, false, 0, false },
    { "ReverbTime=@abc", false, false, 0, false },
    { "ReverbTime=@", false, false, 0, false },
    { "DryLevel=-inf", false, false, 0, false },
    { "BypassER=yes", false, false, 0, false },
    { "BypassER=1", false, false, 0, false },
    { "BypassER=Onward", false, false, 0, false },
    { "ReverbTime=", false, false, 0, false },
    { "ReverbTime", false, false, 0, false },
    { "NoSuchParameter=1", false, false, 0, false },
};

TEST (HostedPlugin, TheOfflineHostReadsOnlyTextsThePlugInShowsAndNamesTheAcceptedTextsOtherwise)
{
    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        const bool isVst3 = juce::String (bundle).endsWith (".vst3");
        auto plugin = load (bundle);
        ASSERT_NE (plugin, nullptr);

        for (const auto& c : readingCases)
        {
            SCOPED_TRACE (c.assignment);
            const juce::String assignment (c.assignment);
            const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
            auto* parameter = zarn::host::findParameter (*plugin, name);
            const float before = parameter != nullptr ? parameter->getValue() : 0.0f;

            zarn::host::ParameterSetting setting;
            juce::String error;
            const bool read = zarn::host::readAssignment (*plugin, assignment, setting, error);
            ASSERT_EQ (read, isVst3 ? c.readByVst3 : c.readByLv2) << error;

            if (! read)
            {
                EXPECT_TRUE (error.containsIgnoreCase (name)) << error;
                if (parameter != nullptr && assignment.contains ("=") && name.isNotEmpty())
                {
                    // The message names the texts the parameter takes.
                    EXPECT_TRUE (error.contains (zarn::host::describeAcceptedTexts (*parameter))) << error;
                    EXPECT_TRUE (error.contains (name.startsWith ("Bypass") ? "\"On\""
                                                 : name == "ERType" && ! isVst3 ? "\"Hall 2\"" : "a number from")) << error;
                    if (name == "ReverbTime")
                    {
                        EXPECT_TRUE (error.contains (isVst3 ? "0.10 to 32.00, with or without its unit \"sec\""
                                                            : "0.1 to 32")) << error;
                    }
                }

                EXPECT_FALSE (setting.parameter != nullptr && setting.parameter->getValue() != before);
                EXPECT_FALSE (zarn::host::setParameter (*plugin, assignment, error));
                if (parameter != nullptr)
                {
                    EXPECT_EQ (parameter->getValue(), before);
                }
                continue;
            }

            ASSERT_EQ (setting.parameter, parameter);
            EXPECT_EQ (setting.note.isNotEmpty(), c.clamped) << setting.note;
            if (c.clamped)
            {
                EXPECT_TRUE (setting.note.contains ("clamped")) << setting.note;
            }

            // The value the plug-in shows for what was read.
            const auto shown = parameter->getText (setting.normalized, 100).trim();
            const float value = shown == "On" ? 1.0f : shown == "Off" ? 0.0f : shown.getFloatValue();
            EXPECT_NEAR (value, c.plainValue, 0.006f) << shown;
        }

        if (! isVst3)
        {
            // The LV2 names the early-reflection models, as the window does.
            zarn::host::ParameterSetting setting;
            juce::String error;
            ASSERT_TRUE (zarn::host::readAssignment (*plugin, "ERType=Hall 2", setting, error)) << error;
            EXPECT_EQ (setting.parameter->getText (setting.normalized, 100).trim(), "Hall 2");
        }
    }
}

/** Runs plugin_host with these arguments; its exit code, and its output in `output`. */
int runPluginHost (const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command { ZARN_TEST_PLUGIN_HOST };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

// What the command line answers: an unreadable text or option is an error with
// a non-zero exit status and nothing written; a clamped number is a note.
TEST (HostedPlugin, TheOfflineHostRefusesWhatItCannotReadAndWritesNothing)
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("in.wav");
    juce::String error;
    ASSERT_TRUE (zarn::host::writeWavFile (input, impulse (2, 480), sampleRate, error)) << error;
    const auto output = folder.getChildFile ("out.wav");

    struct Case
    {
        juce::StringArray arguments;
        bool succeeds;
        const char* says;
    };

    const Case cases[] = {
        { { "--set", "ReverbTime=abc" }, false, "ReverbTime cannot read \"abc\": it takes a number from 0.10 to 32.00" },
        { { "--set", "ReverbTime=4,5" }, false, "ReverbTime cannot read \"4,5\"" },
        { { "--set", "ReverbTime=2.5 min" }, false, "its unit is \"sec\"" },
        { { "--set", "BypassER=yes" }, false, "BypassER cannot read \"yes\": it takes \"Off\" or \"On\"" },
        { { "--set", "ReverbTime=4.5", "--set", "BypassER=yes" }, false, "BypassER" },
        { { "--tail", "-1" }, false, "--tail needs seconds" },
        { { "--tail", "abc" }, false, "--tail needs seconds" },
        { { "--channels", "2" }, false, "--channels needs IN:OUT" },
        { { "--set", "ReverbTime=40" }, true, "ReverbTime: 40 is outside 0.10 to 32.00, clamped to 32.00" },
        { { "--set", "ReverbTime=2.5 sec", "--tail", "0" }, true, "Wrote" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        output.deleteFile();
        juce::StringArray arguments { "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(),
                                      "--output", output.getFullPathName(), "--tail", "0.1" };
        arguments.addArray (c.arguments);

        juce::String said;
        const int exitCode = runPluginHost (arguments, said);
        EXPECT_TRUE (said.contains (c.says)) << said;
        EXPECT_EQ (exitCode == 0, c.succeeds) << said;
        EXPECT_EQ (output.existsAsFile(), c.succeeds);
    }

    // An existing file stays as it was when the run fails.
    ASSERT_TRUE (output.replaceWithText ("earlier"));
    juce::String said;
    EXPECT_NE (runPluginHost ({ "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(), "--output",
                                output.getFullPathName(), "--set", "BypassER=yes" }, said), 0);
    EXPECT_EQ (output.loadFileAsString(), "earlier");

    // Files go only into folders that exist: none is created.
    const auto missing = folder.getChildFile ("no/such/folder");
    for (const char* option : { "--output", "--state-out" })
    {
        SCOPED_TRACE (option);
        juce::StringArray arguments { "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(),
                                      "--output", output.getFullPathName(), "--tail", "0" };
        arguments.addArray ({ option, missing.getChildFile ("out.wav").getFullPathName() });
        EXPECT_NE (runPluginHost (arguments, said), 0);
        EXPECT_TRUE (said.contains ("the folder " + missing.getFullPathName() + " does not exist")) << said;
        EXPECT_FALSE (folder.getChildFile ("no").exists());
    }

    folder.deleteRecursively();
}
} // namespace
