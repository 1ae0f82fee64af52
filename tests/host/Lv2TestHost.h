#pragma once

// A minimal LV2 host for tests on lilv, the library that LV2 hosts such as
// jalv and Ardour build on: loads a built .lv2 bundle and drives an instance
// through the plug-in's C entry points directly, with no framework hosting code
// between the test and run(). A test can then count what happens inside run(),
// and instantiate and free instances from any thread.
//
// Threads: an instance may be created, activated and freed on any one thread at
// a time; run goes on the caller's thread. The URID map is thread-safe.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarn::test
{
class Lv2Bundle;

class Lv2Instance
{
public:
    ~Lv2Instance();

    /** Queues a parameter change (the plug-in's control port for the parameter
        with this name set to a plain value) for the next run. At most 64 per block. */
    void queueParameterChange (const std::string& name, float plainValue);

    /** One run() of numSamples (at most the block size the instance was made
        with, and at most maxHostBuffer) on two input and two output channels:
        input port c takes inputs[c % 2], output port c is added into
        outputs[c % 2]. Allocates nothing itself. */
    void run (const float* const* inputs, float* const* outputs, int numSamples);

private:
    friend class Lv2Bundle;
    struct Impl;
    explicit Lv2Instance (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

class Lv2Bundle
{
public:
    struct Parameter
    {
        std::string name;
        float minimum, maximum;
        float defaultValue = 0.0f;  // the port's lv2:default
    };

    /** The product's stereo plug-in, under the product's URI. */
    static constexpr const char* stereoUri = "https://zarn.digital/plugins/solvarent-surround";

    /** The bundle's plug-in with this URI (the stereo one unless another is
        named), loaded on first use; null with an error if lilv cannot load it. */
    static Lv2Bundle* load (const std::string& bundlePath, std::string& error, const std::string& pluginUri = stereoUri);

    /** The longest audio buffer the host connects to a port, whatever maximum
        block length it announces (a test may announce absurd ones). */
    static constexpr int maxHostBuffer = 1 << 17;

    /** lilv_plugin_instantiate with the features the plug-in asks for (URID map,
        options with the block bounds, bounded block length), ports connected,
        activated; null on failure. The ports' buffers hold the smaller of
        maxBlockSize and maxHostBuffer samples (maxHostBuffer when
        maxBlockSize announces no maximum, at 0 or less). */
    std::unique_ptr<Lv2Instance> instantiate (double sampleRate, int maxBlockSize, std::string& error);

    /** The plug-in's parameters (its control inputs without a designation), by
        port symbol, with their ranges. */
    const std::vector<Parameter>& getParameters() const;

private:
    friend class Lv2Instance;
    struct Impl;
    explicit Lv2Bundle (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};
} // namespace zarn::test
