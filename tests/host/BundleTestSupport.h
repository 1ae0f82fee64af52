#pragma once

// The built VST3 and LV2 bundles behind one small interface, driven by the raw
// test hosts (Vst3TestHost, Lv2TestHost): the plug-in's own entry points with
// no framework hosting code in between.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zarn::test
{
class Vst3Instance;

enum class BundleFormat
{
    vst3,
    lv2
};

const char* toString (BundleFormat format);

/** For the test framework's messages. */
void PrintTo (BundleFormat format, std::ostream* os);

/** The product's public parameters in index order (the VST3 ids; the LV2 names). */
const std::vector<std::string>& publicParameterNames();

/** The channels of an instance: (inputs, outputs). */
struct ChannelPair
{
    int inputs = 2;
    int outputs = 2;
};

/** "2in_2out", for test names. */
std::string toString (ChannelPair channels);

/** One prepared instance of a built bundle: stereo, or (LV2) the bundle's
    plug-in for another channel pair. */
class BundleInstance
{
public:
    virtual ~BundleInstance() = default;

    /** Queues a change of public parameter `index` to a normalised value, delivered
        with the next block as the format delivers automation. */
    virtual void setParameter (int index, float normalizedValue) = 0;

    /** One block of n samples (at most the prepared block size), two channels each
        way. An instance with other channel counts takes input channel c from
        inputs[c % 2] and adds output channel c into outputs[c % 2], so that every
        channel carries the signal and a fault in any of them shows in the two. */
    virtual void process (const float* const* inputs, float* const* outputs, int n) = 0;
};

/** A VST3 instance that the caller keeps, played through the BundleInstance
    interface: its own parameter changes and process calls. */
class Vst3Player final : public BundleInstance
{
public:
    explicit Vst3Player (Vst3Instance& instance) : instance (instance) {}
    void setParameter (int index, float normalizedValue) override;
    void process (const float* const* inputs, float* const* outputs, int n) override;

private:
    Vst3Instance& instance;
};

/** A new instance of the bundle built for the format, prepared (VST3) or
    instantiated (LV2) for the rate and block size; null with an error otherwise.
    The LV2 bundle offers every channel pair, the VST3 test host runs stereo.
    Any thread. */
std::unique_ptr<BundleInstance> createBundleInstance (BundleFormat format, double sampleRate, int maxBlockSize,
                                                      std::string& error, ChannelPair channels = {});

/** A new instance of the built VST3 bundle, initialised and not prepared; null
    with an error otherwise. Any thread. */
std::unique_ptr<Vst3Instance> createVst3Instance (std::string& error);

/** Stereo work buffers for a block loop. */
struct StereoBuffers
{
    explicit StereoBuffers (int length);

    std::vector<float> inL, inR, outL, outR;
    const float* inputs[2];
    float* outputs[2];
};
} // namespace zarn::test
