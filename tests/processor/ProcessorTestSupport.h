#pragma once

// Shared pieces of the processor tests: the framework set-up for the whole
// program, and a product processor over the fake engine.

#include "FakeReverbEngine.h"
#include "SolvarentSurroundAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
