// What hosts hand the bundle's plug-ins at instantiation, as lilv hosts do:
// Audacity's options (block lengths as 8-byte atom:Int), options in other
// widths and forms, and none at all; and the values a host sets before it
// activates an instance, which the first block already sounds with.

#include <gtest/gtest.h>

#include "LilvHost.h"  // after gtest: Xlib's macros (None, Bool) clash with gtest's names

#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace zarn::test::lilvhost;

// Both the buffer length handed to instances and the block size of several renders below.
constexpr int longestBlock = 8192;  // the engine's, and Audacity's default buffer size

/** The options Audacity 3.2 hands every LV2 plug-in, with the types of its own
    variables: an int sequence size, size_t block lengths, a float rate. With
    `otherWidths`, the sequence size is 8 bytes long and the nominal length 4. */
HostSetup audacity (bool otherWidths = false)
{
    // Both branches give a sequence size of 8192 and differ in width; the nominal length differs
    // in width and value, 1048576 by default and 8192 with otherWidths.
    const auto sequenceSize = otherWidths ? OptionValue::of (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (uint64_t) 8192)
                                          : OptionValue::of (LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, (int32_t) 8192);
    const auto nominal = otherWidths ? OptionValue::of (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, (int32_t) 8192)
                                     : OptionValue::of (LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, (uint64_t) 1048576);
    HostSetup setup;
    // Every block length here is an atom:Int, some 4 and some 8 bytes wide, and the rate is a
    // 4-byte atom:Float of 44100.
    setup.options = std::vector<OptionValue> {
        sequenceSize,
        OptionValue::of (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (uint64_t) 1),
        OptionValue::of (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (uint64_t) 1048576),
        nominal,
        OptionValue::of (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 44100.0f),
    };
    // Keeps the instance's rate equal to the sampleRate option above.
    setup.rate = 44100.0;
    // Buffers hold longestBlock frames although maxBlockLength announces 1048576, so renders with
    // this setup run blocks of at most 8192.
    setup.bufferLength = longestBlock;
    return setup;
}

/** A host that announces this maximum block length as a 4-byte atom:Int. */
HostSetup announcing (int32_t maximum, int bufferLength)
{
    HostSetup setup;
    // The maximum is the only option. In the second test the reference setups are built here, and
    // the caller copies the rate over, so reference and tested instances differ only in how the
    // maximum is written.
    setup.options = std::vector<OptionValue> { OptionValue::of (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, maximum) };
    setup.bufferLength = bufferLength;
    return setup;
}

/** Every plug-in of the bundle, by URI. */
std::vector<const LilvPlugin*> bundlePlugins (World& w)
{
    std::vector<const LilvPlugin*> plugins;
    const auto* all = lilv_world_get_all_plugins (w.world);
    LILV_FOREACH (plugins, i, all)
    {
        const auto* plugin = lilv_plugins_get (all, i);
        // rfind from position 0 is a prefix test. It keeps each plug-in whose URI starts with
        // pluginUri and skips any other plug-in the lilv world holds.
        if (std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin))).rfind (pluginUri, 0) == 0)
            plugins.push_back (plugin);
    }
    return plugins;
}

// Sums squared samples over all channels from frame `from` to each channel's end, and adds nothing
// when `from` is past the end. For example, a channel {0.5, 1.0} with from 1 gives 1.0.
double energy (const std::vector<std::vector<float>>& output, int from)
{
    double sum = 0.0;
    for (const auto& channel : output)
        for (size_t i = (size_t) from; i < channel.size(); ++i)
            sum += (double) channel[i] * channel[i];
    return sum;
}

// Returns false at the first NaN or infinity in any channel; an empty output counts as finite.
bool allFinite (const std::vector<std::vector<float>>& output)
{
    for (const auto& channel : output)
        for (float sample : channel)
            if (! std::isfinite (sample))
                return false;
    return true;
}

// Gives the largest absolute difference over the frames both renders share. A different channel
// count starts the result at 1.0, so it can never equal 0. Frames past the shorter channel are not
// compared.
float maxDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float difference = a.size() == b.size() ? 0.0f : 1.0f;
    for (size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
            difference = std::max (difference, std::abs (a[c][i] - b[c][i]));
    return difference;
}
} // namespace

TEST (Lv2HostOptions, EveryPlugInInstantiatesWithAudacitysOptionsAndReverberatesInItsBlocks)
{
    auto& w = world();
    const auto plugins = bundlePlugins (w);
    // The bundle's plug-in count is pinned: adding or removing a plug-in must change this number.
    ASSERT_EQ (plugins.size(), 36u);

    for (const auto* plugin : plugins)
    {
        SCOPED_TRACE (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
        Instance instance (w, plugin, audacity());
        // A null instance means instantiation failed under Audacity's option list.
        ASSERT_NE (instance.instance, nullptr) << "the plug-in refused Audacity's options";

        // A burst in the first inputs, then the tail, in Audacity's blocks.
        auto input = burst();
        // Pads each channel to 19200 frames. Blocks of 8192 cover that as 8192 + 8192 + 2816, so
        // the last block is shorter than the others.
        for (auto& channel : input)
            channel.resize (4 * 4800, 0.0f);
        const auto output = instance.process (input, (int) input[0].size(), longestBlock);

        EXPECT_TRUE (allFinite (output));
        // Counts only from frame 9600, half the render, so the check measures what still sounds
        // late in it.
        EXPECT_GT (energy (output, 2 * 4800), 1.0e-3) << "no reverb after the burst";
    }
}

TEST (Lv2HostOptions, OptionsInAnyFormOrNoneSoundAsTheMaximumTheyMean)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    // Builds a setup whose single option is the one given, whatever its key, so it also serves the
    // only-minimum case.
    const auto withMaximum = [] (OptionValue maximum, int bufferLength) {
        HostSetup setup;
        setup.options = std::vector<OptionValue> { std::move (maximum) };
        setup.bufferLength = bufferLength;
        return setup;
    };
    const char* maxKey = LV2_BUF_SIZE__maxBlockLength;

    struct Case
    {
        const char* what;
        HostSetup setup;
        int meant;  // the maximum the same sound is expected from, as a 4-byte atom:Int
        int block;  // the blocks the host runs
    };
    HostSetup noOptions;
    // reset() leaves the host with no option list at all. The reference for this case announces
    // longestBlock.
    noOptions.options.reset();
    noOptions.bufferLength = longestBlock;
    // Announces 512 but runs blocks of 3 * 8192 = 24576 frames, with boundedBlockLength off. The
    // reference announces the same 512 and uses the same buffer length.
    HostSetup unbounded = announcing (512, 3 * longestBlock);
    unbounded.boundedBlockLength = false;
    HostSetup onlyMinimum = withMaximum (OptionValue::of (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (int32_t) 64),
                                         longestBlock);

    // Each case pairs one form of the maximum with the 4-byte value it should mean. For example,
    // atom:Double 300.0 is compared with a 4-byte 300. The atom:Long case runs blocks of 1000,
    // below the announced 1024. The 2-byte int16_t maximum, no options and no maximum are all
    // compared with longestBlock.
    const Case cases[] = {
        { "an 8-byte atom:Int", withMaximum (OptionValue::of (maxKey, LV2_ATOM__Int, (int64_t) 1024), 1024), 1024, 1024 },
        { "an atom:Long", withMaximum (OptionValue::of (maxKey, LV2_ATOM__Long, (int64_t) 1024), 1024), 1024, 1000 },
        { "an atom:Float", withMaximum (OptionValue::of (maxKey, LV2_ATOM__Float, 1024.0f), 1024), 1024, 1024 },
        { "an atom:Double", withMaximum (OptionValue::of (maxKey, LV2_ATOM__Double, 300.0), 300), 300, 300 },
        { "Audacity's options", audacity(), longestBlock, longestBlock },
        { "8-byte sequence size, 4-byte nominal length", audacity (true), longestBlock, longestBlock },
        { "no options", noOptions, longestBlock, longestBlock },
        { "no maximum", onlyMinimum, longestBlock, longestBlock },
        { "an unreadable maximum", withMaximum (OptionValue::of (maxKey, LV2_ATOM__Int, (int16_t) 512), longestBlock),
          longestBlock, longestBlock },
        { "no bounded block length, blocks longer than announced", unbounded, 512, 3 * longestBlock },
    };

    // An impulse response rendered as offline hosts render (freewheeling), so that
    // renders compare the instances, not the background worker's timing.
    std::vector<std::vector<float>> click (2, std::vector<float> (6 * longestBlock, 0.0f));
    // One click at frame 100 on the left and one at frame 300 on the right, in 6 * 8192 = 49152
    // frames.
    click[0][100] = click[1][300] = 1.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both instances use the world's default plug-in and differ only in their setups.
        Instance tested (w, nullptr, c.setup);
        auto referenceSetup = announcing (c.meant, c.setup.bufferLength);
        referenceSetup.rate = c.setup.rate;
        Instance reference (w, nullptr, referenceSetup);
        ASSERT_NE (tested.instance, nullptr);
        ASSERT_NE (reference.instance, nullptr);
        // Freewheeling is set in both instances before the first block.
        tested.control ("freeWheeling") = reference.control ("freeWheeling") = 1.0f;

        const auto heard = tested.process (click, (int) click[0].size(), c.block);
        EXPECT_TRUE (allFinite (heard));
        // Energy from frame 4800 on, past both clicks, so a silent render fails.
        EXPECT_GT (energy (heard, 4800), 1.0e-4);
        // Requires exact equality: the tested encoding must give the reference's samples, not
        // merely close ones.
        EXPECT_EQ (maxDifference (heard, reference.process (click, (int) click[0].size(), c.block)), 0.0f);
    }
}

TEST (Lv2HostOptions, ValuesSetBeforeActivatingSoundFromTheFirstBlock)
{
    // Audacity connects its values, activates, deactivates and activates again,
    // then renders faster than real time without freewheeling. The render must
    // be the one an offline host gets, from its first block, whatever the
    // background worker's timing.
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);

    // 12 * 4800 = 57600 frames, which 8192-frame blocks cover as seven full blocks and one of 256.
    std::vector<std::vector<float>> click (2, std::vector<float> (12 * 4800, 0.0f));
    click[0][100] = click[1][300] = 1.0f;

    for (const char* program : { "Cathedral", "Drum plate", "Small room", "Early reflections only" })
    {
        SCOPED_TRACE (program);
        // Reads the preset's port values as a host does, keeping only 4-byte values. The lambda
        // captures nothing, so it converts to lilv's C callback, and the vector travels through
        // the user pointer.
        const auto values = [&]
        {
            std::vector<std::pair<std::string, float>> portValues;
            UridMap urids;
            LilvState* state = lilv_state_new_from_world (w.world, &urids.feature, w.preset (program));
            lilv_state_emit_port_values (
                state,
                [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t) {
                    if (size == sizeof (float))
                        static_cast<std::vector<std::pair<std::string, float>>*> (user)->emplace_back (
                            symbol, *static_cast<const float*> (value));
                },
                &portValues);
            lilv_state_free (state);
            return portValues;
        }();
        // All 26 values must come back, so that every control port is set before activation.
        ASSERT_EQ (values.size(), 26u);

        std::vector<std::vector<std::vector<float>>> renders;

        // Render 0 runs without freewheeling and render 1 with it, from identical values and
        // setup.
        for (const bool freewheeling : { false, true })
        {
            Instance instance (w, nullptr, audacity());
            ASSERT_NE (instance.instance, nullptr);
            // The instance is deactivated, so the values below are set while it is inactive, as in
            // Audacity's activate, deactivate, activate order.
            lilv_instance_deactivate (instance.instance);

            for (const auto& [symbol, value] : values)
                instance.control (symbol.c_str()) = value;
            instance.control ("freeWheeling") = freewheeling ? 1.0f : 0.0f;

            // The values are in place before this activation; the first block after it must
            // already sound with them.
            lilv_instance_activate (instance.instance);
            renders.push_back (instance.process (click, (int) click[0].size(), longestBlock));
        }

        // Counts from frame 400 on, after both clicks.
        EXPECT_GT (energy (renders[1], 400), 1.0e-4) << "no reverb after the clicks";
        // Requires exact equality over all 57600 frames, so a block rendered with older values
        // fails.
        EXPECT_EQ (maxDifference (renders[0], renders[1]), 0.0f) << "the first blocks sound as other values";
    }
}

TEST (Lv2HostOptions, TheWindowTakesItsScaleFactorInAnyNumericFormAndRefusesOneItCannotDraw)
{
    auto& w = world();
    ASSERT_NE (w.plugin, nullptr);
    Instance instance (w);
    ASSERT_NE (instance.instance, nullptr);

    Ui ui (w, instance);
    // Without an X display the UI cannot open, so the test is skipped instead of failed.
    if (ui.display == nullptr)
        GTEST_SKIP() << "no X display";
    ASSERT_NE (ui.handle, nullptr);

    // The UI's options interface, fetched through extension_data; the rest of the test needs it.
    const auto* options = static_cast<const LV2_Options_Interface*> (ui.descriptor->extension_data (LV2_OPTIONS__interface));
    ASSERT_NE (options, nullptr);
    auto& urids = instance.urids;
    const auto scaleKey = urids.map (LV2_UI__scaleFactor);

    // Passes one scaleFactor entry in the value's own type and byte size, ended by a zeroed entry,
    // and returns the status the UI answers.
    const auto set = [&] (const OptionValue& value) {
        const LV2_Options_Option list[] = {
            { LV2_OPTIONS_INSTANCE, 0, scaleKey, (uint32_t) value.bytes.size(), urids.map (value.type), value.bytes.data() },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        return options->set (ui.handle, list);
    };
    // Asks for the scale factor and reads it only if the answer is a 4-byte atom:Float. Any other
    // answer reads as 0, which no case expects.
    const auto get = [&]() -> float {
        LV2_Options_Option list[] = { { LV2_OPTIONS_INSTANCE, 0, scaleKey, 0, 0, nullptr },
                                      { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        options->get (ui.handle, list);
        if (list[0].value == nullptr || list[0].type != urids.map (LV2_ATOM__Float) || list[0].size != sizeof (float))
            return 0.0f;
        return *static_cast<const float*> (list[0].value);
    };

    struct Case { OptionValue value; uint32_t status; float expected; };
    // The cases run in order, and a refused value leaves the last accepted one. After 1.5 is
    // accepted, 1000, -1 and NaN are each refused and 1.5 stays. The final case returns to 1.0.
    // The Int case is an 8-byte atom:Int of 1.
    const Case cases[] = {
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Double, 2.0), LV2_OPTIONS_SUCCESS, 2.0f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Int, (int64_t) 1), LV2_OPTIONS_SUCCESS, 1.0f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Float, 1.5f), LV2_OPTIONS_SUCCESS, 1.5f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Float, 1000.0f), LV2_OPTIONS_ERR_BAD_VALUE, 1.5f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Double, -1.0), LV2_OPTIONS_ERR_BAD_VALUE, 1.5f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Float, std::nanf ("")), LV2_OPTIONS_ERR_BAD_VALUE, 1.5f },
        { OptionValue::of (LV2_UI__scaleFactor, LV2_ATOM__Float, 1.0f), LV2_OPTIONS_SUCCESS, 1.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (set (c.value), c.status) << c.value.type << ", " << c.value.bytes.size() << " bytes";
        // Gives the UI idle runs between setting a value and reading it back.
        ui.runIdle (2);
        EXPECT_EQ (get(), c.expected) << c.value.type << ", " << c.value.bytes.size() << " bytes";
    }
}
