/*
 * Builds plug-in instances for host tests from either the VST3 or the LV2 bundle, behind one
 * BundleInstance interface, and names formats and channel pairs for test output.
 * createBundleInstance decides the format: VST3 runs only 2 in and 2 out, and its instance is
 * created, prepared and wrapped. LV2 loads the plug-in registered for the channel pair and
 * instantiates it. Both wrappers take a public parameter index with a value from 0 to 1. VST3
 * passes it through unchanged, while the LV2 wrapper converts it to the parameter's plain range,
 * looked up by the names of publicParameterNames.
 */
#include "BundleTestSupport.h"

#include "Lv2TestHost.h"
#include "Vst3TestHost.h"

#include <algorithm>

namespace zarn::test
{
const char* toString (BundleFormat format)
{
    // Any value other than vst3 prints as LV2.
    return format == BundleFormat::vst3 ? "VST3" : "LV2";
}

// Googletest uses this overload to print format parameters in test names and failure messages.
void PrintTo (BundleFormat format, std::ostream* os)
{
    *os << toString (format);
}

std::string toString (ChannelPair channels)
{
    // For example, 2 inputs and 2 outputs give "2in_2out".
    return std::to_string (channels.inputs) + "in_" + std::to_string (channels.outputs) + "out";
}

const std::vector<std::string>& publicParameterNames()
{
    // A name's position is its public index: in Lv2BundleInstance, index i selects the range found
    // for names[i].
    static const std::vector<std::string> names {
        "DryLevel",     "ReverbLevel",    "ReverbTime",    "LowBoost",     "CrossOverFreq",   "CutOffFreq",
        "PreDelay",     "RoomSize",       "StereoSpread",  "ModulationRate", "ModulationDepth", "ERLevel",
        "ERType",       "PostHPCutOff",   "PostHPSlope",   "PostLSCutOff", "PostLSGain",      "PostLSSlope",
        "PostHSCutOff", "PostHSGain",     "PostHSSlope",   "PostLPCutOff", "PostLPSlope",     "BypassDrySignal",
        "BypassLateReverb", "BypassER",
    };
    return names;
}

namespace
{
class Vst3BundleInstance final : public BundleInstance
{
public:
    explicit Vst3BundleInstance (std::unique_ptr<Vst3Instance> i) : instance (std::move (i)) {}

    void setParameter (int index, float normalizedValue) override
    {
        // The index is used unchanged as the VST3 parameter id.
        instance->queueParameterChange ((std::uint32_t) index, normalizedValue);
    }

    void process (const float* const* inputs, float* const* outputs, int n) override
    {
        instance->process (inputs, outputs, n);
    }

private:
    std::unique_ptr<Vst3Instance> instance;
};

class Lv2BundleInstance final : public BundleInstance
{
public:
    Lv2BundleInstance (const Lv2Bundle& bundle, std::unique_ptr<Lv2Instance> i) : instance (std::move (i))
    {
        // Plain ranges in public index order.
        for (const auto& name : publicParameterNames())
        {
            const auto& all = bundle.getParameters();
            auto found = std::find_if (all.begin(), all.end(), [&] (const auto& p) { return p.name == name; });
            // A name the bundle lacks falls back to 0 to 1, so its normalised value passes through
            // unscaled.
            ranges.push_back (found != all.end() ? *found : Lv2Bundle::Parameter { name, 0.0f, 1.0f });
        }
    }

    void setParameter (int index, float normalizedValue) override
    {
        const auto& p = ranges[(size_t) index];
        // Maps the value linearly: with a range of 20 to 200, 0.5 gives 110. The index must be
        // below the number of public names.
        instance->queueParameterChange (p.name, p.minimum + normalizedValue * (p.maximum - p.minimum));
    }

    void process (const float* const* inputs, float* const* outputs, int n) override
    {
        instance->run (inputs, outputs, n);
    }

private:
    std::unique_ptr<Lv2Instance> instance;
    std::vector<Lv2Bundle::Parameter> ranges;
};
} // namespace

void Vst3Player::setParameter (int index, float normalizedValue)
{
    instance.queueParameterChange ((std::uint32_t) index, normalizedValue);
}

void Vst3Player::process (const float* const* inputs, float* const* outputs, int n)
{
    instance.process (inputs, outputs, n);
}

std::unique_ptr<BundleInstance> createBundleInstance (BundleFormat format, double sampleRate, int maxBlockSize,
                                                      std::string& error, ChannelPair channels)
{
    // Only 2 inputs with 2 outputs count as stereo.
    const bool stereo = channels.inputs == 2 && channels.outputs == 2;

    if (format == BundleFormat::vst3)
    {
        if (! stereo)
        {
            error = "the VST3 test host runs stereo only";
            return nullptr;
        }

        auto instance = createVst3Instance (error);
        if (instance == nullptr)
            return nullptr;

        if (! instance->prepare (sampleRate, maxBlockSize))
        {
            error = "the VST3 refused to prepare";
            return nullptr;
        }

        return std::make_unique<Vst3BundleInstance> (std::move (instance));
    }

    // The bundle's plug-in for the pair: the stereo one under the product's URI.
    std::string uri = Lv2Bundle::stereoUri;
    // Other pairs extend the stereo URI; for example, 1 in and 2 out appends ":1in-2out".
    if (! stereo)
        uri += ":" + std::to_string (channels.inputs) + "in-" + std::to_string (channels.outputs) + "out";

    auto* bundle = Lv2Bundle::load (ZARN_TEST_LV2_BUNDLE, error, uri);
    if (bundle == nullptr)
        return nullptr;

    auto instance = bundle->instantiate (sampleRate, maxBlockSize, error);
    if (instance == nullptr)
        return nullptr;

    // The wrapper reads the bundle's parameter list only while it is being constructed.
    return std::make_unique<Lv2BundleInstance> (*bundle, std::move (instance));
}

std::unique_ptr<Vst3Instance> createVst3Instance (std::string& error)
{
    auto* module = Vst3Module::load (ZARN_TEST_VST3_BUNDLE, error);
    // If the module fails to load, null is returned without creating an instance.
    return module != nullptr ? module->createInstance (error) : nullptr;
}

// inputs and outputs point into the four vectors' storage, so they stay valid only while those
// vectors are not resized.
StereoBuffers::StereoBuffers (int length)
    : inL ((size_t) length), inR ((size_t) length), outL ((size_t) length), outR ((size_t) length),
      inputs { inL.data(), inR.data() }, outputs { outL.data(), outR.data() }
{
}
} // namespace zarn::test
