// Memory running out while a host prepares the built plug-in: each allocation
// of 64 kB or more of a VST3 activation at 96 kHz, and of an LV2
// instantiation at 96 kHz through lilv, failed in turn, one run per
// allocation, each run in a process of its own (AllocationChild.h). The host
// survives every run; a preparation that failed answers failure (VST3
// kResultFalse or kInternalError, LV2 a null instance) and, for a host that
// processes anyway, plays silence; one that coped with the failure plays as a
// clean one does; and the next preparation renders the reverb exactly as in a
// run where nothing failed.

#include "AllocationChild.h"

#include "BundleTestSupport.h"
#include "Vst3TestHost.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace zarn::test;

namespace
{
constexpr double preparedRate = 96000.0;
constexpr int blockSize = 512;
constexpr int announcedMaximum = 8192; // the block stores, the wrapper's too, at their largest
constexpr int dryLevel = 0;         // public parameter indices
constexpr int modulationDepth = 10;

/** What a render gave: silence, or the samples' hash and energy. */
struct Render
{
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a over the samples' bits
    double energy = 0.0;
    bool finite = true;

    void add (const float* samples, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, samples + i, sizeof (bits));
            for (int b = 0; b < 4; ++b)
                hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;

            energy += (double) samples[i] * samples[i];
            finite = finite && std::isfinite (samples[i]);
        }
    }

    std::string describe() const
    {
        if (! finite)
            return "not-finite";
        if (energy == 0.0)
            return "silent";
        return std::to_string (hash);
    }
};

/** A quarter of a second of the plug-in's answer to an impulse, after a silent
    block that takes the dry signal and the modulation (seeded per instance)
    away, so that every instance gives the same samples. */
Render renderImpulse (BundleInstance& plugin)
{
    StereoBuffers buffers (blockSize);
    Render render;

    plugin.setParameter (dryLevel, 0.0f);
    plugin.setParameter (modulationDepth, 0.0f);

    for (int start = 0; start < (int) preparedRate / 4 + blockSize; start += blockSize)
    {
        std::fill (buffers.inL.begin(), buffers.inL.end(), 0.0f);
        std::fill (buffers.inR.begin(), buffers.inR.end(), 0.0f);
        if (start == blockSize)
            buffers.inL[0] = buffers.inR[0] = 1.0f;

        plugin.process (buffers.inputs, buffers.outputs, blockSize);
        render.add (buffers.outL.data(), blockSize);
        render.add (buffers.outR.data(), blockSize);
    }

    return render;
}

void report (const char* key, const std::string& value)
{
    std::printf ("%s %s\n", key, value.c_str());
}

/** How many large allocations the armed preparation made, and whether one failed. */
void reportAllocations()
{
    report ("counted", std::to_string (allocation::countedAllocations()));
    report ("injected", allocation::failureInjected() ? "1" : "0");
}

int runVst3 (long nth)
{
    // The module, the framework and the transform set-ups are loaded first,
    // as a host loads a plug-in before it activates it.
    std::string error;
    auto instance = createVst3Instance (error);
    if (instance == nullptr)
    {
        report ("error", error);
        return 2;
    }

    Vst3Instance::PreparationAnswers answers;
    {
        const allocation::ScopedFailure failure (nth);
        answers = instance->prepareAnyway (preparedRate, announcedMaximum);
    }

    reportAllocations();
    report ("setup", std::to_string (answers.setup));
    report ("activation", std::to_string (answers.activation));
    report ("prepared", answers.setup == Vst3Instance::resultOk && answers.activation == Vst3Instance::resultOk ? "1" : "0");

    // The host plays whatever it was answered.
    Vst3Player player (*instance);
    report ("first", renderImpulse (player).describe());

    // Then deactivates and activates again.
    const bool again = instance->prepare (preparedRate, announcedMaximum);
    report ("again", again ? "1" : "0");
    report ("second", again ? renderImpulse (player).describe() : "none");

    instance.reset();
    return 0;
}

int runLv2 (long nth)
{
    // Another instance keeps the module, the framework and the transform
    // set-ups loaded, as a host with the plug-in on another track does.
    std::string error;
    auto other = createBundleInstance (BundleFormat::lv2, 48000.0, announcedMaximum, error);
    if (other == nullptr)
    {
        report ("error", error);
        return 2;
    }

    std::unique_ptr<BundleInstance> instance;
    {
        const allocation::ScopedFailure failure (nth);
        instance = createBundleInstance (BundleFormat::lv2, preparedRate, announcedMaximum, error);
    }

    reportAllocations();
    report ("prepared", instance != nullptr ? "1" : "0");
    report ("first", instance != nullptr ? renderImpulse (*instance).describe() : "none");
    instance.reset();

    auto again = createBundleInstance (BundleFormat::lv2, preparedRate, announcedMaximum, error);
    report ("again", again != nullptr ? "1" : "0");
    report ("second", again != nullptr ? renderImpulse (*again).describe() : "none");
    return 0;
}

