#pragma once

// Shared pieces of the processor tests: the framework set-up for the whole
// program, and a product processor over the fake engine.

#include "FakeReverbEngine.h"
#include "SolvarentSurroundAudioProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

/** Waits for a condition that another thread makes true, polling, for up to
    ten seconds (a generous bound: a loaded machine may run the other thread
    late, and a passing test returns at once). */
template <typename Condition>
bool eventually (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (! condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    return condition();
}

/** The product processor over a FakeReverbEngine that the test can inspect. */
struct FakeProduct
{
    FakeProduct()
        : engine (new FakeReverbEngine()),
          processor (std::make_unique<SolvarentSurroundAudioProcessor> (engine))
    {
    }

    /** Sets the main bus channel counts and prepares. */
    void prepare (int inputs, int outputs, double sampleRate = 48000.0, int blockSize = 256)
    {
        processor->setPlayConfigDetails (inputs, outputs, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    FakeReverbEngine* engine;  // owned by the processor
    std::unique_ptr<SolvarentSurroundAudioProcessor> processor;
};

/** Records parameterChanged calls in order; may remove itself on its first call. */
struct RecordingListener : BasePlugInProcessor::Listener
{
    RecordingListener (std::vector<std::pair<RecordingListener*, int>>& log_, BasePlugInProcessor* removeFrom_ = nullptr)
        : log (log_), removeFrom (removeFrom_)
    {
    }

    void parameterChanged (int publicIndex) override
    {
        log.push_back ({ this, publicIndex });

        if (removeFrom != nullptr)
            removeFrom->removeListener (this);
    }

    std::vector<std::pair<RecordingListener*, int>>& log;
    BasePlugInProcessor* removeFrom;
};
