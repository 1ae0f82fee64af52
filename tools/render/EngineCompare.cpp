// zarn_engine_compare: renders a fixed set of cases through the reverb engine
// and compares two such sets, so that a change to the signal path can be
// checked against the output of an earlier build.
//
//   zarn_engine_compare render FOLDER        writes one raw file per case
//   zarn_engine_compare diff FOLDER_A FOLDER_B [--tolerance T]
//
// The cases cover several speaker layouts, steady power-of-two blocks, other
// block lengths and block lengths that change while audio runs, the engine's
// defaults, the "Default hall" settings and modulation off, and a script of
// parameter moves (an equaliser band, the early-reflection model, the room
// size, both bypass switches) at fixed places in the input. Each render is
// deterministic: the input is seeded noise, clicks and silence, and every
// rebuild completes on the rendering thread at the block where it is asked.
//
// A render file holds the output channels one after another as 32-bit floats
// in the machine's byte order. `diff` prints, per case, the largest absolute
// difference relative to the case's peak, and where the difference exceeds
// the tolerance (default 1e-4 of the peak): the first and the last such
// sample (counted within a channel) and how many there are, so that a change
// confined to the blocks after a parameter move shows as such. It exits 1
// when any case exceeds the tolerance.

#include "dsp/DspCore.h"
#include "reverb/Reverberation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zarn::audio;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int renderSamples = 3 * 48000;

struct Layout
{
    const char* name;
    int ins, outs;
};

const Layout layouts[] = { { "1x2", 1, 2 }, { "2x2", 2, 2 }, { "2x6", 2, 6 }, { "6x6", 6, 6 }, { "8x8", 8, 8 } };

struct BlockPattern
{
    const char* name;
    std::vector<int> lengths; // cycled
};

const BlockPattern blockPatterns[] = {
    { "b64", { 64 } },
    { "b512", { 512 } },
    { "b1000", { 1000 } },
    { "b4096", { 4096 } },
    // Steady runs of a power of two broken by other lengths, and lengths that
    // change with every block.
    { "mixed", { 512, 512, 512, 512, 512, 512, 480, 512, 512, 512, 1000, 64, 64, 64, 64, 64, 64, 64, 64, 37, 256, 256,
                 256, 256, 4096, 333, 128, 128, 128, 128 } },
};

struct Setting
{
    int index;
    float value;
};

struct Settings
{
    const char* name;
    std::vector<Setting> values;
};

const Settings settingsList[] = {
    { "defaults", {} },
    { "hall",
      { { Reverberation::ReverbLevel, -14.0f }, { Reverberation::ReverbTime, 2.2f }, { Reverberation::LowBoost, 110.0f },
        { Reverberation::CrossOverFreq, 300.0f }, { Reverberation::CutOffFreq, 9000.0f }, { Reverberation::PreDelay, 18.0f },
        { Reverberation::RoomSize, 55.0f }, { Reverberation::ModulationRate, 0.8f }, { Reverberation::ModulationDepth, 25.0f },
        { Reverberation::ERLevel, -4.0f }, { Reverberation::PostHPCutOff, 40.0f }, { Reverberation::PostHPSlope, 12.0f },
        { Reverberation::PostHSCutOff, 4000.0f }, { Reverberation::PostHSGain, -1.5f },
        { Reverberation::PostLPCutOff, 12000.0f } } },
    { "nomod", { { Reverberation::ModulationDepth, 0.0f } } },
};

/** Parameter moves at fixed input positions (samples); applied at the first
    block that starts there or later, each rebuild completed at once. */
struct Event
{
    int at;
    int index;
    float value;
};

const Event events[] = {
    { 30000, Reverberation::PostLSGain, 6.0f },
    { 45000, Reverberation::ERType, 5.0f },
    { 60000, Reverberation::BypassER, 1.0f },
    { 70000, Reverberation::BypassER, 0.0f },
    { 80000, Reverberation::BypassLateReverb, 1.0f },
    { 90000, Reverberation::BypassLateReverb, 0.0f },
    { 100000, Reverberation::RoomSize, 70.0f },
    { 110000, Reverberation::PreDelay, 40.0f },
};

/** Noise for 0.4 s, silence, a click per channel at 1.0 s, noise bursts later. */
float inputSample (int channel, int i, std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    const float noise = (float) (std::int32_t) state * (0.25f / 2147483648.0f);

    if (i < 19200)
        return noise;
    if (i == 48000 + 100 * channel)
        return 0.8f;
    if ((i >= 62000 && i < 66000) || (i >= 84000 && i < 94000) || (i >= 104000 && i < 108000))
        return noise;
    return 0.0f;
}

std::string caseName (const Layout& l, const BlockPattern& b, const Settings& s)
{
    return std::string (l.name) + "_" + b.name + "_" + s.name;
}