/** A child's exit and report. */
struct ChildRun
{
    int status = -1;          // the exit code; 128 + the signal that ended it
    std::string output;       // its standard output and error
    std::map<std::string, std::string> values;

    std::string operator[] (const std::string& key) const
    {
        const auto found = values.find (key);
        return found != values.end() ? found->second : "";
    }
};

ChildRun runChildProcess (const std::string& format, long nth)
{
    ChildRun run;
    char outputPath[] = "/tmp/zarn-allocation-child-XXXXXX";
    const int fd = mkstemp (outputPath);
    if (fd < 0)
        return run;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fd, STDERR_FILENO);

    const std::string count = std::to_string (nth);
    char self[] = "/proc/self/exe";
    char* arguments[] = { self, const_cast<char*> (allocation::childFlag), const_cast<char*> (format.c_str()),
                          const_cast<char*> (count.c_str()), nullptr };

    pid_t pid = -1;
    if (posix_spawn (&pid, self, &actions, nullptr, arguments, environ) == 0)
    {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        run.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    posix_spawn_file_actions_destroy (&actions);
    close (fd);

    std::ifstream file (outputPath);
    run.output.assign (std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>());
    std::remove (outputPath);

    std::istringstream lines (run.output);
    for (std::string line; std::getline (lines, line);)
    {
        const auto blank = line.find (' ');
        if (blank != std::string::npos)
            run.values[line.substr (0, blank)] = line.substr (blank + 1);
    }

    return run;
}

/** The end of a child's output, for a failure message. */
std::string tail (const std::string& output)
{
    return output.size() > 4000 ? "..." + output.substr (output.size() - 4000) : output;
}

class BundleAllocationFailure : public ::testing::TestWithParam<BundleFormat>
{
};
} // namespace

namespace zarn::test::allocation
{
int runChild (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    const std::string format = argv[0];
    const long nth = std::atol (argv[1]);
    const int status = format == toString (BundleFormat::vst3) ? runVst3 (nth) : runLv2 (nth);
    std::fflush (stdout);
    return status;
}
} // namespace zarn::test::allocation

TEST_P (BundleAllocationFailure, EachLargeAllocationOfAPreparationFailedInTurnLeavesNothingBroken)
{
    const std::string format = toString (GetParam());

    const auto clean = runChildProcess (format, 0);
    ASSERT_EQ (clean.status, 0) << tail (clean.output);
    ASSERT_EQ (clean["prepared"], "1") << tail (clean.output);
    ASSERT_NE (clean["first"], "silent");
    ASSERT_EQ (clean["second"], clean["first"]) << "a second preparation plays as the first";

    // The hooks see the preparation: a few dozen large allocations.
    const long total = std::atol (clean["counted"].c_str());
    ASSERT_GE (total, 10);

    int refused = 0, coped = 0;

    // Until a run in which nothing failed: the count may differ a little from
    // the clean run's where a failure changes what follows it.
    for (long nth = 1; nth <= 2 * total + 20; ++nth)
    {
        SCOPED_TRACE (format + ", large allocation " + std::to_string (nth) + " of " + std::to_string (total) + " failed");
        const auto run = runChildProcess (format, nth);

        if (run.status != 0)
        {
            ADD_FAILURE() << "the host ended:\n" << tail (run.output);
            continue;
        }

        if (run["injected"] != "1")
        {
            EXPECT_GT (nth, total / 2) << "the preparation allocates as much as a clean one";
            break;
        }

        if (run["prepared"] == "1")
        {
            ++coped;
            EXPECT_EQ (run["first"], clean["first"]) << "a preparation that coped plays as a clean one";
        }
        else
        {
            ++refused;
            EXPECT_EQ (run["first"], GetParam() == BundleFormat::vst3 ? "silent" : "none");

            if (GetParam() == BundleFormat::vst3)
            {
                // setupProcessing fails where the wrapper's own buffers cannot
                // be had; setActive then, or where the processor could not be
                // prepared.
                constexpr int internalError = 4; // Steinberg::kInternalError
                const int setup = std::atoi (run["setup"].c_str());
                const int activation = std::atoi (run["activation"].c_str());
                EXPECT_TRUE (setup == Vst3Instance::resultOk || setup == internalError) << "setupProcessing answered " << setup;
                EXPECT_TRUE (activation == Vst3Instance::resultFalse || activation == internalError)
                    << "setActive answered " << activation;
            }
        }

        EXPECT_EQ (run["again"], "1") << tail (run.output);
        EXPECT_EQ (run["second"], clean["second"]) << "the next preparation renders as a clean one";
    }

    std::printf ("%s: %ld large allocations; %d preparations answered failure, %d coped\n", format.c_str(), total,
                 refused, coped);
    RecordProperty ("largeAllocations", (int) total);
    RecordProperty ("refused", refused);
    RecordProperty ("coped", coped);
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleAllocationFailure, ::testing::Values (BundleFormat::vst3, BundleFormat::lv2),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });
