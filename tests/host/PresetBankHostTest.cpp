// The factory preset bank inside the built VST3 bundle, through the offline host.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Sample rate and block size used to load every instance and for most renders; renderSilence
// passes its own 48000 and 64 instead.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// One host shared by every test, built on first use and kept until the test program exits; the
// VST3 and LV2 loads both go through it.
zarn::host::PluginHost& presetHost()
{
    static zarn::host::PluginHost instance;
    return instance;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void, so a failed load returns null with the error logged and each caller must ASSERT_NE on the
// result itself.
std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::String error;
    auto plugin = presetHost().load (ZARN_TEST_VST3_BUNDLE, sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// The fixed seed 3 makes every call give the same samples, which lets separately rendered outputs
// be compared sample by sample; only the first quarter holds noise in [-0.5, 0.5), e.g. 2400 of
// 9600 samples, and the rest stays silent so the plug-in's tail is heard.
juce::AudioBuffer<float> burst (int channels, int length)
{
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length / 4; ++i)
            buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

/** The hosted VST3 hands a program change to the plug-in's controller when its parameter
    queue is flushed, which asking for the state does. */
void renderSilence (juce::AudioProcessor& plugin)
{
    juce::AudioBuffer<float> silence (plugin.getTotalNumInputChannels(), 64);
    silence.clear();
    zarn::host::render (plugin, silence, 48000.0, 64, 0.0);
}

// The render inside renderSilence is what makes the change take effect, so getCurrentProgram and
// any later render see the new program.
void selectProgram (juce::AudioProcessor& plugin, int program)
{
    plugin.setCurrentProgram (program);
    renderSilence (plugin);
}

// Linear scan returning the first index whose name matches exactly (juce::String == is
// case-sensitive), or -1 when none does.
int findProgram (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        if (plugin.getProgramName (i) == name)
            return i;

    return -1;
}
} // namespace

TEST (HostedPresetBank, TheFactoryBankShipsInsideTheBundleWithResetAndDefaultHall)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);

    // The bank must hold at least 40 programs, and the three named ones must each exist somewhere
    // in it.
    EXPECT_GE (plugin->getNumPrograms(), 40);
    EXPECT_GE (findProgram (*plugin, "Reset"), 0);
    EXPECT_GE (findProgram (*plugin, "Default hall"), 0);
    EXPECT_GE (findProgram (*plugin, "Cathedral"), 0);

    // A new instance starts on "Default hall".
    EXPECT_EQ (plugin->getCurrentProgram(), findProgram (*plugin, "Default hall"));
}

TEST (HostedPresetBank, EveryFactoryProgramLoadsAndRendersFiniteAudibleOutput)
{
    auto plugin = loadVst3();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));

    // sampleRate / 5 gives 9600 samples, 0.2 s, of which the first 2400 are noise.
    const auto input = burst (2, (int) sampleRate / 5);
    const auto numPrograms = plugin->getNumPrograms();

    // Starts with no samples, so the first program never passes the length check below and is not
    // compared.
    juce::AudioBuffer<float> previous;

    for (int program = 0; program < numPrograms; ++program)
    {
        selectProgram (*plugin, program);
        EXPECT_EQ (plugin->getCurrentProgram(), program);

        const auto output = zarn::host::render (*plugin, input, sampleRate, blockSize, 0.3);
        const auto peak = zarn::host::peakLevel (output);
        const auto name = plugin->getProgramName (program);

        EXPECT_TRUE (std::isfinite (peak)) << name;
        // Above 1e-3 means the program is audible; below 8 catches runaway gain in a preset.
        EXPECT_GT (peak, 1.0e-3f) << name;
        EXPECT_LT (peak, 8.0f) << name;

        // Each program really loaded: no two neighbours sound the same.
        if (previous.getNumSamples() == output.getNumSamples())
        {
            // Largest absolute sample difference over all channels; neighbouring programs must
            // differ by more than 1e-4 somewhere.
            float difference = 0.0f;
            for (int c = 0; c < output.getNumChannels(); ++c)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    difference = std::max (difference, std::abs (output.getSample (c, i) - previous.getSample (c, i)));

            EXPECT_GT (difference, 1.0e-4f) << name;
        }

        previous = output;
    }
}

TEST (HostedPresetBank, AProgramsStateRestoredInAFreshInstanceGivesTheSameAudio)
{
    auto original = loadVst3();
    ASSERT_NE (original, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*original, 2, 2));

    const auto cathedral = findProgram (*original, "Cathedral");
    ASSERT_GE (cathedral, 0);
    selectProgram (*original, cathedral);

    // Taken after selectProgram, so the saved state is that of Cathedral.
    juce::MemoryBlock state;
    original->getStateInformation (state);

    auto restored = loadVst3();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*restored, 2, 2));
    restored->setStateInformation (state.getData(), (int) state.getSize());
    // Without this render the restored state might not yet be applied, and the two instances would
    // have run different amounts of audio before the comparison.
    renderSilence (*restored);   // the same history as the original, whose modulation has run as long

    // Identical to any other burst of this length because of the fixed seed, so both instances get
    // the same input.
    const auto input = burst (2, (int) sampleRate / 5);
    const auto a = zarn::host::render (*original, input, sampleRate, blockSize, 1.0);
    const auto b = zarn::host::render (*restored, input, sampleRate, blockSize, 1.0);

    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());

    float difference = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    // The two outputs must agree within 1e-6 at every sample for the restore to count as exact.
    EXPECT_LT (difference, 1.0e-6f);

    // And differs from the defaults, so the restore did something.
    auto fresh = loadVst3();
    ASSERT_NE (fresh, nullptr);
    ASSERT_TRUE (zarn::host::setChannels (*fresh, 2, 2));
    // Reset serves as the baseline; Cathedral's output must differ from it by more than 1e-3
    // somewhere.
    selectProgram (*fresh, findProgram (*fresh, "Reset"));

    const auto c = zarn::host::render (*fresh, input, sampleRate, blockSize, 1.0);
    float change = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            change = std::max (change, std::abs (a.getSample (ch, i) - c.getSample (ch, i)));
    EXPECT_GT (change, 1.0e-3f);
}