std::vector<float> renderCase (const Layout& layout, const BlockPattern& pattern, const Settings& settings)
{
    Reverberation engine;
    engine.maxBlockSize = *std::max_element (pattern.lengths.begin(), pattern.lengths.end());
    engine.setFormat (AudioFormat (layout.ins, sampleRate), AudioFormat (layout.outs, sampleRate));

    for (const auto& s : settings.values)
        engine.setParameterValue (s.index, s.value, false);

    engine.effectuateParameterChanges();
    engine.reset();

    std::vector<Signal32> inputs;
    Signal32 input (layout.ins, renderSamples);
    for (int c = 0; c < layout.ins; ++c)
    {
        std::uint32_t state = 1234u + 77u * (std::uint32_t) c;
        for (int i = 0; i < renderSamples; ++i)
            input.getChannelData (c)[i] = inputSample (c, i, state);
    }

    std::vector<float> output ((std::size_t) layout.outs * renderSamples, 0.0f);
    std::size_t nextEvent = 0;
    std::size_t nextLength = 0;

    for (int position = 0; position < renderSamples;)
    {
        while (nextEvent < std::size(events) && events[nextEvent].at <= position)
        {
            engine.setParameterValue (events[nextEvent].index, events[nextEvent].value, true);
            ++nextEvent;
        }

        const int n = std::min (pattern.lengths[nextLength], renderSamples - position);
        nextLength = (nextLength + 1) % pattern.lengths.size();

        Signal32 block (layout.ins, n);
        for (int c = 0; c < layout.ins; ++c)
            std::memcpy (block.getChannelData (c), input.getChannelData (c) + position, (std::size_t) n * sizeof (float));

        const Signal32 out = engine.process (block);
        for (int c = 0; c < layout.outs; ++c)
            std::memcpy (output.data() + (std::size_t) c * renderSamples + (std::size_t) position, out.getChannelData (c),
                         (std::size_t) n * sizeof (float));

        position += n;
    }

    return output;
}

int render (const std::string& folder)
{
    for (const auto& l : layouts)
        for (const auto& b : blockPatterns)
            for (const auto& s : settingsList)
            {
                const auto samples = renderCase (l, b, s);
                const auto path = folder + "/" + caseName (l, b, s) + ".f32";

                FILE* f = std::fopen (path.c_str(), "wb");
                if (f == nullptr || std::fwrite (samples.data(), sizeof (float), samples.size(), f) != samples.size())
                {
                    std::fprintf (stderr, "cannot write %s\n", path.c_str());
                    if (f != nullptr)
                        std::fclose (f);
                    return 2;
                }
                std::fclose (f);
                std::printf ("%s\n", path.c_str());
            }

    return 0;
}

bool readFile (const std::string& path, std::vector<float>& samples)
{
    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;

    std::fseek (f, 0, SEEK_END);
    const long bytes = std::ftell (f);
    std::fseek (f, 0, SEEK_SET);
    samples.resize ((std::size_t) bytes / sizeof (float));
    const bool ok = std::fread (samples.data(), sizeof (float), samples.size(), f) == samples.size();
    std::fclose (f);
    return ok;
}

int diff (const std::string& a, const std::string& b, double tolerance)
{
    bool failed = false;
    double worst = 0.0;
    std::printf ("%-28s %-12s %-12s %s\n", "case", "max_rel", "max_abs", "over_tolerance");

    for (const auto& l : layouts)
        for (const auto& p : blockPatterns)
            for (const auto& s : settingsList)
            {
                const auto name = caseName (l, p, s);
                std::vector<float> x, y;

                if (! readFile (a + "/" + name + ".f32", x) || ! readFile (b + "/" + name + ".f32", y) || x.size() != y.size())
                {
                    std::printf ("%-28s missing or of another length\n", name.c_str());
                    failed = true;
                    continue;
                }

                double peak = 1e-30, maxAbs = 0.0;
                for (std::size_t i = 0; i < x.size(); ++i)
                {
                    peak = std::max (peak, (double) std::fabs (x[i]));
                    maxAbs = std::max (maxAbs, (double) std::fabs ((double) x[i] - (double) y[i]));
                }

                long first = -1, last = -1, count = 0;
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (std::fabs ((double) x[i] - (double) y[i]) > tolerance * peak || std::isnan (x[i]) != std::isnan (y[i]))
                    {
                        const long at = (long) (i % (std::size_t) renderSamples);
                        first = first < 0 ? at : std::min (first, at);
                        last = std::max (last, at);
                        ++count;
                    }

                const double rel = maxAbs / peak;
                worst = std::max (worst, rel);
                failed = failed || first >= 0;

                char where[96] = "-";
                if (first >= 0)
                    std::snprintf (where, sizeof (where), "samples %ld to %ld (%ld values)", first, last, count);

                std::printf ("%-28s %-12.3g %-12.3g %s\n", name.c_str(), rel, maxAbs, where);
            }

    std::printf ("largest relative difference %.3g (tolerance %.3g): %s\n", worst, tolerance, failed ? "DIFFERENT" : "same");
    return failed ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    DspCore::initialize();
    ScopedFlushDenormals flush;
    const std::string mode = argc > 1 ? argv[1] : "";

    if (mode == "render" && argc == 3)
        return render (argv[2]);

    if (mode == "diff" && (argc == 4 || (argc == 6 && std::string (argv[4]) == "--tolerance")))
        return diff (argv[2], argv[3], argc == 6 ? std::atof (argv[5]) : 1e-4);

    std::fprintf (stderr, "usage: %s render FOLDER | diff FOLDER_A FOLDER_B [--tolerance T]\n", argv[0]);
    return 2;
}
