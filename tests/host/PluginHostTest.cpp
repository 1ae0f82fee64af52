// The built plug-in as hosts see it: loaded from its VST3 and LV2 bundles by the
// framework's hosting classes, through the offline host.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
    { "ERType", "", "Hall 1" },  // the model's name, as the window and the LV2 show it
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
        EXPECT_EQ (p->isDiscrete(), i >= 23 || i == 12) << expected.name;
        if (i >= 23)
        {
            EXPECT_EQ (p->getNumSteps(), 2) << expected.name;
        }
    }

    // The early-reflection model: one step per model, shown by name.
    EXPECT_EQ (parameters[12]->getNumSteps(), 11);
    EXPECT_EQ (parameters[12]->getText (0.3f, 100), "Hall 2");
    EXPECT_FLOAT_EQ (parameters[12]->getValueForText ("hall 2"), 0.3f);
    EXPECT_FLOAT_EQ (parameters[12]->getValueForText ("3"), 0.3f);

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
            {
                EXPECT_LT (peak, 1e-6f) << bundle;
            }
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

// A host that sets a switch to half way (a VST3 host's normalised 0.5, an LV2
// host writing 0.5 to the toggle's port) hears it On in both formats, as hosts
// take a two-step parameter.
TEST (HostedPlugin, BothFormatsTakeASwitchSetHalfWayAsOn)
{
    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        SCOPED_TRACE (bundle);
        const auto renderWithDrySwitchAt = [&] (float normalized)
        {
            auto plugin = load (bundle);
            EXPECT_TRUE (plugin != nullptr && zarn::host::setChannels (*plugin, 2, 2));
            if (plugin == nullptr)
                return juce::AudioBuffer<float>();
            auto* dry = zarn::host::findParameter (*plugin, "BypassDrySignal");
            EXPECT_NE (dry, nullptr);
            zarn::host::applySettings (*plugin, sampleRate, blockSize, [&] { dry->setValueNotifyingHost (normalized); });
            return zarn::host::render (*plugin, impulse (2, 4800), sampleRate, blockSize, 0.0);
        };

        const auto half = renderWithDrySwitchAt (0.5f);
        EXPECT_EQ (maxDifference (half, renderWithDrySwitchAt (1.0f)), 0.0f);
        EXPECT_GT (maxDifference (half, renderWithDrySwitchAt (0.0f)), 0.1f) << "the dry click is muted";
    }
}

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
    { "ERType=3", true, true, 3.0f, false },             // a model's number, shown by its name
    { "ERType=hall 2", true, true, 3.0f, false },
    { "BypassER=@0.5", true, true, 1.0f, false },       // a switch is On from half way in both formats
    { "BypassER=@0.49", true, true, 0.0f, false },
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
    { "ERType=2.5", false, false, 0, false },           // between two models: not rounded without a word
    { "ERType=Hall", false, false, 0, false },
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
                                                 : name == "ERType" ? "\"Hall 2\"" : "a number from")) << error;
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
            const bool isModel = name == "ERType";  // shown by name: its step is the model's number
            const float value = shown == "On" ? 1.0f : shown == "Off" ? 0.0f
                                : isModel ? (float) juce::roundToInt (setting.normalized * 10.0f) : shown.getFloatValue();
            EXPECT_NEAR (value, c.plainValue, 0.006f) << shown;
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

namespace
{
// The offline host as a user runs it: plugin_host on files, with what it says
// and the files it leaves.

/** A folder removed, with everything in it, when the test ends. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder = juce::File::createTempFile ("zarn-offline-host");
};

/** An environment variable set (or removed) while alive; plugin_host, run as a
    child, and lilv read the environment. */
class ScopedVariable
{
public:
    ScopedVariable (const char* n, const char* value) : name (n)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        value != nullptr ? ::setenv (name, value, 1) : ::unsetenv (name);
    }

    ~ScopedVariable() { previous ? ::setenv (name, previous->c_str(), 1) : ::unsetenv (name); }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** UTF-8 text (a name, a message). */
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String helpLine = "Run plugin_host --help for the options.";

/** A click at the start of one second, in every channel. */
juce::File writeClick (const ScratchFolder& scratch, int channels, const char* name = nullptr)
{
    const auto file = scratch[name != nullptr ? juce::String (name) : "click-" + juce::String (channels) + ".wav"];
    auto click = impulse (channels, (int) sampleRate);
    click.applyGain (0.9f);
    juce::String error;
    EXPECT_TRUE (zarn::host::writeWavFile (file, click, sampleRate, error)) << error;
    return file;
}

juce::AudioBuffer<float> readBack (const juce::File& file)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    juce::String error;
    EXPECT_TRUE (zarn::host::readAudioFile (file, buffer, rate, error)) << error;
    return buffer;
}

/** The folder of LV2 bundles that holds the build tree's. */
juce::String builtLv2Folder()
{
    return juce::File (ZARN_TEST_LV2_BUNDLE).getParentDirectory().getFullPathName();
}

const juce::String productUri = "https://zarn.digital/plugins/solvarent-surround";

struct StateCase
{
    const char* what;
    std::function<juce::File (const ScratchFolder&, bool isVst3)> make;
    const char* vst3Says;
    const char* lv2Says;
};

/** The host state plugin_host writes for a bundle, after an edit. */
juce::MemoryBlock savedState (const ScratchFolder& scratch, const char* bundle)
{
    const auto file = scratch[juce::String ("saved-") + (juce::String (bundle).endsWith (".vst3") ? "vst3" : "lv2")];
    juce::String said;
    EXPECT_EQ (runPluginHost ({ "--plugin", bundle, "--input", writeClick (scratch, 2).getFullPathName(), "--output",
                                scratch["state-render.wav"].getFullPathName(), "--tail", "0", "--set", "ReverbTime=7",
                                "--state-out", file.getFullPathName() }, said), 0) << said;
    juce::MemoryBlock state;
    file.loadFileAsData (state);
    return state;
}

juce::File writeBytes (const ScratchFolder& scratch, const char* name, const void* data, size_t size)
{
    const auto file = scratch[name];
    // replaceWithData deletes the file when given nothing.
    EXPECT_TRUE (size > 0 ? file.replaceWithData (data, size) : file.deleteFile() && file.create().wasOk());
    return file;
}

juce::File writeText (const ScratchFolder& scratch, const char* name, const std::string& text)
{
    return writeBytes (scratch, name, text.data(), text.size());
}

/** A VST3 host state whose record reads, with the component's part damaged
    past its head: only the plug-in can tell. */
juce::File vst3StateThePlugInRefuses (const ScratchFolder& scratch)
{
    const auto state = savedState (scratch, ZARN_TEST_VST3_BUNDLE);
    auto record = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    EXPECT_NE (record, nullptr);
    auto* component = record != nullptr ? record->getChildByName ("IComponent") : nullptr;
    EXPECT_NE (component, nullptr);
    if (component == nullptr)
        return {};

    const auto text = component->getAllSubText();
    const auto head = text.upToFirstOccurrenceOf (".", true, false);
    auto digits = text.fromFirstOccurrenceOf (".", false, false);
    digits = digits.substring (0, 40) + juce::String::repeatedString ("Z", digits.length() - 40);
    component->deleteAllTextElements();
    component->addTextElement (head + digits);

    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*record, damaged);
    return writeBytes (scratch, "refused.vst3state", damaged.getData(), damaged.getSize());
}

/** An LV2 host state that lilv reads, with a settings record the plug-in cannot read. */
juce::File lv2StateThePlugInRefuses (const ScratchFolder& scratch)
{
    const auto state = savedState (scratch, ZARN_TEST_LV2_BUNDLE).toString();
    const auto key = juce::String (":StateString> \"");
    EXPECT_TRUE (state.contains (key)) << state;
    const auto damaged = state.upToFirstOccurrenceOf (key, true, false) + "245.AAAAAAAAAAAAAAAAAAAA\""
                         + state.fromFirstOccurrenceOf (key, false, false).fromFirstOccurrenceOf ("\"", false, false);
    return writeText (scratch, "refused.lv2state", damaged.toStdString());
}

// A file given to --state-in that the plug-in does not take as its state is an
// error that names the file and says why, and nothing is rendered or written.
// The last cases read as states up to the plug-in, which refuses them: the
// host asks the plug-in, which its framework's hosting does not.
TEST (OfflineHost, AStateThePlugInDoesNotTakeIsAnErrorThatSaysWhyAndWritesNothing)
{
    const ScratchFolder scratch;
    const auto input = writeClick (scratch, 2);
    const auto output = scratch["out.wav"];

    const StateCase cases[] = {
        { "five bytes of text", [] (const ScratchFolder& s, bool) { return writeText (s, "five.txt", "hello"); },
          "it is not a VST3 host state", "it is not an LV2 state" },
        { "an empty file", [] (const ScratchFolder& s, bool) { return writeText (s, "empty.state", ""); },
          "is empty", "is empty" },
        { "a truncated state", [] (const ScratchFolder& s, bool vst3)
          {
              const auto state = savedState (s, vst3 ? ZARN_TEST_VST3_BUNDLE : ZARN_TEST_LV2_BUNDLE);
              return writeBytes (s, "truncated.state", state.getData(), state.getSize() / 2);
          },
          "its record is damaged", "the plug-in refuses it" },
        { "the other format's state", [] (const ScratchFolder& s, bool vst3)
          {
              const auto state = savedState (s, vst3 ? ZARN_TEST_LV2_BUNDLE : ZARN_TEST_VST3_BUNDLE);
              return writeBytes (s, "other.state", state.getData(), state.getSize());
          },
          "(it is an LV2 plug-in's state)", "(it is a VST3 plug-in's state)" },
        { "an endless device", [] (const ScratchFolder&, bool) { return juce::File ("/dev/zero"); },
          "is larger than 64 MB", "is larger than 64 MB" },
        { "a 3 GB file", [] (const ScratchFolder& s, bool)
          {
              const auto file = s["huge.state"];
              file.create();
              std::filesystem::resize_file (file.getFullPathName().toStdString(), 3ull << 30);  // sparse
              return file;
          },
          "is larger than 64 MB", "is larger than 64 MB" },
        { "a record nested hundreds of thousands deep", [] (const ScratchFolder& s, bool vst3)
          {
              if (vst3)
              {
                  juce::MemoryBlock record;
                  juce::MemoryOutputStream out (record, false);
                  const auto text = juce::String::repeatedString ("<a>", 200000);
                  out.writeInt (0x21324356);  // the framework's XML record
                  out.writeInt ((int) text.getNumBytesAsUTF8());
                  out << text;
                  out.writeByte (0);
                  out.flush();
                  return writeBytes (s, "nested.state", record.getData(), record.getSize());
              }

              std::string text = "<urn:s> a <http://lv2plug.in/ns/ext/presets#Preset> ; <urn:p> ";
              for (int i = 0; i < 200000; ++i)
                  text += "[ <urn:p> ";
              text += "<urn:o>";
              for (int i = 0; i < 200000; ++i)
                  text += " ]";
              return writeText (s, "nested.state", text + " .\n");
          },
          "nested too deeply", "nested too deeply" },
        { "Turtle statements that describe no preset",
          [] (const ScratchFolder& s, bool) { return writeText (s, "statements.state", "<urn:a> <urn:b> <urn:c> .\n"); },
          "it is not a VST3 host state", "it is not an LV2 state" },
        { "a state whose settings the plug-in cannot read", [] (const ScratchFolder& s, bool vst3)
          { return vst3 ? vst3StateThePlugInRefuses (s) : lv2StateThePlugInRefuses (s); },
          "the plug-in refuses it", "the plug-in refuses it" },
    };

    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        const bool isVst3 = juce::String (bundle).endsWith (".vst3");

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (bundle) + ": " + c.what);
            const auto state = c.make (scratch, isVst3);
            ASSERT_TRUE (output.replaceWithText ("earlier"));

            juce::String said;
            const int status = runPluginHost ({ "--plugin", bundle, "--input", input.getFullPathName(), "--output",
                                                output.getFullPathName(), "--state-in", state.getFullPathName() }, said);

            EXPECT_EQ (status, 1) << said;
            EXPECT_TRUE (said.contains ("--state-in " + state.getFullPathName())) << said;
            EXPECT_TRUE (said.contains (isVst3 ? c.vst3Says : c.lv2Says)) << said;
            EXPECT_EQ (output.loadFileAsString(), "earlier") << "the output stays as it was";
        }

        // A state the plug-in takes renders as the settings it holds.
        SCOPED_TRACE (bundle);
        const auto state = scratch["good.state"];
        const auto saved = savedState (scratch, bundle);
        ASSERT_TRUE (state.replaceWithData (saved.getData(), saved.getSize()));
        juce::String said;
        ASSERT_EQ (runPluginHost ({ "--plugin", bundle, "--input", input.getFullPathName(), "--output",
                                    output.getFullPathName(), "--tail", "1", "--state-in", state.getFullPathName() }, said), 0) << said;
        ASSERT_EQ (runPluginHost ({ "--plugin", bundle, "--input", input.getFullPathName(), "--output",
                                    scratch["set.wav"].getFullPathName(), "--tail", "1", "--set", "ReverbTime=7" }, said), 0) << said;
        EXPECT_LT (maxDifference (readBack (output), readBack (scratch["set.wav"])), 1e-6f);
    }
}

/** A copy of the built LV2 bundle in <home>/.lv2, as `cmake --install` puts it there. */
juce::File installLv2Copy (const juce::File& home)
{
    const auto copy = home.getChildFile (".lv2").getChildFile (juce::File (ZARN_TEST_LV2_BUNDLE).getFileName());
    EXPECT_TRUE (copy.createDirectory());
    EXPECT_TRUE (juce::File (ZARN_TEST_LV2_BUNDLE).copyDirectoryTo (copy));
    return copy;
}

// With the plug-in installed for the user, a bundle given by path, the build
// tree's in every test, is still the one loaded, both in the offline host and
// through its hosting code; an installed copy is what a URI finds.
TEST (OfflineHost, ABundleGivenByPathIsTheOneLoadedThoughAnotherCopyIsInstalled)
{
    struct InstalledCopy
    {
        const char* what;
        std::function<void (const juce::File& copy)> alter;
        const char* uriFinds;  // the name plugin_host reports for the product's URI
    };

    const InstalledCopy copies[] = {
        { "a damaged copy", [] (const juce::File& copy)
          {
              const auto binary = copy.getChildFile ("lib" + copy.getFileNameWithoutExtension() + ".so");
              ASSERT_TRUE (binary.existsAsFile());
              std::filesystem::resize_file (binary.getFullPathName().toStdString(), 100000);
          },
          nullptr },
        { "a different copy", [] (const juce::File& copy)
          {
              const auto description = copy.getChildFile ("dsp.ttl");
              const auto text = description.loadFileAsString();
              ASSERT_TRUE (text.contains ("\"Zarn Digital Solvarent Surround Stereo\""));
              description.replaceWithText (text.replace ("\"Zarn Digital Solvarent Surround Stereo\"", "\"An installed copy\""));
          },
          "Rendered An installed copy" },
    };

    for (const auto& installed : copies)
    {
        SCOPED_TRACE (installed.what);
        const ScratchFolder home;
        installed.alter (installLv2Copy (home.folder));
        const ScopedVariable homeVariable ("HOME", home.folder.getFullPathName().toRawUTF8());
        const ScopedVariable noPath ("LV2_PATH", nullptr);

        // Through the hosting code, in this process.
        zarn::host::PluginHost freshHost;
        juce::String error;
        auto plugin = freshHost.load (ZARN_TEST_LV2_BUNDLE, sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        EXPECT_EQ (plugin->getName(), "Zarn Digital Solvarent Surround Stereo");
        const auto output = zarn::host::render (*plugin, impulse (2, 4800), sampleRate, blockSize, 0.2);
        EXPECT_GT (zarn::host::peakLevel (output), 0.5f);
        plugin.reset();

        // Through the offline host.
        const auto input = writeClick (home, 2);
        juce::String said;
        EXPECT_EQ (runPluginHost ({ "--plugin", ZARN_TEST_LV2_BUNDLE, "--input", input.getFullPathName(), "--output",
                                    home["out.wav"].getFullPathName(), "--tail", "0.1" }, said), 0) << said;
        EXPECT_TRUE (said.contains ("Rendered Zarn Digital Solvarent Surround Stereo (2 in, 2 out)")) << said;

        if (installed.uriFinds != nullptr)
        {
            EXPECT_EQ (runPluginHost ({ "--plugin", productUri, "--input", input.getFullPathName(), "--output",
                                        home["out.wav"].getFullPathName(), "--tail", "0.1" }, said), 0) << said;
            EXPECT_TRUE (said.contains (installed.uriFinds)) << said;
        }
    }
}

// Each of the bundle's plug-ins runs under its URI in its own layout, with or
// without --channels that says the same; other counts are an error that says
// which layout the URI has.
TEST (OfflineHost, EveryLv2UriRunsInItsOwnLayout)
{
    const ScratchFolder scratch;
    const ScopedVariable path ("LV2_PATH", builtLv2Folder().toRawUTF8());
    const auto input = writeClick (scratch, 2);
    const auto output = scratch["out.wav"];

    // Every pair of 1 to 8 channels with no more inputs than outputs.
    std::vector<std::pair<int, int>> layouts;
    for (int outputs = 1; outputs <= 8; ++outputs)
        for (int inputs = 1; inputs <= outputs; ++inputs)
            layouts.push_back ({ inputs, outputs });
    ASSERT_EQ (layouts.size(), 36u);

    for (const auto& [inputs, outputs] : layouts)
    {
        const auto layout = juce::String (inputs) + "in-" + juce::String (outputs) + "out";
        const auto uri = inputs == 2 && outputs == 2 ? productUri : productUri + ":" + layout;
        SCOPED_TRACE (uri);

        juce::String said;
        ASSERT_EQ (runPluginHost ({ "--plugin", uri, "--input", input.getFullPathName(), "--output",
                                    output.getFullPathName(), "--tail", "0.2" }, said), 0) << said;
        EXPECT_TRUE (said.contains ("(" + juce::String (inputs) + " in, " + juce::String (outputs) + " out)")) << said;

        const auto rendered = readBack (output);
        EXPECT_EQ (rendered.getNumChannels(), outputs);
        EXPECT_GT (zarn::host::peakLevel (rendered), 0.1f);
    }

    const auto surround = productUri + ":6in-6out";
    juce::String said;
    EXPECT_EQ (runPluginHost ({ "--plugin", surround, "--channels", "6:6", "--input", input.getFullPathName(), "--output",
                                output.getFullPathName(), "--tail", "0" }, said), 0) << said;
    EXPECT_EQ (runPluginHost ({ "--plugin", surround, "--channels", "2:2", "--input", input.getFullPathName(), "--output",
                                output.getFullPathName(), "--tail", "0" }, said), 1) << said;
    EXPECT_TRUE (said.contains (surround + " has 6 inputs and 6 outputs")) << said;
}
} // namespace

namespace
{
constexpr float silentLevel = 1.0e-6f;  // -120 dBFS, where the default tail ends

/** One past the last sample at or above silentLevel in any channel, from `from` on. */
int audibleEnd (const juce::AudioBuffer<float>& buffer)
{
    int end = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = buffer.getNumSamples() - 1; i >= end; --i)
            if (std::abs (buffer.getSample (c, i)) >= silentLevel)
            {
                end = i + 1;
                break;
            }
    return end;
}

// By default the output goes on after the input until it is silent: it ends
// after its last sample at -120 dBFS or above, and a longer render holds
// nothing audible past that end. Both formats give the same length, though
// the framework's LV2 hosting reports no tail.
TEST (OfflineHost, TheDefaultTailLastsUntilTheOutputIsSilentInBothFormats)
{
    const ScratchFolder scratch;
    const auto input = writeClick (scratch, 2);

    struct TailCase
    {
        const char* setting;
        double shortest, longest;  // the output's length in seconds, the input's 1 s included
    };

    const TailCase cases[] = {
        { "ReverbTime=2.2", 2.0, 8.0 },
        { "ReverbTime=6", 5.0, 20.0 },
        { "BypassLateReverb=On", 1.0, 1.0 },  // the early reflections end within the input
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        std::vector<int> lengths;

        for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
        {
            SCOPED_TRACE (bundle);
            juce::String said;
            ASSERT_EQ (runPluginHost ({ "--plugin", bundle, "--input", input.getFullPathName(), "--output",
                                        scratch["auto.wav"].getFullPathName(), "--set", c.setting }, said), 0) << said;
            ASSERT_EQ (runPluginHost ({ "--plugin", bundle, "--input", input.getFullPathName(), "--output",
                                        scratch["long.wav"].getFullPathName(), "--set", c.setting, "--tail", "30" }, said), 0) << said;
            const auto withTail = readBack (scratch["auto.wav"]);
            const auto longer = readBack (scratch["long.wav"]);
            const int length = withTail.getNumSamples();

            EXPECT_GE (length / sampleRate, c.shortest);
            EXPECT_LE (length / sampleRate, c.longest);
            EXPECT_EQ (length, juce::jmax ((int) sampleRate, audibleEnd (longer))) << "nothing audible is cut, nothing silent is kept";

            juce::AudioBuffer<float> start (longer.getNumChannels(), length);
            for (int ch = 0; ch < longer.getNumChannels(); ++ch)
                start.copyFrom (ch, 0, longer, ch, 0, length);
            EXPECT_EQ (maxDifference (withTail, start), 0.0f) << "the same sound as the longer render";

            lengths.push_back (length);
        }

        ASSERT_EQ (lengths.size(), 2u);
        EXPECT_NEAR (lengths[0], lengths[1], 0.02 * sampleRate) << "VST3 and LV2";
    }
}

// Without --channels the layout follows the input file, where the plug-in
// offers it: a mono file goes into 1 in, 2 out, as a mono track into a stereo
// reverb, and the LV2 bundle runs its plug-in of that layout. With --channels
// that differ from the file, a note says what reaches which input.
TEST (OfflineHost, TheLayoutFollowsTheInputFileAndADifferentOneIsNoted)
{
    const ScratchFolder scratch;

    struct LayoutCase
    {
        const char* bundle;
        int fileChannels;
        const char* channels;  // --channels, if given
        const char* rendered;
        const char* note;      // expected on stderr, if any
    };

    const LayoutCase cases[] = {
        { ZARN_TEST_VST3_BUNDLE, 1, nullptr, "Surround (1 in, 2 out)", nullptr },
        { ZARN_TEST_LV2_BUNDLE, 1, nullptr, "Mono \xe2\x86\x92 Stereo (1 in, 2 out)", nullptr },
        { ZARN_TEST_VST3_BUNDLE, 6, nullptr, "Surround (6 in, 6 out)", nullptr },
        { ZARN_TEST_LV2_BUNDLE, 6, nullptr, "5.1 (6 in, 6 out)", nullptr },
        { ZARN_TEST_LV2_BUNDLE, 2, "2:6", "Stereo \xe2\x86\x92 5.1 (2 in, 6 out)", nullptr },
        { ZARN_TEST_VST3_BUNDLE, 1, "2:2", "(2 in, 2 out)",
          "has 1 channel, the plug-in 2 inputs: the file's channel 1 feeds the plug-in's input 1; input 2 gets silence" },
        { ZARN_TEST_LV2_BUNDLE, 8, "2:2", "(2 in, 2 out)",
          "has 8 channels, the plug-in 2 inputs: the file's channels 1-2 feed the plug-in's inputs 1-2; "
          "channels 3-8 of the file are not used" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bundle) + ", " + juce::String (c.fileChannels) + " channels, --channels "
                      + (c.channels != nullptr ? c.channels : "not given"));
        const auto input = writeClick (scratch, c.fileChannels);
        juce::StringArray arguments { "--plugin", c.bundle, "--input", input.getFullPathName(), "--output",
                                      scratch["out.wav"].getFullPathName(), "--tail", "1" };
        if (c.channels != nullptr)
            arguments.addArray ({ "--channels", c.channels });

        juce::String said;
        ASSERT_EQ (runPluginHost (arguments, said), 0) << said;
        EXPECT_TRUE (said.contains (juce::String (juce::CharPointer_UTF8 (c.rendered)))) << said;
        EXPECT_EQ (said.contains ("note:"), c.note != nullptr) << said;
        if (c.note != nullptr)
        {
            EXPECT_TRUE (said.contains (c.note)) << said;
        }

        if (c.fileChannels == 1 && c.channels == nullptr)
        {
            // Both outputs carry the mono input's reverb alike.
            const auto output = readBack (scratch["out.wav"]);
            ASSERT_EQ (output.getNumChannels(), 2);
            const int from = (int) (0.1 * sampleRate);
            const float left = output.getRMSLevel (0, from, output.getNumSamples() - from);
            const float right = output.getRMSLevel (1, from, output.getNumSamples() - from);
            EXPECT_GT (left, 1e-4f);
            EXPECT_NEAR (right / left, 1.0f, 0.5f);
        }
    }
}

// An input with no samples, or one that cannot be read, is an error that says
// why and which formats are read; nothing is written.
TEST (OfflineHost, AnInputWithNoSamplesOrThatCannotBeReadIsAnErrorThatSaysWhy)
{
    const ScratchFolder scratch;
    const auto output = scratch["out.wav"];
    juce::String error;
    ASSERT_TRUE (zarn::host::writeWavFile (scratch["empty.wav"], juce::AudioBuffer<float> (2, 0), sampleRate, error)) << error;
    ASSERT_TRUE (scratch["folder.wav"].createDirectory());
    ASSERT_TRUE (scratch["notes.wav"].replaceWithText ("not audio"));
    const char flac[] = { 'f', 'L', 'a', 'C', 0, 0, 0, 34, 16, 0, 16, 0 };
    ASSERT_TRUE (scratch["sound.flac"].replaceWithData (flac, sizeof (flac)));

    // WAV files in encodings the reader does not take: one frame of mono.
    const auto writeWavOfFormat = [&] (const char* name, int formatTag, int bits)
    {
        juce::MemoryOutputStream wav;
        const int frameBytes = bits / 8;
        wav.write ("RIFF", 4);
        wav.writeInt (4 + 24 + 8 + frameBytes);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort ((short) formatTag);
        wav.writeShort (1);
        wav.writeInt (48000);
        wav.writeInt (48000 * frameBytes);
        wav.writeShort ((short) frameBytes);
        wav.writeShort ((short) bits);
        wav.write ("data", 4);
        wav.writeInt (frameBytes);
        wav.writeRepeatedByte (0, (size_t) frameBytes);
        ASSERT_TRUE (scratch[name].replaceWithData (wav.getData(), wav.getDataSize()));
    };
    writeWavOfFormat ("double.wav", 3, 64);
    writeWavOfFormat ("mulaw.wav", 7, 8);
    writeWavOfFormat ("adpcm.wav", 0x11, 4 * 8);

    const std::pair<const char*, const char*> cases[] = {
        { "empty.wav", "it holds no samples" },
        { "missing.wav", "no such file" },
        { "folder.wav", "it is a folder" },
        { "notes.wav", "it is not a WAV or AIFF file" },
        { "sound.flac", "it is not a WAV or AIFF file" },
        { "double.wav", "it is a WAV file in 64-bit float, which plugin_host does not read" },
        { "mulaw.wav", "it is a WAV file in \xc2\xb5-law" },
        { "adpcm.wav", "it is a WAV file in IMA ADPCM" },
    };

    for (const auto& [name, says] : cases)
    {
        SCOPED_TRACE (name);
        juce::String said;
        EXPECT_EQ (runPluginHost ({ "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", scratch[name].getFullPathName(),
                                    "--output", output.getFullPathName() }, said), 1) << said;
        EXPECT_TRUE (said.contains ("Cannot read audio file " + scratch[name].getFullPathName() + ": " + utf8 (says))) << said;
        EXPECT_FALSE (output.exists());
    }
}

/** The number of programs plugin_host lists for the bundle. */
int countPrograms (const char* bundle)
{
    juce::String said;
    EXPECT_EQ (runPluginHost ({ "--plugin", bundle, "--list" }, said), 0) << said;
    juce::StringArray lines;
    lines.addLines (said);
    return (int) std::count_if (lines.begin(), lines.end(), [] (const juce::String& l) { return l.startsWith ("program "); });
}

// --block is bounded by the longest block the plug-in prepares for; --program
// takes a factory or user program's name as well as its number, and its errors
// give the numbers it takes. An error in the command line prints the message
// and one line pointing to --help, not the whole usage text.
TEST (OfflineHost, BlockAndProgramTakeWhatThePlugInServesAndAnErrorPointsToHelp)
{
    const ScratchFolder scratch;
    const ScopedVariable home ("HOME", scratch.folder.getFullPathName().toRawUTF8());

    // A user program: the user's own copy of a factory program, under its own name.
    const auto userPresets = scratch.folder.getChildFile (".config/Zarn Digital/Solvarent Surround/Presets");
    ASSERT_TRUE (userPresets.createDirectory());
    ASSERT_TRUE (juce::File (ZARN_TEST_VST3_BUNDLE).getChildFile ("Contents/Resources/Presets/Halls/Cathedral.xml")
                     .copyFileTo (userPresets.getChildFile ("My cathedral.xml")));

    const int programs = countPrograms (ZARN_TEST_VST3_BUNDLE);
    ASSERT_GT (programs, 10);
    const auto range = "0 to " + juce::String (programs - 1);
    const auto input = writeClick (scratch, 2);

    struct Case
    {
        juce::StringArray arguments;
        const char* says;  // for an error, else what the run reports
        bool succeeds;
    };

    const Case cases[] = {
        { { "--block", "0" }, "--block needs a whole number of samples from 1 to 8192", false },
        { { "--block", "8193" }, "--block needs a whole number of samples from 1 to 8192", false },
        { { "--block", "999999999" }, "--block needs a whole number of samples from 1 to 8192", false },
        { { "--block", "8192" }, "Wrote", true },
        { { "--program", "-1" }, "numbered 0 to", false },
        { { "--program", juce::String (programs) }, "numbered 0 to", false },
        { { "--program", "No such program" }, "has no program of that name; give a number from 0 to", false },
        { { "--program", "Cathedral" }, "program \"Cathedral\"", true },
        { { "--program", "cathedral" }, "program \"Cathedral\"", true },
        { { "--program", "My cathedral" }, "program \"My cathedral\"", true },
        { { "--channels", "99:99" }, "--channels needs IN:OUT, two whole numbers from 1 to 64", false },
        { { "--bogus" }, "unknown argument --bogus", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::StringArray arguments { "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(), "--output",
                                      scratch["out.wav"].getFullPathName(), "--tail", "0.5" };
        arguments.addArray (c.arguments);

        juce::String said;
        EXPECT_EQ (runPluginHost (arguments, said) == 0, c.succeeds) << said;
        EXPECT_TRUE (said.contains (c.says)) << said;

        if (! c.succeeds)
        {
            EXPECT_TRUE (said.contains (range) || ! juce::String (c.says).contains ("0 to")) << said;
            juce::StringArray lines;
            lines.addLines (said.trimEnd());
            EXPECT_EQ (lines.size(), 2) << said;
            EXPECT_EQ (lines[lines.size() - 1], helpLine);
            EXPECT_FALSE (said.contains ("Usage"));
        }
    }

    // A program named renders as the program of that number.
    juce::String said;
    ASSERT_EQ (runPluginHost ({ "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(), "--output",
                                scratch["named.wav"].getFullPathName(), "--program", "Cathedral", "--tail", "1" }, said), 0) << said;
    ASSERT_EQ (runPluginHost ({ "--plugin", ZARN_TEST_VST3_BUNDLE, "--input", input.getFullPathName(), "--output",
                                scratch["numbered.wav"].getFullPathName(), "--program", "6", "--tail", "1" }, said), 0) << said;
    EXPECT_TRUE (said.contains ("program \"Cathedral\"")) << said;
    EXPECT_EQ (maxDifference (readBack (scratch["named.wav"]), readBack (scratch["numbered.wav"])), 0.0f);
}

/** The value plugin_host --list prints for a parameter, or an empty text. */
juce::String listedValue (const juce::String& said, const juce::String& name)
{
    juce::StringArray lines;
    lines.addLines (said);
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf ("\t", false, false).containsOnly ("0123456789")
            && line.fromFirstOccurrenceOf ("\t", false, false).startsWith (name + "\t"))
            return line.fromFirstOccurrenceOf ("value \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    return {};
}

bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

/** Runs a shell command line; its exit code, and its output in `output`. */
int runShell (const juce::String& command, juce::String& output)
{
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "/bin/bash", "-c", command }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

juce::String quotedForShell (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

// plugin_host run as a user runs it, on names, targets and inputs as they come:
// each case gives the arguments after --plugin, the exit status, what the
// host says and what it leaves. Cases marked for both formats run with each
// bundle.
TEST (OfflineHost, TakesEveryNameTargetAndInputAsTheUserMeansItAndReportsNothingAsDoneThatWasNot)
{
    const ScratchFolder scratch;
    const ScopedVariable home ("HOME", scratch.folder.getFullPathName().toRawUTF8());
    const auto click = writeClick (scratch, 2);
    const int clickLength = (int) sampleRate;
    const auto out = scratch["out.wav"];
    std::unique_ptr<juce::ChildProcess> reader;

    // A user program whose name starts with a blank.
    const auto userPresets = scratch.folder.getChildFile (".config/Zarn Digital/Solvarent Surround/Presets");
    ASSERT_TRUE (userPresets.createDirectory());
    ASSERT_TRUE (juce::File (ZARN_TEST_VST3_BUNDLE).getChildFile ("Contents/Resources/Presets/Halls/Cathedral.xml")
                     .copyFileTo (userPresets.getChildFile (" Spaced hall.xml")));

    // The click's float WAV, its header claiming more frames than follow it.
    const auto cutClick = [&] (const char* name, int keptFrames, juce::uint32 claimedFrames)
    {
        juce::MemoryBlock bytes;
        click.loadFileAsData (bytes);
        constexpr size_t headerBytes = 58, frameBytes = 8;
        bytes.setSize (headerBytes + (size_t) keptFrames * frameBytes);
        auto* data = static_cast<char*> (bytes.getData());
        const auto dataBytes = claimedFrames * (juce::uint32) frameBytes;
        const auto riff = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (headerBytes - 8 + dataBytes));
        const auto size = juce::ByteOrder::swapIfBigEndian (dataBytes);
        std::memcpy (data + 4, &riff, 4);
        std::memcpy (data + headerBytes - 4, &size, 4);
        return writeBytes (scratch, name, bytes.getData(), bytes.getSize());
    };

    const auto render = [&] (const char* bundle, const juce::StringArray& arguments, const juce::File& file)
    {
        juce::StringArray all { "--plugin", bundle, "--input", click.getFullPathName(), "--output", file.getFullPathName() };
        all.addArray (arguments);
        juce::String said;
        EXPECT_EQ (runPluginHost (all, said), 0) << said;
        return readBack (file);
    };

    struct Case
    {
        const char* what;
        bool bothFormats;
        std::function<juce::StringArray (const char* bundle)> arrange;  // the arguments after --plugin
        int status;
        const char* says;
        std::function<void (const char* bundle, const juce::String& said)> check;
        const char* pipeInto = nullptr;  // a shell command that reads the standard output
    };

    const auto inOut = [&] (const juce::String& input, const juce::String& output, juce::StringArray more = {})
    {
        juce::StringArray arguments { "--input", input, "--output", output, "--tail", "0" };
        arguments.addArray (more);
        return arguments;
    };

    const Case cases[] = {
        { "non-ASCII names for the input, the output and the state", false, [&] (const char*)
          {
              EXPECT_TRUE (click.copyFileTo (scratch[utf8 ("\xc3\x9c" "bung.wav")]));
              return inOut (scratch[utf8 ("\xc3\x9c" "bung.wav")].getFullPathName(), scratch[utf8 ("R\xc3\xa4ume.wav")].getFullPathName(),
                            { "--state-out", scratch[utf8 ("Zustand \xe2\x86\x92.state")].getFullPathName() });
          },
          0, "Wrote", [&] (const char*, const juce::String& said)
          {
              EXPECT_TRUE (said.contains ("Wrote " + scratch[utf8 ("R\xc3\xa4ume.wav")].getFullPathName())) << said;
              EXPECT_EQ (readBack (scratch[utf8 ("R\xc3\xa4ume.wav")]).getNumSamples(), clickLength);
              EXPECT_TRUE (scratch[utf8 ("Zustand \xe2\x86\x92.state")].existsAsFile());
          } },
        { "an output that is a symbolic link", false, [&] (const char*)
          {
              EXPECT_TRUE (scratch["linked.wav"].replaceWithText ("earlier"));
              ::chmod (scratch["linked.wav"].getFullPathName().toRawUTF8(), 0640);
              EXPECT_TRUE (scratch["linked.wav"].createSymbolicLink (scratch["link.wav"], true));
              return inOut (click.getFullPathName(), scratch["link.wav"].getFullPathName());
          },
          0, "Wrote", [&] (const char*, const juce::String&)
          {
              EXPECT_TRUE (scratch["link.wav"].isSymbolicLink()) << "the link stays";
              EXPECT_EQ (readBack (scratch["linked.wav"]).getNumSamples(), clickLength) << "the file it points to gets the audio";
              struct stat info {};
              EXPECT_EQ (::stat (scratch["linked.wav"].getFullPathName().toRawUTF8(), &info), 0);
              EXPECT_EQ (info.st_mode & 0777, 0640u) << "its permissions stay";
          } },
        { "an output that is a FIFO another process reads", false, [&] (const char*)
          {
              EXPECT_EQ (::mkfifo (scratch["fifo.wav"].getFullPathName().toRawUTF8(), 0600), 0);
              reader = std::make_unique<juce::ChildProcess>();
              EXPECT_TRUE (reader->start (juce::StringArray { "sox", scratch["fifo.wav"].getFullPathName(),
                                                              scratch["from-fifo.wav"].getFullPathName() }));
              return inOut (click.getFullPathName(), scratch["fifo.wav"].getFullPathName());
          },
          0, "Wrote", [&] (const char*, const juce::String&)
          {
              const bool finished = reader->waitForProcessToFinish (60000);
              if (! finished)
                  reader->kill();
              EXPECT_TRUE (finished);
              const auto soxSaid = reader->readAllProcessOutput();
              EXPECT_EQ (reader->getExitCode(), 0u) << soxSaid;
              EXPECT_FALSE (soxSaid.contains ("WARN")) << soxSaid;
              EXPECT_TRUE (isFifo (scratch["fifo.wav"])) << "the FIFO stays";
              EXPECT_EQ (readBack (scratch["from-fifo.wav"]).getNumSamples(), clickLength);
          } },
        { "the standard output piped into sox", false, [&] (const char*) { return inOut (click.getFullPathName(), "/dev/stdout"); },
          0, "Wrote /dev/stdout", [&] (const char* bundle, const juce::String& said)
          {
              EXPECT_FALSE (said.contains ("WARN")) << said;
              // sox carries samples as 32-bit integers: the float samples come back within a step of those.
              EXPECT_LT (maxDifference (readBack (scratch["piped.wav"]), render (bundle, { "--tail", "0" }, out)), 1.0e-7f);
          },
          "| sox -t wav - piped.wav" },
        { "/dev/null, which stays a device", false, [&] (const char*) { return inOut (click.getFullPathName(), "/dev/null"); },
          0, "Wrote /dev/null", [&] (const char*, const juce::String&)
          {
              struct stat info {};
              EXPECT_EQ (::lstat ("/dev/null", &info), 0);
              EXPECT_TRUE (S_ISCHR (info.st_mode));
          } },
        { "the same file for the audio and the state", false, [&] (const char*)
          { return inOut (click.getFullPathName(), out.getFullPathName(), { "--state-out", out.getFullPathName() }); },
          1, "--output and --state-out name the same file", [&] (const char*, const juce::String&)
          { EXPECT_FALSE (out.exists()) << "nothing is rendered"; } },
        { "the same file for the audio and the state, through a link", false, [&] (const char*)
          {
              EXPECT_TRUE (out.replaceWithText ("earlier"));
              EXPECT_TRUE (out.createSymbolicLink (scratch["state.lnk"], true));
              return inOut (click.getFullPathName(), out.getFullPathName(), { "--state-out", scratch["state.lnk"].getFullPathName() });
          },
          1, "--output and --state-out name the same file", [&] (const char*, const juce::String&)
          { EXPECT_EQ (out.loadFileAsString(), "earlier"); } },
        { "a state that cannot be written after the audio", false, [&] (const char*)
          {
              EXPECT_TRUE (out.replaceWithText ("earlier"));
              return inOut (click.getFullPathName(), out.getFullPathName(), { "--state-out", "/dev/full" });
          },
          1, "Writing /dev/full failed", [&] (const char*, const juce::String&)
          {
              EXPECT_EQ (out.loadFileAsString(), "earlier") << "no output of the run is left behind";
              EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*_temp*"), 0);
          } },
        { "--list with --state-out", false, [&] (const char*) { return juce::StringArray { "--list", "--state-out", out.getFullPathName() }; },
          1, "--state-out does nothing without --output", nullptr },
        { "--demo with --input", false, [&] (const char*)
          { return juce::StringArray { "--demo", "--input", click.getFullPathName(), "--output", out.getFullPathName() }; },
          1, "--input does nothing with --demo", nullptr },
        { "a WAV cut to half its length", false, [&] (const char*)
          { return inOut (cutClick ("half.wav", clickLength / 2, (juce::uint32) clickLength).getFullPathName(), out.getFullPathName()); },
          0, "premature end of file: its header says 48000 sample frames, the file holds 24000", [&] (const char*, const juce::String&)
          { EXPECT_EQ (readBack (out).getNumSamples(), clickLength / 2); } },
        { "a 74-byte WAV whose header claims 10^8 frames", false, [&] (const char*)
          { return inOut (cutClick ("claims.wav", 2, 100000000).getFullPathName(), out.getFullPathName()); },
          0, "its header says 100000000 sample frames, the file holds 2", [&] (const char*, const juce::String&)
          { EXPECT_EQ (readBack (out).getNumSamples(), 2); } },
        { "a file above the rates the plug-ins serve", true, [&] (const char*)
          {
              juce::String error;
              EXPECT_TRUE (zarn::host::writeWavFile (scratch["400k.wav"], impulse (2, 4000), 400000.0, error)) << error;
              return inOut (scratch["400k.wav"].getFullPathName(), out.getFullPathName());
          },
          1, "its sample rate, 400000 Hz, is outside the 8 to 384 kHz the plug-ins serve", [&] (const char*, const juce::String&)
          { EXPECT_FALSE (out.exists()); } },
        { "--program after --state-in", true, [&] (const char* bundle)
          {
              const auto state = savedState (scratch, bundle);  // ReverbTime 7
              EXPECT_TRUE (scratch["edited.state"].replaceWithData (state.getData(), state.getSize()));
              return inOut (click.getFullPathName(), out.getFullPathName(),
                            { "--tail", "1", "--state-in", scratch["edited.state"].getFullPathName(), "--program", "Cathedral" });
          },
          0, "Wrote", [&] (const char* bundle, const juce::String&)
          {
              EXPECT_EQ (maxDifference (readBack (out), render (bundle, { "--tail", "1", "--program", "Cathedral" }, scratch["program.wav"])), 0.0f)
                  << "the program, chosen after the state, is what renders";
          } },
        { "ERType by its model's number", true, [&] (const char*) { return juce::StringArray { "--list", "--set", "ERType=3" }; },
          0, "ERType", [&] (const char*, const juce::String& said) { EXPECT_EQ (listedValue (said, "ERType"), "Hall 2") << said; } },
        { "ERType by its model's name, in any case", true, [&] (const char*) { return juce::StringArray { "--list", "--set", "ERType=hall 2" }; },
          0, "ERType", [&] (const char*, const juce::String& said) { EXPECT_EQ (listedValue (said, "ERType"), "Hall 2") << said; } },
        { "ERType between two models", true, [&] (const char*) { return juce::StringArray { "--list", "--set", "ERType=2.5" }; },
          1, "ERType cannot read \"2.5\" (not the number of one of its values", nullptr },
        { "a switch at @0.5", true, [&] (const char*) { return juce::StringArray { "--list", "--set", "BypassER=@0.5" }; },
          0, "BypassER", [&] (const char*, const juce::String& said) { EXPECT_EQ (listedValue (said, "BypassER").trim(), "On") << said; } },
        { "a user program whose name starts with a blank", false, [&] (const char*)
          { return inOut (click.getFullPathName(), out.getFullPathName(), { "--program", " Spaced hall" }); },
          0, "program \" Spaced hall\"", nullptr },
    };

    for (const char* bundle : { ZARN_TEST_VST3_BUNDLE, ZARN_TEST_LV2_BUNDLE })
    {
        for (const auto& c : cases)
        {
            if (! c.bothFormats && juce::String (bundle) != ZARN_TEST_VST3_BUNDLE)
                continue;

            SCOPED_TRACE (juce::String (bundle) + ": " + c.what);
            out.deleteFile();
            juce::StringArray arguments { ZARN_TEST_PLUGIN_HOST, "--plugin", bundle };
            arguments.addArray (c.arrange (bundle));

            juce::String said;
            int status = 0;

            if (c.pipeInto != nullptr)
            {
                juce::StringArray quoted;
                for (const auto& argument : arguments)
                    quoted.add (quotedForShell (argument));
                status = runShell ("cd " + quotedForShell (scratch.folder.getFullPathName()) + " && set -o pipefail; "
                                   + quoted.joinIntoString (" ") + " " + c.pipeInto, said);
            }
            else
            {
                arguments.remove (0);
                status = runPluginHost (arguments, said);
            }

            EXPECT_EQ (status, c.status) << said;
            EXPECT_TRUE (said.contains (c.says)) << said;

            if (c.check)
                c.check (bundle, said);
        }
    }
}

/** The chunks of a RIFF file: id and body. */
std::vector<std::pair<std::string, juce::MemoryBlock>> readChunks (const juce::File& file, juce::uint32& riffSize)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    std::vector<std::pair<std::string, juce::MemoryBlock>> chunks;
    const auto* data = static_cast<const char*> (bytes.getData());

    if (bytes.getSize() < 12 || std::string (data, 4) != "RIFF" || std::string (data + 8, 4) != "WAVE")
        return chunks;

    riffSize = juce::ByteOrder::littleEndianInt (data + 4);

    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (data + at + 4);
        chunks.push_back ({ std::string (data + at, 4), juce::MemoryBlock (data + at + 8, juce::jmin ((size_t) size, bytes.getSize() - at - 8)) });
        at += 8 + size + (size & 1);
    }

    return chunks;
}

