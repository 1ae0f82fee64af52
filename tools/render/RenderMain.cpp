// zarn_render: runs an audio file through the reverb engine offline.
//
//   zarn_render input.wav output.wav [--outputs N] [--block N] [--tail SECONDS] [Name=value ...]
//
// The input's channel count selects the input layout (the default layout for
// that count); --outputs selects the output layout (default: as many channels
// as the input). Parameters are given by name in their plain units, for example
// ReverbTime=3.5 RoomSize=60 ERType=4. The output is 32-bit float WAV, the
// input followed by --tail seconds (default: 2 x ReverbTime) of silence so the
// reverb can ring out.

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zarn::audio;

namespace
{
// Parameter names in the engine's index order: findParameter answers a name's position here, and
// that position is passed to setParameterValue as the index, so this order must follow the
// engine's parameter indices.
const char* const parameterNames[Reverberation::numParameters] = {
    "DryLevel", "ReverbLevel", "ReverbTime", "LowBoost", "CrossOverFreq", "CutOffFreq", "PreDelay",
    "RoomSize", "StereoSpread", "ModulationRate", "ModulationDepth", "ERLevel", "ERType",
    "PostHPCutOff", "PostHPSlope", "PostLSCutOff", "PostLSGain", "PostLSSlope", "PostHSCutOff",
    "PostHSGain", "PostHSSlope", "PostLPCutOff", "PostLPSlope", "BypassDrySignal", "BypassLateReverb",
    "BypassER",
};

// Lists every parameter name after the usage line; the 2 it answers is what main returns for any
// argument error.
int usage()
{
    std::fprintf (stderr, "usage: zarn_render input.wav output.wav [--outputs N] [--block N] [--tail SECONDS] [Name=value ...]\n"
                          "parameters:");
    for (const char* name : parameterNames)
        std::fprintf (stderr, " %s", name);
    std::fprintf (stderr, "\n");
    return 2;
}

// The match is exact and case-sensitive; -1 means the name is not one of parameterNames.
int findParameter (const std::string& name)
{
    for (int i = 0; i < Reverberation::numParameters; ++i)
        if (name == parameterNames[i])
            return i;
    return -1;
}

// Succeeds only when strtod consumed at least one character and the whole text, so "" and "3.5s"
// are refused.
bool parseNumber (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    return end != text && *end == '\0';
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();

    const char* inputPath = argv[1];
    const char* outputPath = argv[2];
    int outputs = 0;
    int blockSize = 512;
    double tailSeconds = -1.0;
    std::vector<std::pair<int, float>> settings;

    // After the two paths, options and Name=value pairs may come in any order; a parameter given
    // twice is pushed twice, and the later value wins when they are applied in order.
    for (int a = 3; a < argc; ++a)
    {
        const std::string arg = argv[a];
        double number = 0.0;

        // An option given as the last argument, with no value after it, falls through to the
        // Name=value check and is reported as unknown.
        if ((arg == "--outputs" || arg == "--block" || arg == "--tail") && a + 1 < argc)
        {
            if (! parseNumber (argv[++a], number))
                return usage();
            if (arg == "--outputs")
                outputs = (int) number;
            else if (arg == "--block")
                blockSize = (int) number;
            else
                tailSeconds = number;
            continue;
        }

        const auto eq = arg.find ('=');
        // Without '=', index is -1, so the condition below short-circuits before eq + 1 is used.
        const int index = eq == std::string::npos ? -1 : findParameter (arg.substr (0, eq));
        if (index < 0 || ! parseNumber (arg.c_str() + eq + 1, number))
        {
            std::fprintf (stderr, "zarn_render: unknown argument \"%s\"\n", arg.c_str());
            return usage();
        }
        settings.push_back ({ index, (float) number });
    }

    SF_INFO inInfo {};
    SNDFILE* in = sf_open (inputPath, SFM_READ, &inInfo);
    if (in == nullptr)
    {
        std::fprintf (stderr, "zarn_render: cannot read \"%s\": %s\n", inputPath, sf_strerror (nullptr));
        return 1;
    }

    const int ins = inInfo.channels;
    // 0 is the default, meaning as many outputs as inputs.
    if (outputs <= 0)
        outputs = ins;

    if (ins < 1 || ins > 8 || outputs < ins || outputs > 8 || blockSize < 1 || blockSize > 65536)
    {
        std::fprintf (stderr, "zarn_render: needs 1 to 8 input channels, at least as many outputs (at most 8) and a block of 1 to 65536 samples\n");
        sf_close (in);
        return 1;
    }

    const double fs = (double) inInfo.samplerate;
    // Sized from the header's frame count; the frames actually read (framesRead) decide where
    // input ends and silence begins.
    std::vector<float> interleaved ((std::size_t) inInfo.frames * (std::size_t) ins);
    const sf_count_t framesRead = sf_readf_float (in, interleaved.data(), inInfo.frames);
    sf_close (in);

    DspCore::initialize();
    ScopedFlushDenormals flushDenormals;

    Reverberation engine;
    // Set before setFormat, so the format is set up for blocks of this size.
    engine.maxBlockSize = blockSize;
    if (! engine.setFormat (AudioFormat (ins, fs), AudioFormat (outputs, fs)))
    {
        std::fprintf (stderr, "zarn_render: the engine does not support %g Hz\n", fs);
        return 1;
    }

    // Every value is set without effect first, then all take effect together, and reset clears the
    // engine's state before the first block.
    for (const auto& [index, value] : settings)
        engine.setParameterValue (index, value, false);
    engine.effectuateParameterChanges();
    engine.reset();

    // Reads ReverbTime after the settings, so ReverbTime=3.5 gives a 7-second tail: 336000 frames
    // at 48000 Hz.
    if (tailSeconds < 0.0)
        tailSeconds = 2.0 * engine.getParameterValue (Reverberation::ReverbTime);

    const sf_count_t totalFrames = framesRead + (sf_count_t) (tailSeconds * fs);

    SF_INFO outInfo {};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = outputs;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open (outputPath, SFM_WRITE, &outInfo);
    if (out == nullptr)
    {
        std::fprintf (stderr, "zarn_render: cannot write \"%s\": %s\n", outputPath, sf_strerror (nullptr));
        return 1;
    }

    // Reused for every block; ensureDimensions shrinks it for the last, shorter block. For
    // example, 10000 frames in blocks of 512 give 19 full blocks and one of 272.
    Signal32 block (ins, blockSize);
    std::vector<float> outInterleaved ((std::size_t) blockSize * (std::size_t) outputs);

    for (sf_count_t done = 0; done < totalFrames;)
    {
        const int n = (int) std::min<sf_count_t> (blockSize, totalFrames - done);
        block.ensureDimensions (ins, n);

        for (int c = 0; c < ins; ++c)
        {
            float* d = block.getChannelData (c);
            for (int i = 0; i < n; ++i)
            {
                const sf_count_t frame = done + i;
                // The source is interleaved as frame * ins + c; frames past framesRead feed
                // silence for the tail.
                d[i] = frame < framesRead ? interleaved[(std::size_t) (frame * ins + c)] : 0.0f;
            }
        }

        const Signal32 result = engine.process (block);

        // Re-interleaves the engine's per-channel result for libsndfile, which writes n frames of
        // outputs channels each.
        for (int c = 0; c < outputs; ++c)
            for (int i = 0; i < n; ++i)
                outInterleaved[(std::size_t) (i * outputs + c)] = result.getChannelData (c)[i];

        if (sf_writef_float (out, outInterleaved.data(), n) != n)
        {
            std::fprintf (stderr, "zarn_render: write error: %s\n", sf_strerror (out));
            sf_close (out);
            return 1;
        }

        done += n;
    }

    sf_close (out);
    return 0;
}
