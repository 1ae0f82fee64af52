/*
 * A test engine whose parameter reads and writes are checked against a fixed table of 26 rows and
 * clamped to each row's range. Every parameter write, format change, reset, effectuate and process
 * call is counted, so tests can check how a wrapping processor drives it. Two std::function hooks
 * let a test run code inside effectuateParameterChanges and the destructor. outputDelay and
 * additionalLatency are plain fields that getProcessingInfo reports as they are set.
 */
#pragma once

// An engine with the reverb's 26 parameters (names, ranges and defaults) but
// trivial processing: output channel c is input channel c modulo the input
// count, scaled by "DryLevel" (silent with "BypassDrySignal" on). It records
// how it is driven, and can report an output delay and additional latency like
// an engine with look-ahead.

#include "dsp/BaseAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

class FakeReverbEngine : public zarn::audio::BaseAudioProcessor
{
public:
    struct Row
    {
        const char* name;
        float min, max, defaultValue;
    };

    static constexpr int numParameters = 26;

    // Indexes are not checked here, so every caller must pass 0 to 25. The overrides call check
    // first.
    static const Row& row (int index)
    {
        // Positions in this table are the parameter indexes. process reads index 0 (DryLevel) and
        // index 23 (BypassDrySignal) by position, so reordering the rows changes what it does.
        static constexpr Row rows[numParameters] = {
            { "DryLevel", -48.0f, 18.0f, 0.0f },       { "ReverbLevel", -48.0f, 18.0f, -15.0f },
            { "ReverbTime", 0.1f, 32.0f, 2.0f },        { "LowBoost", 20.0f, 200.0f, 100.0f },
            { "CrossOverFreq", 50.0f, 20000.0f, 250.0f }, { "CutOffFreq", 1000.0f, 20000.0f, 12000.0f },
            { "PreDelay", 0.0f, 500.0f, 0.0f },         { "RoomSize", 0.0f, 100.0f, 30.0f },
            { "StereoSpread", 0.0f, 100.0f, 100.0f },   { "ModulationRate", 0.1f, 5.0f, 1.0f },
            { "ModulationDepth", 0.0f, 100.0f, 20.0f }, { "ERLevel", -48.0f, 18.0f, 0.0f },
            { "ERType", 0.0f, 10.0f, 2.0f },            { "PostHPCutOff", 1.0f, 5000.0f, 10.0f },
            { "PostHPSlope", 3.0f, 24.0f, 24.0f },      { "PostLSCutOff", 20.0f, 20000.0f, 200.0f },
            { "PostLSGain", -12.0f, 12.0f, 0.0f },      { "PostLSSlope", 3.0f, 24.0f, 12.0f },
            { "PostHSCutOff", 20.0f, 20000.0f, 2000.0f }, { "PostHSGain", -12.0f, 12.0f, 0.0f },
            { "PostHSSlope", 3.0f, 24.0f, 12.0f },      { "PostLPCutOff", 200.0f, 25000.0f, 8000.0f },
            { "PostLPSlope", 3.0f, 24.0f, 6.0f },       { "BypassDrySignal", 0.0f, 1.0f, 0.0f },
            { "BypassLateReverb", 0.0f, 1.0f, 0.0f },   { "BypassER", 0.0f, 1.0f, 0.0f },
        };
        return rows[index];
    }

    FakeReverbEngine()
    {
        for (int i = 0; i < numParameters; ++i)
            values[i] = row (i).defaultValue;

        // The base class is called by name, so the counting override is skipped and setFormatCalls
        // stays 0 until a test's own code calls setFormat. Every instance therefore starts as mono
        // at 48 kHz.
        BaseAudioProcessor::setFormat (zarn::audio::AudioFormat (1, 48000.0), zarn::audio::AudioFormat (1, 48000.0));
    }

    ~FakeReverbEngine() override
    {
        if (onDestruction)
            onDestruction();
    }