// The float WAV files the host writes have the header that readers expect for
// 32-bit float samples: a WAVE_FORMAT_IEEE_FLOAT format chunk of 18 bytes
// (its cbSize 0) and a fact chunk with the length, as sox writes them and
// checks them (it warns about a 16-byte format chunk). The samples read back
// as written.
TEST (OfflineHost, TheFloatWavFilesItWritesHaveTheFormatAndFactChunksReadersExpect)
{
    const ScratchFolder scratch;

    for (int channels : { 1, 2, 6, 8 })
    {
        SCOPED_TRACE (channels);
        const auto written = noise (channels, 1001, channels);
        const auto file = scratch["float.wav"];
        juce::String error;
        ASSERT_TRUE (zarn::host::writeWavFile (file, written, sampleRate, error)) << error;

        juce::uint32 riffSize = 0;
        const auto chunks = readChunks (file, riffSize);
        EXPECT_EQ (riffSize + 8, (juce::uint32) file.getSize());

        std::vector<std::string> ids;
        for (const auto& chunk : chunks)
            ids.push_back (chunk.first);
        ASSERT_EQ (ids, (std::vector<std::string> { "fmt ", "fact", "data" }));

        const auto& format = chunks[0].second;
        ASSERT_EQ (format.getSize(), 18u);
        const auto* f = static_cast<const char*> (format.getData());
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (f), 3);                // WAVE_FORMAT_IEEE_FLOAT
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (f + 2), channels);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (f + 4), 48000u);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (f + 8), 48000u * 4 * (juce::uint32) channels);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (f + 12), 4 * channels);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (f + 14), 32);
        EXPECT_EQ (juce::ByteOrder::littleEndianShort (f + 16), 0);           // cbSize
        ASSERT_EQ (chunks[1].second.getSize(), 4u);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (chunks[1].second.getData()), 1001u);
        EXPECT_EQ (chunks[2].second.getSize(), 1001u * 4 * (size_t) channels);

        EXPECT_EQ (maxDifference (readBack (file), written), 0.0f);
    }
}
} // namespace
