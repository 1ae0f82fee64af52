// The parameter defaults a host reads, straight from the VST3's edit controller
// (IEditController::getParameterInfo) and the LV2 bundle's port descriptions:
// both are the values a new instance starts with, so a new instance shows no
// control as changed and "reset to default" gives the same value in either
// format.

#include "BundleTestSupport.h"
#include "Lv2TestHost.h"
#include "Vst3TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zarn::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct Vst3Defaults
{
    std::vector<double> defaults, values;  // by public index
};

/** Every public parameter's default as the controller describes it, and the
    value it reports, after `blocks` process calls of silence. */
Vst3Defaults readVst3Defaults (int blocks)
{
    std::string error;
    auto instance = createVst3Instance (error);
    if (instance == nullptr || ! instance->createController (error))
    {
        ADD_FAILURE() << error;
        return {};
    }

    if (blocks > 0)
    {
        EXPECT_TRUE (instance->prepare (sampleRate, blockSize));
        StereoBuffers buffers (blockSize);
        for (int b = 0; b < blocks; ++b)
            EXPECT_TRUE (instance->process (buffers.inputs, buffers.outputs, blockSize));
    }

    const auto count = publicParameterNames().size();
    Vst3Defaults result { std::vector<double> (count, NAN), std::vector<double> (count, NAN) };

    for (const auto& p : instance->getControllerParameters())
    {
        if (p.isProgramChange || p.id >= count)
            continue;

        EXPECT_EQ (p.title, publicParameterNames()[p.id]);
        result.defaults[p.id] = p.defaultNormalizedValue;
        result.values[p.id] = instance->getControllerValue (p.id);
    }

    return result;
}

TEST (HostDefaults, EveryVst3DefaultIsTheValueANewInstanceStartsWith)
{
    for (const int blocks : { 0, 4 })
    {
        SCOPED_TRACE (blocks == 0 ? "before the first block" : "after some blocks");
        const auto vst3 = readVst3Defaults (blocks);
        ASSERT_EQ (vst3.defaults.size(), publicParameterNames().size());

        for (size_t i = 0; i < vst3.defaults.size(); ++i)
            EXPECT_NEAR (vst3.defaults[i], vst3.values[i], 1e-6) << publicParameterNames()[i];

        // The starting program's values, not the engine's initial ones (2.0 s, -15 dB, 0 ms, 30 %).
        EXPECT_NEAR (vst3.defaults[1], (-14.0 + 48.0) / 66.0, 1e-6) << "ReverbLevel";
        EXPECT_NEAR (vst3.defaults[2], (2.2 - 0.1) / 31.9, 1e-6) << "ReverbTime";
        EXPECT_NEAR (vst3.defaults[7], 0.55, 1e-6) << "RoomSize";
    }
}

TEST (HostDefaults, TheVst3AndTheLv2ReportTheSameDefaults)
{
    const auto vst3 = readVst3Defaults (0);
    ASSERT_EQ (vst3.defaults.size(), publicParameterNames().size());

    std::string error;
    const auto* lv2 = Lv2Bundle::load (ZARN_TEST_LV2_BUNDLE, error);
    ASSERT_NE (lv2, nullptr) << error;

    for (size_t i = 0; i < vst3.defaults.size(); ++i)
    {
        const auto& name = publicParameterNames()[i];
        const auto& ports = lv2->getParameters();
        const auto port = std::find_if (ports.begin(), ports.end(), [&] (const auto& p) { return p.name == name; });
        ASSERT_NE (port, ports.end()) << name;

        // Both formats map linearly over the same range.
        const double range = port->maximum - port->minimum;
        EXPECT_NEAR (port->minimum + vst3.defaults[i] * range, port->defaultValue, 1e-5 * range) << name;
    }
}
} // namespace