    bool setFormat (const zarn::audio::AudioFormat& input, const zarn::audio::AudioFormat& output) override
    {
        // The count goes up before the base call, so failed format changes are counted too.
        ++setFormatCalls;
        return BaseAudioProcessor::setFormat (input, output);
    }

    void getProcessingInfo (zarn::audio::ProcessingInfo& info) override
    {
        info.outputDelay = outputDelay;
        info.additionalLatency = additionalLatency;
    }

    void getParameterRange (int index, float& min, float& max) override
    {
        check (index);
        min = row (index).min;
        max = row (index).max;
    }

    float getParameterValue (int index) override
    {
        check (index);
        return values[index];
    }

    void setParameterValue (int index, float value, bool effectuate) override
    {
        check (index);
        // Values outside the range are clamped, not rejected. For example, DryLevel 30 is stored
        // as 18, and -60 as -48.
        values[index] = std::clamp (value, row (index).min, row (index).max);
        ++writes;
        // Only the flag of the latest write is kept. effectuatingWrites counts how many writes
        // asked to take effect at once.
        lastEffectuate = effectuate;

        if (effectuate)
            ++effectuatingWrites;
    }

    void effectuateParameterChanges() override
    {
        // The thread is recorded before the hook runs, so a hook can already see which thread is
        // effectuating.
        lastEffectuateThread = std::this_thread::get_id();

        if (onEffectuate)
            onEffectuate();

        ++effectuateCalls;
    }
    void reset() override { ++resetCalls; }

    zarn::audio::Signal32 process (const zarn::audio::Signal32& input) override
    {
        const int n = input.getNumSamples();
        const int inputs = input.getNumChannels();
        output.ensureDimensions (outputFormat.numChannels, n);
        // BypassDrySignal above 0.5 mutes the output. Otherwise DryLevel in dB is turned into a
        // linear gain: 0 dB gives 1, -6 dB gives about 0.501, and 18 dB gives about 7.94.
        const float gain = values[23] > 0.5f ? 0.0f : std::pow (10.0f, values[0] / 20.0f);

        // The flag stays set once any input sample is NaN or infinite; nothing in this class
        // clears it.
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (input.getChannelData (c)[i]))
                    sawNonFiniteInput = true;

        // Output channels take input channels in turn. For example, with 2 inputs and 4 outputs,
        // outputs 0 to 3 copy inputs 0, 1, 0, 1.
        for (int c = 0; c < outputFormat.numChannels; ++c)
            for (int i = 0; i < n; ++i)
                output.getChannelData (c)[i] = input.getChannelData (c % inputs)[i] * gain;

        lastBlockLength = n;

        ++processCalls;
        return output;
    }

    // These are public, so tests can read or set them directly without the clamping or counting
    // that setParameterValue does.
    float values[numParameters] {};
    int outputDelay = 0;
    int additionalLatency = 0;

    // The counters that another thread may touch are atomic. resetCalls, setFormatCalls and the
    // fields after them are plain values, to be read only on the thread that drives them.
    std::atomic<int> writes { 0 };
    std::atomic<int> effectuatingWrites { 0 };
    std::atomic<bool> lastEffectuate { false };
    std::atomic<int> effectuateCalls { 0 };
    std::atomic<std::thread::id> lastEffectuateThread {};

    // Called inside effectuateParameterChanges (before it counts) and by the destructor.
    std::function<void()> onEffectuate, onDestruction;
    int resetCalls = 0;
    int setFormatCalls = 0;
    std::atomic<int> processCalls { 0 };
    int lastBlockLength = -1;
    bool sawNonFiniteInput = false;

private:
    // Any index outside 0 to 25 throws std::out_of_range, so a wrong index fails the test instead
    // of reading past the table.
    static void check (int index)
    {
        if (index < 0 || index >= numParameters)
            throw std::out_of_range ("Parameter index");
    }

    zarn::audio::Signal32 output;
};