TEST (HostedPresetBank, TheLv2OffersTheFactoryBankAsPresetsThatCarryTheirSettings)
{
    juce::String error;
    // Same shared host, loading the LV2 bundle instead of the VST3.
    auto plugin = presetHost().load (ZARN_TEST_LV2_BUNDLE, sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));

    EXPECT_GE (plugin->getNumPrograms(), 40);
    const auto reset = findProgram (*plugin, "Reset");
    const auto cathedral = findProgram (*plugin, "Cathedral");
    ASSERT_GE (reset, 0);
    ASSERT_GE (cathedral, 0);
    EXPECT_GE (findProgram (*plugin, "Default hall"), 0);

    // Preparing makes this host create the instance anew and restore its state; the plug-in
    // ignores a program change that follows a state restore within 200 ms, so wait that out
    // (the guard counts time, not work: a fixed wait is the host's part here).
    const auto input = burst (2, (int) sampleRate / 10);
    // The first render lets the host prepare and restore the instance, the 250 ms sleep outlasts
    // the plug-in's 200 ms guard, and only then is the program changed and the second render's
    // output returned.
    auto renderProgram = [&] (int program)
    {
        zarn::host::render (*plugin, input, sampleRate, blockSize, 0.0);
        juce::Thread::sleep (250);
        plugin->setCurrentProgram (program);
        return zarn::host::render (*plugin, input, sampleRate, blockSize, 0.5);
    };

    const auto a = renderProgram (reset);
    const auto b = renderProgram (cathedral);

    EXPECT_TRUE (std::isfinite (zarn::host::peakLevel (a)));
    EXPECT_TRUE (std::isfinite (zarn::host::peakLevel (b)));

    float difference = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    EXPECT_GT (difference, 1.0e-3f);
}

// The user's presets as a host lists them: a file that cannot be read is no
// program, so the host offers only presets that load, numbered after the
// factory bank.
TEST (HostedPresetBank, AUserPresetThatCannotBeReadIsNotOfferedAndTheReadableOnesFollowTheFactoryBank)
{
    // The destructor deletes the folder on every exit path, including an ASSERT that returns
    // early.
    struct ScratchHome
    {
        ~ScratchHome() { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("home");
    } config;
    const auto presets = config.folder.getChildFile (".config/Zarn Digital/Solvarent Surround/Presets");
    ASSERT_TRUE (presets.createDirectory());
    // Four candidate presets: a truncated tag, a zero-length file, one with a DOCTYPE, and a
    // well-formed one setting parameter id 2 to 7; only the last should become a program.
    presets.getChildFile ("a broken.xml").replaceWithText ("<Preset><ParameterSettings><Parameter id=\"2\"");
    presets.getChildFile ("b empty.xml").create();
    presets.getChildFile ("c doctype.xml").replaceWithText ("<!DOCTYPE Preset><Preset><ParameterSettings/></Preset>");
    presets.getChildFile ("d mine.xml").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><ParameterSettings>"
        "<Parameter id=\"2\" unit=\"sec\" value=\"7\" name=\"ReverbTime\"/></ParameterSettings></Preset>\n");

    const auto factory = loadVst3();
    ASSERT_NE (factory, nullptr);
    // Counted under the real HOME, so it is the baseline the user preset is numbered after.
    const int factoryPrograms = factory->getNumPrograms();

    // The plug-in finds the user's folder (~/.config) when an instance is created.
    const char* previous = std::getenv ("HOME");
    // Copied because the pointer from getenv may not stay valid once setenv changes the
    // environment.
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv ("HOME", config.folder.getFullPathName().toRawUTF8(), 1);
    auto plugin = loadVst3();
    // HOME is put back straight after the load, before any ASSERT can return, so later tests see
    // the real folder again.
    if (previous != nullptr)
        ::setenv ("HOME", kept.c_str(), 1);
    else
        ::unsetenv ("HOME");
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getNumPrograms(), factoryPrograms + 1);
    // The program is named from the file name without its extension and sits at the first index
    // after the factory bank.
    EXPECT_EQ (plugin->getProgramName (factoryPrograms), "d mine");
    for (const char* unreadable : { "a broken", "b empty", "c doctype" })
        EXPECT_EQ (findProgram (*plugin, unreadable), -1) << unreadable;

    ASSERT_TRUE (zarn::host::setChannels (*plugin, 2, 2));
    selectProgram (*plugin, factoryPrograms);
    zarn::host::refreshParameterValues (*plugin);
    // The preset's value 7 for parameter id 2 should read back as "7.00 sec" from the third entry
    // in getParameters.
    EXPECT_EQ (plugin->getParameters()[2]->getCurrentValueAsText(), "7.00 sec");
}
